// Demo clock, loading progress and the benchmark figure: pure arithmetic on the tick counts
// and audio positions handed in by the caller.
#include "shell_clock.h"

namespace qx {

namespace {
constexpr uint32_t kLoadingFrameMs = 50;   // at most one loading frame per 50 ms of loading work
}   // namespace

uint32_t loadingGateProgress(uint32_t built, uint32_t total) {
    if (total == 0) return 0;
    const uint64_t percent = static_cast<uint64_t>(built) * 100u / total;
    return percent > 100 ? 100 : static_cast<uint32_t>(percent);
}

bool loadingGateDue(uint32_t now_ticks, uint32_t last_frame_ticks) {
    return now_ticks - last_frame_ticks > kLoadingFrameMs;
}

bool loadingGateStep(LoadingGate* gate, uint32_t built, uint32_t total, uint32_t now_ticks, uint32_t* progress) {
    if (!loadingGateDue(now_ticks, gate->last_frame_ticks)) return false;
    *progress = loadingGateAdvance(gate, built, total);
    return true;
}

uint32_t loadingGateAdvance(LoadingGate* gate, uint32_t built, uint32_t total) {
    const uint32_t percent = loadingGateProgress(built, total);
    if (percent > gate->progress) gate->progress = percent;
    return gate->progress;
}

DemoClock demoClockStartTicks(uint32_t now_ticks) { return DemoClock{kClockTicks, now_ticks, 0}; }

DemoClock demoClockStartAudio(uint32_t now_ticks, uint32_t callback_ticks) {
    return DemoClock{kClockAudio, 0, callback_ticks != 0 ? now_ticks - callback_ticks : 0};
}

void demoClockUpdate(DemoClock* clock, uint32_t now_ticks, uint32_t bytes_before, uint32_t callback_ticks) {
    if (clock->mode == kClockTicks) {
        clock->demo_ms = now_ticks - clock->start_ticks;
        return;
    }
    if (callback_ticks == 0) {
        clock->demo_ms = 0;
        return;
    }
    // The caller reads the pair before the tick count; a callback stamped later than now (the
    // tick count read first) counts as no time elapsed instead of wrapping around.
    const int32_t since = static_cast<int32_t>(now_ticks - callback_ticks);
    if (since > 0 && since * kAudioBytesPerMs >= kAudioBufferBytes) {
        // The buffer has played out: the same expression the next callback's bytes_before gives.
        clock->demo_ms = static_cast<uint32_t>((double(bytes_before) + kAudioBufferBytes) / kAudioBytesPerMs);
        return;
    }
    const double elapsed = since > 0 ? since : 0;
    clock->demo_ms = static_cast<uint32_t>(bytes_before / kAudioBytesPerMs + elapsed);
}

double demoClockFps(uint32_t frames, uint32_t demo_ms) { return frames / (demo_ms / 1000.0); }

}   // namespace qx
