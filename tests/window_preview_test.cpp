// The real qxplayer on an X server of its own, driven with xdotool: the preview of a demo source
// directory reloads edits in place, keeps the last good demo when an edit breaks it, pauses and
// seeks picture and music together, holds a loop range, steps and takes screenshots; the
// command line opens a window directly, finds the music beside a package and loops.
#include <stb_image.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "player_harness.h"

namespace {

// A ProTracker module of eight orders of one pattern: a square-wave note struck on row 0 and
// held (its sample loops), so the music sounds all through its 61.44 s (rows of 120 ms).
Bytes longModule() {
    Bytes m = moduleOneNote();
    m[950] = 8;   // song length: orders 0..7, all pattern 0
    return m;
}

const char kSquareObj[] = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";

// A square filling the middle of the window for 60 s: its red ramps from 0 to 1 every 10 s
// (curve 1), its green is the constant green, "music.mod" plays. Section 9, the material, is
// line 11 of the text.
std::string previewDemoXml(const std::string& green) {
    std::vector<std::string> sections(13);
    sections[2] = "<mesh filename=\"square.mesh\"/>";
    sections[3] =
        "<curve type=\"0\" loop_type=\"1\" loop_begin=\"0\" loop_end=\"1000\">"
        "<seg type=\"1\" length=\"1000\"><v>0.001</v><v>0</v></seg></curve>";
    sections[9] = "<m type=\"14\"><p type=\"dynamic\" value=\"1\"/><p type=\"static\" value=\"" + green +
                  "\"/><p type=\"static\" value=\"0\"/><p type=\"static\" value=\"1\"/></m>";
    sections[11] = "<scene><item type=\"0\" object=\"1\" material=\"1\">" +
                   constantParams({0, 0, -2, 0, 0, 0, 1, 1, 1}) + "<v value=\"0\"/><t value=\"0\"/></item></scene>";
    sections[12] = singleEntryTimeline(6000);
    return descriptionXml(sections, "music.mod");
}

// The source directory "src" in dir: the square demo, its OBJ and music.mod.
void writePreviewDirectory(const TempDir& dir) {
    runCommand("mkdir -p '" + dir.file("src") + "'", nullptr);
    writeFileBytes(dir.file("src/demo.xml"), bytesOf(previewDemoXml("0.001")));
    writeFileBytes(dir.file("src/square.obj"), bytesOf(kSquareObj));
    writeFileBytes(dir.file("src/music.mod"), longModule());
}

// The same demo as a package at path (square.mesh made already), its green given.
void writePreviewPackage(const std::string& path, const std::string& green) {
    writeTestPackage(path, {{"demo.xmlz", compressText(previewDemoXml(green))}, {"square.mesh", squareMesh()}});
}

// The preview of a source with the arguments given, its music on the audio driver named in env.
PlayerRun runPreviewWith(const TempDir& dir, const std::string& args, const std::string& env,
                         const std::string& driver) {
    PlayerOptions options =
        withDriver(". " + shellQuoted(harnessScript("preview_driver.sh")) + "\n" + driver + "\nkey Escape");
    options.args = args;
    options.env = env;
    return playerRun(dir, options);
}

std::string diskAudio(const std::string& device_file) {
    return "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=186 SDL_DISKAUDIOFILE='" + device_file + "'";
}

// A source directory "src" in dir, previewed at 640 x 360 with music on SDL's disk device.
PlayerRun runPreview(const TempDir& dir, const std::string& device_file, const std::string& driver,
                     const std::string& env = std::string()) {
    writePreviewDirectory(dir);
    return runPreviewWith(dir, "--preview src --size 640x360", diskAudio(device_file) + " " + env, driver);
}

// How many lines of the text hold the words.
size_t linesHolding(const std::string& text, const std::string& words) {
    size_t count = 0;
    for (const std::string& line : logLines(text)) count += line.find(words) != std::string::npos;
    return count;
}

// The two shapes of a source the preview watches: a directory of sources and a package file,
// each with the options on a different side of it.
struct PreviewSourceCase {
    const char* name;   // for messages
    bool directory;     // src/ (demo.xml, square.obj, music.mod); else intro.dpk and music.mod
    const char* args;   // the command line
};
const PreviewSourceCase kPreviewSources[] = {
    {"directory", true, "--preview --size 640x360 src"},
    {"package", false, "intro.dpk --size 640x360 --preview"},
};

// Writes the case's source into dir; the file a save replaces is returned.
std::string writePreviewSource(const TempDir& dir, const PreviewSourceCase& c) {
    if (c.directory) {
        writePreviewDirectory(dir);
        return "src/demo.xml";
    }
    writePreviewPackage(dir.file("intro.dpk"), "0.001");
    writeFileBytes(dir.file("music.mod"), longModule());
    return "intro.dpk";
}

// "R G B" as three numbers.
std::vector<int> rgb(const std::string& text) {
    std::vector<int> values;
    std::istringstream in(text);
    for (int v; in >> v;) values.push_back(v);
    return values;
}

// What the driver noted under a name, in order.
std::vector<std::string> seenValues(const std::string& seen, const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& line : logLines(seen))
        if (line.compare(0, name.size() + 1, name + " ") == 0) values.push_back(line.substr(name.size() + 1));
    return values;
}

