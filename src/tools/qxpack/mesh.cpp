// qxpack mesh: converts a Wavefront OBJ file into a compressed mesh entry.
//
// Reads "v", "vt", "vn" and "f" statements (faces of three or more corners are split into a
// fan from their first corner; corners as "p", "p/t", "p//n" or "p/t/n", negative numbers
// counting back from the latest element). Grouping, smoothing and material statements ("o",
// "g", "s", "usemtl", "mtllib") are accepted and ignored; anything else is an error naming the
// line. When no face corner names a normal, smooth normals are computed: the area-weighted
// mean of the faces around each position. Corners whose position, coordinates and normal are
// equal become one vertex.
//
// The output is the mesh file of a package: V (u32), T (u8), positions, T coordinate sets
// (copies of the file's coordinates), normals, u32 indices, little-endian, stored as a
// compressed entry. Coordinates are written as (u, 1 - v): package images are uploaded top
// row first, so this keeps a texture upright the way OBJ files expect it.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "qxpack.h"

namespace {

struct Vec3 {
    float x, y, z;   // a position or a normal
};

struct Vec2 {
    float u, v;   // texture coordinates as the file gives them
};

// One face corner as the file names it: 0-based indices, -1 = not given.
struct Corner {
    long position;   // into the positions list
    long texcoord;   // into the coordinates list, or -1
    long normal;     // into the normals list, or -1
};

struct ObjData {
    std::vector<Vec3> positions;
    std::vector<Vec2> texcoords;
    std::vector<Vec3> normals;
    std::vector<Corner> corners;   // three per triangle, fans already split
};

// Splits a line into blank-separated words.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parseFloat(const std::string& word, float* out) {
    const char* text = word.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
    *out = static_cast<float>(value);
    return true;
}

// Resolves an OBJ index (1-based, or negative counting back) against a list of count items.
// Returns false with a reason when it names nothing.
bool resolveIndex(const std::string& word, size_t count, const char* what, long* out,
                  std::string* reason) {
    const char* text = word.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) {
        *reason = "bad " + std::string(what) + " index \"" + word + "\"";
        return false;
    }
    long resolved = value > 0 ? value - 1 : static_cast<long>(count) + value;
    if (value == 0 || resolved < 0 || resolved >= static_cast<long>(count)) {
        *reason = std::string(what) + " index " + word + " names nothing (the file has " +
                  std::to_string(count) + " so far)";
        return false;
    }
    *out = resolved;
    return true;
}

bool parseCorner(const std::string& word, const ObjData& obj, Corner* corner,
                 std::string* reason) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = word.find('/', start);
        parts.push_back(word.substr(start, slash == std::string::npos ? std::string::npos
                                                                        : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.size() > 3) {
        *reason = "bad face corner \"" + word + "\"";
        return false;
    }
    corner->texcoord = -1;
    corner->normal = -1;
    if (!resolveIndex(parts[0], obj.positions.size(), "position", &corner->position, reason))
        return false;
    if (parts.size() > 1 && !parts[1].empty() &&
        !resolveIndex(parts[1], obj.texcoords.size(), "texture coordinate", &corner->texcoord,
                      reason))
        return false;
    if (parts.size() > 2 &&
        !resolveIndex(parts[2], obj.normals.size(), "normal", &corner->normal, reason))
        return false;
    return true;
}

// Parses one statement; false with a reason on bad input.
bool parseStatement(const std::vector<std::string>& words, ObjData* obj, std::string* reason) {
    const std::string& keyword = words[0];
    if (keyword == "v" || keyword == "vn") {
        if (words.size() < 4 || (keyword == "vn" && words.size() > 4) || words.size() > 5) {
            *reason = "\"" + keyword + "\" needs three numbers";
            return false;
        }
        Vec3 value;
        if (!parseFloat(words[1], &value.x) || !parseFloat(words[2], &value.y) ||
            !parseFloat(words[3], &value.z)) {
            *reason = "bad number in \"" + keyword + "\"";
            return false;
        }
        (keyword == "v" ? obj->positions : obj->normals).push_back(value);
        return true;
    }
    if (keyword == "vt") {
        if (words.size() < 2 || words.size() > 4) {
            *reason = "\"vt\" needs one to three numbers";
            return false;
        }
        Vec2 value{0.0f, 0.0f};
        float unused = 0.0f;
        if (!parseFloat(words[1], &value.u) ||
            (words.size() > 2 && !parseFloat(words[2], &value.v)) ||
            (words.size() > 3 && !parseFloat(words[3], &unused))) {
            *reason = "bad number in \"vt\"";
            return false;
        }
        obj->texcoords.push_back(value);
        return true;
    }
    if (keyword == "f") {
        if (words.size() < 4) {
            *reason = "a face needs at least three corners";
            return false;
        }
        std::vector<Corner> face(words.size() - 1);
        for (size_t i = 1; i < words.size(); i++)
            if (!parseCorner(words[i], *obj, &face[i - 1], reason)) return false;
        for (size_t i = 1; i + 1 < face.size(); i++) {
            obj->corners.push_back(face[0]);
            obj->corners.push_back(face[i]);
            obj->corners.push_back(face[i + 1]);
        }
        return true;
    }
    if (keyword == "o" || keyword == "g" || keyword == "s" || keyword == "usemtl" ||
        keyword == "mtllib")
        return true;
    *reason = "unsupported statement \"" + keyword + "\"";
    return false;
}

bool parseObj(FILE* file, const char* path, ObjData* obj, std::string* error) {
    std::string line;
    int line_number = 0;
    int c = 0;
    do {
        line.clear();
        while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        line_number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        std::string reason;
        if (!parseStatement(words, obj, &reason)) {
            *error = std::string(path) + ":" + std::to_string(line_number) + ": " + reason;
            return false;
        }
    } while (c != EOF);
    if (std::ferror(file)) {
        *error = std::string(path) + ": read error";
        return false;
    }
    return true;
}

