// Fuzz target: a compressed entry (4-byte little-endian size N, then a zlib stream) as the
// description and mesh readers inflate it. The input is the entry's bytes. It is read through a
// package and inflated as a description is, and inflated in memory at the mesh reader's offset;
// both must agree: refused together, or N bytes alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"

namespace {

constexpr uint32_t kOffset = 3;   // the mesh reader inflates 3 bytes into its buffer

uint32_t statedSize(const uint8_t* data) {
    return uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Bytes file = fuzz::packEntries({{"entry", fuzz::Bytes(data, data + size)}});
    FILE* stream = fuzz::memoryFile(file.data(), file.size());
    if (!stream) return 0;
    qx::Package package{stream};
    uint32_t read_size = 0;
    uint8_t* read = qx::readCompressedEntry(&package, "entry", &read_size);
    std::fclose(stream);

    uint32_t at_size = 0;
    uint8_t* at = qx::inflateCompressedEntryAt(data, static_cast<uint32_t>(size), "entry", kOffset, &at_size);
    if (!read != !at) std::abort();   // the two paths disagree
    if (read) {
        if (read_size != statedSize(data) || at_size != read_size) std::abort();
        if (std::memcmp(read, at + kOffset, read_size) != 0) std::abort();
    }
    std::free(read);
    std::free(at);
    return 0;
}
