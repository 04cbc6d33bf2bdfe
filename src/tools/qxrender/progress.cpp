/*
 * Counts finished frames and reports them with a rate and a time left, as a redrawn bar or as
 * sparse log lines. progressStart comes first, because it sets the stream, the mode and the zero
 * points the others use. Each public function holds the lock for its whole body, so rates and
 * drawBar rely on their caller for it; locking again there would deadlock.
 */
#include "progress.h"

#include <string>

namespace qxrender {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string clockText(double seconds) {
    // The negated test also catches NaN, and rates passes -1 while no rate is known. The limit
    // 359999 is 99:59:59.
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Frames per second so far and the time left at that rate.
void rates(const Progress* p, double* fps, double* left) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - p->start).count();
    *fps = elapsed > 0 ? static_cast<double>(p->done) / elapsed : 0.0;
    *left = *fps > 0 ? static_cast<double>(p->total - p->done) / *fps : -1.0;
}

void drawBar(Progress* p) {
    double fps = 0, left = 0;
    rates(p, &fps, &left);
    // Multiplying first keeps the integer division useful: 45 of 100 frames fill 30 * 45 / 100 =
    // 13 cells. done must not exceed total, or the number of dots turns negative.
    const int filled = p->total ? static_cast<int>(kBarWidth * p->done / p->total) : kBarWidth;
    const std::string bar =
        std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.');
    // The final escape sequence erases what a longer previous line left behind.
    std::fprintf(p->out, "\r[%s] %llu/%llu frames  %.1f fps  %s left \033[K", bar.c_str(),
                 static_cast<unsigned long long>(p->done), static_cast<unsigned long long>(p->total), fps,
                 clockText(left).c_str());
    std::fflush(p->out);
}

}   // namespace

void progressStart(Progress* p, uint64_t total, FILE* out, bool terminal) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->out = out;
    p->terminal = terminal;
    p->total = total;
    p->done = 0;
    p->tenths_shown = 0;
    p->start = p->drawn = std::chrono::steady_clock::now();
    if (terminal) drawBar(p);
}

void progressRestartClock(Progress* p) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->start = std::chrono::steady_clock::now();
}

void progressFrameDone(Progress* p) {
    std::lock_guard<std::mutex> hold(p->lock);
    ++p->done;
    if (p->terminal) {
        const auto now = std::chrono::steady_clock::now();
        // The last frame skips the wait, so the bar reaches its full count.
        if (now - p->drawn >= kRedrawEvery || p->done == p->total) {
            p->drawn = now;
            drawBar(p);
        }
        return;
    }
    const int tenths = p->total ? static_cast<int>(10 * p->done / p->total) : 10;
    if (tenths > p->tenths_shown) {
        // Holds the last tenth reached, since short captures skip some: 4 frames print 20, 50, 70
        // and 100%.
        p->tenths_shown = tenths;
        double fps = 0, left = 0;
        rates(p, &fps, &left);
        std::fprintf(p->out, "qxrender: %d%% (%llu/%llu frames, %.1f fps, %s left)\n", tenths * 10,
                     static_cast<unsigned long long>(p->done), static_cast<unsigned long long>(p->total), fps,
                     clockText(left).c_str());
        std::fflush(p->out);
    }
}

void progressFinish(Progress* p) {
    std::lock_guard<std::mutex> hold(p->lock);
    if (p->terminal) {
        drawBar(p);
        std::fputc('\n', p->out);
        std::fflush(p->out);
    }
}

}   // namespace qxrender
