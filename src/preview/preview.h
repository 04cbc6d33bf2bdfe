// Preview: a demo opened in a window at once and built again whenever one of its files changes,
// with pause, seek, frame steps, a loop range and screenshots — the authoring view of the
// player (`qxplayer --preview SOURCE`).
//
//   PreviewSource source;
//   previewSourceResolve("demo/", &source, &error);          // a package or a source directory
//   PreviewDemo demo{};
//   std::vector<Problem> problems;
//   if (previewDemoBuild(source, &caps, nullptr, &demo, &problems)) ...   // check, replace, build
//   renderFrame(demo.set, time, width, height, aspect, &caps);
//   previewDemoRelease(&demo);                                // frees all it built, GL objects too
//
// A source is a package file, or a demo source directory: demo.xml, optional loading.xml, meshes
// (.obj and the other model formats the tools convert, or .mesh entries as they are), images and
// the music file. The engine reads packages only; the package of a source directory is
// assembled in memory by the assembler the program installs (the tools' code, in the Linux
// build). Without one, a source directory is refused with a line saying so.
//
// Reloading: the files of the source are polled (modification time and size); a change builds
// the whole demo again and checks it once the files have stood still for a moment, so a save in
// progress (a file truncated and written again in place) is never read half-written, and a
// build that fails is tried once more, after the files settle, before its problems are printed. A sound demo replaces the old one — which is released
// first, tables, images, meshes, GL textures, buffer and pixel buffer objects — at the same demo
// time; a broken one prints every problem and leaves the old one playing.
//
// Demo time is the music's clock while music plays: pausing pauses the music, and a seek moves
// the music to the new time, paused too (the caption's order and row follow every seek and
// frame step). Without a sound device the preview says so once and runs silent on the system
// clock: the device is not tried again and reloads open no music. Stateful elements (procedural water, feedback render textures,
// models) are not rewound by a seek: they go on from the state the last frame left, as
// playback would after a jump.
//
// Everything runs on the main thread with the GL context current.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package.h"
#include "problems.h"
#include "scene_set.h"
#include "shell.h"
#include "shell_clock.h"
#include "shell_command.h"

class TiXmlDocument;

