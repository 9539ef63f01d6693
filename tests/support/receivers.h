#pragma once

#include <QObject>

namespace tavrel::test {

// How many connections `signal` (as SIGNAL() names it) of `sender` still has. QObject keeps the
// count protected; a class derived from it reads the count on the test's behalf.
inline int receiverCount(const QObject& sender, const char* signal)
{
    struct Peek : QObject {
        static int count(const QObject& object, const char* name) { return (object.*(&Peek::receivers))(name); }
    };
    return Peek::count(sender, signal);
}

} // namespace tavrel::test
