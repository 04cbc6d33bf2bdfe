// Description text gate: what a description's text must be before TinyXML may parse it.
//
// TinyXML parses elements recursively and reads multi-byte UTF-8 characters as whole units, so a
// text nested thousands of levels deep would exhaust the stack, and a stray lead byte near the
// end would make it read past the text. This gate walks the markup the way TinyXML's parser
// does (elements, end tags, comments, CDATA, declarations, other "<!" markup, quoted and bare
// attribute values) and refuses anything it does not follow exactly, so the depth it measures is
// the depth TinyXML will reach.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "description.h"
#include "log.h"

namespace qx {
namespace {

struct TextScan {
    const char* text;    // the description text
    uint32_t size;       // bytes up to the first NUL (TinyXML stops there)
    uint32_t pos;        // next byte to read
    const char* reason;  // why the text is refused, or null
    uint32_t at;         // byte offset the reason refers to
    bool stopped;        // TinyXML's parse ends with an error here: nothing after it is read
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool refuse(TextScan* s, const char* reason, uint32_t at) {
    s->reason = reason;
    s->at = at;
    return false;
}

bool startsWith(const TextScan* s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s->size - s->pos >= n && std::memcmp(s->text + s->pos, prefix, n) == 0;
}

// Case-insensitive "<?xml", as TinyXML recognises a declaration.
bool startsDeclaration(const TextScan* s) {
    const char* tag = "<?xml";
    if (s->size - s->pos < 5) return false;
    for (int i = 0; i < 5; ++i) {
        char c = s->text[s->pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tag[i]) return false;
    }
    return true;
}

void skipSpace(TextScan* s) {
    while (s->pos < s->size && isSpace(s->text[s->pos])) ++s->pos;
}

// Moves past the first occurrence of terminator; false when the text ends first.
bool skipPast(TextScan* s, const char* terminator) {
    const char* found = nullptr;
    size_t n = std::strlen(terminator);
    for (uint32_t p = s->pos; p + n <= s->size; ++p) {
        if (std::memcmp(s->text + p, terminator, n) == 0) {
            found = s->text + p;
            break;
        }
    }
    if (!found) return false;
    s->pos = static_cast<uint32_t>(found - s->text + n);
    return true;
}

// Every byte of 0x80 and above must belong to a complete UTF-8 sequence: TinyXML reads such a
// sequence as one character whatever its bytes are, which must not swallow markup or the end.
bool checkUtf8(TextScan* s) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(s->text);
    for (uint32_t p = 0; p < s->size;) {
        uint8_t b = t[p];
        int length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (length == 0 || s->size - p < static_cast<uint32_t>(length)) return refuse(s, "is not UTF-8", p);
        for (int k = 1; k < length; ++k)
            if ((t[p + k] & 0xC0) != 0x80) return refuse(s, "is not UTF-8", p);
        p += length;
    }
    return true;
}

// A name: ASCII letters, digits and "_-.:", starting with a letter or "_".
bool scanName(TextScan* s) {
    if (s->pos >= s->size || !isNameStart(s->text[s->pos])) return false;
    while (s->pos < s->size && isNameChar(s->text[s->pos])) ++s->pos;
    return true;
}

// An attribute after its name: "=", then a value in matching quotes or a bare value.
bool scanAttributeValue(TextScan* s, uint32_t tag_start) {
    skipSpace(s);
    if (s->pos >= s->size || s->text[s->pos] != '=') return refuse(s, "has an attribute without \"=\"", tag_start);
    ++s->pos;
    skipSpace(s);
    if (s->pos >= s->size) return refuse(s, "ends inside a tag", tag_start);
    char quote = s->text[s->pos];
    if (quote == '"' || quote == '\'') {
        const char* end = static_cast<const char*>(std::memchr(s->text + s->pos + 1, quote, s->size - s->pos - 1));
        if (!end) return refuse(s, "has an unterminated attribute value", tag_start);
        s->pos = static_cast<uint32_t>(end - s->text + 1);
        return true;
    }
    while (s->pos < s->size && !isSpace(s->text[s->pos]) && s->text[s->pos] != '/' && s->text[s->pos] != '>') {
        char c = s->text[s->pos];
        if (c == '"' || c == '\'' || static_cast<uint8_t>(c) >= 0x80) return refuse(s, "has a malformed attribute value", tag_start);
        ++s->pos;
    }
    return true;
}

// "<?xml ...>": TinyXML reads the version, encoding and standalone attributes as attributes
// (quoted values may hold ">") and steps over any other word; the declaration ends at the
// first ">" outside those values.
bool scanDeclaration(TextScan* s) {
    uint32_t tag_start = s->pos;
    s->pos += 5;
    static const char* const kKnown[] = {"version", "encoding", "standalone"};
    for (;;) {
        if (s->pos >= s->size) return refuse(s, "ends inside a declaration", tag_start);
        if (s->text[s->pos] == '>') {
            ++s->pos;
            return true;
        }
        skipSpace(s);
        bool known = false;
        for (const char* word : kKnown) {
            size_t n = std::strlen(word);
            bool same = s->size - s->pos >= n;
            for (size_t i = 0; same && i < n; ++i) {
                char c = s->text[s->pos + i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = c == word[i];
            }
            known = known || same;
        }
        if (known) {
            scanName(s);
            if (!scanAttributeValue(s, tag_start)) return false;
        } else {
            while (s->pos < s->size && s->text[s->pos] != '>' && !isSpace(s->text[s->pos])) {
                // UTF-8 byte order marks count as blanks there for TinyXML in some modes only.
                char c = s->text[s->pos];
                if (c == '<' || static_cast<uint8_t>(c) >= 0x80) return refuse(s, "has a malformed declaration", tag_start);
                ++s->pos;
            }
        }
    }
}

struct OpenElement {
    uint32_t name_start;   // offset of the element's name
    uint32_t name_length;  // its length
};

// "<name attributes>" or "<name attributes/>"; pushes the element unless it closes itself.
bool scanStartTag(TextScan* s, std::vector<OpenElement>* open) {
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
            if (s->pos + 1 >= s->size || s->text[s->pos + 1] != '>') return refuse(s, "has \"/\" inside a tag", tag_start);
            s->pos += 2;
            return true;
        }
        if (c == '>') {
            ++s->pos;
            open->push_back(element);
            return true;
        }
        if (!scanName(s)) return refuse(s, "has a malformed tag", tag_start);
        if (!scanAttributeValue(s, tag_start)) return false;
    }
}

// "</name>" closing the innermost open element.
bool scanEndTag(TextScan* s, std::vector<OpenElement>* open) {
    uint32_t tag_start = s->pos;
    s->pos += 2;
    uint32_t name_start = s->pos;
    if (!scanName(s)) return refuse(s, "has a malformed end tag", tag_start);
    uint32_t name_length = s->pos - name_start;
    skipSpace(s);
    if (s->pos >= s->size || s->text[s->pos] != '>') return refuse(s, "has a malformed end tag", tag_start);
    ++s->pos;
    if (open->empty()) return refuse(s, "has an end tag without a start tag", tag_start);
    const OpenElement& top = open->back();
    // A mismatched end tag is TinyXML's own parse error: it stops there and reports it.
    if (top.name_length != name_length || std::memcmp(s->text + top.name_start, s->text + name_start, name_length) != 0)
        s->stopped = true;
    open->pop_back();
    return true;
}

bool scanMarkup(TextScan* s, uint32_t max_depth) {
    std::vector<OpenElement> open;
    // A byte order mark at the start is skipped (and makes TinyXML read UTF-8).
    if (startsWith(s, "\xEF\xBB\xBF")) s->pos += 3;
    while (s->pos < s->size) {
        char c = s->text[s->pos];
        if (c != '<') {
            if (open.empty() && !isSpace(c)) return refuse(s, "has text outside every element", s->pos);
            ++s->pos;
            continue;
        }
        uint32_t tag_start = s->pos;
        bool ok = true;
        if (startsWith(s, "</")) {
            ok = scanEndTag(s, &open);
        } else if (startsWith(s, "<!--")) {
            s->pos += 4;
            ok = skipPast(s, "-->") || refuse(s, "has an unterminated comment", tag_start);
        } else if (startsWith(s, "<![CDATA[")) {
            s->pos += 9;
            ok = skipPast(s, "]]>") || refuse(s, "has an unterminated CDATA section", tag_start);
        } else if (startsDeclaration(s)) {
            ok = scanDeclaration(s);
        } else if (startsWith(s, "<!") || startsWith(s, "<?")) {
            // TinyXML keeps other markup as an unknown node that ends at the first ">".
            s->pos += 2;
            ok = skipPast(s, ">") || refuse(s, "has unterminated markup", tag_start);
        } else if (s->pos + 1 < s->size && isNameStart(s->text[s->pos + 1])) {
            ok = scanStartTag(s, &open);
            if (ok && open.size() > max_depth) return refuse(s, "is nested deeper than a description needs", tag_start);
        } else {
            return refuse(s, "has a \"<\" that starts no markup", tag_start);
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

}  // namespace

bool descriptionTextAcceptable(const char* text, uint32_t size, const char* name, std::string* problem) {
    char line[256];
    if (size > kMaxDescriptionBytes) {
        std::snprintf(line, sizeof(line), "%s: %u bytes of text, more than the %u a description may hold", name, size,
                      kMaxDescriptionBytes);
    } else {
        const void* nul = std::memchr(text, 0, size);
        TextScan scan{text, nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : size, 0, nullptr, 0, false};
        if (checkUtf8(&scan) && scanMarkup(&scan, kMaxDescriptionDepth)) return true;
        std::snprintf(line, sizeof(line), "%s: line %u: the text %s", name, lineAt(text, scan.at), scan.reason);
    }
    if (problem)
        *problem = line;
    else
        logLine("%s", line);
    return false;
}

}  // namespace qx
