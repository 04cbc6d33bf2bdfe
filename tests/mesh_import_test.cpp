// Mesh import: model files in the formats authors export become package mesh files. The
// tests write small models, import them in process and read the mesh file's arrays back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh_import.h"
#include "model_files.h"
#include "test_support.h"

namespace {

using models::MeshFile;
using models::Triangles;

// Outcome of one import. The mesh is filled in when ok is true and otherwise stays default, so a
// test that expects a refusal looks at error instead.
struct Imported {
    bool ok = false;
    std::string error;
    MeshFile mesh;
};

// gtest builds a new fixture for each test, so each has its own directory and file names such as
// "stage.gltf" can recur between tests without clashing.
class MeshImport : public ::testing::Test {
protected:
    TempDir dir;

    // Returns the full path rather than the name: import takes it as it is, and the refusal tests
    // expect messages to begin with it. A name with a subdirectory needs that directory to be made
    // beforehand.
    std::string write(const std::string& name, const Bytes& bytes) {
        writeFileBytes(dir.file(name), bytes);
        return dir.file(name);
    }
    std::string write(const std::string& name, const std::string& text) { return write(name, bytesOf(text)); }

    // Runs the importer in process and, when it succeeds, decodes the bytes it produced, so the
    // tests compare what a mesh file really holds. A failed import is returned rather than
    // reported, which leaves each test to decide whether failure was expected.
    static Imported import(const std::string& path, const qx::MeshImportOptions& options = {}) {
        Imported result;
        Bytes content;
        result.ok = qx::meshImport(path.c_str(), options, &content, &result.error);
        if (result.ok) {
            EXPECT_TRUE(models::meshFileRead(content, &result.mesh)) << path;
        }
        return result;
    }
    // For tests where a refusal is a test failure. gtest's ASSERT macros need a function returning
    // void, so this records the failure and still returns the mesh, then an empty one. Callers
    // that go on to index the arrays therefore assert the vertex count or the set count first.
    static MeshFile importOk(const std::string& path, const qx::MeshImportOptions& options = {}) {
        Imported result = import(path, options);
        EXPECT_TRUE(result.ok) << result.error;
        return result.mesh;
    }
};

using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

// The triangles by their corner positions, each turned to start at its smallest corner (the
// winding stays), sorted: two meshes with these equal draw the same triangles.
std::vector<Triangle> trianglesOf(const MeshFile& mesh) {
    std::vector<Triangle> out;
    // Adding 2 to i, rather than subtracting 2 from the unsigned size, keeps an empty index list
    // from wrapping round to a huge bound. Indices left over after the last full triple are
    // ignored.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        Triangle t;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) t[c][k] = mesh.positions[3 * mesh.indices[i + c] + k];
        // Corners compare by x, then y, then z. (1,0,0) (1,1,0) (0,0,0) becomes (0,0,0) (1,0,0)
        // (1,1,0). A rotation keeps the cyclic order, so a triangle facing the other way still
        // compares as different; sorting the three corners would hide that.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    // Removes the order in which a reader happened to list the triangles. Repeated triangles stay
    // in the list, so a doubled one still makes the comparison fail.
    std::sort(out.begin(), out.end());
    return out;
}

// Wraps the source triangles in a mesh with just the two arrays the overload above reads, so
// expected and imported triangles go through the same normalisation.
std::vector<Triangle> trianglesOf(const Triangles& t) {
    MeshFile mesh;
    mesh.positions = t.positions;
    mesh.indices = t.indices;
    return trianglesOf(mesh);
}

// Twice the signed area of each triangle seen from +z (positive: counter-clockwise).
std::vector<float> windingAreas(const MeshFile& mesh) {
    std::vector<float> out;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const float* a = &mesh.positions[3 * mesh.indices[i]];
        const float* b = &mesh.positions[3 * mesh.indices[i + 1]];
        const float* c = &mesh.positions[3 * mesh.indices[i + 2]];
        // The z component of the cross product of edges ab and ac. For (0,0) (1,0) (1,1) it is 1 *
        // 1 - 0 * 1 = 1, and -1 with two corners swapped. z is not read, so a triangle seen
        // edge-on from +z gives 0.
        out.push_back((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    }
    return out;
}

// Suits flat meshes, where one normal holds for the whole surface. With no vertices it checks
// nothing, so callers test the vertex count as well.
void expectAllNormals(const MeshFile& mesh, float x, float y, float z, const std::string& what) {
    for (uint32_t v = 0; v < mesh.vertex_count; ++v) {
        EXPECT_NEAR(mesh.normals[3 * v], x, 1e-6f) << what << " vertex " << v;
        EXPECT_NEAR(mesh.normals[3 * v + 1], y, 1e-6f) << what << " vertex " << v;
        EXPECT_NEAR(mesh.normals[3 * v + 2], z, 1e-6f) << what << " vertex " << v;
    }
}

// ---- Formats ------------------------------------------------------------------------------

struct FormatCase {
    const char* file;   // name, whose extension chooses the reader
    Bytes bytes;
};

TEST_F(MeshImport, EveryFormatGivesTheSameSquare) {
    const Triangles square = models::unitSquare();
    const FormatCase cases[] = {
        {"square.obj", models::objText(square)},
        {"polygon.obj", bytesOf("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n")},
        {"square.ply", models::plyText(square)},
        {"binary.ply", models::plyBinary(square)},
        {"square.stl", models::stlText(square)},
        {"binary.stl", models::stlBinary(square)},
        {"square.gltf", bytesOf(models::gltfText(models::gltfOfTriangles(square)))},
        {"square.glb", models::glbBytes(models::gltfOfTriangles(square))},
        {"square.dae", models::colladaText(square)},
    };
    for (const FormatCase& c : cases) {
        const MeshFile mesh = importOk(write(c.file, c.bytes));
        EXPECT_EQ(mesh.vertex_count, 4u) << c.file;
        // Compared by corner positions and not by index, since a reader may number the vertices in
        // another order and still describe the same square.
        EXPECT_EQ(trianglesOf(mesh), trianglesOf(square)) << c.file;
        expectAllNormals(mesh, 0, 0, 1, c.file);
        // Stops here on a wrong count, because the next line reads set 0. A format without
        // coordinates must still yield one set: two zeros for each of the 4 vertices, 8 floats.
        ASSERT_EQ(mesh.sets, 1) << c.file;
        EXPECT_EQ(mesh.texcoords[0], std::vector<float>(8, 0.0f)) << c.file << ": no coordinates are zeros";
    }
}

// ---- glTF: nodes, coordinate sets, choosing a mesh ----------------------------------------

TEST_F(MeshImport, NodesPlaceEveryUseOfAMeshAndTheFileKeepsItsTwoCoordinateSets) {
    const MeshFile mesh = importOk(write("stage.gltf", models::gltfText(models::stageDocument())));
    ASSERT_EQ(mesh.vertex_count, 11u);
    ASSERT_EQ(mesh.sets, 2);
    // A: the square doubled and moved; B: (x, y, 0) turned to (x, 3, y), then doubled and
    // moved; C: the marker at z = 5, doubled and moved.
    EXPECT_EQ(mesh.positions, (std::vector<float>{10, 0, 0,  12, 0, 0,  12, 2, 0, 10, 2, 0,   //
                                                  10, 6, 0,  12, 6, 0,  12, 6, 2, 10, 6, 2,   //
                                                  10, 0, 10, 12, 0, 10, 10, 2, 10}));
    // Each placement's indices are shifted by the vertices before it: the panel's 0 1 2 0 2 3
    // comes back as 4 5 6 4 6 7 for its second use, and the marker's 0 1 2 starts at 8.
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10}));
    // glTF counts t from the top of the image, as package images are stored: the values are
    // the file's own. The marker has one set; its second is a copy of the first.
    EXPECT_EQ(mesh.texcoords[0],
              (std::vector<float>{0,    0,     1,    0,     1,    1,    0, 1, 0, 0, 1, 0, 1, 1, 0, 1,   //
                                  0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f}));
    EXPECT_EQ(mesh.texcoords[1], (std::vector<float>{0.25f, 0.5f,  0.5f, 0.5f,  0.5f, 0.75f, 0.25f, 0.75f,   //
                                                     0.25f, 0.5f,  0.5f, 0.5f,  0.5f, 0.75f, 0.25f, 0.75f,   //
                                                     0.5f,  0.25f, 0.5f, 0.25f, 0.5f, 0.25f}));
    // The turn about x takes the panel's normal +z to -y; the marker's computed normal is +z.
    for (uint32_t v = 0; v < 11; ++v) {
        // Vertices 4 to 7 are the second placement of the panel, the turned one. The doubling must
        // not show: normals keep length 1 whatever scale a node applies.
        const std::vector<float> expected =
            v >= 4 && v < 8 ? std::vector<float>{0, -1, 0} : std::vector<float>{0, 0, 1};
        EXPECT_NEAR(mesh.normals[3 * v], expected[0], 1e-6f) << v;
        EXPECT_NEAR(mesh.normals[3 * v + 1], expected[1], 1e-6f) << v;
        EXPECT_NEAR(mesh.normals[3 * v + 2], expected[2], 1e-6f) << v;
    }
}

