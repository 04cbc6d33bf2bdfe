// Mesh import through the Open Asset Import Library: the library reads the file, checks what it
// read and splits polygons into triangles; smooth normals, placing, merging, sharing equal
// corners, the capacity check and the mesh file's layout are done here.
#include "mesh_import.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <unordered_map>

#ifdef QX_HAVE_ASSIMP
#include "sandbox.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/importerdesc.h>
#include <assimp/BaseImporter.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include "files.h"

namespace qx {

namespace {

constexpr int kMaxSets = 4;                // coordinate sets a mesh file holds
constexpr unsigned kDefaultSeconds = 60;   // processor time the reading may take
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Checks the options the caller gives; false with the reason in *error.
bool optionsValid(const MeshImportOptions& options, std::string* error) {
    if (options.uv_sets < 0 || options.uv_sets > kMaxSets) {
        *error = "coordinate sets must be 1 to 4, not " + std::to_string(options.uv_sets);
        return false;
    }
    if (!(options.scale >= 0.0f) || !std::isfinite(options.scale)) {
        *error = "the scale must be a finite number above 0";
        return false;
    }
    for (float degrees : options.rotate)
        if (!std::isfinite(degrees)) {
            *error = "a rotation must be a finite number of degrees";
            return false;
        }
    if (options.max_bytes > kMeshFileMaxBytes) {
        *error = "a mesh file holds at most " + std::to_string(kMeshFileMaxBytes) + " bytes";
        return false;
    }
    return true;
}

bool parseSets(const char* text, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxSets) return false;
    *out = static_cast<int>(value);
    return true;
}

bool parseNumber(const char* text, const char** end, float* out) {
    char* stop = nullptr;
    const double value = std::strtod(text, &stop);
    if (stop == text || !std::isfinite(static_cast<float>(value))) return false;
    *out = static_cast<float>(value);
    *end = stop;
    return true;
}

bool parseScale(const char* text, float* out) {
    const char* end = nullptr;
    float value = 0.0f;
    if (!parseNumber(text, &end, &value) || *end != '\0' || !(value > 0.0f)) return false;
    *out = value;
    return true;
}

// "X", "X,Y" or "X,Y,Z" degrees; the axes left out are 0.
bool parseRotation(const char* text, float out[3]) {
    float degrees[3] = {0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis) {
        const char* end = nullptr;
        if (!parseNumber(text, &end, &degrees[axis])) return false;
        if (*end == '\0') {
            std::copy(degrees, degrees + 3, out);
            return true;
        }
        if (*end != ',') return false;
        text = end + 1;
    }
    return false;
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A coordinate for the summary: up to four decimals, no trailing zeros.
std::string shortNumber(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", double(value));
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

}   // namespace

int meshImportParseOption(int count, const char* const* args, int at, MeshImportOptions* options, std::string* error) {
    const char* arg = args[at];
    const char* value = at + 1 < count ? args[at + 1] : nullptr;
    if (std::strcmp(arg, "--center") == 0) {
        options->center = true;
        return 1;
    }
    if (std::strcmp(arg, "--uv-sets") == 0) {
        if (value && parseSets(value, &options->uv_sets)) return 2;
        *error = "--uv-sets takes 1 to 4";
        return -1;
    }
    if (std::strcmp(arg, "--mesh") == 0) {
        if (value) {
            options->mesh_name = value;
            return 2;
        }
        *error = "--mesh takes a mesh name";
        return -1;
    }
    if (std::strcmp(arg, "--scale") == 0) {
        if (value && parseScale(value, &options->scale)) return 2;
        *error = "--scale takes a number above 0";
        return -1;
    }
    if (std::strcmp(arg, "--rotate") == 0) {
        if (value && parseRotation(value, options->rotate)) return 2;
        *error = "--rotate takes degrees about x, y and z: X,Y,Z";
        return -1;
    }
    return 0;
}

bool meshImportSummarize(const std::vector<uint8_t>& mesh_file, MeshImportSummary* summary) {
    if (mesh_file.size() < 5) return false;
    const uint64_t vertices = readU32(mesh_file.data());
    const int sets = mesh_file[4];
    const uint64_t vertex_bytes = vertices * (24 + 8 * uint64_t(sets));
    if (sets < 1 || sets > kMaxSets || vertex_bytes > mesh_file.size() - 5 ||
        (mesh_file.size() - 5 - vertex_bytes) % 12 != 0)
        return false;
    MeshImportSummary out{};
    out.vertex_count = uint32_t(vertices);
    out.triangle_count = uint32_t((mesh_file.size() - 5 - vertex_bytes) / 12);
    out.texcoord_sets = sets;
    for (uint64_t v = 0; v < vertices; ++v)
        for (int k = 0; k < 3; ++k) {
            float value;
            std::memcpy(&value, &mesh_file[5 + 12 * v + 4 * uint64_t(k)], 4);
            out.low[k] = v == 0 ? value : std::min(out.low[k], value);
            out.high[k] = v == 0 ? value : std::max(out.high[k], value);
        }
    *summary = out;
    return true;
}

std::string meshImportSummaryLine(const MeshImportSummary& summary) {
    const auto counted = [](uint32_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    std::string line = counted(summary.vertex_count, "vertex", "vertices") + ", " +
                       counted(summary.triangle_count, "triangle", "triangles") + ", " +
                       counted(uint32_t(summary.texcoord_sets), "coordinate set", "coordinate sets") + ";";
    const char* const axes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k)
        line += std::string(k ? ", " : " ") + axes[k] + " " + shortNumber(summary.low[k]) + " to " +
                shortNumber(summary.high[k]);
    line += " (size " + shortNumber(summary.high[0] - summary.low[0]) + " x " +
            shortNumber(summary.high[1] - summary.low[1]) + " x " + shortNumber(summary.high[2] - summary.low[2]) + ")";
    return line;
}

#ifdef QX_HAVE_ASSIMP

namespace {

// ---- Placing ------------------------------------------------------------------------------

// A node transform in double precision: row-major, the last row (0, 0, 0, 1) implied.
struct Placement {
    double m[3][4];        // x' = m[0][0]·x + m[0][1]·y + m[0][2]·z + m[0][3], and so on
    double normal[3][3];   // inverse transpose of the 3 × 3 part, for normals
    bool mirrors;          // the 3 × 3 part has a negative determinant: triangles are turned over
    unsigned mesh;         // index into the scene's meshes
};

void placementIdentity(Placement* p, unsigned mesh) {
    std::memset(p, 0, sizeof(*p));
    for (int i = 0; i < 3; ++i) p->m[i][i] = p->normal[i][i] = 1.0;
    p->mesh = mesh;
}

// parent · child, both as 3 × 4 matrices with the implied last row.
void placementCompose(const double parent[3][4], const aiMatrix4x4& child, double out[3][4]) {
    const double c[4][4] = {{child.a1, child.a2, child.a3, child.a4},
                            {child.b1, child.b2, child.b3, child.b4},
                            {child.c1, child.c2, child.c3, child.c4},
                            {child.d1, child.d2, child.d3, child.d4}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] =
                parent[i][0] * c[0][j] + parent[i][1] * c[1][j] + parent[i][2] * c[2][j] + parent[i][3] * c[3][j];
}

// Fills the normal matrix and the mirror flag from m. A singular transform gives non-finite
// normals, which the corner step replaces by the triangle's own.
void placementFinish(Placement* p) {
    const double(*a)[4] = p->m;
    const double cof[3][3] = {{a[1][1] * a[2][2] - a[1][2] * a[2][1], a[1][2] * a[2][0] - a[1][0] * a[2][2],
                               a[1][0] * a[2][1] - a[1][1] * a[2][0]},
                              {a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
                               a[0][1] * a[2][0] - a[0][0] * a[2][1]},
                              {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
                               a[0][0] * a[1][1] - a[0][1] * a[1][0]}};
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    // The inverse transpose is the cofactor matrix over the determinant; the length of a normal
    // is restored afterwards, so only the sign of the determinant matters.
    const double sign = det < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p->normal[i][j] = det == 0.0 ? NAN : sign * cof[i][j];
    p->mirrors = det < 0.0;
}

// Every (mesh, transform) pair of the node tree, depth first, a node's own meshes before its
// children. Walked with an explicit stack: a file may nest nodes deeper than the call stack.
std::vector<Placement> placementsOf(const aiScene* scene) {
    struct Pending {
        const aiNode* node;
        double parent[3][4];
    };
    std::vector<Placement> out;
    std::vector<Pending> stack(1);
    stack[0].node = scene->mRootNode;
    std::memset(stack[0].parent, 0, sizeof(stack[0].parent));
    for (int i = 0; i < 3; ++i) stack[0].parent[i][i] = 1.0;
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        if (!pending.node) continue;
        Placement here;
        placementIdentity(&here, 0);
        placementCompose(pending.parent, pending.node->mTransformation, here.m);
        placementFinish(&here);
        for (unsigned k = 0; k < pending.node->mNumMeshes; ++k) {
            if (pending.node->mMeshes[k] >= scene->mNumMeshes) continue;
            here.mesh = pending.node->mMeshes[k];
            out.push_back(here);
        }
        // Pushed in reverse so that the first child is walked first.
        for (unsigned k = pending.node->mNumChildren; k-- > 0;) {
            Pending child;
            child.node = pending.node->mChildren[k];
            std::memcpy(child.parent, here.m, sizeof(here.m));
            stack.push_back(child);
        }
    }
    return out;
}

// ---- Building -----------------------------------------------------------------------------

unsigned fileSets(const aiMesh* mesh) {
    unsigned sets = 0;
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k)
        if (mesh->mTextureCoords[k]) ++sets;
    return sets;
}

unsigned triangleCount(const aiMesh* mesh) {
    unsigned count = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        if (mesh->mFaces[f].mNumIndices == 3) ++count;
    return count;
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The mesh being built: its distinct vertices as words (position, normal, the sets' s and t,
// as float bits) and its indices, with an open-addressing table from a vertex's words to its
// number.
struct MeshBuilder {
    int sets = 1;                    // coordinate sets per vertex
    int stride = 8;                  // words per vertex: 6 + 2 · sets
    uint64_t triangle_total = 0;     // triangles the finished mesh will have (for the limit)
    uint64_t max_bytes = 0;          // content limit
    uint32_t vertex_limit = 0;       // most vertices that fit beside triangle_total
    std::vector<uint32_t> words;     // stride words per vertex, in numbering order
    std::vector<uint32_t> indices;   // three per triangle
    std::vector<uint32_t> slots;     // vertex number + 1, 0 = empty; size a power of two
    uint32_t vertex_count = 0;
};

void builderStart(MeshBuilder* b, int sets, uint64_t triangles, uint64_t max_bytes) {
    b->sets = sets;
    b->stride = 6 + 2 * sets;
    b->triangle_total = triangles;
    b->max_bytes = max_bytes;
    const uint64_t room = max_bytes - 5 - 12 * triangles;   // the caller checked it is not negative
    b->vertex_limit = static_cast<uint32_t>(std::min<uint64_t>(room / (4 * uint64_t(b->stride)), 0xFFFFFFFFu));
    b->indices.reserve(static_cast<size_t>(3 * triangles));
    b->slots.assign(1024, 0);
}

uint64_t wordsHash(const uint32_t* w, int count) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; ++i) {
        h ^= w[i];
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

void builderGrow(MeshBuilder* b) {
    std::vector<uint32_t> slots(b->slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t v = 0; v < b->vertex_count; ++v) {
        size_t at = wordsHash(&b->words[size_t(v) * b->stride], b->stride) & mask;
        while (slots[at]) at = (at + 1) & mask;
        slots[at] = v + 1;
    }
    b->slots.swap(slots);
}

// Adds one corner (stride words); false when a new vertex would not fit the mesh file.
bool builderAddCorner(MeshBuilder* b, const uint32_t* corner) {
    const size_t mask = b->slots.size() - 1;
    size_t at = wordsHash(corner, b->stride) & mask;
    for (; b->slots[at]; at = (at + 1) & mask) {
        const uint32_t v = b->slots[at] - 1;
        if (std::memcmp(&b->words[size_t(v) * b->stride], corner, 4 * size_t(b->stride)) == 0) {
            b->indices.push_back(v);
            return true;
        }
    }
    if (b->vertex_count >= b->vertex_limit) return false;
    b->words.insert(b->words.end(), corner, corner + b->stride);
    b->slots[at] = b->vertex_count + 1;
    b->indices.push_back(b->vertex_count++);
    if (2 * size_t(b->vertex_count) > b->slots.size()) builderGrow(b);
    return true;
}

struct Vec3 {
    double x, y, z;
};

Vec3 unitOr(Vec3 v, Vec3 fallback) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 1e-30) || !std::isfinite(length)) return fallback;
    return Vec3{v.x / length, v.y / length, v.z / length};
}