std::string seenValue(const std::string& seen, const std::string& name) {
    const std::vector<std::string> values = seenValues(seen, name);
    return values.empty() ? std::string() : values.front();
}

// The seconds of a log line "PREFIX 12.34 s.", or -1.
double lineSeconds(const std::string& out, const std::string& prefix) {
    for (const std::string& line : logLines(out))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stod(line.substr(prefix.size()));
    return -1;
}

}   // namespace

TEST(Preview, AnEditIsReloadedInPlaceAndABrokenOneLeavesTheLastGoodDemo) {
    TempDir dir, control;
    const std::string driver = R"SH(
wait_out 'Loaded in'; sleep 1
seen before "$(centre)"; seen t0 "$(ctime)"
sed -i 's/value="0.001"/value="1"/' src/demo.xml
wait_out 'Reloaded at'; sleep 0.5
seen after "$(centre)"; seen t1 "$(ctime)"
sed -i 's/type="14"/typo="14"/' src/demo.xml
wait_out 'Reload failed'; sleep 0.5
seen broken "$(centre)"; seen t2 "$(ctime)"
)SH";
    const PlayerRun run = runPreview(dir, control.file("device.raw"), driver);
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.status, 0) << run.err;

    const std::vector<int> before = rgb(seenValue(run.seen, "before"));
    const std::vector<int> after = rgb(seenValue(run.seen, "after"));
    const std::vector<int> broken = rgb(seenValue(run.seen, "broken"));
    ASSERT_EQ(before.size(), 3u) << run.seen;
    ASSERT_EQ(after.size(), 3u) << run.seen;
    ASSERT_EQ(broken.size(), 3u) << run.seen;
    EXPECT_EQ(before[1], 0);     // green 0.001 rounds to 0
    EXPECT_EQ(after[1], 255);    // the edit shows without a restart
    EXPECT_EQ(broken[1], 255);   // the last good demo goes on...
    EXPECT_NE(broken[0], after[0]) << "...and keeps playing";

    // The reload kept the demo time: it went on instead of starting again at 0.
    const double t0 = std::stod(seenValue(run.seen, "t0")), t1 = std::stod(seenValue(run.seen, "t1"));
    EXPECT_GT(t1, t0);
    EXPECT_GE(lineSeconds(run.out, "Reloaded at "), t0);

    // Every problem with its source line (section 9 is line 11), then one line for the reload.
    bool named = false;
    for (const std::string& line : logLines(run.out))
        named = named || (line.rfind("error: ", 0) == 0 && line.find("demo.xml:11") != std::string::npos &&
                          line.find("missing attribute \"type\"") != std::string::npos);
    EXPECT_TRUE(named) << run.out;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("Reload failed at [0-9]+\\.[0-9]{2} s: 1 error; the last good demo goes on\\.")))
        << run.out;
    EXPECT_EQ(logLines(run.out).back(), "Bye!");
}

