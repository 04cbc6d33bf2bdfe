// Mipmap builder: levels 1.. of a bound texture made on the CPU from its level-0 pixels by
// 2 x 2 (or, once a side is 1, two-pixel) averages that round down.
#include "render_gl.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "textures.h"

namespace qx {

namespace {

// Tightly packed rows need alignment 1 unless their length is a multiple of 4 bytes.
void uploadAlignment(uint32_t w, int components) {
    renderGlPixelStorei(GL_UNPACK_ALIGNMENT, (w * static_cast<uint32_t>(components)) % 4 == 0 ? 4 : 1);
}

// Two-pixel averages of consecutive pixels: out pixel k from pixels 2k and 2k + 1.
template <int C>
void downsamplePairs(const uint8_t* previous, uint32_t count, uint8_t* out) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* a = previous + 2 * C * k;
        for (int c = 0; c < C; ++c) out[C * k + c] = static_cast<uint8_t>((a[c] + a[C + c]) >> 1);
    }
}

// 2 x 2 box averages, the previous level read as rows of 2w pixels. Each pair of rows is
// summed byte by byte, then neighbouring pixels' sums are added and shifted for every byte
// position, and every other pixel of that row is kept: whole-row passes the compiler runs many
// bytes at a time.
template <int C>
void downsampleBoxes(const uint8_t* previous, uint32_t w, uint32_t h, uint8_t* out) {
    const size_t pair_bytes = static_cast<size_t>(2) * w * C;   // one row of the previous level
    std::vector<uint16_t> vertical(pair_bytes);
    std::vector<uint8_t> averaged(pair_bytes);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* top = previous + 2 * y * pair_bytes;
        const uint8_t* bottom = top + pair_bytes;
        for (size_t j = 0; j < pair_bytes; ++j) vertical[j] = static_cast<uint16_t>(top[j] + bottom[j]);
        for (size_t j = 0; j + C < pair_bytes; ++j)
            averaged[j] = static_cast<uint8_t>((vertical[j] + vertical[j + C]) >> 2);
        uint8_t* row = out + static_cast<size_t>(y) * w * C;
        for (uint32_t x = 0; x < w; ++x) std::memcpy(row + C * x, &averaged[2 * C * x], C);
    }
}

template <int C>
void downsample(const uint8_t* previous, uint32_t w, uint32_t h, uint8_t* out) {
    if (w == 1)
        downsamplePairs<C>(previous, h, out);
    else if (h == 1)
        downsamplePairs<C>(previous, w, out);
    else
        downsampleBoxes<C>(previous, w, h, out);
}

}   // namespace

void mipmapDownsample(const uint8_t* previous, uint32_t w, uint32_t h, int components, uint8_t* out) {
    if (components == 3)
        downsample<3>(previous, w, h, out);
    else if (components == 4)
        downsample<4>(previous, w, h, out);
}

void buildMipmaps(uint32_t width, uint32_t height, const uint8_t* pixels, int components) {
    // A 1 x 1 (or empty) level 0 has no further levels: the pair rules would read past it.
    if ((components != 3 && components != 4) || width == 0 || height == 0 || (width == 1 && height == 1) || !pixels) {
        renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        return;
    }
    const GLenum format = components == 3 ? GL_RGB : GL_RGBA;
    const size_t level0_bytes = static_cast<size_t>(width) * height * components;
    uint8_t* previous = static_cast<uint8_t*>(std::malloc(level0_bytes));
    std::memcpy(previous, pixels, level0_bytes);
    uint32_t w = width / 2 > 0 ? width / 2 : 1;
    uint32_t h = height / 2 > 0 ? height / 2 : 1;
    for (GLint level = 1;; ++level) {
        uint8_t* next = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * components));
        mipmapDownsample(previous, w, h, components, next);
        uploadAlignment(w, components);
        renderGlTexImage2D(GL_TEXTURE_2D, level, components, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                           format, GL_UNSIGNED_BYTE, next);
        std::free(previous);
        previous = next;
        if (w == 1 && h == 1) break;
        if (w >= 2) w /= 2;
        if (h >= 2) h /= 2;
    }
    std::free(previous);
    renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

}   // namespace qx
