#pragma once

#include "core/notificationsettings.h"

#include <string>

namespace tavrel {

// One event for the notification channels that reach the player away from the desk. Texts GBK.
struct Notice {
    NoticeEvent event = NoticeEvent::RuleStop;
    std::string account; // who it is about, e.g. "10001 小林"; empty for the program as a whole
    std::string title;   // what happened, as the desktop notification says it
    std::string text;    // the details

    bool operator==(const Notice&) const = default;
};

// Takes events for the notification channels. Posting never waits: the channels are served later,
// away from whoever posts.
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void post(Notice notice) = 0;
};

} // namespace tavrel
