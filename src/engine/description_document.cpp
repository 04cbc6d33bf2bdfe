// Compressed entries and description documents: a package entry holding a 4-byte
// little-endian size N and a zlib stream becomes N bytes, and a description entry becomes a
// parsed TinyXML document.
//
// N comes from the file, so it is only believed when the stream could produce it: deflate
// codes at most 258 bytes in 2 bits, 1032 bytes per compressed byte, and the stream must
// inflate to exactly N bytes. Anything else is refused like a missing entry.
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "description.h"
#include "log.h"

namespace qx {
namespace {

constexpr uint32_t kSizeBytes = 4;                // the little-endian inflated size in front
constexpr uint64_t kMostInflatedPerByte = 1032;   // deflate's best ratio: 258 bytes per 2 bits
constexpr size_t kParserPadding = 8;              // zero bytes after a text given to the parser

uint32_t readLittleEndian(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// The text with CR LF and lone CR turned into LF, as TinyXML's own file loading prepares it.
std::string documentUnifyLineEnds(const char* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < length && text[i + 1] == '\n') ++i;
    }
    return out;
}

}   // namespace

uint8_t* inflateCompressedEntry(const uint8_t* entry, uint32_t entry_size, const char* entry_name, uint32_t* out_size) {
    return inflateCompressedEntryAt(entry, entry_size, entry_name, 0, out_size);
}

uint8_t* inflateCompressedEntryAt(const uint8_t* entry, uint32_t entry_size, const char* entry_name, uint32_t offset,
                                  uint32_t* out_size) {
    if (entry_size < kSizeBytes) {
        logLine("%s: compressed entry of %u bytes has no size in front", entry_name, entry_size);
        return nullptr;
    }
    const uint32_t n = readLittleEndian(entry);
    const uint32_t stream_size = entry_size - kSizeBytes;
    if (uint64_t(n) > uint64_t(stream_size) * kMostInflatedPerByte || n > uint32_t(INT_MAX) ||
        stream_size > uint32_t(INT_MAX)) {
        logLine("%s: compressed entry states %u bytes, more than its %u-byte stream can hold", entry_name, n,
                stream_size);
        return nullptr;
    }
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(offset) + n + 1));
    if (!buffer) {
        logLine("%s: out of memory for %u inflated bytes", entry_name, n);
        return nullptr;
    }
    // With a fixed output area the decoder fails rather than write past n bytes.
    const int got = stbi_zlib_decode_buffer(reinterpret_cast<char*>(buffer + offset), int(n),
                                            reinterpret_cast<const char*>(entry + kSizeBytes), int(stream_size));
    if (got != int(n)) {
        if (got < 0)
            logLine("%s: compressed entry does not inflate to its %u bytes (%s)", entry_name, n,
                    stbi_failure_reason() ? stbi_failure_reason() : "bad stream");
        else
            logLine("%s: compressed entry inflates to %d bytes, not its %u", entry_name, got, n);
        std::free(buffer);
        return nullptr;
    }
    *out_size = n;
    return buffer;
}

uint8_t* readCompressedEntry(Package* package, const char* name, uint32_t* out_size) {
    uint32_t entry_size = 0;
    uint8_t* entry = packageReadEntry(package, name, &entry_size);
    if (!entry) return nullptr;
    uint8_t* inflated = inflateCompressedEntry(entry, entry_size, name, out_size);
    std::free(entry);
    return inflated;
}

bool descriptionDocumentFromText(TiXmlDocument* document, const char* text, int length) {
    document->Clear();
    document->ClearError();
    if (!text) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (length <= 0) {
        document->SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    // The parser reads a terminated string: like a file's text, it ends at a zero byte. A lead
    // byte of a UTF-8 sequence makes it step up to three bytes at once, past the terminator
    // when it stands at the end: the zero bytes after it keep that step inside the buffer.
    std::string prepared = documentUnifyLineEnds(text, size_t(length));
    prepared.append(kParserPadding, '\0');
    document->Parse(prepared.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    return !document->Error();
}

bool descriptionParseText(const char* text, uint32_t size, const char* name, TiXmlDocument* document,
                          Problem* problem) {
    document->Clear();
    document->ClearError();
    if (!descriptionTextAcceptable(text, size, name, problem)) return false;
    if (descriptionDocumentFromText(document, text, int(size))) return true;
    *problem = Problem{kProblemError, name, std::string(), uint32_t(std::max(document->ErrorRow(), 0)), -1, 0,
                       std::string("the XML does not parse: ") + document->ErrorDesc()};
    const std::string open = descriptionUnclosedElement(text, size);
    if (!open.empty()) problem->text += ": " + open;
    if (const uint32_t line = descriptionMisreadUtf8Line(text, size))
        problem->text += " (read as UTF-8, but line " + std::to_string(line) +
                         " is not: name the text's encoding, <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>)";
    return false;
}

bool loadDescriptionDocument(Package* package, const char* name, TiXmlDocument* document) {
    document->Clear();
    document->ClearError();
    uint32_t size = 0;
    uint8_t* text = readCompressedEntry(package, name, &size);
    if (!text) return false;
    // TinyXML recurses per nesting level and trusts UTF-8 lead bytes: the text passes the gate first.
    if (!descriptionTextAcceptable(reinterpret_cast<const char*>(text), size, name)) {
        std::free(text);
        return false;
    }
    const bool parsed = descriptionDocumentFromText(document, reinterpret_cast<const char*>(text), int(size));
    std::free(text);
    if (!parsed) {
        logLine("%s: XML error %d at line %d, column %d: %s", name, document->ErrorId(), document->ErrorRow(),
                document->ErrorCol(), document->ErrorDesc());
        document->Clear();   // nothing of a refused document is kept; its error stays
    }
    return parsed;
}

}   // namespace qx
