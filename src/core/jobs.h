#pragma once

#include <QCoroTask>

#include <functional>

namespace tavrel {

// Starts a coroutine and lets it run on its own: the frame lives until the coroutine finishes.
inline void spawn(QCoro::Task<> task)
{
    (void)task;
}

// A job is a chain of cycles: a cycle returns true when the job goes on, and its successor then
// starts as a new task, as the cycle's last act.
using Cycle = std::function<QCoro::Task<bool>()>;
void runChain(Cycle cycle);

} // namespace tavrel
