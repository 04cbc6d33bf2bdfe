// qxrender --video on small packages written by the tests, decoded with FFmpeg's ffmpeg and
// ffprobe: lossless frames against the PNG frames of qxrender --out, the music against what
// the decoders give with the player's settings, the frame grid and the end of the demo, MP4
// streams, segments joined by the concat demuxer, bad arguments, unwritable outputs and
// interruption. The frame-grid planning is also checked against a frame-by-frame reference.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "capture.h"
#include "renderer.h"
#include "test_media.h"
#include "test_support.h"

namespace {

std::string qxrender() { return binaryPath("qxrender"); }

// ---- package fixtures -------------------------------------------------------------------------

std::string param(float value) {
    std::ostringstream s;
    s << "<p type=\"static\" value=\"" << value << "\"/>";
    return s.str();
}

std::string material(int type, int r, int g, int b, const std::string& texture_ref = "") {
    std::string m = "<mat type=\"" + std::to_string(type) + "\">" + param(r / 255.0f) + param(g / 255.0f) +
                    param(b / 255.0f) + param(1) + param(0);
    if (!texture_ref.empty()) m += "<texture value=\"" + texture_ref + "\"/>";
    return m + "</mat>";
}

std::string scene(int mesh, int mat) {
    std::string s =
        "<scene><item type=\"0\" object=\"" + std::to_string(mesh) + "\" material=\"" + std::to_string(mat) + "\">";
    const float t[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    for (float v : t) s += "<p type=\"const\" value=\"" + std::to_string(v) + "\"/>";
    return s + "<vis value=\"0\"/><off value=\"0\"/></item></scene>";
}

std::string entry(int scene_handle, int length, int type = 0, int rtex = 0) {
    std::string e = "<e id=\"" + std::to_string(scene_handle) + "\" space_before=\"0\" length=\"" +
                    std::to_string(length) + "\" offset=\"0\" type=\"" + std::to_string(type) + "\" rtex=\"" +
                    std::to_string(rtex) + "\">";
    for (int k = 0; k < 6; ++k) e += "<p type=\"const\" value=\"0\"/>";
    return e + "<fov type=\"ortographic\" value=\"0\"/><fog type=\"0\"/></e>";
}

// The demo of these tests, 0..200 (2 s), with state carried from frame to frame: from 0 to 100
// track 0 draws green into a render texture (copied when track 1's screen pass begins); from
// 100 to 200 it shows that texture, which is the loaded red image unless a frame before 100 was
// drawn in the same process. Track 2 draws a strip on the left whose colour changes every 10
// hundredths, so every frame tells its time.
std::string demoDocument(const std::string& music_file) {
    std::string materials = material(0, 0, 255, 0) + material(2, 255, 255, 255, "1");
    std::string scenes = scene(1, 1) + scene(1, 2);
    std::string strips = "<track>";
    for (int k = 0; k < 20; ++k) {
        materials += material(0, 10 * k + 7, 200 - 9 * k, 40 + 5 * k);
        scenes += scene(2, 3 + k);
        strips += entry(3 + k, 10);
    }
    strips += "</track>";
    const std::string music = music_file.empty() ? "<music/>" : "<music file=\"" + music_file + "\"/>";
    return "<?xml version=\"1.0\"?>\n<layers/><nodes/><meshes><m filename=\"full.mesh\"/><m filename=\"strip.mesh\"/>"
           "</meshes><curves/><lights/><generated/><images><i filename=\"target.png\"/></images><cubes/>"
           "<refs><r type=\"1\" id=\"1\"/></refs><materials>" +
           materials + "</materials><models/><scenes>" + scenes + "</scenes><timeline><track>" + entry(1, 100, 1, 1) +
           entry(2, 100) + "</track><track>" + entry(0, 100) + "</track>" + strips + "</timeline>" + music + "\n";
}

// ---- music fixtures and the reference decoders ----------------------------------------------

// A four-channel ProTracker module: a looped square wave from row 0, a second note on row 8.
Bytes makeModule() {
    Bytes m = moduleOneNote("qx capture");
    moduleNote(m, 8, 1, 285);   // G-2
    return m;
}

// Two sine tones for 3 s as a WAV, made into Ogg Vorbis by oggenc.
bool makeOgg(const TempDir& dir, const std::string& path) {
    const Bytes wav = wavStereo(44100 * 3, [](int i) {
        return std::make_pair(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 330 * i / 44100.0)),
                              static_cast<int16_t>(7000 * std::sin(2 * M_PI * 550 * i / 44100.0)));
    });
    return oggEncode(wav, dir.file("tone.wav"), path, 3);
}

