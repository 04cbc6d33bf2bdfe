// Small model files in the formats authors export, written by the mesh tests themselves:
// glTF 2.0 (text with an embedded buffer, or binary .glb), PLY (text or binary), STL (text or
// binary), Collada and OBJ text. Each writer takes plain arrays; nothing is read from disk.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace models {

// A triangle list: positions (3 floats per vertex) and indices (3 per triangle).
struct Triangles {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

// The unit square in the xy plane facing +z, as two counter-clockwise triangles.
inline Triangles unitSquare() { return {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3}}; }

inline std::string numbers(const float* values, size_t count) {
    std::ostringstream s;
    s.precision(9);
    for (size_t i = 0; i < count; ++i) s << (i ? " " : "") << values[i];
    return s.str();
}

inline void appendBytes(std::string* out, const void* data, size_t size) {
    out->append(static_cast<const char*>(data), size);
}

// ---- glTF ---------------------------------------------------------------------------------

// Buffer views and accessors of a glTF file being written into one binary buffer.
struct Gltf {
    std::string bin;                      // the buffer's bytes
    std::vector<std::string> accessors;   // JSON objects, one buffer view each

    // An accessor of float vectors (components 2 or 3); positions get the min and max glTF asks for.
    int floats(const std::vector<float>& values, int components, bool bounds = false) {
        const size_t offset = bin.size();
        appendBytes(&bin, values.data(), values.size() * 4);
        std::ostringstream a;
        a << "{\"bufferView\":" << accessors.size()
          << ",\"byteOffset\":0,\"componentType\":5126,\"count\":" << values.size() / components << ",\"type\":\"VEC"
          << components << "\"";
        if (bounds) {
            float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
            for (size_t i = 0; i < values.size(); ++i) {
                low[i % 3] = std::fmin(low[i % 3], values[i]);
                high[i % 3] = std::fmax(high[i % 3], values[i]);
            }
            a << ",\"min\":[" << low[0] << "," << low[1] << "," << low[2] << "],\"max\":[" << high[0] << "," << high[1]
              << "," << high[2] << "]";
        }
        return add(a.str() + "}", offset);
    }
    // An accessor of unsigned 32-bit indices.
    int indices(const std::vector<uint32_t>& values) {
        const size_t offset = bin.size();
        appendBytes(&bin, values.data(), values.size() * 4);
        std::ostringstream a;
        a << "{\"bufferView\":" << accessors.size()
          << ",\"byteOffset\":0,\"componentType\":5125,\"count\":" << values.size() << ",\"type\":\"SCALAR\"}";
        return add(a.str(), offset);
    }
    // The document: meshes, nodes and the root nodes of scene 0 as JSON arrays' contents, the
    // buffer at uri (null: the .glb's own chunk).
    std::string json(const std::string& meshes, const std::string& nodes, const std::string& roots,
                     const char* uri) const {
        std::ostringstream j;
        j << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" << roots << "]}],"
          << "\"nodes\":[" << nodes << "],\"meshes\":[" << meshes << "],\"buffers\":[{\"byteLength\":" << bin.size();
        if (uri) j << ",\"uri\":\"" << uri << "\"";
        j << "}],\"bufferViews\":[" << views << "],\"accessors\":[";
        for (size_t i = 0; i < accessors.size(); ++i) j << (i ? "," : "") << accessors[i];
        j << "]}";
        return j.str();
    }

private:
    std::string views;
    int add(const std::string& accessor, size_t offset) {
        while (bin.size() % 4) bin.push_back('\0');
        std::ostringstream v;
        v << (accessors.empty() ? "" : ",") << "{\"buffer\":0,\"byteOffset\":" << offset
          << ",\"byteLength\":" << bin.size() - offset << "}";
        views += v.str();
        accessors.push_back(accessor);
        return static_cast<int>(accessors.size() - 1);
    }
};

inline std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A .gltf text with the buffer embedded as a data URI.
inline std::string gltfText(const Gltf& g, const std::string& meshes, const std::string& nodes,
                            const std::string& roots) {
    const std::string uri = "data:application/octet-stream;base64," + base64(g.bin);
    return g.json(meshes, nodes, roots, uri.c_str());
}

// A .glb: header, JSON chunk, BIN chunk.
inline Bytes glbBytes(const Gltf& g, const std::string& meshes, const std::string& nodes, const std::string& roots) {
    std::string json = g.json(meshes, nodes, roots, nullptr);
    while (json.size() % 4) json.push_back(' ');
    std::string bin = g.bin;
    while (bin.size() % 4) bin.push_back('\0');
    const uint32_t header[3] = {0x46546C67u, 2u, uint32_t(12 + 8 + json.size() + 8 + bin.size())};
    const uint32_t json_chunk[2] = {uint32_t(json.size()), 0x4E4F534Au};
    const uint32_t bin_chunk[2] = {uint32_t(bin.size()), 0x004E4942u};
    std::string out;
    appendBytes(&out, header, 12);
    appendBytes(&out, json_chunk, 8);
    out += json;
    appendBytes(&out, bin_chunk, 8);
    out += bin;
    return bytesOf(out);
}

