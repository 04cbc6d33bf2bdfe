// qxpack mesh: converts a model file (glTF, OBJ, FBX, 3DS, PLY, STL, Collada, ...) into a
// compressed mesh entry, or lists the meshes a model file holds. The conversion itself is the
// tools' shared mesh import (mesh_import.h); this is its command line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mesh_import.h"
#include "qxpack.h"

namespace {

const char kUsage[] =
    "usage: qxpack mesh IN OUT [--uv-sets N] [--mesh NAME] [--scale S] [--center]\n"
    "       qxpack mesh --list IN\n"
    "  --uv-sets N   N coordinate sets (1 to 4): the file's, then copies of set 0;\n"
    "                default: as many as the file has\n"
    "  --mesh NAME   that mesh alone, untransformed (\"#N\": the mesh --list shows as N)\n"
    "  --scale S     multiplies positions by S (above 0)\n"
    "  --center      moves the middle of the bounding box to the origin\n"
    "  --list        one line per mesh: vertices, triangles, coordinate sets, placements\n";

int usage(const char* problem) {
    std::fprintf(stderr, "qxpack mesh: %s\n%s", problem, kUsage);
    return 2;
}

bool parseSets(const char* text, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 4) return false;
    *out = static_cast<int>(value);
    return true;
}

bool parseScale(const char* text, float* out) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || !std::isfinite(static_cast<float>(value))) return false;
    *out = static_cast<float>(value);
    return true;
}

std::string counted(uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

int listMeshes(const char* path) {
    std::vector<qx::MeshImportInfo> meshes;
    std::string error;
    if (!qx::meshImportList(path, &meshes, &error)) {
        std::fprintf(stderr, "qxpack mesh: %s\n", error.c_str());
        return 1;
    }
    for (size_t i = 0; i < meshes.size(); ++i) {
        const qx::MeshImportInfo& m = meshes[i];
        std::printf("mesh %zu \"%s\": %s, %s, %s, placed by %s\n", i, m.name.c_str(),
                    counted(m.vertex_count, "vertex", "vertices").c_str(),
                    counted(m.triangle_count, "triangle", "triangles").c_str(),
                    counted(uint32_t(m.texcoord_sets), "coordinate set", "coordinate sets").c_str(),
                    m.placements ? counted(m.placements, "node", "nodes").c_str() : "no node");
    }
    return 0;
}

}   // namespace

int qxpackMesh(int argc, char** argv) {
    const char* paths[2] = {nullptr, nullptr};
    int path_count = 0;
    bool list = false;
    bool converting_option = false;   // an option that only a conversion takes
    qx::MeshImportOptions options = {};
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--list") == 0) {
            list = true;
        } else if (std::strcmp(arg, "--center") == 0) {
            options.center = true;
            converting_option = true;
        } else if (std::strcmp(arg, "--uv-sets") == 0) {
            if (!has_value || !parseSets(argv[++i], &options.uv_sets)) return usage("--uv-sets takes 1 to 4");
            converting_option = true;
        } else if (std::strcmp(arg, "--mesh") == 0) {
            if (!has_value) return usage("--mesh takes a mesh name");
            options.mesh_name = argv[++i];
            converting_option = true;
        } else if (std::strcmp(arg, "--scale") == 0) {
            if (!has_value || !parseScale(argv[++i], &options.scale)) return usage("--scale takes a number above 0");
            converting_option = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            return usage((std::string("unknown option ") + arg).c_str());
        } else if (path_count < 2) {
            paths[path_count++] = arg;
        } else {
            return usage("too many files");
        }
    }
    if (list) {
        if (path_count != 1 || converting_option) return usage("--list takes one model file and no other option");
        return listMeshes(paths[0]);
    }
    if (path_count != 2) return usage("mesh takes a model file and an output file");

    std::vector<uint8_t> content;
    std::string error;
    if (!qx::meshImport(paths[0], options, &content, &error)) {
        std::fprintf(stderr, "qxpack mesh: %s\n", error.c_str());
        return 1;
    }
    return qxpackWriteCompressed("mesh", paths[1], content.data(), content.size()) ? 0 : 1;
}
