// The description check: well-formed descriptions pass untouched, structural faults refuse the
// document with a line naming document, section, record, XML line and fault (the root cause
// alone when the sections themselves are off), and what the player builds other than meant is
// a warning. Also qxpack check, which runs it over a package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "description.h"
#include "description_fixture.h"
#include "package.h"
#include "test_media.h"

namespace {

// Gives text joined to itself count times, and an empty string when count is zero or below. The
// limit tests build on it: asking for one more copy than a table has room for makes a section that
// breaks that limit alone, as with 249 layers where 248 fit.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

std::string nestedTooDeep() {
    std::string open, close;
    for (uint32_t i = 0; i <= qx::kMaxDescriptionDepth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return open + close;
}

// Builds the three groups a light needs, each of three parameters. Only the first parameter of the
// first group can be replaced, which is enough to put a curve reference into a light. The text has
// to begin with exactly "<light>", seven characters, because a later test cuts that tag off with
// substr(7) to slip a comment in behind it.
std::string light(const std::string& first = constant("1")) {
    std::string group = constant("1") + constant("1") + constant("1");
    return "<light><amb>" + first + constant("1") + constant("1") + "</amb><dif>" + group + "</dif><pos>" + group +
           "</pos></light>";
}

// Every section holds records, and every reference names a record that exists.
DescriptionText wellFormed() {
    // The tests take this document and replace one or a few sections, so the references between
    // sections must keep agreeing. Texture layers count from 0, as layer_id="0" shows with a
    // single layer, while records of the other sections count from 1. When a replaced section
    // drops a record that another one names, further warnings appear besides the one under test.
    DescriptionText d;
    d.sections[0] = "<l type=\"0\"><v>255</v><v>0</v><v>0</v></l>";
    // Node 1 names node 2 as its output and node 2 names node 1 as its source. Both directions are
    // needed, since a link stated on one side only is a warning. A source of 0 stands for no node
    // and is accepted without one.
    d.sections[1] =
        "<n type=\"101\" name=\"add\" layer_id=\"0\"><src>0</src><output>2</output><v>1</v><v>1</v></n>"
        "<n type=\"255\" name=\"out\"><src>1</src></n>";
    // The file names here and in section 6 are looked up only when a test hands a package to
    // check(). Such a package has to hold both cube.mesh and wall.ppm, or warnings about missing
    // files join the result.
    d.sections[2] = "<m filename=\"cube.mesh\"/>";
    // This is curve 1, the one that the "dynamic" parameters in the light, the second scene item
    // and other records refer to. Emptying this section would leave those references dangling.
    d.sections[3] =
        "<c type=\"0\" loop_type=\"1\" loop_begin=\"0\" loop_end=\"100\"><seg type=\"1\" length=\"100\">"
        "<a>1</a><b>0</b></seg></c>";
    d.sections[4] = light(param("dynamic", "1"));
    d.sections[5] = "<g name=\"plasma\" type=\"0\" resolution=\"64x64\" bpp=\"8\"><p>1</p><p>1</p></g>";
    d.sections[6] = "<i filename=\"wall.ppm\"/>";
    d.sections[7] = "<cube xp=\"\" xn=\"\" yp=\"\" yn=\"\" zp=\"\" zn=\"\"/>";
    // The first reference, of type 0, names texture node 2, which must be the Output node of
    // section 1. Pointing it at node 1 would give a warning, because a node of another type has no
    // texture. It also counts as the use of that Output node, which would otherwise be reported as
    // never drawn.
    d.sections[8] = "<r type=\"0\" id=\"2\"/><r type=\"1\" id=\"1\"/>";
    d.sections[9] =
        "<mat type=\"1\">" + repeat(param("static", "1"), 4) + "<texture value=\"1\"/><light value=\"1\"/></mat>";
    d.sections[10] = "<model type=\"0\"><p>1</p></model>";
    d.sections[11] = "<scene>" + item(0, 1, 1) + item(1, 1, 1, {param("dynamic", "1")}) + "</scene>";
    // The second argument of entry() is the gap after the previous entry, not an absolute time.
    // The first entry runs from 0 to 100 and the second from 110 to 160, so neither starts where
    // another ends and no note arises.
    d.sections[12] = "<track>" + entry(1, 0, 100) + entry(1, 10, 50, 1, " rtex=\"1\"") + "</track>";
    return d;
}

// Parses the text and runs the description check on it, returning problems of every level in the
// order they were found. Without a package, mesh and image files are not looked up, so a document
// can pass although its files exist nowhere. The XML document is local to this function: the
// problems must stay usable after it is gone, since callers format them later.
std::vector<qx::Problem> check(const std::string& text, qx::Package* package = nullptr) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    std::vector<qx::Problem> problems;
    bool accepted = qx::descriptionCheck(&document, "demo.xmlz", package, &problems);
    bool any_error = false;
    for (const auto& p : problems) any_error = any_error || p.level == qx::kProblemError;
    // This ties the return value to the list on every call, whatever the calling test looks at: a
    // document is refused exactly when at least one problem is an error. Warnings and notes alone
    // must leave it accepted.
    EXPECT_EQ(accepted, !any_error);
    return problems;
}

// The errors (true) or the warnings (false), notes left out.
std::vector<std::string> messages(const std::vector<qx::Problem>& problems, bool errors) {
    // The order of the problems is kept, so tests can compare whole lists and rely on the front
    // element being the first error found.
    std::vector<std::string> out;
    for (const auto& p : problems)
        if (p.level == (errors ? qx::kProblemError : qx::kProblemWarning)) out.push_back(qx::problemText(p));
    return out;
}

// Notes have their own filter because messages() drops them. A test that looks at errors and
// warnings alone would therefore pass with an unexpected note in the list.
std::vector<std::string> notes(const std::vector<qx::Problem>& problems) {
    std::vector<std::string> out;
    for (const auto& p : problems)
        if (p.level == qx::kProblemNote) out.push_back(qx::problemText(p));
    return out;
}

// Every problem, one per line, for failure messages.
std::string listed(const std::vector<qx::Problem>& problems) {
    // Unlike messages(), this includes all levels, so a failure message also shows the problems
    // that the failed comparison had filtered out.
    std::string out;
    for (const auto& p : problems) out += qx::problemLine(p) + "\n";
    return out;
}

TEST(DescriptionCheckTest, WellFormedDescriptionsHaveNoProblems) {
    // The default DescriptionText must pass as well as the filled one, so sections need not hold
    // records. The whole list has to be empty, notes included. The second check() in each line
    // runs only when the expectation fails, as the streamed message is not evaluated otherwise.
    EXPECT_TRUE(check(DescriptionText().text()).empty()) << listed(check(DescriptionText().text()));
    EXPECT_TRUE(check(wellFormed().text()).empty()) << listed(check(wellFormed().text()));
}

TEST(DescriptionCheckTest, EdgesTheFormatAllowsAreAccepted) {
    // Two of the values below are worth tracing. Fog type 200 read as a signed byte is 200 - 256 =
    // -56, so its missing children are no fault. The timeline has one real track and 31 empty
    // ones, which fills the 32 that are read; the eight tracks with <broken/> are numbers 33 to 40
    // and must raise nothing.
    DescriptionText d = wellFormed();
    // Kind 201 and above never read "layer_id"; an Output node reads its first child only.
    d.sections[1] =
        "<n type=\"201\" name=\"inv\"><src>0</src><output>2</output></n>"
        "<n type=\"255\" name=\"out\"><src>1</src><x/><y/></n>";
    // A material whose first child is a reference; other names among the references are skipped.
    d.sections[9] = "<mat type=\"0\"><texture value=\"1\"/><note/><light value=\"1\"/></mat>";
    // Fog of mode 0 or of a negative signed byte reads no children; an orthographic field of
    // view has no value; a pass of type 0 has no "rtex".
    d.sections[12] = "<track>" + entry(1, 0, 100, 0, "", "<fov type=\"ortographic\"/>", "<fog type=\"200\"/>") +
                     entry(1, 50, 100, 2) + "</track>";
    // Tracks after the 32nd are not read, whatever they hold.
    d.sections[12] += repeat("<track/>", 31) + repeat("<track><broken/></track>", 8);
    // Comments between sections do not count as sections.
    d.names[4] = "lights";
    // Renaming section 4 gives the insertion below a tag to search for, and shows that sections
    // are recognised by position and not by element name. The name and the search must agree: with
    // no match, insert() would get npos and throw.
    std::string text = d.text();
    text.insert(text.find("<lights>"), "<!-- lights -->\n");
    EXPECT_TRUE(check(text).empty()) << listed(check(text));
}

// What the format allows and the readers take as they find it: no problem at all.
TEST(DescriptionCheckTest, WhatTheReadersTakeAsTheyFindItIsNoProblem) {
    struct Case {
        int section;
        std::string inner;
    };
    // Each entry replaces one whole section of the well-formed document. In the timeline case the
    // entries run from 0 to 100, from 50 to 130 and from 130 to 200130: the gap of -50 moves the
    // second one back into the first, and the last lies far past ordinary times.
    const Case cases[] = {
        // Comments, text and other markup among records and inside them are skipped.
        {3,
         "<!-- a curve --><c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><!-- x -->"
         "<s type=\"1\" length=\"10\">text<a>1</a><?pi?><b>0</b></s></c>"},
        {4, "<light>" + std::string("<!-- ambient -->") + light().substr(7)},
        {11, "<scene><!-- items -->" + item(0, 1, 1) + "<!-- end --></scene>"},
        // Loop points below 0 run in 32-bit arithmetic.
        {3, "<c type=\"0\" loop_type=\"1\" loop_begin=\"-10\" loop_end=\"40\"/>"},
        // Gaps and lengths below 0 and times past the bucket index are 32-bit arithmetic too.
        {12, "<track>" + entry(1, 0, 100) + entry(1, -50, 80) + entry(1, 0, 200000) + "</track>"},
    };
    for (const Case& c : cases) {
        DescriptionText d = wellFormed();
        d.sections[c.section] = c.inner;
        std::vector<qx::Problem> problems = check(d.text());
        // Errors and warnings must be absent, but notes are allowed, so the list itself is not
        // required to be empty. The timeline case needs this: its third entry starts at 130, where
        // the second ends, and 130 is no multiple of 100, which earns a note.
        EXPECT_TRUE(messages(problems, true).empty() && messages(problems, false).empty()) << c.inner << "\n"
                                                                                           << listed(problems);
    }
}

// What the player builds other than the author most likely meant: a warning each.
TEST(DescriptionCheckTest, WhatThePlayerBuildsOtherThanMeantIsAWarning) {
    struct Case {
        int section;
        std::string inner;
        std::string warning;   // the whole line
    };
    // Three numbers are followed by a colour child, which names a material instead of holding a
    // value. Material 1 of the well-formed document has type 1, while the fog takes its colour
    // from a type 0 material, so this reference exists and is still worth a warning.
    const std::string fog4 = "<fog type=\"1\">" + repeat(constant("1"), 3) + "<c value=\"1\"/></fog>";
    // Some numbers show how the cases work. The backward entry starts at 100, after a gap of 0,
    // and with length -50 ends at 50. A loop from 40 to 40.5 counts as empty because loop points
    // lose their fraction, so both ends become 40. The message still prints the values as written.
    const Case cases[] = {
        {0, "<l type=\"4\"><v>1</v><v>0</v><v>0</v><v>1</v><v>1</v></l>",
         "demo.xmlz: section 0, record 1 (line 2): kind 4 (Bricks) reads 11 numbers, it has 5: the others read as 0"},
        {0, "<l type=\"9\"><v>1</v></l>",
         "demo.xmlz: section 0, record 1 (line 2): type 9 is no layer kind (0 to 5): the layer is black"},
        {5, "<g name=\"t\" type=\"0\" resolution=\"64x64\" bpp=\"8\"><p>1</p></g>",
         "demo.xmlz: section 5, record 1 (line 7): kind 0 (Test 2d effect) reads 2 parameters, its \"p\" children give "
         "1: the others read as 0"},
        {5, "<g name=\"t\" type=\"7\" resolution=\"64x64\" bpp=\"8\"><p>1</p></g>",
         "demo.xmlz: section 5, record 1 (line 7): type 7 is no generated texture kind (0 to 4): the texture is black"},
        // An input whose node does not name the reader among its outputs.
        {1,
         "<n type=\"101\" name=\"a\" layer_id=\"0\"><src>0</src><output>3</output></n>"
         "<n type=\"101\" name=\"b\" layer_id=\"0\"><src>0</src></n>"
         "<n type=\"207\" name=\"sum\"><src>1</src><input>2</input><output>4</output></n><n type=\"255\" "
         "name=\"o\"><src>3</src></n>",
         "demo.xmlz: section 1, record 3 (line 3): input names texture node 2, whose \"output\" children do not name "
         "node 3: "
         "it may be made before node 2 and read it as black"},
        // An output whose node reads neither source nor input from the node naming it.
        {1,
         "<n type=\"101\" name=\"a\" layer_id=\"0\"><src>0</src><output>2</output><output>3</output></n>"
         "<n type=\"255\" name=\"o\"><src>1</src></n><n type=\"255\" name=\"p\"><src>0</src></n>",
         "demo.xmlz: section 1, record 1 (line 3): output names texture node 3, whose source and input are not node 1: "
         "node 3 waits for a node it does not read"},
        {1,
         "<n type=\"101\" name=\"a\" layer_id=\"0\"><src>0</src><output>2</output><output>3</output></n>"
         "<n type=\"255\" name=\"o\"><src>1</src></n><n type=\"255\" name=\"p\"><src>1</src></n>",
         "demo.xmlz: section 1, record 3 (line 3): an Output node no texture reference (type 0) names: its texture is "
         "never drawn"},
        {8, "<r type=\"0\" id=\"1\"/><r type=\"0\" id=\"2\"/>",
         "demo.xmlz: section 8, record 1 (line 10): \"id\" names texture node 1, which is not an Output node (type "
         "255): it has no texture"},
        {12, "<track>" + entry(1, 0, 100, 0, "", constant("60"), fog4) + "</track>",
         "demo.xmlz: section 12, record 1 (line 14): entry 1, child 8, child 4, fog colour names material 1 of type 1: "
         "only a type 0 material gives the fog its colour, this fog is white"},
        {12, "<track>" + entry(1, 0, 100) + entry(1, 0, -50) + "</track>",
         "demo.xmlz: section 12, record 1 (line 14): entry 2, ends at time 50, before it starts at 100 "
         "(\"space_before\" + \"length\" below 0): it is never drawn"},
        {3, "<c type=\"0\" loop_type=\"2\" loop_begin=\"40\" loop_end=\"40.5\"/>",
         "demo.xmlz: section 3, record 1 (line 5): loop from 40 to 40.5 is empty or runs backwards: the curve does not "
         "loop"},
        {3, "<c type=\"0\" loop_type=\"1\" loop_begin=\"70\" loop_end=\"20\"/>",
         "demo.xmlz: section 3, record 1 (line 5): loop from 70 to 20 is empty or runs backwards: the curve does not "
         "loop"},
    };
    for (const Case& c : cases) {
        DescriptionText d = wellFormed();
        d.sections[c.section] = c.inner;
        std::vector<qx::Problem> problems = check(d.text());
        // These documents are odd but playable, so an error here would be as wrong as a missing
        // warning.
        EXPECT_TRUE(messages(problems, true).empty()) << listed(problems);
        std::vector<std::string> warnings = messages(problems, false);
        // The warning is searched for among all of them, because a replaced section can upset
        // others. When the texture graph gets four nodes, for example, node 2 is no longer an
        // Output node, yet texture reference 1 still names it and earns a warning of its own.
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.warning), warnings.end())
            << c.warning << "\n--- found ---\n"
            << listed(problems);
    }
}

