// Preview sources: what a path stands for, which files are watched, and building a demo from a
// package or from a source directory — checked first, every problem kept — and releasing it.
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#ifdef __GLIBC__   // defined by the C library's headers above
#include <malloc.h>
#endif

#include "audio.h"
#include "description.h"
#include "files.h"
#include "log.h"
#include "preview.h"
#include "shell.h"

namespace qx {
namespace {

PreviewDirectoryAssembler g_assembler = nullptr;

const char kDemoEntry[] = "demo.xmlz";
const char kLoadingEntry[] = "loading.xmlz";
const char kDemoSource[] = "demo.xml";

PreviewWatchedFile watchFile(const std::string& path) {
    const FileInfo info = fileStat(path);
    if (!info.exists) return PreviewWatchedFile{path, 0, -1};
    return PreviewWatchedFile{path, info.mtime_ns, info.size};
}

// Editors write these beside the files they edit; they are never part of a demo.
bool ignoredName(const char* name) {
    const size_t length = std::strlen(name);
    const auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return length >= n && std::strcmp(name + length - n, suffix) == 0;
    };
    return name[0] == '.' || name[0] == '#' || endsWith("~") || endsWith(".swp") || endsWith(".swx") ||
           endsWith(".tmp");
}

// The regular files of a directory that are not ignored.
void scanDirectory(const std::string& dir, std::vector<PreviewWatchedFile>* files) {
    std::vector<std::string> names;
    if (!fileListDirectory(dir, &names)) return;
    for (const std::string& name : names) {
        if (ignoredName(name.c_str())) continue;
        const std::string path = pathJoin(dir, name);
        if (fileStat(path).regular) files->push_back(watchFile(path));
    }
}

// A problem of the source as a whole (it cannot be opened or assembled).
Problem sourceError(const PreviewSource& source, const std::string& text) {
    return Problem{kProblemError, source.path, std::string(), 0, -1, 0, text};
}

// The package of the source, checked as `qxpack check` checks it: null when it cannot be built
// or a document is refused. A package's documents are parsed by the check into *loading and
// *demo (*parsed true), so the build reads each once; a source directory's are checked by its
// assembler on the source text and are left for the build to read (*parsed false).
Package* openCheckedPackage(const PreviewSource& source, TiXmlDocument* loading, TiXmlDocument* demo, bool* parsed,
                            std::vector<Problem>* problems) {
    *parsed = false;
    if (source.kind == kPreviewDirectory) {
        if (!g_assembler) {
            problems->push_back(sourceError(source,
                                            "previewing a demo source directory needs the Linux build (it converts "
                                            "meshes and compiles descriptions with the tools); preview its package "
                                            "instead"));
            return nullptr;
        }
        return g_assembler(source.path.c_str(), problems);
    }
    Package* package = packageOpen(source.path.c_str());
    if (!package) {
        problems->push_back(sourceError(source, "cannot open the package"));
        return nullptr;
    }
    const bool loading_sound = descriptionCheckEntry(package, kLoadingEntry, false, loading, problems);
    const bool demo_sound = descriptionCheckEntry(package, kDemoEntry, true, demo, problems);
    if (loading_sound && demo_sound) {
        *parsed = true;
        return package;
    }
    packageClose(package);
    return nullptr;
}

Timeline* timelineAllocate() { return static_cast<Timeline*>(std::calloc(1, sizeof(Timeline))); }

}   // namespace

void previewSetDirectoryAssembler(PreviewDirectoryAssembler assembler) { g_assembler = assembler; }

PreviewWatchedFile previewWatchFile(const std::string& path) { return watchFile(path); }

bool previewSourceResolve(const std::string& path, PreviewSource* source, std::string* error) {
    const FileInfo info = fileStat(path);
    if (!info.exists) {
        *error = path + ": no such file or directory";
        return false;
    }
    if (info.directory) {
        if (fileStat(pathJoin(path, kDemoSource)).regular) {
            *source = PreviewSource{kPreviewDirectory, path, path};
            return true;
        }
        const std::string package = shellFindPackage(path.c_str());
        if (package.empty()) {
            *error = path + ": neither a demo source directory (no demo.xml) nor a directory with a package";
            return false;
        }
        *source = PreviewSource{kPreviewPackage, pathJoin(path, package), path};
        return true;
    }
    *source = PreviewSource{kPreviewPackage, path, pathDirectory(path)};
    return true;
}

