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

void addProblem(SourceDirBuild* out, bool error, const std::string& message) {
    out->problems.push_back((error ? "error: " : "warning: ") + message);
    if (error) ++out->errors;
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

// A check message about a compiled document, named by the source file and its line.
std::string sourceMessage(const CompiledSource& compiled, const DocumentSource& document, const std::string& message) {
    std::string mapped = sourceMapMessage(compiled, document.source, message);
    const std::string compiled_prefix = std::string(document.entry) + ": ";
    if (mapped.compare(0, compiled_prefix.size(), compiled_prefix) == 0) {
        // "demo.xmlz: section 9, record 3 (demo.xml:40): ..." needs no compiled name in front.
        const bool names_source = mapped.find(std::string(document.source) + ":") != std::string::npos;
        mapped = names_source ? mapped.substr(compiled_prefix.size())
                              : std::string(document.source) + ": " + mapped.substr(compiled_prefix.size());
    }
    return mapped;
}

// Everything a compiled document needs to be checked after the package is assembled.
struct CompiledDocument {
    const DocumentSource* document;
    CompiledSource compiled;
};

// Gates, parses and checks one compiled document against the package; the music element of
// demo.xml is noted.
void checkCompiled(const CompiledDocument& c, qx::Package* package, const std::string& directory, SourceDirBuild* out) {
    const std::string& text = c.compiled.text;
    std::string problem;
    if (!qx::descriptionTextAcceptable(text.data(), uint32_t(text.size()), c.document->entry, &problem)) {
        addProblem(out, true, sourceMessage(c.compiled, *c.document, problem));
        return;
    }
    TiXmlDocument parsed;
    qx::documentLoadFromString(&parsed, text.data(), int(text.size()));
    std::vector<qx::DescriptionProblem> found;
    qx::checkDescription(&parsed, c.document->entry, package, &found);
    for (bool errors : {true, false})
        for (const qx::DescriptionProblem& p : found)
            if (p.error == errors) addProblem(out, p.error, sourceMessage(c.compiled, *c.document, p.message));
    if (std::strcmp(c.document->entry, "demo.xmlz") != 0 || parsed.Error()) return;
    const TiXmlElement* music = qx::findMusicElement(&parsed);
    const char* name = music ? music->Attribute("file") : nullptr;
    if (!name) return;
    out->music_name = name;
    out->music_path = qx::musicFilePath(directory, name);
    if (out->music_path.empty())
        addProblem(out, false,
                   std::string(c.document->source) + ": the music " + name + " is neither in " + directory +
                       " nor in its music/ directory: the demo plays without it");
}

}   // namespace

bool sourceDirBuild(const char* directory, SourceDirBuild* out) {
    *out = SourceDirBuild{};
    const std::string dir = directory;
    std::vector<std::string> names;
    if (!listFiles(dir, &names)) {
        addProblem(out, true, dir + ": cannot read the directory");
        return false;
    }

    // Documents first, compiled from their sources.
    std::vector<CompiledDocument> compiled;
    for (const DocumentSource& document : kDocuments) {
        const std::string path = qx::pathJoin(dir, document.source);
        std::vector<uint8_t> source;
        if (std::find(names.begin(), names.end(), document.source) == names.end()) {
            if (document.required) addProblem(out, true, path + ": missing: a demo source directory needs one");
            continue;
        }
        if (!qx::fileReadWhole(path, &source)) {
            addProblem(out, true, path + ": cannot read the file");
            continue;
        }
        CompiledDocument c{&document, CompiledSource{}};
        std::vector<std::string> problems;
        if (!sourceCompile(std::string(source.begin(), source.end()), document.source, &c.compiled, &problems)) {
            for (const std::string& problem : problems) addProblem(out, true, problem);
            continue;
        }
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
            addProblem(
                out, true,
                path + ": makes the entry " + entry.name + ", which " + made_from[entry.name] + " makes already");
            continue;
        }
        made_from[entry.name] = name;
        if (entry.name.size() >= size_t(qx::kEntryNameBytes)) {
            addProblem(out, true,
                       path + ": the entry name " + entry.name + " is longer than " +
                           std::to_string(qx::kEntryNameBytes - 1) + " bytes");
            continue;
        }
        std::string error;
        const bool ok =
            kind == kFileModel ? convertModel(path, &entry.bytes, &error) : qx::fileReadWhole(path, &entry.bytes);
        if (!ok) {
            addProblem(out, true, kind == kFileModel ? error : path + ": cannot read the file");
            continue;
        }
        out->entries.push_back(std::move(entry));
    }

    // The documents are checked against the package they will be played from.
    if (!compiled.empty()) {
        qx::Package* package = sourceDirPackageOpen(sourceDirPackageBytes(out->entries));
        if (!package) {
            addProblem(out, true, dir + ": cannot assemble the package in memory");
            return false;
        }
        for (const CompiledDocument& c : compiled) checkCompiled(c, package, dir, out);
        qx::packageClose(package);
    }
    return out->errors == 0;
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

qx::Package* sourceDirAssemble(const char* directory, std::vector<std::string>* problems, uint32_t* errors) {
    SourceDirBuild build;
    const bool ok = sourceDirBuild(directory, &build);
    problems->insert(problems->end(), build.problems.begin(), build.problems.end());
    *errors = build.errors;
    return ok ? sourceDirPackageOpen(sourceDirPackageBytes(build.entries)) : nullptr;
}
