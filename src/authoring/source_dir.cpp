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

const char kModelOptionsFile[] = "models.txt";

// A converted mesh, kept while its model file keeps its time and size and its options stay.
struct CachedMesh {
    int64_t mtime_ns;             // the model file's modification time
    int64_t size;                 // its size in bytes
    std::string options;          // its line of models.txt after the name ("" without one)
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

// One model's line of models.txt: the options of `qxpack mesh` for its conversion.
struct ModelOptions {
    std::vector<std::string> words;   // the options as written (mesh_name points into them)
    std::string text;                 // the words joined by spaces, for the cache
    MeshImportOptions options;        // as parsed
};

// The words of a line, split at spaces and tabs; a word in double quotes may hold spaces.
std::vector<std::string> lineWords(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
            ++at;
            continue;
        }
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            const size_t end = close == std::string::npos ? line.size() : close;
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
            continue;
        }
        const size_t end = line.find_first_of(" \t\r", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

// Reads models.txt when the directory has one: per line a model file of the directory and the
// options it is converted with; '#' starts a comment. Each mistake is an error at its line.
void readModelOptions(const std::string& dir, const std::vector<std::string>& names,
                      std::map<std::string, ModelOptions>* models, SourceDirBuild* out) {
    if (std::find(names.begin(), names.end(), kModelOptionsFile) == names.end()) return;
    const std::string path = qx::pathJoin(dir, kModelOptionsFile);
    std::vector<uint8_t> bytes;
    if (!qx::fileReadWhole(path, &bytes)) {
        addFileError(out, path, "cannot read the file");
        return;
    }
    const std::string text(bytes.begin(), bytes.end());
    uint32_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        line = line.substr(0, line.find('#'));
        std::vector<std::string> words = lineWords(line);
        if (words.empty()) continue;
        const auto lineError = [&](const std::string& what) {
            out->problems.push_back(qx::Problem{qx::kProblemError, path, path, number, -1, 0, what});
        };
        const std::string model = words.front();
        words.erase(words.begin());
        if (fileKind(model) != kFileModel || std::find(names.begin(), names.end(), model) == names.end()) {
            lineError(model +
                      " is not a model file of this directory (the line names one, then the options of "
                      "qxpack mesh)");
            continue;
        }
        if (models->count(model)) {
            lineError(model + " has a line already");
            continue;
        }
        ModelOptions& entry = (*models)[model];
        entry.words = std::move(words);
        std::vector<const char*> args;
        for (const std::string& word : entry.words) {
            args.push_back(word.c_str());
            entry.text += (entry.text.empty() ? "" : " ") + word;
        }
        entry.options = MeshImportOptions{};
        for (int i = 0; i < int(args.size());) {
            std::string problem;
            const int taken = meshImportParseOption(int(args.size()), args.data(), i, &entry.options, &problem);
            if (taken == 0)
                problem =
                    std::string("unknown option ") + args[i] + " (--uv-sets, --mesh, --scale, --center, --rotate)";
            if (taken <= 0) {
                lineError(model + ": " + problem);
                models->erase(model);
                break;
            }
            i += taken;
        }
    }
}

// A converted mesh entry for the model file, from the cache while the file and its options are
// unchanged.
bool convertModel(const std::string& path, const ModelOptions* given, std::vector<uint8_t>* entry, std::string* error) {
    const qx::FileInfo now = qx::fileStat(path);   // the time and size the cache is keyed on
    if (!now.regular) {
        *error = path + ": cannot read the file";
        return false;
    }
    const std::string options_text = given ? given->text : std::string();
    const auto cached = g_mesh_cache.find(path);
    if (cached != g_mesh_cache.end() && cached->second.mtime_ns == now.mtime_ns && cached->second.size == now.size &&
        cached->second.options == options_text) {
        *entry = cached->second.entry;
        return true;
    }
    std::vector<uint8_t> content;
    // Without a line in models.txt, as `qxpack mesh` converts without options.
    const MeshImportOptions options = given ? given->options : MeshImportOptions{};
    if (!meshImport(path.c_str(), options, &content, error)) return false;
    *entry = compressEntry(content.data(), content.size());
    g_mesh_cache[path] = CachedMesh{now.mtime_ns, now.size, options_text, *entry};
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

    // Meshes and images in name order, models with their options; two files may not make one entry.
    std::map<std::string, ModelOptions> model_options;   // model file -> its line of models.txt
    readModelOptions(dir, names, &model_options, out);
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
        const auto given = model_options.find(name);
        const bool ok = kind == kFileModel ? convertModel(path, given == model_options.end() ? nullptr : &given->second,
                                                          &entry.bytes, &error)
                                           : qx::fileReadWhole(path, &entry.bytes);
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
