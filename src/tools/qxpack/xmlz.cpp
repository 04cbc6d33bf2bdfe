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
// the document from being written; only a source that cannot be compiled, or whose XML does
// not parse (the player could not read it), does: exit status 1, nothing written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "compress.h"
#include "description.h"
#include "files.h"
#include "qxpack.h"
#include "source_compile.h"

bool qxpackWriteCompressed(const char* command, const char* path, const uint8_t* content, size_t size) {
    const std::vector<uint8_t> entry = qx::compressEntry(content, size);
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
    qx::CompiledSource compiled;
    std::vector<qx::Problem> problems;
    bool compiled_ok = qx::sourceCompile(text, in_path, &compiled, &problems);
    if (compiled_ok) {
        const size_t first = problems.size();
        TiXmlDocument document;
        qx::descriptionCheckText(compiled.text.data(), uint32_t(compiled.text.size()), in_path, nullptr, &document,
                                 &problems);
        // Refused by the gate or the parser (an empty source is written as it is).
        compiled_ok = compiled.text.empty() || (!document.Error() && document.FirstChild());
        for (size_t k = first; k < problems.size(); ++k)
            qx::problemMapToSource(&problems[k], in_path, compiled.source_line);
    }
    for (const qx::Problem& problem : problems) std::fprintf(stderr, "%s\n", qx::problemLine(problem).c_str());
    if (!compiled_ok) return 1;
    if (map) std::fputs(qx::sourceRecordListing(compiled).c_str(), stdout);
    if (paths.size() < 2) return 0;
    return qxpackWriteCompressed("xmlz", paths[1], reinterpret_cast<const uint8_t*>(compiled.text.data()),
                                 compiled.text.size())
               ? 0
               : 1;
}
