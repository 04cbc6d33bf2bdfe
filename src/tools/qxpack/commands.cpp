// qxpack's package commands over the engine's package module, and the compressed-entry
// commands. The engine prints its own diagnostics on standard output; the tool's own
// complaints go to standard error prefixed "qxpack:".
#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress.h"
#include "description.h"
#include "files.h"
#include "package.h"

namespace {

using qx::Package;
using qx::PackageEntry;
using qx::PackageEntryList;

// One FILE or NAME=FILE argument: the entry name and the file it comes from.
struct FileArgument {
    std::string name;   // entry name: the part before '=', else the file's base name
    std::string path;   // the file on disk
};

FileArgument parseFileArgument(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    if (equals) return {std::string(argument, size_t(equals - argument)), equals + 1};
    return {qx::pathBaseName(argument), argument};
}

void complain(const std::string& message) { std::fprintf(stderr, "qxpack: %s\n", message.c_str()); }

// An open package, closed when it goes out of scope.
struct OpenPackage {
    Package* package;   // null when the file could not be opened
    explicit OpenPackage(const char* path) : package(qx::packageOpen(path)) {
        if (!package) complain(std::string("cannot open package \"") + path + "\": " + std::strerror(errno));
    }
    ~OpenPackage() { qx::packageClose(package); }
    OpenPackage(const OpenPackage&) = delete;
    OpenPackage& operator=(const OpenPackage&) = delete;
};

// An entry list, freed when it goes out of scope.
struct EntryList {
    PackageEntryList* list = qx::entryListCreate();   // the first node
    ~EntryList() { qx::entryListFree(list); }
    EntryList() = default;
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;
};

std::string entryName(const PackageEntry& entry) {
    return std::string(entry.name, ::strnlen(entry.name, qx::kEntryNameBytes));
}

// The table as a list of carried-over entries; false when the table is cut short, since its
// entries could then not all be carried over.
bool listWholeTable(Package* package, EntryList* list) {
    std::vector<PackageEntry> table;
    if (!qx::packageReadTable(package, &table)) {
        complain("the package's table runs past the end of the file; it is left as it was");
        return false;
    }
    for (const PackageEntry& entry : table) qx::entryListAppend(list->list, entryName(entry).c_str(), nullptr);
    return true;
}

PackageEntryList* findNode(PackageEntryList* list, const std::string& name) {
    for (PackageEntryList* node = list; node->name; node = node->next) {
        if (name == node->name) return node;
    }
    return nullptr;
}

// Makes a carried-over or file node stand for the file at path, keeping its place.
void nodeTakeFile(PackageEntryList* node, const std::string& path) {
    std::free(node->source_dir);
    std::free(node->source_path);
    node->source_dir = nullptr;
    node->source_path = ::strdup(path.c_str());
}

// The whole file; compressed entries and their contents stay below 4 GiB.
bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::string reason;
    if (!qx::fileReadWhole(path, bytes, &reason)) {
        complain(std::string("cannot read \"") + path + "\": " + reason);
        return false;
    }
    if (bytes->size() > 0xFFFFFFFFu) {
        complain(std::string("\"") + path + "\" is 4 GiB or more");
        return false;
    }
    return true;
}

// Writes the file in one piece: a failed write leaves an existing file as it was.
bool writeFile(const char* path, const uint8_t* bytes, size_t size) {
    std::string reason;
    if (qx::fileReplaceWhole(path, bytes, size, &reason)) return true;
    complain(std::string("cannot write \"") + path + "\": " + reason);
    return false;
}

}   // namespace

int qxpackList(int argc, char** argv) {
    if (argc != 1) return qxpackUsageError("list takes one package");
    OpenPackage open(argv[0]);
    if (!open.package) return 1;
    std::vector<PackageEntry> table;
    int status = qx::packageReadTable(open.package, &table) ? 0 : 1;
    for (const PackageEntry& entry : table) {
        if (!qx::packageEntryInside(open.package, entry)) {
            status = 1;
            continue;
        }
        std::printf("%10u  %s\n", entry.end - entry.start + 1, entryName(entry).c_str());
    }
    return status;
}

