// The gate a description's text passes before TinyXML parses it: size, nesting depth as TinyXML
// reads the text in its encoding, and the markup TinyXML reads the usual way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "description.h"

namespace {

// The gate's verdict; problem receives its error as the line every front end prints.
bool acceptable(const std::string& text, std::string* problem = nullptr) {
    qx::Problem found{};
    const bool ok =
        qx::descriptionTextAcceptable(text.data(), static_cast<uint32_t>(text.size()), "demo.xmlz", &found);
    if (!ok) {
        EXPECT_EQ(found.level, qx::kProblemError);
    }
    if (problem) *problem = ok ? std::string() : qx::problemText(found);
    return ok;
}

std::string nested(int depth, const std::string& inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e" + std::to_string(i) + ">";
    text += inner;
    for (int i = depth - 1; i >= 0; --i) text += "</e" + std::to_string(i) + ">";
    return text;
}

int treeDepth(const TiXmlNode* node) {
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        if (child->ToElement()) deepest = std::max(deepest, 1 + treeDepth(child));
    return deepest;
}

TEST(DescriptionTextTest, AcceptsTheMarkupDescriptionsUse) {
    const char* cases[] = {
        "<?xml version=\"1.0\" ?>\n<s0>\n  <layer type=\"1\"><v>2.5</v></layer>\n</s0>\n<s1/>\n",
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><a b='x'/>",
        "<?xml version=\"1>0\"?><a/>",
        "<!-- <deep><deep><deep> --><a><![CDATA[</a></a></a>]]></a>",
        "<!DOCTYPE demo><a x=\"</a></a>\" y='>'>caf\xC3\xA9 &amp; &#x41;</a>",
        "<a>\r\n<b c = \"1\" />\r\n</a>",
        // Any 8-bit text: UTF-8 names and text, Latin-1 and Windows-1252 with or without a
        // declaration of its encoding, bytes TinyXML reads one by one.
        "<?xml version=\"1.0\"?><caf\xC3\xA9 n\xC3\xB6m=\"\xE2\x82\xAC\">\xC3\xBC</caf\xC3\xA9>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><caf\xE9 t=\"\xE9\">na\xEFve \x80</caf\xE9>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a t=\"\x93q\x94\"/>",
        "<a t=\"\xE9\">\xE9</a>",
        "<a/>\n<b/>\nnot read",
    };
    for (const char* text : cases) {
        EXPECT_TRUE(acceptable(text)) << text;
        TiXmlDocument document;
        EXPECT_TRUE(qx::descriptionDocumentFromText(&document, text, static_cast<int>(std::strlen(text)))) << text;
    }
}

TEST(DescriptionTextTest, DepthIsMeasuredAsTinyXmlReadsTheEncoding) {
    // Read as UTF-8 (a declaration without an encoding), each lead byte swallows the "</" after
    // it, so every <a> stays open; read byte by byte the same text is one level deep.
    std::string swallowed;
    for (uint32_t i = 0; i <= qx::kMaxDescriptionDepth; ++i) swallowed += "<a>\xE0</a>";
    const std::string texts[] = {
        "<?xml version=\"1.0\"?>" + swallowed,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + swallowed,
        swallowed,
        "<?xml version=\"1.0\"?>" + swallowed.substr(0, swallowed.size() / 2),
    };
    for (const std::string& text : texts) {
        TiXmlDocument document;
        qx::descriptionDocumentFromText(&document, text.data(), static_cast<int>(text.size()));
        const bool deep = treeDepth(&document) > static_cast<int>(qx::kMaxDescriptionDepth);
        EXPECT_EQ(acceptable(text), !deep) << text.substr(0, 60) << " depth " << treeDepth(&document);
    }
    EXPECT_FALSE(acceptable(texts[0]));
    EXPECT_TRUE(acceptable(texts[1]));
    // A value whose last character swallows its closing quote goes on to the next quote: the
    // tags in between are no elements.
    const std::string value = "<?xml version=\"1.0\"?><w x=\"\xE0\"\">" + nested(qx::kMaxDescriptionDepth + 5) + "\"/>";
    EXPECT_TRUE(acceptable(value));
    TiXmlDocument document;
    EXPECT_TRUE(qx::descriptionDocumentFromText(&document, value.data(), static_cast<int>(value.size())));
    EXPECT_EQ(treeDepth(&document), 1);
}

TEST(DescriptionTextTest, ALeadByteAtTheEndIsReadWithoutGoingPastTheText) {
    for (const char* tail : {"\xC3", "\xE0", "\xF0", "\xF0\x90", "\xEF\xBB"}) {
        const std::string text = std::string("<?xml version=\"1.0\"?><a>x") + tail;
        ASSERT_TRUE(acceptable(text));
        // Only the exact length is allocated: a read past it shows under a memory checker.
        std::vector<char> exact(text.begin(), text.end());
        TiXmlDocument document;
        qx::descriptionDocumentFromText(&document, exact.data(), static_cast<int>(exact.size()));
        EXPECT_TRUE(document.Error());
    }
}

TEST(DescriptionTextTest, DepthLimitIsTheFormatsNeedsWithRoomToSpare) {
    EXPECT_TRUE(acceptable(nested(qx::kMaxDescriptionDepth)));
    std::string problem;
    EXPECT_FALSE(acceptable("<?xml version=\"1.0\"?>\n" + nested(qx::kMaxDescriptionDepth + 1), &problem));
    EXPECT_EQ(problem, "demo.xmlz: line 2: the text is nested deeper than a description needs");
    EXPECT_FALSE(acceptable(nested(200000)));
}

TEST(DescriptionTextTest, RefusesWhatTinyXmlWouldReadDifferently) {
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"<a x=\"1></a>", "has an unterminated attribute value"},
        {"<a x=1\"></a>", "has a malformed attribute value"},
        {"<a><!-- never ends</a>", "has an unterminated comment"},
        {"<?xml version=\"1.0\" <version=\"></a>\"?><a/>", "has a malformed declaration"},
        {"<a/></a>", "has an end tag without a start tag"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(acceptable(c.text, &problem)) << c.text;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << " -> " << problem;
    }
}