// Smooth normals for a mesh the file gives none: at each position, the sum of the normals of
// the triangles around it, each as long as its triangle is large (so a sliver counts little).
// Corners are grouped by position, not by vertex: files that list a vertex per corner and files
// that share vertices smooth alike. The sums are made unit length when the corners are placed.
std::vector<aiVector3D> smoothNormals(const aiMesh* mesh) {
    struct Key {
        uint32_t x, y, z;   // the position's float bits, -0 counted as +0
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = (uint64_t(k.x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full) ^
                         (uint64_t(k.z) * 0x165667B19E3779F9ull);
            return size_t(h ^ (h >> 29));
        }
    };
    const unsigned count = mesh->mNumVertices;
    std::vector<uint32_t> group(count);
    std::unordered_map<Key, uint32_t, KeyHash> groups;
    groups.reserve(count);
    for (unsigned v = 0; v < count; ++v) {
        const aiVector3D& p = mesh->mVertices[v];
        const Key key{floatBits(p.x + 0.0f), floatBits(p.y + 0.0f), floatBits(p.z + 0.0f)};
        group[v] = groups.emplace(key, uint32_t(groups.size())).first->second;
    }
    std::vector<double> sums(3 * groups.size(), 0.0);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3 || face.mIndices[0] >= count || face.mIndices[1] >= count ||
            face.mIndices[2] >= count)
            continue;
        const aiVector3D& a = mesh->mVertices[face.mIndices[0]];
        const aiVector3D& b = mesh->mVertices[face.mIndices[1]];
        const aiVector3D& c = mesh->mVertices[face.mIndices[2]];
        const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double w[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        for (int k = 0; k < 3; ++k) {
            double* sum = &sums[3 * size_t(group[face.mIndices[k]])];
            sum[0] += n[0];
            sum[1] += n[1];
            sum[2] += n[2];
        }
    }
    std::vector<aiVector3D> normals(count);
    for (unsigned v = 0; v < count; ++v) {
        const double* sum = &sums[3 * size_t(group[v])];
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        // Unit length here so that float keeps the direction of very small or large sums; zero
        // stays zero and takes the triangle's own normal later.
        if (length > 0 && std::isfinite(length))
            normals[v] = aiVector3D(float(sum[0] / length), float(sum[1] / length), float(sum[2] / length));
    }
    return normals;
}

