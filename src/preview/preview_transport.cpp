// Preview transport: which key does what, where seeks and frame steps land, the loop range, the
// caption and the clock — arithmetic on times handed in by the caller.
#include <SDL.h>

#include <cstdio>

#include "preview.h"
#include "shell_clock.h"

namespace qx {
namespace {

constexpr uint32_t kSeekShortMs = 1000;   // Left / Right
constexpr uint32_t kSeekLongMs = 10000;   // Page Up / Page Down

struct KeyBinding {
    int sdl_key;      // SDLKey
    PreviewKey key;   // what it does
};

const KeyBinding kKeyBindings[] = {
    {SDLK_SPACE, kPreviewKeyPause},          {SDLK_LEFT, kPreviewKeyBack},
    {SDLK_RIGHT, kPreviewKeyForward},        {SDLK_PAGEUP, kPreviewKeyBackLong},
    {SDLK_PAGEDOWN, kPreviewKeyForwardLong}, {SDLK_HOME, kPreviewKeyHome},
    {SDLK_COMMA, kPreviewKeyStepBack},       {SDLK_PERIOD, kPreviewKeyStepForward},
    {SDLK_LEFTBRACKET, kPreviewKeyLoopIn},   {SDLK_RIGHTBRACKET, kPreviewKeyLoopOut},
    {SDLK_BACKSLASH, kPreviewKeyLoopClear},  {SDLK_r, kPreviewKeyReload},
    {SDLK_F12, kPreviewKeyScreenshot},       {SDLK_ESCAPE, kPreviewKeyQuit},
};

// Stops at 0, since unsigned subtraction would wrap: 400 ms back by 1000 gives 0.
uint32_t back(uint32_t now_ms, uint32_t by) { return now_ms > by ? now_ms - by : 0; }
// The limit is compared before adding, so the sum cannot wrap; a time too close to the end of the
// range lands on UINT32_MAX - 1, the same cap previewStepTarget and previewClockNow use.
uint32_t forward(uint32_t now_ms, uint32_t by) { return now_ms < UINT32_MAX - by ? now_ms + by : UINT32_MAX - 1; }

}   // namespace

PreviewKey previewKeyOf(int sdl_key) {
    for (const KeyBinding& binding : kKeyBindings)
        if (binding.sdl_key == sdl_key) return binding.key;
    return kPreviewKeyNone;
}

// Takes no account of the loop marks or the demo's length. Step keys fall to the default too:
// previewStepTarget handles those.
uint32_t previewSeekTarget(PreviewKey key, uint32_t now_ms) {
    switch (key) {
        case kPreviewKeyBack: return back(now_ms, kSeekShortMs);
        case kPreviewKeyForward: return forward(now_ms, kSeekShortMs);
        case kPreviewKeyBackLong: return back(now_ms, kSeekLongMs);
        case kPreviewKeyForwardLong: return forward(now_ms, kSeekLongMs);
        case kPreviewKeyHome: return 0;
        default: return now_ms;   // not a seek key
    }
}

uint32_t previewStepTarget(uint32_t now_ms, int direction) {
    // Frames lie on the grid k * 1000 / 60 ms, rounded to whole milliseconds.
    const auto grid = [](uint64_t k) { return (k * 1000 + kPreviewStepsPerSecond / 2) / kPreviewStepsPerSecond; };
    // Widened first, because now_ms * 60 would overflow 32 bits after about 20 hours. The division
    // gives a first guess that the loops below correct for the grid's rounding: at 20 ms k is 1,
    // forward goes on to grid(2) = 33 and back settles on grid(1) = 17.
    uint64_t k = uint64_t(now_ms) * kPreviewStepsPerSecond / 1000;
    if (direction > 0) {
        while (grid(k) <= now_ms) ++k;
    } else {
        if (now_ms == 0) return 0;
        // Start at or past now_ms and walk down to the first frame strictly before it, so a time
        // already on the grid still moves: 17 goes back to 0.
        ++k;
        while (k > 0 && grid(k) >= now_ms) --k;
    }
    const uint64_t ms = grid(k);
    return ms >= UINT32_MAX ? UINT32_MAX - 1 : uint32_t(ms);
}

// Both marks must be set and in order; equal marks make an empty range and count as no loop.
bool previewLoopActive(const PreviewTransport& transport) {
    return transport.loop_in_ms != kPreviewNoMark && transport.loop_out_ms != kPreviewNoMark &&
           transport.loop_in_ms < transport.loop_out_ms;
}

// The out mark is exclusive: with marks 2000 and 5000, 4999 plays on and 5000 wraps. Times before
// the in mark do not wrap, so playback can run into the loop from ahead of it.
bool previewLoopWraps(const PreviewTransport& transport, uint32_t now_ms) {
    return previewLoopActive(transport) && now_ms >= transport.loop_out_ms;
}

// Cuts to hundredths without rounding: 12349 ms reads 12.34.
std::string previewSeconds(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", ms / 1000, (ms % 1000) / 10);
    return text;
}

std::string previewCaption(const char* base, uint32_t ms, const PreviewTransport& transport,
                           const std::string& reload_state, const std::string& music_position) {
    std::string caption = std::string(base) + " | " + previewSeconds(ms) + " s";
    if (transport.paused) caption += " | paused";
    // Shown with a single mark as well, before the loop is active: in at 2000 alone reads "loop
    // 2.00-?".
    if (transport.loop_in_ms != kPreviewNoMark || transport.loop_out_ms != kPreviewNoMark) {
        const auto mark = [](uint32_t at) { return at == kPreviewNoMark ? std::string("?") : previewSeconds(at); };
        caption += " | loop " + mark(transport.loop_in_ms) + "-" + mark(transport.loop_out_ms);
    }
    if (!reload_state.empty()) caption += " | " + reload_state;
    if (!music_position.empty()) caption += " | " + music_position;
    return caption;
}

// Counts in hundredths of a second: 12345 ms gives shot-001234.png. Times within the same 10 ms
// share a name.
std::string previewScreenshotName(uint32_t ms) {
    char name[40];
    std::snprintf(name, sizeof name, "shot-%06u.png", ms / 10);
    return name;
}

uint32_t previewClockNow(const PreviewClock& clock, uint32_t now_ticks, uint32_t bytes_before,
                         uint32_t callback_ticks) {
    // A temporary clock does the computing, so the caller's clock is not changed; origin_ms is
    // then added in 64 bits so that the cap is tested before narrowing.
    DemoClock demo{clock.mode, clock.start_ticks, 0};
    demoClockUpdate(&demo, now_ticks, bytes_before, callback_ticks);
    const uint64_t ms = uint64_t(clock.origin_ms) + demo.demo_ms;
    return ms >= UINT32_MAX ? UINT32_MAX - 1 : uint32_t(ms);
}

}   // namespace qx
