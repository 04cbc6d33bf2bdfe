// qxpack xmlz: a hand-written description becomes a compressed document with its comments,
// and only its comments, removed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "test_support.h"

namespace {

// Packs small XML texts with the real qxpack binary, inflates the result with zlib and compares it
// with the text expected after comment removal. pack() writes the input and runs the tool, then
// unpacked() reads the output it left. Both use the same two fixed file names, so unpacked() is
// meaningful only after a pack() that succeeded.
class QxpackXmlz : public ::testing::Test {
protected:
    TempDir dir;

    int pack(const std::string& text, std::string* messages) {
        writeFileBytes(dir.file("in.xml"), bytesOf(text));
        return runCommand(binaryPath("qxpack") + " xmlz " + dir.file("in.xml") + " " + dir.file("out.xmlz"), messages,
                          true);
    }

    // The inflated document, checked against its stated size.
    std::string unpacked() {
        Bytes entry = readFileBytes(dir.file("out.xmlz"));
        EXPECT_GE(entry.size(), 4u);
        // EXPECT does not stop the function, so this return keeps the size bytes below from being
        // read out of a shorter entry.
        if (entry.size() < 4) return std::string();
        uLongf size = uLongf(entry[0]) | uLongf(entry[1]) << 8 | uLongf(entry[2]) << 16 | uLongf(entry[3]) << 24;
        std::string text(size, '\0');
        // Passed in as the buffer's capacity and returned as the inflated length; a stream shorter
        // than its stated size shows up as a difference.
        uLongf got = size;
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&text[0]), &got, entry.data() + 4, entry.size() - 4), Z_OK);
        EXPECT_EQ(got, size);
        return text;
    }
};

struct StripCase {
    const char* in;    // the hand-written text
    const char* out;   // the same without its comments
};

TEST_F(QxpackXmlz, CommentsAreRemovedAndEverythingElseKeptByteForByte) {
    // Blanks and line breaks around a comment stay, so the first case keeps an empty line and a
    // line of two spaces. A ">" inside a quoted value does not end the tag.
    const StripCase cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- head -->\n<a>\n  <!-- a\n  b -->\n  <b x=\"1\"/>\n</a>\n",
         "<?xml version=\"1.0\"?>\n\n<a>\n  \n  <b x=\"1\"/>\n</a>\n"},
        {"<a><b/><!----><c/><!-- - -- - --><d/></a>", "<a><b/><c/><d/></a>"},
        {"<a>\r\n\t<b>2.5</b><!--x-->\r\n</a>", "<a>\r\n\t<b>2.5</b>\r\n</a>"},
        // Where "<!--" starts no comment: CDATA, processing instructions, quoted values.
        {"<a><![CDATA[ <!-- kept --> ]]></a>", "<a><![CDATA[ <!-- kept --> ]]></a>"},
        {"<?pi <!-- kept -->?><a/>", "<?pi <!-- kept -->?><a/>"},
        {"<a t=\"x > <!-- kept -->\" u='-->'/><!-- gone -->", "<a t=\"x > <!-- kept -->\" u='-->'/>"},
        {"<!DOCTYPE a [ <!ENTITY e \"v\"> ]><a/>", "<!DOCTYPE a [ <!ENTITY e \"v\"> ]><a/>"},
        {"", ""},
    };
    for (const StripCase& c : cases) {
        std::string messages;
        // ASSERT ends the test on a failed pack, as unpacked() might otherwise read the previous
        // case's output.
        ASSERT_EQ(pack(c.in, &messages), 0) << c.in << "\n" << messages;
        EXPECT_EQ(unpacked(), c.out) << c.in;
    }
}

TEST_F(QxpackXmlz, AnUnterminatedCommentIsRefusedWithItsLine) {
    std::string messages;
    EXPECT_EQ(pack("<a>\n<b/>\n<!-- open\n</a>\n", &messages), 1);
    EXPECT_NE(messages.find("in.xml:3: unterminated comment"), std::string::npos) << messages;
}

TEST_F(QxpackXmlz, BadUsageAndMissingFiles) {
    std::string messages;
    // A missing argument exits with 2, an input file that does not exist with 1.
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " xmlz only-one.xml", &messages, true), 2);
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " xmlz " + dir.file("none.xml") + " " + dir.file("out.xmlz"), &messages,
                         true),
              1);
    EXPECT_NE(messages.find("none.xml"), std::string::npos) << messages;
}

}   // namespace