// Adds the triangles of one placed mesh. Returns false with *error set when a value is not
// finite or the vertices outgrow the mesh file.
bool builderAddMesh(MeshBuilder* b, const aiMesh* mesh, const aiVector3D* normals, const Placement& place,
                    const std::string& path, std::string* error) {
    // The file's sets in order, null where the mesh lacks one (then set 0, or zeros).
    const aiVector3D* sets[kMaxSets] = {};
    int found = 0;
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS && found < kMaxSets; ++k)
        if (mesh->mTextureCoords[k]) sets[found++] = mesh->mTextureCoords[k];
    for (int s = found; s < kMaxSets; ++s) sets[s] = sets[0];

    const double(*m)[4] = place.m;
    const double(*n)[3] = place.normal;
    uint32_t corner[3][6 + 2 * kMaxSets];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) continue;
        unsigned order[3] = {face.mIndices[0], face.mIndices[1], face.mIndices[2]};
        if (place.mirrors) std::swap(order[1], order[2]);
        Vec3 p[3];
        for (int c = 0; c < 3; ++c) {
            if (order[c] >= mesh->mNumVertices) {
                *error = path + ": a triangle names vertex " + std::to_string(order[c]) + " of " +
                         std::to_string(mesh->mNumVertices);
                return false;
            }
            const aiVector3D& v = mesh->mVertices[order[c]];
            p[c] = Vec3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
                        m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
                        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
        }
        // The triangle's own normal, for corners whose normal is zero or missing.
        const Vec3 u{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
        const Vec3 w{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
        const Vec3 face_normal =
            unitOr(Vec3{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x}, Vec3{0, 1, 0});
        for (int c = 0; c < 3; ++c) {
            uint32_t* out = corner[c];
            const float position[3] = {static_cast<float>(p[c].x), static_cast<float>(p[c].y),
                                       static_cast<float>(p[c].z)};
            Vec3 normal = face_normal;
            {
                const aiVector3D& fn = normals[order[c]];
                const bool given = fn.x != 0.0f || fn.y != 0.0f || fn.z != 0.0f;
                if (given)
                    normal = unitOr(Vec3{n[0][0] * fn.x + n[0][1] * fn.y + n[0][2] * fn.z,
                                         n[1][0] * fn.x + n[1][1] * fn.y + n[1][2] * fn.z,
                                         n[2][0] * fn.x + n[2][1] * fn.y + n[2][2] * fn.z},
                                    face_normal);
            }
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(position[k])) {
                    *error = path + ": a position is not a finite number (vertex " + std::to_string(order[c]) +
                             " of mesh \"" + mesh->mName.C_Str() + "\")";
                    return false;
                }
                out[k] = floatBits(position[k]);
            }
            out[3] = floatBits(static_cast<float>(normal.x));
            out[4] = floatBits(static_cast<float>(normal.y));
            out[5] = floatBits(static_cast<float>(normal.z));
            for (int s = 0; s < b->sets; ++s) {
                float st[2] = {0.0f, 0.0f};
                if (sets[s]) {
                    const aiVector3D& t = sets[s][order[c]];
                    st[0] = t.x;
                    st[1] = 1.0f - t.y;
                    if (!std::isfinite(st[0]) || !std::isfinite(st[1])) {
                        *error = path + ": a texture coordinate is not a finite number (vertex " +
                                 std::to_string(order[c]) + " of mesh \"" + mesh->mName.C_Str() + "\")";
                        return false;
                    }
                }
                out[6 + 2 * s] = floatBits(st[0]);
                out[7 + 2 * s] = floatBits(st[1]);
            }
        }
        for (int c = 0; c < 3; ++c) {
            if (!builderAddCorner(b, corner[c])) {
                *error = path + ": more than " + std::to_string(b->vertex_limit) + " vertices (with " +
                         std::to_string(b->sets) + (b->sets == 1 ? " coordinate set and " : " coordinate sets and ") +
                         std::to_string(b->triangle_total) + " triangles) are over a mesh file's capacity of " +
                         std::to_string(b->max_bytes) + " bytes";
                return false;
            }
        }
    }
    return true;
}

