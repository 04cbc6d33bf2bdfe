// qxrender --video: the capture around the frames — the output file, the music, the messages.
#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "audio.h"
#include "capture.h"
#include "capture_music.h"
#include "files.h"
#include "qxrender.h"

namespace qxrender {

// Called by main before the package is opened, so an output that cannot be written costs no scene
// building. The encoder is checked first, which means a failure there leaves no temporary behind.
// Interrupts are caught before the temporary is made; videoCaptureRun then notices one through
// captureInterrupted and discards the file.
bool videoOutputOpen(const Options& options, qx::FileReplace* output, std::string* error) {
    if (!videoWriterAvailable(error)) return false;
    captureCatchInterrupts();
    std::string reason;
    if (qx::fileReplaceOpen(output, options.video_path, &reason)) return true;
    *error = "cannot write " + options.video_path + ": " + reason;
    return false;
}

// Needs an output that videoOutputOpen has opened and a demo set already built. Settles the range,
// opens the music, encodes in one or two passes into the temporary, and commits it last. Every
// return but the successful one goes through stop.
int videoCaptureRun(const Options& options, qx::OffscreenGl* gl, qx::SceneSet* set, qx::RenderCaps* caps,
                    const TiXmlElement* music_element, qx::FileReplace* output) {
    qx::fileReplaceCloseStream(output);   // the muxer opens the temporary by its name
    auto stop = [output](int status, const std::string& message) {
        qx::fileReplaceDiscard(output);
        std::fprintf(stderr, "qxrender: %s\n", message.c_str());
        return status;
    };
    // Catches an interrupt that came while the scenes were being built, before any music or
    // encoder is opened.
    if (captureInterrupted()) return stop(kExitInterrupted, "interrupted; " + options.video_path + " not written");

    // A capture ends with the demo unless --past-end asks for the time after it.
    const uint32_t last_time = timelineLastTime(*set->timeline);
    uint32_t to = options.to;
    // The end is excluded, so last_time + 1 still captures the last drawn time: with a demo ending
    // at 5000, --to 6000 becomes 5001, and --to 5001 passes without a warning.
    if (options.has_to && !options.past_end && options.from <= last_time && to > last_time + 1) {
        std::fprintf(stderr,
                     "qxrender: warning: --to %u lies past the end of the demo (%u): the capture stops there "
                     "(--past-end captures the blank time after it)\n",
                     to, last_time);
        to = last_time + 1;
    }
    // Covers only a range given with --to. Without it, a --from past the end shows up as an empty
    // plan just below.
    if (options.has_to && !options.past_end && options.from > last_time)
        return stop(kExitUnusable, "nothing to capture: --from " + std::to_string(options.from) +
                                       " lies past the end of the demo (" + std::to_string(last_time) +
                                       "), where nothing is drawn (--past-end captures it anyway)");
    // Takes the clipped end, not options.to, so the frame count agrees with the warning above.
    const CapturePlan plan = capturePlan(set->timeline, options.from, options.has_to, to, options.fps, options.warmup);
    if (plan.count == 0)
        return stop(kExitUnusable, "nothing to capture: the demo has ended by time " + std::to_string(options.from));

    std::string music_name, why;
    // Judged before the capture's own stream is opened: opening a module resets the mixer.
    const char* music_file = music_element ? music_element->Attribute("file") : nullptr;
    const std::string music_path =
        music_file ? qx::musicFilePath(qx::pathDirectory(options.package), music_file) : std::string();
    const std::string music_fault = music_path.empty() ? std::string() : qx::musicFileFault(music_path);
    // Null is not a failure here: the capture goes on without sound, and settings.audio follows
    // from it.
    CaptureMusic* music = captureMusicOpen(music_element, qx::pathDirectory(options.package), &music_name, &why);
    if (music)
        std::fprintf(stderr,
                     "qxrender: music %s (found where the player looks: beside the package, then in music/ there)\n",
                     music_name.c_str());
    if (music && !music_fault.empty())   // it plays, but not as made: another rate
        std::fprintf(stderr, "qxrender: warning: music file \"%s\" %s\n", music_file, music_fault.c_str());
    else
        std::fprintf(stderr, "qxrender: no music (%s): the video is silent\n", why.c_str());
    std::fprintf(stderr, "qxrender: capturing %llu frames, demo time %u to %u at %u fps, into %s\n",
                 static_cast<unsigned long long>(plan.count), plan.from, plan.end, plan.fps,
                 options.video_path.c_str());

    VideoSettings settings{};
    settings.format = options.video_format;
    settings.lossless = options.lossless;
    settings.width = static_cast<int>(options.width);
    settings.height = static_cast<int>(options.height);
    settings.fps = static_cast<int>(options.fps);
    // applyPreset has already merged size, rate and quality into the options, so these are read
    // from there and not from the preset.
    settings.crf = options.quality;
    settings.audio = music != nullptr;
    settings.pass = kVideoOnePass;
    if (const VideoPreset* preset = options.preset) {
        // settings describes the pass that makes the final file: the second one when the preset
        // aims at a bit rate, otherwise the only one.
        settings.pass = preset->bit_rate > 0 ? kVideoSecondPass : kVideoOnePass;
        settings.bit_rate = preset->bit_rate;
        settings.profile = preset->profile;
        settings.level = preset->level;
        settings.x264_preset = preset->x264_preset;
        settings.audio_bit_rate = preset->audio_bit_rate;
    }
    const bool two_passes = settings.pass == kVideoSecondPass;
    // The first pass's statistics lie beside the hidden output, named after it, until the end.
    settings.stats_path = two_passes ? output->temporary + ".stats" : std::string();
    const CaptureSource source{set, caps, gl, options.width, options.height, options.aspect};
    Progress progress;
    // The total counts drawn frames, so 300 frames in two passes make 600 steps.
    progressStart(&progress, plan.count * (two_passes ? 2 : 1), stderr, isatty(fileno(stderr)) != 0);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    int status = kExitOk;
    if (two_passes) {
        // The first pass draws the same frames and only measures them: its file is overwritten
        // by the second pass, and it has no music to encode.
        VideoSettings first = settings;
        first.pass = kVideoFirstPass;
        first.audio = false;
        // The music must stay unread here, because its decoders only go forward and the second
        // pass needs it from the start.
        status = captureVideo(source, plan, first, nullptr, output->temporary, &progress, &error);
    }
    // Skipped when the first pass failed or was interrupted, so its status and error reach the
    // checks below.
    if (status == kExitOk) status = captureVideo(source, plan, settings, music, output->temporary, &progress, &error);
    if (two_passes) {
        // Comes before the status checks so that a broken-off pass is cleaned up too. The empty
        // suffix is the statistics file itself; x264 adds the others, the .temp names while a pass
        // is still running.
        for (const char* end : {"", ".temp", ".mbtree", ".mbtree.temp"}) qx::fileRemove(settings.stats_path + end);
    }
    progressFinish(&progress);
    captureMusicClose(music);
    if (status == kExitInterrupted) return stop(status, "interrupted; " + options.video_path + " not written");
    if (status != kExitOk) return stop(status, error);
    // The output name is claimed only now, after the last frame has been encoded.
    if (!qx::fileReplaceCommit(output, &error))
        return stop(kExitUnusable, "cannot write " + options.video_path + ": " + error);
    // The time spans both passes but the frames count once: 300 frames in 20 s report 15 fps, even
    // if 600 were drawn.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "qxrender: wrote %s (%llu frames in %.1f s, %.1f fps)\n", options.video_path.c_str(),
                 static_cast<unsigned long long>(plan.count), seconds, static_cast<double>(plan.count) / seconds);
    return kExitOk;
}

}   // namespace qxrender
