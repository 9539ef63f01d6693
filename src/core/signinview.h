#pragma once

#include "core/observable.h"

#include <string>

namespace tavrel {

// What the sign-in window shows besides its page: the two version lines (GBK) and whether the
// browser is shown. Written by the start-up, the version check and the sign-in; the window renders
// it, in whichever process it runs.
struct SignInView {
    Value<std::string> currentVersionLine; // "当前版本：…"
    Value<std::string> latestVersionLine;  // "最新版本：…", or the published version alone
    Value<bool> browserVisible{true};
};

} // namespace tavrel