TEST(DescriptionCheckTest, AnEntryStartingWhereTheOneBeforeEndsIsANoteOncePerDocument) {
    // In the first track below the entries run 0 to 100, 100 to 150 and 150 to 200. In the second
    // they run 5 to 15 and 15 to 25. The starts at 150 and 15 fall on the end of the entry before,
    // which makes the "2 entries" of the note; the start at 100 is exempt.
    DescriptionText d = wellFormed();
    // At 100, a multiple of 100, the later entry takes the time: nothing to note there.
    d.sections[12] = "<track>" + entry(1, 0, 100) + entry(1, 0, 50) + entry(1, 0, 50) + "</track><track>" +
                     entry(1, 5, 10) + entry(1, 0, 10) + "</track>";
    std::vector<qx::Problem> problems = check(d.text());
    EXPECT_TRUE(messages(problems, true).empty() && messages(problems, false).empty()) << listed(problems);
    // Only the first such entry is described in full, and the others appear as a count at the end.
    // The comparison covers the whole list, so a second note for the second track would fail the
    // test.
    const std::vector<std::string> expected = {
        "demo.xmlz: section 12, record 1 (line 14): entry 3, starts at time 150, where entry 2 ends: an entry includes "
        "its "
        "end time (unless it is a multiple of 100), so this one is drawn from 151, at its local time 1 (2 entries "
        "start "
        "this way)"};
    EXPECT_EQ(notes(problems), expected);
}

