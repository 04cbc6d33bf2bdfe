// qxrender as a command: options and exit statuses, and frames of small packages written by
// the tests — which entry is drawn when, loading frames, render textures, and the same picture
// with and without buffer objects or with fewer texture units where the result is the same.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "test_media.h"
#include "test_support.h"

namespace {

// The tests start the built program as a separate process, so each command line goes through
// option parsing, drawing and file writing from a fresh start.
std::string qxrender() { return binaryPath("qxrender"); }

// The number is written in the stream's default form, so 1 becomes value="1" and 0.5 becomes
// value="0.5".
std::string param(const char* type, float value) {
    std::ostringstream s;
    s << "<p type=\"" << type << "\" value=\"" << value << "\"/>";
    return s.str();
}

// Description documents written section by section.
struct Description {
    // Each string is one finished XML element. A record's id is its position counted from 1, which
    // is why the adding methods return size() after push_back; 0 stays free and stands for no
    // scene in entry(). Removing or reordering elements would make ids already handed out point
    // elsewhere.
    std::vector<std::string> meshes, images, refs, materials, scenes, tracks, curves;

    // The id comes back as text because scene() pastes it straight into the object attribute. The
    // tests that draw a mesh put an entry of the same name into the package.
    std::string mesh(const std::string& entry) {
        meshes.push_back("<m filename=\"" + entry + "\"/>");
        return std::to_string(meshes.size());
    }
    int image(const std::string& entry) {
        images.push_back("<i filename=\"" + entry + "\"/>");
        return static_cast<int>(images.size());
    }
    // Materials take the number returned here, while entry() takes the image's own number as rtex.
    // The two are counted separately and are easy to swap.
    int ref(int kind, int id) {
        refs.push_back("<r type=\"" + std::to_string(kind) + "\" id=\"" + std::to_string(id) + "\"/>");
        return static_cast<int>(refs.size());
    }
    int material(int type, float r, float g, float b, float a, std::vector<int> references = {}) {
        // Five static parameters are written: the four arguments and a fifth that is fixed at 0.
        // The references follow in the order given, as numbers from ref().
        std::string m = "<mat type=\"" + std::to_string(type) + "\">" + param("static", r) + param("static", g) +
                        param("static", b) + param("static", a) + param("static", 0);
        for (int ref : references) m += "<texture value=\"" + std::to_string(ref) + "\"/>";
        materials.push_back(m + "</mat>");
        return static_cast<int>(materials.size());
    }
    // One item per (mesh, material) pair; manipulators as raw elements.
    int scene(const std::vector<std::pair<std::string, int>>& items, const std::string& manipulators = "") {
        std::string s = "<scene>";
        for (const auto& [mesh, mat] : items) {
            s += "<item type=\"0\" object=\"" + mesh + "\" material=\"" + std::to_string(mat) + "\">";
            // Six zeros and three ones leave the mesh at its own coordinates, and the pixel checks
            // depend on that: a rectangle from 0 to 0.5 covers x = 5 of a 64 pixel wide frame and
            // not x = 60.
            const float t[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
            for (float v : t) s += param("const", v);
            // The manipulators are repeated in each item of the scene, so items that need
            // different ones have to go into different scenes.
            s += "<vis value=\"0\"/><off value=\"0\"/>" + manipulators + "</item>";
        }
        scenes.push_back(s + "</scene>");
        return static_cast<int>(scenes.size());
    }
    // Entry element with an orthographic camera and no fog.
    static std::string entry(int scene, int space, int length, int type = 0, int rtex = 0) {
        // This just builds text, so it needs no Description; track() stores the result. The space
        // counts from the end of the entry before: entry(0, 20, 80) followed by entry(s, 0, 100)
        // puts the first at 20..100 and the second at 100..200.
        std::string e = "<e id=\"" + std::to_string(scene) + "\" space_before=\"" + std::to_string(space) +
                        "\" length=\"" + std::to_string(length) + "\" offset=\"0\" type=\"" + std::to_string(type) +
                        "\" rtex=\"" + std::to_string(rtex) + "\">";
        // With all six camera values at 0, a rectangle from (0, 0) to (1, 1) fills the frame,
        // which lets the tests turn mesh coordinates into pixels by multiplying with the frame
        // size.
        for (int k = 0; k < 6; ++k) e += param("const", 0);
        return e + "<fov type=\"ortographic\" value=\"0\"/><fog type=\"0\"/></e>";
    }
    // The order of calls matters: a later track is drawn over an earlier one, and each track
    // counts its time from 0.
    void track(const std::vector<std::string>& entries) {
        std::string t = "<track>";
        for (const auto& e : entries) t += e;
        tracks.push_back(t + "</track>");
    }
    std::string text() const {
        // A section without children is still written, and each one ends in exactly one newline.
        // Both keep the section and line numbers in messages steady whatever a test adds.
        auto section = [](const char* name, const std::vector<std::string>& children) {
            std::string s = std::string("<") + name + ">";
            for (const auto& c : children) s += c;
            return s + "</" + name + ">\n";
        };
        return "<?xml version=\"1.0\"?>\n" + section("layers", {}) + section("nodes", {}) + section("meshes", meshes) +
               section("curves", curves) + section("lights", {}) + section("generated", {}) +
               section("images", images) + section("cubes", {}) + section("refs", refs) +
               section("materials", materials) + section("models", {}) + section("scenes", scenes) +
               section("timeline", tracks) + "<music/>\n";
    }
};

// A frame qxrender wrote: an RGB PNG.
Picture readPng(const std::string& path) {
    // The channel count is checked here so that each frame read by a test is covered. It is an
    // EXPECT, so the picture still reaches the caller and its pixel checks run as well.
    const Picture picture = pngRead(path);
    if (!picture.rgb.empty()) {
        EXPECT_EQ(picture.file_channels, 3) << path;
    }
    return picture;
}

class QxrenderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so files and packages of one test do
    // not reach the next.
    TempDir dir;
    std::string package(const Description& demo, std::vector<NamedEntry> extra = {},
                        const Description* loading = nullptr) {
        // The description entries come after the extra ones. Without a loading description the
        // package has no loading.xmlz at all, which is what the --loading failure and the expected
        // warning about it rest on.
        std::vector<NamedEntry> entries = std::move(extra);
        entries.push_back({"demo.xmlz", compressText(demo.text())});
        if (loading) entries.push_back({"loading.xmlz", compressText(loading->text())});
        // The name is the same for each call, so a test that needs two packages has to finish
        // rendering the first before it makes the second, as RenderTextureIsCopiedAndShown does.
        const std::string path = dir.file("test.dpk");
        writeTestPackage(path, entries);
        return path;
    }
    int run(const std::string& args, std::string* output = nullptr) {
        // The output is collected even when the caller passes no string; a string that is passed
        // gets replaced, not appended to, so one variable can serve several runs.
        std::string out;
        const int status = runCommand(qxrender() + " " + args, &out, true);
        if (output) *output = out;
        return status;
    }
};

// Colours are compared exactly, without a tolerance. The tests therefore use full or zero
// channels, or sums that come out as whole numbers.
const std::vector<int> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

TEST_F(QxrenderTest, HelpVersionAndBadUsage) {
    std::string out;
    EXPECT_EQ(run("--help", &out), 0);
    EXPECT_NE(out.find("--caps LIST"), std::string::npos);
    EXPECT_EQ(run("--version", &out), 0);
    EXPECT_NE(out.find("0.256"), std::string::npos);
    // None of these packages exists, yet the status has to be 2 and not the 1 that a missing
    // package gives, so the options must be judged before the package is opened. The numbers sit
    // just outside their ranges: 4294967296 is 2^32, one more than 32 bits hold.
    const char* bad[] = {"",
                         "a.dpk b.dpk",
                         "--size 640 a.dpk",
                         "--size 0x10 a.dpk",
                         "--size 640x480x2 a.dpk",
                         "--aspect 5:4 a.dpk",
                         "--time -1 a.dpk",
                         "--time 1.5 a.dpk",
                         "--time 4294967296 a.dpk",
                         "--loading --time 101 a.dpk",
                         "--out frame-%s.png a.dpk",
                         "--out frame-%d-%d.png a.dpk",
                         "--caps vbo=2 a.dpk",
                         "--caps units=5 a.dpk",
                         "--caps units=0 a.dpk",
                         "--caps fast=1 a.dpk",
                         "--frobnicate a.dpk",
                         "--time"};
    for (const char* args : bad) EXPECT_EQ(run(args, &out), 2) << args << ": " << out;
}

TEST_F(QxrenderTest, PackageOrDescriptionItCannotUse) {
    std::string out;
    EXPECT_EQ(run(dir.file("missing.dpk"), &out), 1);
    // The three packages fail one step later each time: no description entry, a description that
    // does not decompress, and one that decompresses to XML whose tags do not match.
    writeTestPackage(dir.file("empty.dpk"), {{"other", bytesOf("x")}});
    EXPECT_EQ(run("--out " + dir.file("f%d.png") + " " + dir.file("empty.dpk"), &out), 1) << out;
    writeTestPackage(dir.file("garbage.dpk"), {{"demo.xmlz", bytesOf("not compressed at all")}});
    EXPECT_EQ(run("--out " + dir.file("f%d.png") + " " + dir.file("garbage.dpk"), &out), 1) << out;
    writeTestPackage(dir.file("broken.dpk"), {{"demo.xmlz", compressText("<?xml version=\"1.0\"?><a><b></a>")}});
    EXPECT_EQ(run("--out " + dir.file("f%d.png") + " " + dir.file("broken.dpk"), &out), 1) << out;
    // Demo mode needs no loading scene; loading mode needs one.
    Description d;
    // An entry without a scene draws nothing but is enough for a demo that renders with status 0.
    // The two runs below differ just in --loading, so the second failure can come from nothing
    // else.
    d.track({Description::entry(0, 0, 100)});
    const std::string path = package(d);
    EXPECT_EQ(run("--out " + dir.file("f%d.png") + " " + path, &out), 0) << out;
    EXPECT_EQ(run("--loading --out " + dir.file("f%d.png") + " " + path, &out), 1) << out;
}

TEST_F(QxrenderTest, AContextWithoutMultitexturingIsRefusedBeforeAnyFrame) {
    Description d;
    d.track({Description::entry(0, 0, 100)});
    const std::string path = package(d);
    std::string out;
    // The assignment has to stand before the program's name, which run() would put first. Mesa
    // reads the variable and, because of the minus sign, drops the extension from those it
    // reports.
    const int status = runCommand(
        "MESA_EXTENSION_OVERRIDE=-GL_ARB_multitexture " + qxrender() + " --out " + dir.file("f%d.png") + " " + path,
        &out, true);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("GL_ARB_multitexture"), std::string::npos) << out;
    // This is the name that the pattern f%d.png gives for time 0.
    EXPECT_FALSE(std::ifstream(dir.file("f0.png")).good()) << "no frame is written";
}

