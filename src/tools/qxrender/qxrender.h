// qxrender: draws frames of a demo package into PNG files, headless, exactly as the player
// draws them (same scene sets, same renderer, render textures copied from the framebuffer).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "renderer.h"
#include "scene_set.h"

class TiXmlElement;
namespace qx {
struct OffscreenGl;
}   // namespace qx

namespace qxrender {

constexpr int kExitOk = 0;
constexpr int kExitUnusable = 1;   // a package or description it cannot use, or no OpenGL
constexpr int kExitUsage = 2;

// Containers a capture writes, chosen by the output's extension.
enum VideoFormat { kVideoMp4 = 0, kVideoMkv = 1 };

// Video settings that common rules ask for, chosen by name (--preset): what a party screen, a
// web page or an archive wants. Size, aspect and rate are defaults the command line may change.
struct VideoPreset {
    const char* name;          // --preset NAME
    uint32_t width, height;    // frame size in pixels
    const char* aspect;        // screen shape ("16:9")
    uint32_t fps;              // frames per second
    VideoFormat format;        // the container the output's name must ask for
    bool lossless;             // FFV1 + FLAC
    int crf;                   // one pass: H.264 constant rate factor
    int bit_rate;              // two passes at this average, bits per second (0: one pass at crf)
    const char* profile;       // H.264 profile; null: the encoder's choice
    int level;                 // H.264 level times ten; 0: the encoder's choice
    const char* x264_preset;   // x264's speed/size trade-off
    int audio_bit_rate;        // AAC bits per second
};

// The named presets, in the order the usage lists them; null for an unknown name.
const VideoPreset* videoPresetFind(const std::string& name);

struct Options {
    uint32_t width = 1024, height = 768;
    float aspect = 4.0f / 3.0f;
    std::vector<uint32_t> times;   // in the order given; none given: time 0
    bool loading = false;          // draw "loading.xmlz", times are progress 0..100
    std::string out_pattern = "frame-%06d.png";
    qx::CapsLimits caps;    // --caps: flags 0 (off) or 1 (as detected), units 1..4
    uint8_t renderer = 0;   // --renderer: qx::RenderGlKind, fixed function unless shader is asked
    std::string package;
    bool help = false, version = false;
    // Video capture (--video): frame k is drawn at from + floor(k * 100 / fps).
    std::string video_path;   // empty: PNG frames as above
    uint32_t fps = 60;        // frames per second, 1..240
    uint32_t from = 0;        // first frame's demo time (hundredths)
    uint32_t to = 0;          // end of the range (excluded); 0 with has_to false = end of the demo
    bool has_to = false;
    bool past_end = false;                  // --past-end: --from and --to may reach past the end of the demo
    VideoFormat video_format = kVideoMp4;   // from the extension of video_path
    int quality = 18;                       // H.264 constant rate factor 0..51
    bool quality_given = false;
    bool lossless = false;   // FFV1 + FLAC in Matroska
    uint32_t warmup = 100;   // hundredths drawn unseen before `from` (frame grid kept)
    const VideoPreset* preset = nullptr;   // --preset: its settings, sizes as defaults
};

// Parses the command line; kExitOk when the options can be used (or --help / --version was
// asked), else kExitUsage with *error set to one line.
int parseOptions(int argc, char** argv, Options* options, std::string* error);
// Checks that a pattern holds at most one integer conversion (%d with flags and width) and
// otherwise only text and "%%".
bool outPatternValid(const std::string& pattern);
// The file name for a time: the pattern with its conversion replaced by the time.
std::string outPatternFormat(const std::string& pattern, uint32_t time);
// The container for a file name ending in .mp4 or .mkv (any case); false for any other name.
bool videoFormatFromPath(const std::string& path, VideoFormat* format);

// The last time the timeline shows anything: the latest end of an entry with a scene over all
// tracks (an entry includes its end time); 0 for an empty timeline. Past it renderFrame draws
// nothing and the player has ended the demo.
uint32_t timelineLastTime(const qx::Timeline& timeline);
// The warning for a requested time past that end ("qxrender: warning: time 9000 lies past the
// end of the demo (8960): ..."), empty for a time within it.
std::string timePastEndWarning(uint32_t time, uint32_t last_time, bool loading);

const char* usageText();

// --video: creates the hidden file beside the output (and catches Ctrl-C from then on); false
// with one line in *error when the output cannot be written or this build writes no video.
bool videoOutputOpen(const Options& options, qx::FileReplace* output, std::string* error);
// --video: plans, draws and encodes the capture of the built set into the file, then renames
// it to its name; removes it on failure or interruption. Prints its messages; returns the exit status.
int videoCaptureRun(const Options& options, qx::OffscreenGl* gl, qx::SceneSet* set, qx::RenderCaps* caps,
                    const TiXmlElement* music_element, qx::FileReplace* output);

}   // namespace qxrender
