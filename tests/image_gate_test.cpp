// The gate in front of stb_image: a file the decoder is known to mishandle never reaches it
// (the check warns and the texture stays empty), and the images it reads as before still pass.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <memory>
#include <string>
#include <vector>

#include "description.h"
#include "description_fixture.h"
#include "description_local.h"
#include "package.h"
#include "test_support.h"

namespace {

Bytes segment(uint8_t marker, const Bytes& payload) {
    Bytes out = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8),
                 static_cast<uint8_t>(payload.size() + 2)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A Huffman table segment: class and slot, 16 code counts, then one symbol per code.
Bytes huffmanTable(uint8_t slot, const std::vector<uint8_t>& counts) {
    Bytes payload = {slot};
    size_t codes = 0;
    for (int k = 0; k < 16; ++k) {
        const uint8_t count = k < static_cast<int>(counts.size()) ? counts[k] : 0;
        payload.push_back(count);
        codes += count;
    }
    payload.resize(payload.size() + codes, 0);
    return segment(0xC4, payload);
}

// A grey 8 x 8 JPEG whose one block is flat: one-code tables, every coefficient 0. `extra` goes
// in after the quantisation table, `after_scan` after the scan's data.
Bytes flatJpeg(const Bytes& extra = Bytes(), bool progressive = false, const Bytes& after_scan = Bytes()) {
    Bytes out = {0xFF, 0xD8};
    auto append = [&out](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    Bytes table(65, 1);
    table[0] = 0;
    append(segment(0xDB, table));
    append(extra);
    append(segment(progressive ? 0xC2 : 0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}));
    append(huffmanTable(0x00, {1}));
    append(huffmanTable(0x10, {1}));
    if (progressive) {
        append(segment(0xDA, {1, 1, 0x00, 0, 0, 0}));   // DC scan
        append({0x7F});
        append(after_scan);
        append(segment(0xDA, {1, 1, 0x00, 1, 63, 0}));   // AC scan: one end-of-band run
        append({0x7F});
    } else {
        append(segment(0xDA, {1, 1, 0x00, 0, 63, 0}));
        append({0x3F});
        append(after_scan);
    }
    append({0xFF, 0xD9});
    return out;
}

// What the fuzzer found: a progressive JPEG whose second Huffman table counts 294 codes, which
// stb_image writes past its 256-symbol tables.
const Bytes kFuzzedJpeg = {
    0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x7e, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xff,
    0xc2, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x61, 0x10,
    0x00, 0x03, 0xb0, 0xaa, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xda, 0x00,
    0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x00, 0x7f, 0xff, 0xd9,
};

// What the fuzzer found: a 3 x 1 grey PNG whose IDAT chunk states 0x7600000C bytes in a 69-byte
// file (stb_image reserves that much before reading it); kFuzzedPng with a length of 12 is sound.
const Bytes kFuzzedPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3e, 0x8b, 0x4b, 0x68, 0x76, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x68, 0xf8, 0x0f, 0x00, 0x02, 0x03, 0x01, 0x80, 0x24,
    0x61, 0xf5, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

Bytes soundPng() {
    Bytes out = kFuzzedPng;
    out[33] = 0x00;
    return out;
}

// The JPEG with the table selector byte of its first scan (or of every scan) set to `tables`.
Bytes withScanTables(Bytes jpeg, uint8_t tables, bool every_scan) {
    for (size_t i = 0; i + 6 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xDA) continue;
        jpeg[i + 6] = tables;
        if (!every_scan) break;
    }
    return jpeg;
}

