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
#include "test_support.h"

using namespace qx;

namespace {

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
        d.sections[11] = "<scene>" + item(0, 9, 1) + "</scene>";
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
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("error: ", 0) == 0 || line.rfind("warning: ", 0) == 0 || line.rfind("note: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

const char kNote[] =
    "section 12, record 1: entry 2, starts at time 50, where entry 1 ends: an entry includes its end time (unless it "
    "is a multiple of 100), so this one is drawn from 51, at its local time 1";

TEST_F(ProblemsEverywhere, EveryFrontEndPrintsTheSameLines) {
    const std::vector<std::string> source_lines = {
        "error: loading.xml:5: the XML does not parse: Error reading end tag.: <s0> opened on line 4 is closed by "
        "</a> on line 5",
        "error: demo.xml:13: section 9, record 1: missing attribute \"type\"",
        "warning: demo.xml:15: section 11, record 1: item 1, \"object\" names mesh 9, which does not exist",
        std::string("note: demo.xml:16: ") + kNote,
    };
    const std::string qxpack = binaryPath("qxpack");
    std::string out;
    EXPECT_EQ(runCommand(qxpack + " check '" + dir.file("source") + "'", &out), 1);
    EXPECT_EQ(problemLines(out), source_lines) << out;
    EXPECT_NE(out.find("source: 2 errors, 1 warning\n"), std::string::npos) << out;

    EXPECT_EQ(runCommand(qxpack + " build-dir '" + dir.file("source") + "' '" + dir.file("out.dpk") + "'", &out), 1);
    EXPECT_EQ(problemLines(out), source_lines) << out;

    // xmlz reports on standard error, run where check names the files.
    std::string loading_out, demo_out;
    EXPECT_EQ(runCommand("cd '" + dir.file("source") + "' && " + qxpack + " xmlz loading.xml ../loading.xmlz 2>&1",
                         &loading_out),
              1);   // XML that does not parse is not written
    EXPECT_FALSE(fileExists(dir.file("loading.xmlz")));
    EXPECT_EQ(runCommand("cd '" + dir.file("source") + "' && " + qxpack + " xmlz demo.xml ../demo.xmlz 2>&1", &demo_out),
              0);
    EXPECT_EQ(problemLines(loading_out + demo_out), source_lines) << loading_out << demo_out;

    previewSetDirectoryAssembler(sourceDirAssemble);
    PreviewSource source;
    std::string error;
    ASSERT_TRUE(previewSourceResolve(dir.file("source"), &source, &error)) << error;
    PreviewDemo demo{};
    RenderCaps caps = renderCapsDefaults();
    std::vector<Problem> problems;
    EXPECT_FALSE(previewDemoBuild(source, &caps, nullptr, &demo, &problems));
    std::vector<std::string> preview_lines;
    for (const Problem& p : problems) preview_lines.push_back(problemLine(p));
    EXPECT_EQ(preview_lines, source_lines);
    EXPECT_EQ(problemCount(problems, kProblemError), 2u);
    previewSetDirectoryAssembler(nullptr);

    // The package of the same documents names the documents' own lines: the comments are gone.
    writeFileBytes(dir.file("loading.xmlz"), compressText("<?xml version=\"1.0\"?>\n\n<s0>\n</a>\n"));
    ASSERT_EQ(runCommand(qxpack + " build '" + dir.file("demo.dpk") + "' '" + dir.file("loading.xmlz") + "' '" +
                             dir.file("demo.xmlz") + "'",
                         &out, true),
              0)
        << out;
    const std::vector<std::string> package_lines = {
        "error: loading.xmlz: line 4: the XML does not parse: Error reading end tag.: <s0> opened on line 3 is closed "
        "by </a> on line 4",
        "error: demo.xmlz: section 9, record 1 (line 12): missing attribute \"type\"",
        "warning: demo.xmlz: section 11, record 1 (line 14): item 1, \"object\" names mesh 9, which does not exist",
        std::string("note: demo.xmlz: section 12, record 1 (line 15)") + (kNote + std::strlen("section 12, record 1")),
    };
    EXPECT_EQ(runCommand(qxpack + " check '" + dir.file("demo.dpk") + "'", &out), 1);
    EXPECT_EQ(problemLines(out), package_lines) << out;
    EXPECT_EQ(runCommand(binaryPath("qxrender") + " --size 64x48 --out '" + dir.file("f%d.png") + "' '" +
                             dir.file("demo.dpk") + "' 2>&1",
                         &out),
              1);
    EXPECT_EQ(problemLines(out), package_lines) << out;
    EXPECT_NE(out.find("no usable \"demo.xmlz\""), std::string::npos) << out;
}

}   // namespace
