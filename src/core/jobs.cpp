/*
 * Runs cycles one after another, each in a fresh coroutine, until one returns false.
 */
#include "core/jobs.h"

namespace tavrel {

namespace {

QCoro::Task<> chainLink(Cycle cycle)
{
    const bool goesOn = co_await cycle();
    if (goesOn) {
        runChain(std::move(cycle));
    }
}

} // namespace

void runChain(Cycle cycle)
{
    spawn(chainLink(std::move(cycle)));
}

} // namespace tavrel