TEST_F(QxrenderTest, FramesFollowTheTimelineAndThePattern) {
    Description d;
    const std::string full = d.mesh("full.mesh");
    const std::string left = d.mesh("left.mesh");
    const int red = d.scene({{full, d.material(0, 1, 0, 0, 1)}});
    const int green = d.scene({{full, d.material(0, 0, 1, 0, 1)}});
    const int blue_left = d.scene({{left, d.material(0, 0, 0, 1, 1)}});
    // Track 0 shows red for 0..150, green for 150..200 and nothing for 200..300. Track 1 shows
    // nothing for 20..100 and the blue left half for 100..200. The last scene thus ends at 200,
    // the end named in the warnings, although track 0 runs on to 300.
    d.track({Description::entry(red, 0, 150), Description::entry(green, 0, 50), Description::entry(0, 0, 100)});
    d.track({Description::entry(0, 20, 80), Description::entry(blue_left, 0, 100)});
    const std::string path = package(d, {{"full.mesh", rectMesh(0, 0, 1, 1)}, {"left.mesh", rectMesh(0, 0, 0.5f, 1)}});
    std::string out;
    // Time 60 comes after 200, so this also covers going back in time within one run.
    ASSERT_EQ(run("--size 64x48 --time 150 --time 200 --time 60 --time 170 --time 250 --time 500 --out " +
                      dir.file("f-%05d.png") + " " + path,
                  &out),
              0)
        << out;
    struct Case {
        uint32_t time;
        std::vector<int> left, right;
    };
    const Case cases[] = {
        {150, kBlue, kRed},     // end of track 0's first entry; track 1 draws over it on the left
        {200, kBlue, kBlack},   // a multiple of 100 takes track 0's third entry, which has no scene
        {60, kRed, kRed},       // track 1's first entry has no scene
        {170, kBlue, kGreen},  {250, kBlack, kBlack},   // track 0 clears and draws nothing; track 1 has ended
        {500, kBlack, kBlack},                          // past the end of both tracks
    };
    // First what `qxpack check` finds in the package, in its words; then times past every entry
    // with a scene are worth a warning: the player has ended there.
    EXPECT_EQ(out,
              "warning: loading.xmlz: missing from the package: no loading scene is shown\n"
              "note: demo.xmlz: section 12, record 1 (line 14): entry 2, starts at time 150, where entry 1 ends: an "
              "entry includes its end time (unless it is a multiple of 100), so this one is drawn from 151, at its "
              "local time 1\n"
              "qxrender: warning: time 250 lies past the end of the demo (200): nothing is drawn there, the player "
              "has ended the demo before\n"
              "qxrender: warning: time 500 lies past the end of the demo (200): nothing is drawn there, the player "
              "has ended the demo before\n");
    for (const Case& c : cases) {
        char name[32];
        // This has to give the same name as --out above: time 60 becomes f-00060.png.
        std::snprintf(name, sizeof name, "f-%05u.png", c.time);
        const Picture f = readPng(dir.file(name));
        ASSERT_EQ(f.width, 64) << name;
        ASSERT_EQ(f.height, 48) << name;
        // The blue rectangle covers x from 0 to 31 of 64, so x = 5 lies inside it and x = 60 shows
        // what track 0 drew.
        EXPECT_EQ(f.at(5, 24), c.left) << name;
        EXPECT_EQ(f.at(60, 24), c.right) << name;
    }
}