std::vector<PreviewWatchedFile> previewWatchScan(const PreviewSource& source, const std::string& music_path) {
    std::vector<PreviewWatchedFile> files;
    if (source.kind == kPreviewDirectory) {
        scanDirectory(source.path, &files);
        scanDirectory(pathJoin(source.path, "music"), &files);
    } else {
        files.push_back(watchFile(source.path));
    }
    if (!music_path.empty() &&
        std::none_of(files.begin(), files.end(), [&](const PreviewWatchedFile& f) { return f.path == music_path; }))
        files.push_back(watchFile(music_path));
    std::sort(files.begin(), files.end(),
              [](const PreviewWatchedFile& a, const PreviewWatchedFile& b) { return a.path < b.path; });
    return files;
}

bool previewWatchChanged(const std::vector<PreviewWatchedFile>& before, const std::vector<PreviewWatchedFile>& now) {
    if (before.size() != now.size()) return true;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].path != now[i].path || before[i].mtime_ns != now[i].mtime_ns || before[i].size != now[i].size)
            return true;
    return false;
}

bool previewDemoBuild(const PreviewSource& source, RenderCaps* caps, LoadingFrames* frames, PreviewDemo* demo,
                     std::vector<Problem>* problems) {
    TiXmlDocument loading_document;
    std::unique_ptr<TiXmlDocument> demo_document(new TiXmlDocument);
    bool parsed = false;
    Package* package = openCheckedPackage(source, &loading_document, demo_document.get(), &parsed, problems);
    if (!package) return false;
    // The check has passed, so the build will: the old demo goes first.
    previewDemoRelease(demo);
    // What the build says about the documents (a missing mesh entry, an image that does not
    // decode) the check has printed already, in the same words as every tool.
    LogCapture before{nullptr, nullptr};
    before = logCaptureSet(LogCapture{logKeepFailures, &before});

    // The loading scene, drawn while the demo is built; released as soon as the demo stands.
    SceneSet loading{};
    bool loading_built = false;
    if (frames && packageHasEntry(package, kLoadingEntry)) {
        loading.timeline = timelineAllocate();
        if (loading.timeline) {
            timelineReset(loading.timeline);
            loading_built = (parsed || loadDescriptionDocument(package, kLoadingEntry, &loading_document)) &&
                            buildSceneSet(&loading_document, kLoadingEntry, package, &loading, kBuildLoading,
                                          frames->caps, nullptr, nullptr);
        }
        frames->scene = loading_built ? &loading : nullptr;
    }

    demo->document = demo_document.release();
    demo->set.timeline = timelineAllocate();
    bool built = demo->set.timeline && (parsed || loadDescriptionDocument(package, kDemoEntry, demo->document));
    if (built)
        built = buildSceneSet(demo->document, kDemoEntry, package, &demo->set, kBuildDemo, caps,
                              frames ? loadingFrameStep : nullptr, frames);
    logCaptureSet(before);
    packageClose(package);
    if (frames) frames->scene = nullptr;
    releaseSceneSet(&loading);
    std::free(loading.timeline);
    if (!built) {
        problems->push_back(Problem{kProblemError, kDemoEntry, std::string(), 0, -1, 0, "the demo could not be built"});
        previewDemoRelease(demo);
        return false;
    }

#ifdef __GLIBC__
    // The demo just released left holes the new one did not fill: hand their pages back, so
    // that a preview reloaded all day keeps the memory of one demo.
    malloc_trim(0);
#endif
    const TiXmlElement* music = descriptionMusicElement(demo->document);
    const char* name = music ? music->Attribute("file") : nullptr;
    if (name) {
        demo->music_name = name;
        demo->music_path = musicFilePath(source.music_dir, name);
    }
    return true;
}

void previewDemoRelease(PreviewDemo* demo) {
    releaseSceneSet(&demo->set);
    std::free(demo->set.timeline);
    delete demo->document;
    *demo = PreviewDemo{};
}

}   // namespace qx
