// Image entries in front of stb_image: the decoder trusts some fields of the files it reads, so
// every image a description names passes imageReadHeader before stb_image sees it.
#include <stb_image.h>

#include <cstring>

#include "description_local.h"

namespace qx {
namespace {

constexpr uint32_t kHuffmanSymbols = 256;   // symbol slots of one JPEG Huffman table
// Decoded bytes per byte of file beyond which an image is refused: deflate packs at most 1032
// bytes into one, and JPEG, GIF and run-length coding stay below 2048 for real images. A
// 152-byte TGA header stating 3855 x 3855 pixels would otherwise be 45 MB decoded from nothing.
constexpr uint64_t kMostDecodedPerFileByte = 2048;

// Byte at i, or 0 past the end (what stb_image reads there).
uint8_t byteAt(const uint8_t* bytes, uint32_t size, uint64_t i) { return i < size ? bytes[i] : 0; }

// The Huffman tables of a DHT segment whose payload starts at i and is length - 2 bytes long,
// read the way stb_image reads them: each a class/slot byte, 16 code counts and that many
// symbols. False when a table counts more codes than it has symbol slots (stb_image would fill
// its arrays past their end); *next is where the segment ends when the tables add up to it,
// else 0 (stb_image stops decoding there). Each table read is marked in defined[class][slot].
bool jpegHuffmanTablesFit(const uint8_t* bytes, uint32_t size, uint64_t i, uint32_t length, uint64_t* next,
                          bool defined[2][4]) {
    int64_t left = int64_t(length) - 2;
    while (left > 0) {
        const uint8_t slot = byteAt(bytes, size, i);
        if ((slot >> 4) > 1 || (slot & 15) > 3) {   // refused by the decoder itself
            *next = 0;
            return true;
        }
        defined[slot >> 4][slot & 15] = true;
        uint32_t codes = 0;
        for (int k = 1; k <= 16; ++k) codes += byteAt(bytes, size, i + k);
        if (codes > kHuffmanSymbols) return false;
        i += 17 + codes;
        left -= 17 + codes;
    }
    *next = left == 0 ? i : 0;
    return true;
}

// Whether the scan header whose payload starts at i names only Huffman tables defined before it.
// stb_image keeps its tables in memory it does not clear, so a scan through a table the file
// never defined decodes with whatever that memory held as offsets. A baseline scan uses each
// component's DC and AC tables; a progressive one its DC tables in a first DC scan and its AC
// tables in an AC scan.
bool jpegScanTablesDefined(const uint8_t* bytes, uint32_t size, uint64_t i, bool progressive,
                           const bool defined[2][4]) {
    const uint32_t components = byteAt(bytes, size, i);
    const uint8_t spectral_start = byteAt(bytes, size, i + 1 + 2 * uint64_t(components));
    const uint8_t high_bit = byteAt(bytes, size, i + 3 + 2 * uint64_t(components)) >> 4;
    const bool uses_dc = !progressive || (spectral_start == 0 && high_bit == 0);
    const bool uses_ac = !progressive || spectral_start > 0;
    for (uint32_t k = 0; k < components; ++k) {
        const uint8_t tables = byteAt(bytes, size, i + 2 + 2 * uint64_t(k));
        if ((tables >> 4) > 3 || (tables & 15) > 3) return true;   // refused by the decoder itself
        if (uses_dc && !defined[0][tables >> 4]) return false;
        if (uses_ac && !defined[1][tables & 15]) return false;
    }
    return true;
}

// Where a JPEG's segments start (after its start marker, which the decoder finds behind any
// number of fill bytes), or 0 when the bytes do not start as a JPEG.
uint64_t jpegStart(const uint8_t* bytes, uint32_t size) {
    if (size < 2 || bytes[0] != 0xFF) return 0;
    uint64_t i = 1;
    while (i < size && bytes[i] == 0xFF) ++i;
    return i < size && bytes[i] == 0xD8 ? i + 1 : 0;
}

// A JPEG walked segment by segment as the decoder walks it (fill bytes and stray bytes between
// segments skipped, entropy-coded data after a scan header stepped over up to the next marker).
// False when a Huffman table does not fit or a scan uses a table not defined before it.
bool jpegTablesFit(const uint8_t* bytes, uint32_t size, uint64_t start) {
    bool defined[2][4] = {};
    bool progressive = false;
    uint64_t i = start;
    while (i + 1 < size) {
        if (bytes[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t marker = bytes[i + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) {
            ++i;   // fill byte, stuffed zero or a marker without a length
            continue;
        }
        if (marker == 0xD9) return true;   // end of image
        const uint32_t length = (uint32_t(byteAt(bytes, size, i + 2)) << 8) | byteAt(bytes, size, i + 3);
        if (length < 2) return true;   // the decoder stops at a segment that short
        uint64_t next = i + 2 + length;
        if (marker == 0xC4) {
            if (!jpegHuffmanTablesFit(bytes, size, i + 4, length, &next, defined)) return false;
            if (next == 0) return true;
        }
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) progressive = marker == 0xC2;
        if (marker == 0xDA && !jpegScanTablesDefined(bytes, size, i + 4, progressive, defined)) return false;
        i = next;
        if (marker == 0xDA) {   // entropy-coded data up to the next marker that is not a restart
            while (i + 1 < size &&
                   !(bytes[i] == 0xFF && bytes[i + 1] != 0x00 && !(bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7)))
                ++i;
        }
    }
    return true;
}

// A PNG walked chunk by chunk: false when a chunk's stated length runs past the end of the file.
// stb_image reserves a data chunk's stated length before it reads it, so a 69-byte file whose
// IDAT claims 2 GB would otherwise allocate 2 GB, once per face that names it.
bool pngChunksFit(const uint8_t* bytes, uint32_t size) {
    uint64_t i = 8;   // after the signature
    while (i + 8 <= size) {
        const uint64_t length =
            (uint64_t(bytes[i]) << 24) | (uint64_t(bytes[i + 1]) << 16) | (uint64_t(bytes[i + 2]) << 8) | bytes[i + 3];
        if (i + 12 + length > size) return false;   // length, type, data, CRC
        if (bytes[i + 4] == 'I' && bytes[i + 5] == 'E' && bytes[i + 6] == 'N' && bytes[i + 7] == 'D') return true;
        i += 12 + length;
    }
    return true;   // a file that stops between chunks: the decoder reports it
}

}   // namespace

bool imageReadHeader(const uint8_t* bytes, uint32_t size, int* width, int* height, int* channels) {
    if (size > 0x7FFFFFFF) return false;
    const uint64_t jpeg_start = jpegStart(bytes, size);
    if (jpeg_start != 0 && !jpegTablesFit(bytes, size, jpeg_start)) return false;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0 && !pngChunksFit(bytes, size)) return false;
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), width, height, channels)) return false;
    return uint64_t(*width) * uint64_t(*height) * uint64_t(*channels) <= kMostDecodedPerFileByte * size;
}

}   // namespace qx