TEST_F(QxrenderTest, LoadingModeDrawsTheLoadingScene) {
    Description loading;
    const std::string full = loading.mesh("full.mesh");
    // Elements of a braced list are evaluated from left to right, so the blue scene gets id 1 and
    // the green one id 2. Time 40 falls into 0..50 and time 90 into 50..100.
    loading.track({Description::entry(loading.scene({{full, loading.material(0, 0, 0, 1, 1)}}), 0, 50),
                   Description::entry(loading.scene({{full, loading.material(0, 0, 1, 0, 1)}}), 0, 50)});
    Description demo;
    demo.track({Description::entry(0, 0, 100)});
    const std::string path = package(demo, {{"full.mesh", rectMesh(0, 0, 1, 1)}}, &loading);
    std::string out;
    ASSERT_EQ(run("--loading --size 32x32 --time 40 --time 90 --out " + dir.file("l%d.png") + " " + path, &out), 0)
        << out;
    EXPECT_EQ(readPng(dir.file("l40.png")).at(16, 16), kBlue);
    EXPECT_EQ(readPng(dir.file("l90.png")).at(16, 16), kGreen);
}

TEST_F(QxrenderTest, RenderTextureIsCopiedAndShown) {
    Description d;
    const std::string full = d.mesh("full.mesh");
    const int target = d.image("target.png");
    const int green = d.scene({{full, d.material(0, 0, 1, 0, 1)}});
    // The white parameters leave the texture's colour as it is, so the frame can be compared with
    // pure green.
    const int shown = d.scene({{full, d.material(2, 1, 1, 1, 1, {d.ref(1, target)})}});
    d.track({Description::entry(green, 0, 100, 1, target)});
    d.track({Description::entry(shown, 0, 100)});
    Description pending;   // the texture pass is the last thing drawn
    const std::string full2 = pending.mesh("full.mesh");
    const int target2 = pending.image("target.png");
    pending.track({Description::entry(pending.scene({{full2, pending.material(0, 0, 1, 0, 1)}}), 0, 100, 1, target2)});
    // The image file is red while the scene drawn into the texture is green. A frame that shows
    // green therefore proves the copy; without it the red of the file would appear.
    const std::vector<NamedEntry> files = {{"full.mesh", rectMesh(0, 0, 1, 1)},
                                           {"target.png", pngOf(16, 16, 255, 0, 0)}};
    std::string out;
    ASSERT_EQ(run("--size 64x64 --time 10 --out " + dir.file("rt.png") + " " + package(d, files), &out), 0) << out;
    const Picture f = readPng(dir.file("rt.png"));
    EXPECT_EQ(f.at(5, 5), kGreen);
    EXPECT_EQ(f.at(60, 60), kGreen);
    ASSERT_EQ(run("--size 64x64 --time 10 --out " + dir.file("p.png") + " " + package(pending, files), &out), 0) << out;
    const Picture p = readPng(dir.file("p.png"));
    // Picture rows count from the top, so the lower-left 16 x 16 of a 64 x 64 frame has x 0..15
    // and y 48..63. The point (5, 60) is inside, (5, 40) lies above it and (40, 60) to its right.
    EXPECT_EQ(p.at(5, 60), kGreen);   // lower-left 16 x 16
    EXPECT_EQ(p.at(5, 40), kBlack);
    EXPECT_EQ(p.at(40, 60), kBlack);
}

