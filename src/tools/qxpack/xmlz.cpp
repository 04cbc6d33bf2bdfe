// qxpack xmlz: turns a hand-written description into a compressed document.
//
// A description counts every child of a section as a record, so the comments an author writes
// must not reach the player. This command removes XML comments ("<!-- ... -->") and nothing
// else: every other byte, whitespace included, is kept as written. The scanner knows the places
// where "<!--" does not start a comment (CDATA sections, processing instructions, quoted
// attribute values, the document type declaration) and copies them through unchanged. The
// result is stored as a compressed entry (4-byte little-endian size, then a zlib stream).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compress.h"
#include "qxpack.h"

namespace {

// Result of stripping: the text, or an error with the line where the bad construct starts.
struct StripResult {
    std::string text;     // the document without comments
    int error_line;       // 0 when the document was scanned to its end
    std::string error;    // what is unterminated
};

int lineAt(const std::string& text, size_t position) {
    int line = 1;
    for (size_t i = 0; i < position && i < text.size(); i++)
        if (text[i] == '\n') line++;
    return line;
}

bool startsWith(const std::string& text, size_t position, const char* prefix) {
    return text.compare(position, std::strlen(prefix), prefix) == 0;
}

// Index just past the terminator that closes the construct starting at position, or npos.
size_t skipPast(const std::string& text, size_t position, const char* terminator) {
    size_t found = text.find(terminator, position);
    return found == std::string::npos ? found : found + std::strlen(terminator);
}

// Index just past the '>' that ends a tag or declaration starting at position; quoted values
// and (for the document type) a bracketed internal subset are stepped over.
size_t skipTag(const std::string& text, size_t position) {
    char quote = 0;
    int brackets = 0;
    for (size_t i = position + 1; i < text.size(); i++) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            brackets++;
        } else if (c == ']' && brackets > 0) {
            brackets--;
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

StripResult stripComments(const std::string& in) {
    StripResult result{std::string(), 0, std::string()};
    result.text.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        size_t lt = in.find('<', i);
        if (lt == std::string::npos) {
            result.text.append(in, i, std::string::npos);
            break;
        }
        result.text.append(in, i, lt - i);
        size_t end;
        const char* what;
        bool keep = true;
        if (startsWith(in, lt, "<!--")) {
            end = skipPast(in, lt + 4, "-->");
            what = "comment";
            keep = false;
        } else if (startsWith(in, lt, "<![CDATA[")) {
            end = skipPast(in, lt + 9, "]]>");
            what = "CDATA section";
        } else if (startsWith(in, lt, "<?")) {
            end = skipPast(in, lt + 2, "?>");
            what = "processing instruction";
        } else {
            end = skipTag(in, lt);
            what = "tag";
        }
        if (end == std::string::npos) {
            result.error_line = lineAt(in, lt);
            result.error = std::string("unterminated ") + what;
            return result;
        }
        if (keep) result.text.append(in, lt, end - lt);
        i = end;
    }
    return result;
}

bool readWholeFile(const char* path, std::string* out) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace

bool qxpackStripComments(const std::string& text, std::string* stripped, int* error_line, std::string* error) {
    StripResult result = stripComments(text);
    if (result.error_line != 0) {
        *error_line = result.error_line;
        *error = result.error;
        return false;
    }
    *stripped = std::move(result.text);
    return true;
}

bool qxpackWriteCompressed(const char* command, const char* path, const uint8_t* content,
                           size_t size) {
    std::vector<uint8_t> entry = compressEntry(content, size);
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fprintf(stderr, "qxpack %s: cannot create %s: %s\n", command, path,
                     std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
    written = std::fclose(out) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "qxpack %s: cannot write %s\n", command, path);
        std::remove(path);
    }
    return written;
}

int qxpackXmlz(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qxpack xmlz IN.xml OUT.xmlz\n");
        return 2;
    }
    const char* in_path = argv[0];
    const char* out_path = argv[1];
    std::string text;
    if (!readWholeFile(in_path, &text)) {
        std::fprintf(stderr, "qxpack xmlz: cannot read %s: %s\n", in_path, std::strerror(errno));
        return 1;
    }
    std::string stripped;
    int error_line = 0;
    std::string error;
    if (!qxpackStripComments(text, &stripped, &error_line, &error)) {
        std::fprintf(stderr, "qxpack xmlz: %s:%d: %s\n", in_path, error_line, error.c_str());
        return 1;
    }
    return qxpackWriteCompressed("xmlz", out_path, reinterpret_cast<const uint8_t*>(stripped.data()),
                                 stripped.size())
               ? 0
               : 1;
}