// What the decoders give with the player's settings, asked for in device buffers as the audio
// callback asks, from the start of the music: `frames` sample frames (silence after the end).
std::vector<int16_t> referencePcm(const std::string& path, bool vorbis, size_t frames) {
    const size_t buffers = (frames + kDeviceBufferFrames - 1) / kDeviceBufferFrames;
    const Bytes bytes = vorbis ? vorbisDecode(path, buffers) : moduleDecode(readFileBytes(path), buffers);
    if (bytes.empty()) return {};
    std::vector<int16_t> out(frames * 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// ---- decoding what qxrender wrote -------------------------------------------------------------

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Every video frame as packed RGB, in order, as FFmpeg decodes them (no frame dropped or doubled).
Bytes decodeVideo(const std::string& path) {
    Bytes out;
    const std::string raw = path + ".rgb";
    EXPECT_EQ(runCommand("ffmpeg -y -v error -i " + quote(path) +
                             " -map 0:v -fps_mode passthrough -f rawvideo "
                             "-pix_fmt rgb24 " +
                             quote(raw),
                         nullptr, true),
              0);
    out = readFileBytes(raw);
    std::remove(raw.c_str());
    return out;
}

std::vector<int16_t> decodeAudio(const std::string& path) {
    const std::string raw = path + ".pcm";
    EXPECT_EQ(runCommand("ffmpeg -y -v error -i " + quote(path) + " -map 0:a -f s16le " + quote(raw), nullptr, true),
              0);
    const Bytes bytes = readFileBytes(raw);
    std::remove(raw.c_str());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!bytes.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// One ffprobe entry of the first stream of a kind ("v" or "a"); empty when there is none.
std::string probe(const std::string& path, const char* kind, const char* entry) {
    std::string out;
    runCommand(std::string("ffprobe -v error -select_streams ") + kind + ":0 -count_frames -show_entries stream=" +
                   entry + " -of default=noprint_wrappers=1:nokey=1 " + quote(path),
               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Pixels of a PNG, after checking every chunk's CRC (a valid file, not only one stb accepts).
Bytes pngPixels(const std::string& path) {
    const Bytes file = readFileBytes(path);
    EXPECT_GT(file.size(), 8u) << path;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = (uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (at + 12 + length > file.size()) {
            ADD_FAILURE() << path << ": chunk runs past the end";
            break;
        }
        const uint32_t stored = (uint32_t(file[at + 8 + length]) << 24) | (file[at + 9 + length] << 16) |
                                (file[at + 10 + length] << 8) | file[at + 11 + length];
        EXPECT_EQ(crc32(0, &file[at + 4], length + 4), stored) << path;
        at += 12 + length;
    }
    return pngRead(path).rgb;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CaptureTest : public ::testing::Test {
protected:
    TempDir dir;

    // The test package in dir with the music file (beside it) the description names.
    std::string package(const std::string& music_file = "") {
        const std::string path = dir.file("test.dpk");
        writeTestPackage(path, {{"full.mesh", rectMesh(0, 0, 1, 1)},
                                {"strip.mesh", rectMesh(0, 0, 0.25f, 1)},
                                {"target.png", pngOf(16, 16, 255, 0, 0)},
                                {"demo.xmlz", compressText(demoDocument(music_file))}});
        return path;
    }
    int run(const std::string& args, std::string* output = nullptr) {
        std::string out;
        const int status = runCommand(qxrender() + " " + args, &out, true);
        if (output) *output = out;
        return status;
    }
};

// Frame k's time on the grid of a capture from `from` at fps (k < 0: warm-up frames).
uint32_t gridTime(uint32_t from, uint32_t fps, int k) {
    return static_cast<uint32_t>(from + static_cast<int>(std::floor(k * 100.0 / fps)));
}

struct MusicCase {
    const char* name;
    bool vorbis;
};

TEST_F(CaptureTest, LosslessFramesAreThePngFramesAndTheMusicIsTheDecodersPcm) {
    const MusicCase cases[] = {{"song.mod", false}, {"tone.ogg", true}};
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.vorbis)
            ASSERT_TRUE(makeOgg(dir, dir.file(c.name))) << "oggenc (vorbis-tools) makes the fixture";
        else
            writeFileBytes(dir.file(c.name), makeModule());
        const std::string pkg = package(c.name);
        // From 70 to 160 at 30 fps, with the default warm-up of one second: frames at 70 + floor(k * 10 / 3)
        // for k = -30 .. 26, of which the first 30 are drawn unseen.
        const uint32_t from = 70, to = 160, fps = 30;
        std::string out;
        const std::string video = dir.file("capture.mkv");
        ASSERT_EQ(run("--size 40x30 --lossless --fps 30 --from 70 --to 160 --video " + video + " " + pkg, &out), 0)
            << out;
        EXPECT_NE(out.find("music " + dir.file(c.name)), std::string::npos) << out;

        // The PNG frames of the same times in one process: the warm-up times first, then the capture's.
        std::string times;
        for (int k = -30; k < 27; ++k) times += " --time " + std::to_string(gridTime(from, fps, k));
        ASSERT_EQ(run("--size 40x30" + times + " --out " + dir.file("f%d.png") + " " + pkg, &out), 0) << out;

        const size_t frame_bytes = 40 * 30 * 3;
        const Bytes frames = decodeVideo(video);
        ASSERT_EQ(frames.size(), frame_bytes * (to - from) * fps / 100);   // 27 frames
        for (int k = 0; k < 27; ++k) {
            const Bytes png = pngPixels(dir.file("f" + std::to_string(gridTime(from, fps, k)) + ".png"));
            EXPECT_TRUE(std::equal(png.begin(), png.end(), frames.begin() + k * frame_bytes)) << "frame " << k;
        }
        // Frame at 100 and after shows the green copied before 100, thanks to the warm-up.
        const size_t last = 26 * frame_bytes + (15 * 40 + 30) * 3;
        EXPECT_EQ((std::vector<int>{frames[last], frames[last + 1], frames[last + 2]}), (std::vector<int>{0, 255, 0}));

        const std::vector<int16_t> audio = decodeAudio(video);
        const std::vector<int16_t> reference = referencePcm(dir.file(c.name), c.vorbis, to * 441);
        ASSERT_EQ(audio.size(), (to - from) * 441 * 2);
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), reference.begin() + from * 441 * 2));
        EXPECT_NE(*std::max_element(audio.begin(), audio.end()), 0);
    }
}

TEST_F(CaptureTest, Mp4HasTheSizeRateFramesAndMusicAsked) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    const std::string pkg = package("song.mod");
    const std::string video = dir.file("out.MP4");
    std::string out;
    ASSERT_EQ(run("--size 64x48 --fps 25 --from 20 --to 180 --quality 23 --video " + video + " " + pkg, &out), 0)
        << out;
    EXPECT_EQ(probe(video, "v", "codec_name"), "h264");
    EXPECT_EQ(probe(video, "v", "width"), "64");
    EXPECT_EQ(probe(video, "v", "height"), "48");
    EXPECT_EQ(probe(video, "v", "pix_fmt"), "yuv420p");
    EXPECT_EQ(probe(video, "v", "r_frame_rate"), "25/1");
    EXPECT_EQ(probe(video, "v", "nb_read_frames"), "40");   // 160 hundredths at 25 fps
    EXPECT_EQ(probe(video, "a", "codec_name"), "aac");
    EXPECT_EQ(probe(video, "a", "sample_rate"), "44100");
    EXPECT_EQ(probe(video, "a", "duration_ts"), std::to_string(160 * 441));   // the range, to the sample
    const std::vector<int16_t> audio = decodeAudio(video);
    int peak = 0;
    for (int16_t s : audio) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 2000);
    // Colours survive the conversion to yuv420p: the strip and the green texture of frame 39 (t = 176).
    const Bytes frames = decodeVideo(video);
    ASSERT_EQ(frames.size(), 40u * 64 * 48 * 3);
    const uint8_t* green = &frames[39 * 64 * 48 * 3 + (24 * 64 + 48) * 3];
    EXPECT_LT(std::abs(green[0] - 0), 12);
    EXPECT_LT(std::abs(green[1] - 255), 12);
    EXPECT_LT(std::abs(green[2] - 0), 12);
    const uint8_t* strip = &frames[39 * 64 * 48 * 3 + (24 * 64 + 6) * 3];   // strip 17: (177, 47, 125)
    EXPECT_LT(std::abs(strip[0] - 177), 12);
    EXPECT_LT(std::abs(strip[1] - 47), 12);
    EXPECT_LT(std::abs(strip[2] - 125), 12);
}

