// Timeline: resetting the block and indexing entries into its per-track time buckets.
#include <cstring>

#include "renderer.h"

namespace qx {

void timelineReset(Timeline* timeline) {
    std::memset(timeline->entry_count, 0, sizeof(timeline->entry_count));
    std::memset(timeline->end_time, 0, sizeof(timeline->end_time));
    std::memset(timeline->bucket, 0, sizeof(timeline->bucket));
}

// Bucket k stands for time 100 * k and names the entry whose span holds that time; an entry that
// starts exactly on a bucket's time takes the bucket from the entry that ended there. Buckets
// past the last are not written (later times start their walk at the last bucket), and a track
// or entry outside the block is ignored, whatever a caller passes.
void timelineIndexEntry(uint32_t start, uint32_t end, uint32_t entry, uint8_t track, Timeline* timeline) {
    if (track >= kTracks || entry >= static_cast<uint32_t>(kTrackEntries)) return;
    uint32_t first = start / kBucketSpan + (start % kBucketSpan != 0 ? 1 : 0);
    uint32_t last = end / kBucketSpan;
    for (uint32_t k = first; k <= last && k < kBuckets; ++k) timeline->bucket[track][k] = entry;
    timeline->end_time[track][entry] = end;
}

}   // namespace qx