// One faulty section and the error it must lead to. The rest of the document stays well formed, so
// that the first error reported belongs to this section.
struct Malformed {
    int section;
    std::string inner;
    std::string message;   // the whole first line, or a part of it when it starts with "..."
};

TEST(DescriptionCheckTest, StructuralFaultsRefuseTheDocumentWithOneLineEach) {
    // Ten children where eleven are needed: the transforms and visibility are there and the time
    // offset is absent. It is written out by hand because item() builds complete items.
    const std::string bad_item =
        "<item type=\"0\" object=\"1\" material=\"1\">" + repeat(constant("0"), 10) + "</item>";
    // An opening tag with all the attributes an entry of type 0 needs. The case using it adds
    // seven children instead of eight, so the count of children is the only thing wrong.
    const std::string entry_head = "<e id=\"1\" space_before=\"0\" length=\"10\" offset=\"0\" type=\"0\">";
    // The cases for upper limits go one past the limit, such as 4097 curves for 4096, 17 segments
    // for 16 or 1025 entries for 1024. Those for lower limits stay one short, such as two light
    // groups for three. A limit that shifts by one in either program or test thus changes the
    // result or its message. When a table size changes, both the repeat count and the numbers in
    // the message must follow.
    const Malformed cases[] = {
        {0, "<l><v>1</v></l>", "demo.xmlz: section 0, record 1 (line 2): missing attribute \"type\""},
        {0, "<l type=\"0\"><v/></l>", "demo.xmlz: section 0, record 1 (line 2): child 1, <v> has no text"},
        {0, "<l type=\"0\"><v><!--x-->1</v></l>", "...child 1, <v> has no text (its first node is a comment)"},
        {0, repeat("<l type=\"0\"/>", 249),
         "demo.xmlz: section 0 (line 2): 249 records, more than the 248 there is room for"},
        {0, "<l type=\"0\">" + repeat("<v>1</v>", 25) + "</l>", "...25 numbers, more than the 24"},
        {1, "<n type=\"5\" name=\"x\" layer_id=\"0\"/>",
         "demo.xmlz: section 1, record 1 (line 3): no first child (the source node)"},
        {1, "<n type=\"101\" name=\"x\"><src>0</src></n>", "...missing attribute \"layer_id\""},
        {1, "<n type=\"201\" name=\"x\"><src>0</src>" + repeat("<v>1</v>", 10) + "</n>",
         "...10 parameters, more than the 9"},
        {3, repeat("<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/>", 4097),
         "...4097 records, more than the 4096"},
        {3,
         "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\">" + repeat("<s type=\"0\" length=\"1\"/>", 17) +
             "</c>",
         "...17 segments, more than the 16"},
        {3, "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\"/>", "...missing attribute \"loop_end\""},
        {4, "<light><a>" + repeat(constant("1"), 3) + "</a><b>" + repeat(constant("1"), 3) + "</b></light>",
         "demo.xmlz: section 4, record 1 (line 6): 2 groups of parameters, 3 needed"},
        {5, "<g name=\"g\" type=\"1\" resolution=\"64x64\" bpp=\"8\">" + repeat("<p>0</p>", 33) + "</g>",
         "...33 \"p\" children, more than the 32"},
        {5, "<g name=\"g\" type=\"1\" resolution=\"64x64\" bpp=\"8\"/>", "...no children (at least one is read)"},
        {7, "<cube xp=\"\" xn=\"\" yp=\"\" yn=\"\" zp=\"\"/>", "...missing attribute \"zn\""},
        {9, "<mat type=\"1\">" + repeat(param("static", "1"), 33) + "</mat>",
         "demo.xmlz: section 9, record 1 (line 11): 33 parameters, more than the 32 there is room for"},
        {9, "<mat type=\"1\">" + repeat("<texture value=\"1\"/>", 17) + "</mat>", "...17 texture and light references"},
        {9, "<mat type=\"1\"><p type=\"static\"/></mat>", "...child 1, missing attribute \"value\""},
        {11, "<scene>" + bad_item + "</scene>",
         "demo.xmlz: section 11, record 1 (line 13): item 1, 10 children, 11 needed (nine transforms, visibility, time "
         "offset)"},
        {11, "<scene>" + repeat(item(0, 1, 1), 513) + "</scene>", "...513 items, more than the 512"},
        {11, "<scene>" + item(0, 1, 1, {}, "0", "0", repeat("<m type=\"0\"/>", 8)) + "</scene>",
         "...item 1, 8 manipulators, more than the 7"},
        {11,
         "<scene>" + item(0, 1, 1, {}, "0", "0", "<m type=\"0\">" + repeat(constant("1"), 33) + "</m>") + "</scene>",
         "...item 1, child 12, 33 parameters, more than the 32"},
        {11, "<scene>" + item(0, 1, 1, {}, "0", "0", "<m type=\"3\"><manipulator type=\"0\"/></m>") + "</scene>",
         "...item 1, child 12, child 1, missing attribute \"model\""},
        {12, "<track>" + repeat(entry(1, 0, 1), 1025) + "</track>", "...1025 entries, more than the 1024"},
        {12, "<track>" + entry(1, 0, 10, 4) + "</track>", "...entry 1, missing attribute \"rtex\""},
        {12,
         "<track>" + entry(1, 0, 10, 0, "", constant("60"), "<fog type=\"1\">" + repeat(constant("1"), 3) + "</fog>") +
             "</track>",
         "...entry 1, child 8, fog of mode 1 needs 4 children (density, start, end, colour)"},
        {12, "<track>" + entry(1, 0, 10, 0, "", "<fov type=\"float\"/>") + "</track>",
         "...entry 1, child 7, missing attribute \"value\""},
        {12, "<track>" + entry_head + repeat(constant("0"), 7) + "</e></track>", "...entry 1, 7 children, 8 needed"},
    };
    for (const Malformed& c : cases) {
        DescriptionText d = wellFormed();
        d.sections[c.section] = c.inner;
        std::vector<std::string> errors = messages(check(d.text()), true);
        // This must stop the test instead of just noting the failure, since front() on an empty
        // vector is undefined. The cases after the failing one are then not tried.
        ASSERT_FALSE(errors.empty()) << c.message;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with three dots. If so, the dots are cut off by substr(3) and
        // the rest may stand anywhere in the error; otherwise the error must equal the message.
        if (c.message.rfind("...", 0) == 0)
            EXPECT_NE(errors.front().find(c.message.substr(3)), std::string::npos) << errors.front();
        else
            EXPECT_EQ(errors.front(), c.message);
    }
}

