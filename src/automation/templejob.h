#pragma once

#include "core/clock.h"
#include "core/longjob.h"
#include "core/observable.h"
#include "core/output.h"
#include "core/runjournal.h"
#include "protocol/battlereports.h"
#include "protocol/character.h"
#include "protocol/packetsender.h"
#include "protocol/petroster.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace tavrel {

// The two temples a run can go through; they differ only in these values.
struct TempleVariant {
    std::uint16_t firstFloor; // the map the run moves to from the arena hall
    std::uint16_t monster;    // the temple's fixed monster
    Milliseconds afterMapChange;
    Milliseconds afterBattleStart;
    Milliseconds afterFirstAttack;
    std::string_view statusText; // UTF-8
    std::string_view runLogText; // UTF-8
};

const TempleVariant& heroTemple();
const TempleVariant& pantheon();

// What a start of the temple job takes from its choice.
struct TempleStart {
    const TempleVariant* temple = nullptr;

    bool operator==(const TempleStart&) const = default;
};

// The start the temple choice gives (hero temple, pantheon), or its refusal for the blank entry.
std::variant<Refusal, TempleStart> checkTempleStart(const MenuState& templeChoice);

// Repeated proxy runs of the chosen temple, started and stopped by the player's click.
class TempleJob : public LongJob {
public:
    using MoveToMap = std::function<void(const std::string&)>;

    TempleJob(const PetRoster& roster, const Character& character, Clock& clock, JobBoard& board,
              BattleReports& reports, PacketSender& sender, Output& output, MoveToMap moveToMap,
              RunJournal& journal = RunJournal::none());

    // One run through the temple; true when the job goes on.
    QCoro::Task<bool> templeRun(const TempleVariant& variant);

    // The temple of the next start: the hero temple, the pantheon, or the blank entry.
    MenuState& templeChoice() { return m_templeChoice; }

    // Runs begun since the program started; a new start goes on counting.
    int runCount() const { return m_runCount; }
    // The pet whose skill the last run used.
    const std::string& fighterName() const { return m_fighterName; }

private:
    // Checked for a stop too: with the blank entry selected the button stops nothing.
    StartCheck checkStart() override;
    // Idle becomes Running with the temple of `chosen`.
    void begin(const TempleStart& chosen);

    const PetRoster& m_roster;
    MenuState m_templeChoice;
    const Character& m_character;
    BattleReports& m_reports;
    PacketSender& m_sender;
    MoveToMap m_moveToMap;
    RunJournal& m_journal;
    int m_runCount = 0;
    std::string m_fighterName;
};

} // namespace tavrel
