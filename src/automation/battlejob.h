#pragma once

#include "core/clock.h"
#include "core/longjob.h"
#include "core/observable.h"
#include "core/output.h"
#include "core/petslot.h"
#include "core/runjournal.h"
#include "protocol/battlereports.h"
#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/packetsender.h"
#include "protocol/petroster.h"
#include "protocol/scene.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace tavrel {

// The battle options of page "自定义单刷", each with a blank last entry for no choice.
struct BattleChoices {
    BattleChoices();

    MenuState monster; // the scene's places (the window shows the scene's monsters)
    MenuState mode;    // solo, proxy
    MenuState heal;    // with coins, at the hospital
    MenuState skill;   // the skills of the chosen mode's pet
};

// What a start of the battle job takes from the choices.
struct BattleStart {
    int mode = 0; // 1 solo, 2 proxy: also the slot of the pet that fights
    WildMonster target;
    std::uint16_t skillId = 0;
    std::string skillName;
    int healMode = 0; // 0 in place (VIP), 1 coins, 2 hospital

    bool operator==(const BattleStart&) const = default;
};

// The start the choices give, with the fighting pet's skill from `pets` and the target from the
// scene's monsters (a VIP heals in place whatever the healing choice); or the refusal of the first
// choice missing, in the order mode, monster, skill, healing.
std::variant<Refusal, BattleStart> checkBattleStart(const BattleChoices& choices, const std::array<PetSlot, 6>& pets,
                                                    const Scene& scene, bool vip);

// Battles against a wild monster of the current scene, one cycle after another: the player's
// start and stop click refuses, starts or stops; the chosen mode fills the skill list.
class BattleJob : public LongJob {
public:
    using MoveToMap = std::function<void(const std::string&)>;

    BattleJob(const PetRoster& roster, const Character& character, const MapPosition& position, const Scene& scene,
              Clock& clock, JobBoard& board, BattleReports& reports, PacketSender& sender, Output& output,
              MoveToMap moveToMap, RunJournal& journal = RunJournal::none());

    // The mode's selection changed: the skill choices become the chosen mode's pet's skills.
    void modeChanged();

    // What the player chooses before a start; the choices of a running job stay as they started.
    BattleChoices& choices() { return m_choices; }
    // One cycle: heal, fight, attack until the battle is over; true when the job goes on.
    QCoro::Task<bool> battleCycle();

    // Battles begun since the program started; a new start goes on counting.
    int battleCount() const { return m_battleCount; }
    // The pet whose skill the last cycle used.
    const std::string& fighterName() const { return m_fighterName; }
    // The map the last hospital trip came from (decimal id).
    const std::string& returnMapId() const { return m_returnMapId; }

private:
    // Checked only for a start: the running job's button always stops it.
    StartCheck checkStart() override;
    // Idle becomes Running with the choices of `chosen`.
    void begin(const BattleStart& chosen);

    const PetRoster& m_roster;
    const MapPosition& m_position;
    const Scene& m_scene;
    BattleChoices m_choices;
    const Character& m_character;
    BattleReports& m_reports;
    PacketSender& m_sender;
    MoveToMap m_moveToMap;
    RunJournal& m_journal;

    BattleStart m_current; // the choices of the current start
    Milliseconds m_step{600};
    std::string m_returnMapId;
    int m_battleCount = 0;
    std::string m_fighterName;
};

} // namespace tavrel