// rotate, then scale, then center, on the built positions (and rotate on the normals).
void builderFit(MeshBuilder* b, const float rotate[3], float scale, bool center) {
    const size_t stride = b->stride;
    auto at = [&](uint32_t v, int k) -> float {
        float value;
        std::memcpy(&value, &b->words[v * stride + k], 4);
        return value;
    };
    auto put = [&](uint32_t v, int k, float value) { b->words[v * stride + k] = floatBits(value); };
    for (int axis = 0; axis < 3; ++axis) {
        if (rotate[axis] == 0.0f) continue;
        // Whole quarter turns are exact: a model stood up keeps its coordinates' bits.
        const double degrees = std::fmod(double(rotate[axis]), 360.0);
        const double quarter = degrees / 90.0;
        double c = std::cos(degrees * kRadiansPerDegree), s = std::sin(degrees * kRadiansPerDegree);
        if (quarter == std::floor(quarter)) {
            const int turns = (int(quarter) % 4 + 4) % 4;
            const double cosines[4] = {1, 0, -1, 0}, sines[4] = {0, 1, 0, -1};
            c = cosines[turns];
            s = sines[turns];
        }
        // The two coordinates that turn: y, z about x; z, x about y; x, y about z.
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        for (uint32_t v = 0; v < b->vertex_count; ++v)
            for (int first : {0, 3}) {   // the position, then the normal
                const double a = at(v, first + i), d = at(v, first + j);
                put(v, first + i, static_cast<float>(c * a - s * d));
                put(v, first + j, static_cast<float>(s * a + c * d));
            }
    }
    if (scale != 0.0f && scale != 1.0f)
        for (uint32_t v = 0; v < b->vertex_count; ++v)
            for (int k = 0; k < 3; ++k) put(v, k, at(v, k) * scale);
    if (center && b->vertex_count > 0) {
        for (int k = 0; k < 3; ++k) {
            float low = at(0, k), high = low;
            for (uint32_t v = 1; v < b->vertex_count; ++v) {
                low = std::min(low, at(v, k));
                high = std::max(high, at(v, k));
            }
            const double middle = (double(low) + double(high)) / 2.0;
            for (uint32_t v = 0; v < b->vertex_count; ++v) put(v, k, static_cast<float>(double(at(v, k)) - middle));
        }
    }
}

