#pragma once

#include "core/desktopnotifier.h"
#include "core/noticesink.h"

#include <QObject>

#include <functional>
#include <string>

namespace tavrel {

// The events the player hears about while looking elsewhere, each with its own text, as desktop
// notifications (which the notifier drops while the player has turned them off) and, when given a
// sink, on the notification channels that reach them away from the desk. Every event has one call
// here, so whoever detects it calls the named function.
class PlayerAlerts : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    // Whose alerts these are, put before each title (GBK), or the empty text while the program plays
    // one account.
    using Who = std::function<std::string()>;

    // `channels` (none: desktop only) takes every alert, named by `account` (GBK, e.g. "10001 小林"),
    // which the channels always carry, one account or several.
    explicit PlayerAlerts(DesktopNotifier& notifier, Who who = {}, NoticeSink* channels = nullptr, Who account = {});

    // A job stopped because a stop rule was reached; `rule` says which (GBK).
    void jobStoppedByRule(const std::string& rule);
    // The server refused battles as too frequent; the battle jobs cannot run again until restart.
    void battlesRefusedAsTooFrequent();
    // Reconnecting to the zone server was given up.
    void reconnectGaveUp();
    // The session has expired: the player must sign in again.
    void signInNeededAgain();
    // An account of the last run could not sign in by itself (`why`, GBK).
    void signInNeededFor(const std::string& account, const std::string& why);
    // For the notification channels only (the desktop hears of a loss from the session keeper, and of
    // the others not at all):
    // the connection to the zone server has been lost for `minutes` and is not back;
    void connectionLostFor(int minutes);
    // the server stopped answering: battles went unanswered and the connection was given up as lost;
    void serverNotAnswering();
    // the routine ran through every step, `text` saying what it did (GBK);
    void routineDone(const std::string& text);
    // the day's summary of the account (GBK).
    void dailySummary(const std::string& text);
    // Any other event, with its own title and text (named like the rest).
    void notify(const std::string& title, const std::string& text) override;

signals:
    // Every alert as it goes to the notifier, texts in GBK (tests watch this).
    void raised(const std::string& title, const std::string& text);

private:
    void raise(NoticeEvent event, const std::string& title, const std::string& text);
    std::string account() const;
    void post(NoticeEvent event, const std::string& account, const std::string& title, const std::string& text);

    DesktopNotifier& m_notifier;
    Who m_who;
    NoticeSink* m_channels;
    Who m_account;
};

} // namespace tavrel