TEST(Preview, PauseStopsPictureAndMusicAndASeekMovesBoth) {
    TempDir dir, control;
    const std::string device = control.file("device.raw");
    const std::string driver = "D='" + device + "'\n" + R"SH(
wait_out 'Loaded in'; sleep 1.5
key space; wait_out 'Paused at'; sleep 0.4
seen p1 "$(centre)"; s1=$(stat -c %s "$D"); sleep 0.5; seen p2 "$(centre)"; s2=$(stat -c %s "$D")
seen grew $((s2 - s1))
seen sound_while_paused "$(tail -c +$((s1 + 1)) "$D" | head -c $((s2 - s1)) | tr -d '\000' | wc -c)"
key Right; wait_out 'Seek to'
key space; wait_out 'Playing from'; sleep 0.8
seen caption "$(title)"
)SH";
    const PlayerRun run = runPreview(dir, device, driver);
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.status, 0) << run.err;

    // Paused: the same picture 0.5 s apart, and only silence going to the device.
    EXPECT_EQ(seenValue(run.seen, "p1"), seenValue(run.seen, "p2"));
    EXPECT_EQ(rgb(seenValue(run.seen, "p1")).size(), 3u) << run.seen;
    EXPECT_GT(std::stol(seenValue(run.seen, "grew")), 0) << run.seen;
    EXPECT_EQ(seenValue(run.seen, "sound_while_paused"), "0") << run.seen;

    // Right moves the paused time by exactly 1 s, and playing goes on from there.
    const double paused = lineSeconds(run.out, "Paused at ");
    const double sought = lineSeconds(run.out, "Seek to ");
    ASSERT_GT(paused, 1.0) << run.out;
    EXPECT_NEAR(sought, paused + 1.0, 0.001) << run.out;
    EXPECT_NEAR(lineSeconds(run.out, "Playing from "), sought, 0.001) << run.out;

    // The music went with it: the module's row (120 ms each, 64 per order) matches demo time.
    std::smatch m;
    const std::string caption = seenValue(run.seen, "caption");
    ASSERT_TRUE(
        std::regex_search(caption, m, std::regex("\\| ([0-9.]+) s .*order ([0-9]+) pattern [0-9]+ row ([0-9]+)")))
        << caption;
    const double shown = std::stod(m[1]);
    const double music = (std::stoi(m[2]) * 64 + std::stoi(m[3])) * 0.12;
    EXPECT_GT(shown, sought) << caption;
    EXPECT_LT(shown, sought + 2.0) << caption;
    EXPECT_NEAR(music, shown, 0.6) << caption;
}

