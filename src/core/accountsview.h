#pragma once

#include "core/observable.h"

#include <QObject>

#include <string>
#include <vector>

namespace tavrel {

// One account as the overview shows it; texts are GBK, ready to show.
struct AccountRow {
    std::string account;    // the decimal account number
    std::string character;  // the character's nickname
    std::string leadPet;    // the pet in slot 1 and its level
    std::string map;        // the current map
    std::string job;        // the job and its state, or that none runs
    int cycles = 0;         // of the job that runs or ran last, since its start
    std::string expPerHour; // the lead pet's experience per hour, when measured
    std::string connection; // in the game, lost (next try in N s), given up, sign-in needed
    std::string lastLine;   // the newest run-log line
    bool jobActive = false; // a job runs or is stopping: "停止任务" has something to stop
    bool signedIn = true;   // false: the account waits for its sign-in (by itself or the player's)

    bool operator==(const AccountRow&) const = default;
};

class AccountsEvents : public QObject {
    Q_OBJECT
signals:
    // The player's requests on the overview, about the account with this number where one is named.
    void openWindowRequested(const std::string& account);
    void stopJobRequested(const std::string& account);
    void signOutRequested(const std::string& account);
    // Signs the account out and deletes its browser profile; its history stays.
    void forgetRequested(const std::string& account);
    void stopAllRequested();
    void addAccountRequested();
    void endProgramRequested();
    // The player closed the overview window.
    void overviewClosed();
};

// The accounts overview (账号总览) as the program writes it: a row per signed-in account, in the
// order they signed in, then the accounts waiting for their sign-in.
struct AccountsView {
    Value<std::vector<AccountRow>> rows;
    // The sign-ins under way ("登录中 3/10"); empty when none is.
    Value<std::string> signInProgress;
    AccountsEvents events;
};

} // namespace tavrel
