// qxpack mesh: Wavefront OBJ files become compressed mesh entries. The tests run the real
// binary on small OBJ files and read the entry back with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The mesh file read back: V, T and the arrays in file order.
struct MeshFile {
    uint32_t vertex_count = 0;
    int sets = 0;
    std::vector<float> positions;                // 3 per vertex
    std::vector<std::vector<float>> texcoords;   // per set, 2 per vertex
    std::vector<float> normals;                  // 3 per vertex
    std::vector<uint32_t> indices;
};

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<float> readFloats(const uint8_t* p, size_t count) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; i++) {
        uint32_t bits = readU32(p + 4 * i);
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

// Inflates a compressed entry and splits the mesh file; fails the test on a bad layout.
bool decodeMesh(const Bytes& entry, MeshFile* mesh) {
    if (entry.size() < 4) return false;
    uLongf size = readU32(entry.data());
    Bytes content(size);
    if (uncompress(content.data(), &size, entry.data() + 4, entry.size() - 4) != Z_OK ||
        size != content.size() || size < 5)
        return false;
    const uint8_t* p = content.data();
    mesh->vertex_count = readU32(p);
    mesh->sets = p[4];
    const size_t v = mesh->vertex_count;
    const size_t arrays = 5 + (24 + 8 * size_t(mesh->sets)) * v;
    if (arrays > size || (size - arrays) % 12 != 0) return false;
    mesh->positions = readFloats(p + 5, 3 * v);
    for (int s = 0; s < mesh->sets; s++)
        mesh->texcoords.push_back(readFloats(p + 5 + (12 + 8 * s) * v, 2 * v));
    mesh->normals = readFloats(p + 5 + (12 + 8 * mesh->sets) * v, 3 * v);
    for (size_t i = arrays; i < size; i += 4) mesh->indices.push_back(readU32(p + i));
    return true;
}

class QxpackMesh : public ::testing::Test {
protected:
    TempDir dir;

    // Runs qxpack mesh on the OBJ text; returns the exit status, stderr in *messages.
    int convert(const std::string& obj, const std::string& options, std::string* messages) {
        writeFileBytes(dir.file("in.obj"), bytesOf(obj));
        return runCommand(binaryPath("qxpack") + " mesh " + dir.file("in.obj") + " " +
                              dir.file("out.mesh") + " " + options,
                          messages, true);
    }

    MeshFile convertOk(const std::string& obj, const std::string& options = "") {
        std::string messages;
        EXPECT_EQ(convert(obj, options, &messages), 0) << messages;
        MeshFile mesh;
        EXPECT_TRUE(decodeMesh(readFileBytes(dir.file("out.mesh")), &mesh));
        return mesh;
    }
};

TEST_F(QxpackMesh, CornersWithTheSamePositionCoordinatesAndNormalShareOneVertex) {
    MeshFile mesh = convertOk(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
        "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
    ASSERT_EQ(mesh.vertex_count, 4u);
    ASSERT_EQ(mesh.sets, 1);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    // t = 1 - v: images are uploaded top row first.
    EXPECT_EQ(mesh.texcoords[0], (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0}));
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(mesh.normals[3 * i + 2], 1.0f);
        EXPECT_EQ(mesh.normals[3 * i], 0.0f);
    }
}

TEST_F(QxpackMesh, CornersThatDifferInCoordinatesOrNormalStayApart) {
    MeshFile mesh = convertOk(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0.5 0.5\nvn 0 0 1\nvn 0 0 -1\n"
        "f 1/1/1 2/1/1 3/1/1\nf 1/2/1 3/1/1 2/1/1\nf 1/1/2 2/1/2 3/1/2\n");
    // Triangle 2 reuses corners 2 and 3 of triangle 1 but not corner 1 (other coordinates);
    // triangle 3 has another normal everywhere.
    EXPECT_EQ(mesh.vertex_count, 7u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 4, 5, 6}));
}

TEST_F(QxpackMesh, PolygonsAreSplitIntoAFanFromTheirFirstCorner) {
    MeshFile mesh = convertOk("v 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 3 0\nv -1 1 0\nf 1 2 3 4 5\n");
    EXPECT_EQ(mesh.vertex_count, 5u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST_F(QxpackMesh, NegativeIndicesCountBackFromTheLatestElement) {
    MeshFile mesh = convertOk("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -4 -3 -1\n");
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 1, 3}));
}

