/*
 * Offers regions and their maps in menus, requests map changes and sends walks within the scene.
 * loadMapMenus() has to run first, since region picks list maps from the lines it keeps. A region
 * pick fills the shared map menu, and a map pick reads the id back out of the entry's text for
 * moveToMap(). That only sends a request: position and scene change when mapChangeResult() decodes
 * a reply that names a map.
 */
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

// Index of the last of the 16 entries; selecting it shows a menu as having no choice. Regions use
// 0 to 14.
constexpr int kBlankEntry = 15;
constexpr int kRegionsPerColumn = 15;
constexpr int kMenuEntries = 16;

// A map id (decimal text) as a 16-bit field; none when it is no number or does not fit.
std::optional<std::uint16_t> field16(const std::string& decimal)
{
    const std::string hex = codec::convertRadix(decimal, 10, 16);
    // Four hex digits are 16 bits: 65535 is FFFF and passes, 65536 is 10000 and does not.
    if (hex.empty() || hex.size() > 4) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(codec::hexToNumber(hex));
}

} // namespace

Travel::Travel(const NameTables& names, MapPosition& position, Scene& scene, Clock& clock, PacketSender& sender,
               Output& output)
    : m_position(position), m_scene(scene), m_sender(sender), m_output(output),
      m_names(names), m_regions{MenuState(std::vector<std::string>(kMenuEntries), kBlankEntry),
                                MenuState(std::vector<std::string>(kMenuEntries), kBlankEntry)},
      m_maps(std::vector<std::string>(kMenuEntries), kBlankEntry), m_jobs(clock)
{
    connect(&m_regions[0], &MenuState::picked, this, [this](int k) { regionPicked(0, k); });
    connect(&m_regions[1], &MenuState::picked, this, [this](int k) { regionPicked(1, k); });
    connect(&m_maps, &MenuState::picked, this, [this](int k) { mapPicked(k); });
}

QCoro::Task<> Travel::loadMapMenus()
{
    m_mapLines = text::split(mapTable(), "\r\n");
    const auto line = [this](int number) -> std::string {
        // Line numbers start at 1; a line beyond the table reads as empty and leaves a blank
        // region name.
        return number <= static_cast<int>(m_mapLines.size()) ? m_mapLines[static_cast<size_t>(number - 1)]
                                                             : std::string();
    };
    for (int i = 1; i <= kRegionsPerColumn; ++i) {
        m_regions[0].setEntry(i - 1, text::textBetween(line(i), "=", "-"));
        m_regions[1].setEntry(i - 1, text::textBetween(line(i + kRegionsPerColumn), "=", "-"));
        // Suspends after each row, so a pick can arrive before all names are in; the lines
        // themselves are complete by then.
        co_await m_jobs.pause(Milliseconds(0));
    }
}

void Travel::regionPicked(int column, int k)
{
    MenuState& other = column == 0 ? m_regions[1] : m_regions[0];
    // The columns act as one choice, so picking in one blanks the other.
    other.setSelection(kBlankEntry);
    m_maps.setSelection(kBlankEntry);
    if (k >= 0 && k < kRegionsPerColumn) {
        showRegionMaps(k + 1 + column * kRegionsPerColumn);
    }
}

void Travel::showRegionMaps(int line)
{
    // Before the table is loaded there is nothing to list; the choice is ignored.
    if (line < 1 || line > static_cast<int>(m_mapLines.size())) {
        return;
    }
    // A region with fewer maps would otherwise keep the previous region's last entries.
    for (int i = 0; i < m_maps.count(); ++i) {
        m_maps.setEntry(i, {});
    }
    const auto pieces = text::split(m_mapLines[static_cast<size_t>(line - 1)], "\\");
    // Piece 0 is the region's own heading, before the first backslash; piece 1 goes to entry 0.
    for (size_t j = 1; j < pieces.size(); ++j) {
        const auto parts = text::split(pieces[j], ",");
        const std::string id = parts.empty() ? std::string() : parts[0];
        const std::string name = parts.size() < 2 ? std::string() : parts[1];
        // Entries past the last one do not exist: the menu ignores them.
        m_maps.setEntry(static_cast<int>(j) - 1, gbk("序号：") + id + gbk(" | 地图：") + name);
    }
}

void Travel::mapPicked(int k)
{
    const std::string entry = m_maps.entry(k);
    if (entry.empty()) {
        return;
    }
    moveToMap(text::textBetween(entry, gbk("序号："), " "));
    toggleMapPanel();
}

void Travel::toggleMapPanel()
{
    m_mapPanelOpen.set(!m_mapPanelOpen.get());
    m_maps.setSelection(kBlankEntry);
}

void Travel::moveToMap(const std::string& id)
{
    if (id == m_position.idText()) {
        m_output.showStatus(gbk("您正在当前地图哟"));
        return;
    }
    const std::optional<std::uint16_t> to = field16(id);
    // Map ids are 16-bit fields: an id that is no number or does not fit would garble the packet.
    if (id.empty() || !to) {
        return;
    }
    // Carries the map being left as well as the target; the stored position waits for the reply.
    m_sender.send(requests::changeMap(m_position.id(), *to));
}

// Box coordinates are doubled for the walk: a click at (-3, 40) walks to (0, 80).
void Travel::sceneClicked(int x, int y)
{
    // The open map panel lies over the scene box.
    if (m_mapPanelOpen.get()) {
        return;
    }
    // A click left of or above the box's corner walks to its edge.
    walkTo(std::max(0, x) * 2, std::max(0, y) * 2);
}

void Travel::walkTo(int x, int y)
{
    // Clamped before the cast, which would otherwise wrap 70000 to 4464.
    const auto coordinate = [](int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF)); };
    m_sender.send(requests::walk(m_position.id(), coordinate(x), coordinate(y)));
}

void Travel::mapChangeResult(const PacketView& packet)
{
    const MapChangeReply reply = decodeMapChange(packet);
    switch (reply.form) {
    case MapChangeReply::Form::Plain:
        // A plain reply takes its name from the name tables and returns without showing the
        // reply's message.
        if (reply.map) {
            arrive(*reply.map, m_names.mapName(*reply.map));
        }
        return;
    case MapChangeReply::Form::Spell:
        if (reply.map) {
            const std::string id = std::to_string(*reply.map);
            // The backslash and comma around the id keep 7 from matching inside 17 or 70.
            arrive(*reply.map, codec::textBetweenFrom(mapTable(), "\\" + id + ",", "\\", 0, false));
            m_sender.send(requests::enterScene(*reply.map));
        }
        break;
    // Position and scene stay as they are; only the message is shown.
    case MapChangeReply::Form::Refused:
        break;
    }
    m_output.showStatus(reply.message);
}

void Travel::arrive(std::uint16_t map, const std::string& name)
{
    m_scene.clearWildMonsters();
    m_position.moveTo(map, name);
    m_output.replaceSceneText(gbk("成功移动到地图  ") + name + "\r\n\r\n");
}

} // namespace tavrel
