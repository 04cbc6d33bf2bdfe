// Data package: the .dpk archive that holds everything a demo is made of except its music.
//
// Layout (big-endian u32 numbers): the signature 'D' 'P' 0x01; one 40-byte PackageEntry per
// entry (a 32-byte NUL-padded name, then the absolute offsets of its first and last byte);
// 32 zero bytes; the entries' bytes, concatenated in table order.
//
// The player only reads: packageReadEntry returns a named entry's bytes in a new buffer that
// belongs to the caller. The tools list, extract and build packages through entry lists.
// Every diagnostic of this module is one line on standard output.
//
// A package is outside input: a table that runs past the end of the file ends there
// ("unexpected error"), and an entry whose range does not lie inside the file is refused with a
// message naming it, so no read or allocation ever goes past what the file holds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qx {

constexpr int kEntryNameBytes = 32;          // name field, NUL-terminated: names of 1..31 bytes
constexpr int kEntryBytes = 40;              // one table entry
constexpr int kPackageSignatureBytes = 3;    // 'D' 'P' 0x01, then the table
constexpr int kPackageEndMarkerBytes = 32;   // zero bytes after the last table entry

struct Package {
    FILE* file;   // open for binary reading; every operation seeks explicitly
};

struct PackageEntry {
    char name[kEntryNameBytes];   // NUL-padded entry name
    uint32_t start;               // absolute offset of the first byte
    uint32_t end;                 // absolute offset of the last byte; start - 1 for an empty entry
};

// Tools' list of entries: a singly linked list that always ends with an empty node (no name).
struct PackageEntryList {
    char* name;               // owned entry name, null in the end node
    char* source_dir;         // owned directory (with trailing separator) of a file on disk,
                              // or null: the entry of that name in a source package
    char* source_path;        // owned path of the file on disk when it is not source_dir +
                              // name (an entry named apart from its file), else null
    PackageEntryList* next;   // null in the end node
};

// ---------------------------------------------------------------------------------------------
// Layout: the one writer of the format, for the builder, build-dir, tests and fuzz seeds
// ---------------------------------------------------------------------------------------------

// One entry to lay out: its name and its bytes (bytes may be null when only the head is laid
// out, with size the entry's length).
struct PackageLayoutEntry {
    std::string name;       // 1..31 bytes; longer names are cut to 31 so the field keeps its NUL
    const uint8_t* bytes;   // size bytes, or null for packageLayoutHead
    uint64_t size;          // bytes
};

// Offset of the first data byte in a package of entry_count entries: the signature, the
// table and its end marker come first.
uint64_t packageDataStart(size_t entry_count);
// True when an entry of size bytes starting at start has both offsets in 32 bits.
bool packageEntryFits(uint64_t start, uint64_t size);
// The head of a package of the entries in order (signature, table, end marker:
// packageDataStart(count) bytes); the entries' bytes follow it in the same order. False when
// an entry would lie past 4 GiB (*head then undefined).
bool packageLayoutHead(const std::vector<PackageLayoutEntry>& entries, std::vector<uint8_t>* head);
// The whole package: the head, then every entry's bytes. Empty when it would pass 4 GiB.
std::vector<uint8_t> packageLayoutBytes(const std::vector<PackageLayoutEntry>& entries);

// Opens / closes a package file; null when it cannot be opened.
Package* packageOpen(const char* path);
void packageClose(Package* package);
// A package on a file opened already for binary reading (a package assembled in memory, say);
// the package takes the file over and closes it. Null (the file closed) when out of memory.
Package* packageOpenStream(FILE* file);

// The entry's bytes in a new buffer (malloc'ed, freed by the caller with free) and its size,
// or null when the name is not in the table ("End of object table reached!") or the entry
// cannot be read (one line names it). Names match exactly, byte for byte; an empty name takes
// entry 0 (none in a package without entries); the first of two equal names wins. The table is
// scanned from its start on every call. The buffer holds no terminator; an empty entry gives a
// valid pointer and size 0.
uint8_t* packageReadEntry(Package* package, const char* name, uint32_t* out_size);

// The table's entries in table order up to the end marker. False when the table runs past the
// end of the file ("unexpected error"): entries then holds those read before.
bool packageReadTable(Package* package, std::vector<PackageEntry>* entries);
// True when the table names the entry. A missing entry says nothing here ("End of object table
// reached!" is the reader's): for a tool that asks before it reads. A table that runs past the
// end of the file still says "unexpected error".
bool packageHasEntry(Package* package, const char* name);
// True when the entry's bytes lie inside the package file (end >= start - 1, end below the
// file's length); otherwise one line naming the entry: packageEntryFault's.
bool packageEntryInside(Package* package, const PackageEntry& entry);
// The same without a message: empty when the bytes lie inside, else the line that says why not
// ("entry "torus.mesh": bytes 1200..5400 lie outside the package (2048 bytes)").
std::string packageEntryFault(Package* package, const PackageEntry& entry);

// Where the table stands on a name, found as packageReadEntry finds it, without a message.
enum PackageLookup {
    kPackageEntryFound = 0,     // *entry holds its slot
    kPackageEntryMissing = 1,   // the whole table was read: the name is not in it
    kPackageTableCut = 2,       // the table runs past the end of the file before the name
};
PackageLookup packageLookup(Package* package, const char* name, PackageEntry* entry);
// Why packageReadEntry gave no bytes for a name, as one line: the table cut short before it,
// or the entry's range outside the file. Empty when the name is simply not in a whole table
// (a missing entry, which the format allows); a damaged package otherwise.
std::string packageReadFault(Package* package, const char* name);

// One node per table entry in table order, without source directories.
PackageEntryList* packageListEntries(Package* package);
// Writes every entry to prefix + name, creating the sub-directories a name with slashes asks
// for. A name that is absolute or has a ".." component is refused (the others are still
// written). Returns the number of entries that could not be written, plus one when the table
// runs past the end of the file.
int packageExtractAll(Package* package, const char* prefix);
// Writes every node of the list to prefix + name, from the package or from its source file,
// with the same care about names as packageExtractAll. Returns the number of failures.
int packageExtractList(PackageEntryList* list, Package* package, const char* prefix);
// Writes a new package of the list's entries in list order with progress messages; carried-over
// entries are read first, so output may name the source package. Names must be 1 to 31 bytes.
// The package is written to a temporary file next to the output and renamed over it when
// complete; it gets the permissions of the file it replaces, or those of a new file (0666 less
// the umask). 0 on success, else 1 with one line saying why (the existing output is then left
// as it was). source_package may be null when every node stands for a file.
int packageBuild(PackageEntryList* list, const char* output_path, Package* source_package);
// The same format without messages; carried-over entries are read when their turn comes.
int packageBuildQuiet(PackageEntryList* list, const char* output_path, Package* source_package);

PackageEntryList* entryListCreate();
// Stores copies of name and source_dir (may be null) in the end node and appends a new end node.
void entryListAppend(PackageEntryList* list, const char* name, const char* source_dir);
// The same for an entry named apart from its file: the node stands for the file at path.
void entryListAppendFile(PackageEntryList* list, const char* name, const char* path);
// Removes the node at index; returns the (possibly new) first node. "Error: index not found!"
PackageEntryList* entryListRemoveAt(PackageEntryList* list, int index);
void entryListClear(PackageEntryList* list);
void entryListFree(PackageEntryList* list);

}   // namespace qx
