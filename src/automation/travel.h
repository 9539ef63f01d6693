#pragma once

#include "core/clock.h"
#include "core/output.h"
#include "core/programstate.h"
#include "protocol/nametables.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// Maps and travel: the map panel of the home page (region columns jlscd2/jlscd3, map list
// jlscd4, 按钮1), moves between maps, walking inside the scene and the server's map-change reply.
class Travel : public QObject {
public:
    Travel(ProgramState& state, const NameTables& names, Clock& clock, PacketSender& sender, Output& output);

    // Splits the map table into mapLines and fills both region columns, yielding to the event
    // loop between rows. Started once when MainWindow is created.
    QCoro::Task<> loadMapMenus();
    // Region picked in jlscd2 (column 0) or jlscd3 (column 1), entry index k.
    void regionPicked(int column, int k);
    // Lists the maps of mapTable line `line` (1-based) in jlscd4.
    void showRegionMaps(int line);
    // Map picked in jlscd4, entry index k: travel there and close the panel.
    void mapPicked(int k);
    // 按钮1: open or close the map panel.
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
    // Takes the new map from a reply: empties the monster list, sets the current map and shows
    // it under `name`.
    void arrive(std::uint16_t map, const std::string& name);
    // The current map as a number.
    std::uint16_t currentMap() const;

    ProgramState& m_state;
    ViewState& m_view;
    Clock& m_clock;
    PacketSender& m_sender;
    Output& m_output;
    const NameTables& m_names;
};

} // namespace tavrel
