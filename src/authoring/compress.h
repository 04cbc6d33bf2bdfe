// Writing side of compressed entries: a 4-byte little-endian inflated size followed by a
// zlib stream, compressed at zlib's best level. Reading is the engine's readCompressedEntry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx {

// Returns the compressed entry for the given bytes (never fails for inputs below 4 GiB).
std::vector<uint8_t> compressEntry(const uint8_t* data, size_t size);

}   // namespace qx
