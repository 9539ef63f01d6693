#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/observable.h"
#include "core/output.h"
#include "protocol/mapposition.h"
#include "protocol/nametables.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "protocol/scene.h"

#include <QCoroTask>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// Maps and travel: the map panel of the home page (two region columns and the map list of the
// region picked), moves between maps, walking inside the scene and the server's map-change reply.
class Travel : public QObject {
public:
    Travel(const NameTables& names, MapPosition& position, Scene& scene, Clock& clock, PacketSender& sender,
           Output& output);

    // Whether the map panel is open (it lies over the scene).
    const Value<bool>& mapPanelOpen() const { return m_mapPanelOpen; }
    bool isMapPanelOpen() const { return m_mapPanelOpen.get(); }
    // The region columns (0 and 1) and the maps of the region picked; a pick in them travels.
    MenuState& regionColumn(int column) { return column == 0 ? m_regions[0] : m_regions[1]; }
    MenuState& mapList() { return m_maps; }

    // Splits the map table into its lines and fills both region columns, yielding to the event
    // loop between rows; returns at once. Started once when MainWindow is created.
    void startLoadingMapMenus() { m_jobs.run(loadMapMenus()); }
    // Region picked in column 0 or 1, entry index k.
    void regionPicked(int column, int k);
    // Lists the maps of mapTable line `line` (1-based) in the map list.
    void showRegionMaps(int line);
    // Map picked in the map list, entry index k: travel there and close the panel.
    void mapPicked(int k);
    // Opens the map panel, or closes it when it is open.
    void toggleMapPanel();
    // Asks the server for a move to map `id` (decimal text). The current map changes only when
    // the reply arrives.
    void moveToMap(const std::string& id);
    // Left button down in 编辑框4 at an offset from the box's top-left corner.
    void sceneClicked(int x, int y);
    // Walks to a point of the scene, in scene pixels.
    void walkTo(int x, int y);
    // The server's 3.0004 reply.
    void mapChangeResult(const PacketView& packet);

private:
    QCoro::Task<> loadMapMenus();
    // Takes the new map from a reply: forgets the wild monsters, sets the current map and shows
    // it under `name`.
    void arrive(std::uint16_t map, const std::string& name);

    MapPosition& m_position;
    Scene& m_scene;
    PacketSender& m_sender;
    Output& m_output;
    const NameTables& m_names;
    std::vector<std::string> m_mapLines; // the map table's lines, once loaded
    Value<bool> m_mapPanelOpen{false};
    std::array<MenuState, 2> m_regions;
    MenuState m_maps;
    // Last: the menus' filling ends before the members it fills go.
    JobScope m_jobs;
};

} // namespace tavrel
