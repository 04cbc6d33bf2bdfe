// The player's command line: the classic form, the options that skip or preset the launcher,
// paths, the preview, and usage errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render_gl.h"
#include "shell_command.h"
#include "shell_launcher.h"
#include "test_support.h"

using namespace qx;

namespace {

// Builds the arguments as main receives them: the program name at index 0, the given words after
// it, and a null pointer that ends the array. The strings belong to this call and are gone on
// return, so whatever a test reads from the result must not point into argv.
PlayerCommand parse(std::vector<std::string> args) {
    args.insert(args.begin(), "qxplayer");
    std::vector<char*> argv;
    // Pointers are taken only after the insert above, which may move the strings. For an empty
    // argument &a[0] points at its terminating zero, so the {""} usage case still arrives as a
    // real, empty word.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The count comes from args, not argv, so the closing null is not counted, as with argc in
    // main.
    return commandLineParse(static_cast<int>(args.size()), argv.data());
}

struct ParseCase {
    std::vector<std::string> args;
    PlayerMode mode;
    std::string path;
    // Width and height are 0 when no --size was given.
    uint32_t width;
    uint32_t height;
    // An index into kAspects, or -1 when no --aspect was given.
    int aspect;
    // Three states: 1 for --fullscreen, -1 for --windowed, 0 when neither was given, so that a
    // later step can tell a choice from silence.
    int fullscreen;
    bool no_launcher;
    bool force_pbo;
    bool loop;
};

}   // namespace

// Only an empty line or -forcepbo stays classic; a path or another play option gives kPlayerPlay.
// -forcepbo is matched by its beginning, so "-forcepbo-please" sets it too. Of --fullscreen and
// --windowed the last one wins, "--" makes "-odd.dpk" a path, and --help decides the mode even
// after a path, which is still kept.
TEST(CommandLine, ReadsEachFormAsItsMode) {
    const std::vector<ParseCase> cases = {
        {{}, kPlayerClassic, "", 0, 0, -1, 0, false, false, false},
        {{"-forcepbo"}, kPlayerClassic, "", 0, 0, -1, 0, false, true, false},
        {{"-forcepbo-please"}, kPlayerClassic, "", 0, 0, -1, 0, false, true, false},
        {{"demo.dpk"}, kPlayerPlay, "demo.dpk", 0, 0, -1, 0, false, false, false},
        {{"x", "-forcepbo"}, kPlayerPlay, "x", 0, 0, -1, 0, false, true, false},
        {{"--no-launcher", "--size", "640x360"}, kPlayerPlay, "", 640, 360, -1, 0, true, false, false},
        {{"--size=1000x700", "--no-launcher", "dir"}, kPlayerPlay, "dir", 1000, 700, -1, 0, true, false, false},
        {{"--size", "640x480", "--aspect", "16:10"}, kPlayerPlay, "", 640, 480, 2, 0, false, false, false},
        {{"--aspect=16:9", "--fullscreen", "--windowed"}, kPlayerPlay, "", 0, 0, 1, -1, false, false, false},
        {{"--windowed", "--fullscreen"}, kPlayerPlay, "", 0, 0, -1, 1, false, false, false},
        {{"--loop", "--no-launcher"}, kPlayerPlay, "", 0, 0, -1, 0, true, false, true},
        {{"--", "-odd.dpk"}, kPlayerPlay, "-odd.dpk", 0, 0, -1, 0, false, false, false},
        {{"--preview", "src", "--size", "800x450"}, kPlayerPreview, "src", 800, 450, -1, 0, false, false, false},
        {{"--preview=src"}, kPlayerPreview, "src", 0, 0, -1, 0, false, false, false},
        {{"--version"}, kPlayerVersion, "", 0, 0, -1, 0, false, false, false},
        {{"dir", "--help"}, kPlayerHelp, "dir", 0, 0, -1, 0, false, false, false},
    };
    for (const ParseCase& c : cases) {
        const PlayerCommand command = parse(c.args);
        std::string args;
        for (const std::string& a : c.args) args += a + " ";
        // The problem text is printed as well, since a row that is wrongly refused shows its
        // reason there.
        EXPECT_EQ(command.mode, c.mode) << args << command.problem;
        EXPECT_EQ(command.path, c.path) << args;
        EXPECT_EQ(command.width, c.width) << args;
        EXPECT_EQ(command.height, c.height) << args;
        EXPECT_EQ(command.aspect, c.aspect) << args;
        EXPECT_EQ(command.fullscreen, c.fullscreen) << args;
        EXPECT_EQ(command.no_launcher, c.no_launcher) << args;
        EXPECT_EQ(command.force_pbo, c.force_pbo) << args;
        EXPECT_EQ(command.loop, c.loop) << args;
    }
}