Bytes withFillBytes(size_t count, const Bytes& jpeg) {
    Bytes out(count, 0xFF);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// What the fuzzer found: a JPEG whose only Huffman table is DC table 0 and whose scan decodes
// its three components through AC table 0 as well.
const Bytes kFuzzedJpegUndefinedTable = {
    0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x25, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0f, 0x88, 0xaf, 0x01, 0x30, 0x63, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x61, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x82,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10,
    0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x0c,
    0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x0f, 0xff, 0xd9,
};

// What the fuzzer found: fill bytes before the start marker, then a table of 439 codes.
const Bytes kFuzzedJpegFillBytes = {0xff, 0xff, 0xff, 0xd8, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0xdb, 0x00, 0xdb, 0x00};

// An uncompressed 24-bit TGA header of width x height, followed by `bytes` bytes of data.
Bytes tgaHeader(int width, int height, size_t bytes) {
    Bytes out = {0,
                 0,
                 2,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(width),
                 static_cast<uint8_t>(width >> 8),
                 static_cast<uint8_t>(height),
                 static_cast<uint8_t>(height >> 8),
                 24,
                 0x20};
    out.resize(out.size() + bytes, 0x0F);
    return out;
}

struct GateCase {
    const char* what;
    Bytes file;
    bool passes;
    int width, height, channels;   // when it passes
};

}   // namespace

TEST(ImageGate, FilesTheDecoderMishandlesAreRefusedAndTheOthersRead) {
    const Bytes bytes_c4_in_comment = segment(0xFE, {0xFF, 0xC4, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const std::vector<GateCase> cases = {
        {"a flat baseline JPEG", flatJpeg(), true, 8, 8, 1},
        {"a flat progressive JPEG", flatJpeg(Bytes(), true), true, 8, 8, 1},
        {"marker bytes inside a comment are not a table", flatJpeg(bytes_c4_in_comment), true, 8, 8, 1},
        {"a table of 257 codes", flatJpeg(huffmanTable(0x11, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 255})),
         false, 0, 0, 0},
        {"a table of 4080 codes", flatJpeg(huffmanTable(0x13, std::vector<uint8_t>(16, 255))), false, 0, 0, 0},
        {"a table of 257 codes between two scans", flatJpeg(Bytes(), true, huffmanTable(0x10, {0, 2, 255})), false, 0,
         0, 0},
        {"the input the fuzzer found", kFuzzedJpeg, false, 0, 0, 0},
        {"fill bytes before the start marker", withFillBytes(2, flatJpeg()), true, 8, 8, 1},
        {"a table of 257 codes behind fill bytes",
         withFillBytes(1, flatJpeg(huffmanTable(0x11, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 255}))), false, 0,
         0, 0},
        {"fill bytes and a table of 439 codes (found by the fuzzer)", kFuzzedJpegFillBytes, false, 0, 0, 0},
        {"a scan through an AC table never defined", withScanTables(flatJpeg(), 0x01, true), false, 0, 0, 0},
        {"a scan through a DC table never defined", withScanTables(flatJpeg(), 0x20, true), false, 0, 0, 0},
        {"a progressive DC scan names an AC table it does not use",
         withScanTables(flatJpeg(Bytes(), true), 0x03, false), true, 8, 8, 1},
        {"a progressive AC scan through an AC table never defined", withScanTables(flatJpeg(Bytes(), true), 0x03, true),
         false, 0, 0, 0},
        {"three components decoded through a table never defined (found by the fuzzer)", kFuzzedJpegUndefinedTable,
         false, 0, 0, 0},
        {"a PPM", bytesOf("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06"), true, 2, 1, 3},
        {"a TGA header stating 3855 x 3855 pixels in 152 bytes", tgaHeader(3855, 3855, 152), false, 0, 0, 0},
        {"a TGA whose pixels fit its 2048:1 bound", tgaHeader(64, 64, 8), true, 64, 64, 3},
        {"a PNG chunk stating 2 GB in 69 bytes (found by the fuzzer)", kFuzzedPng, false, 0, 0, 0},
        {"the same PNG with its chunk's true length", soundPng(), true, 3, 1, 1},
        {"not an image", bytesOf("not an image"), false, 0, 0, 0},
    };
    for (const GateCase& c : cases) {
        int width = 0, height = 0, channels = 0;
        EXPECT_EQ(qx::imageReadHeader(c.file.data(), static_cast<uint32_t>(c.file.size()), &width, &height, &channels),
                  c.passes)
            << c.what;
        if (!c.passes) continue;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(channels, c.channels) << c.what;
    }
}