// Both files are written from one document and differ just in their container, so the arrays are
// compared for exact equality, with no tolerance.
TEST_F(MeshImport, TheSameFileAsBinaryGltfGivesTheSameMesh) {
    const models::GltfDocument d = models::stageDocument();
    const MeshFile text = importOk(write("stage.gltf", models::gltfText(d)));
    const MeshFile binary = importOk(write("stage.glb", models::glbBytes(d)));
    EXPECT_EQ(binary.positions, text.positions);
    EXPECT_EQ(binary.texcoords, text.texcoords);
    EXPECT_EQ(binary.normals, text.normals);
    EXPECT_EQ(binary.indices, text.indices);
}

TEST_F(MeshImport, AMirroringNodeKeepsTrianglesFacingTheirNormals) {
    models::GltfDocument d = models::gltfOfTriangles(models::unitSquare());
    // The first node mirrors in x and the second merely moves. Having both in one file shows that
    // the correction of the winding is decided for each placement and not once for the whole mesh.
    d.nodes = "{\"mesh\":0,\"scale\":[-1,1,1]},{\"mesh\":0,\"translation\":[3,0,0]}";
    d.roots = "0,1";
    const MeshFile mesh = importOk(write("mirror.gltf", models::gltfText(d)));
    ASSERT_EQ(mesh.vertex_count, 8u);
    // Element 3 is the x of vertex 1, which is 1 in the square and -1 after the mirror. Without
    // this check an importer that ignored the scale would pass the tests below.
    EXPECT_EQ(mesh.positions[3], -1.0f) << "the first copy is mirrored in x";
    expectAllNormals(mesh, 0, 0, 1, "mirror");
    // A mirror reverses the order of the corners as seen from +z, while the normal +z is unchanged
    // by a flip in x. Unless the importer swaps two corners back, the first copy's triangles come
    // out at -1 here.
    for (float area : windingAreas(mesh)) EXPECT_GT(area, 0.0f) << "a triangle turned its back to +z";
}