// The positions after fitting must still be finite (a large scale can overflow them).
bool builderFinite(const MeshBuilder& b, const std::string& path, std::string* error) {
    for (uint32_t v = 0; v < b.vertex_count; ++v)
        for (int k = 0; k < 3; ++k) {
            float value;
            std::memcpy(&value, &b.words[size_t(v) * b.stride + k], 4);
            if (!std::isfinite(value)) {
                *error = path + ": a position is not a finite number after scaling";
                return false;
            }
        }
    return true;
}

void putU32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

// Lays the mesh file out: V, T, positions, sets, normals, indices.
void builderWrite(const MeshBuilder& b, std::vector<uint8_t>* out) {
    const size_t v = b.vertex_count;
    const size_t stride = b.stride;
    out->assign(5 + (24 + 8 * size_t(b.sets)) * v + 4 * b.indices.size(), 0);
    uint8_t* p = out->data();
    putU32(p, b.vertex_count);
    p[4] = static_cast<uint8_t>(b.sets);
    p += 5;
    auto column = [&](int first, int count) {
        for (size_t i = 0; i < v; ++i)
            for (int k = 0; k < count; ++k, p += 4) putU32(p, b.words[i * stride + first + k]);
    };
    column(0, 3);
    for (int s = 0; s < b.sets; ++s) column(6 + 2 * s, 2);
    column(3, 3);
    for (uint32_t index : b.indices) {
        putU32(p, index);
        p += 4;
    }
}

// ---- Reading the file ---------------------------------------------------------------------

// A file the library reads, with a budget: some of its readers, given a damaged file, go back
// to the start and read it again without end. Reading more than kRereads times the file's size
// (plus a little for small files) ends the import with a one-line reason instead of a hang.
constexpr uint64_t kRereads = 16;

class BudgetedStream : public Assimp::IOStream {
public:
    explicit BudgetedStream(Assimp::IOStream* inner)
        : inner_(inner), budget_(kRereads * uint64_t(inner->FileSize()) + (64u << 10)) {}
    ~BudgetedStream() override { delete inner_; }
    size_t Read(void* buffer, size_t size, size_t count) override {
        const size_t got = inner_->Read(buffer, size, count);
        spent_ += uint64_t(got) * size + 1;   // a read that gets nothing still costs
        if (spent_ > budget_)
            throw std::runtime_error("the reader went over the file more than " + std::to_string(kRereads) +
                                     " times: the file is damaged");
        return got;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override { return inner_->Seek(offset, origin); }
    size_t Tell() const override { return inner_->Tell(); }
    size_t FileSize() const override { return inner_->FileSize(); }
    void Flush() override {}

private:
    Assimp::IOStream* inner_;   // owned
    uint64_t budget_;           // bytes (and calls) allowed
    uint64_t spent_ = 0;
};

// The library's file access, narrowed to reading, with a budget, the model file and files
// inside its directory (links followed): a model names the files it needs (glTF buffers, OBJ material libraries),
// and those names must not reach anything else ("../../home/me/.ssh/id_rsa" as a buffer would
// otherwise end up in the mesh). This adapter is the library's interface for file access.
class ModelDirectoryFiles : public Assimp::DefaultIOSystem {
public:
    explicit ModelDirectoryFiles(const char* model_path) {
        char* resolved = ::realpath(model_path, nullptr);
        if (!resolved) return;   // nothing is inside: the library reports the file as missing
        directory_ = qx::pathDirectory(resolved);
        std::free(resolved);
    }
    bool Exists(const char* file) const override { return inside(file) && DefaultIOSystem::Exists(file); }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (!mode || std::strpbrk(mode, "wa+") || !inside(file)) return nullptr;
        Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
        return stream ? new BudgetedStream(stream) : nullptr;
    }

private:
    bool inside(const char* file) const {
        if (directory_.empty() || !file) return false;
        char* resolved = ::realpath(file, nullptr);
        if (!resolved) return false;
        const bool within = std::strncmp(resolved, directory_.c_str(), directory_.size()) == 0;
        std::free(resolved);
        return within;
    }
    std::string directory_;   // the model's directory, resolved, ending in '/'
};

