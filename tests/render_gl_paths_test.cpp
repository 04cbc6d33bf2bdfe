// The two GL paths draw the same frames: every picture the renderer tests take, and the sample
// demo at 30 moments, drawn through the fixed-function path and through the shader path and
// compared by the rule of picture_compare.h (a few edge pixels may differ, flat areas never).
// Wide lines again with the shader path drawing every one as triangles (QX_SHADER_LINE_QUADS=1),
// as it must where the context draws no wide lines (WebGL): the frames with wireframes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "picture_compare.h"
#include "test_support.h"

namespace {

constexpr int kSampleMoments = 30;
constexpr uint32_t kSampleEnd = 8960;   // the sample's last drawn time, in hundredths
// The sample's moments with wire shells (1.5 pixels wide: two) in front of the lattice.
constexpr const char* kSampleWireframeTimes[] = {"1930", "2000", "2150", "2300", "2450", "2550"};
constexpr const char* kLineQuads = "QX_SHADER_LINE_QUADS=1 ";

// The PNG files of a directory, by name.
std::vector<std::string> pngFiles(const std::string& dir) {
    std::vector<std::string> names, pngs;
    qx::fileListDirectory(dir, &names);
    for (const std::string& n : names)
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) pngs.push_back(n);
    return pngs;
}

// Compares every picture of the fixed directory with its namesake drawn by the shader path.
int compareDirectories(const std::string& fixed, const std::string& shader) {
    const std::vector<std::string> names = pngFiles(fixed);
    for (const std::string& name : names) {
        const Picture reference = pngRead(fixed + "/" + name);
        const Picture other = pngRead(shader + "/" + name);
        const PictureDifference d = pictureCompare(reference, other);
        EXPECT_TRUE(pictureDifferenceAcceptable(d)) << name << ": " << pictureDifferenceText(d);
    }
    return static_cast<int>(names.size());
}

struct TestProgram {
    const char* name;   // test program of this build
    int pictures;       // pictures it takes at least
    bool wide_lines;    // draws lines wider than a pixel: compared again as triangles
};

// The renderer tests' programs run twice; only the fixed run must pass as a whole (the shader
// run's tests that read fixed-function state back from OpenGL fail there by design).
TEST(RenderGlPaths, TheRendererTestsDrawTheSameFramesOnBothPaths) {
    const TestProgram programs[] = {
        {"test_renderer_frame", 20, false},
        {"test_renderer_passes", 3, false},
        {"test_renderer_scene", 10, false},
        {"test_render_gl_frames", 83, true},
    };
    for (const TestProgram& program : programs) {
        TempDir dir;
        const std::string fixed = dir.file("fixed"), shader = dir.file("shader");
        ASSERT_EQ(runCommand("mkdir " + shellQuoted(fixed) + " " + shellQuoted(shader), nullptr), 0);
        const std::string binary = shellQuoted(binaryPath(std::string("tests/") + program.name));
        std::string out;
        EXPECT_EQ(
            runCommand("QX_TEST_RENDERER=fixed QX_TEST_PICTURE_DIR=" + shellQuoted(fixed) + " " + binary, &out, true),
            0)
            << out;
        runCommand("QX_TEST_RENDERER=shader QX_TEST_PICTURE_DIR=" + shellQuoted(shader) + " " + binary, &out, true);
        EXPECT_GE(compareDirectories(fixed, shader), program.pictures) << program.name;
        if (!program.wide_lines) continue;
        const std::string quads = dir.file("quads");
        ASSERT_EQ(runCommand("mkdir " + shellQuoted(quads), nullptr), 0);
        runCommand(std::string(kLineQuads) + "QX_TEST_RENDERER=shader QX_TEST_PICTURE_DIR=" + shellQuoted(quads) + " " +
                       binary,
                   &out, true);
        EXPECT_NE(out.find("lines wider than one pixel are drawn as two triangles each"), std::string::npos) << out;
        EXPECT_GE(compareDirectories(fixed, quads), program.pictures) << program.name << " (lines as triangles)";
    }
}

