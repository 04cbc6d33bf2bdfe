// What the fuzz targets share: packages laid out in memory and opened as files, the quiet
// standard output the loaders' messages go to, and one offscreen OpenGL context per process.
//
// Every target is a libFuzzer entry point (LLVMFuzzerTestOneInput) over one reader of outside
// input; none of them is part of ctest. The seeds of each lie in fuzz/corpus/<target>/, written
// by fuzz/make_corpus.py.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compress.h"
#include "description.h"
#include "offscreen_gl.h"
#include "package.h"
#include "renderer.h"
#include "textures.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;
using NamedEntry = std::pair<std::string, Bytes>;

// A package holding the entries in order, laid out by the package module's writer.
inline Bytes packEntries(const std::vector<NamedEntry>& entries) {
    std::vector<qx::PackageLayoutEntry> layout;
    for (const NamedEntry& e : entries) layout.push_back({e.first, e.second.data(), e.second.size()});
    return qx::packageLayoutBytes(layout);
}

inline Bytes compressed(const Bytes& content) { return qx::compressEntry(content.data(), content.size()); }

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The bytes as a file open for binary reading (a memory file: the package reader measures its
// file with fstat, which a memory stream cannot answer). Null when the system refuses.
inline FILE* memoryFile(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) return nullptr;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

// The loaders report on standard output: keep a fuzzing run readable unless asked otherwise.
inline void quietStdout() {
    if (!std::getenv("QX_FUZZ_VERBOSE")) std::freopen("/dev/null", "w", stdout);
}

// The process's offscreen context with the tables the texture generators need; false when no
// context can be had (or QX_FUZZ_NO_GL is set): the target then checks without building.
inline bool openGl() {
    static qx::OffscreenGl gl;
    static const bool open = !std::getenv("QX_FUZZ_NO_GL") && qx::offscreenGlOpen(&gl, 64, 64);
    static bool tables = false;
    if (open && !tables) {
        qx::buildCosTable();
        qx::buildMazeTiles();
        tables = true;
    }
    return open;
}

// The render capabilities the fuzz builds use: what Mesa offers, without buffer objects.
inline qx::RenderCaps fuzzCaps() { return qx::RenderCaps{0, 0, 0, 0, 255, 4, 0, 0, 1, 0}; }

// Checks the document of the package and, when accepted and gl is open, builds it in loading
// mode into set (with the given timeline). True when built; the caller releases the set.
inline bool checkAndBuild(qx::Package* package, const char* name, bool gl, qx::Timeline* timeline,
                          TiXmlDocument* document, qx::SceneSet* set, qx::RenderCaps* caps) {
    if (!qx::loadDescriptionDocument(package, name, document)) return false;
    std::vector<qx::Problem> problems;
    const bool accepted = qx::descriptionCheck(document, name, package, &problems);
    if (std::getenv("QX_FUZZ_VERBOSE"))
        for (const qx::Problem& problem : problems) std::printf("%s\n", qx::problemLine(problem).c_str());
    if (!accepted || !gl) return false;
    *set = qx::SceneSet{};
    set->timeline = timeline;
    qx::timelineReset(timeline);
    return qx::buildSceneSet(document, name, package, set, qx::kBuildLoading, caps, nullptr, nullptr);
}

// A description text of the thirteen sections, holding the records given for each section
// number; the sections not named are empty.
inline std::string descriptionOfSections(const std::map<int, std::string>& records) {
    std::string text = "<?xml version=\"1.0\" ?>\n";
    for (int s = 0; s < 13; ++s) {
        const auto found = records.find(s);
        text += "<s" + std::to_string(s) + ">" + (found == records.end() ? "" : found->second) + "</s" +
                std::to_string(s) + ">\n";
    }
    return text;
}

// A fixed description whose one entry the fuzzer's input fills, with what building it needs.
struct EntryDemo {
    Bytes description;                  // "demo.xmlz", compressed
    bool gl = false;                    // an offscreen context is open: accepted documents are built
    qx::Timeline* timeline = nullptr;   // the timeline the builds fill, kept for the whole run
};

// Quiets standard output, opens the context and compresses the description (LLVMFuzzerInitialize).
inline void entryDemoOpen(EntryDemo* demo, const std::string& description) {
    quietStdout();
    demo->gl = openGl();
    demo->timeline = new qx::Timeline;
    demo->description = compressed(textBytes(description));
}

// Packs the description with the entry, checks it and builds it as checkAndBuild does; use(set)
// then sees the built set before it is released.
template <typename Use>
void entryDemoRun(const EntryDemo& demo, const char* entry_name, const Bytes& entry, Use use) {
    const Bytes file = packEntries({{"demo.xmlz", demo.description}, {entry_name, entry}});
    FILE* stream = memoryFile(file.data(), file.size());
    if (!stream) return;
    qx::Package package{stream};
    TiXmlDocument document;
    qx::SceneSet set{};
    qx::RenderCaps caps = fuzzCaps();
    if (checkAndBuild(&package, "demo.xmlz", demo.gl, demo.timeline, &document, &set, &caps)) {
        use(set, &caps);
        qx::releaseSceneSet(&set);
    }
    std::fclose(stream);
}

}   // namespace fuzz
