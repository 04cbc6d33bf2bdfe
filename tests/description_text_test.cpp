// The gate a description's text passes before TinyXML parses it: size, UTF-8, nesting depth
// and the markup TinyXML reads the usual way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <tinyxml.h>

#include "description.h"

namespace {

bool acceptable(const std::string& text, std::string* problem = nullptr) {
    std::string ignored;
    return qx::descriptionTextAcceptable(text.data(), static_cast<uint32_t>(text.size()), "demo.xmlz",
                                         problem ? problem : &ignored);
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
    };
    for (const char* text : cases) EXPECT_TRUE(acceptable(text)) << text;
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
        {"<a>\xE0</a>", "is not UTF-8"},                       // a lead byte swallows "</"
        {"<a>x</a>\xC3", "is not UTF-8"},                      // a lead byte at the very end
        {"<a>\xFF</a>", "is not UTF-8"},
        {"<a/>text", "has text outside every element"},
        {"<a x=\"1></a>", "has an unterminated attribute value"},
        {"<a x=1\"></a>", "has a malformed attribute value"},
        {"<a><!-- never ends</a>", "has an unterminated comment"},
        {"<a>< b</a>", "has a \"<\" that starts no markup"},
        {"<?xml version=\"1.0\" \xEF\xBB\xBFversion=\"></a>\"?><a/>", "has a malformed declaration"},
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
    EXPECT_EQ(problem, "demo.xmlz: " + std::to_string(qx::kMaxDescriptionBytes + 1) +
                           " bytes of text, more than the " + std::to_string(qx::kMaxDescriptionBytes) +
                           " a description may hold");
    // TinyXML stops at a NUL: what follows is never read.
    std::string text = "<a/>";
    text += '\0';
    text += "\xE0<<<";
    EXPECT_TRUE(acceptable(text));
}

}  // namespace