TEST(DescriptionCheckTest, RootCausesComeFirstAndAlone) {
    DescriptionText d = wellFormed();
    // Taken before the music element is added to d further down, so this copy holds the
    // declaration and sections 0 to 12 only. The later steps use both forms.
    std::string text = d.text();
    // A section left out: how many there are, which were expected and what was found.
    std::string without_cubes = text.substr(0, text.find("<s7>")) + text.substr(text.find("<s8>"));
    // With the cube maps cut out, every later section moves up one place and would be read as the
    // wrong kind. Exactly one problem is demanded, which shows that the count is settled first and
    // the errors that would follow from the shift are held back.
    std::vector<qx::Problem> problems = check(without_cubes);
    ASSERT_EQ(problems.size(), 1u) << listed(problems);
    EXPECT_EQ(
        qx::problemText(problems[0]),
        "demo.xmlz: 12 sections after the first node where a description has 13, sections 0 to 12 (texture layers, "
        "texture graph, meshes, curves, lights, generated textures, image textures, cube maps, texture references, "
        "materials, models, scenes, timeline; demo.xmlz adds 13, the music); found <s0> <s1> <s2> <s3> <s4> <s5> "
        "<s6> <s8> <s9> <s10> <s11> <s12>");
    // No declaration: the first section is the skipped node. With the music element as a
    // fourteenth, every section is read one place early and errors would follow: only the
    // cause is reported.
    d.after = "<music file=\"song.xm\"/>\n";
    // Cutting the text after its first line break removes the declaration. The first element, s0,
    // now takes the place of the node that is skipped, and s1 to s12 together with the music make
    // 13 sections. The count is therefore right, and the cause has to be found in another way than
    // in the step before.
    problems = check(d.text().substr(d.text().find('\n') + 1));
    ASSERT_EQ(problems.size(), 1u) << listed(problems);
    EXPECT_EQ(problems[0].level, qx::kProblemError);
    EXPECT_EQ(
        qx::problemText(problems[0]).rfind("demo.xmlz: the first top-level node, <s0> on line 1, is always skipped, so every "
                                  "section after it is read one place early: begin the document with "
                                  "<?xml version=\"1.0\"?> (",
                                  0),
        0u)
        << qx::problemText(problems[0]);
    // Without the music element too few sections remain: the same cause, in the count's line.
    problems = check(text.substr(text.find('\n') + 1));
    // Here s0 is skipped again but no music fills the gap, so 12 sections remain and the count is
    // what fails. Both parts must be in the single line: the wrong count and the skipped first
    // node that explains it.
    ASSERT_EQ(problems.size(), 1u) << listed(problems);
    EXPECT_NE(qx::problemText(problems[0]).find("12 sections after the first node where a description has 13"),
              std::string::npos);
    EXPECT_NE(qx::problemText(problems[0]).find("the first top-level node, <s0> on line 1, is always skipped"),
              std::string::npos);
    // A first element that leaves enough sections and no errors is only a warning.
    problems = check("<first/>\n" + text.substr(text.find('\n') + 1));
    EXPECT_EQ(messages(problems, true).size(), 0u) << listed(problems);
    ASSERT_EQ(messages(problems, false).size(), 1u) << listed(problems);
    // Elements after the music are not read.
    problems = check(text + "<music file=\"a.xm\"/>\n<extra/>\n");
    ASSERT_EQ(messages(problems, false).size(), 1u) << listed(problems);
    EXPECT_EQ(messages(problems, false)[0],
              "demo.xmlz: 1 top-level element after section 13 is not read, the first <extra> on line 16");
}

