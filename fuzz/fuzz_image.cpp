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
    return fuzz::descriptionOfSections({
        {6, "<i filename=\"i1\"/>"},
        {7, "<cube xp=\"i1\" xn=\"i1\" yp=\"i1\" yn=\"i1\" zp=\"i1\" zn=\"i1\"/>"},
        {8, "<r type=\"1\" id=\"1\"/><r type=\"3\" id=\"1\"/>"},
    });
}

fuzz::EntryDemo g_demo;

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::entryDemoOpen(&g_demo, description());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::entryDemoRun(g_demo, "i1", fuzz::Bytes(data, data + size), [](const qx::SceneSet&, qx::RenderCaps*) {});
    return 0;
}
