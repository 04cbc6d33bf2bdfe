// Fuzz target: the model file `qxpack mesh` converts into a mesh file. The input is the file; it
// is written into a directory of this process and converted as the command converts it. A
// conversion that succeeds must give a mesh file the player accepts: the target stores it in a
// package and runs the description check over it, which refuses anything that does not add up.
//
// The first input byte picks the file's extension, so that every importer is reached. The
// command reads the file in a child process limited in time and memory; here the reading runs in
// this process, so that the fuzzer sees its coverage. A fault inside the import library is one
// the command's child contains; a fault in our conversion around it is ours to fix.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"

#include "mesh_import.h"

namespace {

fuzz::Bytes g_description;

bool convert(const uint8_t* data, size_t size, std::vector<uint8_t>* mesh_file) {
    std::string error;
    static const char* const kExtensions[] = {".obj", ".ply", ".stl", ".gltf", ".glb", ".dae", ".fbx", ".3ds"};
    if (size == 0) return false;
    const std::string path = std::string("model") + kExtensions[data[0] % 8];
    ++data;
    --size;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return false;
    qx::MeshImportOptions options = {};
    options.same_process = true;   // the coverage of the reading is in this process
    const bool converted = qx::meshImport(path.c_str(), options, mesh_file, &error);
    std::remove(path.c_str());
    return converted;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    char pattern[] = "/tmp/qx-fuzz-mesh-import-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir || chdir(dir) != 0) std::abort();
    g_description = fuzz::compressed(fuzz::textBytes(fuzz::descriptionOfSections({{2, "<m filename=\"m1\"/>"}})));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> mesh_file;
    if (!convert(data, size, &mesh_file)) return 0;
    const fuzz::Bytes file = fuzz::packEntries({{"demo.xmlz", g_description}, {"m1", fuzz::compressed(mesh_file)}});
    FILE* stream = fuzz::memoryFile(file.data(), file.size());
    if (!stream) return 0;
    qx::Package package{stream};
    TiXmlDocument document;
    if (!qx::loadDescriptionDocument(&package, "demo.xmlz", &document)) std::abort();
    std::vector<qx::Problem> problems;
    if (!qx::descriptionCheck(&document, "demo.xmlz", &package, &problems)) {
        for (const qx::Problem& problem : problems) std::fprintf(stderr, "%s\n", qx::problemLine(problem).c_str());
        std::abort();   // the converter wrote a mesh file the player refuses
    }
    std::fclose(stream);
    return 0;
}
