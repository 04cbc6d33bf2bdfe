#include "capture.h"

#include <GL/glew.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "capture_music.h"
#include "frame_queue.h"
#include "files.h"
#include "png_writer.h"

namespace qxrender {

namespace {

constexpr int kVideoQueueFrames = 4;   // frames drawn ahead of the encoder
constexpr int kPngQueueFramesPerWriter = 2;
constexpr size_t kQueueBytes = 256u << 20;                    // frames in flight beyond the first two stay below this
constexpr uint32_t kSamplesPerHundredth = kAudioRate / 100;   // 441

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted.store(true); }

// Buffers for a queue: the number wanted, fewer for very large frames, never below two (one
// being drawn, one being written).
int queueCapacity(int wanted, size_t frame_bytes) {
    const size_t fit = kQueueBytes / std::max<size_t>(frame_bytes, 1);
    return static_cast<int>(std::max<size_t>(2, std::min<size_t>(static_cast<size_t>(wanted), fit)));
}

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// First grid index whose time is at or after t (t >= from).
uint64_t firstFrameAtOrAfter(uint32_t from, uint32_t fps, uint64_t t) { return ((t - from) * fps + 99) / 100; }

// Every time at which what a track shows can change: the start of an entry's content, its end
// and the time after it. Between two of them the set of drawn entries stays the same.
std::vector<uint64_t> timelineChangeTimes(const qx::Timeline* timeline) {
    std::vector<uint64_t> times;
    for (int j = 0; j < qx::kTracks; ++j) {
        const uint32_t count = std::min<uint32_t>(timeline->entry_count[j], qx::kTrackEntries);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t start = i == 0 ? 0 : timeline->end_time[j][i - 1];
            times.push_back(start);
            times.push_back(start + timeline->space_before[j][i]);
            times.push_back(timeline->end_time[j][i]);
            times.push_back(static_cast<uint64_t>(timeline->end_time[j][i]) + 1);
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// The first grid frame at which nothing is drawn. Frames are tested one by one only around the
// times where the picture can change; spans in between are skipped whole.
uint64_t demoEndFrame(const qx::Timeline* timeline, uint32_t from, uint32_t fps) {
    const std::vector<uint64_t> changes = timelineChangeTimes(timeline);
    uint64_t k = 0;
    for (;;) {
        const uint64_t t = from + static_cast<uint64_t>(floorDiv(static_cast<int64_t>(k) * 100, fps));
        if (t > 0xFFFFFFFFull) return k;
        if (!captureDrawsAt(timeline, static_cast<uint32_t>(t))) return k;
        auto next = std::upper_bound(changes.begin(), changes.end(), t);
        if (next == changes.end()) return k + 1;   // cannot happen: every entry ends
        const bool at_change = std::binary_search(changes.begin(), changes.end(), t);
        const uint64_t jump = firstFrameAtOrAfter(from, fps, *next);
        k = at_change ? k + 1 : std::max(k + 1, jump);
    }
}

void readFramebuffer(const qx::OffscreenGl* gl, uint32_t format, uint8_t* pixels) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gl->width, gl->height, format, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Shared by the threads of one capture: the first error stops everything.
struct Failure {
    std::mutex lock;
    std::string message;
};

void fail(Failure* failure, FrameQueue* queue, const std::string& message) {
    {
        std::lock_guard<std::mutex> hold(failure->lock);
        if (failure->message.empty()) failure->message = message;
    }
    frameQueueCancel(queue);
}

// The render side of every capture: draws the warm-up frames unseen, then each frame into a
// queue buffer. Stops early when the queue is cancelled or the user interrupts.
template <typename TimeOf>
void renderInto(const CaptureSource& source, FrameQueue* queue, int64_t first, uint64_t count, TimeOf time_of,
                uint32_t gl_format, std::vector<uint8_t>* scratch, Progress* progress) {
    for (int64_t k = first; k < 0; ++k) {
        if (g_interrupted.load()) break;
        captureDrawFrame(source, time_of(k), gl_format, scratch->data());
    }
    if (progress && first < 0) progressRestartClock(progress);   // rates count written frames only
    for (uint64_t k = 0; k < count && !g_interrupted.load(); ++k) {
        QueuedFrame* frame = frameQueueAcquire(queue);
        if (!frame) break;
        frame->index = k;
        frame->time = time_of(static_cast<int64_t>(k));
        captureDrawFrame(source, frame->time, gl_format, frame->pixels.data());
        frameQueuePush(queue, frame);
    }
    if (g_interrupted.load()) frameQueueCancel(queue);
    frameQueueClose(queue);
}

// Music for the frames 0..k of a capture: sample frames from its start up to frame k's end.
uint64_t audioSamplesThrough(const CapturePlan& plan, uint64_t k, uint64_t total) {
    return std::min<uint64_t>(total, (k + 1) * kAudioRate / plan.fps);
}

}   // namespace

uint32_t captureFrameTime(const CapturePlan& plan, int64_t k) {
    return static_cast<uint32_t>(static_cast<int64_t>(plan.from) + floorDiv(k * 100, plan.fps));
}

bool captureDrawsAt(const qx::Timeline* timeline, uint32_t time) {
    // renderFrame draws nothing at all when track 0 is empty.
    if (!timeline || timeline->entry_count[0] == 0) return false;
    for (uint32_t j = 0; j < static_cast<uint32_t>(qx::kTracks); ++j) {
        const int32_t i = qx::timelineActiveEntry(timeline, j, time);
        if (i >= 0 && timeline->scene[j][i] != 0) return true;
    }
    return false;
}

CapturePlan capturePlan(const qx::Timeline* timeline, uint32_t from, bool has_to, uint32_t to, uint32_t fps,
                        uint32_t warmup) {
    CapturePlan plan{from, fps, 0, 0, 0};
    if (has_to) {
        plan.count = to > from ? firstFrameAtOrAfter(from, fps, to) : 0;
        plan.end = to;
    } else {
        plan.count = demoEndFrame(timeline, from, fps);
        plan.end = static_cast<uint32_t>(std::min<uint64_t>(
            0xFFFFFFFFull, from + static_cast<uint64_t>(floorDiv(static_cast<int64_t>(plan.count) * 100, fps))));
    }
    // Warm-up frames: grid frames k < 0 whose time lies within the warm-up span and not before 0.
    const int64_t earliest = std::max<int64_t>(0, static_cast<int64_t>(from) - warmup);
    int64_t k = 0;
    while (static_cast<int64_t>(from) + floorDiv((k - 1) * 100, fps) >= earliest) --k;
    plan.warmup_frames = static_cast<uint64_t>(-k);
    return plan;
}

void captureDrawFrame(const CaptureSource& source, uint32_t time, uint32_t gl_format, uint8_t* pixels) {
    glBindFramebuffer(GL_FRAMEBUFFER, source.gl->framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qx::renderFrame(*source.set, time, source.width, source.height, source.aspect, source.caps);
    readFramebuffer(source.gl, gl_format, pixels);
}

void captureCatchInterrupts() {
#if QX_PLATFORM_WINDOWS
    // Windows has no sigaction; its C runtime calls the handler on a thread of its own (the
    // flag is atomic) and restores the default after one signal, so a second Ctrl-C ends at once.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool captureInterrupted() { return g_interrupted.load(); }

int captureVideo(const CaptureSource& source, const CapturePlan& plan, const VideoSettings& settings,
                 CaptureMusic* music, const std::string& path, Progress* progress, std::string* error) {
    VideoWriter* writer = videoWriterOpen(settings, path, error);
    if (!writer) return kExitUnusable;
    const size_t frame_bytes = static_cast<size_t>(source.width) * source.height * 4;
    FrameQueue queue(queueCapacity(kVideoQueueFrames, frame_bytes), frame_bytes);
    Failure failure;
    const uint64_t total_samples =
        settings.audio ? static_cast<uint64_t>(plan.end - plan.from) * kSamplesPerHundredth : 0;

    // The encoder thread: pixel conversion, the encoders (with their own threads) and the music.
    std::thread encoder([&] {
        std::string why;
        std::vector<int16_t> samples;
        uint64_t samples_done = 0;
        auto addAudio = [&](uint64_t through) {
            if (!music || through <= samples_done) return true;
            const int frames = static_cast<int>(through - samples_done);
            samples.resize(static_cast<size_t>(frames) * 2);
            captureMusicRead(music, samples.data(), frames);
            samples_done = through;
            return videoWriterAudio(writer, samples.data(), frames, &why);
        };
        if (music) captureMusicSkip(music, static_cast<uint64_t>(plan.from) * kSamplesPerHundredth);
        while (QueuedFrame* frame = frameQueuePop(&queue)) {
            const bool ok = videoWriterFrame(writer, frame->pixels.data(), &why) &&
                            addAudio(audioSamplesThrough(plan, frame->index, total_samples));
            frameQueueRelease(&queue, frame);
            if (!ok) {
                fail(&failure, &queue, why);
                return;
            }
            if (progress) progressFrameDone(progress);
        }
        if (frameQueueCancelled(&queue)) return;
        if (!addAudio(total_samples) || !videoWriterFinish(writer, &why)) fail(&failure, &queue, why);
    });

    std::vector<uint8_t> scratch(plan.warmup_frames > 0 ? frame_bytes : 0);
    renderInto(
        source, &queue, -static_cast<int64_t>(plan.warmup_frames), plan.count,
        [&plan](int64_t k) { return captureFrameTime(plan, k); }, GL_BGRA, &scratch, progress);
    encoder.join();
    videoWriterClose(writer);
    if (!failure.message.empty()) {
        *error = failure.message;
        return kExitUnusable;
    }
    return g_interrupted.load() ? kExitInterrupted : kExitOk;
}

int capturePngs(const CaptureSource& source, const std::vector<uint32_t>& times, const std::string& pattern,
                Progress* progress, std::string* error) {
    // Writers finish out of order; when two frames share a file name the later one must win,
    // so one writer then keeps the order.
    std::set<std::string> names;
    for (uint32_t time : times) names.insert(outPatternFormat(pattern, time));
    const unsigned writers =
        names.size() < times.size() ? 1u : std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const size_t frame_bytes = static_cast<size_t>(source.width) * source.height * 3;
    FrameQueue queue(queueCapacity(static_cast<int>(writers) * kPngQueueFramesPerWriter, frame_bytes), frame_bytes);
    Failure failure;
    auto write = [&] {
        std::string why;
        while (QueuedFrame* frame = frameQueuePop(&queue)) {
            const std::string name = outPatternFormat(pattern, frame->time);
            qx::FileReplace out;
            std::string reason;
            const bool ok = qx::fileReplaceOpen(&out, name, &reason) &&
                            pngWriteRgb(out.file, static_cast<int>(source.width), static_cast<int>(source.height),
                                        frame->pixels.data(), &reason) &&
                            qx::fileReplaceCommit(&out, &reason);
            if (!ok) why = "cannot write " + name + ": " + reason;
            qx::fileReplaceDiscard(&out);
            frameQueueRelease(&queue, frame);
            if (!ok) {
                fail(&failure, &queue, why);
                return;
            }
            if (progress) progressFrameDone(progress);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < writers; ++k) threads.emplace_back(write);
    std::vector<uint8_t> scratch;
    renderInto(
        source, &queue, 0, times.size(), [&times](int64_t k) { return times[static_cast<size_t>(k)]; }, GL_RGB,
        &scratch, progress);
    for (std::thread& t : threads) t.join();
    if (!failure.message.empty()) {
        *error = failure.message;
        return kExitUnusable;
    }
    return g_interrupted.load() ? kExitInterrupted : kExitOk;
}

}   // namespace qxrender
