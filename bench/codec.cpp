// Throughput of the hex-text codec beside a plain memcpy of the same input size. Every packet sent
// and received goes through these conversions, so they should run at memory-copy speed order.
#include "protocol/codec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

// Input sizes in bytes. The three benchmarks register the same sizes because printSummary can
// compare a conversion with memcpy only where both ran the same size.
constexpr long long kSizes[] = {64, 1024, 64 * 1024};

std::string randomBytes(size_t size)
{
    std::mt19937 generator(2238);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(byte(generator));
    }
    return bytes;
}

void benchMemcpy(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const std::string input = randomBytes(size);
    std::string output(size, '\0');
    for (auto _ : state) {
        std::memcpy(output.data(), input.data(), size);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void benchBytesToHex(benchmark::State& state)
{
    const std::string input = randomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Each pass includes making and freeing the result string, while benchMemcpy reuses one
        // buffer made before its loop; the ratio contains that cost.
        std::string hex = tavrel::codec::bytesToHex(input);
        benchmark::DoNotOptimize(hex.data());
        benchmark::ClobberMemory();
    }
    // Counts the input bytes, not the hex text, which is twice as long, so the rate stands beside
    // a memcpy of the same input.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void benchHexToBytes(benchmark::State& state)
{
    // A hex text of the given size (half as many bytes come out), mixed letter case.
    std::string input = tavrel::codec::bytesToHex(randomBytes(static_cast<size_t>(state.range(0) / 2)));
    // Lowers the letter at every third position; digits sort below 'A' and stay. 'B' becomes 66 -
    // 65 + 97 = 98, which is 'b'. The sum is right only for upper-case letters, so this relies on
    // bytesToHex writing upper case.
    for (size_t i = 0; i < input.size(); i += 3) {
        if (input[i] >= 'A') {
            input[i] = static_cast<char>(input[i] - 'A' + 'a');
        }
    }
    for (auto _ : state) {
        std::string bytes = tavrel::codec::hexToBytes(input);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(benchMemcpy)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(benchBytesToHex)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(benchHexToBytes)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);

// Shows the runs as usual and keeps each one's input rate for the summary against memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            // Aggregate rows, such as a mean over repetitions, are left out. With repetitions, the
            // last one's rate overwrites the earlier ones.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end()) {
                // The argument text, such as "1024", becomes a number so that sizes sort as 64,
                // 1024, 65536 and not as text. stoll throws on empty text, so a benchmark run
                // through this reporter needs an argument.
                m_rates[run.run_name.function_name][std::stoll(run.run_name.args)] = rate->second.value;
            }
        }
    }

    void printSummary() const
    {
        const auto memcpyRates = m_rates.find("benchMemcpy");
        // A filter on the command line can leave memcpy out; then there is nothing to compare
        // with.
        if (memcpyRates == m_rates.end()) {
            return;
        }
        std::printf("\n%-16s %8s %12s %12s %10s\n", "conversion", "input", "GB/s", "memcpy GB/s", "vs memcpy");
        for (const auto& [name, rates] : m_rates) {
            if (name == "benchMemcpy") {
                continue;
            }
            for (const auto& [size, rate] : rates) {
                const auto base = memcpyRates->second.find(size);
                if (base == memcpyRates->second.end()) {
                    continue;
                }
                std::printf("%-16s %8lld %12.2f %12.2f %9.1f%%\n", name.c_str(), size, rate / 1e9, base->second / 1e9,
                            100.0 * rate / base->second);
            }
        }
    }

private:
    // Input bytes per second by benchmark and input size.
    std::map<std::string, std::map<long long, double>> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the library's own flags out of argv, so whatever remains after it is
    // unrecognized and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