TEST(RenderGlPaths, TheSampleDrawsTheSameFramesOnBothPaths) {
    TempDir dir;
    std::string times;
    for (int k = 0; k < kSampleMoments; ++k)
        times += " --time " + std::to_string(150 + k * ((kSampleEnd - 150) / (kSampleMoments - 1)));
    const std::string sample = shellQuoted(binaryPath("demo/sample.dpk"));
    std::string out;
    for (const char* renderer : {"fixed", "shader"}) {
        const std::string path = dir.file(renderer);
        ASSERT_EQ(runCommand("mkdir " + shellQuoted(path), nullptr), 0);
        ASSERT_EQ(runCommand(shellQuoted(binaryPath("qxrender")) + " --renderer " + renderer +
                                 " --size 640x360 --aspect 16:9" + times + " --out " +
                                 shellQuoted(path + "/frame-%05d.png") + " " + sample,
                             &out, true),
                  0)
            << out;
    }
    EXPECT_EQ(compareDirectories(dir.file("fixed"), dir.file("shader")), kSampleMoments);
}

TEST(RenderGlPaths, TheSampleDrawsWideLinesAsTrianglesAsTheFixedPathDrawsThem) {
    TempDir dir;
    std::string times;
    for (const char* time : kSampleWireframeTimes) times += std::string(" --time ") + time;
    const std::string sample = shellQuoted(binaryPath("demo/sample.dpk"));
    std::string out;
    for (const char* renderer : {"fixed", "shader"}) {
        const std::string path = dir.file(renderer);
        ASSERT_EQ(runCommand("mkdir " + shellQuoted(path), nullptr), 0);
        ASSERT_EQ(runCommand(kLineQuads + shellQuoted(binaryPath("qxrender")) + " --renderer " + renderer +
                                 " --size 640x360 --aspect 16:9" + times + " --out " +
                                 shellQuoted(path + "/frame-%05d.png") + " " + sample,
                             &out, true),
                  0)
            << out;
    }
    EXPECT_NE(out.find("lines wider than one pixel are drawn as two triangles each"), std::string::npos) << out;
    EXPECT_EQ(compareDirectories(dir.file("fixed"), dir.file("shader")),
              static_cast<int>(sizeof kSampleWireframeTimes / sizeof kSampleWireframeTimes[0]));
}

// The command-line form of the rule, for frames from elsewhere (a browser's): 0 within, 1 outside.
TEST(RenderGlPaths, TheFrameComparisonProgramAnswersByTheRule) {
    TempDir dir;
    const int w = 40, h = 30;
    std::vector<uint8_t> reference(w * h * 3, 90);
    for (int y = 15; y < h; ++y)   // a hard edge between two colours from row 15 down
        for (int x = 0; x < w; ++x) reference[(y * w + x) * 3] = 200;
    std::vector<uint8_t> edge = reference, spot = reference, many = reference;
    edge[(15 * w + 7) * 3] = 100;   // one pixel on the edge off by 100: allowed (1 of 1200 pixels)
    spot[(3 * w + 7) * 3] = 94;     // one pixel in a flat area off by 4: refused
    for (int x = 0; x < 4; ++x) many[(15 * w + x) * 3] = 150;   // 4 edge pixels: more than 0.1%
    const struct {
        const std::vector<uint8_t>* other;
        int status;
    } cases[] = {{&reference, 0}, {&edge, 0}, {&spot, 1}, {&many, 1}};
    writeFileBytes(dir.file("reference.png"), pngOfPixels(w, h, reference.data()));
    for (const auto& c : cases) {
        writeFileBytes(dir.file("other.png"), pngOfPixels(w, h, c.other->data()));
        std::string out;
        EXPECT_EQ(runCommand(shellQuoted(binaryPath("qxframecompare")) + " " + shellQuoted(dir.file("reference.png")) +
                                 " " + shellQuoted(dir.file("other.png")),
                             &out),
                  c.status)
            << out;
    }
}

}   // namespace