TEST(DescriptionCheckTest, AParseErrorNamesTheElementLeftOpen) {
    // The line field holds the end of the expected problem and not the whole of it, because the
    // parser's own wording and position come before it.
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<a>\n<scene>\n<item>\n</scene>\n</a>",
         ": <item> opened on line 4 is closed by </scene> on line 5"},
        {"<?xml version=\"1.0\"?>\n<a>\n<scene>\n<item/>\n", ": <scene> opened on line 3 is never closed"},
        // Latin-1 read as UTF-8: the lead byte swallows the end tag.
        {"<?xml version=\"1.0\"?>\n<a>\n<v>caf\xE9</v>\n</a>\n",
         ": <v> opened on line 3 is closed by </a> on line 4 (read as UTF-8, but line 3 is not: name the text's "
         "encoding, "
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>)"},
    };
    for (const Case& c : cases) {
        TiXmlDocument document;
        qx::Problem found{};
        // The text is passed with its length. A failed parse must return false and fill in the one
        // problem, which the lines below inspect from its start, through its middle, to its end.
        EXPECT_FALSE(qx::descriptionParseText(c.text.data(), static_cast<uint32_t>(c.text.size()), "demo.xmlz",
                                              &document, &found));
        EXPECT_EQ(found.level, qx::kProblemError);
        const std::string problem = qx::problemText(found);
        EXPECT_EQ(problem.rfind("demo.xmlz: line ", 0), 0u) << problem;
        EXPECT_NE(problem.find("the XML does not parse: "), std::string::npos) << problem;
        // Compares the tail of the problem with the expected text. The min() keeps the subtraction
        // from wrapping round when the problem is shorter than expected; without it substr() would
        // throw for a position past the end and hide the real message.
        EXPECT_EQ(problem.substr(problem.size() - std::min(problem.size(), c.line.size())), c.line) << problem;
    }
}

TEST(DescriptionCheckTest, EveryProblemIsReportedNotOnlyTheFirst) {
    DescriptionText d = wellFormed();
    // Three independent faults in two distant sections: a layer without a type and two texture
    // references that each lack a different attribute. The errors must come in document order, and
    // the fault in one record must not keep the next from being examined.
    d.sections[0] = "<l/>";
    d.sections[8] = "<r type=\"1\"/><r id=\"1\"/>";
    std::vector<std::string> errors = messages(check(d.text()), true);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("section 0, record 1"), std::string::npos);
    EXPECT_NE(errors[1].find("section 8, record 1 (line 10): missing attribute \"id\""), std::string::npos);
    EXPECT_NE(errors[2].find("section 8, record 2 (line 10): missing attribute \"type\""), std::string::npos);
}

