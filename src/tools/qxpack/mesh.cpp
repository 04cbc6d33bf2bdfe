// qxpack mesh: converts a model file (glTF, OBJ, FBX, 3DS, PLY, STL, Collada, ...) into a
// compressed mesh entry, or lists the meshes a model file holds. The conversion itself is the
// tools' shared mesh import (mesh_import.h); this is its command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mesh_import.h"
#include "qxpack.h"

namespace {

const char kUsage[] =
    "usage: qxpack mesh IN OUT [--uv-sets N] [--mesh NAME] [--scale S] [--center] [--rotate X,Y,Z]\n"
    "       qxpack mesh --info IN [the same options]\n"
    "       qxpack mesh --list IN\n"
    "  --uv-sets N     N coordinate sets (1 to 4): the file's, then copies of set 0;\n"
    "                  default: as many as the file has\n"
    "  --mesh NAME     that mesh alone, untransformed (\"#N\": the mesh --list shows as N)\n"
    "  --scale S       multiplies positions by S (above 0)\n"
    "  --center        moves the middle of the bounding box to the origin\n"
    "  --rotate X,Y,Z  turns the model by degrees about x, then y, then z (before --scale\n"
    "                  and --center); --rotate -90 stands up a model made with z up\n"
    "  --info          converts without writing: prints what OUT would hold\n"
    "  --list          one line per mesh: vertices, triangles, coordinate sets, placements\n"
    "A conversion prints the mesh's vertices, triangles, coordinate sets and bounding box.\n";

// Mesh mistakes show this command's own usage instead of the full list from qxpackUsageError, but
// keep the same exit status of 2.
int usage(const char* problem) {
    std::fprintf(stderr, "qxpack mesh: %s\n%s", problem, kUsage);
    return 2;
}

// Only a count of exactly 1 takes the singular: 1 gives "1 vertex", 0 gives "0 vertices".
std::string counted(uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Prints one line per mesh, numbered from 0; that number is the N which --mesh accepts as "#N". A
// file whose list comes back empty prints nothing and still counts as success.
int listMeshes(const char* path) {
    std::vector<qx::MeshImportInfo> meshes;
    std::string error;
    if (!qx::meshImportList(path, &meshes, &error)) {
        std::fprintf(stderr, "qxpack mesh: %s\n", error.c_str());
        return 1;
    }
    for (size_t i = 0; i < meshes.size(); ++i) {
        const qx::MeshImportInfo& m = meshes[i];
        // The strings made by counted are temporaries that last until printf returns, so their
        // c_str pointers are valid here but must not be kept in variables beforehand. A mesh with
        // no placements reads "placed by no node" instead of "0 nodes".
        std::printf("mesh %zu \"%s\": %s, %s, %s, placed by %s\n", i, m.name.c_str(),
                    counted(m.vertex_count, "vertex", "vertices").c_str(),
                    counted(m.triangle_count, "triangle", "triangles").c_str(),
                    counted(uint32_t(m.texcoord_sets), "coordinate set", "coordinate sets").c_str(),
                    m.placements ? counted(m.placements, "node", "nodes").c_str() : "no node");
    }
    return 0;
}

}   // namespace

// Reads all arguments before acting, so options and file names may come in any order. It then
// either lists the meshes or converts: import into memory, summarise, write unless --info was
// given, and print the summary last.
int qxpackMesh(int argc, char** argv) {
    const char* paths[2] = {nullptr, nullptr};
    int path_count = 0;
    bool list = false, info = false;
    bool converting_option = false;   // an option that only a conversion takes
    qx::MeshImportOptions options = {};
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        std::string problem;
        // The shared parser sees each argument first. A negative result is a bad option, explained
        // in problem; 0 means the argument isn't one of its own; a positive result is how many
        // arguments it used, the option itself included.
        const int taken = qx::meshImportParseOption(argc, argv, i, &options, &problem);
        if (taken < 0) return usage(problem.c_str());
        if (taken > 0) {
            converting_option = true;
            // The loop's own ++i covers one argument. An option with a value at i = 2 takes 2, so
            // i becomes 3 here and the next round starts at 4.
            i += taken - 1;
        } else if (std::strcmp(arg, "--list") == 0) {
            list = true;
        } else if (std::strcmp(arg, "--info") == 0) {
            info = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            // Two leading dashes are needed to land here; an argument with a single dash, such as
            // "-out", is taken as a file name.
            return usage((std::string("unknown option ") + arg).c_str());
        } else if (path_count < 2) {
            paths[path_count++] = arg;
        } else {
            return usage("too many files");
        }
    }
    // Checked only after the loop, because a conflicting option may stand before or after --list.
    if (list) {
        if (path_count != 1 || converting_option || info)
            return usage("--list takes one model file and no other option");
        return listMeshes(paths[0]);
    }
    // With --info only paths[0] is set and paths[1] stays null, so later code must not use the
    // output path in that mode.
    if (info && path_count != 1) return usage("--info takes one model file and writes nothing");
    if (!info && path_count != 2) return usage("mesh takes a model file and an output file");

    std::vector<uint8_t> content;
    std::string error;
    // The whole mesh is built in memory, so a failed import ends here before the output file has
    // been touched.
    if (!qx::meshImport(paths[0], options, &content, &error)) {
        std::fprintf(stderr, "qxpack mesh: %s\n", error.c_str());
        return 1;
    }
    qx::MeshImportSummary summary;
    // Summarised before the write, so content that can't be read back is never written out.
    if (!qx::meshImportSummarize(content, &summary)) {   // the import lays every mesh out so
        std::fprintf(stderr, "qxpack mesh: %s: the converted mesh is damaged\n", paths[0]);
        return 1;
    }
    // With --info the short circuit skips the write altogether. After a failed write no summary is
    // printed, so a summary line without --info means the output was written.
    if (!info && !qxpackWriteCompressed("mesh", paths[1], content.data(), content.size())) return 1;
    // Names the file the figures describe: the model itself for --info, otherwise the mesh entry
    // just written.
    std::printf("%s: %s\n", info ? paths[0] : paths[1], qx::meshImportSummaryLine(summary).c_str());
    return 0;
}
