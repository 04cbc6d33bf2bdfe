// Capturing the sample demo (build/demo/sample.dpk with sample.xm) at 1280 x 720.
//
// BM_PngSequence: 120 frames spread over the whole demo written as PNG files. Arg 0 is the way
// qxrender wrote them before captures overlapped: draw, read back, flip and stb_image_write
// one frame after the other. Arg 1 is capturePngs: the frame queue, writer threads and the fast
// writer. Target: arg 1 at least twice the frames per second of arg 0.
//
// BM_CaptureSampleMp4: the whole demo at 60 fps into an MP4 with its music, and in the same run
// the two halves on their own: render-only (draw and read back every frame of the capture) and
// encode-only (the same number of frames through the encoders, with the music; the frames are
// 32 consecutive frames of the demo played forward and back, so the motion stays smooth).
// Counters: capture fps and ratio = capture wall time / max(render-only, encode-only), and the
// processor seconds of each pass (all threads), which a busy machine does not distort.
// Target: ratio <= 1.2. QX_BENCH_CAPTURE_TO (hundredths) shortens the capture for a quick look.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <sys/resource.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_paths.h"
#include "capture.h"
#include "capture_music.h"
#include "description.h"
#include "files.h"
#include "offscreen_gl.h"
#include "package.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"
#include "video_writer.h"