TEST_F(QxrenderTest, StateCarriesOverFromOneTimeToTheNext) {
    // 0..100: green drawn into the render texture, copied at track 1's screen pass.
    // 100..200: the texture shown. Alone, time 150 shows the loaded (red) image; after time 50
    // it shows what time 50 copied into it.
    Description d;
    const std::string full = d.mesh("full.mesh");
    const int target = d.image("target.png");
    const int green = d.scene({{full, d.material(0, 0, 1, 0, 1)}});
    const int shown = d.scene({{full, d.material(2, 1, 1, 1, 1, {d.ref(1, target)})}});
    d.track({Description::entry(green, 0, 100, 1, target), Description::entry(shown, 0, 100)});
    // This entry has no scene and is here for its screen pass: at time 50 track 0 just draws into
    // the texture, and the copy needs a screen pass after that.
    d.track({Description::entry(0, 0, 100)});
    const std::string path =
        package(d, {{"full.mesh", rectMesh(0, 0, 1, 1)}, {"target.png", pngOf(16, 16, 255, 0, 0)}});
    std::string out;
    // The texture lives as long as the process, so the two cases need separate runs: one with time
    // 150 alone, and one where time 50 comes first.
    ASSERT_EQ(run("--size 32x32 --time 150 --out " + dir.file("alone-%d.png") + " " + path, &out), 0) << out;
    EXPECT_EQ(readPng(dir.file("alone-150.png")).at(16, 16), kRed);
    ASSERT_EQ(run("--size 32x32 --time 50 --time 150 --out " + dir.file("after-%d.png") + " " + path, &out), 0) << out;
    EXPECT_EQ(readPng(dir.file("after-150.png")).at(16, 16), kGreen);
}

