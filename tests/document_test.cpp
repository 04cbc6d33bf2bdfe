// Compressed entries and description documents: inflating to exactly the stated size,
// refusing streams that do not, line ends, and TinyXML's empty-document error.
#include <tinyxml.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "description.h"
#include "test_support.h"

namespace {

// The document as TinyXML prints it: equal prints mean equal trees.
std::string printTree(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

// A compressed entry whose size field says n, whatever the stream holds.
Bytes withStatedSize(Bytes entry, uint32_t n) {
    // The size goes in front as four bytes, lowest first: n = 0x0102 is stored as 02 01 00 00. The
    // entry must already have those four bytes; the stream after them is left as it is.
    entry[0] = uint8_t(n);
    entry[1] = uint8_t(n >> 8);
    entry[2] = uint8_t(n >> 16);
    entry[3] = uint8_t(n >> 24);
    return entry;
}

// A zlib stream made here with zlib's own stream interface, behind a stated size.
Bytes deflateWithSize(const std::string& text, uint32_t stated) {
    // compressBound gives the worst-case length, so the buffer is large enough for any text.
    // compress2 takes bound as the room available and overwrites it with the length really
    // written, which is why the entry is cut to 4 + bound afterwards.
    uLongf bound = compressBound(uLong(text.size()));
    Bytes entry(4 + bound);
    compress2(entry.data() + 4, &bound, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 6);
    entry.resize(4 + bound);
    return withStatedSize(entry, stated);
}

class DocumentTest : public ::testing::Test {
protected:
    TempDir dir;

    // Reads the entry "doc" of a package holding only the given bytes.
    uint8_t* readFromPackage(const Bytes& entry, uint32_t* size, std::string* printed) {
        // The caller owns the returned bytes and releases them with free. They are used after the
        // package is closed here, so they must not point into it. Standard output is captured
        // around the read alone, so printed holds just what that call reported.
        writeTestPackage(dir.file("p.dpk"), {{"doc", entry}});
        qx::Package* package = qx::packageOpen(dir.file("p.dpk").c_str());
        testing::internal::CaptureStdout();
        uint8_t* bytes = qx::readCompressedEntry(package, "doc", size);
        *printed = testing::internal::GetCapturedStdout();
        qx::packageClose(package);
        return bytes;
    }
};

TEST_F(DocumentTest, CompressedEntryInflatesToItsStatedBytes) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "<item index=\"" + std::to_string(i) + "\"/>\n";
    uint32_t size = 0;
    std::string printed;
    uint8_t* bytes = readFromPackage(deflateWithSize(text, uint32_t(text.size())), &size, &printed);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), text);
    EXPECT_EQ(printed, "");
    std::free(bytes);
}

