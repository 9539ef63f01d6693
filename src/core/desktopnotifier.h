#pragma once

#include <string>

namespace tavrel {

// Tells the player about something that needs them while they look elsewhere (a job stopped, the
// server refuses, the connection is lost). The UI shows it as a desktop notification, or not at
// all where there is no tray or the player turned notifications off. Texts are GBK.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const std::string& title, const std::string& text) = 0;
};

} // namespace tavrel
