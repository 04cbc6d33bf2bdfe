// PNG writer for captured frames: 8-bit RGB, no interlacing, every row filtered with "Up"
// (the difference to the row above; the first row with "None") and deflated by zlib at its
// fastest level. Several times faster than a writer that tries every filter at a high
// compression level, for files about a third larger; the pixels are the same.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace qxrender {

// Writes the image to file: width x height pixels of 3 bytes R, G, B, bottom row first (as
// glReadPixels gives them); the PNG's rows go top first. False with one line in *error.
bool pngWriteRgb(FILE* file, int width, int height, const uint8_t* rgb_bottom_up, std::string* error);

}   // namespace qxrender