// Naming a mesh takes its own coordinates and ignores the nodes: the panel, placed twice in the
// whole file, comes out once with 4 vertices and without the doubling and the move.
TEST_F(MeshImport, OneMeshAloneIsTakenUntransformed) {
    const std::string path = write("stage.gltf", models::gltfText(models::stageDocument()));
    qx::MeshImportOptions options = {};
    options.mesh_name = "Panel";
    const MeshFile panel = importOk(path, options);
    EXPECT_EQ(panel.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(panel.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(panel.sets, 2);
    // "#" with a number chooses by position, counted from 0, so "#1" is the second mesh. Taken
    // alone the marker keeps its single coordinate set; the copied second set appears when it is
    // merged with the panel.
    options.mesh_name = "#1";
    const MeshFile marker = importOk(path, options);
    EXPECT_EQ(marker.positions, (std::vector<float>{0, 0, 5, 1, 0, 5, 0, 1, 5}));
    EXPECT_EQ(marker.sets, 1);
}

TEST_F(MeshImport, AMeshNameThatChoosesNoneOrSeveralIsRefused) {
    const std::string stage = write("stage.gltf", models::gltfText(models::stageDocument()));
    models::GltfDocument twins = models::gltfOfTriangles(models::unitSquare());
    // The right-hand side is built before the append, so the list becomes the same mesh entry
    // twice, both with the name "Shape". Each gets a node of its own below.
    twins.meshes += "," + twins.meshes;
    twins.nodes = "{\"mesh\":0},{\"mesh\":1}";
    twins.roots = "0,1";
    const std::string twins_path = write("twins.gltf", models::gltfText(twins));
    struct Case {
        std::string path;
        const char* name;
        const char* message;
    } cases[] = {
        {stage, "Nothing", "no mesh named \"Nothing\" (the file has 2 meshes)"},
        {stage, "#2", "no mesh named \"#2\" (the file has 2 meshes)"},
        {twins_path, "Shape", "2 meshes are named \"Shape\"; choose one as \"#0\""},
    };
    // The messages are compared whole, as they tell the user how to go on: how many meshes there
    // are, or which "#" form picks one of the twins. "#2" is the first number past the end in a
    // file of two meshes.
    for (const Case& c : cases) {
        qx::MeshImportOptions options = {};
        options.mesh_name = c.name;
        const Imported result = import(c.path, options);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.path + ": " + c.message);
    }
}

// One request for a number of coordinate sets, with the origin of each set that should come out.
struct SetsCase {
    const char* file;        // "stage.gltf" (two sets in the file) or "bare.obj" (none)
    int uv_sets;             // option
    int sets;                // sets in the mesh file
    std::vector<int> from;   // for each set: the file's set it copies, -1 = zeros
};

TEST_F(MeshImport, CoordinateSetsFollowTheFileOrTheCountAsked) {
    write("stage.gltf", models::gltfText(models::stageDocument()));
    write("bare.obj", models::objText(models::unitSquare()));
    // Imported without options as the reference: the expected sets below are copied out of this
    // mesh, so the test needs no coordinate values of its own.
    const MeshFile file_sets = importOk(dir.file("stage.gltf"));
    // A count of 0 keeps the file's own sets, or one set of zeros if it has none. A smaller count
    // drops the later sets; a larger one repeats set 0, so 4 sets from a file with two are 0, 1,
    // 0, 0.
    const SetsCase cases[] = {
        {"stage.gltf", 0, 2, {0, 1}}, {"stage.gltf", 1, 1, {0}},        {"stage.gltf", 4, 4, {0, 1, 0, 0}},
        {"bare.obj", 0, 1, {-1}},     {"bare.obj", 3, 3, {-1, -1, -1}},
    };
    for (const SetsCase& c : cases) {
        qx::MeshImportOptions options = {};
        options.uv_sets = c.uv_sets;
        const MeshFile mesh = importOk(dir.file(c.file), options);
        ASSERT_EQ(mesh.sets, c.sets) << c.file << " " << c.uv_sets;
        for (int s = 0; s < c.sets; ++s) {
            const std::vector<float> expected =
                c.from[s] < 0 ? std::vector<float>(2 * mesh.vertex_count, 0.0f) : file_sets.texcoords[c.from[s]];
            EXPECT_EQ(mesh.texcoords[s], expected) << c.file << " with " << c.uv_sets << " sets: set " << s;
        }
    }
}

TEST_F(MeshImport, ObjCoordinatesAreStoredWithTheImageRowsCountedFromTheTop) {
    const MeshFile mesh = importOk(write("uv.obj",
                                         "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0.25\nvt 1 1\n"
                                         "f 1/1 2/2 3/3\n"));
    ASSERT_EQ(mesh.sets, 1);
    // The second value of each pair becomes 1 - t, as OBJ counts it from the bottom of the image:
    // 0 gives 1, 0.25 gives 0.75 and 1 gives 0. The glTF test above expects its values unchanged.
    EXPECT_EQ(mesh.texcoords[0], (std::vector<float>{0, 1, 1, 0.75f, 1, 0}));
}

// ---- OBJ behaviours of the former hand-written reader -------------------------------------

TEST_F(MeshImport, CornersWithTheSamePositionCoordinatesAndNormalShareOneVertex) {
    // Six corners but four different position/coordinate/normal triples: 1/1/1 and 3/3/1 occur in
    // both faces and must be found again, not added.
    const MeshFile mesh = importOk(write("shared.obj",
                                         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                                         "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n"));
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST_F(MeshImport, CornersThatDifferInCoordinatesOrNormalStayApart) {
    const MeshFile mesh = importOk(write("apart.obj",
                                         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0.5 0.5\nvn 0 0 1\nvn 0 0 -1\n"
                                         "f 1/1/1 2/1/1 3/1/1\nf 1/2/1 3/1/1 2/1/1\nf 1/1/2 2/1/2 3/1/2\n"));
    // Triangle 2 reuses corners 2 and 3 of triangle 1 but not corner 1 (other coordinates);
    // triangle 3 has another normal everywhere.
    EXPECT_EQ(mesh.vertex_count, 7u);
    // The second face starts with 1/2/1, which is new and becomes vertex 3; its 3/1/1 and 2/1/1
    // are found as 2 and 1, giving 3 2 1.
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 4, 5, 6}));
}

