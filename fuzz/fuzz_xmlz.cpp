// Fuzz target: the hand-written description `qxpack xmlz` turns into a compressed document. The
// input is the text. The comment stripper must either name an unterminated construct on one of
// the text's lines, or return the text with some spans removed and every other byte kept in
// order (all of it when there is no comment). The result then goes the player's way:
// compressed, read from a package, through the text gate and TinyXML.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "source_compile.h"

namespace {

// True when part is what is left of whole after removing some of its bytes.
bool subsequence(const std::string& part, const std::string& whole) {
    size_t k = 0;
    for (size_t i = 0; i < whole.size() && k < part.size(); ++i)
        if (whole[i] == part[k]) ++k;
    return k == part.size();
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qx::CompiledSource compiled;
    std::vector<qx::Problem> problems;
    if (!qx::sourceCompile(text, "fuzz.xml", &compiled, &problems)) {
        if (problems.empty()) std::abort();   // a refusal always says why
        return 0;
    }
    const std::string& stripped = compiled.text;
    // Without names the compiler only removes comments: every other byte is kept in order.
    if (text.find("qx:name") == std::string::npos && text.find('@') == std::string::npos &&
        (stripped.size() > text.size() || !subsequence(stripped, text)))
        std::abort();
    if (text.find("<!--") == std::string::npos && text.find("qx:name") == std::string::npos &&
        text.find('@') == std::string::npos && stripped != text)
        std::abort();

    const fuzz::Bytes file = fuzz::packEntries({{"demo.xmlz", fuzz::compressed(fuzz::textBytes(stripped))}});
    FILE* stream = fuzz::memoryFile(file.data(), file.size());
    if (!stream) return 0;
    qx::Package package{stream};
    TiXmlDocument document;
    qx::loadDescriptionDocument(&package, "demo.xmlz", &document);
    std::fclose(stream);
    return 0;
}
