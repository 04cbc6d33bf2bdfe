// Description text gate: what a description's text must be before TinyXML may parse it.
//
// TinyXML parses elements recursively, so a text nested thousands of levels deep would exhaust
// the stack. This gate walks the markup the way TinyXML's parser does (elements, end tags,
// comments, CDATA, declarations, other markup, quoted and bare attribute values, and — once a
// declaration has made TinyXML read UTF-8 — characters of several bytes that can step over a
// quote or a "<") so that the depth it measures is the depth TinyXML will reach, and refuses a
// text nested deeper than kMaxDescriptionDepth. Any 8-bit text is accepted: TinyXML reads it
// as UTF-8 or byte by byte as its declaration says. What this walk cannot follow exactly is
// refused rather than guessed. TinyXML's other fault, reading up to three bytes past the end
// after a stray lead byte, is met by the zero bytes descriptionDocumentFromText puts after the text.
#include <cstring>
#include <string>
#include <vector>

#include "description.h"
#include "log.h"

namespace qx {
namespace {

// How TinyXML reads the characters of a text: unknown until a top-level declaration says
// (byte by byte meanwhile), UTF-8 (a lead byte takes the bytes its sequence would have,
// whatever they are) or a legacy 8-bit encoding (byte by byte).
enum TextEncoding { kEncodingUnknown = 0, kEncodingUtf8 = 1, kEncodingLegacy = 2 };

struct OpenElement {
    uint32_t name_start;    // offset of the element's name
    uint32_t name_length;   // its length
};

struct TextScan {
    const char* text;     // the description text
    uint32_t size;        // bytes up to the first NUL (TinyXML stops there)
    uint32_t pos;         // next byte to read
    const char* reason;   // why the text is refused, or null
    uint32_t at;          // byte offset the reason refers to
    bool stopped;         // TinyXML's parse ends with an error here: nothing after it is read
    TextEncoding encoding;
    std::vector<OpenElement> open;   // elements open at pos, outermost first
    uint32_t stop_at;                // where the parse stopped (a mismatched end tag)
};

// isspace in the C locale, as TinyXML tests blanks.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// TinyXML takes every byte from 127 up as a letter, whatever the encoding.
bool isLetter(char c) {
    const uint8_t b = static_cast<uint8_t>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 127;
}
bool isNameStart(char c) { return isLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }

bool refuse(TextScan* s, const char* reason, uint32_t at) {
    s->reason = reason;
    s->at = at;
    return false;
}

bool startsWith(const TextScan* s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s->size - s->pos >= n && std::memcmp(s->text + s->pos, prefix, n) == 0;
}

// Case-insensitive comparison of ASCII words, as TinyXML compares "<?xml" and "encoding".
bool sameWordAt(const TextScan* s, uint32_t at, const char* word) {
    size_t n = std::strlen(word);
    if (s->size - at < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s->text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool startsDeclaration(const TextScan* s) { return sameWordAt(s, s->pos, "<?xml"); }

void skipSpace(TextScan* s) {
    while (s->pos < s->size && isSpace(s->text[s->pos])) ++s->pos;
}

// Bytes TinyXML takes as one character at pos of a text or a quoted value: the length of the
// UTF-8 sequence a lead byte starts when it reads UTF-8, else 1.
uint32_t characterBytes(const TextScan* s, uint32_t pos) {
    if (s->encoding != kEncodingUtf8) return 1;
    const uint8_t b = static_cast<uint8_t>(s->text[pos]);
    return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
}

// Moves past the first occurrence of terminator; false when the text ends first.
bool skipPast(TextScan* s, const char* terminator) {
    size_t n = std::strlen(terminator);
    for (uint32_t p = s->pos; p + n <= s->size; ++p) {
        if (std::memcmp(s->text + p, terminator, n) == 0) {
            s->pos = static_cast<uint32_t>(p + n);
            return true;
        }
    }
    return false;
}

// A name: letters (every byte from 127 up), digits and "_-.:", starting with a letter or "_".
bool scanName(TextScan* s) {
    if (s->pos >= s->size || !isNameStart(s->text[s->pos])) return false;
    while (s->pos < s->size && isNameChar(s->text[s->pos])) ++s->pos;
    return true;
}

// An attribute after its name: "=", then a value in matching quotes, read character by
// character as TinyXML reads it, or a bare value. value_start / value_end receive the value.
bool scanAttributeValue(TextScan* s, uint32_t tag_start, uint32_t* value_start = nullptr,
                        uint32_t* value_end = nullptr) {
    skipSpace(s);
    if (s->pos >= s->size || s->text[s->pos] != '=') return refuse(s, "has an attribute without \"=\"", tag_start);
    ++s->pos;
    skipSpace(s);
    if (s->pos >= s->size) return refuse(s, "ends inside a tag", tag_start);
    char quote = s->text[s->pos];
    if (quote == '"' || quote == '\'') {
        uint32_t p = s->pos + 1;
        if (value_start) *value_start = p;
        while (p < s->size && s->text[p] != quote) p += characterBytes(s, p);
        if (p >= s->size) return refuse(s, "has an unterminated attribute value", tag_start);
        if (value_end) *value_end = p;
        s->pos = p + 1;
        return true;
    }
    if (value_start) *value_start = s->pos;
    while (s->pos < s->size && !isSpace(s->text[s->pos]) && s->text[s->pos] != '/' && s->text[s->pos] != '>') {
        char c = s->text[s->pos];
        if (c == '"' || c == '\'') return refuse(s, "has a malformed attribute value", tag_start);
        ++s->pos;
    }
    if (value_end) *value_end = s->pos;
    return true;
}

// The encoding a declaration's "encoding" value makes TinyXML read in: an empty value and
// "UTF-8" / "UTF8" (any case) mean UTF-8, anything else a legacy 8-bit encoding.
TextEncoding declaredEncoding(const TextScan* s, uint32_t start, uint32_t end) {
    std::string value(s->text + start, end - start);
    for (char& c : value)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return value.empty() || value == "UTF-8" || value == "UTF8" ? kEncodingUtf8 : kEncodingLegacy;
}

// "<?xml ...>": TinyXML reads the version, encoding and standalone attributes as attributes
// (quoted values may hold ">") and steps over any other word; the declaration ends at the
// first ">" outside those values. A top-level declaration read while the encoding is unknown
// sets it (the last "encoding" attribute counts; none means UTF-8).
bool scanDeclaration(TextScan* s, bool top_level) {
    uint32_t tag_start = s->pos;
    s->pos += 5;
    static const char* const kKnown[] = {"version", "encoding", "standalone"};
    TextEncoding declared = kEncodingUtf8;
    for (;;) {
        if (s->pos >= s->size) return refuse(s, "ends inside a declaration", tag_start);
        if (s->text[s->pos] == '>') {
            ++s->pos;
            if (top_level && s->encoding == kEncodingUnknown) s->encoding = declared;
            return true;
        }
        skipSpace(s);
        const char* known = nullptr;
        for (const char* word : kKnown)
            if (sameWordAt(s, s->pos, word)) known = word;
        if (known) {
            scanName(s);
            uint32_t value_start = 0, value_end = 0;
            if (!scanAttributeValue(s, tag_start, &value_start, &value_end)) return false;
            if (std::strcmp(known, "encoding") == 0) declared = declaredEncoding(s, value_start, value_end);
        } else {
            while (s->pos < s->size && s->text[s->pos] != '>' && !isSpace(s->text[s->pos])) {
                if (s->text[s->pos] == '<') return refuse(s, "has a malformed declaration", tag_start);
                ++s->pos;
            }
        }
    }
}

// "<name attributes>" or "<name attributes/>"; opens the element unless it closes itself.
bool scanStartTag(TextScan* s) {
    uint32_t tag_start = s->pos;
    ++s->pos;
    uint32_t name_start = s->pos;
    scanName(s);
    OpenElement element{name_start, s->pos - name_start};
    for (;;) {
        skipSpace(s);
        if (s->pos >= s->size) return refuse(s, "ends inside a tag", tag_start);
        char c = s->text[s->pos];
        if (c == '/') {
            if (s->pos + 1 >= s->size || s->text[s->pos + 1] != '>')
                return refuse(s, "has \"/\" inside a tag", tag_start);
            s->pos += 2;
            return true;
        }
        if (c == '>') {
            ++s->pos;
            s->open.push_back(element);
            return true;
        }
        if (!scanName(s)) return refuse(s, "has a malformed tag", tag_start);
        if (!scanAttributeValue(s, tag_start)) return false;
    }
}

// Blanks as TinyXML skips them between nodes and inside end tags: when it reads UTF-8, the
// byte order mark and the two other sequences EF BF BE and EF BF BF count as blanks too.
void skipTinyBlanks(TextScan* s) {
    for (;;) {
        if (s->pos < s->size && isSpace(s->text[s->pos])) {
            ++s->pos;
        } else if (s->encoding == kEncodingUtf8 &&
                   (startsWith(s, "\xEF\xBB\xBF") || startsWith(s, "\xEF\xBF\xBE") || startsWith(s, "\xEF\xBF\xBF"))) {
            s->pos += 3;
        } else {
            return;
        }
    }
}

// "</name>" closing the innermost open element. TinyXML matches "</" and the open element's
// name, skips blanks and wants ">"; anything else is its own parse error, where it stops.
bool scanEndTag(TextScan* s) {
    uint32_t tag_start = s->pos;
    if (s->open.empty()) return refuse(s, "has an end tag without a start tag", tag_start);
    const OpenElement& top = s->open.back();
    s->pos += 2;
    bool closes = s->size - s->pos >= top.name_length &&
                  std::memcmp(s->text + top.name_start, s->text + s->pos, top.name_length) == 0;
    if (closes) {
        s->pos += top.name_length;
        skipTinyBlanks(s);
        closes = s->pos < s->size && s->text[s->pos] == '>';
    }
    if (!closes) {
        s->stopped = true;
        s->stop_at = tag_start;
        return true;
    }
    ++s->pos;
    s->open.pop_back();
    return true;
}

bool scanMarkup(TextScan* s, uint32_t max_depth) {
    // A byte order mark at the start is skipped and makes TinyXML read UTF-8.
    if (startsWith(s, "\xEF\xBB\xBF")) {
        s->pos += 3;
        s->encoding = kEncodingUtf8;
    }
    while (s->pos < s->size) {
        char c = s->text[s->pos];
        if (c != '<') {
            if (s->open.empty()) {
                // TinyXML ends the document quietly at text outside every element.
                uint32_t before = s->pos;
                skipTinyBlanks(s);
                if (s->pos == before) return true;
            } else {
                s->pos += isSpace(c) ? 1 : characterBytes(s, s->pos);
            }
            continue;
        }
        uint32_t tag_start = s->pos;
        bool ok = true;
        if (startsWith(s, "</")) {
            ok = scanEndTag(s);
        } else if (startsWith(s, "<!--")) {
            s->pos += 4;
            ok = skipPast(s, "-->") || refuse(s, "has an unterminated comment", tag_start);
        } else if (startsWith(s, "<![CDATA[")) {
            s->pos += 9;
            ok = skipPast(s, "]]>") || refuse(s, "has an unterminated CDATA section", tag_start);
        } else if (startsDeclaration(s)) {
            ok = scanDeclaration(s, s->open.empty());
        } else if (s->pos + 1 < s->size && isNameStart(s->text[s->pos + 1])) {
            ok = scanStartTag(s);
            if (ok && s->open.size() > max_depth)
                return refuse(s, "is nested deeper than a description needs", tag_start);
        } else {
            // "<!...", "<?..." and a "<" before anything else: TinyXML keeps an unknown node
            // that ends at the first ">".
            s->pos += 1;
            ok = skipPast(s, ">") || refuse(s, "has unterminated markup", tag_start);
        }
        if (!ok) return false;
        if (s->stopped) break;
    }
    // An element left open at the end is TinyXML's own parse error too.
    return true;
}

uint32_t lineAt(const char* text, uint32_t offset) {
    uint32_t line = 1;
    for (uint32_t p = 0; p < offset; ++p)
        if (text[p] == '\n' || (text[p] == '\r' && text[p + 1] != '\n')) ++line;
    return line;
}

TextScan scanText(const char* text, uint32_t size) {
    const void* nul = std::memchr(text, 0, size);
    TextScan scan{text,
                  nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : size,
                  0,
                  nullptr,
                  0,
                  false,
                  kEncodingUnknown,
                  {},
                  0};
    scanMarkup(&scan, kMaxDescriptionDepth);
    return scan;
}

std::string elementName(const TextScan& s, const OpenElement& element) {
    return std::string(s.text + element.name_start, element.name_length);
}

}   // namespace

bool descriptionTextAcceptable(const char* text, uint32_t size, const char* name, Problem* problem) {
    Problem found{kProblemError, name, std::string(), 0, -1, 0, std::string()};
    if (size > kMaxDescriptionBytes) {
        found.text = std::to_string(size) + " bytes of text, more than the " + std::to_string(kMaxDescriptionBytes) +
                     " a description may hold";
    } else {
        TextScan scan = scanText(text, size);
        if (!scan.reason) return true;
        found.line = lineAt(text, scan.at);
        found.text = std::string("the text ") + scan.reason;
    }
    if (problem)
        *problem = found;
    else
        logLine("%s", problemText(found).c_str());
    return false;
}

uint32_t descriptionMisreadUtf8Line(const char* text, uint32_t size) {
    if (size > kMaxDescriptionBytes) return 0;
    const TextScan scan = scanText(text, size);
    if (scan.encoding != kEncodingUtf8) return 0;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    for (uint32_t p = 0; p < scan.size;) {
        const uint32_t length = characterBytes(&scan, p);
        bool valid = t[p] < 0x80 || (length > 1 && scan.size - p >= length);
        for (uint32_t k = 1; valid && k < length; ++k) valid = (t[p + k] & 0xC0) == 0x80;
        if (!valid) return lineAt(text, p);
        p += length;
    }
    return 0;
}

std::string descriptionUnclosedElement(const char* text, uint32_t size) {
    if (size > kMaxDescriptionBytes) return std::string();
    TextScan scan = scanText(text, size);
    if (scan.reason || scan.open.empty()) return std::string();
    const OpenElement& innermost = scan.open.back();
    std::string opened = "<" + elementName(scan, innermost).substr(0, 64) + "> opened on line " +
                         std::to_string(lineAt(text, innermost.name_start));
    if (!scan.stopped) return opened + " is never closed";
    // The end tag that stopped the parse: its name as written.
    uint32_t p = scan.stop_at + 2;
    uint32_t end = p;
    while (end < scan.size && isNameChar(text[end])) ++end;
    return opened + " is closed by </" + std::string(text + p, end - p).substr(0, 64) + "> on line " +
           std::to_string(lineAt(text, scan.stop_at));
}

}   // namespace qx
