// The player built for the web (scripts/build-web.sh) in a real browser: the sample written out
// by `qxpack web` and served on 127.0.0.1, driven in Debian's headless Chromium by
// tests/web/drive.cjs (puppeteer-core from tests/web/package-lock.json, installed beside the web
// build by build-web.sh). Frames against qxrender, music against real time, picture against
// the audio output, and the messages of a broken or incomplete folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture_compare.h"
#include "test_media.h"
#include "test_support.h"

namespace {

std::string webDir() { return QX_WEB_BINARY_DIR; }
std::string samplePackage() { return binaryPath("demo/sample.dpk"); }

// Runs the browser driver over a folder; its one JSON line (or the failure it printed).
std::string drive(const std::string& folder, const std::string& arguments) {
    std::string output;
    const std::string command = "NODE_PATH=" + shellQuoted(webDir() + "/node/node_modules") + " node " +
                                shellQuoted(std::string(QX_SOURCE_DIR) + "/tests/web/drive.cjs") + " " +
                                shellQuoted(folder) + " " + arguments;
    const int status = runCommand(command, &output);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

// The number after "key": in a JSON line; NaN when missing.
double jsonNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Writes the sample's web folder (qxpack web, 4:3) into dir.
void writeSampleFolder(const std::string& dir) {
    std::string output;
    ASSERT_EQ(runCommand(binaryPath("qxpack") + " web " + shellQuoted(samplePackage()) + " " + shellQuoted(dir) +
                             " --aspect 4:3 --player " + shellQuoted(webDir()),
                         &output, true),
              0)
        << output;
}

class WebPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        writeSampleFolder(folder_->path);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static TempDir* folder_;
};
TempDir* WebPage::folder_ = nullptr;

TEST_F(WebPage, FolderHoldsThePagePlayerPackageAndMusic) {
    for (const char* name : {"index.html", "qxplayer.js", "qxplayer.wasm", "sample.dpk", "sample.xm"})
        EXPECT_TRUE(fileExists(folder_->file(name))) << name;
    EXPECT_EQ(readFileBytes(folder_->file("sample.dpk")), readFileBytes(samplePackage()));
    const Bytes page = readFileBytes(folder_->file("index.html"));
    const std::string text(page.begin(), page.end());
    EXPECT_NE(text.find("{\"package\": \"sample.dpk\", \"music\": \"sample.xm\", \"aspect\": \"4:3\"}"),
              std::string::npos);
}

// A frame of the sample drawn by the page's test entry at the window's shape (320 x 240),
// against qxrender's shader renderer at the same size and shape, by the renderers' rule.
// options: drive.cjs's (mesa, triangles); renderer: a word the WebGL renderer's name holds.
struct WebFrameCase {
    const char* time;
    const char* options;
    const char* renderer;
};

void expectFrameMatches(const std::string& folder, const WebFrameCase& c) {
    SCOPED_TRACE(std::string(c.time) + " " + c.options);
    TempDir out;
    const std::string browser = out.file("web.png"), native = out.file("native.png");
    const std::string result =
        drive(folder, std::string("frame ") + c.time + " 320 240 " + shellQuoted(browser) + " " + c.options);
    EXPECT_NE(result.find("\"title\":\"frame " + std::string(c.time) + " ready\""), std::string::npos) << result;
    EXPECT_NE(result.find(c.renderer), std::string::npos) << result;
    std::string output;
    ASSERT_EQ(runCommand(binaryPath("qxrender") + " --renderer shader --size 320x240 --aspect 4:3 --time " + c.time +
                             " --out " + shellQuoted(native) + " " + shellQuoted(samplePackage()),
                         &output, true),
              0)
        << output;
    const Picture web = pngRead(browser), reference = pngRead(native);
    ASSERT_EQ(web.width, 320);
    ASSERT_EQ(web.height, 240);
    ASSERT_EQ(reference.width, 320);
    const PictureDifference d = pictureCompare(reference, web);
    EXPECT_TRUE(pictureDifferenceAcceptable(d)) << pictureDifferenceText(d);
}

// WebGL on Mesa's software OpenGL, the rasteriser qxrender draws with: every scene, from the
// title over Dawn to Dusk's fog, and the wire shells of Grid with their 1.5-pixel lines drawn by
// the context and, as on a WebGL that draws no wide lines, as two triangles each.
TEST_F(WebPage, FramesMatchTheNativeRendererOverTheWholeDemo) {
    const WebFrameCase cases[] = {
        {"150", "mesa", "llvmpipe"},  {"700", "mesa", "llvmpipe"},  {"1300", "mesa", "llvmpipe"},
        {"2000", "mesa", "llvmpipe"}, {"2000", "mesa triangles", "llvmpipe"},
        {"2450", "mesa triangles", "llvmpipe"}, {"3000", "mesa", "llvmpipe"},
        {"4100", "mesa", "llvmpipe"}, {"5000", "mesa", "llvmpipe"},  {"6400", "mesa", "llvmpipe"},
        {"7300", "mesa", "llvmpipe"}, {"8300", "mesa", "llvmpipe"},
    };
    for (const WebFrameCase& c : cases) expectFrameMatches(folder_->path, c);
}

// WebGL on SwiftShader, the software WebGL a machine without a GPU display has. Its rasteriser
// places some triangle edges and filters mipmapped textures a little differently from Mesa's
// (the frames above show the page itself draws as the native renderer does): frames without
// minified textures or many small triangles keep to the rule.
TEST_F(WebPage, FramesMatchTheNativeRendererOnSwiftShader) {
    const WebFrameCase cases[] = {{"150", "", "SwiftShader"}, {"1300", "", "SwiftShader"}};
    for (const WebFrameCase& c : cases) expectFrameMatches(folder_->path, c);
}

// The demo is built a slice of each browser frame with a loading frame between slices, so the
// page shows the loading scene moving on while the demo builds, and then plays.
TEST_F(WebPage, LoadingSceneMovesOnWhileTheDemoBuilds) {
    const std::string result = drive(folder_->path, "loading 480 270");
    ASSERT_EQ(result.find("failure"), std::string::npos) << result;
    EXPECT_NE(result.find("\"title\":\"playing\""), std::string::npos) << result;
    // The frame at 0% before the build, and frames between its slices.
    EXPECT_GE(jsonNumber(result, "loadingFrames"), 3) << result;
    EXPECT_NE(result.find("\"progress\":[0,"), std::string::npos) << result;
    EXPECT_GE(jsonNumber(result, "lastProgress"), 50) << "the last loading frame shows the build well on: " << result;
    EXPECT_GE(jsonNumber(result, "differentPictures"), 2) << "the canvas showed one picture all along: " << result;
}

// Over three seconds of playing, the music decoded keeps pace with real time, and every frame
// shows the demo time of the music coming out of the speakers at that moment.
TEST_F(WebPage, MusicPlaysInRealTimeAndThePictureFollowsIt) {
    const std::string result = drive(folder_->path, "play 3");
    ASSERT_EQ(result.find("failure"), std::string::npos) << result;
    EXPECT_NEAR(jsonNumber(result, "ratio"), 1.0, 0.05) << result;
    EXPECT_GT(jsonNumber(result, "samples"), 10) << result;
    EXPECT_LT(jsonNumber(result, "worstSyncMs"), 1000.0 / 60.0) << result;
}

// A package cut short: the page says what is wrong instead of showing an empty canvas.
TEST_F(WebPage, TruncatedPackageShowsItsError) {
    TempDir broken;
    writeSampleFolder(broken.path);
    Bytes package = readFileBytes(broken.file("sample.dpk"));
    package.resize(package.size() / 3);
    writeFileBytes(broken.file("sample.dpk"), package);
    const std::string result = drive(broken.path, "error");
    EXPECT_NE(result.find("\"title\":\"error\""), std::string::npos) << result;
    EXPECT_NE(result.find("\"canvasShown\":false"), std::string::npos) << result;
    EXPECT_NE(result.find("Error"), std::string::npos) << result;
}

// Music missing from the server: named on the page.
TEST_F(WebPage, MissingMusicShowsItsError) {
    TempDir incomplete;
    writeSampleFolder(incomplete.path);
    std::remove(incomplete.file("sample.xm").c_str());
    const std::string result = drive(incomplete.path, "error");
    EXPECT_NE(result.find("\"title\":\"error\""), std::string::npos) << result;
    EXPECT_NE(result.find("sample.xm: 404"), std::string::npos) << result;
}

TEST(QxpackWeb, RefusesAPackageWhoseMusicIsMissing) {
    TempDir dir, out;
    std::string output;
    runCommand("cp " + shellQuoted(samplePackage()) + " " + shellQuoted(dir.path), &output);
    const int status = runCommand(binaryPath("qxpack") + " web " + shellQuoted(dir.file("sample.dpk")) + " " +
                                      shellQuoted(out.path) + " --player " + shellQuoted(webDir()),
                                  &output, true);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("music \"sample.xm\" is neither beside the package"), std::string::npos) << output;
    EXPECT_FALSE(fileExists(out.file("index.html")));
}

}   // namespace