// The file's extension, lower case with its dot (".obj"); empty without one.
std::string modelExtension(const char* path) {
    std::string name = qx::pathBaseName(path);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// What an author can try when a reader refuses a file: most often its name says another format
// than its bytes hold.
std::string readerAdvice(const std::string& extension) {
    return "is it really a " + extension +
           " file? Export the model again from a modelling program (glTF, .gltf or .glb, keeps the most), "
           "then convert it with qxpack mesh";
}

// The importer's last error as one line after the path, naming the reader that gave it and
// what to try.
std::string importerError(const Assimp::Importer& importer, const char* path) {
    const char* reason = importer.GetErrorString();
    std::string line = std::string(path) + ": ";
    const std::string extension = modelExtension(path);
    const size_t index = extension.empty() ? ~size_t(0) : importer.GetImporterIndex(extension.c_str());
    const aiImporterDesc* desc = index == ~size_t(0) ? nullptr : importer.GetImporterInfo(index);
    const bool exists = importer.GetIOHandler() && importer.GetIOHandler()->Exists(path);
    if (desc && desc->mName && exists)
        line += std::string("the model reader for ") + extension + " files (Assimp's " + desc->mName + ") failed: ";
    line += reason && *reason ? reason : "the file cannot be read";
    while (!line.empty() &&
           (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || (desc && exists && line.back() == '.')))
        line.pop_back();
    if (desc && exists) line += ": " + readerAdvice(extension);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// The readers the library would try for the file are those that claim its extension. When
// several claim it and none recognises the content, the library goes on to try every reader
// it has on the bytes, and some of those, handed another format, take its numbers for counts
// and sizes (gigabytes allocated for a 142-byte file). A file is read only by a reader of its
// extension; false with *error otherwise.
bool readerKnown(const Assimp::Importer& importer, const char* path, std::string* error) {
    std::string name = qx::pathBaseName(path);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<size_t> claimants;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc* desc = importer.GetImporterInfo(i);
        if (!desc || !desc->mFileExtensions) continue;
        const std::string list = desc->mFileExtensions;
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos) end = list.size();
            const std::string suffix = "." + list.substr(at, end - at);
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                claimants.push_back(i);
                break;
            }
            at = end + 1;
        }
    }
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    if (claimants.empty()) {
        *error =
            std::string(path) + ": no model reader for " +
            (extension.empty() ? std::string("a file without an extension") : "the extension \"" + extension + "\"");
        return false;
    }
    if (claimants.size() == 1) return true;   // the library reads with it without asking
    for (size_t i : claimants)
        if (importer.GetImporter(i)->CanRead(path, importer.GetIOHandler(), true)) return true;
    *error =
        std::string(path) + ": not a " + extension + " file any model reader recognises: " + readerAdvice(extension);
    return false;
}

// Some readers declare polygons in a mesh that has none, or leave faces without corners, and
// the library's polygon splitting stops the program when a mesh's declared kinds and its faces
// disagree: faces without corners are refused and the kinds are set from the faces.
bool facesCheck(aiScene* scene, const char* path, std::string* error) {
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        aiMesh* mesh = scene->mMeshes[m];
        unsigned types = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned n = mesh->mFaces[f].mNumIndices;
            if (n == 0) {
                *error = std::string(path) + ": face " + std::to_string(f) + " of mesh " + std::to_string(m) +
                         " has no corners: the file is damaged";
                return false;
            }
            types |= n == 1   ? aiPrimitiveType_POINT
                     : n == 2 ? aiPrimitiveType_LINE
                     : n == 3 ? aiPrimitiveType_TRIANGLE
                              : aiPrimitiveType_POLYGON;
        }
        mesh->mPrimitiveTypes = types;
    }
    return true;
}

// A binary glTF states the lengths of its chunks, and the library's reader allocates what they
// say before it looks at the file's size: the lengths must fit the file.
bool glbLengthsFit(const char* path, std::string* error) {
    FILE* file = qx::fileOpen(path, "rb");
    if (!file) return true;   // the library says it cannot open it
    uint8_t header[12];
    bool fits = true;
    if (std::fread(header, 1, 12, file) == 12 && std::memcmp(header, "glTF", 4) == 0 &&
        std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        const uint64_t size = end < 0 ? 0 : uint64_t(end);
        for (uint64_t at = 12; fits && at + 8 <= size;) {
            uint8_t chunk[4];
            if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(chunk, 1, 4, file) != 4) break;
            const uint64_t length =
                uint64_t(chunk[0]) | uint64_t(chunk[1]) << 8 | uint64_t(chunk[2]) << 16 | uint64_t(chunk[3]) << 24;
            fits = at + 8 + length <= size;
            at += 8 + ((length + 3) & ~uint64_t(3));
        }
    }
    std::fclose(file);
    if (!fits) *error = std::string(path) + ": a chunk of the binary glTF runs past the end of the file";
    return fits;
}

