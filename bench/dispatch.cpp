// Packets per second through stream framing and the dispatcher with every handler, for the
// packets a battle loop receives. The web client answers every picture at once with a small PNG,
// as the resource server does: pictures are kept after the first packet, so the rows measure a
// session's steady state, without picture downloads.
#include "core/gbk.h"
#include "protocol/protocolsession.h"
#include "support/countinglink.h"
#include "support/quietoutput.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tavrel;

// Pauses finish at once and the time never moves, so no waiting on this clock enters the measured
// time.
class IdleClock final : public Clock {
public:
    QCoro::Task<> pause(Milliseconds, std::stop_token) override { co_return; }
    std::chrono::steady_clock::time_point now() const override { return {}; }
};

// A red PNG of 2 x 2 pixels.
const std::string
    kPicture("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02"
             "\x08\x06\x00\x00\x00\x72\xB6\x0D\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\xDA\x63\xF8\xCF\xC0\xF0"
             "\x1F\x84\x19\x60\x0C\x00\x47\xCA\x07\xF9\x1A\xB6\xF1\xA9\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42"
             "\x60\x82",
             74);

// Both calls finish without suspending, so a coroutine awaiting them goes on at once; this program
// runs no event loop to resume it later.
class PictureWeb final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest, std::stop_token) override { co_return std::string(); }
    QCoro::Task<std::string> readUrl(std::string, std::stop_token) override { co_return kPicture; }
};

class NoConnector final : public ZoneConnector {
public:
    QCoro::Task<bool> open(std::string, std::uint16_t) override { co_return false; }
};

// Writes the low bytes of value, highest first: put(bytes, 0, 0x9527, 2) stores 0x27 at index 1,
// then 0x95 at index 0. Higher bits are dropped. The string must already be long enough, as
// nothing here checks it.
void put(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    }
}

// Puts a 20-byte header before the payload. The length at offset 16 counts the payload alone: a
// payload of five bytes stores 5 and makes a packet of 25.
std::string packet(std::uint32_t module, std::uint16_t command, const std::string& payload)
{
    std::string bytes(20, '\0');
    put(bytes, 0, 0x9527, 2);
    put(bytes, 2, module, 4);
    put(bytes, 6, command, 2);
    put(bytes, 8, 123456, 4);
    put(bytes, 16, payload.size(), 4);
    return bytes + payload;
}

// A 32-byte head whose byte 8 holds the record count, then six records of 96 bytes: 608 bytes of
// payload, 628 with the header.
std::string petList()
{
    std::string payload(32, '\0');
    payload[8] = 6;
    for (int pet = 0; pet < 6; ++pet) {
        std::string record(96, '\0');
        put(record, 0, 7 + pet, 2);
        put(record, 2, 10 + 15 * pet, 1);
        put(record, 3, 1000 * pet, 4);
        put(record, 21, 300, 2);
        put(record, 33, 250, 2);
        // Four slots of four bytes follow, at 49, 53, 57 and 61, with the numbers 0x0101 to 0x0104
        // that benchDispatch names.
        record[48] = 4;
        for (int s = 0; s < 4; ++s) {
            put(record, 49 + 4 * static_cast<std::size_t>(s), 0x0101 + s, 2);
            put(record, 51 + 4 * static_cast<std::size_t>(s), 20, 1);
        }
        payload += record;
    }
    return packet(0x0B, 0x0069, payload);
}

std::string characterInfo()
{
    std::string payload(98, '\0');
    put(payload, 6, 123456, 4);
    payload.replace(10, 4, gbk("小明"));
    put(payload, 31, 42, 1);
    for (std::size_t k = 0; k < 9; ++k) {
        put(payload, 62 + 4 * k, 100 + k, 4);
    }
    return packet(3, 0x0015, payload);
}

// A 134-byte head and 124 bytes per player. With 20 players the packet is 20 + 134 + 2480 = 2634
// bytes, more than one 1460-byte read, so it has to be joined from pieces.
std::string sceneSnapshot(int players)
{
    std::string payload(134 + 124 * static_cast<std::size_t>(players), '\0');
    for (std::size_t k = 0; k < static_cast<std::size_t>(players); ++k) {
        put(payload, 134 + 124 * k, 10000 + k, 4);
        payload.replace(138 + 124 * k, 4, gbk("玩家"));
    }
    return packet(3, 0x0003, payload);
}

