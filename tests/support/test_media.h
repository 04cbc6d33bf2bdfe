// Media the tests make for themselves and read back: PNG images of one colour or given pixels
// and the pictures decoded from PNG files, mesh entries, small ProTracker modules libmodplug
// plays, stereo WAV files made into Ogg Vorbis by oggenc, and the reference decoders' output
// for music the way the player's audio device asks for it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

// A PNG of w x h pixels, 3 bytes per pixel, rows top first.
Bytes pngOfPixels(int w, int h, const uint8_t* rgb);
// A PNG of w x h pixels of one colour.
Bytes pngOf(int w, int h, uint8_t r, uint8_t g, uint8_t b);

// An RGB picture, 3 bytes per pixel, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int file_channels = 0;   // channels the PNG file holds (pngRead); 0 for a picture read from GL
    // Pixel at column x, row y counted from the top: {r, g, b}.
    std::vector<int> at(int x, int y) const {
        const size_t p = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[p], rgb[p + 1], rgb[p + 2]};
    }
};

// The picture in a PNG file (or any other format stb_image reads, such as the PPM of
// `qxwindow screen`), as RGB whatever its channels; empty (width 0), with a test failure, when
// the file is missing or no picture.
Picture pngRead(const std::string& path);

// A mesh entry's content: V, T, positions, T texture coordinate sets, normals and indices
// (little-endian, not compressed). V is positions / 3.
Bytes meshContent(const std::vector<float>& positions, const std::vector<std::vector<float>>& coord_sets,
                  const std::vector<float>& normals, const std::vector<uint32_t>& indices);
// A compressed mesh entry: the rectangle x0..x1, y0..y1 at z = 0 facing +z (triangles 0 2 1 and
// 0 3 2 from the corner x0 y0 round), with `sets` texture coordinate sets of the unit square.
Bytes rectMesh(float x0, float y0, float x1, float y1, int sets = 1);

// Writes v as two big-endian bytes at out[at].
void putBe16(Bytes& out, size_t at, int v);

// A four-channel ProTracker module ("M.K.") of one pattern played once at speed 6, 125 BPM (a
// row lasts 120 ms), with sample 1 a looped 64-byte square wave named "square" at full volume
// and no notes yet.
Bytes moduleSquareWave(const std::string& title = "");
// Puts a note of sample 1 at the period (428 is C-2) on the row and channel of pattern 0.
void moduleNote(Bytes& module, int row, int channel, int period);
// The square-wave module with C-2 on row 0, channel 0: audible from its first frame.
Bytes moduleOneNote(const std::string& title = "");

// A 16-bit stereo WAV at 44100 Hz of the given number of frames; sample(i) gives frame i's
// left and right values.
Bytes wavStereo(int frames, const std::function<std::pair<int16_t, int16_t>(int)>& sample);
// Writes the WAV to wav_path and encodes it with oggenc at the quality (0..10) into ogg_path;
// false when oggenc fails or is missing.
bool oggEncode(const Bytes& wav, const std::string& wav_path, const std::string& ogg_path, int quality);

// The player's audio device buffer: 8192 frames of 16-bit stereo.
constexpr size_t kDeviceBufferFrames = 8192;
constexpr size_t kDeviceBufferBytes = kDeviceBufferFrames * 4;

// What libmodplug renders for the module with the player's settings (master volume 512,
// oversampling, reverb of depth 20, FIR resampling), asked for one device buffer at a time:
// buffers * kDeviceBufferBytes bytes, silence after the end; empty (with a test failure) when
// libmodplug refuses the module. libmodplug keeps its mixer's state between modules within a
// process: compare with what a fresh process decodes.
Bytes moduleDecode(const Bytes& module, size_t buffers);
// What stb_vorbis decodes from the Ogg Vorbis file, asked for one device buffer at a time:
// buffers * kDeviceBufferBytes bytes, silence after the end; empty (with a test failure) when
// the file does not open.
Bytes vorbisDecode(const std::string& path, size_t buffers);
