// qxpack build-dir: a demo source directory becomes the package the player plays — documents
// compiled as `qxpack xmlz` compiles them, models converted as `qxpack mesh` converts them,
// images as they are, the music copied beside the package — and a directory with problems is
// refused with every problem named by its source file and line, writing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player_harness.h"
#include "test_media.h"
#include "test_support.h"

namespace {

// A box from (0, 0, 0) to (2, 1, 4) in OBJ, without normals or coordinates.
const char kTowerObj[] =
    "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 4\nv 2 0 4\nv 2 1 4\nv 0 1 4\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";

// A square in OBJ, without normals.
const char kSquareObj[] = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";

// A 2 x 2 uncompressed 24-bit BMP.
Bytes tinyBmp() {
    Bytes bmp(54 + 16, 0x80);
    std::fill(bmp.begin(), bmp.begin() + 54, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    le32(2, uint32_t(bmp.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, 2);
    le32(22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

// A module libmodplug plays: one pattern, one held square-wave note.
Bytes tinyModule() { return moduleOneNote(); }

// The red square demo with comments and a named material, its music named "tune.mod".
std::string squareSource() {
    std::vector<std::string> sections(13);
    sections[2] = "<!-- the only mesh --><mesh filename=\"square.mesh\"/>";
    sections[6] = "<image filename=\"wall.bmp\"/>";
    sections[9] = "<m qx:name=\"red\" type=\"14\">" + constantParams({1, 0, 0, 1}) + "</m>";
    sections[11] = "<scene><item type=\"0\" object=\"1\" material=\"@red\">" +
                   constantParams({0, 0, -5, 0, 0, 0, 1, 1, 1}) + "<v value=\"0\"/><t value=\"0\"/></item></scene>";
    sections[12] = singleEntryTimeline(100);
    return descriptionXml(sections, "tune.mod");
}

class QxpackBuildDir : public ::testing::Test {
protected:
    TempDir source, out;
    std::string messages;

    void SetUp() override {
        writeFileBytes(source.file("demo.xml"), bytesOf(squareSource()));
        writeFileBytes(source.file("loading.xml"), bytesOf(shortDemoXml(100)));
        writeFileBytes(source.file("square.obj"), bytesOf(kSquareObj));
        writeFileBytes(source.file("wall.bmp"), tinyBmp());
        writeFileBytes(source.file("tune.mod"), tinyModule());
        writeFileBytes(source.file("notes.txt"), bytesOf("left out"));
    }

    int buildDir(const std::string& output) {
        messages.clear();
        return runCommand(binaryPath("qxpack") + " build-dir '" + source.path + "' '" + output + "'", &messages, true);
    }

    std::string run(const std::string& arguments) {
        std::string text;
        EXPECT_EQ(runCommand(binaryPath("qxpack") + " " + arguments, &text, true), 0) << arguments << "\n" << text;
        return text;
    }
};

}   // namespace

TEST_F(QxpackBuildDir, PacksWhatTheToolsMakeOfEachFileAndCopiesTheMusic) {
    ASSERT_EQ(buildDir(out.file("demo.dpk")), 0) << messages;
    EXPECT_EQ(messages, out.file("demo.dpk") + ": 4 entries, " +
                            std::to_string(readFileBytes(out.file("demo.dpk")).size()) + " bytes; music tune.mod\n");

    // Entry order: the documents, then the rest in name order; notes.txt and the music are not entries.
    const std::string listing = run("list " + out.file("demo.dpk"));
    std::vector<std::string> names;
    for (const std::string& line : logLines(listing)) names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"loading.xmlz", "demo.xmlz", "square.mesh", "wall.bmp"})) << listing;

    // Each entry is byte for byte what the single tools make of its file.
    run("xmlz " + source.file("demo.xml") + " " + out.file("demo.xmlz"));
    run("mesh " + source.file("square.obj") + " " + out.file("square.mesh"));
    run("extract " + out.file("demo.dpk") + " " + out.file("x") + "/");
    EXPECT_EQ(readFileBytes(out.file("x/demo.xmlz")), readFileBytes(out.file("demo.xmlz")));
    EXPECT_EQ(readFileBytes(out.file("x/square.mesh")), readFileBytes(out.file("square.mesh")));
    EXPECT_EQ(readFileBytes(out.file("x/wall.bmp")), tinyBmp());
    EXPECT_EQ(readFileBytes(out.file("tune.mod")), tinyModule());
    EXPECT_EQ(run("check " + out.file("demo.dpk")), "");
}

TEST_F(QxpackBuildDir, EveryProblemIsNamedByItsSourceLineAndNothingIsWritten) {
    // Line 5 loses its "type", line 6 names a curve that does not exist (a warning).
    const std::string broken =
        "<?xml version=\"1.0\"?>\n<s0/><s1/><s2/><s3/><s4/><s5/><s6/><s7/><s8/>\n"
        "<s9>\n<!-- two materials -->\n"
        "<m><p type=\"static\" value=\"1\"/></m>\n"
        "<m type=\"14\"><p type=\"dynamic\" value=\"9\"/></m>\n"
        "</s9>\n<s10/><s11/><s12/>\n";
    writeFileBytes(source.file("demo.xml"), bytesOf(broken));
    writeFileBytes(out.file("demo.dpk"), bytesOf("an older package"));
    EXPECT_EQ(buildDir(out.file("demo.dpk")), 1);
    const std::vector<std::string> lines = logLines(messages);
    ASSERT_EQ(lines.size(), 3u) << messages;
    EXPECT_EQ(lines[0].rfind("error: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("demo.xml:5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("missing attribute \"type\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("warning: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("demo.xml:6"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], source.path + ": 1 error; nothing written");
    EXPECT_EQ(readFileBytes(out.file("demo.dpk")), bytesOf("an older package"));
}

TEST_F(QxpackBuildDir, RefusesDirectoriesThatCannotMakeAPackage) {
    struct Case {
        std::string file;   // written (or, with empty content, removed) before building
        std::string content;
        std::string expected;   // part of the error line
    };
    const std::vector<Case> cases = {
        {"demo.xml", "", "demo.xml: missing: a demo source directory needs one"},
        {"square.mesh", "anything", "square.obj: makes the entry square.mesh, which square.mesh makes already"},
        {"square.obj", "v 1 2\nf 9 9 9\n", "square.obj"},
        {"a-name-far-too-long-for-a-package.png", "x", "is longer than 31 bytes"},
        {"demo.xml", "<a><!-- open", "demo.xml:1:"},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.content.empty())
            std::remove(source.file(c.file).c_str());
        else
            writeFileBytes(source.file(c.file), bytesOf(c.content));
        EXPECT_EQ(buildDir(out.file("bad.dpk")), 1) << c.file;
        EXPECT_NE(messages.find(c.expected), std::string::npos) << messages;
        EXPECT_TRUE(readFileBytes(out.file("bad.dpk")).empty()) << c.file;
        std::remove(source.file(c.file).c_str());
    }
    std::string usage;
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " build-dir " + source.path, &usage, true), 2);
}