namespace {

using namespace qx;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr float kAspect = 16.0f / 9.0f;

// The sample demo built once for every benchmark of this file, in its own 1280 x 720 context.
struct SampleDemo {
    OffscreenGl gl;
    Package* package = nullptr;
    RenderCaps caps{};
    SceneSet set{};
    TiXmlDocument document;
    bool ok = false;
};

SampleDemo* sampleDemo() {
    static SampleDemo* demo = [] {
        SampleDemo* d = new SampleDemo;
        if (!offscreenGlOpen(&d->gl, kWidth, kHeight)) return d;
        d->package = packageOpen((benchBuildDirectory() + "demo/sample.dpk").c_str());
        if (!d->package) return d;
        buildCosTable();
        buildMazeTiles();
        d->caps = renderCapsFromFeatures(glFeaturesQuery(), true, false, CapsLimits{});
        rendererInitialState();
        d->set.timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
        d->ok = loadDescriptionDocument(d->package, "demo.xmlz", &d->document) &&
                buildSceneSet(&d->document, "demo.xmlz", d->package, &d->set, kBuildDemo, &d->caps, nullptr, nullptr);
        return d;
    }();
    if (demo->ok) offscreenGlMakeCurrent(&demo->gl);
    return demo;
}

qxrender::CaptureSource sourceOf(SampleDemo* d) {
    return qxrender::CaptureSource{&d->set, &d->caps, &d->gl, kWidth, kHeight, kAspect};
}

std::string tempDirectory() {
    char name[] = "/tmp/qxbench-XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time used by the whole process (every thread, user and system) so far, in seconds.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_PngSequence(benchmark::State& state) {
    SampleDemo* d = sampleDemo();
    if (!d->ok) {
        state.SkipWithError("build/demo/sample.dpk is missing or refused");
        return;
    }
    std::vector<uint32_t> times;
    for (uint32_t t = 0; t < 8960; t += 75) times.push_back(t);
    const std::string dir = tempDirectory();
    const std::string pattern = dir + "/f%06d.png";
    const qxrender::CaptureSource source = sourceOf(d);
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (state.range(0) == 0) {
            std::vector<uint8_t> rgb;
            for (uint32_t time : times) {
                glBindFramebuffer(GL_FRAMEBUFFER, d->gl.framebuffer);
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                renderFrame(d->set, time, kWidth, kHeight, kAspect, &d->caps);
                offscreenGlReadRgb(&d->gl, rgb);
                const std::string path = qxrender::outPatternFormat(pattern, time);
                stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3);
            }
        } else {
            std::string error;
            if (qxrender::capturePngs(source, times, pattern, nullptr, &error) != qxrender::kExitOk) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        seconds += secondsSince(start);
    }
    state.counters["fps"] = static_cast<double>(times.size() * state.iterations()) / seconds;
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_PngSequence)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_CaptureSampleMp4(benchmark::State& state) {
    SampleDemo* d = sampleDemo();
    if (!d->ok) {
        state.SkipWithError("build/demo/sample.dpk is missing or refused");
        return;
    }
    const char* limit = std::getenv("QX_BENCH_CAPTURE_TO");
    const qxrender::CapturePlan plan = qxrender::capturePlan(
        d->set.timeline, 0, limit != nullptr, limit ? static_cast<uint32_t>(std::atoi(limit)) : 0, 60, 0);
    const qxrender::CaptureSource source = sourceOf(d);
    const std::string dir = tempDirectory();
    const std::string music_dir = benchBuildDirectory() + "demo";
    qxrender::VideoSettings settings{
        qxrender::kVideoMp4, false, static_cast<int>(kWidth), static_cast<int>(kHeight), 60, 18, true};
    std::string name, why, error;
    for (auto _ : state) {
        // Render-only: every frame of the capture drawn and read back.
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        Clock::time_point start = Clock::now();
        double cpu = processCpuSeconds();
        for (uint64_t k = 0; k < plan.count; ++k)
            qxrender::captureDrawFrame(source, qxrender::captureFrameTime(plan, static_cast<int64_t>(k)), GL_BGRA,
                                       pixels.data());
        const double render_only = secondsSince(start);
        const double render_cpu = processCpuSeconds() - cpu;

        // Encode-only: 32 consecutive frames from the middle of the demo, forward and back.
        std::vector<std::vector<uint8_t>> ring(32, std::vector<uint8_t>(pixels.size()));
        for (size_t k = 0; k < ring.size(); ++k)
            qxrender::captureDrawFrame(source, 4480 + static_cast<uint32_t>(k * 100 / 60), GL_BGRA, ring[k].data());
        qxrender::CaptureMusic* music =
            qxrender::captureMusicOpen(descriptionMusicElement(&d->document), music_dir, &name, &why);
        start = Clock::now();
        cpu = processCpuSeconds();
        qxrender::VideoWriter* writer = qxrender::videoWriterOpen(settings, dir + "/encode.mp4", &error);
        std::vector<int16_t> samples;
        uint64_t samples_done = 0;
        const uint64_t total_samples = static_cast<uint64_t>(plan.end - plan.from) * 441;
        for (uint64_t k = 0; writer && k < plan.count; ++k) {
            const uint64_t phase = k % 62;
            qxrender::videoWriterFrame(writer, ring[phase < 32 ? phase : 62 - phase].data(), &error);
            const uint64_t through = std::min<uint64_t>(total_samples, (k + 1) * 44100 / 60);
            samples.resize((through - samples_done) * 2);
            if (music) qxrender::captureMusicRead(music, samples.data(), static_cast<int>(through - samples_done));
            qxrender::videoWriterAudio(writer, samples.data(), static_cast<int>(through - samples_done), &error);
            samples_done = through;
        }
        if (writer) qxrender::videoWriterFinish(writer, &error);
        qxrender::videoWriterClose(writer);
        qxrender::captureMusicClose(music);
        const double encode_only = secondsSince(start);
        const double encode_cpu = processCpuSeconds() - cpu;
        ring.clear();

        // The capture: both at once.
        music = qxrender::captureMusicOpen(descriptionMusicElement(&d->document), music_dir, &name, &why);
        start = Clock::now();
        cpu = processCpuSeconds();
        const int status = qxrender::captureVideo(source, plan, settings, music, dir + "/capture.mp4", nullptr, &error);
        const double capture = secondsSince(start);
        const double capture_cpu = processCpuSeconds() - cpu;
        qxrender::captureMusicClose(music);
        if (status != qxrender::kExitOk) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(capture);
        state.counters["frames"] = static_cast<double>(plan.count);
        state.counters["capture_fps"] = static_cast<double>(plan.count) / capture;
        state.counters["render_only_s"] = render_only;
        state.counters["encode_only_s"] = encode_only;
        state.counters["capture_s"] = capture;
        state.counters["ratio"] = capture / std::max(render_only, encode_only);
        // Processor seconds of each pass: what the passes cost whatever else runs on the machine.
        state.counters["render_cpu_s"] = render_cpu;
        state.counters["encode_cpu_s"] = encode_cpu;
        state.counters["capture_cpu_s"] = capture_cpu;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_CaptureSampleMp4)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}   // namespace
