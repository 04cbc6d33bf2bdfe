// Progress of a capture on standard error. On a terminal: one line redrawn in place with a bar,
// frames done / total, frames per second and the time left. Otherwise (a log, a pipe): a plain
// line at every tenth of the way. Callable from several writer threads.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace qxrender {

struct Progress {
    FILE* out = stderr;
    bool terminal = false;                         // redraw in place
    uint64_t total = 0;                            // frames to write
    uint64_t done = 0;                             // frames written
    int tenths_shown = 0;                          // plain lines printed so far
    std::chrono::steady_clock::time_point start;   // when the first frame was asked for
    std::chrono::steady_clock::time_point drawn;   // last redraw on the terminal
    std::mutex lock;
};

// Starts counting; terminal = whether out is a terminal.
void progressStart(Progress* progress, uint64_t total, FILE* out, bool terminal);
// Starts the clock again (after work that writes no frame, such as a warm-up).
void progressRestartClock(Progress* progress);
// One more frame written.
void progressFrameDone(Progress* progress);
// Ends the line on a terminal (the last state stays visible).
void progressFinish(Progress* progress);

}   // namespace qxrender
