// Fuzz target: a demo package as the player meets it. The input is either a whole package file
// (first byte even) or, so that the fuzzer reaches the XML quickly, the parts of one (first byte
// odd): a description text and up to three blobs, separated by "\n@@\n", packed here as
// "demo.xmlz" (compressed), "m1" and "m2" (compressed mesh files) and "i1" (a raw image).
// Each document then goes through the reader's path: entry, inflation, text gate, TinyXML,
// description check (which reads the mesh and image entries it names), and, for a document the
// check accepts whose text is short enough to build quickly, the build in loading mode in an
// offscreen OpenGL context (when one can be opened), released again afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz::Bytes;

Bytes packParts(const uint8_t* data, size_t size) {
    std::vector<Bytes> parts(1);
    const char* separator = "\n@@\n";
    for (size_t i = 0; i < size; ++i) {
        if (parts.size() < 4 && i + 4 <= size && std::memcmp(data + i, separator, 4) == 0) {
            parts.emplace_back();
            i += 3;
            continue;
        }
        parts.back().push_back(data[i]);
    }
    parts.resize(4);
    std::vector<std::pair<std::string, Bytes>> entries;
    entries.emplace_back("demo.xmlz", fuzz::compressed(parts[0]));
    entries.emplace_back("m1", fuzz::compressed(parts[1]));
    entries.emplace_back("m2", fuzz::compressed(parts[2]));
    entries.emplace_back("i1", parts[3]);
    return fuzz::packEntries(entries);
}

constexpr uint32_t kMostTextToBuild = 4096;   // longer texts are checked, not built

bool g_gl_open = false;
qx::Timeline* g_timeline = nullptr;

void buildDocument(const TiXmlDocument& document, qx::Package* package, const char* name) {
    qx::RenderCaps caps = fuzz::fuzzCaps();
    qx::SceneSet set{};
    set.timeline = g_timeline;
    qx::timelineReset(g_timeline);
    if (qx::buildSceneSet(&document, name, package, &set, qx::kBuildLoading, &caps, nullptr, nullptr))
        qx::releaseSceneSet(&set);
}

void checkDocument(qx::Package* package, const char* name) {
    uint32_t entry_size = 0;
    uint8_t* entry = qx::packageReadEntry(package, name, &entry_size);
    if (!entry) return;
    uint32_t size = 0;
    uint8_t* text = qx::inflateCompressedEntry(entry, entry_size, name, &size);
    std::free(entry);
    if (!text) return;
    // The check every front end runs: gate, parse, check.
    TiXmlDocument document;
    std::vector<qx::Problem> problems;
    const bool accepted =
        qx::descriptionCheckText(reinterpret_cast<const char*>(text), size, name, package, &document, &problems);
    qx::descriptionMusicElement(&document);
    if (accepted && g_gl_open && size <= kMostTextToBuild) buildDocument(document, package, name);
    std::free(text);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    g_gl_open = fuzz::openGl();
    if (g_gl_open) g_timeline = new qx::Timeline;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Bytes file = (data[0] & 1) ? packParts(data + 1, size - 1) : Bytes(data + 1, data + size);
    FILE* stream = fuzz::memoryFile(file.data(), file.size());
    if (!stream) return 0;
    qx::Package package{stream};
    checkDocument(&package, "loading.xmlz");
    checkDocument(&package, "demo.xmlz");
    std::fclose(stream);
    return 0;
}