TEST(Preview, ALoopRangeHoldsPlaybackAndPausedFramesStepAndShoot) {
    TempDir dir, control;
    const std::string driver = R"SH(
wait_out 'Loaded in'; sleep 1
key bracketleft; wait_out 'Loop in at'; sleep 1.2
key bracketright; wait_out 'Loop out at'
for i in 1 2 3 4 5 6 7 8; do sleep 0.4; seen t "$(ctime)"; done
key backslash; wait_out 'Loop cleared.'
key space; wait_out 'Paused at'; n=$(grep -cF 'Seek to' "$C/out")
key period; wait_count 'Seek to' $((n + 1))
key period; wait_count 'Seek to' $((n + 2))
key comma; wait_count 'Seek to' $((n + 3))
key F12; wait_out 'Screenshot '
)SH";
    const PlayerRun run = runPreview(dir, control.file("device.raw"), driver);
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.status, 0) << run.err;

    const double in = lineSeconds(run.out, "Loop in at "), out = lineSeconds(run.out, "Loop out at ");
    ASSERT_GT(out, in) << run.out;
    const std::vector<std::string> times = seenValues(run.seen, "t");
    ASSERT_EQ(times.size(), 8u) << run.seen;
    for (const std::string& t : times) {
        EXPECT_GE(std::stod(t), in - 0.001) << run.seen;
        EXPECT_LE(std::stod(t), out + 0.25) << run.seen;   // a frame may show the moment before the wrap
    }
    // Playback went back to loop in at least twice in 3.2 s of a 1.2 s range.
    size_t wraps = 0;
    char wrap_line[64];
    std::snprintf(wrap_line, sizeof wrap_line, "Seek to %.2f s.", in);
    for (const std::string& line : logLines(run.out)) wraps += line == wrap_line;
    EXPECT_GE(wraps, 2u) << run.out;

    // Steps of 1/60 s from the paused time: on, on, back.
    std::vector<double> steps;
    const std::vector<std::string> lines = logLines(run.out);
    bool after_pause = false;
    for (const std::string& line : lines) {
        if (line.rfind("Paused at ", 0) == 0) after_pause = true;
        if (after_pause && line.rfind("Seek to ", 0) == 0) steps.push_back(std::stod(line.substr(8)));
    }
    ASSERT_EQ(steps.size(), 3u) << run.out;
    EXPECT_GT(steps[1], steps[0]);
    EXPECT_NEAR(steps[1] - steps[0], 1.0 / 60, 0.011);
    EXPECT_DOUBLE_EQ(steps[2], steps[0]);

    // F12: a PNG of the window, named after the demo time in hundredths.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("Screenshot (shot-([0-9]{6})\\.png)\\."))) << run.out;
    EXPECT_EQ(std::stoi(m[2]), int(steps[2] * 100 + 1e-6));
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info(dir.file(m[1]).c_str(), &width, &height, &channels)) << dir.file(m[1]);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
}

TEST(Preview, KeyTapsShorterThanAFrameCountWhilePausedSeekingAndReloading) {
    // Frames slowed to about 7 per second; several taps fall into one frame, and taps made while
    // a reload builds are answered once it is done.
    TempDir dir, control;
    const std::string driver = R"SH(
wait_out 'Loaded in'
key space; wait_out 'Paused at'
key period; key period; key Right; wait_count 'Seek to' 3
key r; key space; key Home; wait_out 'Reloaded at'; wait_out 'Playing from'; wait_count 'Seek to' 4
)SH";
    const PlayerRun run = runPreview(dir, control.file("device.raw"), driver, "QX_TEST_FRAME_MS=150");
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(logLines(run.out).back(), "Bye!");   // the last tap, Escape, ended it
}

TEST(PlayerCommandLine, NoLauncherOpensTheWindowAtOnceAndFindsTheMusicBesideThePackage) {
    TempDir dir, control;
    runCommand("mkdir -p '" + dir.file("sub/music") + "'", nullptr);
    writeFileBytes(dir.file("sub/music/tune.mod"), longModule());
    writeDemoPackage(dir, shortDemoXml(300, "tune.mod"), "sub/demo.dpk");
    PlayerOptions options = withDriver("seen size \"$(\"$B/qxwindow\" size \"$W\")\"");
    options.args = "--no-launcher --size 640x360 sub/demo.dpk";
    options.env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=186 SDL_DISKAUDIOFILE='" + control.file("device.raw") + "'";
    const PlayerRun run = playerRun(dir, options);
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(seenValue(run.seen, "size"), "640 360");
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "Quendrix Engine v0.256");
    EXPECT_EQ(lines[1], "Found sub/demo.dpk.");
    EXPECT_EQ(lines[2], "Starting the demo.");
    EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.out;
    EXPECT_EQ(lines.back(), "Bye!");
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
    bool audible = false;
    for (uint8_t b : readFileBytes(control.file("device.raw"))) audible = audible || b != 0;
    EXPECT_TRUE(audible);
}