Vec3 normalized(Vec3 v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < 1e-12f) return Vec3{0.0f, 1.0f, 0.0f};
    return Vec3{v.x / length, v.y / length, v.z / length};
}

// Smooth normals per position: the sum of the (area-weighted) normals of the faces that use
// it, normalised.
std::vector<Vec3> computeSmoothNormals(const ObjData& obj) {
    std::vector<Vec3> sums(obj.positions.size(), Vec3{0.0f, 0.0f, 0.0f});
    for (size_t i = 0; i + 2 < obj.corners.size(); i += 3) {
        const Vec3& a = obj.positions[obj.corners[i].position];
        const Vec3& b = obj.positions[obj.corners[i + 1].position];
        const Vec3& c = obj.positions[obj.corners[i + 2].position];
        Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z};
        Vec3 v{c.x - a.x, c.y - a.y, c.z - a.z};
        Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        for (int k = 0; k < 3; k++) {
            Vec3& s = sums[obj.corners[i + k].position];
            s.x += n.x;
            s.y += n.y;
            s.z += n.z;
        }
    }
    for (Vec3& s : sums) s = normalized(s);
    return sums;
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void putU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putFloat(std::vector<uint8_t>* out, float value) { putU32(out, floatBits(value)); }

// One output vertex: position, coordinates (already flipped) and normal.
struct Vertex {
    Vec3 position;
    Vec2 texcoord;
    Vec3 normal;
};

using VertexKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t>;

VertexKey keyOf(const Vertex& v) {
    return VertexKey{floatBits(v.position.x), floatBits(v.position.y), floatBits(v.position.z),
                     floatBits(v.texcoord.u), floatBits(v.texcoord.v), floatBits(v.normal.x),
                     floatBits(v.normal.y),   floatBits(v.normal.z)};
}

// Lays the mesh file out: shared vertices, then the arrays in file order.
std::vector<uint8_t> buildMeshFile(const ObjData& obj, int uv_sets) {
    bool has_normals = false;
    for (const Corner& c : obj.corners) has_normals = has_normals || c.normal >= 0;
    std::vector<Vec3> smooth;
    if (!has_normals) smooth = computeSmoothNormals(obj);

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::map<VertexKey, uint32_t> shared;
    for (const Corner& c : obj.corners) {
        Vertex v;
        v.position = obj.positions[c.position];
        v.texcoord = Vec2{0.0f, 0.0f};
        if (c.texcoord >= 0) {
            const Vec2& t = obj.texcoords[c.texcoord];
            v.texcoord = Vec2{t.u, 1.0f - t.v};
        }
        if (!has_normals)
            v.normal = smooth[c.position];
        else if (c.normal >= 0)
            v.normal = normalized(obj.normals[c.normal]);
        else
            v.normal = Vec3{0.0f, 1.0f, 0.0f};
        auto found = shared.emplace(keyOf(v), static_cast<uint32_t>(vertices.size()));
        if (found.second) vertices.push_back(v);
        indices.push_back(found.first->second);
    }

    std::vector<uint8_t> out;
    const size_t count = vertices.size();
    out.reserve(5 + count * (24 + 8 * uv_sets) + indices.size() * 4);
    putU32(&out, static_cast<uint32_t>(count));
    out.push_back(static_cast<uint8_t>(uv_sets));
    for (const Vertex& v : vertices) {
        putFloat(&out, v.position.x);
        putFloat(&out, v.position.y);
        putFloat(&out, v.position.z);
    }
    for (int set = 0; set < uv_sets; set++)
        for (const Vertex& v : vertices) {
            putFloat(&out, v.texcoord.u);
            putFloat(&out, v.texcoord.v);
        }
    for (const Vertex& v : vertices) {
        putFloat(&out, v.normal.x);
        putFloat(&out, v.normal.y);
        putFloat(&out, v.normal.z);
    }
    for (uint32_t index : indices) putU32(&out, index);
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: qxpack mesh IN.obj OUT [--uv-sets N]   (N = 1 to 4, default 1)\n");
    return 2;
}

}  // namespace

int qxpackMesh(int argc, char** argv) {
    const char* in_path = nullptr;
    const char* out_path = nullptr;
    int uv_sets = 1;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--uv-sets") == 0) {
            if (i + 1 >= argc) return usage();
            const char* text = argv[++i];
            char* end = nullptr;
            long value = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || value < 1 || value > 4) return usage();
            uv_sets = static_cast<int>(value);
        } else if (!in_path) {
            in_path = argv[i];
        } else if (!out_path) {
            out_path = argv[i];
        } else {
            return usage();
        }
    }
    if (!in_path || !out_path) return usage();

    std::vector<uint8_t> content;
    std::string error;
    if (!qxpackObjToMeshFile(in_path, uv_sets, &content, &error)) {
        std::fprintf(stderr, "qxpack mesh: %s\n", error.c_str());
        return 1;
    }
    return qxpackWriteCompressed("mesh", out_path, content.data(), content.size()) ? 0 : 1;
}

bool qxpackObjToMeshFile(const char* path, int uv_sets, std::vector<uint8_t>* mesh_file, std::string* error) {
    FILE* in = std::fopen(path, "rb");
    if (!in) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    ObjData obj;
    bool parsed = parseObj(in, path, &obj, error);
    std::fclose(in);
    if (!parsed) return false;
    if (obj.corners.empty()) {
        *error = std::string(path) + ": no faces";
        return false;
    }
    *mesh_file = buildMeshFile(obj, uv_sets);
    return true;
}