// The second face shows that the count is taken where the face stands. With three vertices read,
// -3 is the first; after the fourth, -4 is the first, -3 the second and -1 the new one, hence 0 1
// 3.
TEST_F(MeshImport, NegativeIndicesCountBackFromTheLatestElement) {
    const MeshFile mesh =
        importOk(write("negative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -4 -3 -1\n"));
    EXPECT_EQ(mesh.vertex_count, 4u);
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}));
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 1, 3}));
}

// The quad is lopsided on purpose of the check: its diagonal from corner 0 to 2 is about 3.6 long,
// the other about 2.2. A splitter that preferred the shorter diagonal would give different
// indices.
TEST_F(MeshImport, AQuadIsSplitAlongTheDiagonalFromItsFirstCorner) {
    const MeshFile mesh = importOk(write("quad.obj", "v 0 0 0\nv 2 0 0\nv 3 2 0\nv 0 1 0\nf 1 2 3 4\n"));
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

// An outline in the plane z = 0. The counter-clockwise order matters, because the test expects
// positive areas from the outline and from the triangles.
struct PolygonCase {
    const char* name;
    std::vector<float> outline;   // x, y of the corners, counter-clockwise
};

// Larger polygons are cut into triangles that cover them exactly, concave ones included (a
// fan from the first corner would fold over itself there).
TEST_F(MeshImport, PolygonsAreCoveredByTrianglesThatKeepTheirWinding) {
    std::vector<float> star;
    for (int k = 0; k < 10; ++k) {
        // Ten points, 36 degrees apart, starting at the top (0, 1) and going counter-clockwise.
        // Even ones lie at radius 1 and odd ones at 0.45, which makes the odd corners concave.
        const double a = 1.5707963267948966 + k * 3.141592653589793 / 5, r = k % 2 ? 0.45 : 1.0;
        star.push_back(float(r * std::cos(a)));
        star.push_back(float(r * std::sin(a)));
    }
    const PolygonCase cases[] = {{"pentagon", {0, 0, 2, 0, 3, 1, 1, 3, -1, 1}}, {"star", star}};
    for (const PolygonCase& c : cases) {
        std::string obj, face = "f";
        double area = 0;
        const size_t n = c.outline.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            obj += "v " + models::numbers(&c.outline[2 * k], 2) + " 0\n";
            face += " " + std::to_string(k + 1);
            const size_t next = (k + 1) % n;
            // The shoelace sum, which is twice the outline's area, the same measure windingAreas
            // gives. For the pentagon the terms are 0, 2, 8, 4 and 0, together 14. The wrap in
            // next closes the outline from the last corner to the first.
            area +=
                double(c.outline[2 * k]) * c.outline[2 * next + 1] - double(c.outline[2 * next]) * c.outline[2 * k + 1];
        }
        const MeshFile mesh = importOk(write(std::string(c.name) + ".obj", obj + face + "\n"));
        EXPECT_EQ(mesh.vertex_count, n) << c.name;
        // A polygon of n corners cut without extra points gives n - 2 triangles: 3 for the
        // pentagon, 8 for the star.
        EXPECT_EQ(mesh.indices.size(), 3 * (n - 2)) << c.name;
        double covered = 0;
        for (float twice : windingAreas(mesh)) {
            // Needed besides the sum below: a triangle folded over has a negative area and cancels
            // the excess of another, so the total alone could still match.
            EXPECT_GT(twice, 0.0f) << c.name << ": a triangle folds over";
            covered += twice;
        }
        EXPECT_NEAR(covered, area, 1e-5) << c.name;
    }
}

