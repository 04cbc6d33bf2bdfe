// Demo source directories: listing, compiling, converting, checking, and the package in memory.
#include "source_dir.h"

#ifdef __linux__
#include <sys/mman.h>   // memfd_create
#endif
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "audio.h"
#include "compress.h"
#include "description.h"
#include "files.h"
#include "mesh_import.h"
#include "source_compile.h"

namespace qx {

namespace {

struct DocumentSource {
    const char* source;   // file in the directory
    const char* entry;    // package entry
    bool required;        // a directory without it cannot be built
};
const DocumentSource kDocuments[] = {{"loading.xml", "loading.xmlz", false}, {"demo.xml", "demo.xmlz", true}};

const char* const kModelExtensions[] = {"obj", "gltf", "glb", "fbx", "3ds", "ply", "stl", "dae"};
const char* const kImageExtensions[] = {"png", "jpg", "jpeg", "bmp", "tga", "gif",
                                        "psd", "hdr", "pic",  "pnm", "ppm", "pgm"};

enum FileKind { kFileIgnored = 0, kFileDocument = 1, kFileModel = 2, kFileMesh = 3, kFileImage = 4 };

// A converted mesh, kept while its model file keeps its time and size.
struct CachedMesh {
    int64_t mtime_ns;             // the model file's modification time
    int64_t size;                 // its size in bytes
    std::vector<uint8_t> entry;   // the compressed mesh entry
};
std::map<std::string, CachedMesh> g_mesh_cache;   // by model path

std::string lowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string baseName(const std::string& name) { return name.substr(0, name.find_last_of('.')); }

template <size_t N>
bool listed(const char* const (&list)[N], const std::string& extension) {
    return std::find_if(list, list + N, [&](const char* e) { return extension == e; }) != list + N;
}

FileKind fileKind(const std::string& name) {
    for (const DocumentSource& document : kDocuments)
        if (name == document.source) return kFileDocument;
    const std::string extension = lowerExtension(name);
    if (extension == "mesh") return kFileMesh;
    if (listed(kModelExtensions, extension)) return kFileModel;
    if (listed(kImageExtensions, extension)) return kFileImage;
    return kFileIgnored;
}

// The regular files at the top of the directory, in name order.
bool listFiles(const std::string& directory, std::vector<std::string>* names) {
    std::vector<std::string> found;
    if (!qx::fileListDirectory(directory, &found)) return false;
    for (const std::string& name : found)
        if (name[0] != '.' && qx::fileStat(qx::pathJoin(directory, name)).regular) names->push_back(name);
    std::sort(names->begin(), names->end());
    return true;
}

// An error about a file of the directory, named by its path.
void addFileError(SourceDirBuild* out, const std::string& path, const std::string& text) {
    out->problems.push_back(qx::Problem{qx::kProblemError, path, std::string(), 0, -1, 0, text});
}

// A converted mesh entry for the model file, from the cache while the file is unchanged.
bool convertModel(const std::string& path, std::vector<uint8_t>* entry, std::string* error) {
    const qx::FileInfo now = qx::fileStat(path);   // the time and size the cache is keyed on
    if (!now.regular) {
        *error = path + ": cannot read the file";
        return false;
    }
    const auto cached = g_mesh_cache.find(path);
    if (cached != g_mesh_cache.end() && cached->second.mtime_ns == now.mtime_ns && cached->second.size == now.size) {
        *entry = cached->second.entry;
        return true;
    }
    std::vector<uint8_t> content;
    const MeshImportOptions options = {};   // as `qxpack mesh` converts without options
    if (!meshImport(path.c_str(), options, &content, error)) return false;
    *entry = compressEntry(content.data(), content.size());
    g_mesh_cache[path] = CachedMesh{now.mtime_ns, now.size, *entry};
    return true;
}

// Everything a compiled document needs to be checked after the package is assembled.
struct CompiledDocument {
    const DocumentSource* document;
    CompiledSource compiled;
};

// Checks one compiled document against the package as every front end checks a document, its
// problems named by the source file and line; the music element of demo.xml is noted.
void checkCompiled(const CompiledDocument& c, qx::Package* package, const std::string& directory, SourceDirBuild* out) {
    const std::string& text = c.compiled.text;
    const size_t first = out->problems.size();
    TiXmlDocument parsed;
    qx::descriptionCheckText(text.data(), uint32_t(text.size()), c.document->entry, package, &parsed, &out->problems);
    if (std::strcmp(c.document->entry, "demo.xmlz") == 0 && !parsed.Error()) {
        const TiXmlElement* music = qx::descriptionMusicElement(&parsed);
        const char* name = music ? music->Attribute("file") : nullptr;
        if (name) {
            out->music_name = name;
            out->music_path = qx::musicFilePath(directory, name);
            if (out->music_path.empty())
                out->problems.push_back(qx::Problem{qx::kProblemWarning, c.document->entry, std::string(),
                                                    uint32_t(music->Row()), qx::kDescriptionMusicSection, 0,
                                                    std::string("the music ") + name + " is neither in " + directory +
                                                        " nor in its music/ directory: the demo plays without it"});
            const std::string fault = out->music_path.empty() ? std::string() : qx::musicFileFault(out->music_path);
            if (!fault.empty())
                out->problems.push_back(qx::Problem{qx::kProblemWarning, c.document->entry, std::string(),
                                                    uint32_t(music->Row()), qx::kDescriptionMusicSection, 0,
                                                    std::string("music file \"") + name + "\" " + fault});
        }
    }
    qx::problemsOrder(&out->problems, first);   // the music's warnings before the document's notes
    for (size_t k = first; k < out->problems.size(); ++k)
        qx::problemMapToSource(&out->problems[k], c.document->source, c.compiled.source_line);
}

}   // namespace

bool sourceDirBuild(const char* directory, SourceDirBuild* out) {
    *out = SourceDirBuild{};
    const std::string dir = directory;
    std::vector<std::string> names;
    if (!listFiles(dir, &names)) {
        addFileError(out, dir, "cannot read the directory");
        return false;
    }

    // Documents first, compiled from their sources.
    std::vector<CompiledDocument> compiled;
    for (const DocumentSource& document : kDocuments) {
        const std::string path = qx::pathJoin(dir, document.source);
        std::vector<uint8_t> source;
        if (std::find(names.begin(), names.end(), document.source) == names.end()) {
            if (document.required) addFileError(out, path, "missing: a demo source directory needs one");
            continue;
        }
        if (!qx::fileReadWhole(path, &source)) {
            addFileError(out, path, "cannot read the file");
            continue;
        }
        CompiledDocument c{&document, CompiledSource{}};
        if (!sourceCompile(std::string(source.begin(), source.end()), document.source, &c.compiled, &out->problems))
            continue;
        const std::string& text = c.compiled.text;
        out->entries.push_back(SourceDirEntry{document.entry,
                                              compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                              document.source});
        compiled.push_back(std::move(c));
    }

    // Meshes and images in name order; two files may not make one entry.
    std::map<std::string, std::string> made_from;   // entry name -> source file
    for (const std::string& name : names) {
        const FileKind kind = fileKind(name);
        if (kind == kFileIgnored || kind == kFileDocument) continue;
        const std::string path = qx::pathJoin(dir, name);
        SourceDirEntry entry{kind == kFileModel ? baseName(name) + ".mesh" : name, {}, name};
        if (made_from.count(entry.name)) {
            addFileError(out, path, "makes the entry " + entry.name + ", which " + made_from[entry.name] + " makes already");
            continue;
        }
        made_from[entry.name] = name;
        if (entry.name.size() >= size_t(qx::kEntryNameBytes)) {
            addFileError(out, path,
                         "the entry name " + entry.name + " is longer than " + std::to_string(qx::kEntryNameBytes - 1) +
                             " bytes");
            continue;
        }
        std::string error;
        const bool ok =
            kind == kFileModel ? convertModel(path, &entry.bytes, &error) : qx::fileReadWhole(path, &entry.bytes);
        if (!ok) {
            if (kind == kFileModel)   // the mesh import's reason names the file already
                out->problems.push_back(qx::Problem{qx::kProblemError, std::string(), std::string(), 0, -1, 0, error});
            else
                addFileError(out, path, "cannot read the file");
            continue;
        }
        out->entries.push_back(std::move(entry));
    }

    // The documents are checked against the package they will be played from.
    if (!compiled.empty()) {
        qx::Package* package = sourceDirPackageOpen(sourceDirPackageBytes(out->entries));
        if (!package) {
            addFileError(out, dir, "cannot assemble the package in memory");
            return false;
        }
        for (const CompiledDocument& c : compiled) checkCompiled(c, package, dir, out);
        qx::packageClose(package);
    }
    return qx::problemCount(out->problems, qx::kProblemError) == 0;
}

std::vector<uint8_t> sourceDirPackageBytes(const std::vector<SourceDirEntry>& entries) {
    std::vector<qx::PackageLayoutEntry> layout;
    for (const SourceDirEntry& entry : entries) layout.push_back({entry.name, entry.bytes.data(), entry.bytes.size()});
    return qx::packageLayoutBytes(layout);
}

qx::Package* sourceDirPackageOpen(const std::vector<uint8_t>& bytes) {
    // An anonymous file in memory, so the package reader works on it as on any package file.
#ifdef __linux__
    const int fd = memfd_create("qxplayer-package", MFD_CLOEXEC);
#else
    const int fd = -1;
#endif
    FILE* file = fd >= 0 ? fdopen(fd, "w+b") : std::tmpfile();
    if (!file) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
        std::fclose(file);
        return nullptr;
    }
    std::rewind(file);
    return qx::packageOpenStream(file);
}

qx::Package* sourceDirAssemble(const char* directory, std::vector<qx::Problem>* problems) {
    SourceDirBuild build;
    const bool ok = sourceDirBuild(directory, &build);
    problems->insert(problems->end(), build.problems.begin(), build.problems.end());
    return ok ? sourceDirPackageOpen(sourceDirPackageBytes(build.entries)) : nullptr;
}

}   // namespace qx
