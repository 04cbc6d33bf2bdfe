/*
 * Builds small pictures, meshes, tracker modules and sounds in memory for the tests, and decodes
 * pictures and music through stb_image, libmodplug and stb_vorbis. The builders return plain
 * bytes, either appended piece by piece or written at fixed offsets into a zeroed buffer of the
 * final size. A module is made in steps: moduleSquareWave lays out the header, one empty pattern
 * and the sample, then moduleNote fills cells of that pattern. The decoders record a test failure
 * and return an empty result when the input cannot be opened, so callers still get control back.
 */
#include "test_media.h"

#include <libmodplug/modplug.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

Bytes pngOfPixels(int w, int h, const uint8_t* rgb) {
    Bytes out;
    // The writer may hand over the file in several pieces, so each is appended; out travels
    // through the context pointer because a lambda with captures cannot become a C callback. The
    // stride w * 3 means rows without padding.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            Bytes* bytes = static_cast<Bytes*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 3, rgb, w * 3);
    return out;
}

Bytes pngOf(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int k = 0; k < w * h; ++k) pixels.insert(pixels.end(), {r, g, b});
    return pngOfPixels(w, h, pixels.data());
}

Picture pngRead(const std::string& path) {
    Picture picture;
    // The final 3 makes the loader convert to RGB, whatever channel count the file has;
    // file_channels still receives the file's own.
    uint8_t* data = stbi_load(path.c_str(), &picture.width, &picture.height, &picture.file_channels, 3);
    if (!data) {
        ADD_FAILURE() << "no picture at " << path;
        return Picture();
    }
    picture.rgb.assign(data, data + static_cast<size_t>(picture.width) * picture.height * 3);
    stbi_image_free(data);
    return picture;
}

