#include "test_media.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

Bytes pngOfPixels(int w, int h, const uint8_t* rgb) {
    Bytes out;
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

void putBe16(Bytes& out, size_t at, int v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

Bytes moduleSquareWave(const std::string& title) {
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
    for (int i = 0; i < 64; ++i) m[1084 + 1024 + i] = static_cast<uint8_t>(i < 32 ? 64 : -64);
    return m;
}

void moduleNote(Bytes& module, int row, int channel, int period) {
    const size_t at = 1084 + static_cast<size_t>(row) * 16 + static_cast<size_t>(channel) * 4;   // 4 bytes a cell
    putBe16(module, at, period);   // sample 1: its high nibble in the period's bytes is 0
    module[at + 2] = 0x10;
}

Bytes moduleOneNote(const std::string& title) {
    Bytes m = moduleSquareWave(title);
    moduleNote(m, 0, 0, 428);
    return m;
}

Bytes wavStereo(int frames, const std::function<std::pair<int16_t, int16_t>(int)>& sample) {
    Bytes wav(44 + static_cast<size_t>(frames) * 4, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(&wav[0], "RIFF", 4);
    le32(4, static_cast<uint32_t>(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    le32(16, 16);
    le32(20, 1 | (2 << 16));   // PCM, 2 channels
    le32(24, 44100);
    le32(28, 44100 * 4);
    le32(32, 4 | (16 << 16));   // block align 4, 16 bits
    std::memcpy(&wav[36], "data", 4);
    le32(40, static_cast<uint32_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const std::pair<int16_t, int16_t> lr = sample(i);
        le32(44 + static_cast<size_t>(i) * 4,
             static_cast<uint16_t>(lr.first) | (static_cast<uint32_t>(static_cast<uint16_t>(lr.second)) << 16));
    }
    return wav;
}

bool oggEncode(const Bytes& wav, const std::string& wav_path, const std::string& ogg_path, int quality) {
    writeFileBytes(wav_path, wav);
    return runCommand("oggenc -Q -q " + std::to_string(quality) + " -o '" + ogg_path + "' '" + wav_path + "'",
                      nullptr) == 0;
}
