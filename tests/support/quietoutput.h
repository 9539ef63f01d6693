#pragma once

#include "core/output.h"

namespace tavrel {

// An Output that shows nothing, for driving logic without a window (benchmarks, fuzzing).
class QuietOutput final : public Output {
public:
    QCoro::Task<> message(std::string, std::string) override { co_return; }
    void showStatus(const std::string&) override {}
    void showDuration(const std::string&) override {}
    void appendRunLog(const std::string&) override {}
    void replaceSceneText(const std::string&) override {}
};

} // namespace tavrel
