// The world's timeline as the zone server and the web side write it and the tests read it at once.

#include "sandbox/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::sandbox {
namespace {

// Writes from one thread while the test thread reads, then checks the finished timeline by count,
// by filter and as JSON lines.
TEST(TimelineTest, EntriesKeepTheirOrderAcrossBlocksAndAReaderSeesWhatWasRecordedBefore)
{
    constexpr int kEntries = 5000; // several blocks
    Timeline timeline;
    // Less than will be recorded, so the timeline has to grow past what was reserved while it is
    // being read.
    timeline.reserve(1500);
    std::thread writer([&] {
        for (int i = 0; i < kEntries; ++i) {
            // Multiples of 5 are violations and odd numbers belong to 10040, so the violations of
            // 10040 are 5, 15, 25 and so on: 10 * i + 5, a tenth of the entries.
            timeline.record(i % 5 == 0 ? "violation" : "packet", i % 2 == 0 ? "10001" : "10040", std::to_string(i));
        }
    });
    // Read while the writer records: every read is the beginning of the whole, in order.
    for (int read = 0; read < 50; ++read) {
        // The number of entries seen is left open, as it depends on how far the writer has got.
        const auto seen = timeline.entries();
        for (std::size_t i = 0; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i].detail, std::to_string(i));
        }
    }
    writer.join();

    ASSERT_EQ(timeline.size(), static_cast<std::size_t>(kEntries));
    const auto violations = timeline.violations();
    ASSERT_EQ(violations.size(), static_cast<std::size_t>(kEntries / 5));
    const auto ofOne = timeline.entriesOf("violation", "10040");
    ASSERT_EQ(ofOne.size(), static_cast<std::size_t>(kEntries / 10));
    for (std::size_t i = 0; i < ofOne.size(); ++i) {
        EXPECT_EQ(ofOne[i].detail, std::to_string(10 * i + 5));
        EXPECT_EQ(ofOne[i].account, "10040");
    }
    EXPECT_LE(timeline.entries().front().ms, timeline.entries().back().ms);
    const std::string json = timeline.toJsonLines();
    EXPECT_EQ(static_cast<int>(std::count(json.begin(), json.end(), '\n')), kEntries);
}

TEST(TimelineTest, KeepsOnlyTheKindsItIsToldToUntilToldOtherwise)
{
    Timeline timeline;
    // The filter works when an entry is recorded, not when it is read: the "packet" dropped below
    // does not come back once the empty list lets every kind in again.
    timeline.keepOnly({"violation", "login"});
    EXPECT_TRUE(timeline.keeps("violation"));
    EXPECT_FALSE(timeline.keeps("packet"));
    for (const char* kind : {"packet", "violation", "sent", "login"}) {
        timeline.record(kind, "10004", kind);
    }
    timeline.keepOnly({});
    EXPECT_TRUE(timeline.keeps("packet"));
    timeline.record("packet", "10004", "again");
    std::vector<std::string> kept;
    for (const auto& entry : timeline.entries()) {
        kept.push_back(entry.detail);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"violation", "login", "again"}));
}

} // namespace
} // namespace tavrel::sandbox
