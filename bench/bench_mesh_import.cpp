// Mesh import of a 100,000-triangle model: a wavy 250 x 200 grid of quads as OBJ text (with
// coordinates and normals, as exporters write it), binary glTF, and binary PLY without normals
// (so the smooth normals are computed). The files are written once, before timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compress.h"
#include "mesh_import.h"

namespace {

// Sizes elsewhere follow from these two, with 251 x 201 = 50,451 vertices, since a row of 250
// quads has 251 corners. The bounds 25 and 20 in the JSON of glbBytes are literals and must be
// changed along with them.
constexpr int kColumns = 250, kRows = 200;   // quads: 2 x 250 x 200 = 100,000 triangles

// The three vertex arrays run in parallel, so a single index selects a vertex's position, normal
// and texture coordinates. objText and glbBytes depend on that.
struct Grid {
    std::vector<float> positions, normals, texcoords;   // per vertex: 3, 3, 2
    std::vector<uint32_t> indices;                      // counter-clockwise triangles
};

Grid makeGrid() {
    Grid g;
    for (int i = 0; i <= kRows; ++i)
        for (int j = 0; j <= kColumns; ++j) {
            const float x = j * 0.1f, y = i * 0.1f;
            const float z = 0.3f * std::sin(x) * std::cos(y);
            // These are the partial derivatives of z by x and by y. The surface normal is (-dx,
            // -dy, 1) scaled to unit length, so it always points towards positive z.
            const float dx = 0.3f * std::cos(x) * std::cos(y), dy = -0.3f * std::sin(x) * std::sin(y);
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            g.positions.insert(g.positions.end(), {x, y, z});
            g.normals.insert(g.normals.end(), {-dx / length, -dy / length, 1.0f / length});
            g.texcoords.insert(g.texcoords.end(), {float(j) / kColumns, float(i) / kRows});
        }
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kColumns; ++j) {
            // Vertices are stored row by row, 251 to a row, so d is one row above a, and c one
            // above b. For i = 1, j = 2 the corners are a = 253, b = 254, c = 505, d = 504. Both
            // triangles share the diagonal a-c and turn the same way, which matches the upward
            // normals.
            const uint32_t a = i * (kColumns + 1) + j, b = a + 1, c = a + kColumns + 2, d = a + kColumns + 1;
            g.indices.insert(g.indices.end(), {a, b, c, a, c, d});
        }
    return g;
}

// The process id keeps simultaneous runs apart and stays constant within a run, so RemoveFiles can
// form the same paths again at exit.
std::string benchPath(const char* name) { return "/tmp/qxbench-" + std::to_string(::getpid()) + "-" + name; }

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

template <typename T>
void append(std::string* out, const std::vector<T>& values) {
    // Copies the elements in the machine's own byte order. Binary glTF and the PLY header below
    // both call for little-endian data, so the output is right on a little-endian host.
    out->append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

std::string objText(const Grid& g) {
    std::string s;
    // The longest line is a face with nine five-digit indices, 56 characters with its newline, so
    // 96 leaves room.
    char line[96];
    for (size_t v = 0; v < g.positions.size() / 3; ++v) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", g.positions[3 * v], g.positions[3 * v + 1],
                      g.positions[3 * v + 2]);
        s += line;
    }
    for (size_t v = 0; v < g.texcoords.size() / 2; ++v) {
        std::snprintf(line, sizeof line, "vt %.6f %.6f\n", g.texcoords[2 * v], g.texcoords[2 * v + 1]);
        s += line;
    }
    for (size_t v = 0; v < g.normals.size() / 3; ++v) {
        std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", g.normals[3 * v], g.normals[3 * v + 1],
                      g.normals[3 * v + 2]);
        s += line;
    }
    for (size_t t = 0; t < g.indices.size(); t += 3) {
        // OBJ counts from 1, the grid from 0. The same number serves for v, vt and vn because each
        // vertex wrote one of each, in the same order.
        const uint32_t a = g.indices[t] + 1, b = g.indices[t + 1] + 1, c = g.indices[t + 2] + 1;
        std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c, c);
        s += line;
    }
    return s;
}

