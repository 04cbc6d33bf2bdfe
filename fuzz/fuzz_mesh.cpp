// Fuzz target: a mesh file as the description loader reads it and the renderer draws it. The
// input is the mesh file's content (V, T, the arrays and the indices); the target stores it as
// the compressed entry "m1" of a package whose description draws mesh 1 twice — rippled (its
// normals recomputed from the indices) and as the points another item is placed on — and runs
// the player's path: check, build in loading mode, one frame. Every index of the checked mesh
// must then name a vertex whose arrays lie inside the file: the target reads them all, so that
// AddressSanitizer sees any array that reaches past the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {

std::string p(float value) { return "<p type=\"float\" value=\"" + std::to_string(value) + "\"/>"; }

std::string transform() { return p(0) + p(0) + p(-4) + p(10) + p(20) + p(0) + p(1) + p(1) + p(1); }

std::string description() {
    const std::string item_rippled = "<item type=\"0\" object=\"1\" material=\"1\">" + transform() +
                                     "<vis value=\"0\"/><off value=\"0\"/><m type=\"2\">" + p(0.5f) + p(0.1f) +
                                     p(2.0f) + "</m></item>";
    const std::string item_placed = "<item type=\"0\" object=\"1\" material=\"1\">" + transform() +
                                    "<vis value=\"0\"/><off value=\"0\"/><m type=\"3\"><manipulator type=\"0\" "
                                    "model=\"1\"/>" +
                                    p(0) + p(0) + p(0) + p(0) + p(0) + p(0) + p(0.1f) + p(0.1f) + p(0.1f) +
                                    "</m></item>";
    const std::string entry = "<e id=\"1\" space_before=\"0\" length=\"100\" offset=\"0\" type=\"0\">" + p(0) + p(0) +
                              p(0) + p(0) + p(0) + p(0) + p(60) + "<fog type=\"0\"/></e>";
    const std::string material = "<p type=\"static\" value=\"1\"/>";
    return fuzz::descriptionOfSections({
        {2, "<m filename=\"m1\"/>"},
        {9, "<mat type=\"0\">" + material + material + material + material + "</mat>"},
        {11, "<scene>" + item_rippled + item_placed + "</scene>"},
        {12, "<track>" + entry + "</track>"},
    });
}

fuzz::EntryDemo g_demo;

// Every index, with all the arrays a draw reads for it (a last partial triangle is read too,
// though GL_TRIANGLES leaves it out).
void readMesh(const qx::Mesh& mesh) {
    volatile float sink = 0.0f;
    for (uint32_t i = 0; i < mesh.index_count; ++i) {
        const uint32_t v = mesh.indices[i];
        if (v >= mesh.vertex_count) std::abort();
        sink = sink + mesh.positions[3 * v] + mesh.positions[3 * v + 2] + mesh.normals[3 * v] + mesh.normals[3 * v + 2];
        for (int set = 0; set < mesh.texcoord_sets; ++set) sink = sink + mesh.texcoords[set][2 * v + 1];
    }
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::entryDemoOpen(&g_demo, description());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::entryDemoRun(g_demo, "m1", fuzz::compressed(fuzz::Bytes(data, data + size)),
                       [](const qx::SceneSet& set, qx::RenderCaps* caps) {
                           const qx::Mesh* mesh = qx::tableRecord<qx::Mesh>(set.meshes, 1);
                           if (mesh && mesh->data) readMesh(*mesh);
                           qx::renderFrame(set, 50, 64, 64, 1.0f, caps);
                       });
    return 0;
}