TEST(PlayerCommandLine, LoopStartsTheDemoAgainUntilEscape) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(50));
    PlayerOptions options = withDriver(
        "sleep 2.5; kill -0 $P 2>/dev/null && seen running yes; xdotool mousemove --window \"$W\" 20 20 key Escape");
    options.args = "--no-launcher --no-music --loop";
    const PlayerRun run = playerRun(dir, options);
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.seen, "running yes\n");   // five times the demo's length, and still playing
    EXPECT_EQ(run.out.find("Benchmark result"), std::string::npos) << run.out;
    EXPECT_EQ(logLines(run.out).back(), "Bye!");
}

// A save in progress — the file truncated, half of it written, the rest 30 ms later, as a shell's
// `cat new > file` or an editor writing in place does it — is never built half-written: every
// save gives one good reload and no error, for a source directory and a package alike.
TEST(Preview, ASaveInProgressIsNeverReadHalfWritten) {
    for (const PreviewSourceCase& c : kPreviewSources) {
        TempDir dir, control;
        const std::string saved = writePreviewSource(dir, c);
        // Ten versions of the file, alternating between green 1 and green 0.001; the last is green.
        for (int i = 0; i < 10; ++i) {
            const std::string green = i % 2 == 0 ? "1" : "0.001";
            const std::string version = control.file("v" + std::to_string(i));
            if (c.directory)
                writeFileBytes(version, bytesOf(previewDemoXml(green)));
            else
                writePreviewPackage(version, green);
        }
        const std::string driver = "V='" + control.path + "'; F='" + saved + "'\n" + R"SH(
wait_out 'Loaded in'; sleep 0.5
for i in 0 1 2 3 4 5 6 7 8 9; do
  n=$(stat -c %s "$V/v$i"); half=$((n / 2))
  { head -c $half "$V/v$i"; sleep 0.03; tail -c +$((half + 1)) "$V/v$i"; } > "$F"
  wait_count 'Reloaded at' $((i + 1))
done
sleep 0.5; seen last "$(centre)"
)SH";
        const PlayerRun run = runPreviewWith(dir, c.args, diskAudio(control.file("device.raw")), driver);
        EXPECT_EQ(run.driver_log, "") << c.name << "\n" << run.out;
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        // A save seen while it was being built is built again: ten reloads at least.
        EXPECT_GE(linesHolding(run.out, "Reloaded at "), 10u) << c.name << "\n" << run.out;
        EXPECT_EQ(linesHolding(run.out, "Reload failed"), 0u) << c.name << "\n" << run.out;
        EXPECT_EQ(linesHolding(run.out, "error"), 0u) << c.name << "\n" << run.out;
        const std::vector<int> last = rgb(seenValue(run.seen, "last"));
        ASSERT_EQ(last.size(), 3u) << c.name << "\n" << run.seen;
        EXPECT_EQ(last[1], 0) << c.name << ": the last save (green 0.001) shows";
    }
}