TEST_F(CaptureTest, CaptureEndsWhereTheDemoEndsAndIsSilentWithoutMusic) {
    struct Case {
        std::string music;     // file the description names ("" = none)
        std::string message;   // what qxrender says about it
    };
    const Case cases[] = {{"", "no music (the demo names no music): the video is silent"},
                          {"missing.xm", "no music (cannot open the music \"missing.xm\"): the video is silent"}};
    for (const Case& c : cases) {
        const std::string pkg = package(c.music);
        const std::string video = dir.file("silent.mkv");
        std::string out;
        ASSERT_EQ(run("--size 32x24 --lossless --fps 20 --from 150 --video " + video + " " + pkg, &out), 0) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(probe(video, "a", "codec_name"), "");
        // 150 .. 200 at 20 fps: an entry's content lasts up to and including its end, so the
        // first grid time with nothing drawn is 205.
        EXPECT_EQ(probe(video, "v", "nb_read_frames"), "11");
    }
}

// A capture ends with the demo: a --to past its end is cut there with a warning and a --from
// past it captures nothing, unless --past-end asks for the time after the end. Two demos: the
// test package (last drawn at 200) and the sample (8960, its music found beside it).
TEST_F(CaptureTest, PastTheEndStopsThereUnlessAsked) {
    struct Case {
        bool sample;               // the sample package, else the test package
        std::string range;         // --from and --to
        bool past_end;             // --past-end given
        int frames;                // frames written at 10 fps; 0: nothing captured
        std::string says;          // a part of what qxrender prints
    };
    const Case cases[] = {
        {false, "--from 150 --to 400", false, 6, "warning: --to 400 lies past the end of the demo (200)"},
        {false, "--from 150 --to 400", true, 25, "capturing 25 frames"},
        {false, "--from 300 --to 400", false, 0, "--from 300 lies past the end of the demo (200)"},
        {false, "--from 300 --to 400", true, 10, "capturing 10 frames"},
        {true, "--from 8900 --to 9500", false, 7, "warning: --to 9500 lies past the end of the demo (8960)"},
        {true, "--from 8900 --to 9500", true, 60, "sample.xm (found where the player looks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.sample ? "sample " : "test package ") + c.range + (c.past_end ? " --past-end" : ""));
        const std::string pkg = c.sample ? std::string(QX_BINARY_DIR) + "/demo/sample.dpk" : package();
        const std::string video = dir.file("end.mkv");
        std::remove(video.c_str());
        std::string out;
        const int status = run("--size 32x24 --lossless --fps 10 " + c.range + (c.past_end ? " --past-end" : "") +
                                   " --video " + video + " " + pkg,
                               &out);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        if (c.frames == 0) {
            EXPECT_NE(status, 0) << out;
            EXPECT_FALSE(fileExists(video));
            continue;
        }
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(probe(video, "v", "nb_read_frames"), std::to_string(c.frames));
        EXPECT_EQ(out.find("lies past the end") == std::string::npos, c.past_end) << out;
    }
}

TEST_F(CaptureTest, LosslessSegmentsJoinIntoTheWholeCapture) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    const std::string pkg = package("song.mod");
    const std::string common = "--size 40x30 --lossless --fps 20 ";
    std::string out;
    ASSERT_EQ(run(common + "--video " + dir.file("whole.mkv") + " " + pkg, &out), 0) << out;
    // The boundary at 130 falls where the picture shows a render texture filled at 0..100.
    struct Case {
        std::string warmup;   // option for the second segment
        bool equal;           // joined == whole
    };
    const Case cases[] = {{"", true}, {"--warmup 0 ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warmup);
        ASSERT_EQ(run(common + "--to 130 --video " + dir.file("a.mkv") + " " + pkg, &out), 0) << out;
        ASSERT_EQ(run(common + c.warmup + "--from 130 --video " + dir.file("b.mkv") + " " + pkg, &out), 0) << out;
        std::ofstream(dir.file("list.txt")) << "file 'a.mkv'\nfile 'b.mkv'\n";
        ASSERT_EQ(
            runCommand("cd " + quote(dir.path) + " && ffmpeg -y -v error -f concat -i list.txt -c copy joined.mkv",
                       &out, true),
            0)
            << out;
        const Bytes whole = decodeVideo(dir.file("whole.mkv"));
        const Bytes joined = decodeVideo(dir.file("joined.mkv"));
        ASSERT_EQ(whole.size(), 41u * 40 * 30 * 3);   // 0 .. 200 (included) at 20 fps
        ASSERT_EQ(joined.size(), whole.size());
        EXPECT_EQ(joined == whole, c.equal);
        EXPECT_TRUE(decodeAudio(dir.file("joined.mkv")) == decodeAudio(dir.file("whole.mkv")));
    }
}

// The capture.sh of docs/capture.md, as written there, run with two segments of the sample demo
// on two local slots of GNU parallel: the joined file equals one whole capture.
TEST_F(CaptureTest, TheGuidesSplitCaptureJoinsIntoTheWholeCapture) {
    std::ifstream guide(std::string(QX_SOURCE_DIR) + "/docs/capture.md");
    std::string line, script;
    bool marked = false, inside = false;
    while (std::getline(guide, line)) {
        if (line == "<!-- capture.sh -->")
            marked = true;
        else if (marked && !inside && line == "```bash")
            inside = true;
        else if (inside && line == "```")
            break;
        else if (inside)
            script += line + "\n";
    }
    ASSERT_NE(script.find("parallel --sshlogin"), std::string::npos) << "no capture.sh in docs/capture.md";
    std::ofstream(dir.file("capture.sh")) << script;
    for (const char* name : {"sample.dpk", "sample.xm"})
        writeFileBytes(dir.file(name), readFileBytes(binaryPath(std::string("demo/") + name)));

    const std::string options = "--size 64x36 --aspect 16:9 --fps 20 --lossless";
    std::string out;
    ASSERT_EQ(
        runCommand("cd " + quote(dir.path) + " && QXRENDER=" + quote(qxrender()) +
                       " HOSTS=2/: BOUNDS='1200 1280 1400' OUTPUT=joined.mkv OPTIONS='" + options + "' bash capture.sh",
                   &out, true),
        0)
        << out;
    EXPECT_NE(out.find("joined.mkv: 2 segments joined"), std::string::npos) << out;
    ASSERT_EQ(
        run(options + " --from 1200 --to 1400 --video " + dir.file("whole.mkv") + " " + dir.file("sample.dpk"), &out),
        0)
        << out;
    const Bytes whole = decodeVideo(dir.file("whole.mkv"));
    ASSERT_EQ(whole.size(), 40u * 64 * 36 * 3);
    EXPECT_TRUE(decodeVideo(dir.file("joined.mkv")) == whole);
    const std::vector<int16_t> audio = decodeAudio(dir.file("whole.mkv"));
    EXPECT_EQ(audio.size(), 200u * 441 * 2);
    EXPECT_TRUE(decodeAudio(dir.file("joined.mkv")) == audio);
}

TEST_F(CaptureTest, BadArgumentsAreRefusedBeforeAnythingIsDrawn) {
    const std::string pkg = package();
    const std::string v = " --video " + dir.file("v.mp4") + " ";
    const std::string bad[] = {
        "--video " + dir.file("v.avi") + " " + pkg,              // unsupported container
        "--video " + dir.file("v") + " " + pkg,                  // no extension
        "--video " + dir.file("v.mp4") + " --lossless " + pkg,   // FFV1 only in Matroska
        "--video " + dir.file("v.mkv") + " --lossless --quality 20 " + pkg,
        v + "--fps 0 " + pkg,
        v + "--fps 241 " + pkg,
        v + "--fps 2.5 " + pkg,
        v + "--from 100 --to 100 " + pkg,
        v + "--to 50 --from 60 " + pkg,
        v + "--quality 52 " + pkg,
        v + "--warmup -1 " + pkg,
        v + "--size 33x24 " + pkg,   // H.264 needs even sizes
        v + "--time 10 " + pkg,
        v + "--out f.png " + pkg,
        v + "--loading " + pkg,
        "--fps 30 " + pkg,   // capture options without --video
        "--lossless " + pkg,
        "--video " + pkg,   // the package taken as the output
    };
    for (const std::string& args : bad) {
        std::string out;
        EXPECT_EQ(run(args, &out), 2) << args << ": " << out;
        EXPECT_NE(out.find("usage: qxrender"), std::string::npos) << args;
    }
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"test.dpk"}));
}