// ---- Normals ------------------------------------------------------------------------------

TEST_F(MeshImport, MissingNormalsAreSmoothedOverTheTrianglesAroundAPosition) {
    // A roof: two triangles meeting at the ridge x = 0, sloping down to either side.
    const Triangles roof{{0, 1, 0, 0, 1, 1, 1, 0, 0, -1, 0, 0}, {0, 1, 2, 0, 3, 1}};
    // Neither file carries normals, so the importer has to compute them. Two formats are used
    // because the result should not depend on the reader.
    const FormatCase cases[] = {{"roof.obj", models::objText(roof)}, {"roof.ply", models::plyText(roof)}};
    const float r = 1.0f / std::sqrt(2.0f);
    for (const FormatCase& c : cases) {
        const MeshFile mesh = importOk(write(c.file, c.bytes));
        ASSERT_EQ(mesh.vertex_count, 4u) << c.file;
        // Face 1: (1, 1, 0) / sqrt 2; face 2: (-1, 1, 0) / sqrt 2; the ridge takes their mean.
        const std::vector<float> expected = {0, 1, 0, 0, 1, 0, r, r, 0, -r, r, 0};
        // The ridge vertices 0 and 1 belong to both faces: (1, 1, 0) + (-1, 1, 0) = (0, 2, 0),
        // which normalises to (0, 1, 0). Vertices 2 and 3 touch one face each and keep its normal,
        // with r = 0.7071.
        for (size_t i = 0; i < expected.size(); i++)
            EXPECT_NEAR(mesh.normals[i], expected[i], 1e-6f) << c.file << " component " << i;
    }
}

