/*
 * Builds the whole compressed image in memory before it touches the output stream. pngWriteRgb
 * hands zlib one filtered row at a time, then writes signature, header, image data and end chunk
 * in file order. The small chunks are assembled by putChunk, while the image data gets its length,
 * type and CRC in separate buffers so that the large block is not copied. A zlib failure therefore
 * leaves the stream untouched, but a failed write can leave part of a PNG in it.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace qxrender {

namespace {

constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterUp = 2;

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Appends a chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    putBig32(out, static_cast<uint32_t>(size));
    // The CRC starts here, past the length and past whatever out already held, such as the
    // signature.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    putBig32(out, static_cast<uint32_t>(crc32(0, out.data() + type_at, static_cast<uInt>(size + 4))));
}

}   // namespace

bool pngWriteRgb(FILE* file, int width, int height, const uint8_t* rgb_bottom_up, std::string* error) {
    const size_t row = static_cast<size_t>(width) * 3;
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
        *error = "zlib cannot start";
        return false;
    }
    // deflateBound gives the worst case for the whole input, one filter byte per row included, so
    // the loop never has to drain or grow the output. At 1024 x 768 the input is 3073 * 768 =
    // 2360064 bytes.
    std::vector<uint8_t> compressed(deflateBound(&z, static_cast<uLong>((row + 1) * height)));
    z.next_out = compressed.data();
    z.avail_out = static_cast<uInt>(compressed.size());
    std::vector<uint8_t> line(row + 1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* current = rgb_bottom_up + row * (height - 1 - y);
        if (y == 0) {
            line[0] = kFilterNone;
            std::memcpy(&line[1], current, row);
        } else {
            const uint8_t* above = current + row;   // the previous row written lies above in the picture
            line[0] = kFilterUp;
            // The difference wraps modulo 256, as PNG filters require: 10 below 250 is stored as
            // 16, and a reader gets 250 + 16 = 266, which is 10 again.
            for (size_t i = 0; i < row; ++i) line[i + 1] = static_cast<uint8_t>(current[i] - above[i]);
        }
        z.next_in = line.data();
        z.avail_in = static_cast<uInt>(line.size());
        // Only the last row finishes the stream; earlier ones may stay buffered inside zlib.
        if (deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
            deflateEnd(&z);
            *error = "zlib failed";
            return false;
        }
    }
    const size_t compressed_size = compressed.size() - z.avail_out;
    deflateEnd(&z);

    std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB, deflate, adaptive filters, no interlace
    putChunk(head, "IHDR", header.data(), header.size());
    std::vector<uint8_t> tail;
    putChunk(tail, "IEND", nullptr, 0);
    // The image data goes out as one chunk, its CRC computed in place.
    std::vector<uint8_t> idat_head;
    putBig32(idat_head, static_cast<uint32_t>(compressed_size));
    idat_head.insert(idat_head.end(), {'I', 'D', 'A', 'T'});
    uLong crc = crc32(0, idat_head.data() + 4, 4);
    crc = crc32(crc, compressed.data(), static_cast<uInt>(compressed_size));
    std::vector<uint8_t> idat_crc;
    putBig32(idat_crc, static_cast<uint32_t>(crc));
    const bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
                         std::fwrite(idat_head.data(), 1, idat_head.size(), file) == idat_head.size() &&
                         std::fwrite(compressed.data(), 1, compressed_size, file) == compressed_size &&
                         std::fwrite(idat_crc.data(), 1, idat_crc.size(), file) == idat_crc.size() &&
                         std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    if (!written) *error = "write failed";
    return written;
}

}   // namespace qxrender
