// Demo clock and loading gate: when a loading frame is due and what progress it shows, demo time
// from the tick count or the audio callback's position, and the benchmark's frame rate.
//
//   LoadingGate gate{now_ticks, 0};                 // before the demo build
//   if (loadingGateStep(&gate, built, total, now_ticks, &progress)) ... draw, then set
//   gate.last_frame_ticks;
//   DemoClock clock = demoClockStartAudio(now_ticks, callback_ticks);   // or demoClockStartTicks
//   ... renderFrame(..., demoClockTime(clock), ...); demoClockUpdate(&clock, ...);
//
// Time comes in as arguments: the tick count and the audio callback's pair (bytes handed over
// before the latest buffer, ticks at that callback).
// Pure functions: nothing here reads a clock or touches SDL.
#pragma once
#include <cstdint>

namespace qx {

// ---------------------------------------------------------------------------------------------
// Loading gate
// ---------------------------------------------------------------------------------------------

// Progress in percent for items built of total: built * 100 / total truncated, never above
// 100 (0 when total is 0).
uint32_t loadingGateProgress(uint32_t built, uint32_t total);
// True when more than 50 ms (unsigned tick difference) passed since the last loading frame.
bool loadingGateDue(uint32_t now_ticks, uint32_t last_frame_ticks);

// The loading-frame schedule of one demo build.
struct LoadingGate {
    uint32_t last_frame_ticks;   // tick count after the last loading frame, or before the build
    uint32_t progress;           // percent drawn by the last loading frame; 0 before the first
};
// After an item is built: true when a loading frame is due at now_ticks, with *progress the
// percent to draw (loadingGateAdvance). The caller draws, then sets last_frame_ticks to the tick
// count after drawing.
bool loadingGateStep(LoadingGate* gate, uint32_t built, uint32_t total, uint32_t now_ticks, uint32_t* progress);
// The percent a loading frame for built of total draws, never below the one drawn before: the
// gate's progress raised to it. For a host that decides itself when to draw (the browser,
// between slices of the build).
uint32_t loadingGateAdvance(LoadingGate* gate, uint32_t built, uint32_t total);

// ---------------------------------------------------------------------------------------------
// Demo clock and benchmark
// ---------------------------------------------------------------------------------------------

enum ClockMode { kClockTicks = 0, kClockAudio = 1 };

struct DemoClock {
    ClockMode mode;         // audio (music playing) or ticks
    uint32_t start_ticks;   // tick count when the tick clock started (ticks mode)
    uint32_t demo_ms;       // demo time in milliseconds
};

constexpr double kAudioBytesPerMs = 176.4;      // 44100 frames/s x 4 bytes / 1000
constexpr uint32_t kAudioBufferBytes = 32768;   // one device buffer: 8192 frames x 4 bytes (185.76 ms)

// Ticks mode from now on; demo time stays 0 for the first frame.
DemoClock demoClockStartTicks(uint32_t now_ticks);
// Audio mode: now - callback_ticks when a callback has happened, else 0.
DemoClock demoClockStartAudio(uint32_t now_ticks, uint32_t callback_ticks);
// After every shown frame. Audio mode: bytes_before / 176.4 + (now - callback_ticks),
// truncated; 0 before the first callback. A callback newer than now counts as no time elapsed;
// the time since the latest callback counts at most one device buffer, so that a callback that
// comes late (the audio thread starved) never sends the clock back: past the buffer's end the
// clock holds at the value the next callback starts from.
void demoClockUpdate(DemoClock* clock, uint32_t now_ticks, uint32_t bytes_before, uint32_t callback_ticks);
// Renderer time: hundredths of a second.
inline uint32_t demoClockTime(const DemoClock& clock) { return clock.demo_ms / 10; }
// frames / (demo_ms / 1000.0), as the benchmark line prints it.
double demoClockFps(uint32_t frames, uint32_t demo_ms);

}   // namespace qx