TEST_F(CaptureTest, AnOutputThatCannotBeWrittenLeavesNothing) {
    const std::string pkg = package();
    writeFileBytes(dir.file("plain"), bytesOf("x"));
    const std::string outputs[] = {dir.file("missing/v.mkv"), dir.file("plain/v.mkv")};
    for (const std::string& output : outputs) {
        std::string out;
        EXPECT_EQ(run("--size 32x24 --lossless --video " + output + " " + pkg, &out), 1) << out;
        EXPECT_NE(out.find("qxrender: cannot write " + output), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // A package it cannot use: the hidden file made beside the output is gone again.
    std::string out;
    EXPECT_EQ(run("--size 32x24 --lossless --video " + dir.file("v.mkv") + " " + dir.file("nothere.dpk"), &out), 1);
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"plain", "test.dpk"}));
}

TEST_F(CaptureTest, InterruptStopsCleanly) {
    const std::string pkg = package();
    const std::string video = dir.file("long.mkv");
    // 200 hundredths at 240 fps, slowly (a large frame): plenty of time to interrupt it.
    const pid_t child = fork();
    if (child == 0) {
        execl(qxrender().c_str(), "qxrender", "--size", "1024x768", "--lossless", "--fps", "240", "--video",
              video.c_str(), pkg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Wait for the hidden file, then a little more so that frames are being written.
    for (int k = 0; k < 200 && filesIn(dir.path).size() < 2; ++k) usleep(20000);
    usleep(300000);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"test.dpk"}));
}