// A whole glTF document: its buffer and accessors, and the contents of its "meshes" and
// "nodes" arrays and of scene 0's "nodes".
struct GltfDocument {
    Gltf g;
    std::string meshes, nodes, roots;
};

inline std::string gltfText(const GltfDocument& d) { return gltfText(d.g, d.meshes, d.nodes, d.roots); }
inline Bytes glbBytes(const GltfDocument& d) { return glbBytes(d.g, d.meshes, d.nodes, d.roots); }

// One mesh named "Shape" of positions and indices, placed by one node.
inline GltfDocument gltfOfTriangles(const Triangles& t) {
    GltfDocument d;
    const int p = d.g.floats(t.positions, 3, true);
    const int i = d.g.indices(t.indices);
    d.meshes = "{\"name\":\"Shape\",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
               "},\"indices\":" + std::to_string(i) + "}]}";
    d.nodes = "{\"mesh\":0}";
    d.roots = "0";
    return d;
}

// Meshes "Panel" (a unit square facing +z with two coordinate sets) and "Marker" (one triangle
// with one set). Node "Stage" (translate 10, 0, 0; scale 2) holds "A" (Panel as it is),
// "B" (Panel turned 90 degrees about x and moved 3 up, by a matrix) and "C" (Marker).
inline GltfDocument stageDocument() {
    GltfDocument d;
    const int p = d.g.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, true);
    const int n = d.g.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
    const int t0 = d.g.floats({0, 0, 1, 0, 1, 1, 0, 1}, 2);
    const int t1 = d.g.floats({0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.25f, 0.75f}, 2);
    const int i = d.g.indices({0, 1, 2, 0, 2, 3});
    const int mp = d.g.floats({0, 0, 5, 1, 0, 5, 0, 1, 5}, 3, true);
    const int mt = d.g.floats({0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f}, 2);
    const int mi = d.g.indices({0, 1, 2});
    auto s = [](int k) { return std::to_string(k); };
    d.meshes = "{\"name\":\"Panel\",\"primitives\":[{\"attributes\":{\"POSITION\":" + s(p) + ",\"NORMAL\":" + s(n) +
               ",\"TEXCOORD_0\":" + s(t0) + ",\"TEXCOORD_1\":" + s(t1) + "},\"indices\":" + s(i) + "}]}," +
               "{\"name\":\"Marker\",\"primitives\":[{\"attributes\":{\"POSITION\":" + s(mp) +
               ",\"TEXCOORD_0\":" + s(mt) + "},\"indices\":" + s(mi) + "}]}";
    d.nodes =
        "{\"name\":\"Stage\",\"translation\":[10,0,0],\"scale\":[2,2,2],\"children\":[1,2,3]},"
        "{\"name\":\"A\",\"mesh\":0},"
        "{\"name\":\"B\",\"mesh\":0,\"matrix\":[1,0,0,0, 0,0,1,0, 0,-1,0,0, 0,3,0,1]},"
        "{\"name\":\"C\",\"mesh\":1}";
    d.roots = "0";
    return d;
}

// One triangle listed `repeats` times in mesh "Many", placed by `nodes` nodes: a small file
// that places repeats × nodes triangles.
inline GltfDocument repeatedTriangleDocument(int repeats, int nodes) {
    GltfDocument d;
    const int p = d.g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, true);
    std::vector<uint32_t> indices;
    for (int k = 0; k < repeats; ++k) indices.insert(indices.end(), {0, 1, 2});
    const int i = d.g.indices(indices);
    d.meshes = "{\"name\":\"Many\",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
               "},\"indices\":" + std::to_string(i) + "}]}";
    for (int k = 0; k < nodes; ++k) {
        d.nodes += std::string(k ? "," : "") + "{\"mesh\":0}";
        d.roots += std::string(k ? "," : "") + std::to_string(k);
    }
    return d;
}

// ---- PLY, STL, Collada, OBJ ---------------------------------------------------------------

inline Bytes plyText(const Triangles& t) {
    std::ostringstream s;
    const size_t v = t.positions.size() / 3, f = t.indices.size() / 3;
    s << "ply\nformat ascii 1.0\nelement vertex " << v << "\nproperty float x\nproperty float y\nproperty float z\n"
      << "element face " << f << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (size_t i = 0; i < v; ++i) s << numbers(&t.positions[3 * i], 3) << "\n";
    for (size_t i = 0; i < f; ++i)
        s << "3 " << t.indices[3 * i] << " " << t.indices[3 * i + 1] << " " << t.indices[3 * i + 2] << "\n";
    return bytesOf(s.str());
}

inline Bytes plyBinary(const Triangles& t) {
    const size_t v = t.positions.size() / 3, f = t.indices.size() / 3;
    std::ostringstream s;
    s << "ply\nformat binary_little_endian 1.0\nelement vertex " << v
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << f
      << "\nproperty list uchar int vertex_indices\nend_header\n";
    std::string out = s.str();
    appendBytes(&out, t.positions.data(), t.positions.size() * 4);
    for (size_t i = 0; i < f; ++i) {
        out.push_back(3);
        appendBytes(&out, &t.indices[3 * i], 12);
    }
    return bytesOf(out);
}