TEST(ImageGate, TheCheckWarnsAndTheTextureStaysEmpty) {
    TempDir dir;
    writeTestPackage(dir.file("demo.dpk"), {{"fuzzed.jpg", kFuzzedJpeg}, {"flat.jpg", flatJpeg()}});
    qx::Package* package = qx::packageOpen(dir.file("demo.dpk").c_str());
    ASSERT_NE(package, nullptr);
    DescriptionText d;
    d.sections[6] = "<i filename=\"fuzzed.jpg\"/><i filename=\"flat.jpg\"/>";
    TiXmlDocument document;
    document.Parse(d.text().c_str());
    std::vector<qx::Problem> problems;
    EXPECT_TRUE(qx::descriptionCheck(&document, "demo.xmlz", package, &problems));
    qx::packageClose(package);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(
        qx::problemText(problems[0]),
        "demo.xmlz: section 6, record 1 (line 8): image \"fuzzed.jpg\" cannot be decoded: the texture stays empty");
}

namespace {

// stb_image's own grey decoding of a file (one channel, asked for nothing else), each value
// replicated into red, green and blue.
std::vector<uint8_t> greyAsRgb(const Bytes& file) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* grey = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0);
    EXPECT_NE(grey, nullptr);
    EXPECT_EQ(channels, 1);
    std::vector<uint8_t> rgb;
    for (int i = 0; grey && i < width * height; ++i) rgb.insert(rgb.end(), 3, grey[i]);
    stbi_image_free(grey);
    return rgb;
}

}   // namespace

// What the fuzzer found next: a grey PGM of 16-bit samples (maxval above 255). Asked for RGB,
// stb_image converts it with its 8-bit converter and then reads twice that buffer; the loader
// expands grey itself, so the texture holds stb_image's grey values as RGB.
TEST(ImageGate, SixteenBitGreyImagesLoadAsRgb) {
    testGl();
    qx::buildCosTable();
    qx::buildMazeTiles();
    static const char kFuzzed[] = "P5\n2 1\n257\n\x00\xff";
    static const char kGrey16[] = "P5\n3 1\n65535\n\x12\x34\xab\xcd\xff\x00";
    const Bytes fuzzed(kFuzzed, kFuzzed + sizeof kFuzzed - 1);
    const Bytes grey16(kGrey16, kGrey16 + sizeof kGrey16 - 1);
    TempDir dir;
    writeTestPackage(dir.file("demo.dpk"), {{"fuzzed.pgm", fuzzed}, {"grey16.pgm", grey16}});
    qx::Package* package = qx::packageOpen(dir.file("demo.dpk").c_str());
    ASSERT_NE(package, nullptr);
    DescriptionText d;
    d.sections[6] = "<i filename=\"fuzzed.pgm\"/><i filename=\"grey16.pgm\"/>";
    TiXmlDocument document;
    document.Parse(d.text().c_str());
    auto timeline = std::make_unique<qx::Timeline>();
    qx::SceneSet set{};
    set.timeline = timeline.get();
    qx::timelineReset(timeline.get());
    qx::RenderCaps caps{0, 0, 0, 0, 255, 2, 0, 0, 0, 0};
    ASSERT_TRUE(qx::buildSceneSet(&document, "demo.xmlz", package, &set, qx::kBuildLoading, &caps, nullptr, nullptr));
    qx::packageClose(package);

    const struct {
        uint32_t handle;
        int width;
        std::vector<uint8_t> rgb;
    } expected[] = {{1, 2, {}},   // its second sample is cut off: what stb_image leaves there is undefined
                    {2, 3, greyAsRgb(grey16)}};
    for (const auto& e : expected) {
        const qx::ImageTexture* texture = qx::tableRecord<qx::ImageTexture>(set.images, e.handle);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, e.width);
        EXPECT_EQ(texture->height, 1);
        EXPECT_EQ(texture->channels, 3);
        if (e.rgb.empty()) continue;
        std::vector<uint8_t> texels(e.rgb.size(), 0x55);
        glBindTexture(GL_TEXTURE_2D, texture->gl_texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(texels, e.rgb) << "image " << e.handle;
    }
    qx::releaseSceneSet(&set);
}
