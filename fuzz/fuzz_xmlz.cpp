// Fuzz target: the hand-written description `qxpack xmlz` turns into a compressed document. The
// input is the text. The comment stripper must either name an unterminated construct on one of
// the text's lines, or return the text with some spans removed and every other byte kept in
// order (all of it when there is no comment). The result then goes the player's way:
// compressed, read from a package, through the text gate and TinyXML.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "qxpack.h"

namespace {

// True when part is what is left of whole after removing some of its bytes.
bool subsequence(const std::string& part, const std::string& whole) {
    size_t k = 0;
    for (size_t i = 0; i < whole.size() && k < part.size(); ++i)
        if (whole[i] == part[k]) ++k;
    return k == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string stripped;
    int error_line = 0;
    std::string error;
    if (!qxpackStripComments(text, &stripped, &error_line, &error)) {
        // The line of the construct: one of the text's lines.
        int lines = 1;
        for (char c : text) lines += c == '\n';
        if (error_line < 1 || error_line > lines || error.empty()) std::abort();
        return 0;
    }
    if (stripped.size() > text.size() || !subsequence(stripped, text)) std::abort();
    if (text.find("<!--") == std::string::npos && stripped != text) std::abort();

    const fuzz::Bytes file = fuzz::packEntries({{"demo.xmlz", fuzz::compressed(fuzz::textBytes(stripped))}});
    FILE* stream = fuzz::memoryFile(file.data(), file.size());
    if (!stream) return 0;
    qx::Package package{stream};
    TiXmlDocument document;
    qx::loadDescriptionDocument(&package, "demo.xmlz", &document);
    std::fclose(stream);
    return 0;
}
