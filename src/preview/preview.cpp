// The preview window: opens at once, builds the demo, then draws frames at the demo time while
// it answers keys, polls the source's files and reloads the demo when they change.
#include <GL/glew.h>
#include <SDL.h>
#include <stb_image_write.h>   // the writer is compiled into libstb, as stb_image is
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio.h"
#include "description.h"
#include "files.h"
#include "log.h"
#include "preview.h"
#include "render_gl.h"
#include "shell.h"
#include "shell_clock.h"
#include "shell_command.h"
#include "shell_gl.h"
#include "shell_launcher.h"
#include "tables.h"
#include "textures.h"

namespace qx {
namespace {

constexpr uint32_t kWatchPollMs = 100;     // file times are read this often: a change shows within 300 ms
constexpr uint32_t kSettleMs = 100;        // a change is built once the files stood still this long
constexpr uint32_t kRetrySettleMs = 300;   // a failed build is tried once more after this long still
constexpr uint32_t kSettleMaxMs = 2000;    // files still moving after this long are built as they are
constexpr uint32_t kCaptionPollMs = 100;   // the time in the caption moves at most this often
constexpr uint32_t kIdleDelayMs = 10;      // while paused and nothing changes

// Everything the preview loop holds.
struct Preview {
    PreviewSource source;
    LaunchOptions options;
    uint32_t width;   // window pixels
    uint32_t height;
    float aspect;
    bool loop;                               // --loop: the end of the demo goes back to 0 instead of pausing
    RenderCaps caps;                         // as the report filled it; current_material_type reset per load
    PreviewDemo demo;                        // the last good demo; document null before the first
    PreviewTransport transport;              // pause and loop range
    PreviewClock clock;                      // what demo time follows while playing
    bool music_playing;                      // the audio clock is used
    std::string music_path;                  // the file the music playing was opened from
    PreviewWatchedFile music_stamp;          // its time and size when opened
    bool audio_failed;                       // the sound device did not open: silent from then on
    std::vector<PreviewWatchedFile> watch;   // the source's files as last built
    std::vector<PreviewWatchedFile> seen;    // a change seen, waiting to stand still; empty: none
    uint32_t seen_ticks;                     // when the files were last seen to move
    uint32_t last_watch_ticks;               // when the files were last polled
    std::string reload_state;                // caption: "loaded", "reload ok", "reload failed"
    std::string caption;                     // as last set
    uint32_t caption_ticks;                  // when it was last set
    bool redraw;                             // the paused frame must be drawn again
    bool screenshot;                         // F12: write the next frame drawn
    uint32_t shown_ms;                       // demo time of the frame last drawn
};

// Demo time now, paused or playing.
uint32_t previewNow(const Preview& p) {
    if (p.transport.paused) return p.transport.paused_ms;
    const uint32_t ticks = SDL_GetTicks();
    if (p.clock.mode == kClockAudio) {
        const AudioSyncSnapshot sync = audioSyncRead();
        return previewClockNow(p.clock, ticks, sync.bytes_before, sync.callback_ticks);
    }
    return previewClockNow(p.clock, ticks, 0, 0);
}

// Restarts the clock (and the music) at demo time at_ms.
void clockRestart(Preview* p, uint32_t at_ms) {
    if (p->music_playing && audioSeek(at_ms)) {
        p->clock = PreviewClock{kClockAudio, at_ms, 0};
    } else {
        p->clock = PreviewClock{kClockTicks, at_ms, SDL_GetTicks()};
    }
}

void seekTo(Preview* p, uint32_t at_ms) {
    logLine("Seek to %s s.", previewSeconds(at_ms).c_str());
    if (p->transport.paused) {
        p->transport.paused_ms = at_ms;
        // The paused music goes along, so its position (the caption's order and row) is the
        // picture's; the device stays paused.
        if (p->music_playing) audioSeek(at_ms);
        p->redraw = true;
        return;
    }
    clockRestart(p, at_ms);
}

void pauseToggle(Preview* p) {
    if (!p->transport.paused) {
        p->transport.paused_ms = previewNow(*p);
        p->transport.paused = true;
        if (p->music_playing) {
            audioPause(true);
            // The decoder runs up to a buffer ahead of what is heard: put it where the picture stands.
            audioSeek(p->transport.paused_ms);
        }
        p->redraw = true;
        logLine("Paused at %s s.", previewSeconds(p->transport.paused_ms).c_str());
        return;
    }
    p->transport.paused = false;
    // The music starts again exactly where the picture stood.
    clockRestart(p, p->transport.paused_ms);
    if (p->music_playing) audioPause(false);
    logLine("Playing from %s s.", previewSeconds(p->transport.paused_ms).c_str());
}

// Opens the music the demo names and plays it from at_ms; the tick clock when there is none.
// libmodplug mixes through global state, so the music playing is paused while the new one is
// opened and indexed.
// Without a sound device the preview says so once and runs silent: the device is not tried
// again, and no music file is opened or indexed on a reload.
void musicStart(Preview* p, uint32_t at_ms) {
    if (p->music_playing) audioPause(true);
    p->music_path = p->demo.music_path;
    p->music_stamp = PreviewWatchedFile{};
    if (p->audio_failed && !p->music_path.empty()) p->music_stamp = previewWatchFile(p->music_path);
    if (p->options.music == kSwitchOn && !p->demo.music_name.empty() && !p->audio_failed) {
        if (p->music_path.empty()) {
            logLine("Error: cannot open %s!", p->demo.music_name.c_str());
        } else {
            std::string why;
            MusicStream* stream = musicStreamOpen(p->music_path.c_str(), &why);
            if (!stream) {
                logLine("Error: cannot play %s: %s", p->music_path.c_str(), why.c_str());
            } else if (!musicStreamIndex(stream)) {
                logLine("Error: cannot play %s: out of memory", p->music_path.c_str());
                musicStreamClose(stream);
            } else {
                const MusicResult started = audioStart(stream, at_ms, p->transport.paused);
                if (started == kMusicStarted) {
                    p->music_playing = true;
                    p->music_stamp = previewWatchFile(p->music_path);
                    p->clock = PreviewClock{kClockAudio, at_ms, 0};
                    return;
                }
                if (started == kMusicFatal) {
                    p->audio_failed = true;
                    p->music_stamp = previewWatchFile(p->music_path);
                    logLine("No sound device: the preview runs silent on the system clock.");
                }
            }
        }
    }
    p->music_playing = false;
    p->clock = PreviewClock{kClockTicks, at_ms, SDL_GetTicks()};
}

// True when the demo names other music than what plays, or the file itself changed.
bool musicChanged(const Preview& p) {
    if (p.demo.music_path != p.music_path) return true;
    if (p.music_path.empty()) return false;
    const PreviewWatchedFile now = previewWatchFile(p.music_path);
    return now.mtime_ns != p.music_stamp.mtime_ns || now.size != p.music_stamp.size;
}

void printProblems(const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) logLine("%s", problemLine(problem).c_str());
}

// The files stay as they were seen before the build (a file saved during the build is then
// noticed at the next poll); the music's file joins them when the demo names one from elsewhere.
void watchMusic(Preview* p) {
    const std::string& music = p->demo.music_path;
    if (music.empty()) return;
    for (const PreviewWatchedFile& file : p->watch)
        if (file.path == music) return;
    p->watch.push_back(previewWatchFile(music));
    std::sort(p->watch.begin(), p->watch.end(),
              [](const PreviewWatchedFile& a, const PreviewWatchedFile& b) { return a.path < b.path; });
}

// Waits until the source's files have stood still for still_ms (at most kSettleMaxMs), so
// that a save in progress is not read half-written.
void watchSettle(Preview* p, uint32_t still_ms) {
    const uint32_t started = SDL_GetTicks();
    std::vector<PreviewWatchedFile> seen = previewWatchScan(p->source, p->demo.music_path);
    uint32_t seen_ticks = started;
    while (SDL_GetTicks() - seen_ticks < still_ms && SDL_GetTicks() - started < kSettleMaxMs) {
        SDL_Delay(kWatchPollMs / 2);
        std::vector<PreviewWatchedFile> now = previewWatchScan(p->source, p->demo.music_path);
        if (!previewWatchChanged(seen, now)) continue;
        seen.swap(now);
        seen_ticks = SDL_GetTicks();
    }
}

// Builds the demo from the source as the files are now; when that fails, once more after the
// files have stood still for longer (an editor may have been writing during the first), and
// only the second build's problems are kept.
bool buildSettled(Preview* p, RenderCaps* caps, LoadingFrames* frames, std::vector<Problem>* problems) {
    p->watch = previewWatchScan(p->source, p->demo.music_path);
    if (previewDemoBuild(p->source, caps, frames, &p->demo, problems)) return true;
    watchSettle(p, kRetrySettleMs);
    problems->clear();
    p->watch = previewWatchScan(p->source, p->demo.music_path);
    return previewDemoBuild(p->source, caps, frames, &p->demo, problems);
}

// Builds the demo again from the source. A sound demo replaces the old one at the same demo
// time; a broken one leaves the old one playing.
void reload(Preview* p) {
    const uint32_t started = SDL_GetTicks();
    p->seen.clear();
    std::vector<Problem> problems;
    const bool first = p->demo.document == nullptr;
    RenderCaps caps = p->caps;
    caps.current_material_type = renderCapsDefaults().current_material_type;
    const bool built = buildSettled(p, &caps, nullptr, &problems);
    printProblems(problems);
    const uint32_t at_ms = previewNow(*p);
    if (!built) {
        const uint32_t errors = problemCount(problems, kProblemError);
        logLine("Reload failed at %s s: %u error%s; the last good demo goes on.", previewSeconds(at_ms).c_str(), errors,
                errors == 1 ? "" : "s");
        p->reload_state = "reload failed";
        return;
    }
    p->caps = caps;
    if (first || musicChanged(*p)) musicStart(p, at_ms);
    watchMusic(p);
    p->redraw = true;
    p->reload_state = "reload ok";
    logLine("Reloaded at %s s in %u ms.", previewSeconds(at_ms).c_str(), SDL_GetTicks() - started);
}

void writeScreenshot(const Preview& p, uint32_t ms) {
    const std::string name = previewScreenshotName(ms);
    std::vector<uint8_t> pixels(size_t(p.width) * p.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(render_gl_picture.x, render_gl_picture.y, GLsizei(p.width), GLsizei(p.height), GL_RGB,
                 GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom up; PNG rows top down.
    const int stride = int(p.width) * 3;
    const uint8_t* last_row = pixels.data() + size_t(p.height - 1) * size_t(stride);
    // Written whole or not at all, as every output is.
    FileReplace out;
    std::string reason;
    const auto write = [](void* file, void* data, int size) {
        std::fwrite(data, 1, size_t(size), static_cast<FILE*>(file));
    };
    if (fileReplaceOpen(&out, name, &reason) &&
        stbi_write_png_to_func(write, out.file, int(p.width), int(p.height), 3, last_row, -stride) &&
        fileReplaceCommit(&out, &reason))
        logLine("Screenshot %s.", name.c_str());
    else
        logLine("Error: cannot write the screenshot %s.", name.c_str());
}

// Draws the frame at ms; false when the demo has nothing at that time (its end).
bool drawFrame(Preview* p, uint32_t ms) {
    p->shown_ms = ms;
    if (!p->demo.document) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return true;
    }
    if (renderFrame(p->demo.set, ms / 10, p->width, p->height, p->aspect, &p->caps) != 0) return true;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return false;
}

std::string musicPosition(const Preview& p) {
    MusicPosition position;
    if (!p.music_playing || !audioMusicPosition(&position)) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "order %d pattern %d row %d", position.order, position.pattern, position.row);
    return text;
}

void updateCaption(Preview* p, bool force) {
    const uint32_t ticks = SDL_GetTicks();
    if (!force && ticks - p->caption_ticks < kCaptionPollMs) return;
    const std::string caption =
        previewCaption(shellCaption(), p->shown_ms, p->transport, p->reload_state, musicPosition(*p));
    p->caption_ticks = ticks;
    if (caption == p->caption) return;
    p->caption = caption;
    SDL_WM_SetCaption(caption.c_str(), caption.c_str());
}

// Handles one key; false when it asks to quit.
bool handleKey(Preview* p, PreviewKey key) {
    switch (key) {
        case kPreviewKeyNone: return true;
        case kPreviewKeyQuit: return false;
        case kPreviewKeyPause: pauseToggle(p); return true;
        case kPreviewKeyBack:
        case kPreviewKeyForward:
        case kPreviewKeyBackLong:
        case kPreviewKeyForwardLong:
        case kPreviewKeyHome: seekTo(p, previewSeekTarget(key, previewNow(*p))); return true;
        case kPreviewKeyStepBack:
        case kPreviewKeyStepForward:
            if (p->transport.paused)
                seekTo(p, previewStepTarget(p->transport.paused_ms, key == kPreviewKeyStepForward ? 1 : -1));
            return true;
        case kPreviewKeyLoopIn:
            p->transport.loop_in_ms = previewNow(*p);
            logLine("Loop in at %s s.", previewSeconds(p->transport.loop_in_ms).c_str());
            return true;
        case kPreviewKeyLoopOut:
            p->transport.loop_out_ms = previewNow(*p);
            logLine("Loop out at %s s.", previewSeconds(p->transport.loop_out_ms).c_str());
            return true;
        case kPreviewKeyLoopClear:
            p->transport.loop_in_ms = kPreviewNoMark;
            p->transport.loop_out_ms = kPreviewNoMark;
            logLine("Loop cleared.");
            return true;
        case kPreviewKeyReload: reload(p); return true;
        case kPreviewKeyScreenshot:
            p->screenshot = true;
            p->redraw = true;
            return true;
    }
    return true;   // no other key exists
}

// Keys and the window's close, every event queued since the last turn (a tap shorter than a
// frame counts, paused or playing); false when the preview ends.
bool pollEvents(Preview* p) {
    if (const uint32_t delay = shellInputTestDelay()) SDL_Delay(delay);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return false;
        if (event.type == SDL_KEYDOWN && shellInputQuitKey(event.key.keysym.sym, event.key.keysym.mod)) return false;
        if (event.type == SDL_KEYDOWN && !handleKey(p, previewKeyOf(event.key.keysym.sym))) return false;
    }
    return true;
}