// A normal of length 2.5 is divided by its length to give (0, 0, 1). A zero normal has no
// direction to normalise, so it is replaced by that of the triangles, which is again +z for the
// square.
TEST_F(MeshImport, FileNormalsAreNormalisedAndZeroOnesTakeTheirTriangles) {
    const Triangles square = models::unitSquare();
    const FormatCase cases[] = {
        {"long.obj", bytesOf("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 2.5\nf 1//1 2//1 3//1 4//1\n")},
        {"zero.stl", models::stlText(square, true)},
        {"zero-binary.stl", models::stlBinary(square, true)},
    };
    for (const FormatCase& c : cases) {
        const MeshFile mesh = importOk(write(c.file, c.bytes));
        EXPECT_EQ(mesh.vertex_count, 4u) << c.file;
        expectAllNormals(mesh, 0, 0, 1, c.file);
    }
}

// ---- Fitting ------------------------------------------------------------------------------

TEST_F(MeshImport, ScaleThenCenterFitTheBoundingBoxAroundTheOrigin) {
    // The box runs from 10 to 12 in x and 20 to 21 in y and is flat at z = 30, so centring has to
    // cope with an extent of zero.
    const Triangles away{{10, 20, 30, 12, 20, 30, 12, 21, 30, 10, 21, 30}, {0, 1, 2, 0, 2, 3}};
    const std::string path = write("away.ply", models::plyText(away));
    struct Case {
        float scale;
        bool center;
        std::vector<float> positions;
    } cases[] = {
        {0, false, away.positions},
        {3, false, {30, 60, 90, 36, 60, 90, 36, 63, 90, 30, 63, 90}},
        {0, true, {-1, -0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, -1, 0.5f, 0}},
        {0.5f, true, {-0.5f, -0.25f, 0, 0.5f, -0.25f, 0, 0.5f, 0.25f, 0, -0.5f, 0.25f, 0}},
    };
    // A scale of 0 leaves the size alone. With 0.5 and centring, x runs from 5 to 6 around 5.5 and
    // ends at -0.5 and 0.5. The values are all exact in a float, so they can be compared without a
    // tolerance.
    for (const Case& c : cases) {
        qx::MeshImportOptions options = {};
        options.scale = c.scale;
        options.center = c.center;
        EXPECT_EQ(importOk(path, options).positions, c.positions) << c.scale << " " << c.center;
    }
}

// ---- Limits and bad input -----------------------------------------------------------------

TEST_F(MeshImport, AMeshOverTheMeshFilesCapacitySaysWhichLimit) {
    // The square: 4 vertices of one set (32 bytes each), 2 triangles (12 bytes each), 5 bytes
    // in front: 157 bytes.
    const std::string path = write("square.ply", models::plyText(models::unitSquare()));
    // At 156 bytes the triangles and the front leave 156 - 24 - 5 = 127, enough for 3 vertices of
    // 32. At 60 the triangles fail already: with the 5 bytes and one vertex set aside, 23 remain,
    // room for one triangle of 12.
    struct Case {
        uint32_t max_bytes;
        std::string message;   // after the path; empty: it fits
    } cases[] = {
        {157, ""},
        {156,
         ": more than 3 vertices (with 1 coordinate set and 2 triangles) are over a mesh file's capacity of 156 bytes"},
        {60, ": 2 triangles are over a mesh file's capacity of 60 bytes (room for 1)"},
    };
    for (const Case& c : cases) {
        qx::MeshImportOptions options = {};
        options.max_bytes = c.max_bytes;
        const Imported result = import(path, options);
        EXPECT_EQ(result.ok, c.message.empty()) << c.max_bytes;
        // A successful import must leave the error empty, so the fitting case is checked for that
        // as well.
        EXPECT_EQ(result.error, c.message.empty() ? "" : path + c.message);
    }
}

// One triangle listed 100,000 times, placed by 1,800 nodes: 180 million triangles, more than
// the 2^31 - 1 bytes of content the player inflates can index. The file is small; the refusal
// comes before anything that large is allocated.
TEST_F(MeshImport, ModelsPlacingMoreTrianglesThanThePlayerReadsAreRefusedBeforeBuilding) {
    const models::GltfDocument d = models::repeatedTriangleDocument(100000, 1800);
    const std::string path = write("many.glb", models::glbBytes(d));
    const Imported result = import(path);
    EXPECT_FALSE(result.ok);
    // 180 million triangles of 12 bytes need 2,160,000,000 bytes. The room follows the same sum as
    // in the test above: (2147483647 - 5 - 32) / 12 = 178956967, rounded down. No limit is set in
    // the options, so this one applies by default.
    EXPECT_EQ(result.error,
              path + ": 180000000 triangles are over a mesh file's capacity of 2147483647 bytes (room for 178956967)");
}

