// Capture: many frames of a demo in one process, drawn on the thread that owns the OpenGL
// context and written on others, with the state carried over from frame to frame as in
// playback. Two outputs: a video file with the music (captureVideo) and PNG files
// (capturePngs). Both hand frames through a bounded FrameQueue, so drawing, pixel conversion
// and encoding overlap.
//
// The frame grid: frame k shows demo time from + floor(k * 100 / fps) (hundredths). A capture
// runs to `to` (excluded) or to the end of the demo: the first grid time at which no track
// shows a scene, where playback would end. Before frame 0 the grid frames of the warm-up span
// are drawn and dropped, so effects that keep state from earlier frames (feedback through
// render textures, growing textures) start as in a longer capture.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "offscreen_gl.h"
#include "progress.h"
#include "qxrender.h"
#include "renderer.h"
#include "scene_set.h"
#include "video_writer.h"

namespace qxrender {

struct CaptureMusic;

constexpr int kExitInterrupted = 130;   // stopped by SIGINT or SIGTERM

// What the render thread draws: the scene set at one size, into the offscreen framebuffer.
struct CaptureSource {
    const qx::SceneSet* set;   // built demo (or loading) scene set
    qx::RenderCaps* caps;      // written by the material set-up while drawing
    qx::OffscreenGl* gl;           // context current on the calling thread
    uint32_t width, height;    // framebuffer size in pixels
    float aspect;              // width over height of the screen shape
};

struct CapturePlan {
    uint32_t from;            // demo time of frame 0, hundredths
    uint32_t fps;             // frames per second
    uint64_t count;           // frames written
    uint64_t warmup_frames;   // grid frames drawn unseen before frame 0
    uint32_t end;             // time the capture ends at (excluded): `to`, or where the demo ends
};

// Demo time of grid frame k (negative k: the warm-up frames before `from`).
uint32_t captureFrameTime(const CapturePlan& plan, int64_t k);
// True when renderFrame would draw at least one entry at time: some track has an entry whose
// scene is not 0 active then.
bool captureDrawsAt(const qx::Timeline* timeline, uint32_t time);
// The frames of a capture from `from` to `to` (has_to) or to the end of the demo.
CapturePlan capturePlan(const qx::Timeline* timeline, uint32_t from, bool has_to, uint32_t to, uint32_t fps,
                        uint32_t warmup);

// Draws one frame at time (framebuffer cleared to black first) and reads it back, bottom row
// first: GL_RGB (3 bytes a pixel) or GL_BGRA (4).
void captureDrawFrame(const CaptureSource& source, uint32_t time, uint32_t gl_format, uint8_t* pixels);

// SIGINT and SIGTERM set a flag instead of ending the process; captures stop at the next frame.
void captureCatchInterrupts();
bool captureInterrupted();

// Draws the plan's frames and writes them with their music (null: no audio stream) into the
// file at path through a VideoWriter. Progress is counted when progress is not null.
// Returns kExitOk, kExitUnusable (*error set) or kExitInterrupted.
int captureVideo(const CaptureSource& source, const CapturePlan& plan, const VideoSettings& settings,
                 CaptureMusic* music, const std::string& path, Progress* progress, std::string* error);

// Draws the given times in order and writes each frame as a PNG named by the pattern, each file
// complete or absent. Returns kExitOk, kExitUnusable (*error set) or kExitInterrupted.
int capturePngs(const CaptureSource& source, const std::vector<uint32_t>& times, const std::string& pattern,
                Progress* progress, std::string* error);

}   // namespace qxrender