Bytes meshContent(const std::vector<float>& positions, const std::vector<std::vector<float>>& coord_sets,
                  const std::vector<float>& normals, const std::vector<uint32_t>& indices) {
    // The layout is vertex count (4 bytes), set count (1), positions, coordinate sets, normals,
    // indices, with no padding. A square with one set takes 5 + 48 + 32 + 48 + 24 = 157 bytes.
    // Array lengths are not checked against the vertex count, so the caller must keep them
    // consistent.
    Bytes out;
    auto put = [&out](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const uint32_t vertices = static_cast<uint32_t>(positions.size() / 3);
    const uint8_t sets = static_cast<uint8_t>(coord_sets.size());
    put(&vertices, 4);
    put(&sets, 1);
    put(positions.data(), positions.size() * 4);
    for (const std::vector<float>& set : coord_sets) put(set.data(), set.size() * 4);
    put(normals.data(), normals.size() * 4);
    put(indices.data(), indices.size() * 4);
    return out;
}

// Every set gets the same coordinates. The indices wind the two triangles clockwise when y points
// up, thus counter-clockwise when y points down.
Bytes rectMesh(float x0, float y0, float x1, float y1, int sets) {
    const std::vector<std::vector<float>> coords(static_cast<size_t>(sets), {0, 0, 1, 0, 1, 1, 0, 1});
    const Bytes content = meshContent({x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0}, coords,
                                      {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 2, 1, 0, 3, 2});
    return compressText(std::string(content.begin(), content.end()));
}

// High byte first: 428 is 0x01AC and is stored as 01, AC.
void putBe16(Bytes& out, size_t at, int v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

Bytes moduleSquareWave(const std::string& title) {
    // Header, one pattern of 64 rows x 4 channels x 4 bytes, and 64 sample bytes. The order table
    // stays zero, so the song plays pattern 0.
    Bytes m(1084 + 1024 + 64, 0);
    std::memcpy(&m[0], title.data(), std::min<size_t>(title.size(), 20));
    const size_t sample = 20;   // sample 1's header
    std::memcpy(&m[sample], "square", 6);
    putBe16(m, sample + 22, 32);   // length in words
    m[sample + 25] = 64;           // volume
    putBe16(m, sample + 26, 0);    // loop start
    putBe16(m, sample + 28, 32);   // loop length in words: the whole sample
    m[950] = 1;                    // song length
    m[951] = 127;
    std::memcpy(&m[1080], "M.K.", 4);
    // Samples are signed bytes, so -64 is stored as 192. The 64 bytes are one cycle, which the
    // loop repeats for as long as the note sounds.
    for (int i = 0; i < 64; ++i) m[1084 + 1024 + i] = static_cast<uint8_t>(i < 32 ? 64 : -64);
    return m;
}

void moduleNote(Bytes& module, int row, int channel, int period) {
    // Row 1, channel 2 lands at 1084 + 16 + 8 = 1108. Rows run from 0 to 63 and channels from 0 to
    // 3; the period must stay below 4096 to leave the sample's high nibble 0.
    const size_t at = 1084 + static_cast<size_t>(row) * 16 + static_cast<size_t>(channel) * 4;   // 4 bytes a cell
    putBe16(module, at, period);   // sample 1: its high nibble in the period's bytes is 0
    module[at + 2] = 0x10;
}

Bytes moduleOneNote(const std::string& title) {
    Bytes m = moduleSquareWave(title);
    moduleNote(m, 0, 0, 428);
    return m;
}

// Calls sample once per frame, in order from 0. With 100 frames the file has 444 bytes, the RIFF
// size is 436 and the data size 400.
Bytes wavStereo(int frames, const std::function<std::pair<int16_t, int16_t>(int)>& sample) {
    Bytes wav(44 + static_cast<size_t>(frames) * 4, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(&wav[0], "RIFF", 4);
    le32(4, static_cast<uint32_t>(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    le32(16, 16);
    // Two 16-bit fields go out in one write, the low half first: 01 00 02 00.
    le32(20, 1 | (2 << 16));   // PCM, 2 channels
    le32(24, 44100);
    le32(28, 44100 * 4);
    le32(32, 4 | (16 << 16));   // block align 4, 16 bits
    std::memcpy(&wav[36], "data", 4);
    le32(40, static_cast<uint32_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const std::pair<int16_t, int16_t> lr = sample(i);
        // The casts to uint16_t stop sign extension: a left value of -1 would otherwise set all
        // the bits of the right one too.
        le32(44 + static_cast<size_t>(i) * 4,
             static_cast<uint16_t>(lr.first) | (static_cast<uint32_t>(static_cast<uint16_t>(lr.second)) << 16));
    }
    return wav;
}

// The WAV file stays at wav_path; the result is true only when the command's status is 0.
bool oggEncode(const Bytes& wav, const std::string& wav_path, const std::string& ogg_path, int quality) {
    writeFileBytes(wav_path, wav);
    return runCommand("oggenc -Q -q " + std::to_string(quality) + " -o '" + ogg_path + "' '" + wav_path + "'",
                      nullptr) == 0;
}

Bytes moduleDecode(const Bytes& module, size_t buffers) {
    ModPlugFile* file = ModPlug_Load(module.data(), static_cast<int>(module.size()));
    EXPECT_NE(file, nullptr) << "libmodplug refused the module";
    if (!file) return Bytes();
    ModPlug_SetMasterVolume(file, 512);
    ModPlug_Settings settings;
    // Read first, so that fields not set here keep their values. The settings belong to the
    // library rather than to this file, so they outlast the call.
    ModPlug_GetSettings(&settings);
    settings.mFlags |= MODPLUG_ENABLE_OVERSAMPLING | MODPLUG_ENABLE_REVERB;
    settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
    settings.mReverbDepth = 20;
    ModPlug_SetSettings(&settings);
    // Zeroed beforehand, so whatever the reads leave unfilled after the music ends is silence.
    Bytes out(buffers * kDeviceBufferBytes, 0);
    for (size_t b = 0; b < buffers; ++b) ModPlug_Read(file, &out[b * kDeviceBufferBytes], kDeviceBufferBytes);
    ModPlug_Unload(file);
    return out;
}

Bytes vorbisDecode(const std::string& path, size_t buffers) {
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_filename(path.c_str(), &error, nullptr);
    EXPECT_NE(vorbis, nullptr) << "stb_vorbis cannot open " << path;
    if (!vorbis) return Bytes();
    Bytes out(buffers * kDeviceBufferBytes, 0);
    // The last argument counts shorts over both channels, not frames or bytes.
    for (size_t b = 0; b < buffers; ++b)
        stb_vorbis_get_samples_short_interleaved(vorbis, 2, reinterpret_cast<short*>(&out[b * kDeviceBufferBytes]),
                                                 kDeviceBufferFrames * 2);
    stb_vorbis_close(vorbis);
    return out;
}