TEST_F(CaptureTest, PngFramesWrittenUnderOneNameKeepTheLastTime) {
    const std::string pkg = package();
    std::string out;
    std::string times;
    for (int t = 5; t <= 155; t += 10) times += " --time " + std::to_string(t);
    ASSERT_EQ(run("--size 40x30" + times + " --out " + dir.file("shot.png") + " " + pkg, &out), 0) << out;
    const Bytes shot = pngPixels(dir.file("shot.png"));
    // The strip of entry 15 (t = 150..160) is drawn at (157, 65, 115).
    ASSERT_EQ(shot.size(), 40u * 30 * 3);
    EXPECT_EQ((std::vector<int>{shot[(15 * 40 + 3) * 3], shot[(15 * 40 + 3) * 3 + 1], shot[(15 * 40 + 3) * 3 + 2]}),
              (std::vector<int>{157, 65, 115}));
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"shot.png", "test.dpk"}));
}

// ---- planning the frame grid ------------------------------------------------------------------

// The end frame by its definition: the first grid frame at which nothing is drawn.
uint64_t endFrameOneByOne(const qx::Timeline* timeline, uint32_t from, uint32_t fps) {
    uint64_t k = 0;
    while (qxrender::captureDrawsAt(timeline, from + static_cast<uint32_t>(k * 100 / fps))) ++k;
    return k;
}