// models.txt gives each model the options of `qxpack mesh`: the entries are what that command
// makes with them, for two models of different shapes and options; a model without a line
// keeps the defaults.
TEST_F(QxpackBuildDir, ModelsTxtGivesEachModelItsConversionOptions) {
    writeFileBytes(source.file("tower.obj"), bytesOf(kTowerObj));
    writeFileBytes(source.file("plain.obj"), bytesOf(kTowerObj));
    writeFileBytes(source.file("models.txt"), bytesOf("# how the models are converted\n"
                                                      "square.obj  --uv-sets 3 --scale 2   # the floor\n"
                                                      "\n"
                                                      "tower.obj\t--rotate -90 --center\n"));
    ASSERT_EQ(buildDir(out.file("demo.dpk")), 0) << messages;
    run("extract " + out.file("demo.dpk") + " " + out.file("x") + "/");
    struct Case {
        const char* model;
        const char* options;   // as models.txt gives them
        const char* info;      // what `qxpack mesh --info` says of the entry
    };
    const Case cases[] = {
        {"square", "--uv-sets 3 --scale 2",
         "4 vertices, 2 triangles, 3 coordinate sets; x -2 to 2, y -2 to 2, z 0 to 0 (size 4 x 4 x 0)"},
        {"tower", "--rotate -90 --center",
         "8 vertices, 12 triangles, 1 coordinate set; x -1 to 1, y -2 to 2, z -0.5 to 0.5 (size 2 x 4 x 1)"},
        {"plain", "", "8 vertices, 12 triangles, 1 coordinate set; x 0 to 2, y 0 to 1, z 0 to 4 (size 2 x 1 x 4)"},
    };
    for (const Case& c : cases) {
        const std::string model = source.file(std::string(c.model) + ".obj");
        const std::string made = out.file(std::string(c.model) + ".mesh");
        EXPECT_EQ(run("mesh " + model + " " + made + " " + c.options), made + ": " + c.info + "\n") << c.model;
        EXPECT_EQ(run("mesh --info " + model + " " + c.options), model + ": " + c.info + "\n") << c.model;
        EXPECT_EQ(readFileBytes(out.file("x/" + std::string(c.model) + ".mesh")), readFileBytes(made)) << c.model;
    }
}

// A line of models.txt that names no model of the directory, names one twice or gives a bad or
// unknown option is an error at its line, and nothing is written.
TEST_F(QxpackBuildDir, AMistakeInModelsTxtIsAnErrorAtItsLine) {
    struct Case {
        const char* text;       // models.txt
        const char* expected;   // the error after "error: DIR/models.txt:"
    };
    const Case cases[] = {
        {"ghost.obj --center\n", "1: ghost.obj is not a model file of this directory"},
        {"# sets\n\nsquare.obj --scale 0\n", "3: square.obj: --scale takes a number above 0"},
        {"square.obj --uv-sets 2 --flip\n", "1: square.obj: unknown option --flip"},
        {"square.obj --rotate 90,x\n", "1: square.obj: --rotate takes degrees about x, y and z: X,Y,Z"},
        {"square.obj --center\nsquare.obj --uv-sets 2\n", "2: square.obj has a line already"},
        {"notes.txt --center\n", "1: notes.txt is not a model file of this directory"},
    };
    for (const Case& c : cases) {
        writeFileBytes(source.file("models.txt"), bytesOf(c.text));
        EXPECT_EQ(buildDir(out.file("bad.dpk")), 1) << c.text;
        const std::string wanted = "error: " + source.file("models.txt") + ":" + c.expected;
        EXPECT_NE(messages.find(wanted), std::string::npos) << c.text << "\n" << messages;
        EXPECT_TRUE(readFileBytes(out.file("bad.dpk")).empty()) << c.text;
    }
}