TEST(DescriptionTextTest, TagsInsideValuesCommentsAndCdataDoNotShiftTheCount) {
    // Each wrapper adds one level around what it holds; its value, comment or CDATA holds end tags.
    const std::string wrappers[][2] = {
        {"<a x=\"</a></a></a>\">", "</a>"},
        {"<a><!-- </a></a> -->", "</a>"},
        {"<a><![CDATA[</a></a>]]>", "</a>"},
        {"<?xml version=\"</a></a>\"?><a>", "</a>"},
    };
    for (const auto& wrapper : wrappers) {
        std::string fits = wrapper[0] + nested(qx::kMaxDescriptionDepth - 1) + wrapper[1];
        std::string too_deep = wrapper[0] + nested(qx::kMaxDescriptionDepth) + wrapper[1];
        EXPECT_TRUE(acceptable(fits)) << fits;
        EXPECT_FALSE(acceptable(too_deep)) << too_deep;
        TiXmlDocument document;
        document.Parse(too_deep.c_str());
        EXPECT_EQ(treeDepth(&document), static_cast<int>(qx::kMaxDescriptionDepth) + 1) << too_deep;
    }
}

TEST(DescriptionTextTest, TheElementLeftOpenIsNamed) {
    struct Case {
        std::string text;
        std::string open;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<a>\n<scene>\n<item>\n</scene>\n</a>",
         "<item> opened on line 4 is closed by </scene> on line 5"},
        {"<?xml version=\"1.0\"?>\n<a>\n<scene>\n<item/>\n", "<scene> opened on line 3 is never closed"},
        {"<?xml version=\"1.0\"?>\n<a><b/></a>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qx::descriptionUnclosedElement(c.text.data(), static_cast<uint32_t>(c.text.size())), c.open);
}

TEST(DescriptionTextTest, ParseErrorsTinyXmlStopsAtAreLeftToItsMessage) {
    // TinyXML ends its parse at these errors and reports them; nothing after them is read.
    const std::string cases[] = {
        "<a><b></a></b>",
        "<a><b>",
        "<a></b>" + nested(200),
    };
    for (const std::string& text : cases) {
        EXPECT_TRUE(acceptable(text)) << text;
        TiXmlDocument document;
        document.Parse(text.c_str());
        EXPECT_TRUE(document.Error()) << text;
    }
}

TEST(DescriptionTextTest, SizeLimitAndTheEndAtNul) {
    std::string big(qx::kMaxDescriptionBytes + 1, ' ');
    std::string problem;
    EXPECT_FALSE(acceptable(big, &problem));
    EXPECT_EQ(problem, "demo.xmlz: " + std::to_string(qx::kMaxDescriptionBytes + 1) + " bytes of text, more than the " +
                           std::to_string(qx::kMaxDescriptionBytes) + " a description may hold");
    // TinyXML stops at a NUL: what follows is never read.
    std::string text = "<a/>";
    text += '\0';
    text += "\xE0<<<";
    EXPECT_TRUE(acceptable(text));
}

}   // namespace
