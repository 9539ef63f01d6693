#pragma once

#include "automation/automation.h"
#include "core/config.h"
#include "core/jobboard.h"
#include "core/webclient.h"
#include "protocol/battlereports.h"
#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/nametables.h"
#include "protocol/packetsender.h"
#include "protocol/petroster.h"
#include "protocol/scene.h"
#include "protocol/session.h"
#include "rewards/creditfarming.h"
#include "support/quietoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"
#include "ui/mainwindow.h"

#include <string>

namespace tavrel::test {

// A web that answers every request at once with `body`.
class CannedWeb final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest, std::stop_token) override { co_return body; }
    QCoro::Task<std::string> readUrl(std::string, std::stop_token) override { co_return body; }

    std::string body;
};

// The owners MainWindow's pages 2 to 5 render (the pet roster with its actions, the battle and
// temple choices, farming), on a virtual clock and a recording link with no game connection: what
// window tests bind to see those pages at work.
struct PageOwners {
    Config config;
    Session session;
    VirtualClock clock;
    RecordingLink link;
    PacketSender sender{session, link};
    QuietOutput output;
    CannedWeb web;
    JobBoard board;
    BattleReports reports;
    NameTables names;
    Character character;
    PetRoster roster;
    MapPosition position;
    Scene scene;
    Automation automation{roster, names, character, position, scene, clock, board, reports, sender, output};
    CreditFarming farming{config,
                          session,
                          clock,
                          board,
                          sender,
                          output,
                          web,
                          [](const std::string&) {},
                          []() -> QCoro::Task<bool> { co_return true; }};

    void bindTo(MainWindow& window)
    {
        PetSlotActions& actions = automation.petSlots();
        window.bindPets(
            roster, [&actions] { actions.makeFirst(); }, [&actions] { actions.store(); });
        window.bindBattleChoices(automation.battle().choices());
        window.bindTempleChoice(automation.temple().templeChoice());
        window.bindFarming(farming);
    }
};

} // namespace tavrel::test