TEST_F(DocumentTest, StreamsThatDoNotGiveExactlyTheirSizeAreRefused) {
    const std::string text = "<a>some text to inflate, some text to inflate</a>";
    const Bytes good = deflateWithSize(text, uint32_t(text.size()));
    // The four size bytes do not count as stream.
    const uint32_t stream_bytes = uint32_t(good.size() - 4);
    Bytes broken = good;
    // Index 6 skips the four size bytes and the two-byte zlib header, so the failure comes from
    // the deflate data and not from the header check.
    for (size_t i = 6; i < broken.size(); ++i) broken[i] ^= 0x5A;   // header kept, data garbled
    Bytes bad_header = good;
    bad_header[4] = 0x79;   // compression method 9
    struct Case {
        const char* what;
        Bytes entry;
        const char* message;
    };
    // Deflate cannot expand beyond about 1032 to 1, so a stated size of stream_bytes * 1032 + 1 is
    // the first one over that bound: 40 stream bytes could give at most 41280. The entry with a
    // size alone states 16 bytes with no stream, where the bound is 0. Garbled data can fail in
    // more than one way, so its expected message is just the common beginning.
    const Case cases[] = {
        {"stream holds more than stated", withStatedSize(good, uint32_t(text.size()) - 1), "does not inflate"},
        {"stream holds less than stated", withStatedSize(good, uint32_t(text.size()) + 1), "inflates to"},
        {"size beyond what the stream could hold", withStatedSize(good, stream_bytes * 1032 + 1), "more than its"},
        {"size of 4 GiB - 1", withStatedSize(good, 0xFFFFFFFFu), "more than its"},
        {"garbled deflate data", broken, "doc: compressed entry"},
        {"bad zlib header", bad_header, "does not inflate"},
        {"no size in front", Bytes{0x10, 0x00}, "has no size in front"},
        {"size alone", Bytes{0x10, 0x00, 0x00, 0x00}, "more than its"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 77 is a marker: a refused entry must leave the caller's size untouched.
        uint32_t size = 77;
        std::string printed;
        uint8_t* bytes = readFromPackage(c.entry, &size, &printed);
        EXPECT_EQ(bytes, nullptr);
        // EXPECT_EQ does not end the test, so a buffer returned by mistake is still released; free
        // does nothing with null.
        std::free(bytes);
        EXPECT_EQ(size, 77u);
        // rfind with position 0 can match at the start alone, so this checks that the message
        // begins with the entry's name.
        EXPECT_EQ(printed.rfind("doc: ", 0), 0u) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}

TEST_F(DocumentTest, LargestRatioDeflateReachesIsAccepted) {
    // Zeros compress at close to deflate's best ratio; the size check must still let them in.
    const std::string zeros(4 << 20, '\0');
    uLongf bound = compressBound(uLong(zeros.size()));
    Bytes entry(4 + bound);
    compress2(entry.data() + 4, &bound, reinterpret_cast<const Bytef*>(zeros.data()), uLong(zeros.size()), 9);
    entry.resize(4 + bound);
    entry = withStatedSize(entry, uint32_t(zeros.size()));
    // This makes sure the sample really comes near the limit. At 1032 to 1 the 4194304 zeros need
    // at least 4065 stream bytes; a ratio above 1000 means fewer than 4195. A less compressible
    // sample would pass the size check without testing its edge.
    EXPECT_GT(double(zeros.size()) / double(entry.size() - 4), 1000.0);
    uint32_t size = 0;
    uint8_t* bytes = qx::inflateCompressedEntry(entry.data(), uint32_t(entry.size()), "zeros", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, zeros.size());
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; }));
    std::free(bytes);
}

TEST_F(DocumentTest, LoadedDocumentEqualsTheTextParsedDirectly) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<demo>\n  <section a=\"1\" b=\"two\">\n    <record x=\"3.5\"/>\n"
        "  </section>\n  <music file=\"tune.xm\">text</music>\n</demo>\n";
    writeTestPackage(dir.file("p.dpk"), {{"demo.xmlz", compressText(text)}});
    qx::Package* package = qx::packageOpen(dir.file("p.dpk").c_str());
    TiXmlDocument loaded;
    EXPECT_TRUE(qx::loadDescriptionDocument(package, "demo.xmlz", &loaded));
    // The tree is printed after the package is closed, so the document must hold its own copy of
    // the text.
    qx::packageClose(package);
    TiXmlDocument direct;
    direct.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    ASSERT_FALSE(direct.Error());
    EXPECT_FALSE(loaded.Error());
    EXPECT_EQ(printTree(loaded), printTree(direct));
    // Two empty trees would print alike too; finding an attribute value shows that the content
    // arrived.
    EXPECT_NE(printTree(loaded).find("tune.xm"), std::string::npos);
}