int qxpackExtract(int argc, char** argv) {
    if (argc != 1 && argc != 2) return qxpackUsageError("extract takes a package and a directory");
    std::string dir = argc == 2 ? argv[1] : ".";
    if (!qx::fileMakeDirectory(dir)) {
        complain("cannot create directory \"" + dir + "\": " + std::strerror(errno));
        return 1;
    }
    if (!qx::pathIsSeparator(dir.back())) dir += '/';
    OpenPackage open(argv[0]);
    if (!open.package) return 1;
    return qx::packageExtractAll(open.package, dir.c_str()) == 0 ? 0 : 1;
}

int qxpackBuild(int argc, char** argv) {
    // Quiet unless -v asks for the layout lines ("count = ", "size of the file: ").
    const bool verbose = argc > 0 && (std::strcmp(argv[0], "-v") == 0 || std::strcmp(argv[0], "--verbose") == 0);
    if (verbose) {
        --argc;
        ++argv;
    }
    if (argc < 2) return qxpackUsageError("build takes an output and at least one file");
    EntryList list;
    for (int i = 1; i < argc; ++i) {
        const FileArgument file = parseFileArgument(argv[i]);
        qx::entryListAppendFile(list.list, file.name.c_str(), file.path.c_str());
    }
    return verbose ? qx::packageBuild(list.list, argv[0], nullptr) : qx::packageBuildQuiet(list.list, argv[0], nullptr);
}

namespace {

// Rewrites a package after edit has changed the list of its entries (carried over unchanged
// unless edit says otherwise). edit returns true to go on, false to leave the package alone.
template <typename Edit>
int rewritePackage(const char* package_path, Edit edit) {
    OpenPackage open(package_path);
    if (!open.package) return 1;
    EntryList list;
    if (!listWholeTable(open.package, &list) || !edit(&list)) return 1;
    return qx::packageBuildQuiet(list.list, package_path, open.package);
}

}   // namespace

int qxpackAdd(int argc, char** argv) {
    if (argc < 2) return qxpackUsageError("add takes a package and at least one file");
    return rewritePackage(argv[0], [argc, argv](EntryList* list) {
        for (int i = 1; i < argc; ++i) {
            const FileArgument file = parseFileArgument(argv[i]);
            PackageEntryList* same = findNode(list->list, file.name);
            if (same)
                nodeTakeFile(same, file.path);
            else
                qx::entryListAppendFile(list->list, file.name.c_str(), file.path.c_str());
        }
        return true;
    });
}

int qxpackRemove(int argc, char** argv) {
    if (argc < 2) return qxpackUsageError("remove takes a package and at least one name");
    return rewritePackage(argv[0], [argc, argv](EntryList* list) {
        for (int i = 1; i < argc; ++i) {
            if (!findNode(list->list, argv[i])) {
                complain(std::string("no entry named \"") + argv[i] + "\"; the package is left as it was");
                return false;
            }
            // Every entry of that name goes: a later one would otherwise come to light.
            int index = 0;
            for (PackageEntryList* node = list->list; node->name;) {
                const bool same = std::strcmp(node->name, argv[i]) == 0;
                node = node->next;
                if (same)
                    list->list = qx::entryListRemoveAt(list->list, index);
                else
                    ++index;
            }
        }
        return true;
    });
}

int qxpackCompress(int argc, char** argv) {
    if (argc != 2) return qxpackUsageError("compress takes an input and an output");
    std::vector<uint8_t> bytes;
    if (!readFile(argv[0], &bytes)) return 1;
    const std::vector<uint8_t> entry = qx::compressEntry(bytes.data(), bytes.size());
    return writeFile(argv[1], entry.data(), entry.size()) ? 0 : 1;
}

int qxpackDecompress(int argc, char** argv) {
    if (argc != 2) return qxpackUsageError("decompress takes an input and an output");
    std::vector<uint8_t> bytes;
    if (!readFile(argv[0], &bytes)) return 1;
    uint32_t size = 0;
    uint8_t* inflated = qx::inflateCompressedEntry(bytes.data(), uint32_t(bytes.size()), argv[0], &size);
    if (!inflated) return 1;
    const bool written = writeFile(argv[1], inflated, size);
    std::free(inflated);
    return written ? 0 : 1;
}