std::string wildMonsters()
{
    std::string payload(75, '\0');
    for (std::size_t i = 1; i <= 10; ++i) {
        put(payload, 7 * i - 1, 3 * i, 2);
    }
    return packet(0x0F, 0x0004, payload);
}

std::string battleOver()
{
    // The explicit length keeps the zero bytes; without it the text would end at the first one and
    // the payload would be empty.
    return packet(0x0B, 0x0004, std::string("\x00\x03\x00\x02\x00", 5));
}

struct Mix {
    std::string stream;
    std::int64_t packets = 0;
};

Mix mix(int kind)
{
    // The order here gives the benchmark arguments 0 to 4 their meaning; a larger kind would index
    // past the end.
    const std::vector<std::string> all = {petList(), characterInfo(), sceneSnapshot(20), wildMonsters(), battleOver()};
    Mix result;
    if (kind < 0) {
        // One of each, as after a battle: battle over, then the refreshed lists.
        for (const auto& p : {all[4], all[0], all[1], all[3], all[2]}) {
            result.stream += p;
            ++result.packets;
        }
    } else {
        result.stream = all[static_cast<std::size_t>(kind)];
        result.packets = 1;
    }
    return result;
}

// range(0): -1 the mix, else one kind; the stream arrives in 1460-byte reads.
void benchDispatch(benchmark::State& bench)
{
    Config config;
    ProtocolOwners owners;
    NameTables names;
    Settings settings;
    settings.setShowScenePlayers(true);
    // The same number that packet() writes at offset 8 of the header and characterInfo() in its
    // payload.
    owners.session.setCredentials({"123456", "", ""});
    names.setPetNames(gbk("[7小火龙][8草叶兽][9水精灵][10火狐][11雷鸟][12冰熊]"));
    names.setSkillNames(gbk("0101-撞击=0102-火焰喷发=0103-烈焰冲锋=0104-水枪="));
    IdleClock clock;
    PictureWeb web;
    QuietOutput output;
    CountingLink link;
    NoConnector connector;
    ProtocolSession session(config, owners, names, settings, clock, output, web, ProtocolHooks{}, link, connector);

    const Mix input = mix(static_cast<int>(bench.range(0)));
    constexpr std::size_t kRead = 1460;
    for (auto _ : bench) {
        // substr cuts the last read short. The mix is 3500 bytes, read as 1460, 1460 and 580; its
        // scene packet starts at 866 and spans all three. A pass ends on a packet boundary, so no
        // partial packet is left for the next.
        for (std::size_t at = 0; at < input.stream.size(); at += kRead) {
            session.receive(std::string_view(input.stream).substr(at, kRead));
        }
        benchmark::DoNotOptimize(owners.pets.pets().data());
    }
    // Kinds without a pet list leave species 0 and pass. Where the list arrived, an empty icon
    // means the rows did not time the steady state.
    if (owners.pets.pets()[0].species != 0 && owners.pets.pets()[0].icon.empty()) {
        bench.SkipWithError("the pictures were not kept");
    }
    bench.SetItemsProcessed(bench.iterations() * input.packets);
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(input.stream.size()));
}

// Framing alone, for comparison.
void benchFraming(benchmark::State& bench)
{
    const Mix input = mix(-1);
    PacketFramer framer;
    PacketView packet;
    constexpr std::size_t kRead = 1460;
    for (auto _ : bench) {
        for (std::size_t at = 0; at < input.stream.size(); at += kRead) {
            framer.append(std::string_view(input.stream).substr(at, kRead));
            // One read can complete several packets or none: of the mix, the first completes four,
            // the second none and the third the last one.
            while (framer.next(packet)) {
                benchmark::DoNotOptimize(packet.bytes().data());
            }
        }
    }
    bench.SetItemsProcessed(bench.iterations() * input.packets);
}

} // namespace

BENCHMARK(benchDispatch)->ArgName("kind")->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(benchFraming);
BENCHMARK_MAIN();