// STL keeps a normal per triangle: the one of its winding, or zero when zero_normals is set
// (as many exporters write them).
inline void stlFacet(const Triangles& t, size_t f, bool zero_normal, float corners[9], float normal[3]) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) corners[3 * c + k] = t.positions[3 * t.indices[3 * f + c] + k];
    const float u[3] = {corners[3] - corners[0], corners[4] - corners[1], corners[5] - corners[2]};
    const float w[3] = {corners[6] - corners[0], corners[7] - corners[1], corners[8] - corners[2]};
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) normal[k] = zero_normal || length == 0 ? 0.0f : n[k] / length;
}

inline Bytes stlText(const Triangles& t, bool zero_normals = false) {
    std::string s = "solid shape\n";
    for (size_t f = 0; f < t.indices.size() / 3; ++f) {
        float corners[9], normal[3];
        stlFacet(t, f, zero_normals, corners, normal);
        s += "facet normal " + numbers(normal, 3) + "\nouter loop\n";
        for (int c = 0; c < 3; ++c) s += "vertex " + numbers(corners + 3 * c, 3) + "\n";
        s += "endloop\nendfacet\n";
    }
    return bytesOf(s + "endsolid shape\n");
}

inline Bytes stlBinary(const Triangles& t, bool zero_normals = false) {
    std::string out(80, ' ');
    out.replace(0, 12, "binary shape");
    const uint32_t count = static_cast<uint32_t>(t.indices.size() / 3);
    appendBytes(&out, &count, 4);
    for (size_t f = 0; f < count; ++f) {
        float corners[9], normal[3];
        stlFacet(t, f, zero_normals, corners, normal);
        appendBytes(&out, normal, 12);
        appendBytes(&out, corners, 36);
        out += std::string(2, '\0');
    }
    return bytesOf(out);
}

inline Bytes colladaText(const Triangles& t) {
    const size_t v = t.positions.size() / 3, f = t.indices.size() / 3;
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
         "<library_geometries><geometry id=\"g\" name=\"Shape\"><mesh>\n"
         "<source id=\"p\"><float_array id=\"pa\" count=\""
      << 3 * v << "\">" << numbers(t.positions.data(), t.positions.size())
      << "</float_array><technique_common><accessor source=\"#pa\" count=\"" << v
      << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
         "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
         "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
         "<triangles count=\""
      << f << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>";
    for (size_t i = 0; i < t.indices.size(); ++i) s << (i ? " " : "") << t.indices[i];
    s << "</p></triangles>\n</mesh></geometry></library_geometries>\n"
         "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\" name=\"n\">"
         "<instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
    return bytesOf(s.str());
}

inline Bytes objText(const Triangles& t) {
    std::string s = "# written by the mesh tests\n";
    for (size_t i = 0; i < t.positions.size() / 3; ++i) s += "v " + numbers(&t.positions[3 * i], 3) + "\n";
    for (size_t f = 0; f < t.indices.size() / 3; ++f)
        s += "f " + std::to_string(t.indices[3 * f] + 1) + " " + std::to_string(t.indices[3 * f + 1] + 1) + " " +
             std::to_string(t.indices[3 * f + 2] + 1) + "\n";
    return bytesOf(s);
}

}   // namespace models

// ---- Reading a mesh file back -------------------------------------------------------------

namespace models {

// A package mesh file's content split into its arrays.
struct MeshFile {
    uint32_t vertex_count = 0;
    int sets = 0;
    std::vector<float> positions;                // 3 per vertex
    std::vector<std::vector<float>> texcoords;   // per set, 2 per vertex
    std::vector<float> normals;                  // 3 per vertex
    std::vector<uint32_t> indices;               // 3 per triangle
};

inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline std::vector<float> readFloats(const uint8_t* p, size_t count) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; i++) {
        const uint32_t bits = readU32(p + 4 * i);
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

// Splits the content; false when its layout is not a mesh file's (whole triangles of indices
// below V after the arrays).
inline bool meshFileRead(const Bytes& content, MeshFile* mesh) {
    const size_t size = content.size();
    if (size < 5) return false;
    const uint8_t* p = content.data();
    mesh->vertex_count = readU32(p);
    mesh->sets = p[4];
    const size_t v = mesh->vertex_count;
    const size_t arrays = 5 + (24 + 8 * size_t(mesh->sets)) * v;
    if (mesh->sets < 1 || mesh->sets > 4 || arrays > size || (size - arrays) % 12 != 0) return false;
    mesh->positions = readFloats(p + 5, 3 * v);
    mesh->texcoords.clear();
    for (int s = 0; s < mesh->sets; s++) mesh->texcoords.push_back(readFloats(p + 5 + (12 + 8 * s) * v, 2 * v));
    mesh->normals = readFloats(p + 5 + (12 + 8 * mesh->sets) * v, 3 * v);
    mesh->indices.clear();
    for (size_t i = arrays; i < size; i += 4) {
        mesh->indices.push_back(readU32(p + i));
        if (mesh->indices.back() >= v) return false;
    }
    return true;
}

}   // namespace models