// Reads and checks the file, then splits polygons into triangles; null with *error set.
const aiScene* sceneRead(Assimp::Importer* importer, const char* path, std::string* error) {
    importer->SetIOHandler(new ModelDirectoryFiles(path));   // the importer owns and deletes it
    // A missing file is left to the library, which says so in its own words.
    if (importer->GetIOHandler()->Exists(path) && (!glbLengthsFit(path, error) || !readerKnown(*importer, path, error)))
        return nullptr;
    const aiScene* scene = importer->ReadFile(path, aiProcess_ValidateDataStructure);
    if (!scene) {
        *error = importerError(*importer, path);
        return nullptr;
    }
    // The scene belongs to the importer, whose own steps change it in place as well.
    if (!facesCheck(const_cast<aiScene*>(scene), path, error)) return nullptr;
    scene = importer->ApplyPostProcessing(aiProcess_Triangulate);
    if (!scene) *error = importerError(*importer, path);
    return scene;
}

// The mesh that name chooses: a mesh of that name, or "#N" for the mesh at position N when no
// mesh has the name. False with *error when none or several match.
bool meshChoose(const aiScene* scene, const std::string& path, const char* name, unsigned* out, std::string* error) {
    unsigned matches = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        if (std::strcmp(scene->mMeshes[i]->mName.C_Str(), name) != 0) continue;
        if (matches++ == 0) *out = i;
    }
    if (matches == 1) return true;
    if (matches > 1) {
        *error = path + ": " + std::to_string(matches) + " meshes are named \"" + name + "\"; choose one as \"#" +
                 std::to_string(*out) + "\"";
        return false;
    }
    if (name[0] == '#' && name[1] >= '0' && name[1] <= '9') {
        char* end = nullptr;
        const unsigned long index = std::strtoul(name + 1, &end, 10);
        if (*end == '\0' && index < scene->mNumMeshes) {
            *out = static_cast<unsigned>(index);
            return true;
        }
    }
    *error = path + ": no mesh named \"" + name + "\" (the file has " + std::to_string(scene->mNumMeshes) +
             (scene->mNumMeshes == 1 ? " mesh)" : " meshes)");
    return false;
}

// Converts the placements into a mesh file.
bool meshBuild(const aiScene* scene, const std::vector<Placement>& placements, const MeshImportOptions& options,
               const std::string& path, std::vector<uint8_t>* mesh_file, std::string* error) {
    uint64_t triangles = 0;
    unsigned file_sets = 0;
    for (const Placement& place : placements) {
        const aiMesh* mesh = scene->mMeshes[place.mesh];
        triangles += triangleCount(mesh);
        file_sets = std::max(file_sets, fileSets(mesh));
    }
    if (triangles == 0) {
        *error = path + ": no triangles";
        return false;
    }
    const uint64_t max_bytes = options.max_bytes ? options.max_bytes : kMeshFileMaxBytes;
    const int sets = options.uv_sets ? options.uv_sets : std::max(1, std::min<int>(file_sets, kMaxSets));
    // Room for the triangles beside at least one vertex.
    const uint64_t one_vertex = 5 + 24 + 8 * uint64_t(sets);
    const uint64_t room = max_bytes < one_vertex ? 0 : (max_bytes - one_vertex) / 12;
    if (triangles > room) {
        *error = path + ": " + std::to_string(triangles) + " triangles are over a mesh file's capacity of " +
                 std::to_string(max_bytes) + " bytes (room for " + std::to_string(room) + ")";
        return false;
    }
    MeshBuilder builder;
    builderStart(&builder, sets, triangles, max_bytes);
    std::vector<std::vector<aiVector3D>> computed(scene->mNumMeshes);   // smooth normals, once per mesh
    for (const Placement& place : placements) {
        const aiMesh* mesh = scene->mMeshes[place.mesh];
        if (!mesh->mNormals && computed[place.mesh].empty()) computed[place.mesh] = smoothNormals(mesh);
        const aiVector3D* normals = mesh->mNormals ? mesh->mNormals : computed[place.mesh].data();
        if (!builderAddMesh(&builder, mesh, normals, place, path, error)) return false;
    }
    builderFit(&builder, options.rotate, options.scale, options.center);
    if (!builderFinite(builder, path, error)) return false;
    builderWrite(builder, mesh_file);
    return true;
}

// ---- Reading in a child process ------------------------------------------------------------
//
// The library's readers trust the files they read further than a tool may: damaged files have
// been seen to stop the program on an internal check, to overflow the stack on deep node trees
// and to allocate without bound. The reading therefore runs in the sandbox.

using Work = bool (*)(const char* path, const MeshImportOptions& options, std::vector<uint8_t>* out,
                      std::string* error);

struct WorkCall {
    Work work;
    const char* path;
    const MeshImportOptions* options;
};

bool workCall(void* user, std::vector<uint8_t>* out, std::string* error) {
    const WorkCall* call = static_cast<const WorkCall*>(user);
    return call->work(call->path, *call->options, out, error);
}

// Runs work in the sandbox (or here, for the fuzz target); its output or its error line come
// back as if it had run here.
bool isolated(Work work, const char* path, const MeshImportOptions& options, std::vector<uint8_t>* out,
              std::string* error) {
    WorkCall call = {work, path, &options};
    if (options.same_process) return qx::sandboxInProcess(workCall, &call, path, out, error);
    qx::SandboxLimits limits{};
    limits.what = "the model reader";
    limits.cpu_seconds = options.max_seconds ? options.max_seconds : kDefaultSeconds;
    // The largest mesh file twice over, and room for the library's own tables.
    limits.memory_floor = 2 * uint64_t(kMeshFileMaxBytes) + (uint64_t(1) << 30);
    limits.max_output = uint64_t(kMeshFileMaxBytes) + (1u << 20);
    return qx::sandboxRun(workCall, &call, limits, path, out, error);
}

