// The Windows programs as shipped: stripped (no symbol table, no debugging sections, well under
// the 4.7 MB they took unstripped), each carrying the icon, its version information and the
// manifest (per-monitor DPI aware, UTF-8 as the ANSI code page) in a resource section.
#include <algorithm>

#include "windows_harness.h"

namespace {

const char* const kPrograms[] = {"qxplayer.exe", "qxpack.exe", "qxrender.exe"};

bool holds(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The text as Windows keeps version strings: UTF-16, little-endian.
Bytes utf16(const std::string& text) {
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(0);
    }
    return bytes;
}

// The pixels of the icon's first image (after the ICO directory and the image's header).
Bytes firstIconImage() {
    const Bytes ico = readFileBytes(std::string(QX_SOURCE_DIR) + "/cmake/windows/qxplayer.ico");
    EXPECT_GE(ico.size(), 6u + 16u);
    const uint32_t size = ico[14] | ico[15] << 8 | ico[16] << 16 | uint32_t(ico[17]) << 24;
    const uint32_t offset = ico[18] | ico[19] << 8 | ico[20] << 16 | uint32_t(ico[21]) << 24;
    EXPECT_LE(uint64_t(offset) + size, ico.size());
    return Bytes(ico.begin() + offset + 40, ico.begin() + std::min<size_t>(ico.size(), size_t(offset) + size));
}

}   // namespace

TEST(WindowsResources, TheProgramsAreStripped) {
    for (const char* program : kPrograms) {
        const std::string path = windowsBinaryPath(program);
        std::string output;
        runCommand("x86_64-w64-mingw32-nm " + shellQuoted(path), &output, true);
        EXPECT_NE(output.find("no symbols"), std::string::npos) << program << ": " << output.substr(0, 200);
        ASSERT_EQ(runCommand("x86_64-w64-mingw32-objdump -h " + shellQuoted(path), &output), 0);
        EXPECT_EQ(output.find(".debug"), std::string::npos) << program;
        EXPECT_LT(readFileBytes(path).size(), 3500000u) << program;
    }
}

TEST(WindowsResources, EachProgramCarriesTheIconVersionAndManifest) {
    const Bytes icon = firstIconImage();
    ASSERT_GT(icon.size(), 256u);
    for (const char* program : kPrograms) {
        const std::string path = windowsBinaryPath(program);
        std::string output;
        ASSERT_EQ(runCommand("x86_64-w64-mingw32-objdump -h " + shellQuoted(path), &output), 0);
        EXPECT_NE(output.find(".rsrc"), std::string::npos) << program;
        const Bytes exe = readFileBytes(path);
        EXPECT_TRUE(holds(exe, icon)) << program << ": the icon's pixels are missing";
        for (const std::string& text : {std::string("ProductVersion"), std::string("0.256"),
                                        std::string("OriginalFilename"), std::string(program)})
            EXPECT_TRUE(holds(exe, utf16(text))) << program << ": no version string " << text;
        for (const char* text : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                                 "PerMonitorV2, PerMonitor</dpiAwareness>",
                                 ">true/pm</dpiAware>", ">UTF-8</activeCodePage>"})
            EXPECT_TRUE(holds(exe, bytesOf(text))) << program << ": the manifest lacks " << text;
    }
}