TEST_F(QxpackMesh, MissingNormalsAreTheNormalisedSumOfTheFacesAroundAPosition) {
    // A roof: two triangles meeting at the ridge x = 0, sloping down to either side.
    MeshFile mesh = convertOk(
        "v 0 1 0\nv 0 1 1\nv 1 0 0\nv -1 0 0\n"
        "f 1 2 3\nf 1 4 2\n");
    ASSERT_EQ(mesh.vertex_count, 4u);
    // Face 1: (p2 - p1) x (p3 - p1) = (0,0,1) x (1,-1,0) = (1, 1, 0).
    // Face 2: (p4 - p1) x (p2 - p1) = (-1,-1,0) x (0,0,1) = (-1, 1, 0).
    const float r = 1.0f / std::sqrt(2.0f);
    const std::vector<float> expected = {0, 1, 0,  0, 1, 0,  r, r, 0,  -r, r, 0};
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_NEAR(mesh.normals[i], expected[i], 1e-6f) << "component " << i;
}

TEST_F(QxpackMesh, ExtraCoordinateSetsAreCopiesOfTheFirst) {
    MeshFile mesh = convertOk("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.5\nf 1/1 2/1 3/1\n",
                              "--uv-sets 3");
    ASSERT_EQ(mesh.sets, 3);
    ASSERT_EQ(mesh.vertex_count, 3u);
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(mesh.texcoords[s], (std::vector<float>{0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f}));
}

TEST_F(QxpackMesh, GroupsSmoothingMaterialsAndCommentsAreIgnored) {
    MeshFile mesh = convertOk(
        "# a comment\r\nmtllib x.mtl\r\no thing\r\ng part\r\ns 1\r\nusemtl red\r\n"
        "v 0 0 0 # trailing\r\nv 1 0 0\r\nv 0 1 0\r\n\r\nf 1 2 3\r\n");
    EXPECT_EQ(mesh.vertex_count, 3u);
    EXPECT_EQ(mesh.indices.size(), 3u);
}

struct BadObj {
    const char* obj;        // the file
    int line;               // the line the message must name
    const char* reason;     // a part of the message
};

TEST_F(QxpackMesh, BadLinesAreRefusedWithTheirLineNumber) {
    const BadObj cases[] = {
        {"v 1 2\n", 1, "three numbers"},
        {"v 0 0 0\nv 1 zero 0\n", 2, "bad number"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 4\n", 5, "position index 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n", 4, "at least three"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n", 4, "texture coordinate index 1"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//2 2//2 3//2\n", 4, "normal index 2"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", 4, "position index 0"},
        {"v 0 0 0\ncurv 0 1 2\n", 2, "unsupported statement"},
    };
    for (const BadObj& c : cases) {
        std::string messages;
        EXPECT_EQ(convert(c.obj, "", &messages), 1) << c.obj;
        EXPECT_NE(messages.find("in.obj:" + std::to_string(c.line) + ":"), std::string::npos)
            << c.obj << "\n" << messages;
        EXPECT_NE(messages.find(c.reason), std::string::npos) << c.obj << "\n" << messages;
    }
}

TEST_F(QxpackMesh, AFileWithoutFacesIsRefused) {
    std::string messages;
    EXPECT_EQ(convert("v 0 0 0\n", "", &messages), 1);
    EXPECT_NE(messages.find("no faces"), std::string::npos) << messages;
}

TEST_F(QxpackMesh, BadUsageExitsWithTwo) {
    std::string messages;
    EXPECT_EQ(convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "--uv-sets 5", &messages), 2);
    EXPECT_EQ(convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "--uv-sets", &messages), 2);
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " mesh only-one.obj", &messages, true), 2);
}

TEST_F(QxpackMesh, AMissingInputIsAFailedOperation) {
    std::string messages;
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " mesh " + dir.file("none.obj") + " " +
                             dir.file("out.mesh"),
                         &messages, true),
              1);
    EXPECT_NE(messages.find("none.obj"), std::string::npos) << messages;
}

}  // namespace
