// The authoring guide (docs/authoring.md): every example it shows comes from a file the tests
// pack, check and draw — the sample demo or one of docs/examples — and the examples of
// docs/examples pass the strict check and draw what the guide says they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_media.h"
#include "test_support.h"

namespace {

std::string sourceFile(const std::string& path) {
    const Bytes bytes = readFileBytes(std::string(QX_SOURCE_DIR) + "/" + path);
    return std::string(bytes.begin(), bytes.end());
}

// XML as the examples are compared: comments gone, blanks between tags gone, other runs of
// blanks one space.
std::string normalizedXml(const std::string& text) {
    std::string out = std::regex_replace(text, std::regex("<!--[\\s\\S]*?-->"), "");
    out = std::regex_replace(out, std::regex("\\s+"), " ");
    out = std::regex_replace(out, std::regex("> <"), "><");
    out = std::regex_replace(out, std::regex("^ | $"), "");
    return out;
}

std::string normalizedBlanks(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("\\s+"), " "), std::regex("^ | $"), "");
}

// Indented code blocks of a Markdown text (lines of four or more blanks after a blank line),
// each without its common indentation and cut into pieces at lines that are only "...".
std::vector<std::string> codePieces(const std::string& markdown) {
    std::vector<std::string> pieces;
    std::istringstream in(markdown);
    std::string line, previous = "", piece;
    size_t indent = 0;
    bool inside = false;
    auto flush = [&] {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
    };
    while (std::getline(in, line)) {
        const size_t blanks = line.find_first_not_of(' ');
        const bool code_line = blanks != std::string::npos && blanks >= 4;
        if (!inside && code_line && previous.find_first_not_of(' ') == std::string::npos) {
            inside = true;
            indent = blanks;
        } else if (inside && !code_line) {
            inside = false;
            flush();
        }
        if (inside) {
            const std::string text = line.substr(std::min(indent, blanks));
            if (text.find_first_not_of(' ') != std::string::npos && text.substr(text.find_first_not_of(' ')) == "...")
                flush();
            else
                piece += text + "\n";
        }
        previous = line;
    }
    flush();
    return pieces;
}

const char* const kExampleSources[] = {"demo/demo.xml", "demo/loading.xml", "docs/examples/topdown.xml",
                                       "docs/examples/overlay.xml"};
const char* const kExampleMeshes[] = {"floor", "fullscreen"};

TEST(Guide, EveryExampleComesFromAFileTheTestsBuild) {
    const std::vector<std::string> pieces = codePieces(sourceFile("docs/authoring.md"));
    ASSERT_GT(pieces.size(), 20u);
    std::vector<std::string> sources;
    for (const char* path : kExampleSources) sources.push_back(normalizedXml(sourceFile(path)));
    std::vector<std::string> meshes;
    for (const char* name : kExampleMeshes)
        meshes.push_back(normalizedBlanks(sourceFile(std::string("docs/examples/") + name + ".obj")));
    std::string map;
    ASSERT_EQ(runCommand(binaryPath("qxpack") + " xmlz --map " + QX_SOURCE_DIR + "/demo/demo.xml", &map), 0);

    int xml = 0, obj = 0, listing = 0;
    for (const std::string& piece : pieces) {
        if (piece[0] == '<') {
            ++xml;
            const std::string wanted = normalizedXml(piece);
            bool found = false;
            for (const std::string& source : sources) found = found || source.find(wanted) != std::string::npos;
            EXPECT_TRUE(found) << "not in any example source:\n" << piece;
        } else if (piece[0] == '#' || piece.rfind("v ", 0) == 0) {
            ++obj;
            const std::string wanted = normalizedBlanks(piece);
            bool found = false;
            for (const std::string& mesh : meshes) found = found || mesh.find(wanted) != std::string::npos;
            EXPECT_TRUE(found) << "not in any example mesh:\n" << piece;
        } else if (piece.rfind("section", 0) == 0 || piece.find("  handle") != std::string::npos ||
                   std::regex_search(piece, std::regex("^ +[0-9]+ +[a-z]+ +[0-9]+ "))) {
            ++listing;
            std::istringstream lines(piece);
            std::string line;
            while (std::getline(lines, line))
                EXPECT_NE(map.find(line + "\n"), std::string::npos) << "not in the map: " << line;
        }
    }
    EXPECT_GE(xml, 20);
    EXPECT_GE(obj, 1);
    EXPECT_GE(listing, 2);
}

// Pixels of a colour (within 8 of it) in the rows from y0 to y1.
int countColour(const Picture& p, int y0, int y1, int r, int g, int b) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::vector<int> c = p.at(x, y);
            if (std::abs(c[0] - r) <= 8 && std::abs(c[1] - g) <= 8 && std::abs(c[2] - b) <= 8) ++count;
        }
    return count;
}

