// qxpack xmlz: turns a hand-written description source into a compressed document.
//
// The source compiler (source_compile.h) removes comments — a description counts every child
// of a section as a record, so an author's comments must not reach the player — and resolves
// named records (qx:name="NAME" and "@NAME"); every other byte is kept as written. The result
// is stored as a compressed entry (4-byte little-endian size, then a zlib stream). With --map
// the records are listed (section, handle, name, line) on standard output.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compress.h"
#include "files.h"
#include "qxpack.h"
#include "source_compile.h"

bool qxpackWriteCompressed(const char* command, const char* path, const uint8_t* content, size_t size) {
    const std::vector<uint8_t> entry = compressEntry(content, size);
    std::string reason;
    if (qx::fileReplaceWhole(path, entry.data(), entry.size(), &reason)) return true;
    std::fprintf(stderr, "qxpack %s: cannot write %s: %s\n", command, path, reason.c_str());
    return false;
}

int qxpackXmlz(int argc, char** argv) {
    bool map = false;
    std::vector<const char*> paths;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--map") == 0)
            map = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2 && !(map && paths.size() == 1)) {
        std::fprintf(stderr,
                     "usage: qxpack xmlz IN.xml OUT.xmlz\n"
                     "       qxpack xmlz --map IN.xml [OUT.xmlz]\n");
        return 2;
    }
    const char* in_path = paths[0];
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!qx::fileReadWhole(in_path, &bytes, &reason)) {
        std::fprintf(stderr, "qxpack xmlz: cannot read %s: %s\n", in_path, reason.c_str());
        return 1;
    }
    const std::string text(bytes.begin(), bytes.end());
    CompiledSource compiled;
    std::vector<std::string> problems;
    if (!sourceCompile(text, in_path, &compiled, &problems)) {
        for (const std::string& problem : problems) std::fprintf(stderr, "qxpack xmlz: %s\n", problem.c_str());
        return 1;
    }
    if (map) std::fputs(sourceRecordListing(compiled).c_str(), stdout);
    if (paths.size() < 2) return 0;
    return qxpackWriteCompressed("xmlz", paths[1], reinterpret_cast<const uint8_t*>(compiled.text.data()),
                                 compiled.text.size())
               ? 0
               : 1;
}
