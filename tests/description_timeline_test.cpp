// The timeline's bucket index: each bucket k names the entry whose span holds time 100 * k.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "renderer.h"

namespace {

struct Span {
    uint32_t start, end;
};

// Expected bucket: the last entry (in order) whose span start..end holds 100 * k, else 0.
uint32_t expectedBucket(const std::vector<Span>& spans, uint32_t k) {
    uint32_t found = 0;
    for (uint32_t i = 0; i < spans.size(); ++i)
        if (spans[i].start <= 100 * k && 100 * k <= spans[i].end) found = i;
    return found;
}

TEST(TimelineIndexTest, BucketsNameTheEntryHoldingTheirTimeAndEveryEntryKeepsItsEnd) {
    auto timeline = std::make_unique<qx::Timeline>();
    qx::timelineReset(timeline.get());
    // 0..100, 100..150, 150..190 (no multiple of 100 inside), 190..300, 300..1050
    const std::vector<Span> spans = {{0, 100}, {100, 150}, {150, 190}, {190, 300}, {300, 1050}};
    for (uint32_t i = 0; i < spans.size(); ++i)
        qx::timelineIndexEntry(spans[i].start, spans[i].end, i, 3, timeline.get());
    for (uint32_t k = 0; k <= 12; ++k) EXPECT_EQ(timeline->bucket[3][k], expectedBucket(spans, k)) << "bucket " << k;
    for (uint32_t i = 0; i < spans.size(); ++i) EXPECT_EQ(timeline->end_time[3][i], spans[i].end);
    EXPECT_EQ(timeline->bucket[2][1], 0u);   // other tracks untouched
}

TEST(TimelineIndexTest, LastBucketIsFilledAndResetClearsEverything) {
    auto timeline = std::make_unique<qx::Timeline>();
    qx::timelineReset(timeline.get());
    timeline->entry_count[31] = 2;
    qx::timelineIndexEntry(0, 102300, 0, 31, timeline.get());
    qx::timelineIndexEntry(102300, 102399, 1, 31, timeline.get());
    EXPECT_EQ(timeline->bucket[31][1022], 0u);
    EXPECT_EQ(timeline->bucket[31][1023], 1u);
    qx::timelineReset(timeline.get());
    EXPECT_EQ(timeline->entry_count[31], 0u);
    EXPECT_EQ(timeline->bucket[31][1023], 0u);
    EXPECT_EQ(timeline->end_time[31][1], 0u);
}

TEST(TimelineIndexTest, TracksAndEntriesOutsideTheBlockWriteNothing) {
    // The block sits between guard bytes, so a write past any of its arrays shows up either in
    // the block itself or in a guard.
    struct Guarded {
        uint8_t before[4096];
        qx::Timeline timeline;
        uint8_t after[4096];
    };
    auto guarded = std::make_unique<Guarded>();
    std::memset(guarded.get(), 0x5A, sizeof(Guarded));
    const auto snapshot = std::make_unique<Guarded>(*guarded);
    struct Case {
        uint32_t entry;
        uint8_t track;
    };
    for (const Case c : {Case{0, 32}, Case{0, 255}, Case{1024, 0}, Case{0xFFFFFFFFu, 31}, Case{5000, 200}}) {
        qx::timelineIndexEntry(0, 102399, c.entry, c.track, &guarded->timeline);
        EXPECT_EQ(std::memcmp(guarded.get(), snapshot.get(), sizeof(Guarded)), 0)
            << "entry " << c.entry << ", track " << int(c.track);
    }
}

}   // namespace