std::string glbBytes(const Grid& g) {
    std::string bin;
    append(&bin, g.positions);
    append(&bin, g.normals);
    append(&bin, g.texcoords);
    append(&bin, g.indices);
    // Byte offsets of the four arrays in the order appended above: 12 bytes per position, 12 per
    // normal and 8 per texture coordinate, so indices start at 32 * v. With 50,451 vertices that
    // is 1,614,432. Reordering the appends means changing these too.
    const size_t v = g.positions.size() / 3, p = 0, n = 12 * v, t = 24 * v, i = 32 * v;
    // snprintf cuts the text at 1023 characters, which would leave broken JSON, so a longer
    // template needs a larger buffer.
    char json[1024];
    std::snprintf(
        json, sizeof json,
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
        "\"meshes\":[{\"name\":\"Grid\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,"
        "\"TEXCOORD_0\":2},\"indices\":3}]}],\"buffers\":[{\"byteLength\":%zu}],\"bufferViews\":["
        "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},"
        "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\","
        "\"min\":[0,0,-1],\"max\":[25,20,1]},{\"bufferView\":1,\"componentType\":5126,\"count\":%zu,"
        "\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC2\"},"
        "{\"bufferView\":3,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}]}",
        bin.size(), p, n - p, n, t - n, t, i - t, i, bin.size() - i, v, v, v, g.indices.size());
    // A glTF chunk must end on a 4-byte boundary, and JSON is padded with spaces: 802 characters
    // become 804. This has to come before the header, whose lengths include the padding.
    std::string text = json;
    while (text.size() % 4) text += ' ';
    // The total counts the 12-byte file header, two 8-byte chunk headers and both payloads. The
    // last two words already belong to the JSON chunk's header, hence 20 bytes are copied below.
    const uint32_t header[5] = {0x46546C67u, 2u, uint32_t(12 + 8 + text.size() + 8 + bin.size()), uint32_t(text.size()),
                                0x4E4F534Au};
    // The binary chunk needs no padding, as it holds only 4-byte floats and indices.
    const uint32_t bin_chunk[2] = {uint32_t(bin.size()), 0x004E4942u};
    std::string out(reinterpret_cast<const char*>(header), 20);
    out += text;
    out.append(reinterpret_cast<const char*>(bin_chunk), 8);
    return out + bin;
}

std::string plyBinary(const Grid& g) {
    std::string s = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(g.positions.size() / 3) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(g.indices.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n";
    append(&s, g.positions);
    for (size_t t = 0; t < g.indices.size(); t += 3) {
        // Each face is a count byte followed by three 4-byte indices, 13 bytes in all, so the
        // index array cannot be appended in one piece.
        s.push_back(3);
        s.append(reinterpret_cast<const char*>(&g.indices[t]), 12);
    }
    return s;
}

// Writes the model once per process and returns its path.
const std::string& modelFile(const char* name) {
    // The first call writes all three files, whichever format it asks for. The grid is declared
    // first because the initialisers below read it.
    static const Grid grid = makeGrid();
    static const std::string obj = [] {
        const std::string path = benchPath("grid.obj");
        writeFile(path, objText(grid));
        return path;
    }();
    static const std::string glb = [] {
        const std::string path = benchPath("grid.glb");
        writeFile(path, glbBytes(grid));
        return path;
    }();
    static const std::string ply = [] {
        const std::string path = benchPath("grid.ply");
        writeFile(path, plyBinary(grid));
        return path;
    }();
    return std::strcmp(name, "obj") == 0 ? obj : std::strcmp(name, "glb") == 0 ? glb : ply;
}

void benchImport(benchmark::State& state, const char* format, bool compress) {
    // Fetched ahead of the loop, so that building and writing the models is not timed.
    const std::string& path = modelFile(format);
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> content;
        std::string error;
        if (!qx::meshImport(path.c_str(), qx::MeshImportOptions{}, &content, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        // This is the size before compression, also when compress is set.
        bytes = content.size();
        if (compress) {
            std::vector<uint8_t> entry = qx::compressEntry(content.data(), content.size());
            benchmark::DoNotOptimize(entry.data());
        }
        benchmark::DoNotOptimize(content.data());
    }
    state.counters["content_bytes"] = double(bytes);
    state.counters["triangles"] = 2.0 * kColumns * kRows;
}

void BM_MeshImportObj100kTriangles(benchmark::State& state) { benchImport(state, "obj", false); }
void BM_MeshImportGlb100kTriangles(benchmark::State& state) { benchImport(state, "glb", false); }
void BM_MeshImportPlyNoNormals100kTriangles(benchmark::State& state) { benchImport(state, "ply", false); }
// What qxpack mesh does apart from writing the file: import, then compress the entry.
void BM_MeshImportObjAndCompress100kTriangles(benchmark::State& state) { benchImport(state, "obj", true); }
// The reading runs in a child process, whose processor time the benchmark cannot see: the
// clock on the wall is the measure.
BENCHMARK(BM_MeshImportObj100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshImportGlb100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshImportPlyNoNormals100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshImportObjAndCompress100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The files stay in /tmp until the process ends.
struct RemoveFiles {
    ~RemoveFiles() {
        // The paths are built afresh because the strings in modelFile, created after this object,
        // are already destroyed when it runs. The names must match those used there; removing a
        // file that does not exist simply fails.
        for (const char* name : {"grid.obj", "grid.glb", "grid.ply"}) std::remove(benchPath(name).c_str());
    }
} remove_files;

}   // namespace
