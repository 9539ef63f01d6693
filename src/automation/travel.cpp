#include "automation/travel.h"

#include "automation/maptable.h"
#include "core/gbk.h"
#include "core/text.h"
#include "protocol/codec.h"
#include "protocol/mapchange.h"
#include "protocol/requests.h"

#include <algorithm>
#include <optional>

namespace tavrel {

namespace {

constexpr int kBlankEntry = 15;
constexpr int kRegionsPerColumn = 15;

// A map id (decimal text) as a 16-bit field; none when it is no number or does not fit.
std::optional<std::uint16_t> field16(const std::string& decimal)
{
    const std::string hex = codec::convertRadix(decimal, 10, 16);
    if (hex.empty() || hex.size() > 4) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(codec::hexToNumber(hex));
}

} // namespace

Travel::Travel(ProgramState& state, const NameTables& names, Clock& clock, PacketSender& sender, Output& output)
    : m_state(state), m_view(state.view), m_clock(clock), m_sender(sender), m_output(output), m_names(names)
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
    const std::optional<std::uint16_t> to = field16(id);
    // Map ids are 16-bit fields: an id that is no number or does not fit would garble the packet.
    if (id.empty() || !to || m_state.currentMapHex.size() > 4) {
        return;
    }
    m_sender.send(requests::changeMap(currentMap(), *to));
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
    const auto coordinate = [](int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF)); };
    m_sender.send(requests::walk(currentMap(), coordinate(x), coordinate(y)));
}

std::uint16_t Travel::currentMap() const
{
    return static_cast<std::uint16_t>(codec::hexToNumber(m_state.currentMapHex));
}

void Travel::mapChangeResult(const PacketView& packet)
{
    const MapChangeReply reply = decodeMapChange(packet);
    switch (reply.form) {
    case MapChangeReply::Form::Plain:
        if (reply.map) {
            arrive(*reply.map, m_names.mapName(*reply.map));
        }
        return;
    case MapChangeReply::Form::Spell:
        if (reply.map) {
            const std::string id = std::to_string(*reply.map);
            arrive(*reply.map, codec::textBetweenFrom(mapTable(), "\\" + id + ",", "\\", 0, false));
            m_sender.send(requests::enterScene(*reply.map));
        }
        break;
    case MapChangeReply::Form::Refused:
        break;
    }
    m_output.showStatus(reply.message);
}

void Travel::arrive(std::uint16_t map, const std::string& name)
{
    for (int i = 0; i < m_view.组件_列表_野怪.count(); ++i) {
        m_view.组件_列表_野怪.setEntry(i, {});
    }
    m_state.currentMapHex = codec::hexDigits(map, 4);
    m_state.currentMapId = std::to_string(map);
    m_state.currentMapName = name;
    m_view.标签1.set(m_state.currentMapName);
    m_output.replaceSceneText(gbk("成功移动到地图  ") + m_state.currentMapName + "\r\n\r\n");
}

} // namespace tavrel
