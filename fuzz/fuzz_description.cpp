// Fuzz target: a demo package as the player meets it. The input is either a whole package file
// (first byte even) or, so that the fuzzer reaches the XML quickly, the parts of one (first byte
// odd): a description text and up to three blobs, separated by "\n@@\n", packed here as
// "demo.xmlz" (compressed), "m1" and "m2" (compressed mesh files) and "i1" (a raw image).
// Each document then goes through the reader's path: entry, inflation, text gate, TinyXML,
// description check (which reads the mesh and image entries it names), and, for a document the
// check accepts whose text is short enough to build quickly, the build in loading mode in an
// offscreen OpenGL context (when one can be opened), released again afterwards.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "compress.h"
#include "description.h"
#include "models.h"
#include "offscreen_gl.h"
#include "package.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putBigEndian(Bytes* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A package holding the entries in order: signature, 40-byte table entries, end marker, data.
Bytes packEntries(const std::vector<std::pair<std::string, Bytes>>& entries) {
    size_t base = 3 + 40 * entries.size() + 32;
    Bytes out(base, 0);
    out[0] = 'D';
    out[1] = 'P';
    out[2] = 1;
    for (size_t k = 0; k < entries.size(); ++k) {
        size_t slot = 3 + 40 * k;
        std::memcpy(&out[slot], entries[k].first.data(), entries[k].first.size());
        putBigEndian(&out, slot + 32, static_cast<uint32_t>(out.size()));
        putBigEndian(&out, slot + 36, static_cast<uint32_t>(out.size() + entries[k].second.size() - 1));
        out.insert(out.end(), entries[k].second.begin(), entries[k].second.end());
    }
    return out;
}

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
    entries.emplace_back("demo.xmlz", compressEntry(parts[0].data(), parts[0].size()));
    entries.emplace_back("m1", compressEntry(parts[1].data(), parts[1].size()));
    entries.emplace_back("m2", compressEntry(parts[2].data(), parts[2].size()));
    entries.emplace_back("i1", parts[3]);
    return packEntries(entries);
}

constexpr uint32_t kMostTextToBuild = 4096;   // longer texts are checked, not built

bool g_gl_open = false;
qx::Timeline* g_timeline = nullptr;

void buildDocument(const TiXmlDocument& document, qx::Package* package, const char* name) {
    qx::RenderCaps caps{0, 0, 0, 0, 255, 4, 0, 0, 1, 0};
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
    std::string problem;
    if (qx::descriptionTextAcceptable(reinterpret_cast<const char*>(text), size, name, &problem)) {
        TiXmlDocument document;
        qx::documentLoadFromString(&document, reinterpret_cast<const char*>(text), static_cast<int>(size));
        std::vector<qx::DescriptionProblem> problems;
        bool accepted = qx::checkDescription(&document, name, package, &problems);
        qx::findMusicElement(&document);
        if (accepted && g_gl_open && size <= kMostTextToBuild) buildDocument(document, package, name);
    }
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The package reader and the loader report on standard output; keep the run readable.
    if (!std::getenv("QX_FUZZ_VERBOSE")) std::freopen("/dev/null", "w", stdout);
    static OffscreenGl gl;
    g_gl_open = !std::getenv("QX_FUZZ_NO_GL") && offscreenGlOpen(&gl, 64, 64);
    if (g_gl_open) {
        qx::buildCosTable();
        qx::buildMazeTiles();
        g_timeline = new qx::Timeline;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Bytes file = (data[0] & 1) ? packParts(data + 1, size - 1) : Bytes(data + 1, data + size);
    // The package reader measures its file with fstat: a memory file descriptor answers it.
    int fd = memfd_create("package", 0);
    if (fd < 0) return 0;
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        close(fd);
        return 0;
    }
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        return 0;
    }
    qx::Package package{stream};
    checkDocument(&package, "loading.xmlz");
    checkDocument(&package, "demo.xmlz");
    std::fclose(stream);
    return 0;
}
