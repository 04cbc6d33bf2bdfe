// qxrender --preset: the settings video rules ask for. The party preset's file is what party
// rules ask for, as ffprobe reads it (1920x1080, 30 fps, H.264 Main at level 4.1 or lower, about
// 8 Mbit/s from two passes, AAC stereo at 44.1 kHz of 128 kbit/s or more); the command line keeps
// its say on size, aspect and rate, and refuses what a preset cannot do.
#include <cstdlib>
#include <map>
#include <sstream>

#include "qxrender.h"
#include "test_support.h"

namespace {

// ffprobe's key=value lines for one stream ("v:0", "a:0"), as a map.
std::map<std::string, std::string> probeStream(const std::string& path, const std::string& stream) {
    std::string output;
    // This helper returns a value, so it cannot use ASSERT, which returns void. A failed ffprobe
    // is recorded, the function goes on with whatever was printed, and the caller then sees
    // missing keys.
    EXPECT_EQ(runCommand("ffprobe -v error -select_streams " + stream +
                             " -show_entries stream=codec_name,profile,level,width,height,r_frame_rate,bit_rate,"
                             "channels,sample_rate -of default=noprint_wrappers=1 " +
                             shellQuoted(path),
                         &output, true),
              0)
        << output;
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=' only, so "r_frame_rate=30/1" becomes key "r_frame_rate" and
        // value "30/1". Lines without '=' are skipped, and a repeated key keeps its last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Takes the arguments by value because parseOptions gets writable char pointers, which must point
// into strings this call owns rather than into the test tables.
int parse(std::vector<std::string> args, qxrender::Options* options, std::string* error) {
    // The program name fills argv[0]. It goes in before any pointer is taken, since inserting
    // moves the strings and would leave earlier pointers stale.
    args.insert(args.begin(), "qxrender");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    return qxrender::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

}   // namespace

TEST(CapturePresets, ThePartyFileIsWhatPartyRulesAskFor) {
    TempDir dir;
    const std::string video = dir.file("party.mp4");
    std::string output;
    // One second of the sample, frames drawn without a warm-up.
    ASSERT_EQ(runCommand(shellQuoted(binaryPath("qxrender")) + " --preset party --from 2000 --to 2100 --warmup 0 "
                             "--video " + shellQuoted(video) + " " + shellQuoted(binaryPath("demo/sample.dpk")),
                         &output, true),
              0)
        << output;
    // Not const, because operator[] inserts an empty string for a key ffprobe did not print. A
    // missing value then fails its comparison instead of crashing the test.
    std::map<std::string, std::string> v = probeStream(video, "v:0");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "Main");
    // atoi gives 0 for a missing or non-numeric level, which would pass the upper bound alone.
    // ffprobe reports level 4.1 as 41.
    EXPECT_GT(std::atoi(v["level"].c_str()), 0);
    EXPECT_LE(std::atoi(v["level"].c_str()), 41);
    EXPECT_EQ(v["width"], "1920");
    EXPECT_EQ(v["height"], "1080");
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    // The bounds allow 2 Mbit/s either side of the 8 asked for. A rate that is not a number reads
    // as 0 and fails the lower one.
    const long video_rate = std::atol(v["bit_rate"].c_str());
    EXPECT_GE(video_rate, 6000000) << "two passes at 8 Mbit/s";
    EXPECT_LE(video_rate, 10000000);
    std::map<std::string, std::string> a = probeStream(video, "a:0");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_GE(std::atol(a["bit_rate"].c_str()), 128000);
    // The first pass's statistics are gone: only the video is left.
    std::string listing;
    // With -A, ls also names hidden files but not "." and "..", so even a leftover dotfile breaks
    // the exact match below.
    runCommand("ls -A " + shellQuoted(dir.path), &listing);
    EXPECT_EQ(listing, "party.mp4\n");
}

// Rows pair a command line with the options it must give. The third puts --aspect before --preset
// and still expects 4:3, so a preset must not overwrite a choice made earlier on the line.
TEST(CapturePresets, APresetSetsDefaultsTheCommandLineMayChange) {
    const struct {
        std::vector<std::string> args;
        uint32_t width, height, fps;
        float aspect;
        bool lossless;
        // Compared only in rows that are neither lossless nor driven by a bit rate; elsewhere the
        // number is a filler.
        int quality;
    } cases[] = {
        {{"--preset", "party", "--video", "a.mp4", "p.dpk"}, 1920, 1080, 30, 16.0f / 9.0f, false, 18},
        {{"--preset", "party", "--size", "1280x720", "--video", "a.mp4", "p.dpk"}, 1280, 720, 30, 16.0f / 9.0f, false, 18},
        {{"--aspect", "4:3", "--preset", "web", "--fps", "25", "--video", "a.mp4", "p.dpk"}, 1280, 720, 25, 4.0f / 3.0f,
         false, 23},
        {{"--preset", "web", "--quality", "30", "--video", "a.mp4", "p.dpk"}, 1280, 720, 30, 16.0f / 9.0f, false, 30},
        {{"--preset=master", "--video", "a.mkv", "p.dpk"}, 1920, 1080, 60, 16.0f / 9.0f, true, 18},
    };
    for (const auto& c : cases) {
        qxrender::Options options;
        std::string error;
        ASSERT_EQ(parse(c.args, &options, &error), qxrender::kExitOk) << error;
        // Has to stop the test on null, as the quality check below dereferences the preset.
        ASSERT_NE(options.preset, nullptr);
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        EXPECT_EQ(options.fps, c.fps);
        EXPECT_FLOAT_EQ(options.aspect, c.aspect);
        EXPECT_EQ(options.lossless, c.lossless);
        if (!c.lossless && options.preset->bit_rate == 0) {
            EXPECT_EQ(options.quality, c.quality);
        }
    }
}

TEST(CapturePresets, WhatAPresetCannotDoIsABadUsage) {
    const struct {
        std::vector<std::string> args;
        // A fragment of the expected message, not the whole text.
        const char* said;
    } cases[] = {
        {{"--preset", "festival", "--video", "a.mp4", "p.dpk"}, "unknown --preset \"festival\""},
        {{"--preset", "party", "--video", "a.mkv", "p.dpk"}, "--preset party writes MP4"},
        {{"--preset", "master", "--video", "a.mp4", "p.dpk"}, "--preset master writes Matroska"},
        {{"--preset", "party", "--quality", "20", "--video", "a.mp4", "p.dpk"}, "--quality does not apply"},
        {{"--preset", "web", "--lossless", "--video", "a.mkv", "p.dpk"}, "not lossless"},
        {{"--preset", "party", "p.dpk"}, "need --video"},
    };
    for (const auto& c : cases) {
        qxrender::Options options;
        std::string error;
        // The exit code alone would also accept a refusal for some other reason, so the message is
        // checked too. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(parse(c.args, &options, &error), qxrender::kExitUsage) << c.said;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}