// Paused, the caption's order and row move with every seek and frame step: the row shown is
// the one playing at the caption's time (rows of 120 ms, 64 to an order), not where playback
// last was.
TEST(Preview, TheCaptionsMusicPositionFollowsEverySeekAndStepWhilePaused) {
    for (const PreviewSourceCase& c : kPreviewSources) {
        TempDir dir, control;
        writePreviewSource(dir, c);
        const std::string driver = R"SH(
wait_out 'Loaded in'; sleep 0.6
key space; wait_out 'Paused at'; sleep 0.4; seen caption "$(title)"
n=0
for k in Right Next Next Right Left Home Next; do
  n=$((n + 1)); key $k; wait_count 'Seek to' $n; sleep 0.4; seen caption "$(title)"
done
for k in 1 2 3 4 5 6 7 8; do n=$((n + 1)); key period; wait_count 'Seek to' $n; done
sleep 0.4; seen caption "$(title)"
)SH";
        const PlayerRun run = runPreviewWith(dir, c.args, diskAudio(control.file("device.raw")), driver);
        EXPECT_EQ(run.driver_log, "") << c.name << "\n" << run.out;
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        const std::vector<std::string> captions = seenValues(run.seen, "caption");
        ASSERT_EQ(captions.size(), 9u) << c.name << "\n" << run.seen;
        // Seconds shown and the music's row start, for each caption.
        std::vector<double> shown, music;
        for (const std::string& caption : captions) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(
                caption, m, std::regex("\\| ([0-9.]+) s \\| paused .*order ([0-9]+) pattern [0-9]+ row ([0-9]+)")))
                << c.name << ": " << caption;
            shown.push_back(std::stod(m[1]));
            music.push_back((std::stoi(m[2]) * 64 + std::stoi(m[3])) * 0.12);
        }
        for (size_t i = 0; i < captions.size(); ++i) {
            EXPECT_GE(shown[i] - music[i], -0.02) << c.name << ": " << captions[i];
            EXPECT_LT(shown[i] - music[i], 0.14) << c.name << ": " << captions[i];
        }
        EXPECT_DOUBLE_EQ(shown[6], 0.0) << c.name;                 // Home
        EXPECT_NEAR(shown[7], 10.0, 0.001) << c.name;              // then Page Down
        EXPECT_NEAR(shown[8], 10.0 + 8.0 / 60, 0.011) << c.name;   // eight frames on: a row further
        EXPECT_GT(music[8], music[7]) << c.name;
    }
}

// Without a sound device (a driver SDL does not have) the preview says so once, plays on the
// system clock and reloads without trying the device again, for a directory and a package.
TEST(Preview, WithoutASoundDeviceItSaysSoOnceAndReloadsSilently) {
    for (const PreviewSourceCase& c : kPreviewSources) {
        TempDir dir, control;
        const std::string saved = writePreviewSource(dir, c);
        const std::string other = control.file("other");
        if (c.directory)
            writeFileBytes(other, bytesOf(previewDemoXml("1")));
        else
            writePreviewPackage(other, "1");
        const std::string driver = "O='" + other + "'; F='" + saved + "'\n" + R"SH(
wait_out 'Loaded in'; sleep 0.3; seen t0 "$(ctime)"
for i in 1 2 3; do cp "$O" "$F.tmp"; touch -d "+$i sec" "$F.tmp"; mv "$F.tmp" "$F"; wait_count 'Reloaded at' $i; done
sleep 0.5; seen t1 "$(ctime)"; seen caption "$(title)"
)SH";
        const PlayerRun run = runPreviewWith(dir, c.args, "SDL_AUDIODRIVER=no-such-driver", driver);
        EXPECT_EQ(run.driver_log, "") << c.name << "\n" << run.out;
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_EQ(linesHolding(run.err, "Couldn't open audio"), 1u) << c.name << "\n" << run.err;
        EXPECT_EQ(linesHolding(run.out, "No sound device: the preview runs silent on the system clock."), 1u)
            << c.name << "\n"
            << run.out;
        EXPECT_EQ(linesHolding(run.out, "Reloaded at "), 3u) << c.name << "\n" << run.out;
        EXPECT_EQ(linesHolding(run.out, "Error"), 0u) << c.name << "\n" << run.out;
        // The demo plays on the system clock, and the caption names no music position.
        ASSERT_FALSE(seenValue(run.seen, "t0").empty()) << run.seen;
        ASSERT_FALSE(seenValue(run.seen, "t1").empty()) << run.seen;
        EXPECT_GT(std::stod(seenValue(run.seen, "t1")), std::stod(seenValue(run.seen, "t0")) + 0.3) << run.seen;
        EXPECT_EQ(seenValue(run.seen, "caption").find("order"), std::string::npos) << run.seen;
    }
}