namespace qx {

// ---------------------------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------------------------

enum PreviewSourceKind {
    kPreviewPackage = 0,     // a .dpk file
    kPreviewDirectory = 1,   // a demo source directory (it holds demo.xml)
};

struct PreviewSource {
    PreviewSourceKind kind;   // package or source directory
    std::string path;         // the package file or the source directory
    std::string music_dir;    // where the music element's file is looked up ("" = here), then music/
};

// A directory holding demo.xml is a source directory; another directory stands for the first
// package in it (names ending in "dpk", as the player finds them); a file is a package. False
// with one line in *error when the path names neither.
bool previewSourceResolve(const std::string& path, PreviewSource* source, std::string* error);

// Assembles the package of a source directory in memory and checks its documents. Returns the
// package (the caller closes it with packageClose), or null when it cannot be built. Every
// problem is appended, named by the source file and its line ("demo.xml:40: ..."); warnings
// and notes may come with a package, errors never do.
using PreviewDirectoryAssembler = Package* (*)(const char* directory, std::vector<Problem>* problems);
// Installs the assembler (null: source directories are refused).
void previewSetDirectoryAssembler(PreviewDirectoryAssembler assembler);

// ---------------------------------------------------------------------------------------------
// Watching
// ---------------------------------------------------------------------------------------------

struct PreviewWatchedFile {
    std::string path;   // as opened
    int64_t mtime_ns;   // modification time, nanoseconds (0 when missing)
    int64_t size;       // bytes, -1 when the file is missing
};

// What the source's files look like now: a package and its music, or every file of a source
// directory (hidden and editor backup files left out) and of its music/ directory, in name order.
std::vector<PreviewWatchedFile> previewWatchScan(const PreviewSource& source, const std::string& music_path);
// One file as it is now.
PreviewWatchedFile previewWatchFile(const std::string& path);
// True when a file was added, removed, or changed its time or size.
bool previewWatchChanged(const std::vector<PreviewWatchedFile>& before, const std::vector<PreviewWatchedFile>& now);

// ---------------------------------------------------------------------------------------------
// Demo
// ---------------------------------------------------------------------------------------------

struct PreviewDemo {
    SceneSet set;              // the demo's tables and timeline; tables null before a load
    TiXmlDocument* document;   // demo.xmlz as parsed (holds the music element); owned
    std::string music_name;    // the music element's "file"; empty without one
    std::string music_path;    // where that file was found; empty when it was not
};

// Builds the demo of the source in place of *demo: assembles or opens the package and checks
// "loading.xmlz" and "demo.xmlz". When they are sound, the demo *demo held is released first
// (so two demos never take memory at once) and "demo.xmlz" is built into *demo: true. When they
// are not, *demo is left as it was: false. With frames, the loading scene is built first and
// drawn while the demo is built (then released). Every problem found is appended to *problems,
// the same problems `qxpack check` finds in the source.
bool previewDemoBuild(const PreviewSource& source, RenderCaps* caps, LoadingFrames* frames, PreviewDemo* demo,
                     std::vector<Problem>* problems);
// Releases everything the demo built and owns; *demo is empty afterwards. Needs the GL context.
void previewDemoRelease(PreviewDemo* demo);

// ---------------------------------------------------------------------------------------------
// Transport: pause, seek, steps and the loop range (pure arithmetic on times in milliseconds)
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kPreviewNoMark = UINT32_MAX;   // a loop mark that is not set
constexpr uint32_t kPreviewStepsPerSecond = 60;   // comma / period move one such frame

enum PreviewKey {
    kPreviewKeyNone = 0,
    kPreviewKeyPause,         // Space
    kPreviewKeyBack,          // Left: -1 s
    kPreviewKeyForward,       // Right: +1 s
    kPreviewKeyBackLong,      // Page Up: -10 s
    kPreviewKeyForwardLong,   // Page Down: +10 s
    kPreviewKeyHome,          // Home: time 0
    kPreviewKeyStepBack,      // comma, while paused: -1/60 s
    kPreviewKeyStepForward,   // period, while paused: +1/60 s
    kPreviewKeyLoopIn,        // [
    kPreviewKeyLoopOut,       // ]
    kPreviewKeyLoopClear,     // backslash
    kPreviewKeyReload,        // R
    kPreviewKeyScreenshot,    // F12
    kPreviewKeyQuit,          // Escape
};

// The preview key of an SDL key symbol, or kPreviewKeyNone.
PreviewKey previewKeyOf(int sdl_key);

struct PreviewTransport {
    bool paused;            // the picture and the music stand still
    uint32_t paused_ms;     // the demo time shown while paused
    uint32_t loop_in_ms;    // loop range start, or kPreviewNoMark
    uint32_t loop_out_ms;   // loop range end, or kPreviewNoMark
};

// Where a seek key goes from now_ms (keys Back to Home; other keys give now_ms); never below 0.
uint32_t previewSeekTarget(PreviewKey key, uint32_t now_ms);
// One step of 1/60 s back (-1) or on (+1) from now_ms, landing on the 1/60 s grid.
uint32_t previewStepTarget(uint32_t now_ms, int direction);
// A loop range is active when both marks are set and in < out.
bool previewLoopActive(const PreviewTransport& transport);
// True when playback at now_ms has reached the end of an active loop range.
bool previewLoopWraps(const PreviewTransport& transport, uint32_t now_ms);
// "12.34": seconds with hundredths, truncated.
std::string previewSeconds(uint32_t ms);
// The window caption: base, time, "paused", the loop range, the last reload result and, when
// given, the music position ("Quendrix Engine v0.256 | 12.34 s | paused | loop 10.00-20.00 |
// reload ok | order 3 row 12").
std::string previewCaption(const char* base, uint32_t ms, const PreviewTransport& transport,
                           const std::string& reload_state, const std::string& music_position);
// The screenshot's file name for a demo time: "shot-012345.png", the time in hundredths.
std::string previewScreenshotName(uint32_t ms);

// The demo clock of the preview: the music (or the tick count) measured from where it was last
// started or sought to.
struct PreviewClock {
    ClockMode mode;         // audio while music plays, else ticks
    uint32_t origin_ms;     // demo time at the start or the latest seek
    uint32_t start_ticks;   // ticks mode: tick count at that moment
};
// Demo time now. Audio mode: origin + bytes_before / 176.4 + (now - callback_ticks), the origin
// alone before the first callback since the seek.
uint32_t previewClockNow(const PreviewClock& clock, uint32_t now_ticks, uint32_t bytes_before, uint32_t callback_ticks);

// ---------------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------------

// The whole preview run of `qxplayer --preview SOURCE`: banner, window, report, first load,
// then frames, keys and reloads until Escape ("Bye!", 0) or the window is closed (0).
int previewRun(const PlayerCommand& command);

}   // namespace qx
