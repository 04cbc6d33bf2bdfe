// qxpack xmlz: turns a hand-written description source into a compressed document.
//
// The source compiler (source_compile.h) removes comments — a description counts every child
// of a section as a record, so an author's comments must not reach the player — and resolves
// named records (qx:name="NAME" and "@NAME"); every other byte is kept as written. The result
// is stored as a compressed entry (4-byte little-endian size, then a zlib stream). With --map
// the records are listed (section, handle, name, line) on standard output.
//
// The compiled document is checked as every front end checks one (without a package, so the
// entries it names are not looked at): its problems go to standard error named by the source's
// lines, the lines `qxpack check` prints for a source directory. They inform and do not stop
// the document from being written; only a source that cannot be compiled does.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "compress.h"
#include "description.h"
#include "qxpack.h"
#include "source_compile.h"

namespace {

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

}   // namespace

bool qxpackWriteCompressed(const char* command, const char* path, const uint8_t* content, size_t size) {
    std::vector<uint8_t> entry = compressEntry(content, size);
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fprintf(stderr, "qxpack %s: cannot create %s: %s\n", command, path, std::strerror(errno));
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
    std::string text;
    if (!readWholeFile(in_path, &text)) {
        std::fprintf(stderr, "qxpack xmlz: cannot read %s: %s\n", in_path, std::strerror(errno));
        return 1;
    }
    CompiledSource compiled;
    std::vector<qx::Problem> problems;
    const bool compiled_ok = sourceCompile(text, in_path, &compiled, &problems);
    if (compiled_ok) {
        const size_t first = problems.size();
        TiXmlDocument document;
        qx::descriptionCheckText(compiled.text.data(), uint32_t(compiled.text.size()), in_path, nullptr, &document,
                                 &problems);
        for (size_t k = first; k < problems.size(); ++k)
            qx::problemMapToSource(&problems[k], in_path, compiled.source_line);
    }
    for (const qx::Problem& problem : problems) std::fprintf(stderr, "%s\n", qx::problemLine(problem).c_str());
    if (!compiled_ok) return 1;
    if (map) std::fputs(sourceRecordListing(compiled).c_str(), stdout);
    if (paths.size() < 2) return 0;
    return qxpackWriteCompressed("xmlz", paths[1], reinterpret_cast<const uint8_t*>(compiled.text.data()),
                                 compiled.text.size())
               ? 0
               : 1;
}
