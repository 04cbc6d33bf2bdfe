// Description sources: named records resolve to the handles an author would count by hand,
// comments go, every other byte stays, and lines of the result lead back to the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source_compile.h"
#include "test_support.h"

namespace {

// The compiled text; problems receives what the compiler found, as the lines every front end
// prints without their level (every one of them is an error).
std::string compile(const std::string& source, std::vector<std::string>* problems = nullptr, bool expect_ok = true) {
    qx::CompiledSource compiled;
    std::vector<qx::Problem> found;
    // A mismatch is recorded without ending the helper, so the problems are still handed over and
    // the text returned. Streaming the source shows which input failed when one test compiles
    // several.
    EXPECT_EQ(qx::sourceCompile(source, "demo.xml", &compiled, &found), expect_ok) << source;
    // Emptied first, so a caller may reuse one vector for several sources and still see only the
    // last one's problems.
    if (problems) problems->clear();
    for (const qx::Problem& problem : found) {
        // The level is checked here because the text stored below no longer carries it.
        EXPECT_EQ(problem.level, qx::kProblemError) << qx::problemLine(problem);
        if (problems) problems->push_back(qx::problemText(problem));
    }
    return compiled.text;
}

// A source with names and its hand-numbered twin: the names stand where the twin has numbers.
const char kNamed[] =
    "<?xml version=\"1.0\"?>\n"
    "<layers><l qx:name=\"sky\" type=\"0\"><v>0</v><v>0</v><v>1</v></l><l qx:name=\"dots\" "
    "type=\"5\"><v>1</v></l></layers>\n"
    "<graph>\n"
    "  <n type=\"101\" name=\"sky in\" layer_id=\"@dots\" "
    "qx:name=\"sky_in\"><src>0</src><output>@sky_out</output><p>0</p><p>1</p></n>\n"
    "  <!-- the texture -->\n"
    "  <n qx:name=\"sky_out\" type=\"255\" name=\"sky\"><src> @sky_in </src></n>\n"
    "</graph>\n"
    "<meshes><m qx:name=\"quad\" filename=\"quad.mesh\"/></meshes>\n"
    "<curves><c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/>\n"
    "  <c qx:name=\"spin\"\n"
    "     type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/></curves>\n"
    "<lights/><generated/><images/><cubemaps/>\n"
    "<refs><r qx:name=\"sky_tex\" type=\"0\" id=\"@sky_out\"/></refs>\n"
    "<materials><mat qx:name=\"flat\" type=\"2\"><texture value=\"@sky_tex\"/></mat></materials>\n"
    "<models/>\n"
    "<scenes><s qx:name=\"main\"><i type=\"0\" object=\"@quad\" material=\"@flat\"><p type=\"dynamic\" "
    "value=\"@spin\"/></i></s></scenes>\n"
    "<timeline><t><e id=\"@main\"/></t></timeline>\n";
// Handles count from 0 in the layers section and from 1 in the others, and records without a name
// count too: "dots", the second layer, is 1, while "spin", the second curve, is 2 although the
// first is unnamed. Dropping a qx:name also drops the space before it, so `<c qx:name="spin"` at a
// line's end leaves `<c`. A removed comment leaves its line's indentation and line end, and the
// spaces around @sky_in stay around the 1.
const char kNumbered[] =
    "<?xml version=\"1.0\"?>\n"
    "<layers><l type=\"0\"><v>0</v><v>0</v><v>1</v></l><l type=\"5\"><v>1</v></l></layers>\n"
    "<graph>\n"
    "  <n type=\"101\" name=\"sky in\" layer_id=\"1\"><src>0</src><output>2</output><p>0</p><p>1</p></n>\n"
    "  \n"
    "  <n type=\"255\" name=\"sky\"><src> 1 </src></n>\n"
    "</graph>\n"
    "<meshes><m filename=\"quad.mesh\"/></meshes>\n"
    "<curves><c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/>\n"
    "  <c\n"
    "     type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/></curves>\n"
    "<lights/><generated/><images/><cubemaps/>\n"
    "<refs><r type=\"0\" id=\"2\"/></refs>\n"
    "<materials><mat type=\"2\"><texture value=\"1\"/></mat></materials>\n"
    "<models/>\n"
    "<scenes><s><i type=\"0\" object=\"1\" material=\"1\"><p type=\"dynamic\" value=\"2\"/></i></s></scenes>\n"
    "<timeline><t><e id=\"1\"/></t></timeline>\n";

// The first graph node refers to sky_out, which is named two lines further down, so this passes
// only if a name may be used before the record that defines it.
TEST(SourceCompile, NamesResolveToTheHandlesOfTheHandNumberedTwin) {
    EXPECT_EQ(compile(kNamed), kNumbered);
    // The twin has no names: it compiles to itself.
    EXPECT_EQ(compile(kNumbered), kNumbered);
}

// Runs the packer program on files rather than the compile function, so the source step inside the
// tool is covered as well.
TEST(SourceCompile, TheNamedAndTheNumberedSourcePackToIdenticalBytes) {
    TempDir dir;
    writeFileBytes(dir.file("named.xml"), bytesOf(kNamed));
    writeFileBytes(dir.file("numbered.xml"), bytesOf(kNumbered));
    std::string out;
    // Both runs must succeed before their output files are read and compared.
    ASSERT_EQ(
        runCommand(binaryPath("qxpack") + " xmlz " + dir.file("named.xml") + " " + dir.file("a.xmlz"), &out, true), 0)
        << out;
    ASSERT_EQ(
        runCommand(binaryPath("qxpack") + " xmlz " + dir.file("numbered.xml") + " " + dir.file("b.xmlz"), &out, true),
        0)
        << out;
    // The inputs differ in file name as well as in text, so equality also requires that nothing of
    // the input's path reaches the archive.
    EXPECT_EQ(readFileBytes(dir.file("a.xmlz")), readFileBytes(dir.file("b.xmlz")));
}

TEST(SourceCompile, TheMapListsEveryRecordWithItsHandleNameAndLine) {
    TempDir dir;
    writeFileBytes(dir.file("named.xml"), bytesOf(kNamed));
    std::string out;
    ASSERT_EQ(runCommand(binaryPath("qxpack") + " xmlz --map " + dir.file("named.xml"), &out), 0);
    // A record's line is the one where its tag opens: "spin" is at 10 though its tag ends on 11.
    // Sections without records, such as 4 to 7, print no row but still take a number, which is why
    // refs is 8. The output is compared whole, so the column widths and the "-" for unnamed
    // records count too.
    const std::string expected =
        "section  element    handle  name     line\n"
        "      0  layers          0  sky      2\n"
        "      0  layers          1  dots     2\n"
        "      1  graph           1  sky_in   4\n"
        "      1  graph           2  sky_out  6\n"
        "      2  meshes          1  quad     8\n"
        "      3  curves          1  -        9\n"
        "      3  curves          2  spin     10\n"
        "      8  refs            1  sky_tex  13\n"
        "      9  materials       1  flat     14\n"
        "     11  scenes          1  main     16\n"
        "     12  timeline        1  -        17\n";
    EXPECT_EQ(out, expected);
}

struct BadSource {
    std::string body;                    // what follows the declaration on line 1
    std::vector<std::string> problems;   // every line, in order
};

TEST(SourceCompile, NameFaultsAreErrorsWithTheirLines) {
    const BadSource cases[] = {
        {"<a><r v=\"@ring\"/></a>", {"demo.xml:2: unknown name \"ring\""}},
        {"<a>\n<r qx:name=\"ring\"/>\n<r qx:name=\"ring\"/></a>",
         {"demo.xml:4: name \"ring\" is already used by section 0, handle 0 (line 3)"}},
        {"<a><r><p qx:name=\"deep\"/></r></a>",
         {"demo.xml:2: qx:name on <p>, which is not a record (only the children of sections 0 to 12 have handles)"}},
        {"<a qx:name=\"section\"/>",
         {"demo.xml:2: qx:name on <a>, which is not a record (only the children of sections 0 to 12 have handles)"}},
        {"<a><r qx:name=\"2nd\"/></a>",
         {"demo.xml:2: qx:name \"2nd\" is not a name (letters, digits, '_', '.', '-', beginning with a letter or "
          "'_')"}},
        {"<a><r>@ two words</r></a>",
         {"demo.xml:2: \"@ two words\" is not a name (write \"@@\" for a text that begins with \"@\")"}},
        {"<a>\n<r v=\"@x\"/>\n<r v=\"@y\"/></a>", {"demo.xml:3: unknown name \"x\"", "demo.xml:4: unknown name \"y\""}},
        {"<a>\n<!-- open\n</a>", {"demo.xml:3: unterminated comment"}},
    };
    for (const BadSource& c : cases) {
        std::vector<std::string> problems;
        compile("<?xml version=\"1.0\"?>\n" + c.body, &problems, false);
        EXPECT_EQ(problems, c.problems) << c.body;
    }
}

TEST(SourceCompile, LinesOfTheResultLeadBackToTheSource) {
    // Line 3 of the result is line 5 of the source: a comment of two lines went before it.
    const std::string source = "<?xml version=\"1.0\"?>\n<a>\n<!-- one\ntwo -->\n<b/>\n  <!--x--> <c/>\n</a>\n";
    qx::CompiledSource compiled;
    std::vector<qx::Problem> problems;
    ASSERT_TRUE(qx::sourceCompile(source, "demo.xml", &compiled, &problems));
    EXPECT_TRUE(problems.empty());
    // The two spaces before the short comment and the one after it all remain, which gives three
    // before `<c/>`.
    ASSERT_EQ(compiled.text, "<?xml version=\"1.0\"?>\n<a>\n\n<b/>\n   <c/>\n</a>\n");
    // Entry i is the source line of result line i + 1. The emptied third line maps to 4, where the
    // two-line comment closes, and from there each entry is one ahead of its own line. The final
    // line end opens one more, empty line, hence the closing 8.
    const std::vector<uint32_t> lines = {1, 2, 4, 5, 6, 7, 8};
    EXPECT_EQ(compiled.source_line, lines);
}

TEST(SourceCompile, LineEndsCountAsTheParserCountsThem) {
    // CR LF is one line end, a lone CR another.
    const std::string source = "<?xml version=\"1.0\"?>\r\n<a>\r<!-- x -->\r\n<b/>\n</a>";
    qx::CompiledSource compiled;
    std::vector<qx::Problem> problems;
    ASSERT_TRUE(qx::sourceCompile(source, "demo.xml", &compiled, &problems));
    // Four line ends make five lines. Counting CR LF as two would give seven entries, and
    // overlooking the lone CR would give four.
    const std::vector<uint32_t> lines = {1, 2, 3, 4, 5};
    EXPECT_EQ(compiled.source_line, lines);
}

}   // namespace