// A repeated --renderer is no error: the last value holds, so shader followed by fixed gives
// fixed.
TEST(CommandLine, TheRendererIsFixedUnlessShaderIsAsked) {
    const struct {
        std::vector<std::string> args;
        uint8_t renderer;
    } cases[] = {
        {{}, kRenderGlFixed},
        {{"demo.dpk"}, kRenderGlFixed},
        {{"--renderer", "shader", "demo.dpk"}, kRenderGlShader},
        {{"--renderer=shader", "--no-launcher"}, kRenderGlShader},
        {{"--renderer", "shader", "--renderer", "fixed"}, kRenderGlFixed},
    };
    for (const auto& c : cases) {
        const PlayerCommand command = parse(c.args);
        // Checked apart from the renderer, because a refused command could still carry the fixed
        // default and let the fixed rows pass.
        EXPECT_NE(command.mode, kPlayerUsageError) << command.problem;
        EXPECT_EQ(command.renderer, c.renderer) << (c.args.empty() ? "" : c.args[0]);
    }
}

// The range of a size and the launcher's list are separate checks. 640x360 is in range but refused
// here without --no-launcher, while the mode test accepts it with that option. There
// "--size=1000x700" even comes before --no-launcher, so the list can be checked only once all the
// words are read.
TEST(CommandLine, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--size"}, "option --size needs a value"},
        {{"--size", "640"}, "--size 640: give WIDTHxHEIGHT in pixels, each 16 to 16384"},
        {{"--size", "640x"}, "--size 640x: give WIDTHxHEIGHT in pixels, each 16 to 16384"},
        {{"--size", "8x8", "--no-launcher"}, "--size 8x8: give WIDTHxHEIGHT in pixels, each 16 to 16384"},
        {{"--size", "640x360x2", "--no-launcher"}, "--size 640x360x2: give WIDTHxHEIGHT in pixels, each 16 to 16384"},
        {{"--size", "+640x360", "--no-launcher"}, "--size +640x360: give WIDTHxHEIGHT in pixels, each 16 to 16384"},
        {{"--size", "640x360"}, "--size 640x360 is not one of the launcher's sizes; add --no-launcher for any size"},
        {{"--aspect", "5:4"}, "--aspect 5:4: give 4:3, 16:9 or 16:10"},
        {{"--renderer", "gles"}, "--renderer gles: give fixed or shader"},
        {{"--renderer"}, "option --renderer needs a value"},
        {{"--loop=yes"}, "option --loop takes no value"},
        {{"a.dpk", "b.dpk"}, "more than one PACKAGE or DIRECTORY"},
        {{"--preview"}, "option --preview needs a value"},
        {{"--preview", "src", "other"}, "--preview takes its SOURCE only, not another path"},
        {{"--preview", "a", "--preview", "b"}, "--preview is given twice"},
        {{""}, "an empty PACKAGE or DIRECTORY"},
    };
    for (const Case& c : cases) {
        const PlayerCommand command = parse(c.args);
        EXPECT_EQ(command.mode, kPlayerUsageError) << c.problem;
        EXPECT_EQ(command.problem, c.problem);
        const std::string line = commandLineUsageLine(command);
        EXPECT_EQ(line, "qxplayer: " + c.problem + " (qxplayer --help shows the options)");
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// Options left unset get concrete values here: size 0x0 becomes 1024x768, aspect -1 becomes index
// 0 and fullscreen 0 becomes -1. The size comes back through the two pointers as plain pixels, so
// 1000x700 works as well as a size from the launcher.
TEST(CommandLine, WithoutTheLauncherTheOptionsAreTheChoice) {
    uint32_t width = 0, height = 0;
    LaunchOptions plain = commandLineLaunchDirect(parse({"--no-launcher"}), &width, &height);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
    EXPECT_EQ(plain.aspect, 0);
    EXPECT_EQ(plain.fullscreen, -1);   // windowed unless asked
    EXPECT_EQ(plain.antialiasing, -1);
    EXPECT_EQ(plain.music, 1);
    EXPECT_EQ(plain.vbo, 1);

    // The same width and height are passed again, so a call that failed to write them would show
    // up as the 1024x768 left from above.
    LaunchOptions all = commandLineLaunchDirect(parse({"--no-launcher", "--size", "1000x700", "--aspect", "16:9",
                                                       "--fullscreen", "--aa", "--no-music", "--no-vbo"}),
                                                &width, &height);
    EXPECT_EQ(width, 1000u);
    EXPECT_EQ(height, 700u);
    EXPECT_EQ(all.aspect, 1);
    EXPECT_EQ(all.fullscreen, 1);
    EXPECT_EQ(all.antialiasing, 1);
    EXPECT_EQ(all.music, -1);
    EXPECT_EQ(all.vbo, -1);
}

// A preset starts from the launcher's defaults and changes only what the command line names. The
// first half compares with launchOptionsDefaults() instead of fixed numbers, so it still holds if
// those defaults change.
TEST(CommandLine, WithTheLauncherTheOptionsPresetIt) {
    const LaunchOptions defaults = launchOptionsDefaults();
    const LaunchOptions none = commandLineLaunchPreset(parse({"demo.dpk"}));
    EXPECT_EQ(none.resolution, defaults.resolution);
    EXPECT_EQ(none.aspect, defaults.aspect);
    EXPECT_EQ(none.fullscreen, defaults.fullscreen);
    EXPECT_EQ(none.antialiasing, defaults.antialiasing);
    EXPECT_EQ(none.music, defaults.music);
    EXPECT_EQ(none.vbo, defaults.vbo);

    const LaunchOptions preset = commandLineLaunchPreset(
        parse({"--size", "800x600", "--aspect", "16:10", "--windowed", "--no-music", "--no-vbo"}));
    EXPECT_EQ(preset.resolution, 4);   // 800 x 600 in the launcher's list
    EXPECT_EQ(preset.aspect, 2);
    EXPECT_EQ(preset.fullscreen, -1);
    // No --aa was given, so this is the launcher's own default, on; the direct launch above has it
    // off in the same situation.
    EXPECT_EQ(preset.antialiasing, 1);
    EXPECT_EQ(preset.music, -1);
    EXPECT_EQ(preset.vbo, -1);

    // The preset must also reach what the launcher draws, not just the options it will return.
    const LauncherState state = launcherStateFrom(preset);
    EXPECT_EQ(state.drawn_resolution, 4);
    EXPECT_EQ(state.drawn_aspect, 2);
}

// Runs the built player and compares its whole output, so one extra line fails a case. The exit
// status tells the kinds apart: 0 for an answer, 1 for a path that does not exist, 2 for bad
// usage.
TEST(CommandLine, TheProgramAnswersHelpVersionBadUsageAndMissingPaths) {
    struct Case {
        std::string args;
        int status;
        std::string out;   // standard output and error together
    };
    const std::string player = binaryPath("qxplayer");
    const std::vector<Case> cases = {
        {"--version", 0, "qxplayer 0.256\n"},
        {"--bogus", 2, "qxplayer: unknown option --bogus (qxplayer --help shows the options)\n"},
        {"--no-launcher --aspect 5:4", 2,
         "qxplayer: --aspect 5:4: give 4:3, 16:9 or 16:10 (qxplayer --help shows the options)\n"},
        {"/no/such/demo.dpk", 1, "qxplayer: /no/such/demo.dpk: no such file or directory\n"},
        {"--preview /no/such/source", 1, "qxplayer: /no/such/source: no such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(runCommand(player + " " + c.args, &out, true), c.status) << c.args;
        EXPECT_EQ(out, c.out) << c.args;
    }
    std::string help;
    EXPECT_EQ(runCommand(player + " --help", &help, true), 0);
    EXPECT_EQ(help, commandLineHelp());
    // The comparison above would also hold if both texts were empty; this makes sure there is real
    // help in them.
    EXPECT_NE(help.find("--preview SOURCE"), std::string::npos);
}

// The one reading of WxH: the player's window (16..16384) and qxrender's frames (1..16384) pass
// their bounds.
TEST(CommandLine, SizesWithinTheCallersBounds) {
    struct Case {
        const char* text;
        // Both bounds are inclusive and apply to each side: with 16 to 16384, 16x16 and
        // 16384x16384 pass, while 15x16, 16x15 and 16385x16 fail.
        uint32_t min, max;
        bool ok;
        uint32_t width, height;
    };
    // Only digits around one lower-case x are read. Leading zeros are fine, but signs, spaces and
    // trailing text are not. The twenty nines exceed even 64 bits and must be refused, not wrapped
    // into some value in range.
    const Case cases[] = {
        {"640x480", 16, 16384, true, 640, 480},
        {"16x16", 16, 16384, true, 16, 16},
        {"16384x16384", 16, 16384, true, 16384, 16384},
        {"15x16", 16, 16384, false, 0, 0},
        {"16x15", 16, 16384, false, 0, 0},
        {"16385x16", 16, 16384, false, 0, 0},
        {"1x1", 1, 16384, true, 1, 1},
        {"0x10", 1, 16384, false, 0, 0},
        {"00640x0480", 16, 16384, true, 640, 480},
        {"99999999999999999999x16", 1, 16384, false, 0, 0},
        {"640", 1, 16384, false, 0, 0},
        {"640x", 1, 16384, false, 0, 0},
        {"x480", 1, 16384, false, 0, 0},
        {"640x480x2", 1, 16384, false, 0, 0},
        {"+640x480", 1, 16384, false, 0, 0},
        {"640X480", 1, 16384, false, 0, 0},
        {"640 x480", 1, 16384, false, 0, 0},
        {"", 1, 16384, false, 0, 0},
    };
    for (const Case& c : cases) {
        // 7 is a marker that no row expects as a result: after a refused text both outputs must
        // still hold it, so a caller keeps its earlier values.
        uint32_t w = 7, h = 7;
        EXPECT_EQ(commandLineParseSize(c.text, c.min, c.max, &w, &h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.width : 7u) << c.text;
        EXPECT_EQ(h, c.ok ? c.height : 7u) << c.text;
    }
}

// Names must match in full: "16:1" is only the beginning of "16:10", and "4:3 " has a space too
// many, so both give -1.
TEST(CommandLine, AspectNamesIndexTheAspectTable) {
    struct Case {
        const char* text;
        int index;
        // Compared bit for bit, without a tolerance: 16:10 must be the float nearest to 1.6, which
        // is 0x3FCCCCCD.
        uint32_t ratio_bits;   // kAspects[index] as float bits
    };
    const Case cases[] = {
        {"4:3", 0, 0x3FAAAAABu}, {"16:9", 1, 0x3FE38E39u}, {"16:10", 2, 0x3FCCCCCDu},
        {"5:4", -1, 0},          {"4:3 ", -1, 0},          {"", -1, 0},
        {"16:1", -1, 0},
    };
    for (const Case& c : cases) {
        const int index = commandLineAspectIndex(c.text);
        // An ASSERT, because the index is used on kAspects below and a wrong one could read
        // outside the table.
        ASSERT_EQ(index, c.index) << c.text;
        if (index < 0) continue;
        uint32_t bits = 0;
        // Copying the bytes is the well-defined way to see a float's bits; reading it through a
        // uint32_t pointer would break the aliasing rules.
        std::memcpy(&bits, &kAspects[index], sizeof bits);
        EXPECT_EQ(bits, c.ratio_bits) << c.text;
    }
}