TEST_F(MeshImport, FilesItCannotUseGiveOneLineAndNoMesh) {
    models::GltfDocument cut = models::gltfOfTriangles(models::unitSquare());
    Bytes glb = models::glbBytes(cut);
    // Cuts off the end while the header at the front still states the full length.
    glb.resize(glb.size() - 20);
    // The two .glb strings are built with an explicit length because they contain zero bytes, at
    // which a plain literal would end. Their stated size, 0x1c = 28, is those 20 bytes plus the 8
    // that follow. In huge.obj, 1e39 is beyond the largest float, about 3.4e38.
    struct Case {
        const char* file;
        Bytes bytes;           // empty: no file
        const char* message;   // a part of the line
    } cases[] = {
        {"missing.obj", {}, "Unable to open file"},
        {"notes.xyz", bytesOf("these are not the vertices you are looking for\n"),
         "no model reader for the extension \".xyz\""},
        // Two readers claim .glb and recognise neither this: no other reader is tried on it.
        {"garbled.glb", bytesOf(std::string("glTF\x02\0\0\0\x1c\0\0\0\x08\0\0\0JSON", 20) + "not json"),
         "not a .glb file any model reader recognises"},
        // A chunk that says it is 2 GB long in a file of 28 bytes.
        {"boastful.glb", bytesOf(std::string("glTF\x02\0\0\0\x1c\0\0\0\0\0\0\x80JSON", 20) + "{}      "),
         "a chunk of the binary glTF runs past the end of the file"},
        {"broken.gltf", bytesOf("{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [}"), "broken.gltf"},
        {"cut.glb", glb, "cut.glb"},
        {"lines.obj", bytesOf("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n"), "no triangles"},
        {"cornerless.ply",
         bytesOf(
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
             "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n0\n3 0 1 2\n"),
         "face 0 of mesh 0 has no corners: the file is damaged"},
        // The library's PLY reader reads a header without its end over and over.
        {"endless.ply", bytesOf("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"),
         "the reader went over the file more than 16 times: the file is damaged"},
        {"huge.obj", bytesOf("v 0 0 0\nv 1 0 0\nv 0 1e39 0\nf 1 2 3\n"), "not a finite number"},
    };
    for (const Case& c : cases) {
        const std::string path = c.bytes.empty() ? dir.file(c.file) : write(c.file, c.bytes);
        // Marker bytes: a failed import must not clear or partly fill the caller's buffer, so they
        // have to be there unchanged afterwards.
        Bytes content = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(qx::meshImport(path.c_str(), qx::MeshImportOptions{}, &content, &error)) << c.file;
        EXPECT_EQ(content, (Bytes{1, 2, 3})) << c.file << ": the output is left as it was";
        // rfind from position 0 tests for a prefix: the line names the file first, whichever stage
        // refused it.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A model names the files it needs; only files in its own directory are read.
TEST_F(MeshImport, FilesTheModelNamesAreReadFromItsDirectoryOnly) {
    const models::GltfDocument d = models::gltfOfTriangles(models::unitSquare());
    ASSERT_EQ(std::system(("mkdir -p " + dir.file("models/parts")).c_str()), 0);
    // The same bytes go inside and outside the model's directory, so a refusal below can come from
    // the place of the file and not from its content.
    write("models/parts/square.bin", bytesOf(d.g.bin));
    write("outside.bin", bytesOf(d.g.bin));
    // A link's relative target is resolved from the directory of the link, so this one leads out
    // of models. Its name alone looks local; the importer has to consider where it ends up.
    ASSERT_EQ(std::system(("ln -s ../outside.bin " + dir.file("models/linked.bin")).c_str()), 0);
    struct Case {
        const char* uri;
        bool read;
    } cases[] = {{"parts/square.bin", true}, {"../outside.bin", false}, {"linked.bin", false}};
    for (const Case& c : cases) {
        // The same model is written again for each case, with just the buffer's name changed.
        const std::string path = write("models/square.gltf", d.g.json(d.meshes, d.nodes, d.roots, c.uri));
        const Imported result = import(path);
        EXPECT_EQ(result.ok, c.read) << c.uri << ": " << result.error;
        if (!c.read) {
            EXPECT_NE(result.error.find(std::string("could not open referenced file \"") + c.uri), std::string::npos)
                << result.error;
        }
    }
}

// Node trees as deep as files make them are read: 20,000 nodes, each in the one before, each
// placing the triangle one unit further along x.
TEST_F(MeshImport, ADeepNodeTreeIsRead) {
    models::GltfDocument d = models::repeatedTriangleDocument(1, 0);
    const int depth = 20000;
    // Each node but the last names the next one as its child, so the moves add up along the chain.
    // A reader that recurses for each level would need stack for 20,000 nested calls.
    for (int k = 0; k < depth; ++k)
        d.nodes += std::string(k ? "," : "") + "{\"mesh\":0,\"translation\":[1,0,0]" +
                   (k + 1 < depth ? ",\"children\":[" + std::to_string(k + 1) + "]}" : std::string("}"));
    d.roots = "0";
    const MeshFile mesh = importOk(write("deep.glb", models::glbBytes(d)));
    EXPECT_EQ(mesh.indices.size(), 3u * depth);
    // The deepest node stands at x = 20,000 and its triangle reaches 1 further, 20,001. Whole
    // numbers of this size are exact in a float, so equality holds.
    EXPECT_EQ(*std::max_element(mesh.positions.begin(), mesh.positions.end()), float(depth + 1));
}

// Nodes that each name the next one twice as children: a file of 40 nodes that would place
// 2^40 copies. The reader is stopped by its time limit and says so.
TEST_F(MeshImport, AReaderThatRunsAwayIsStoppedByItsTimeLimit) {
    models::GltfDocument d = models::repeatedTriangleDocument(1, 0);
    // Each entry ends in a comma, as another always follows; the last node, which has no children,
    // is added after the loop without one.
    for (int k = 0; k < 40; ++k)
        d.nodes += "{\"mesh\":0,\"children\":[" + std::to_string(k + 1) + "," + std::to_string(k + 1) + "]},";
    d.nodes += "{\"mesh\":0}";
    d.roots = "0";
    const std::string path = write("doubling.gltf", models::gltfText(d));
    qx::MeshImportOptions options = {};
    options.max_seconds = 2;
    const Imported result = import(path, options);
    EXPECT_FALSE(result.ok);
    // On a machine busy with other work the clock (three times the limit, plus ten seconds)
    // may run out before the processor time does.
    const std::string cpu = path +
                            ": the model reader ran for more than 2 seconds of processor time: the file is "
                            "damaged or too large";
    // 3 * 2 + 10 = 16 seconds, from the limit set above. Changing max_seconds changes both
    // messages.
    const std::string clock = path + ": the model reader did not finish within 16 seconds";
    EXPECT_TRUE(result.error == cpu || result.error == clock) << result.error;
}

TEST_F(MeshImport, AScaleThatOverflowsThePositionsIsRefused) {
    qx::MeshImportOptions options = {};
    // 3e38 and 10 both fit a float, but their product 3e39 does not and becomes infinite. The
    // file's own values pass the check that refuses huge.obj, so the positions have to be tested
    // again after scaling.
    options.scale = 3e38f;
    const Triangles large{{0, 0, 0, 10, 0, 0, 10, 10, 0}, {0, 1, 2}};
    const Imported result = import(write("large.ply", models::plyText(large)), options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("not a finite number after scaling"), std::string::npos) << result.error;
}

// ---- Listing ------------------------------------------------------------------------------

TEST_F(MeshImport, TheListGivesEachMeshAsItWouldBeConvertedAlone) {
    const std::string path = write("stage.gltf", models::gltfText(models::stageDocument()));
    std::vector<qx::MeshImportInfo> meshes;
    std::string error;
    ASSERT_TRUE(qx::meshImportList(path.c_str(), &meshes, &error)) << error;
    // The loop below indexes both entries, so a wrong count ends the test here.
    ASSERT_EQ(meshes.size(), 2u);
    // Vertices and triangles are those of the mesh taken once, with its placements counted
    // separately. The whole file therefore has 2 * 4 + 1 * 3 = 11 vertices, as in the test of the
    // node placements. Sets are the mesh's own, 1 for the marker.
    const struct {
        const char* name;
        uint32_t vertices, triangles;
        int sets;
        uint32_t placements;
    } expected[] = {{"Panel", 4, 2, 2, 2}, {"Marker", 3, 1, 1, 1}};
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(meshes[k].name, expected[k].name);
        EXPECT_EQ(meshes[k].vertex_count, expected[k].vertices) << k;
        EXPECT_EQ(meshes[k].triangle_count, expected[k].triangles) << k;
        EXPECT_EQ(meshes[k].texcoord_sets, expected[k].sets) << k;
        EXPECT_EQ(meshes[k].placements, expected[k].placements) << k;
    }
}

}   // namespace
