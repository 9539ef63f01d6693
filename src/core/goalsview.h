#pragma once

#include "core/job.h"

#include "core/observable.h"

#include <QObject>

#include <string>

namespace tavrel {

// The three long jobs goals can stop; each counts its own kind of cycle.
// The stop rules as applied: each one on or off, with its value. The first rule reached stops
// the running job.
struct GoalSettings {
    bool levelOn = false;
    int level = 0; // the lead pet (slot 1) reaches this level, 1..100
    bool countOn = false;
    int count = 0; // cycles since this start, at least 1
    bool elapsedOn = false;
    int elapsedMinutes = 0; // the job has run this long, at least one minute
    bool clockOn = false;
    int clockMinute = 0;     // the local clock reaches this minute of the day, 0..1439
    bool endProgram = false; // end the program once the job has stopped by a rule

    bool operator==(const GoalSettings&) const = default;
};

// What the player filled in on the goals page, before it is checked. Texts are GBK.
struct GoalInput {
    bool levelOn = false;
    std::string level{};
    bool countOn = false;
    std::string count{};
    bool elapsedOn = false;
    std::string elapsed{}; // "H:MM"
    bool clockOn = false;
    std::string clock{}; // "HH:MM"
    bool endProgram = false;
};

// The control a refused input came from.
enum class GoalField { None, Level, Count, Elapsed, Clock };

// The figures of the estimate panel, as shown (GBK); empty texts show as a dash.
struct EtaTexts {
    std::string job;           // the job the figures are about
    std::string lead;          // the lead pet, its level and progress
    std::string perBattle;     // experience per battle
    std::string perHour;       // experience per hour
    std::string battlesLeft;   // battles still needed to reach the target level
    std::string timeLeft;      // time still needed, H:MM
    std::string arrival;       // "预计 HH:MM 到达"
    std::string awardsPerHour; // credit farming
    std::string totalsPerHour; // credit farming: coins, credits, stamina, wisdom, charm

    bool operator==(const EtaTexts&) const = default;
};

class GoalsEvents : public QObject {
    Q_OBJECT
signals:
    // The player asks for the page's rules to be applied.
    void applyRequested(const tavrel::GoalInput& input);
};

// The goals page (page 9 "定时") as logic writes it.
struct GoalsView {
    Value<GoalSettings> applied;
    // Why the last input was refused (GBK), and from which control; empty and None once applied.
    Value<std::string> refusal;
    Value<GoalField> refusedField{GoalField::None};
    // What the rules will do for the running job, or that no rule is on (GBK).
    Value<std::string> rulesState;
    Value<EtaTexts> eta;
    GoalsEvents events;
};

} // namespace tavrel