// A change is built once the files have stood still for kSettleMs: a save in progress (a file
// truncated and written again in place) moves its size or time from one poll to the next.
void watchPoll(Preview* p) {
    const uint32_t ticks = SDL_GetTicks();
    if (ticks - p->last_watch_ticks < kWatchPollMs) return;
    p->last_watch_ticks = ticks;
    std::vector<PreviewWatchedFile> now = previewWatchScan(p->source, p->demo.music_path);
    if (!previewWatchChanged(p->watch, now)) {
        p->seen.clear();
        return;
    }
    if (p->seen.empty() || previewWatchChanged(p->seen, now)) {
        p->seen.swap(now);
        p->seen_ticks = ticks;
        return;
    }
    if (ticks - p->seen_ticks >= kSettleMs) reload(p);
}

// One turn of the loop: the frame at the demo time (only when something changed while paused).
void frame(Preview* p) {
    if (p->transport.paused && !p->redraw) {
        SDL_Delay(kIdleDelayMs);
        return;
    }
    uint32_t ms = previewNow(*p);
    if (!p->transport.paused && previewLoopWraps(p->transport, ms)) {
        seekTo(p, p->transport.loop_in_ms);
        ms = p->transport.loop_in_ms;
    }
    if (!drawFrame(p, ms) && !p->transport.paused && p->demo.document) {
        if (p->loop && ms > 0) {
            seekTo(p, 0);
            drawFrame(p, 0);
        } else {
            // The end of the demo: the preview waits there (Space plays on, a seek goes back).
            logLine("End of the demo at %s s.", previewSeconds(ms).c_str());
            pauseToggle(p);
        }
    }
    if (p->screenshot) writeScreenshot(*p, p->shown_ms);
    p->screenshot = false;
    p->redraw = false;
    swapGlWindow();
}

}   // namespace

