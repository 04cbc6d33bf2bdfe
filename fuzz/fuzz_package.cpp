// Fuzz target: a package file as the player and the tools read it. The input is the whole file.
// The table is read, every name it holds is looked up (plus the empty name and a missing one),
// and each entry found must hold exactly the file's bytes of the first entry of that name. The
// list the tools use must have one node per table entry, and a package rebuilt from it (the
// tools' quiet builder, into a directory of this process) must read back the same entries.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr size_t kMostLookups = 64;   // names looked up per input (the scan is linear)

std::string g_rebuilt;   // path of the rebuilt package, in a directory of this process

std::string entryName(const qx::PackageEntry& entry) {
    return std::string(entry.name, strnlen(entry.name, sizeof(entry.name)));
}

// The first entry of the table with that name (what a lookup must find), or null.
const qx::PackageEntry* firstNamed(const std::vector<qx::PackageEntry>& table, const std::string& name) {
    if (name.empty()) return table.empty() ? nullptr : &table[0];
    if (name.size() >= sizeof(qx::PackageEntry::name)) return nullptr;   // no room for its terminator
    for (const qx::PackageEntry& entry : table)
        if (entryName(entry) == name) return &entry;
    return nullptr;
}

// A lookup answers with the entry's bytes exactly, or not at all when they lie outside the file.
void checkLookup(qx::Package* package, const std::vector<qx::PackageEntry>& table, const std::string& name,
                 const uint8_t* data, size_t size) {
    uint32_t got_size = 0xDEADBEEF;
    uint8_t* got = qx::packageReadEntry(package, name.c_str(), &got_size);
    const qx::PackageEntry* expected = firstNamed(table, name);
    if (!expected) {
        if (got) std::abort();   // a name the table does not hold was found
        return;
    }
    const uint64_t start = expected->start;
    const uint64_t after_end = uint64_t(expected->end) + 1;
    const bool inside = after_end >= start && after_end <= size;
    if (!got) {
        if (inside) std::abort();   // an entry inside the file was refused
        return;
    }
    if (!inside || got_size != after_end - start) std::abort();
    if (got_size && std::memcmp(got, data + start, got_size) != 0) std::abort();
    std::free(got);
}

void checkRebuild(qx::Package* package, const std::vector<qx::PackageEntry>& table) {
    qx::PackageEntryList* list = qx::packageListEntries(package);
    size_t nodes = 0;
    for (qx::PackageEntryList* node = list; node->name; node = node->next) ++nodes;
    if (nodes != table.size()) std::abort();
    const bool built = qx::packageBuildQuiet(list, g_rebuilt.c_str(), package) == 0;
    if (built) {
        qx::Package* rebuilt = qx::packageOpen(g_rebuilt.c_str());
        if (!rebuilt) std::abort();
        std::vector<qx::PackageEntry> rebuilt_table;
        if (!qx::packageReadTable(rebuilt, &rebuilt_table)) std::abort();
        // Names of 32 bytes have no terminator and cannot be carried over: the builder refuses them.
        if (rebuilt_table.size() != table.size()) std::abort();
        size_t k = 0;
        for (qx::PackageEntryList* node = list; node->name && k < kMostLookups; node = node->next, ++k) {
            uint32_t a_size = 0, b_size = 0;
            uint8_t* a = qx::packageReadEntry(package, node->name, &a_size);
            uint8_t* b = qx::packageReadEntry(rebuilt, node->name, &b_size);
            if (!a || !b || a_size != b_size || (a_size && std::memcmp(a, b, a_size) != 0)) std::abort();
            std::free(a);
            std::free(b);
        }
        qx::packageClose(rebuilt);
        std::remove(g_rebuilt.c_str());
    }
    qx::entryListFree(list);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    char pattern[] = "/tmp/qx-fuzz-package-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    g_rebuilt = std::string(dir) + "/rebuilt.dpk";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fuzz::memoryFile(data, size);
    if (!file) return 0;
    qx::Package package{file};
    std::vector<qx::PackageEntry> table;
    const bool complete = qx::packageReadTable(&package, &table);
    // The table is what the file holds: 40-byte slots after the signature (the last one may be
    // cut after its name), ended by an empty name.
    if (!table.empty() && 3 + 40 * (table.size() - 1) + 32 > size) std::abort();
    for (size_t k = 0; k < table.size() && k < kMostLookups; ++k)
        checkLookup(&package, table, entryName(table[k]), data, size);
    checkLookup(&package, table, "", data, size);
    checkLookup(&package, table, "no such entry", data, size);
    if (complete) checkRebuild(&package, table);
    std::fclose(file);
    return 0;
}
