// Problems: one record per finding, written one way. A source with an error, a warning, a note
// and a parse error gives the same lines through every front end — `qxpack check` on the
// directory, `build-dir`, `xmlz`, the preview's loader — and its package the same findings
// through `qxpack check` and qxrender, named by the document's lines there.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "description.h"
#include "description_fixture.h"
#include "preview.h"
#include "problems.h"
#include "source_compile.h"
#include "source_dir.h"
#include "test_media.h"
#include "test_support.h"

using namespace qx;

namespace {

// The values of a problem stand in this order: level, document, source file, line, section,
// record, text. An empty name, a line of 0, a section of -1 and a record of 0 each mean that the
// part is not known and is left out of the line.
struct LineCase {
    Problem problem;
    const char* line;   // problemLine
};

TEST(Problems, OneLineNamesTheLevelTheFileTheRecordAndTheLine) {
    const LineCase cases[] = {
        {{kProblemError, "demo.xmlz", "", 40, 9, 3, "missing attribute \"type\""},
         "error: demo.xmlz: section 9, record 3 (line 40): missing attribute \"type\""},
        {{kProblemWarning, "demo.xmlz", "", 13, 13, 0, "music file \"a.xm\" is missing"},
         "warning: demo.xmlz: section 13 (line 13): music file \"a.xm\" is missing"},
        {{kProblemNote, "demo.xmlz", "", 0, 12, 1, "entry 2, starts at time 50"},
         "note: demo.xmlz: section 12, record 1: entry 2, starts at time 50"},
        {{kProblemError, "loading.xmlz", "", 12, -1, 0, "the XML does not parse"},
         "error: loading.xmlz: line 12: the XML does not parse"},
        {{kProblemError, "demo.xmlz", "", 0, -1, 0, "missing from the package"},
         "error: demo.xmlz: missing from the package"},
        {{kProblemError, "demo.xmlz", "demo.xml", 43, 9, 3, "missing attribute \"type\""},
         "error: demo.xml:43: section 9, record 3: missing attribute \"type\""},
        {{kProblemWarning, "demo.xmlz", "demo.xml", 0, -1, 0, "2 top-level elements after section 13"},
         "warning: demo.xml: 2 top-level elements after section 13"},
        {{kProblemError, "", "demo.xml", 2, -1, 0, "unknown name \"ring\""}, "error: demo.xml:2: unknown name \"ring\""},
        {{kProblemError, "", "", 0, -1, 0, "square.obj: no meshes"}, "error: square.obj: no meshes"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(problemLine(c.problem), c.line);
}

TEST(Problems, CountedAndOrderedByLevelNeverByText) {
    // The last record's line number is lower than that of the other warning and the note's text
    // begins with "error: ", so an order taken from lines or from text would give another result
    // than one taken from the level.
    std::vector<Problem> problems = {
        {kProblemError, "loading.xmlz", "", 1, -1, 0, "first"},   // before the range ordered
        {kProblemNote, "demo.xmlz", "", 5, 12, 1, "error: a note that reads like an error"},
        {kProblemWarning, "demo.xmlz", "", 3, 11, 1, "w1"},
        {kProblemError, "demo.xmlz", "", 4, 9, 1, "e1"},
        {kProblemWarning, "demo.xmlz", "", 2, 8, 1, "w2"},
    };
    EXPECT_EQ(problemCount(problems, kProblemError), 2u);
    EXPECT_EQ(problemCount(problems, kProblemWarning), 2u);
    EXPECT_EQ(problemCount(problems, kProblemNote), 1u);
    problemsOrder(&problems, 1);
    std::vector<std::string> texts;
    for (const Problem& p : problems) texts.push_back(p.text);
    const std::vector<std::string> expected = {"first", "e1", "w1", "w2", "error: a note that reads like an error"};
    EXPECT_EQ(texts, expected);
}

TEST(Problems, ASourceNamesItsOwnLinesInTheRecordAndInTheText) {
    // Line 3 of the result is line 5 of the source: a comment of two lines went before it.
    const std::string source = "<?xml version=\"1.0\"?>\n<a>\n<!-- one\ntwo -->\n<b/>\n  <!--x--> <c/>\n</a>\n";
    CompiledSource compiled;
    std::vector<Problem> found;
    ASSERT_TRUE(sourceCompile(source, "demo.xml", &compiled, &found));
    const LineCase cases[] = {
        {{kProblemError, "demo.xmlz", "", 4, 0, 1, "missing attribute \"type\""},
         "error: demo.xml:5: section 0, record 1: missing attribute \"type\""},
        {{kProblemError, "demo.xmlz", "", 5, -1, 0, "the text has a \"<\" that starts no markup"},
         "error: demo.xml:6: the text has a \"<\" that starts no markup"},
        {{kProblemError, "demo.xmlz", "", 0, -1, 0, "no section 12"}, "error: demo.xml: no section 12"},
        {{kProblemWarning, "demo.xmlz", "", 99, 0, 0, "beyond the text"},
         "warning: demo.xml:99: section 0: beyond the text"},
        {{kProblemNote, "demo.xmlz", "", 0, -1, 0, "outline 3: not a line"}, "note: demo.xml: outline 3: not a line"},
        {{kProblemError, "demo.xmlz", "", 5, -1, 0, "the XML does not parse: <b> opened on line 4 is closed by </a> on line 6"},
         "error: demo.xml:6: the XML does not parse: <b> opened on line 5 is closed by </a> on line 7"},
    };
    for (const LineCase& c : cases) {
        // Mapping changes the record in place; the copy keeps the original level to compare with.
        Problem mapped = c.problem;
        problemMapToSource(&mapped, "demo.xml", compiled.source_line);
        EXPECT_EQ(problemLine(mapped), c.line);
        EXPECT_EQ(mapped.level, c.problem.level);
    }
}

// The source every front end reads: demo.xml with an error (a material without "type"), a
// warning (an item naming mesh 9) and a note (an entry starting where the one before ends),
// after a comment of two lines; loading.xml that does not parse.
class ProblemsEverywhere : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        DescriptionText d;
        d.sections[9] = "<m><p type=\"static\" value=\"1\"/></m>";
        // The item names mesh 9, which this description does not have. That is the warning.
        d.sections[11] = "<scene>" + item(0, 9, 1) + "</scene>";
        // Both entries are 50 long with no space between them, so the second starts at 50, exactly
        // where the first ends. That is the note.
        d.sections[12] = "<track>" + entry(1, 0, 50) + entry(1, 0, 50) + "</track>";
        std::string demo = d.text();
        demo.insert(demo.find('\n') + 1, "<!-- one error, one warning, one note\n     and a parse error beside -->\n");
        ASSERT_EQ(runCommand("mkdir '" + dir.file("source") + "'", nullptr), 0);
        writeFileBytes(dir.file("source/demo.xml"), bytesOf(demo));
        writeFileBytes(dir.file("source/loading.xml"), bytesOf("<?xml version=\"1.0\"?>\n<!-- two\nlines -->\n<s0>\n</a>\n"));
    }
};

// The lines of an output that are problems (the counts after them left out).
std::vector<std::string> problemLines(const std::string& output) {
    // A prefix counts only at the very start of a line, so a summary such as "source: 2 errors, 1
    // warning" is not taken for a problem.
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("error: ", 0) == 0 || line.rfind("warning: ", 0) == 0 || line.rfind("note: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The text starts with the section and record so that the package's form can be made from it by
// putting the line number in after them. Entry 1 covers 0 to 50 with its end included, as 50 is no
// multiple of 100. Time 50 therefore still belongs to it, and entry 2 is first seen at 51, one
// unit after its own start.
const char kNote[] =
    "section 12, record 1: entry 2, starts at time 50, where entry 1 ends: an entry includes its end time (unless it "
    "is a multiple of 100), so this one is drawn from 51, at its local time 1";

TEST_F(ProblemsEverywhere, EveryFrontEndPrintsTheSameLines) {
    // The order is part of what is tested: loading.xml comes before demo.xml, and within demo.xml
    // the error, the warning and the note follow by level.
    const std::vector<std::string> source_lines = {
        "error: loading.xml:5: the XML does not parse: Error reading end tag.: <s0> opened on line 4 is closed by "
        "</a> on line 5",
        "error: demo.xml:13: section 9, record 1: missing attribute \"type\"",
        "warning: demo.xml:15: section 11, record 1: item 1, \"object\" names mesh 9, which does not exist",
        std::string("note: demo.xml:16: ") + kNote,
    };
    const std::string qxpack = binaryPath("qxpack");
    std::string out;
    // Errors in the description make the exit status 1; the output is still complete, with the
    // problems of both documents.
    EXPECT_EQ(runCommand(qxpack + " check '" + dir.file("source") + "'", &out), 1);
    EXPECT_EQ(problemLines(out), source_lines) << out;
    EXPECT_NE(out.find("source: 2 errors, 1 warning\n"), std::string::npos) << out;

    EXPECT_EQ(runCommand(qxpack + " build-dir '" + dir.file("source") + "' '" + dir.file("out.dpk") + "'", &out), 1);
    EXPECT_EQ(problemLines(out), source_lines) << out;

    // xmlz reports on standard error, run where check names the files.
    std::string loading_out, demo_out;
    // Running inside the source directory makes the messages say "loading.xml" and not a long
    // path, so they can be compared with the lines above. The redirection puts standard error into
    // the captured text.
    EXPECT_EQ(runCommand("cd '" + dir.file("source") + "' && " + qxpack + " xmlz loading.xml ../loading.xmlz 2>&1",
                         &loading_out),
              1);   // XML that does not parse is not written
    EXPECT_FALSE(fileExists(dir.file("loading.xmlz")));
    // A document that parses is written and the status is 0, even though an error is reported in
    // it. The package further down is built from this demo.xmlz, so this command has to run before
    // it.
    EXPECT_EQ(runCommand("cd '" + dir.file("source") + "' && " + qxpack + " xmlz demo.xml ../demo.xmlz 2>&1", &demo_out),
              0);
    // Each run reports on one document, so the outputs are joined in the order in which check
    // lists them.
    EXPECT_EQ(problemLines(loading_out + demo_out), source_lines) << loading_out << demo_out;

    // The assembler is set by a free function and not on one source, so it outlives this block
    // unless it is taken away again, as is done once the preview's problems have been compared.
    previewSetDirectoryAssembler(sourceDirAssemble);
    PreviewSource source;
    std::string error;
    ASSERT_TRUE(previewSourceResolve(dir.file("source"), &source, &error)) << error;
    PreviewDemo demo{};
    RenderCaps caps = renderCapsDefaults();
    std::vector<Problem> problems;
    // The build fails because of the two errors, but the list still has to be filled with the
    // warning and the note as well.
    EXPECT_FALSE(previewDemoBuild(source, &caps, nullptr, &demo, &problems));
    std::vector<std::string> preview_lines;
    for (const Problem& p : problems) preview_lines.push_back(problemLine(p));
    EXPECT_EQ(preview_lines, source_lines);
    EXPECT_EQ(problemCount(problems, kProblemError), 2u);
    previewSetDirectoryAssembler(nullptr);

    // The package of the same documents names the documents' own lines: the comments are gone.
    writeFileBytes(dir.file("loading.xmlz"), compressText("<?xml version=\"1.0\"?>\n\n<s0>\n</a>\n"));
    // demo.xmlz is the one written by the xmlz command above. loading.xmlz had to be made by hand
    // because that command refuses XML that does not parse; its blank second line stands where the
    // comment was.
    ASSERT_EQ(runCommand(qxpack + " build '" + dir.file("demo.dpk") + "' '" + dir.file("loading.xmlz") + "' '" +
                             dir.file("demo.xmlz") + "'",
                         &out, true),
              0)
        << out;
    // Here the source file name is unknown, so the lines take the document form with the number in
    // brackets. The numbers are one lower than in the source: 4 for 5, 12 for 13, 14 for 15 and 15
    // for 16. For the note, the pointer is moved past the "section 12, record 1" at its start and
    // the rest is appended.
    const std::vector<std::string> package_lines = {
        "error: loading.xmlz: line 4: the XML does not parse: Error reading end tag.: <s0> opened on line 3 is closed "
        "by </a> on line 4",
        "error: demo.xmlz: section 9, record 1 (line 12): missing attribute \"type\"",
        "warning: demo.xmlz: section 11, record 1 (line 14): item 1, \"object\" names mesh 9, which does not exist",
        std::string("note: demo.xmlz: section 12, record 1 (line 15)") + (kNote + std::strlen("section 12, record 1")),
    };
    EXPECT_EQ(runCommand(qxpack + " check '" + dir.file("demo.dpk") + "'", &out), 1);
    EXPECT_EQ(problemLines(out), package_lines) << out;
    // The renderer prints its problems to standard error, hence the redirection. With an error in
    // demo.xmlz it gives up with status 1 and adds a line of its own, which problemLines leaves
    // out and the last check looks for.
    EXPECT_EQ(runCommand(binaryPath("qxrender") + " --size 64x48 --out '" + dir.file("f%d.png") + "' '" +
                             dir.file("demo.dpk") + "' 2>&1",
                         &out),
              1);
    EXPECT_EQ(problemLines(out), package_lines) << out;
    EXPECT_NE(out.find("no usable \"demo.xmlz\""), std::string::npos) << out;
}

// ---------------------------------------------------------------------------------------------
// Mistakes an author makes, each reported once, at its cause, by every front end
// ---------------------------------------------------------------------------------------------

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += text;
    return out;
}

std::string value(const std::string& v) { return "<p type=\"float\" value=\"" + v + "\"/>"; }
std::string colour(const std::string& v) { return "<p type=\"static\" value=\"" + v + "\"/>"; }
// One group of three values serves all three parts of the light; only the name differs between
// lights.
std::string lightRecord(const std::string& name) {
    const std::string group = repeated(value("1"), 3);
    return "<light qx:name=\"" + name + "\"><amb>" + group + "</amb><dif>" + group + "</dif><pos>" + group +
           "</pos></light>";
}
std::string camera() { return repeated(value("0"), 6) + value("60") + "<fog type=\"0\"/>"; }

// Two demo sources that pass: A, one lit ring, one line per section and its records below; B,
// with other record names, a textured lit horse in a second scene, a curve and an image.
const char kLoading[] =
    "<?xml version=\"1.0\"?>\n<layers/>\n<graph/>\n<meshes/>\n<curves/>\n<lights/>\n<generated/>\n<images/>\n"
    "<cubemaps/>\n<textures/>\n<materials/>\n<models/>\n<scenes/>\n<timeline/>\n";

// The mistakes below find their place by exact text, so a change to spacing or values here can
// break them. The third scale value is 1.5, unlike the other values of the item, so that it can be
// removed on its own. Empty sections are written as one tag on one line, and each can be taken out
// or doubled by a single replacement.
std::string sourceA() {
    return "<?xml version=\"1.0\"?>\n<!-- base A: one ring, lit red -->\n<layers/>\n<graph/>\n"
           "<meshes>\n  <mesh qx:name=\"ring\" filename=\"ring.mesh\"/>\n</meshes>\n<curves/>\n"
           "<lights>\n  " +
           lightRecord("sun") +
           "\n</lights>\n<generated/>\n<images/>\n<cubemaps/>\n<textures/>\n"
           "<materials>\n  <material qx:name=\"red\" type=\"1\">" +
           repeated(colour("1"), 4) +
           "<light value=\"@sun\"/></material>\n</materials>\n<models/>\n"
           "<scenes>\n  <scene qx:name=\"only\">\n    <item type=\"0\" object=\"@ring\" material=\"@red\">\n" +
           "      " + repeated(value("0"), 3) + "\n      " + repeated(value("0"), 3) + "\n      " + value("1") +
           value("1") + value("1.5") +
           "\n      <vis value=\"0\"/><off value=\"0\"/>\n    </item>\n"
           "  </scene>\n</scenes>\n"
           "<timeline>\n  <track>\n    <entry id=\"@only\" space_before=\"0\" length=\"500\" offset=\"0\" type=\"0\">" +
           camera() + "</entry>\n  </track>\n</timeline>\n";
}

std::string sourceB() {
    // Both scenes contain this item, so anything replaced inside it would change only its first
    // copy, the one in "yard".
    std::string item_floor = "<it type=\"0\" object=\"@floor\" material=\"@grey\">" + repeated(value("0"), 6) +
                             repeated(value("4"), 3) + "<vis value=\"0\"/><off value=\"0\"/></it>";
    // Empty sections are written as an opening and a closing tag on two lines, unlike in source A,
    // so the same mistake is tried on another layout. The value 2.5 occurs once, in the horse's
    // item, and marks the one that a mistake takes out. The horse also turns by a curve, which
    // puts a dynamic value among the nine.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layers>\n</layers>\n<graph>\n</graph>\n<meshes>\n"
           "  <m qx:name=\"floor\" filename=\"floor.mesh\"/>\n  <m qx:name=\"horse\" filename=\"horse.mesh\"/>\n"
           "</meshes>\n<curves>\n  <curve qx:name=\"turn\" type=\"0\" loop_type=\"1\" loop_begin=\"0\" "
           "loop_end=\"100\"><seg type=\"1\" length=\"100\"><a>0</a><b>360</b></seg></curve>\n</curves>\n"
           "<lights>\n  " +
           lightRecord("lamp") + "\n  " + lightRecord("moon") +
           "\n</lights>\n<generated>\n</generated>\n"
           "<images>\n  <image qx:name=\"bricks\" filename=\"bricks.ppm\"/>\n</images>\n<cubemaps>\n</cubemaps>\n"
           "<textures>\n  <ref qx:name=\"brick_tex\" type=\"1\" id=\"@bricks\"/>\n</textures>\n<materials>\n"
           "  <mat qx:name=\"brick\" type=\"3\">\n    " +
           repeated(colour("1"), 4) +
           "\n    <light value=\"@lamp\"/>\n    <texture value=\"@brick_tex\"/>\n  </mat>\n"
           "  <mat qx:name=\"grey\" type=\"0\">" +
           repeated(colour("0.5"), 4) +
           "</mat>\n</materials>\n<models>\n</models>\n"
           "<scenes>\n  <scene qx:name=\"yard\">\n    " +
           item_floor + "\n  </scene>\n  <scene qx:name=\"stable\">\n    " + item_floor +
           "\n    <it type=\"0\" object=\"@horse\" material=\"@brick\">\n      " + value("2.5") + value("0") +
           value("0") + "\n      " + value("0") + "<p type=\"dynamic\" value=\"@turn\"/>" + value("0") + "\n      " +
           repeated(value("1"), 3) +
           "\n      <vis value=\"0\"/><off value=\"0\"/>\n    </it>\n"
           "  </scene>\n</scenes>\n<timeline>\n  <track>\n"
           "    <e id=\"@yard\" space_before=\"0\" length=\"300\" offset=\"0\" type=\"0\">" +
           camera() +
           "</e>\n"
           "    <e id=\"@stable\" space_before=\"0\" length=\"300\" offset=\"0\" type=\"0\">" +
           camera() +
           "</e>\n"
           "  </track>\n</timeline>\n";
}

Bytes ppmImage(int width, int height) {
    Bytes image = bytesOf("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    // Three bytes follow for each pixel, so 4 x 2 needs 24. The factors are widened before they
    // are multiplied, which keeps the product out of int.
    image.resize(image.size() + size_t(width) * size_t(height) * 3, 0x80);
    return image;
}

// An Ogg Vorbis file of a quiet tone made at the rate (the WAV's header says so).
bool oggAtRate(const std::string& dir_path, const std::string& ogg_path, uint32_t rate) {
    // A quarter of a second is enough: 12000 frames at 48000. The samples do not depend on the
    // rate; only the header written next tells the encoder what it is.
    Bytes wav = wavStereo(int(rate) / 4, [](int i) { return std::make_pair(int16_t(i % 64 * 64), int16_t(0)); });
    // A WAV header holds the sample rate at byte 24 and the bytes per second at byte 28, both with
    // the low byte first. A stereo frame of 16-bit samples is 4 bytes, so 22050 goes in as 22 56
    // 00 00 and its 88200 bytes per second as 88 58 01 00, in hexadecimal.
    for (int k = 0; k < 4; ++k) {
        wav[24 + k] = uint8_t(rate >> (8 * k));
        wav[28 + k] = uint8_t((rate * 4) >> (8 * k));
    }
    return oggEncode(wav, dir_path + "/tone.wav", ogg_path, 2);
}

struct SourceFile {
    std::string name;   // in the source directory ("music/tune.ogg" for one below it)
    Bytes bytes;
};

// Only the demo document varies. The loading document is kLoading for every source, so it has no
// place here.
struct Source {
    std::string demo;
    std::vector<SourceFile> files;
};

// Each call returns a new value, so a mistake made in one copy never reaches the next test run.
Source baseA() { return {sourceA(), {{"ring.mesh", rectMesh(-1, -1, 1, 1)}}}; }
Source baseB() {
    return {sourceB(),
            {{"floor.mesh", rectMesh(-4, -4, 4, 4)},
             {"horse.mesh", rectMesh(0, 0, 1, 2, 2)},
             {"bricks.ppm", ppmImage(4, 2)}}};
}

// Changes the first match only. ASSERT needs a function that returns void and leaves just this
// one: if the text is not found, the failure is recorded, the source stays as it was and the
// caller goes on.
void replaceOnce(std::string* text, const std::string& from, const std::string& to) {
    const size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
}

// A name already in the list gets new contents, as ring.mesh does; a new name such as notes.obj is
// appended. Names therefore stay unique in the directory and in the package.
void setFile(Source* source, const std::string& name, const Bytes& bytes) {
    for (SourceFile& file : source->files)
        if (file.name == name) {
            file.bytes = bytes;
            return;
        }
    source->files.push_back({name, bytes});
}

// The functions are plain pointers, so the lambdas in the table cannot capture anything and must
// do all their work through the source they are given.
struct Mistake {
    const char* what;
    void (*a)(Source*);   // the mistake in source A
    void (*b)(Source*);   // the same mistake in source B
    ProblemLevel level;
    const char* says;   // a part of the one line every front end prints
    bool packaged;      // the documents still compile, so a package shows it to qxrender too
};

// The text in "says" has to fit the lines of both sources, so it stops short of whatever differs
// between them. "is closed by </" holds for the item left open in A and the mat in B, and "did you
// mean \"@" for both misspelt names.
const Mistake kMistakes[] = {
    {"a section left out", [](Source* s) { replaceOnce(&s->demo, "<cubemaps/>\n", ""); },
     [](Source* s) { replaceOnce(&s->demo, "<models>\n</models>\n", ""); }, kProblemError, ") is missing (a section",
     true},
    {"a section too many", [](Source* s) { replaceOnce(&s->demo, "<generated/>\n", "<generated/>\n<generated/>\n"); },
     [](Source* s) { replaceOnce(&s->demo, "<images>\n", "<notes>\n</notes>\n<images>\n"); }, kProblemError,
     "before it is one element too many", true},
    {"an element left open", [](Source* s) { replaceOnce(&s->demo, "    </item>\n", ""); },
     [](Source* s) { replaceOnce(&s->demo, "  </mat>\n", ""); }, kProblemError, "is closed by </", false},
    {"a lit material without its light", [](Source* s) { replaceOnce(&s->demo, "<light value=\"@sun\"/>", ""); },
     [](Source* s) { replaceOnce(&s->demo, "<light value=\"@lamp\"/>", ""); }, kProblemWarning, "is lit and reads",
     true},
    {"a transform value left out", [](Source* s) { replaceOnce(&s->demo, value("1.5"), ""); },
     [](Source* s) { replaceOnce(&s->demo, value("2.5"), ""); }, kProblemError, "8 transform values, 9 needed", true},
    {"a name without its @", [](Source* s) { replaceOnce(&s->demo, "object=\"@ring\"", "object=\"ring\""); },
     [](Source* s) { replaceOnce(&s->demo, "material=\"@brick\"", "material=\"brick\""); }, kProblemError,
     "is a name: write \"@", false},
    {"a misspelt name", [](Source* s) { replaceOnce(&s->demo, "object=\"@ring\"", "object=\"@rnig\""); },
     [](Source* s) { replaceOnce(&s->demo, "id=\"@stable\"", "id=\"@stabel\""); }, kProblemError, "did you mean \"@",
     false},
    {"a mesh entry that is no mesh",
     [](Source* s) { setFile(s, "ring.mesh", bytesOf("these are the notes, not a mesh\n")); },
     [](Source* s) {
         setFile(s, "horse.mesh", Bytes{0x00, 0x00, 0x80, 0x02, 'g', 'a', 'r', 'b', 'a', 'g', 'e'});
     },
     kProblemError, "convert model files with qxpack mesh", true},
    {"an image over the limit",
     [](Source* s) {
         // 4097 x 1 is over the limit by one column; the image in source B is over it in height.
         // One thin side keeps both files small. Source A has no image of its own, so its empty
         // section is first replaced by one with an entry.
         replaceOnce(&s->demo, "<images/>", "<images><image filename=\"sky.ppm\"/></images>");
         setFile(s, "sky.ppm", ppmImage(4097, 1));
     },
     [](Source* s) { setFile(s, "bricks.ppm", ppmImage(2, 4100)); }, kProblemWarning,
     "the player takes images up to 4096 x 4096", true},
    {"music at another rate",
     [](Source* s) {
         // The element goes behind the last section. The file is listed with no bytes because
         // writeSource encodes the audio itself and chooses the rate by name.
         s->demo += "<music file=\"song.ogg\"/>\n";
         setFile(s, "song.ogg", {});
     },
     [](Source* s) {
         // The document gives the bare file name while the file lies in the music directory, so
         // this case also depends on the music being looked for there.
         s->demo += "<music file=\"tune.ogg\"/>\n";
         setFile(s, "music/tune.ogg", {});
     },
     kProblemWarning, "is Ogg Vorbis at", false},
    {"a model file no reader takes",
     [](Source* s) { setFile(s, "notes.obj", bytesOf("hello, these are notes\nf 1 2 3\n")); },
     [](Source* s) {
         // The length is given because the literal contains zero bytes, where a string made from
         // the pointer alone would end.
         setFile(s, "photo.3ds",
                 bytesOf(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 14) + std::string(200, 'x')));
     },
     kProblemError, "is it really a .", false},
};

// The problem lines that are not notes.
std::vector<std::string> faultLines(const std::string& output) {
    // Notes are left out because they are no fault: a source may have them and still pass with
    // --strict.
    std::vector<std::string> lines;
    for (const std::string& line : problemLines(output))
        if (line.rfind("note: ", 0) != 0) lines.push_back(line);
    return lines;
}

class Mistakes : public ::testing::Test {
protected:
    TempDir dir;

    // Writes the source directory NAME; music files are made at their rates here.
    std::string writeSource(const std::string& name, const Source& source) {
        // Making the music directory with -p makes the root as well. The checks here are EXPECT,
        // not ASSERT, because a function that returns a string cannot use ASSERT.
        const std::string root = dir.file(name);
        EXPECT_EQ(runCommand("mkdir -p '" + root + "/music'", nullptr), 0);
        writeFileBytes(root + "/demo.xml", bytesOf(source.demo));
        writeFileBytes(root + "/loading.xml", bytesOf(kLoading));
        // A name ending in .ogg is encoded and its bytes are ignored; any other file is written as
        // given. song.ogg gets 48000 and every other one 22050. The encoder's tone.wav goes into
        // the test's own directory, so it does not turn up as an extra file in the source.
        for (const SourceFile& file : source.files) {
            const std::string path = root + "/" + file.name;
            if (file.name.size() > 4 && file.name.compare(file.name.size() - 4, 4, ".ogg") == 0)
                EXPECT_TRUE(oggAtRate(dir.path, path, file.name == "song.ogg" ? 48000 : 22050)) << "oggenc";
            else
                writeFileBytes(path, file.bytes);
        }
        return root;
    }

    // The package of the source: its documents compiled, its files as entries.
    std::string writePackage(const std::string& name, const Source& source) {
        // The documents are stored as compiled and compressed text, so problems found in the
        // package are counted in compiled lines. Only documents that compile can come this way,
        // which is why the caller skips the mistakes not marked as packaged.
        std::vector<NamedEntry> entries;
        for (const auto& document : {std::make_pair(std::string("loading.xmlz"), std::string(kLoading)),
                                     std::make_pair(std::string("demo.xmlz"), source.demo)}) {
            CompiledSource compiled;
            std::vector<Problem> found;
            EXPECT_TRUE(sourceCompile(document.second, "demo.xml", &compiled, &found));
            entries.push_back({document.first, compressText(compiled.text)});
        }
        for (const SourceFile& file : source.files) entries.push_back({file.name, file.bytes});
        const std::string path = dir.file(name + ".dpk");
        writeTestPackage(path, entries);
        return path;
    }
};

TEST_F(Mistakes, BothSourcesPassAsWritten) {
    // The mistakes are tested by expecting exactly one fault line, which means something only if
    // the sources have none before the change. With --strict a warning fails too, so status 0
    // rules out both levels.
    for (const Source& source : {baseA(), baseB()}) {
        const std::string root = writeSource(source.demo == sourceA() ? "a" : "b", source);
        std::string out;
        EXPECT_EQ(runCommand(binaryPath("qxpack") + " check --strict '" + root + "'", &out), 0) << out;
        EXPECT_TRUE(faultLines(out).empty()) << out;
    }
}

TEST_F(Mistakes, EachIsOneLineAtTheTopThatSaysWhatToChangeInEveryFrontEnd) {
    previewSetDirectoryAssembler(sourceDirAssemble);
    ASSERT_NE(testGl(), nullptr);
    // The counter gives every pair of mistake and source its own directory, 22 for the 11
    // mistakes, so no file left by one run can affect another.
    int made = 0;
    for (const Mistake& mistake : kMistakes) {
        for (int which = 0; which < 2; ++which) {
            Source source = which == 0 ? baseA() : baseB();
            (which == 0 ? mistake.a : mistake.b)(&source);
            const std::string name = "m" + std::to_string(made++);
            const std::string root = writeSource(name, source);
            // The trace puts the mistake and the source into each failure message; without it a
            // failing check in this loop would not say which case it was.
            SCOPED_TRACE(std::string(mistake.what) + (which == 0 ? " in source A" : " in source B"));

            // qxpack check: one line, at the mistake's level; a warning fails only with --strict.
            std::string out;
            // The status is kept because the later runs use the same output string. It is 1 for an
            // error and 0 for a warning.
            const int status = runCommand(binaryPath("qxpack") + " check '" + root + "'", &out);
            const std::vector<std::string> lines = faultLines(out);
            // The count is asserted and not just expected, since the next checks read lines[0].
            // Exactly one line also means that a mistake must not set off further messages about
            // its consequences.
            ASSERT_EQ(lines.size(), 1u) << out;
            EXPECT_EQ(lines[0].rfind(problemLevelName(mistake.level), 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(mistake.says), std::string::npos) << lines[0];
            EXPECT_EQ(status, mistake.level == kProblemError ? 1 : 0) << out;
            // The strict run must fail for every mistake, the warnings included.
            EXPECT_EQ(runCommand(binaryPath("qxpack") + " check --strict '" + root + "'", &out), 1) << out;

            // build-dir prints the very line.
            EXPECT_EQ(runCommand(binaryPath("qxpack") + " build-dir '" + root + "' '" + root + ".dpk'", &out),
                      mistake.level == kProblemError ? 1 : 0);
            // The whole line is compared, with its file name and number, not only the part in
            // "says".
            EXPECT_EQ(faultLines(out), lines) << out;

            // The preview's load path finds the same.
            PreviewSource preview_source;
            std::string error;
            ASSERT_TRUE(previewSourceResolve(root, &preview_source, &error)) << error;
            PreviewDemo demo{};
            RenderCaps caps = renderCapsDefaults();
            std::vector<Problem> problems;
            const bool built = previewDemoBuild(preview_source, &caps, nullptr, &demo, &problems);
            // Warnings do not stop the build. Only a demo that was built is released.
            EXPECT_EQ(built, mistake.level != kProblemError);
            if (built) previewDemoRelease(&demo);
            std::vector<std::string> preview_lines;
            // Notes are dropped here as faultLines drops them from the command's output, so the
            // two lists can be compared as they are.
            for (const Problem& p : problems)
                if (p.level != kProblemNote) preview_lines.push_back(problemLine(p));
            EXPECT_EQ(preview_lines, lines);

            // qxrender on the package of the same files names the document's lines.
            if (!mistake.packaged) continue;
            const std::string package = writePackage(name, source);
            runCommand(binaryPath("qxrender") + " --size 16x16 --out '" + dir.file(name + "-%d.png") + "' '" + package +
                           "' 2>&1",
                       &out);
            // The renderer names the document and its compiled lines, so the line cannot equal the
            // one from check. Only the shared part of the text and the level are compared. The
            // exit status is not looked at.
            const std::vector<std::string> rendered = faultLines(out);
            ASSERT_EQ(rendered.size(), 1u) << out;
            EXPECT_NE(rendered[0].find(mistake.says), std::string::npos) << rendered[0];
            EXPECT_EQ(rendered[0].rfind(problemLevelName(mistake.level), 0), 0u) << rendered[0];
        }
    }
    // Takes the assembler away again, so that tests run later in the same process start without
    // it.
    previewSetDirectoryAssembler(nullptr);
}

}   // namespace