// Capabilities that change how a picture is made but not the picture.
TEST_F(QxrenderTest, LoweredCapabilitiesGiveTheSamePicture) {
    Description d;
    const std::string quad = d.mesh("quad.mesh");
    const int tex = d.ref(1, d.image("grey.png"));
    // Type 22 sums four taps of one texture (40 / 255 each): in one pass with four units, in two
    // passes (types 23 and 24) with fewer. Type 2 and type 0 items beside it use one unit.
    const int four_taps =
        d.scene({{quad, d.material(22, 1, 1, 1, 1, {tex})}},
                "<mp type=\"1\"><p type=\"const\" value=\"2\"/><p type=\"const\" value=\"0.5\"/></mp>");
    d.track({Description::entry(four_taps, 0, 100)});
    // At 80 x 60 the rectangle covers x 4..36 and y 6..54. The manipulator gives two copies 0.5
    // apart, which is 40 pixels, so the second covers x 44..76 and x = 38 falls into the gap.
    const std::string path =
        package(d, {{"quad.mesh", rectMesh(0.05f, 0.1f, 0.45f, 0.9f, 4)}, {"grey.png", pngOf(4, 4, 40, 40, 40)}});
    // The empty string runs with the capabilities as they are. It has to stay first, because its
    // frame is what the others are compared with.
    const char* variants[] = {"", "vbo=0", "units=2", "units=3,vbo=0", "pbo=0,npot=0,combine4=0,combine3=0"};
    std::vector<uint8_t> first;
    for (const char* caps : variants) {
        // The length of the option text tells the files apart: 0, 5, 7, 13 and 34. A new variant
        // of an equal length would overwrite an earlier file, though that one has been read by
        // then.
        const std::string file = dir.file(std::string("caps-") + std::to_string(std::strlen(caps)) + ".png");
        std::string out;
        ASSERT_EQ(run(std::string("--size 80x60 --time 5 ") + (*caps ? std::string("--caps ") + caps + " " : "") +
                          "--out " + file + " " + path,
                      &out),
                  0)
            << caps << ": " << out;
        const Picture f = readPng(file);
        // Four taps of 40 add up to 160, well below 255, so no clamping can hide a wrong sum: a
        // lost tap would give 120 and an extra one 200.
        EXPECT_EQ(f.at(10, 30), (std::vector<int>{160, 160, 160})) << caps;
        EXPECT_EQ(f.at(50, 30), (std::vector<int>{160, 160, 160})) << caps;
        EXPECT_EQ(f.at(38, 30), kBlack) << caps;
        // The first frame is kept and each later one must equal it byte for byte, which also
        // covers edges that the three points above miss.
        if (first.empty())
            first = f.rgb;
        else
            EXPECT_EQ(f.rgb, first) << caps;
    }
}

}   // namespace