int previewRun(const PlayerCommand& command) {
    logOpen();
    logLine("%s", shellCaption());

    Preview p{};
    std::string error;
    if (!previewSourceResolve(command.path, &p.source, &error)) {
        logLine("Error: %s", error.c_str());
        return 1;
    }
    p.options = commandLineLaunchDirect(command, &p.width, &p.height);
    p.aspect = kAspects[p.options.aspect];
    p.loop = command.loop;
    p.transport = PreviewTransport{false, 0, kPreviewNoMark, kPreviewNoMark};

    if (!shellVideoInit()) return 1;
    SDL_WM_SetCaption(shellCaption(), shellCaption());
    logLine("Previewing %s.", p.source.path.c_str());
    buildCosTable();
    if (!openGlWindow(p.width, p.height, p.options)) return 1;
    RenderCaps loading_caps = renderCapsDefaults();
    p.caps = renderCapsDefaults();
    if (!reportCapabilities(command.force_pbo, command.renderer, p.options, &p.caps, &loading_caps)) {
        SDL_Quit();
        return 1;
    }
    setInitialGlState();
    buildMazeTiles();
    if (p.options.fullscreen == kSwitchOn) SDL_ShowCursor(SDL_DISABLE);
    // Keys repeat when held, so a held arrow keeps seeking.
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);

    // The first build draws the loading scene, as the player does.
    const uint32_t started = SDL_GetTicks();
    LoadingFrames frames{nullptr, &loading_caps, p.width, p.height, p.aspect, {SDL_GetTicks(), 0}};
    std::vector<Problem> problems;
    const bool built = buildSettled(&p, &p.caps, &frames, &problems);
    printProblems(problems);
    if (built) {
        logLine("Loaded in %u ms.", SDL_GetTicks() - started);
        p.reload_state = "loaded";
        watchMusic(&p);
    } else {
        const uint32_t errors = problemCount(problems, kProblemError);
        logLine("Load failed: %u error%s; waiting for a change.", errors, errors == 1 ? "" : "s");
        p.reload_state = "load failed";
    }
    musicStart(&p, 0);
    p.last_watch_ticks = SDL_GetTicks();

    while (pollEvents(&p)) {
        watchPoll(&p);
        frame(&p);
        updateCaption(&p, p.transport.paused);
    }

    logLine("Bye!");
    if (p.music_playing) audioClose();
    previewDemoRelease(&p.demo);
    logClose();
    SDL_Quit();
    return 0;
}

}   // namespace qx