TEST(DescriptionCheckTest, ReferencesThatNameNothingAreWarnings) {
    DescriptionText d = wellFormed();
    // Nearly every number from here to the timeline points past the records there are: this graph
    // has one node, yet the source names node 7, the output node 9 and layer_id layer 3, with
    // layer 0 the only one. All of it is valid in structure, so warnings are due and no errors.
    d.sections[1] = "<n type=\"101\" name=\"add\" layer_id=\"3\"><src>7</src><output>9</output></n>";
    d.sections[8] = "<r type=\"2\" id=\"4\"/>";
    d.sections[9] = "<mat type=\"1\">" + param("curve", "6") + "<texture value=\"2\"/><light value=\"5\"/></mat>";
    // The first item names mesh 8, material 3 and, for its visibility, curve 9, none of which
    // exist. The second has type 7 and also object 8, but no warning is expected for it: the
    // number is not taken as a mesh there.
    d.sections[11] = "<scene>" + item(0, 8, 3, {}, "9") + item(7, 8, 1) + "</scene>";
    d.sections[12] = "<track>" +
                     entry(4, 0, 100, 5, " rtex=\"3\"", param("dynamic", "2"),
                           "<fog type=\"1\">" + repeat(constant("1"), 3) + "<c value=\"6\"/></fog>") +
                     "</track>";
    std::vector<qx::Problem> problems = check(d.text());
    EXPECT_TRUE(messages(problems, true).empty());
    // Each line names the place as closely as it can, by attribute or by number of the child. The
    // whole list is compared with its order, so sections ascend, and within the texture node the
    // source comes before layer_id and the output after it.
    std::vector<std::string> expected = {
        "demo.xmlz: section 1, record 1 (line 3): child 1, source names texture node 7, which does not exist",
        "demo.xmlz: section 1, record 1 (line 3): \"layer_id\" names texture layer 3, which does not exist (reads as "
        "black)",
        "demo.xmlz: section 1, record 1 (line 3): child 2, output names texture node 9, which does not exist",
        "demo.xmlz: section 8, record 1 (line 10): \"id\" names generated texture 4, which does not exist",
        "demo.xmlz: section 9, record 1 (line 11): child 1, animated parameter names curve 6, which does not exist",
        "demo.xmlz: section 9, record 1 (line 11): child 2, texture names texture reference 2, which does not exist",
        "demo.xmlz: section 9, record 1 (line 11): child 3, light names light 5, which does not exist",
        "demo.xmlz: section 11, record 1 (line 13): item 1, \"object\" names mesh 8, which does not exist",
        "demo.xmlz: section 11, record 1 (line 13): item 1, \"material\" names material 3, which does not exist",
        "demo.xmlz: section 11, record 1 (line 13): item 1, child 10, visibility names curve 9, which does not exist",
        "demo.xmlz: section 12, record 1 (line 14): entry 1, \"id\" names scene 4, which does not exist",
        "demo.xmlz: section 12, record 1 (line 14): entry 1, \"rtex\" names image texture 3, which does not exist",
        "demo.xmlz: section 12, record 1 (line 14): entry 1, child 7, field of view names curve 2, which does not "
        "exist",
        "demo.xmlz: section 12, record 1 (line 14): entry 1, child 8, child 4, fog colour names material 6, which does "
        "not exist",
    };
    EXPECT_EQ(messages(problems, false), expected);
}

// One mesh file as stored in the package and the verdict on it. An empty message means that no
// problem of any level may be reported, and the error flag is then not looked at.
struct MeshCase {
    Bytes entry;           // the package entry's bytes
    bool error;            // refused (else a warning or nothing)
    std::string message;   // part of the problem line, empty for none
};