TEST_F(DocumentTest, LineEndsOfEveryKindGiveTheSameTree) {
    // Kept white space shows every character of the text nodes.
    const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    // The setting is static and shared by every TinyXML document in the process, so the old value
    // is put back at the end. With condensing on, line breaks would collapse into single spaces
    // and the three texts could agree for the wrong reason.
    TiXmlBase::SetCondenseWhiteSpace(false);
    const std::string lf = "<demo>\n<text>line one\nline two\n\nline four</text>\n<e a=\"1\"/>\n</demo>\n";
    std::string crlf;
    std::string cr;
    for (char c : lf) {
        // CRLF text grows by one character per line end, while CR text keeps its length, so each
        // is passed with its own size.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    TiXmlDocument expected;
    ASSERT_TRUE(qx::descriptionDocumentFromText(&expected, lf.c_str(), int(lf.size())));
    for (const std::string& text : {crlf, cr}) {
        TiXmlDocument document;
        EXPECT_TRUE(qx::descriptionDocumentFromText(&document, text.c_str(), int(text.size())));
        EXPECT_EQ(printTree(document), printTree(expected));
        const TiXmlElement* element = document.RootElement()->FirstChildElement("text");
        ASSERT_NE(element, nullptr);
        // The trees could match and still all be wrong, so the text is also compared with fixed
        // line ends. The blank line must survive: CR LF CR LF is two line ends, not one or four.
        EXPECT_STREQ(element->GetText(), "line one\nline two\n\nline four");
    }
    TiXmlBase::SetCondenseWhiteSpace(condensed);
}

TEST_F(DocumentTest, LoadingClearsWhatTheDocumentHeldBefore) {
    TiXmlDocument document;
    const std::string first = "<first/>";
    const std::string second = "<second/>";
    ASSERT_TRUE(qx::descriptionDocumentFromText(&document, first.c_str(), int(first.size())));
    // The same document is loaded twice without a Clear in between. If the second load merely
    // added nodes, RootElement would still be "first" and "second" would be its sibling.
    ASSERT_TRUE(qx::descriptionDocumentFromText(&document, second.c_str(), int(second.size())));
    ASSERT_NE(document.RootElement(), nullptr);
    EXPECT_EQ(document.RootElement()->ValueStr(), "second");
    EXPECT_EQ(document.RootElement()->NextSibling(), nullptr);
}

TEST_F(DocumentTest, EmptyAndMissingTextsSetTinyXmlErrors) {
    TiXmlDocument document;
    const std::string text = "<x/>";
    ASSERT_TRUE(qx::descriptionDocumentFromText(&document, text.c_str(), int(text.size())));
    // A length of 0 and a null text are separate failures: the first gives the empty-document
    // error, the second the file-opening error even though its length is 5. The nodes of the
    // earlier "<x/>" must be gone after the first of them.
    EXPECT_FALSE(qx::descriptionDocumentFromText(&document, text.c_str(), 0));
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
    EXPECT_STREQ(document.ErrorDesc(), "Error document empty.");
    EXPECT_EQ(document.FirstChild(), nullptr);
    EXPECT_FALSE(qx::descriptionDocumentFromText(&document, nullptr, 5));
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

TEST_F(DocumentTest, EntryOfZeroBytesGivesAnEmptyDocumentWithTheEmptyError) {
    writeTestPackage(dir.file("p.dpk"), {{"loading.xmlz", compressText("")}});
    qx::Package* package = qx::packageOpen(dir.file("p.dpk").c_str());
    uint32_t size = 99;
    uint8_t* bytes = qx::readCompressedEntry(package, "loading.xmlz", &size);
    // An entry of zero bytes is a successful read: the pointer is not null and size becomes 0,
    // which sets it apart from a refused entry.
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(bytes);

    TiXmlDocument document;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(qx::loadDescriptionDocument(package, "loading.xmlz", &document));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(document.FirstChild(), nullptr);
    EXPECT_TRUE(document.Error());
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
    EXPECT_EQ(printed.rfind("loading.xmlz: XML error", 0), 0u) << printed;
    qx::packageClose(package);
}

TEST_F(DocumentTest, MissingOrBadEntriesLeaveTheDocumentEmpty) {
    // "<a/>" is four bytes long, so a stated size of 3 makes the stream hold more than it says. In
    // the other entry </a> arrives while <b> is still open, which inflates well but does not
    // parse.
    writeTestPackage(dir.file("p.dpk"), {{"broken.xmlz", withStatedSize(compressText("<a/>"), 3)},
                                         {"unclosed.xmlz", compressText("<a><b></a>")}});
    qx::Package* package = qx::packageOpen(dir.file("p.dpk").c_str());
    struct Case {
        const char* name;
        const char* printed;   // the start of the one line printed
    };
    // The three cases fail at successive stages: finding the entry, inflating it and parsing its
    // text. The message for a missing entry does not start with the entry's name, unlike the other
    // two.
    const Case cases[] = {
        {"demo.xmlz", "End of object table reached!"},
        {"broken.xmlz", "broken.xmlz: compressed entry"},
        {"unclosed.xmlz", "unclosed.xmlz: XML error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument document;
        // The document starts out filled, so the null FirstChild below proves that a failed load
        // clears it, whichever stage failed. For the unclosed text this also covers nodes the
        // parser built before it hit the error.
        const std::string before = "<old/>";
        ASSERT_TRUE(qx::descriptionDocumentFromText(&document, before.c_str(), int(before.size())));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(qx::loadDescriptionDocument(package, c.name, &document));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(document.FirstChild(), nullptr);
    }
    qx::packageClose(package);
}

}   // namespace
