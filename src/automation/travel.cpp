#include "automation/travel.h"

#include "automation/maptable.h"
#include "core/gbk.h"
#include "core/text.h"
#include "protocol/codec.h"

#include <algorithm>

namespace tavrel {

namespace {

constexpr int kBlankEntry = 15;
constexpr int kRegionsPerColumn = 15;
// "施法成功" in GBK: the reply of a move by spell, which carries the map further back.
constexpr std::string_view kSpellSucceeded = "CAA9B7A8B3C9B9A6";

std::string padLeft(std::string digits, size_t width)
{
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

// A map id or a coordinate as the 4 hex digits of a 16-bit field; empty when it does not fit.
std::string field16(const std::string& decimal)
{
    const std::string hex = codec::convertRadix(decimal, 10, 16);
    if (hex.empty() || hex.size() > 4) {
        return {};
    }
    return padLeft(hex, 4);
}

} // namespace

Travel::Travel(ProgramState& state, Clock& clock, PacketSender& sender, Output& output)
    : m_state(state), m_view(state.view), m_clock(clock), m_sender(sender), m_output(output)
{
    connect(&m_view.jlscd2, &MenuState::picked, this, [this](int k) { regionPicked(0, k); });
    connect(&m_view.jlscd3, &MenuState::picked, this, [this](int k) { regionPicked(1, k); });
    connect(&m_view.jlscd4, &MenuState::picked, this, [this](int k) { mapPicked(k); });
    connect(&m_view.events, &ViewEvents::mapButtonClicked, this, [this] { toggleMapPanel(); });
    connect(&m_view.events, &ViewEvents::sceneClicked, this, [this](int x, int y) { sceneClicked(x, y); });
}

QCoro::Task<> Travel::loadMapMenus()
{
    m_state.mapLines = text::split(mapTable(), "\r\n");
    const auto line = [this](int number) -> std::string {
        return number <= static_cast<int>(m_state.mapLines.size()) ? m_state.mapLines[static_cast<size_t>(number - 1)]
                                                                   : std::string();
    };
    for (int i = 1; i <= kRegionsPerColumn; ++i) {
        m_view.jlscd2.setEntry(i - 1, text::textBetween(line(i), "=", "-"));
        m_view.jlscd3.setEntry(i - 1, text::textBetween(line(i + kRegionsPerColumn), "=", "-"));
        co_await m_clock.pause(Milliseconds(0));
    }
}

void Travel::regionPicked(int column, int k)
{
    MenuState& other = column == 0 ? m_view.jlscd3 : m_view.jlscd2;
    other.setSelection(kBlankEntry);
    m_view.jlscd4.setSelection(kBlankEntry);
    if (k >= 0 && k < kRegionsPerColumn) {
        showRegionMaps(k + 1 + column * kRegionsPerColumn);
    }
}

void Travel::showRegionMaps(int line)
{
    // Before the table is loaded there is nothing to list; the choice is ignored.
    if (line < 1 || line > static_cast<int>(m_state.mapLines.size())) {
        return;
    }
    for (int i = 0; i < m_view.jlscd4.count(); ++i) {
        m_view.jlscd4.setEntry(i, {});
    }
    const auto pieces = text::split(m_state.mapLines[static_cast<size_t>(line - 1)], "\\");
    for (size_t j = 1; j < pieces.size(); ++j) {
        const auto parts = text::split(pieces[j], ",");
        const std::string id = parts.empty() ? std::string() : parts[0];
        const std::string name = parts.size() < 2 ? std::string() : parts[1];
        // Entries past the last one do not exist: the menu ignores them.
        m_view.jlscd4.setEntry(static_cast<int>(j) - 1, gbk("序号：") + id + gbk(" | 地图：") + name);
    }
}

void Travel::mapPicked(int k)
{
    const std::string entry = m_view.jlscd4.entry(k);
    if (entry.empty()) {
        return;
    }
    moveToMap(text::textBetween(entry, gbk("序号："), " "));
    toggleMapPanel();
}

void Travel::toggleMapPanel()
{
    if (m_view.按钮1.get() == gbk("打开地图")) {
        m_view.按钮1.set(gbk("关闭地图"));
        m_view.mapPanelVisible.set(true);
    } else {
        m_view.按钮1.set(gbk("打开地图"));
        m_view.mapPanelVisible.set(false);
    }
    m_view.jlscd4.setSelection(kBlankEntry);
}

void Travel::moveToMap(const std::string& id)
{
    if (id == m_state.currentMapId) {
        m_output.showStatus(gbk("您正在当前地图哟"));
        return;
    }
    const std::string from = padLeft(m_state.currentMapHex, 4);
    const std::string to = field16(id);
    // Map ids are 16-bit fields: an id that is no number or does not fit would garble the packet.
    if (id.empty() || to.empty() || from.size() > 4) {
        return;
    }
    m_sender.sendPacket("9527000000030004", "000000000000000A" + from + to + "000000000001");
}

void Travel::sceneClicked(int x, int y)
{
    // The open map panel lies over the scene box.
    if (m_view.mapPanelVisible.get()) {
        return;
    }
    // A click left of or above the box's corner walks to its edge.
    walkTo(std::max(0, x) * 2, std::max(0, y) * 2);
}

void Travel::walkTo(int x, int y)
{
    const auto coordinate = [](int value) { return field16(std::to_string(std::clamp(value, 0, 0xFFFF))); };
    m_sender.sendPacket("9527000000030005", "000000000000000D" + padLeft(m_state.currentMapHex, 4) + "0000020001022D" +
                                                coordinate(x) + coordinate(y));
}

void Travel::mapChangeResult(const std::string& packetHex)
{
    const bool plainForm = text::mid(packetHex, 39, 2) == "8A";
    if (plainForm) {
        const std::string mapHex = text::mid(packetHex, 53, 4);
        if (mapHex.size() == 4) {
            arrive(mapHex, [this](const std::string& id) {
                return codec::textBetweenFrom(m_state.remoteMapNames, "=" + id + "-", "-", 0, false);
            });
        }
        return;
    }
    if (packetHex.find(kSpellSucceeded) != std::string::npos) {
        const std::string mapHex = text::mid(packetHex, 85, 4);
        if (mapHex.size() == 4) {
            arrive(mapHex, [](const std::string& id) {
                return codec::textBetweenFrom(mapTable(), "\\" + id + ",", "\\", 0, false);
            });
            m_sender.sendPacket("9527000000030003", "0000000000000002" + m_state.currentMapHex);
        }
    }
    m_output.showStatus(
        text::textOfBytes(codec::hexToBytes(text::mid(packetHex, 53, static_cast<long long>(packetHex.size())))));
}

void Travel::arrive(const std::string& mapHex, const std::function<std::string(const std::string&)>& nameOf)
{
    for (int i = 0; i < m_view.组件_列表_野怪.count(); ++i) {
        m_view.组件_列表_野怪.setEntry(i, {});
    }
    m_state.currentMapHex = mapHex;
    m_state.currentMapId = std::to_string(codec::hexToNumber(mapHex));
    m_state.currentMapName = nameOf(m_state.currentMapId);
    m_view.标签1.set(m_state.currentMapName);
    m_output.replaceSceneText(gbk("成功移动到地图  ") + m_state.currentMapName + "\r\n\r\n");
}

} // namespace tavrel
