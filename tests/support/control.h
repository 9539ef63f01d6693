#pragma once

#include "support/findcontrol.h"

#include <gtest/gtest.h>

#include <source_location>
#include <stdexcept>

namespace tavrel::test {

// Ends a test that needs a control its window does not have; the failure is recorded first.
class MissingControl : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one control of kind W named `name` in `window`, found as the player would name it. A control
// that is not there fails the test at the caller's line and ends it.
template <class W>
W* control(QWidget& window, const char* name, std::source_location where = std::source_location::current())
{
    if (W* found = findControl<W>(window, name)) {
        return found;
    }
    const std::string reason = missingControlText<W>(window, name);
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << reason;
    throw MissingControl(reason);
}

} // namespace tavrel::test