TEST(DescriptionCheckTest, MeshFilesMustAddUpAndInflate) {
    // An index must be below the vertex count, so 3 is refused with 3 vertices. This holds even
    // for an index that belongs to no whole triangle: {0, 1, 2, 1} passes, with a stray byte
    // behind it, while {0, 1, 2, 5} is refused. The five-byte case is a complete header promising
    // 7 vertices with none following. The last case is stored without compressedBytes(), so that
    // inflating fails before any of this is checked.
    const MeshCase cases[] = {
        {compressedBytes(meshFile(3, 1, {0, 1, 2})), false, ""},
        {compressedBytes(meshFile(3, 4, {2, 1, 0, 0, 1, 2})), false, ""},
        {compressedBytes(meshFile(0, 1, {})), false, ""},
        {compressedBytes(meshFile(3, 0, {0, 1, 2})), true,
         "\"cube.mesh\": mesh file has 0 texture coordinate sets (1 to 4 allowed)"},
        {compressedBytes(meshFile(3, 5, {0, 1, 2})), true, "mesh file has 5 texture coordinate sets"},
        {compressedBytes(meshFile(3, 1, {0, 1, 3})), true, "mesh file's index 2 names vertex 3 of 3"},
        // Indices past the last whole triangle and bytes past the last whole index are not drawn.
        {compressedBytes(meshFile(3, 1, {0, 1})), false, ""},
        {compressedBytes([] {
             Bytes b = meshFile(3, 1, {0, 1, 2, 1});
             b.push_back(7);
             return b;
         }()),
         false, ""},
        {compressedBytes(meshFile(3, 1, {0, 1, 2, 5})), true, "mesh file's index 3 names vertex 5 of 3"},
        {compressedBytes(Bytes{7, 0, 0, 0, 1}), true, "mesh file of 5 bytes is too short for 7 vertices"},
        {compressedBytes(Bytes{1, 0}), true, "mesh file shorter than its 5-byte header"},
        {Bytes{16, 0, 0, 0, 'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}, true, "mesh file does not inflate"},
    };
    TempDir dir;
    for (const MeshCase& c : cases) {
        // The image has to be in the package although the test is about meshes, as its absence
        // would add a warning and break the expectation of a single problem. It is a valid
        // one-pixel picture, the three bytes "abc" being its red, green and blue.
        writeTestPackage(dir.file("mesh.dpk"), {{"cube.mesh", c.entry}, {"wall.ppm", bytesOf("P6\n1 1\n255\nabc")}});
        qx::Package* package = qx::packageOpen(dir.file("mesh.dpk").c_str());
        ASSERT_NE(package, nullptr);
        std::vector<qx::Problem> problems = check(wellFormed().text(), package);
        // The package is closed before the problems are read, so their texts must not depend on
        // it. Closing here also covers the continue and the assertion below, which leave this pass
        // early.
        qx::packageClose(package);
        if (c.message.empty()) {
            // front() in the message is reached only when the expectation fails, and then the list
            // has at least one element.
            EXPECT_TRUE(problems.empty()) << qx::problemText(problems.front());
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.message;
        EXPECT_EQ(problems[0].level == qx::kProblemError, c.error);
        EXPECT_NE(qx::problemText(problems[0]).find("demo.xmlz: section 2, record 1 (line 4): "), std::string::npos);
        EXPECT_NE(qx::problemText(problems[0]).find(c.message), std::string::npos) << qx::problemText(problems[0]);
    }
}

TEST(DescriptionCheckTest, MissingEntriesAndUndecodableImagesAreWarnings) {
    TempDir dir;
    // The image is present but its bytes are no picture, and cube.mesh is not there at all. Both
    // leave an empty object and not a broken demo, so they rank as warnings, in contrast to a mesh
    // that is present but malformed.
    writeTestPackage(dir.file("empty.dpk"), {{"wall.ppm", bytesOf("not an image")}});
    qx::Package* package = qx::packageOpen(dir.file("empty.dpk").c_str());
    ASSERT_NE(package, nullptr);
    std::vector<qx::Problem> problems = check(wellFormed().text(), package);
    qx::packageClose(package);
    std::vector<std::string> expected = {
        "demo.xmlz: section 2, record 1 (line 4): mesh file \"cube.mesh\" is missing from the package: the mesh is "
        "empty",
        "demo.xmlz: section 6, record 1 (line 8): image \"wall.ppm\" cannot be decoded: the texture stays empty",
    };
    EXPECT_EQ(messages(problems, false), expected);
    EXPECT_TRUE(messages(problems, true).empty());
}

TEST(DescriptionCheckTest, EntriesADamagedPackageCannotGiveAreErrorsNamingTheCause) {
    // The package is cut inside the mesh's bytes: the mesh and the image after it lie outside.
    TempDir dir;
    // The intact package is written first and then cut, since the test needs a table that still
    // promises entries whose bytes are gone.
    writeTestPackage(dir.file("whole.dpk"),
                     {{"cube.mesh", compressedBytes(meshFile(3, 1, {0, 1, 2}))}, {"wall.ppm", bytesOf("P6\n1 1\n255\nabc")}});
    const Bytes whole = readFileBytes(dir.file("whole.dpk"));
    // The data begins after 3 bytes, two table records of 40 bytes and another 32 bytes, so at
    // 115. The cut keeps 4 bytes of the mesh, which gives the 119 bytes and the "bytes 115.." in
    // the messages below. The table survives whole, so both entries are still found by name.
    // Another entry in the package would move all these numbers by 40.
    writeFileBytes(dir.file("cut.dpk"), Bytes(whole.begin(), whole.begin() + 3 + 80 + 32 + 4));
    qx::Package* package = qx::packageOpen(dir.file("cut.dpk").c_str());
    ASSERT_NE(package, nullptr);
    // The capture is ended by GetCapturedStdout() two lines below, whose result is dropped on
    // purpose. The two calls must stay paired, because a second capture cannot start while one is
    // running.
    testing::internal::CaptureStdout();   // the reader's own lines
    const std::vector<qx::Problem> problems = check(wellFormed().text(), package);
    testing::internal::GetCapturedStdout();
    qx::packageClose(package);
    const std::vector<std::string> errors = messages(problems, true);
    ASSERT_EQ(errors.size(), 2u) << listed(problems);
    EXPECT_EQ(errors[0].rfind("demo.xmlz: section 2, record 1 (line 4): mesh file \"cube.mesh\" cannot be read: entry "
                              "\"cube.mesh\": bytes 115..",
                              0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("lie outside the package (119 bytes)"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("image \"wall.ppm\" cannot be read: entry \"wall.ppm\""), std::string::npos) << errors[1];
    EXPECT_TRUE(messages(problems, false).empty()) << listed(problems);   // not "missing"

    // qxpack check: the same errors, status 1; a table cut short before a document is one too.
    const std::vector<NamedEntry> entries = {{"loading.xmlz", compressText(wellFormed().text())},
                                             {"demo.xmlz", compressText(wellFormed().text())},
                                             {"cube.mesh", compressedBytes(meshFile(3, 1, {0, 1, 2}))},
                                             {"wall.ppm", bytesOf("P6\n1 1\n255\nabc")}};
    // Four entries this time, with both documents in front, so that a cut can be chosen to hit the
    // image alone, the documents or the table itself.
    writeTestPackage(dir.file("sample.dpk"), entries);
    const Bytes sample = readFileBytes(dir.file("sample.dpk"));
    struct Cut {
        size_t length;
        std::vector<std::string> lines;
    };
    // The offset of the first entry's bytes: 3 + 4 * 40 + 32 = 195. The factor 4 is the number of
    // entries above and must change with it.
    const size_t data = 3 + 4 * 40 + 32;
    // From the mildest cut to the worst: without its last 4 bytes the package loses the end of the
    // image, which comes last. At 205 bytes only 10 bytes of loading.xmlz remain and demo.xmlz
    // lies wholly outside. At 53 bytes the first table record is whole and the second, for
    // demo.xmlz, breaks off after 10 bytes, so the name cannot be looked up at all.
    const Cut cuts[] = {
        {sample.size() - 4,
         {"error: demo.xmlz: section 6, record 1 (line 8): image \"wall.ppm\" cannot be read: entry \"wall.ppm\"",
          "lie outside the package"}},
        {data + 10,
         {"error: loading.xmlz: cannot be read: entry \"loading.xmlz\"", "error: demo.xmlz: cannot be read: entry "
                                                                          "\"demo.xmlz\""}},
        {3 + 40 + 10,
         {"error: demo.xmlz: cannot be read: the package's table runs past the end of the file before \"demo.xmlz\""}},
    };
    for (const Cut& cut : cuts) {
        writeFileBytes(dir.file("cut.dpk"), Bytes(sample.begin(), sample.begin() + cut.length));
        std::string output;
        EXPECT_EQ(runCommand(binaryPath("qxpack") + " check " + dir.file("cut.dpk"), &output), 1) << output;
        size_t at = 0;
        // Each search begins behind the previous match, so the parts must appear in this order.
        // After a failed search the position stays where it was, and the remaining parts are still
        // looked for.
        for (const std::string& line : cut.lines) {
            const size_t found = output.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n--- in ---\n" << output;
            if (found != std::string::npos) at = found + line.size();
        }
        // An entry that is listed but unreadable must not be called missing, as that would send
        // the reader looking for the wrong fault.
        EXPECT_EQ(output.find("is missing"), std::string::npos) << output;
        EXPECT_EQ(output.find("unexpected error"), std::string::npos) << output;
    }
}

// qxpack check over a whole package.
struct PackageCase {
    // The entries are written to the package in this order, under these names. Leaving one out is
    // how a case makes a document missing.
    std::vector<NamedEntry> entries;
    int status;
    std::vector<std::string> lines;   // expected lines, in order, each a part of the output line
};

TEST(DescriptionCheckTest, QxpackCheckReportsBothDocuments) {
    DescriptionText bad = wellFormed();
    // One error and one warning in the same document. The layer lacks its type but still counts as
    // a record, so the node naming layer 0 gets no warning of its own. That is why the summary
    // says exactly "1 error, 1 warning".
    bad.sections[0] = "<l/>";
    bad.sections[11] = "<scene>" + item(0, 9, 1) + "</scene>";
    Bytes good_mesh = compressedBytes(meshFile(3, 1, {0, 1, 2}));
    Bytes image = bytesOf("P6\n1 1\n255\nabc");
    // The exit status is 1 as soon as there is an error in either document, and stays 0 when there
    // are only warnings. A missing loading.xmlz is a warning because the demo can still play,
    // whereas a missing demo.xmlz is an error. A fault in one document does not keep the other
    // from being checked.
    const PackageCase cases[] = {
        {{{"loading.xmlz", compressText(wellFormed().text())},
          {"demo.xmlz", compressText(wellFormed().text())},
          {"cube.mesh", good_mesh},
          {"wall.ppm", image}},
         0,
         {}},
        {{{"demo.xmlz", compressText(wellFormed().text())}, {"cube.mesh", good_mesh}, {"wall.ppm", image}},
         0,
         {"warning: loading.xmlz: missing from the package: no loading scene is shown", "0 errors, 1 warning"}},
        {{{"loading.xmlz", compressText(wellFormed().text())}, {"cube.mesh", good_mesh}, {"wall.ppm", image}},
         1,
         {"error: demo.xmlz: missing from the package: there is no demo to play", "1 error, 0 warnings"}},
        {{{"loading.xmlz", compressText(wellFormed().text())},
          {"demo.xmlz", compressText(bad.text())},
          {"cube.mesh", good_mesh},
          {"wall.ppm", image}},
         1,
         {"error: demo.xmlz: section 0, record 1 (line 2): missing attribute \"type\"",
          "warning: demo.xmlz: section 11, record 1 (line 13): item 1, \"object\" names mesh 9, which does not exist",
          "1 error, 1 warning"}},
        {{{"loading.xmlz", compressText(nestedTooDeep())},
          {"demo.xmlz", compressText(wellFormed().text())},
          {"cube.mesh", good_mesh},
          {"wall.ppm", image}},
         1,
         {"error: loading.xmlz: line 1: the text is nested deeper than a description needs", "1 error, 0 warnings"}},
    };
    TempDir dir;
    for (const PackageCase& c : cases) {
        // The same file is written anew for every case, so each case stands for a complete
        // package.
        writeTestPackage(dir.file("demo.dpk"), c.entries);
        std::string output;
        EXPECT_EQ(runCommand(binaryPath("qxpack") + " check " + dir.file("demo.dpk"), &output), c.status) << output;
        // A missing document is a finding, never the package reader's own line.
        EXPECT_EQ(output.find("End of object table reached!"), std::string::npos) << output;
        if (c.lines.empty()) {
            EXPECT_EQ(output, "");   // a sound package passes in silence
        }
        // As in the test of cut packages, the position moves on only after a match, which makes
        // the order of the lines part of what is tested.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            size_t found = output.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n--- in ---\n" << output;
            if (found != std::string::npos) at = found + line.size();
        }
    }
    std::string output;
    // Without a package to check, the command must end with 2, which sets wrong usage apart from
    // the 1 for a package with errors.
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " check", &output, true), 2);
}

// A four-channel ProTracker module libmodplug loads: one looped sample, one note.
Bytes trackerModule() { return moduleOneNote("qx check"); }

TEST(DescriptionCheckTest, QxpackCheckLooksForTheMusicWhereThePlayerDoes) {
    DescriptionText demo = wellFormed();
    demo.after = "<music file=\"song.xm\"/>\n";
    struct Case {
        std::string beside;     // what lies beside the package under the name ("" nothing)
        std::string in_music;   // what lies in music/ under the name
        std::string warning;    // the end of the warning line, "" for none
    };
    // The string is built from a pointer and a length because a module holds zero bytes, at which
    // a plain C string would end. The two calls make separate temporaries, one for the pointer and
    // one for the length; both live until the string is built, and they must give equally long
    // modules.
    const std::string module(reinterpret_cast<const char*>(trackerModule().data()), trackerModule().size());
    // All files have the name song.xm, yet the one starting with "OggS" is reported as bad Ogg
    // Vorbis and the other as a bad module. The format is therefore told from the content and not
    // from the name.
    const Case cases[] = {
        {"", "",
         "is neither beside the package nor in its music/ directory: the demo plays without music, on the system "
         "clock"},
        {"", module, ""},
        {module, "", ""},
        {"not a module", "",
         "cannot be decoded as a tracker module: the demo plays without music, on the system clock"},
        {"OggS and nothing else", "",
         "cannot be decoded as Ogg Vorbis: the demo plays without music, on the system clock"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, unlike in the tests above: a song.xm or music/ left from
        // the case before would be found and would change the result.
        TempDir dir;
        writeTestPackage(dir.file("demo.dpk"), {{"loading.xmlz", compressText(wellFormed().text())},
                                                {"demo.xmlz", compressText(demo.text())},
                                                {"cube.mesh", compressedBytes(meshFile(3, 1, {0, 1, 2}))},
                                                {"wall.ppm", bytesOf("P6\n1 1\n255\nabc")}});
        if (!c.beside.empty()) writeFileBytes(dir.file("song.xm"), bytesOf(c.beside));
        if (!c.in_music.empty()) {
            // The directory is made only for the case that needs it, and has to exist before the
            // file can be written into it.
            ASSERT_EQ(runCommand("mkdir '" + dir.file("music") + "'", nullptr), 0);
            writeFileBytes(dir.file("music/song.xm"), bytesOf(c.in_music));
        }
        std::string output;
        // Run from elsewhere: the music is looked for beside the package, not in the current directory.
        EXPECT_EQ(runCommand("cd / && " + binaryPath("qxpack") + " check " + dir.file("demo.dpk"), &output), 0)
            << output;
        if (c.warning.empty()) {
            // Music found in either place must leave no output at all, not even the summary line.
            // There is then nothing for --strict to fail on, so the rest is skipped.
            EXPECT_EQ(output, "");
            continue;
        }
        const std::string line = "warning: demo.xmlz: section 13 (line 15): music file \"song.xm\" " + c.warning + "\n";
        // The whole output is compared: one warning line and the summary, with nothing of a
        // decoder's own messages in between.
        EXPECT_EQ(output, line + dir.file("demo.dpk") + ": 0 errors, 1 warning\n");
        // The same package and the same warning, but --strict turns the exit status from 0 into 1.
        // The warning is still counted as a warning, and the summary gives the reason for the
        // failure.
        EXPECT_EQ(runCommand("cd / && " + binaryPath("qxpack") + " check --strict " + dir.file("demo.dpk"), &output),
                  1);
        EXPECT_EQ(output, line + dir.file("demo.dpk") + ": 0 errors, 1 warning (--strict: warnings fail)\n");
    }
}

}   // namespace