// ---- The work ------------------------------------------------------------------------------

bool importWork(const char* path, const MeshImportOptions& options, std::vector<uint8_t>* mesh_file,
                std::string* error) {
    Assimp::Importer importer;
    const aiScene* scene = sceneRead(&importer, path, error);
    if (!scene) return false;
    std::vector<Placement> placements;
    if (options.mesh_name) {
        unsigned chosen = 0;
        if (!meshChoose(scene, path, options.mesh_name, &chosen, error)) return false;
        placements.resize(1);
        placementIdentity(&placements[0], chosen);
    } else {
        placements = placementsOf(scene);
    }
    return meshBuild(scene, placements, options, path, mesh_file, error);
}

void putBytes(std::vector<uint8_t>* out, const void* data, size_t size) {
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The list as bytes: per mesh the name's length and bytes, then the four counts.
bool listWork(const char* path, const MeshImportOptions&, std::vector<uint8_t>* out, std::string* error) {
    Assimp::Importer importer;
    const aiScene* scene = sceneRead(&importer, path, error);
    if (!scene) return false;
    const std::vector<Placement> placements = placementsOf(scene);
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        MeshImportInfo info;
        info.name = mesh->mName.C_Str();
        info.triangle_count = triangleCount(mesh);
        info.texcoord_sets = static_cast<int>(fileSets(mesh));
        info.placements = 0;
        for (const Placement& place : placements) info.placements += place.mesh == i;
        info.vertex_count = 0;
        const int sets = std::max(1, std::min<int>(info.texcoord_sets, kMaxSets));
        if (info.triangle_count > 0 && uint64_t(info.triangle_count) * 12 + 5 + 24 + 8 * sets <= kMeshFileMaxBytes) {
            Placement alone;
            placementIdentity(&alone, i);
            MeshBuilder builder;
            builderStart(&builder, sets, info.triangle_count, kMeshFileMaxBytes);
            const std::vector<aiVector3D> computed = mesh->mNormals ? std::vector<aiVector3D>() : smoothNormals(mesh);
            const aiVector3D* normals = mesh->mNormals ? mesh->mNormals : computed.data();
            std::string ignored;
            if (builderAddMesh(&builder, mesh, normals, alone, path, &ignored))
                info.vertex_count = builder.vertex_count;
        }
        const uint32_t name_length = static_cast<uint32_t>(info.name.size());
        putBytes(out, &name_length, 4);
        putBytes(out, info.name.data(), info.name.size());
        const uint32_t counts[4] = {info.vertex_count, info.triangle_count, uint32_t(info.texcoord_sets),
                                    info.placements};
        putBytes(out, counts, 16);
    }
    return true;
}

bool listRead(const std::vector<uint8_t>& bytes, std::vector<MeshImportInfo>* meshes) {
    std::vector<MeshImportInfo> list;
    for (size_t at = 0; at < bytes.size();) {
        uint32_t name_length = 0;
        if (bytes.size() - at < 4) return false;
        std::memcpy(&name_length, &bytes[at], 4);
        at += 4;
        if (bytes.size() - at < uint64_t(name_length) + 16) return false;
        MeshImportInfo info;
        info.name.assign(reinterpret_cast<const char*>(&bytes[at]), name_length);
        at += name_length;
        uint32_t counts[4];
        std::memcpy(counts, &bytes[at], 16);
        at += 16;
        info.vertex_count = counts[0];
        info.triangle_count = counts[1];
        info.texcoord_sets = int(counts[2]);
        info.placements = counts[3];
        list.push_back(info);
    }
    meshes->swap(list);
    return true;
}

}   // namespace

bool meshImport(const char* path, const MeshImportOptions& options, std::vector<uint8_t>* mesh_file,
                std::string* error) {
    if (!optionsValid(options, error)) return false;
    return isolated(importWork, path, options, mesh_file, error);
}

bool meshImportList(const char* path, std::vector<MeshImportInfo>* meshes, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!isolated(listWork, path, MeshImportOptions{}, &bytes, error)) return false;
    if (listRead(bytes, meshes)) return true;
    *error = std::string(path) + ": the model reader's list is damaged";
    return false;
}

bool meshImportAvailable() { return true; }

#else   // no import library in this build

namespace {
const char kNoImport[] = ": mesh conversion needs the Linux build of the tools (this build has no Assimp)";
}   // namespace

bool meshImport(const char* path, const MeshImportOptions& options, std::vector<uint8_t>*, std::string* error) {
    if (!optionsValid(options, error)) return false;
    *error = std::string(path) + kNoImport;
    return false;
}

bool meshImportList(const char* path, std::vector<MeshImportInfo>*, std::string* error) {
    *error = std::string(path) + kNoImport;
    return false;
}

bool meshImportAvailable() { return false; }

#endif

}   // namespace qx
