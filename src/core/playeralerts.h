#pragma once

#include "core/desktopnotifier.h"

#include <QObject>

#include <functional>
#include <string>

namespace tavrel {

// The events the player hears about while looking elsewhere, each with its own text, as desktop
// notifications (which the notifier drops while the player has turned them off). Every event has
// one call here, so whoever detects it calls the named function.
class PlayerAlerts : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    // Whose alerts these are, put before each title (GBK), or the empty text while the program plays
    // one account.
    using Who = std::function<std::string()>;

    explicit PlayerAlerts(DesktopNotifier& notifier, Who who = {});

    // A job stopped because a stop rule was reached; `rule` says which (GBK).
    void jobStoppedByRule(const std::string& rule);
    // The server refused battles as too frequent; the battle jobs cannot run again until restart.
    void battlesRefusedAsTooFrequent();
    // The connection to the zone server has been lost for longer than a minute.
    void connectionLostForAMinute();
    // Reconnecting to the zone server was given up.
    void reconnectGaveUp();
    // The session has expired: the player must sign in again.
    void signInNeededAgain();
    // An account of the last run could not sign in by itself (`why`, GBK).
    void signInNeededFor(const std::string& account, const std::string& why);
    // Any other event, with its own title and text (named like the rest).
    void notify(const std::string& title, const std::string& text) override { raise(title, text); }

signals:
    // Every alert as it goes to the notifier, texts in GBK (tests watch this).
    void raised(const std::string& title, const std::string& text);

private:
    void raise(const std::string& title, const std::string& text);

    DesktopNotifier& m_notifier;
    Who m_who;
};

} // namespace tavrel
