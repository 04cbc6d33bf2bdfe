// Fuzz target: an image file (PNG, JPEG, BMP, GIF, TGA, PSD, HDR, PNM, ... whatever stb_image
// reads) as the description loader takes it. The input is the image's bytes, stored raw as the
// entry "i1" of a package whose description uses it as an image texture and as all six faces of
// a cube map. The player's path runs: the check (image headers and the size limit), the build in
// loading mode (decode, upload, the mipmap builder, the cube-map upload), the release.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {

std::string description() {
    const std::string sections[13] = {
        "",
        "",
        "",
        "",
        "",
        "",
        "<i filename=\"i1\"/>",
        "<cube xp=\"i1\" xn=\"i1\" yp=\"i1\" yn=\"i1\" zp=\"i1\" zn=\"i1\"/>",
        "<r type=\"1\" id=\"1\"/><r type=\"3\" id=\"1\"/>",
        "",
        "",
        "",
        "",
    };
    std::string text = "<?xml version=\"1.0\" ?>\n";
    for (int s = 0; s < 13; ++s)
        text += "<s" + std::to_string(s) + ">" + sections[s] + "</s" + std::to_string(s) + ">\n";
    return text;
}

bool g_gl = false;
qx::Timeline* g_timeline = nullptr;
fuzz::Bytes g_description;

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    g_gl = fuzz::openGl();
    g_timeline = new qx::Timeline;
    g_description = fuzz::compressed(fuzz::textBytes(description()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Bytes file = fuzz::packEntries({{"demo.xmlz", g_description}, {"i1", fuzz::Bytes(data, data + size)}});
    FILE* stream = fuzz::memoryFile(file.data(), file.size());
    if (!stream) return 0;
    qx::Package package{stream};
    TiXmlDocument document;
    qx::SceneSet set{};
    qx::RenderCaps caps = fuzz::fuzzCaps();
    if (fuzz::checkAndBuild(&package, "demo.xmlz", g_gl, g_timeline, &document, &set, &caps)) qx::releaseSceneSet(&set);
    std::fclose(stream);
    return 0;
}