class GuideExample : public ::testing::Test {
protected:
    TempDir dir;

    // Packs docs/examples/NAME.xml as demo and loading scene with the example meshes, checks it
    // strictly (notes allowed) and draws the times into NAME-TIME.png.
    void packCheckDraw(const std::string& name, const std::vector<int>& times) {
        std::string out;
        std::string entries;
        for (const char* mesh : kExampleMeshes) {
            ASSERT_EQ(runCommand(binaryPath("qxpack") + " mesh " + QX_SOURCE_DIR + "/docs/examples/" + mesh + ".obj " +
                                     dir.file(std::string(mesh) + ".mesh"),
                                 &out, true),
                      0)
                << out;
            entries += " " + dir.file(std::string(mesh) + ".mesh");
        }
        ASSERT_EQ(runCommand(binaryPath("qxpack") + " xmlz " + QX_SOURCE_DIR + "/docs/examples/" + name + ".xml " +
                                 dir.file("demo.xmlz"),
                             &out, true),
                  0)
            << out;
        ASSERT_EQ(runCommand(binaryPath("qxpack") + " build " + dir.file(name + ".dpk") + " " + dir.file("demo.xmlz") +
                                 " loading.xmlz=" + dir.file("demo.xmlz") + entries,
                             &out, true),
                  0)
            << out;
        ASSERT_EQ(runCommand(binaryPath("qxpack") + " check --strict " + dir.file(name + ".dpk"), &out, true), 0)
            << out;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) EXPECT_EQ(line.rfind("note: ", 0), 0u) << line;
        std::string command = binaryPath("qxrender") + " --size 320x240 --out " + dir.file(name + "-%d.png");
        for (int t : times) command += " --time " + std::to_string(t);
        ASSERT_EQ(runCommand(command + " " + dir.file(name + ".dpk"), &out, true), 0) << out;
    }
};

TEST_F(GuideExample, TopDownCameraCopiesAndAnEntryThatIncludesItsEnd) {
    packCheckDraw("topdown", {50, 150, 151});
    for (int t : {50, 150}) {
        const Picture p = pngRead(dir.file("topdown-" + std::to_string(t) + ".png"));
        ASSERT_EQ(p.width, 320);
        // Seen from above: the tiles at z = -2 in the upper half, the marker at z = +2 in the
        // lower half, the grey floor around them, nothing beyond it.
        EXPECT_GT(countColour(p, 0, 120, 255, 0, 0), 4 * 200) << "time " << t;
        EXPECT_EQ(countColour(p, 120, 240, 255, 0, 0), 0) << "time " << t;
        EXPECT_GT(countColour(p, 120, 240, 0, 255, 0), 200) << "time " << t;
        EXPECT_EQ(countColour(p, 0, 120, 0, 255, 0), 0) << "time " << t;
        EXPECT_GT(countColour(p, 0, 240, 128, 128, 128), 10000) << "time " << t;
        EXPECT_EQ(countColour(p, 0, 10, 0, 0, 0), 320 * 10) << "time " << t;
    }
    // From 151 the second entry shows the bare floor.
    const Picture bare = pngRead(dir.file("topdown-151.png"));
    EXPECT_EQ(countColour(bare, 0, 240, 255, 0, 0), 0);
    EXPECT_EQ(countColour(bare, 0, 240, 0, 255, 0), 0);
    EXPECT_GT(countColour(bare, 0, 240, 128, 128, 128), 10000);
}

TEST_F(GuideExample, AFullScreenQuadFlashesOnTheBeat) {
    // A second of a 440 Hz tone.
    const Bytes tone = wavStereo(44100, [](int i) {
        const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / 44100.0));
        return std::make_pair(v, v);
    });
    ASSERT_TRUE(oggEncode(tone, dir.file("tone.wav"), dir.file("tune.ogg"), 0))
        << "oggenc (vorbis-tools) makes the example's music";
    packCheckDraw("overlay", {0, 30, 100, 101});
    // On the beat (0, 100) the flash adds 0.8 to every pixel of the picture; between beats
    // (30) only the blue floor shows; one unit after the beat the flash has faded a little.
    for (int t : {0, 100}) {
        const Picture p = pngRead(dir.file("overlay-" + std::to_string(t) + ".png"));
        int dark = 0;
        for (size_t i = 0; i < p.rgb.size(); ++i) dark += p.rgb[i] < 200;
        EXPECT_EQ(dark, 0) << "time " << t;
    }
    const Picture between = pngRead(dir.file("overlay-30.png"));
    EXPECT_GT(countColour(between, 0, 240, 26, 51, 153), 5000);
    EXPECT_GT(countColour(between, 0, 240, 0, 0, 0), 20000);
    const Picture after = pngRead(dir.file("overlay-101.png"));
    EXPECT_NEAR(after.at(0, 0)[0], 0.76 * 255, 2);
}

}   // namespace
