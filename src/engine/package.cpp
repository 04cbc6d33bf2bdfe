// Data package: reading named entries, listing, extracting and building .dpk files.
//
// The reader scans the table from the start on every call and trusts nothing in it: a table
// cut short by the end of the file ends there, and an entry is only read when its byte range
// lies inside the file. The builders write into a temporary file next to the output and
// rename it over the output once everything is written, so a failed build leaves an existing
// package as it was.
#include "package.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files.h"
#include "log.h"

namespace qx {
namespace {

constexpr uint8_t kSignature[kPackageSignatureBytes] = {0x44, 0x50, 0x01};   // 'D' 'P' 1
constexpr long kTableStart = kPackageSignatureBytes;                         // first entry of the table
constexpr size_t kCopyChunk = 1 << 16;                                       // bytes per read when copying a file

// ---------------------------------------------------------------------------------------------
// Numbers (the reader's messages go to standard output through logLineTo, in every build)
// ---------------------------------------------------------------------------------------------

uint32_t readBigEndian(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void putBigEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

// Length of an open file in bytes, or -1.
int64_t fileLength(FILE* file) {
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return int64_t(info.st_size);
}

// ---------------------------------------------------------------------------------------------
// Reading the table
// ---------------------------------------------------------------------------------------------

enum SlotKind {
    kSlotEntry = 0,       // a named entry (offsets unreadable ones are set to an impossible range)
    kSlotEnd = 1,         // a name field whose first byte is 0: the table ends
    kSlotTruncated = 2,   // the 32-byte name field runs past the end of the file
};

// Reads the next 40-byte slot at the file's current position.
SlotKind tableReadSlot(FILE* file, PackageEntry* entry) {
    uint8_t slot[kEntryBytes];
    const size_t got = std::fread(slot, 1, sizeof slot, file);
    if (got < size_t(kEntryNameBytes)) return kSlotTruncated;
    if (slot[0] == 0) return kSlotEnd;
    std::memcpy(entry->name, slot, kEntryNameBytes);
    if (got < size_t(kEntryBytes)) {
        // The name is there but its offsets are not: no byte of this entry is in the file.
        entry->start = UINT32_MAX;
        entry->end = UINT32_MAX;
    } else {
        entry->start = readBigEndian(slot + kEntryNameBytes);
        entry->end = readBigEndian(slot + kEntryNameBytes + 4);
    }
    return kSlotEntry;
}

bool tableRewind(Package* package) { return fseeko(package->file, kTableStart, SEEK_SET) == 0; }

// True when the stored name field equals the requested name of len bytes exactly.
bool entryNameEquals(const PackageEntry& entry, const char* name, size_t len) {
    if (len >= size_t(kEntryNameBytes)) return false;   // cannot be stored with its terminator
    return std::memcmp(entry.name, name, len) == 0 && entry.name[len] == 0;
}

enum ScanEnd {
    kScanStopped = 0,     // the visitor stopped at an entry
    kScanEnd = 1,         // the end of the table was reached
    kScanTruncated = 2,   // the table runs past the end of the file ("unexpected error")
};

// Walks the table from its start, calling visit(entry) for each entry until it returns true.
// A table cut short says "unexpected error" unless quiet.
template <typename Visit>
ScanEnd tableScan(Package* package, Visit visit, bool quiet = false) {
    if (!tableRewind(package)) {
        if (!quiet) logLineTo(kLogToStdout, "unexpected error");
        return kScanTruncated;
    }
    for (;;) {
        PackageEntry entry;
        const SlotKind kind = tableReadSlot(package->file, &entry);
        if (kind == kSlotTruncated) {
            if (!quiet) logLineTo(kLogToStdout, "unexpected error");
            return kScanTruncated;
        }
        if (kind == kSlotEnd) return kScanEnd;
        if (visit(entry)) return kScanStopped;
    }
}

// The table in order; *complete is false when it runs past the end of the file.
std::vector<PackageEntry> tableReadAll(Package* package, bool* complete) {
    std::vector<PackageEntry> entries;
    *complete = tableScan(package, [&entries](const PackageEntry& entry) {
                    entries.push_back(entry);
                    return false;
                }) == kScanEnd;
    return entries;
}

// Reads the bytes of an entry whose range was checked; null with a message when it fails.
uint8_t* entryReadBytes(Package* package, const PackageEntry& entry, uint32_t* out_size) {
    if (!packageEntryInside(package, entry)) return nullptr;
    const uint32_t size = entry.end - entry.start + 1;   // 0 for an empty entry
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!buffer) {
        logLineTo(kLogToStdout, "entry \"%.32s\": out of memory for %u bytes", entry.name, size);
        return nullptr;
    }
    if (size > 0 &&
        (fseeko(package->file, entry.start, SEEK_SET) != 0 || std::fread(buffer, 1, size, package->file) != size)) {
        logLineTo(kLogToStdout, "entry \"%.32s\": could not be read", entry.name);
        std::free(buffer);
        return nullptr;
    }
    *out_size = size;
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Files on disk
// ---------------------------------------------------------------------------------------------

// The whole content of a file, or false with a message.
bool extractReadSource(const std::string& path, std::vector<uint8_t>* bytes) {
    std::string reason;
    if (fileReadWhole(path, bytes, &reason)) return true;
    logLineTo(kLogToStdout, "could not open \"%s\": %s", path.c_str(), reason.c_str());
    return false;
}

// Writes an extracted file in one piece: a new file is for its owner only, an existing one
// keeps its mode, and a failed write leaves it as it was.
bool extractWriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::string reason;
    if (fileReplaceWhole(path, data, size, &reason, true)) return true;
    logLineTo(kLogToStdout, "could not write \"%s\": %s", path.c_str(), reason.c_str());
    return false;
}

// A name stays below the directory it is extracted to: not absolute, no ".." component.
bool extractNameIsSafe(const char* name) {
    if (name[0] == '/') return false;
#if QX_PLATFORM_WINDOWS
    // Windows also takes a backslash as a separator and a colon as a drive or stream.
    if (std::strpbrk(name, "\\:")) return false;
#endif
    for (const char* part = name; *part;) {
        const char* slash = std::strchr(part, '/');
        const size_t len = slash ? size_t(slash - part) : std::strlen(part);
        if (len == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!slash) break;
        part = slash + 1;
    }
    return true;
}

// Creates the directories named by the components of name before its last slash.
bool extractMakeDirectories(const std::string& prefix, const char* name) {
    for (const char* slash = std::strchr(name, '/'); slash; slash = std::strchr(slash + 1, '/')) {
        const std::string dir = prefix + std::string(name, size_t(slash - name));
        if (!fileMakeDirectory(dir, true)) {
            logLineTo(kLogToStdout, "could not create directory \"%s\": %s", dir.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The path of the file a node stands for, or an empty string for a carried-over entry.
std::string nodeSourcePath(const PackageEntryList* node) {
    if (node->source_path) return node->source_path;
    if (node->source_dir) return std::string(node->source_dir) + node->name;
    return std::string();
}

// Writes one node to prefix + name. True when written.
bool extractNode(const PackageEntryList* node, Package* package, const std::string& prefix) {
    if (!extractNameIsSafe(node->name)) {
        logLineTo(kLogToStdout, "entry \"%s\": refused, its name leads outside the target directory", node->name);
        return false;
    }
    if (!extractMakeDirectories(prefix, node->name)) return false;
    const std::string target = prefix + node->name;
    const std::string source = nodeSourcePath(node);
    if (!source.empty()) {
        std::vector<uint8_t> bytes;
        return extractReadSource(source, &bytes) && extractWriteFile(target, bytes.data(), bytes.size());
    }
    uint32_t size = 0;
    uint8_t* bytes = package ? packageReadEntry(package, node->name, &size) : nullptr;
    if (!bytes) return false;
    const bool written = extractWriteFile(target, bytes, size);
    std::free(bytes);
    return written;
}

// ---------------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------------

// Opens the temporary file the package is written to; false with a message.
bool buildOutputOpen(FileReplace* out, const char* target) {
    std::string reason;
    if (fileReplaceOpen(out, target, &reason)) return true;
    logLineTo(kLogToStdout, "could not create \"%s\": %s", target, reason.c_str());
    return false;
}

// Puts the finished package in place of the output; false with a message.
bool buildOutputFinish(FileReplace* out) {
    std::string reason;
    if (fileReplaceCommit(out, &reason)) return true;
    logLineTo(kLogToStdout, "could not write \"%s\": %s", out->target.c_str(), reason.c_str());
    return false;
}

// Copies the file a node stands for to the output; its length through *length. The verbose
// builder reports the length before the bytes are copied.
bool buildCopyFile(const std::string& path, FILE* out, bool verbose, uint64_t* length) {
    FILE* in = fileOpen(path, "rb");
    if (!in) {
        logLineTo(kLogToStdout, "could not read \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const int64_t size = fileLength(in);
    if (size < 0) {
        logLineTo(kLogToStdout, "could not read \"%s\": not a regular file", path.c_str());
        std::fclose(in);
        return false;
    }
    if (verbose) logLineTo(kLogToStdout, "size of the file: %lld", static_cast<long long>(size));
    std::vector<uint8_t> chunk(kCopyChunk);
    uint64_t copied = 0;
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
        if (std::fwrite(chunk.data(), 1, got, out) != got) break;
        copied += got;
    }
    const bool failed = std::ferror(in) != 0 || copied != uint64_t(size);
    std::fclose(in);
    if (std::ferror(out)) return false;   // the caller reports the output
    if (failed) {
        logLineTo(kLogToStdout, "could not read \"%s\" whole", path.c_str());
        return false;
    }
    *length = copied;
    return true;
}

// Every name must fit its field with a terminator; an empty one would end the table.
bool buildNamesFit(const PackageEntryList* list) {
    for (const PackageEntryList* node = list; node && node->name; node = node->next) {
        const size_t len = std::strlen(node->name);
        if (len == 0 || len >= size_t(kEntryNameBytes)) {
            logLineTo(kLogToStdout, "entry \"%s\": a name must be 1 to %d bytes; nothing written", node->name, kEntryNameBytes - 1);
            return false;
        }
    }
    return true;
}

struct KeptEntry {
    uint8_t* bytes;   // malloc'ed by packageReadEntry
    uint32_t size;    // bytes
};

void keptFree(std::vector<KeptEntry>* kept) {
    for (KeptEntry& entry : *kept) std::free(entry.bytes);
    kept->clear();
}

// Reads the entry of a carried-over node; false with a message when it is missing.
bool buildReadCarried(Package* source, const char* name, KeptEntry* kept) {
    kept->bytes = source ? packageReadEntry(source, name, &kept->size) : nullptr;
    if (!kept->bytes) {
        logLineTo(kLogToStdout, "entry \"%s\": not found in the source package; nothing written", name);
        return false;
    }
    return true;
}

int buildPackage(PackageEntryList* list, const char* output_path, Package* source, bool verbose) {
    if (!buildNamesFit(list)) return 1;
    int node_count = 0;
    int carried_count = 0;
    for (const PackageEntryList* node = list; node->name; node = node->next) {
        ++node_count;
        if (!node->source_dir && !node->source_path) ++carried_count;
    }

    // The verbose builder holds every carried-over entry before the output is touched.
    std::vector<KeptEntry> kept;
    if (verbose) {
        logLineTo(kLogToStdout, "count = %d", carried_count);
        for (const PackageEntryList* node = list; node->name; node = node->next) {
            if (node->source_dir || node->source_path) continue;
            logLineTo(kLogToStdout, "NAME: %s", node->name);
            KeptEntry entry;
            if (!buildReadCarried(source, node->name, &entry)) {
                keptFree(&kept);
                return 1;
            }
            kept.push_back(entry);
        }
    }

    FileReplace out;
    if (!buildOutputOpen(&out, output_path)) {
        keptFree(&kept);
        return 1;
    }
    // The head is written last, once every entry's length is known; zeros hold its place.
    const uint64_t data_start = packageDataStart(size_t(node_count));
    std::vector<uint8_t> head(size_t(data_start), 0);
    bool ok = std::fwrite(head.data(), 1, head.size(), out.file) == head.size();

    std::vector<PackageLayoutEntry> layout;
    uint64_t sum = 0;
    size_t kept_index = 0;
    for (const PackageEntryList* node = list; ok && node->name; node = node->next) {
        uint64_t n = 0;
        const std::string path = nodeSourcePath(node);
        if (!path.empty()) {
            ok = buildCopyFile(path, out.file, verbose, &n);
        } else {
            KeptEntry entry;
            if (verbose) {
                entry = kept[kept_index++];
            } else if (!buildReadCarried(source, node->name, &entry)) {
                ok = false;
                break;
            }
            n = entry.size;
            if (verbose) logLineTo(kLogToStdout, "size=%u", entry.size);
            ok = std::fwrite(entry.bytes, 1, entry.size, out.file) == entry.size;
            if (!verbose) std::free(entry.bytes);
        }
        if (ok && !packageEntryFits(data_start + sum, n)) {
            logLineTo(kLogToStdout, "entry \"%s\": the package would pass 4 GiB; nothing written", node->name);
            ok = false;
        }
        if (!ok) break;
        layout.push_back(PackageLayoutEntry{node->name, nullptr, n});
        sum += n;
    }
    keptFree(&kept);
    ok = ok && packageLayoutHead(layout, &head) && fseeko(out.file, 0, SEEK_SET) == 0 &&
         std::fwrite(head.data(), 1, head.size(), out.file) == head.size();
    if (!ok) {
        if (std::ferror(out.file)) logLineTo(kLogToStdout, "could not write \"%s\"", output_path);
        fileReplaceDiscard(&out);
        return 1;
    }
    return buildOutputFinish(&out) ? 0 : 1;
}

PackageEntryList* entryNodeCreate() { return static_cast<PackageEntryList*>(std::calloc(1, sizeof(PackageEntryList))); }

void entryNodeFreeStrings(PackageEntryList* node) {
    std::free(node->name);
    std::free(node->source_dir);
    std::free(node->source_path);
    node->name = nullptr;
    node->source_dir = nullptr;
    node->source_path = nullptr;
}

char* copyOrNull(const char* text) { return text ? ::strdup(text) : nullptr; }

PackageEntryList* entryListEnd(PackageEntryList* list) {
    while (list->name) list = list->next;
    return list;
}

// Writes every node of the list; returns the number that could not be written.
int extractNodes(PackageEntryList* list, Package* package, const char* prefix) {
    const std::string base = prefix ? prefix : "";
    int failures = 0;
    for (const PackageEntryList* node = list; node && node->name; node = node->next) {
        if (!extractNode(node, package, base)) ++failures;
    }
    return failures;
}

// The table as a list; *complete is false when the table runs past the end of the file.
PackageEntryList* listEntries(Package* package, bool* complete) {
    PackageEntryList* list = entryListCreate();
    for (const PackageEntry& entry : tableReadAll(package, complete)) {
        const std::string name(entry.name, ::strnlen(entry.name, kEntryNameBytes));
        entryListAppend(list, name.c_str(), nullptr);
    }
    return list;
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------------------------

uint64_t packageDataStart(size_t entry_count) {
    return uint64_t(kPackageSignatureBytes) + uint64_t(kEntryBytes) * entry_count + kPackageEndMarkerBytes;
}

bool packageEntryFits(uint64_t start, uint64_t size) {
    return start <= UINT32_MAX && start + size <= uint64_t(UINT32_MAX) + 1;
}

bool packageLayoutHead(const std::vector<PackageLayoutEntry>& entries, std::vector<uint8_t>* head) {
    const uint64_t data_start = packageDataStart(entries.size());
    head->assign(size_t(data_start), 0);
    std::memcpy(head->data(), kSignature, sizeof kSignature);
    uint64_t start = data_start;
    for (size_t k = 0; k < entries.size(); ++k) {
        const PackageLayoutEntry& entry = entries[k];
        if (!packageEntryFits(start, entry.size)) return false;
        uint8_t* slot = head->data() + kTableStart + size_t(kEntryBytes) * k;
        std::memcpy(slot, entry.name.data(), std::min<size_t>(entry.name.size(), kEntryNameBytes - 1));
        putBigEndian(slot + kEntryNameBytes, uint32_t(start));
        putBigEndian(slot + kEntryNameBytes + 4, uint32_t(start + entry.size - 1));   // start - 1 for an empty entry
        start += entry.size;
    }
    return true;
}

std::vector<uint8_t> packageLayoutBytes(const std::vector<PackageLayoutEntry>& entries) {
    std::vector<uint8_t> bytes;
    if (!packageLayoutHead(entries, &bytes)) return std::vector<uint8_t>();
    for (const PackageLayoutEntry& entry : entries)
        if (entry.size > 0) bytes.insert(bytes.end(), entry.bytes, entry.bytes + entry.size);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

Package* packageOpen(const char* path) {
    FILE* file = fileOpen(path, "rb");
    if (!file) return nullptr;
    return packageOpenStream(file);
}

Package* packageOpenStream(FILE* file) {
    Package* package = static_cast<Package*>(std::malloc(sizeof(Package)));
    if (!package) {
        std::fclose(file);
        return nullptr;
    }
    package->file = file;
    return package;
}

void packageClose(Package* package) {
    if (!package) return;
    std::fclose(package->file);
    std::free(package);
}

uint8_t* packageReadEntry(Package* package, const char* name, uint32_t* out_size) {
    PackageEntry found;
    switch (packageLookup(package, name, &found)) {
        case kPackageEntryFound: return entryReadBytes(package, found, out_size);
        case kPackageEntryMissing: logLineTo(kLogToStdout, "End of object table reached!"); break;
        case kPackageTableCut: logLineTo(kLogToStdout, "unexpected error"); break;
    }
    return nullptr;
}

bool packageReadTable(Package* package, std::vector<PackageEntry>* entries) {
    bool complete = false;
    *entries = tableReadAll(package, &complete);
    return complete;
}

bool packageHasEntry(Package* package, const char* name) {
    return tableScan(package, [name](const PackageEntry& entry) {
               return std::strncmp(entry.name, name, kEntryNameBytes) == 0;
           }) == kScanStopped;
}

std::string packageEntryFault(Package* package, const PackageEntry& entry) {
    const int64_t length = fileLength(package->file);
    const int64_t start = entry.start;
    const int64_t after_end = int64_t(entry.end) + 1;
    char line[160];
    if (after_end < start) {
        std::snprintf(line, sizeof line, "entry \"%.32s\": its end %u lies before its start %u", entry.name, entry.end,
                      entry.start);
        return line;
    }
    if (length < 0 || after_end > length) {
        std::snprintf(line, sizeof line, "entry \"%.32s\": bytes %u..%u lie outside the package (%lld bytes)", entry.name,
                      entry.start, entry.end, static_cast<long long>(length));
        return line;
    }
    return std::string();
}

bool packageEntryInside(Package* package, const PackageEntry& entry) {
    const std::string fault = packageEntryFault(package, entry);
    if (fault.empty()) return true;
    logLineTo(kLogToStdout, "%s", fault.c_str());
    return false;
}

PackageLookup packageLookup(Package* package, const char* name, PackageEntry* found) {
    const size_t len = std::strlen(name);
    const ScanEnd end = tableScan(
        package,
        [&](const PackageEntry& entry) {
            *found = entry;
            return len == 0 || entryNameEquals(entry, name, len);
        },
        true);
    return end == kScanStopped ? kPackageEntryFound : end == kScanEnd ? kPackageEntryMissing : kPackageTableCut;
}

std::string packageReadFault(Package* package, const char* name) {
    PackageEntry entry;
    switch (packageLookup(package, name, &entry)) {
        case kPackageEntryMissing: return std::string();
        case kPackageTableCut:
            return std::string("the package's table runs past the end of the file before \"") + name +
                   "\": the package is cut short";
        case kPackageEntryFound: break;
    }
    const std::string fault = packageEntryFault(package, entry);
    return fault.empty() ? std::string("entry \"") + name + "\": could not be read" : fault;
}

// ---------------------------------------------------------------------------------------------
// Tools
// ---------------------------------------------------------------------------------------------

PackageEntryList* packageListEntries(Package* package) {
    bool complete = false;
    return listEntries(package, &complete);
}

int packageExtractAll(Package* package, const char* prefix) {
    bool complete = false;
    PackageEntryList* list = listEntries(package, &complete);
    const int failures = extractNodes(list, package, prefix) + (complete ? 0 : 1);
    entryListFree(list);
    return failures;
}

int packageExtractList(PackageEntryList* list, Package* package, const char* prefix) {
    return extractNodes(list, package, prefix);
}

int packageBuild(PackageEntryList* list, const char* output_path, Package* source_package) {
    return buildPackage(list, output_path, source_package, true);
}

int packageBuildQuiet(PackageEntryList* list, const char* output_path, Package* source_package) {
    return buildPackage(list, output_path, source_package, false);
}

// ---------------------------------------------------------------------------------------------
// Entry lists
// ---------------------------------------------------------------------------------------------

PackageEntryList* entryListCreate() { return entryNodeCreate(); }

void entryListAppend(PackageEntryList* list, const char* name, const char* source_dir) {
    PackageEntryList* end = entryListEnd(list);
    end->name = ::strdup(name);
    end->source_dir = copyOrNull(source_dir);
    end->next = entryNodeCreate();
}

void entryListAppendFile(PackageEntryList* list, const char* name, const char* path) {
    PackageEntryList* end = entryListEnd(list);
    end->name = ::strdup(name);
    end->source_path = ::strdup(path);
    end->next = entryNodeCreate();
}

PackageEntryList* entryListRemoveAt(PackageEntryList* list, int index) {
    PackageEntryList* previous = nullptr;
    PackageEntryList* node = list;
    for (int i = 0; i < index && node->name; ++i) {
        previous = node;
        node = node->next;
    }
    if (index < 0 || !node->name) {   // the end node is not an entry
        logLineTo(kLogToStdout, "Error: index not found!");
        return list;
    }
    PackageEntryList* next = node->next;
    entryNodeFreeStrings(node);
    std::free(node);
    if (!previous) return next;
    previous->next = next;
    return list;
}

void entryListClear(PackageEntryList* list) {
    entryListFree(list->next);
    entryNodeFreeStrings(list);
    list->next = nullptr;
}

void entryListFree(PackageEntryList* list) {
    while (list) {
        PackageEntryList* next = list->next;
        entryNodeFreeStrings(list);
        std::free(list);
        list = next;
    }
}

}   // namespace qx
