/*
 * Builds a compressed entry in one buffer of worst-case size, then trims it.
 */
#include "compress.h"

#include <zlib.h>

namespace qx {

std::vector<uint8_t> compressEntry(const uint8_t* data, size_t size) {
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(4 + bound);
    const uint32_t n = static_cast<uint32_t>(size);
    // Low byte first: a size of 300 is stored as 44, 1, 0, 0.
    out[0] = n & 0xFF;
    out[1] = (n >> 8) & 0xFF;
    out[2] = (n >> 16) & 0xFF;
    out[3] = (n >> 24) & 0xFF;
    compress2(out.data() + 4, &bound, data, static_cast<uLong>(size), Z_BEST_COMPRESSION);
    // compress2 lowered bound to the stream's real length, so this drops the unused tail.
    out.resize(4 + bound);
    return out;
}

}   // namespace qx