TEST(CapturePlan, EndOfTheDemoAndWarmUpFramesFollowTheGrid) {
    std::unique_ptr<qx::Timeline> timeline(new qx::Timeline);
    qx::timelineReset(timeline.get());
    // track 0: scene 0..150 (gap 20), nothing 150..200, scene 200..203; track 1: scene 300..2000 after a gap;
    // track 2: one entry that fills no bucket (150..190), drawn.
    struct Entry {
        uint8_t track;
        uint32_t scene, space, length;
    };
    const Entry entries[] = {{0, 1, 20, 130}, {0, 0, 0, 50},  {0, 1, 0, 3}, {1, 0, 0, 300},
                             {1, 1, 0, 1700}, {2, 0, 0, 150}, {2, 1, 0, 40}};
    uint32_t start[3] = {0, 0, 0};
    for (const Entry& e : entries) {
        const uint32_t i = timeline->entry_count[e.track]++;
        timeline->scene[e.track][i] = e.scene;
        timeline->space_before[e.track][i] = e.space;
        timeline->length[e.track][i] = e.length;
        qx::timelineIndexEntry(start[e.track], start[e.track] + e.space + e.length, i, e.track, timeline.get());
        start[e.track] += e.space + e.length;
    }
    const uint32_t froms[] = {0, 19, 20, 21, 149, 150, 191, 199, 200, 201, 250, 300, 1999, 2000, 2001};
    const uint32_t rates[] = {1, 7, 24, 25, 30, 60, 100, 120, 240};
    for (uint32_t from : froms) {
        for (uint32_t fps : rates) {
            const qxrender::CapturePlan plan = qxrender::capturePlan(timeline.get(), from, false, 0, fps, 100);
            EXPECT_EQ(plan.count, endFrameOneByOne(timeline.get(), from, fps)) << from << " at " << fps;
            EXPECT_EQ(plan.end, from + plan.count * 100 / fps);
            // Warm-up: every grid frame in [from - 100, from) and not before 0, none more.
            const int64_t w = static_cast<int64_t>(plan.warmup_frames);
            if (w > 0) {
                EXPECT_GE(static_cast<int64_t>(qxrender::captureFrameTime(plan, -w)),
                          std::max<int64_t>(0, from - 100.0));
            }
            const int64_t before =
                static_cast<int64_t>(from) + static_cast<int64_t>(std::floor(-(w + 1) * 100.0 / fps));
            EXPECT_TRUE(before < 0 || before < static_cast<int64_t>(from) - 100) << from << " at " << fps;
        }
    }
    // With --to the count is the frames before it, drawn or not.
    EXPECT_EQ(qxrender::capturePlan(timeline.get(), 10, true, 5000, 60, 0).count, 2994u);
    EXPECT_EQ(qxrender::capturePlan(timeline.get(), 0, true, 1, 60, 0).count, 1u);
}

}   // namespace
