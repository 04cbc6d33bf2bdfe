// qxpack mesh: the command over the shared mesh import. The tests run the real binary on model
// files they write, read the compressed entry back, and draw one converted model with qxrender.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "mesh_import.h"
#include "model_files.h"
#include "test_media.h"
#include "test_support.h"

namespace {

// Inflates a compressed entry; empty when it is not one.
Bytes inflateEntry(const Bytes& entry) {
    if (entry.size() < 4) return {};
    uLongf size = models::readU32(entry.data());
    Bytes content(size);
    if (uncompress(content.data(), &size, entry.data() + 4, entry.size() - 4) != Z_OK || size != content.size())
        return {};
    return content;
}

struct CommandRun {
    int status = -1;
    std::string out;   // standard output
    std::string err;   // standard error
};

class QxpackMesh : public ::testing::Test {
protected:
    TempDir dir;

    std::string write(const std::string& name, const Bytes& bytes) {
        writeFileBytes(dir.file(name), bytes);
        return dir.file(name);
    }
    CommandRun qxpack(const std::string& arguments) {
        CommandRun run;
        run.status = runCommand(binaryPath("qxpack") + " " + arguments + " 2>" + dir.file("stderr.txt"), &run.out);
        const Bytes err = readFileBytes(dir.file("stderr.txt"));
        run.err.assign(err.begin(), err.end());
        return run;
    }
};

// ---- Converting ---------------------------------------------------------------------------

struct OptionsCase {
    const char* arguments;       // after IN OUT
    qx::MeshImportOptions options;   // the same, for the import called in process
};

TEST_F(QxpackMesh, TheEntryIsTheSharedImportCompressedWithTheOptionsGiven) {
    const std::string in = write("stage.gltf", bytesOf(models::gltfText(models::stageDocument())));
    const OptionsCase cases[] = {
        {"", {0, nullptr, 0, false, 0, 0, false, {}}},
        {"--uv-sets 3", {3, nullptr, 0, false, 0, 0, false, {}}},
        {"--mesh Panel --uv-sets 1", {1, "Panel", 0, false, 0, 0, false, {}}},
        {"--scale 2.5 --center", {0, nullptr, 2.5f, true, 0, 0, false, {}}},
        {"--center --mesh '#1'", {0, "#1", 0, true, 0, 0, false, {}}},
        {"--rotate 90,0,-45 --scale 3", {0, nullptr, 3.0f, false, 0, 0, false, {90.0f, 0.0f, -45.0f}}},
        {"--rotate -90", {0, nullptr, 0, false, 0, 0, false, {-90.0f, 0.0f, 0.0f}}},
    };
    for (const OptionsCase& c : cases) {
        const std::string out = dir.file("out.mesh");
        std::remove(out.c_str());
        const CommandRun run = qxpack("mesh " + in + " " + out + " " + c.arguments);
        ASSERT_EQ(run.status, 0) << c.arguments << "\n" << run.err;
        Bytes expected;
        std::string error;
        ASSERT_TRUE(qx::meshImport(in.c_str(), c.options, &expected, &error)) << error;
        EXPECT_EQ(inflateEntry(readFileBytes(out)), expected) << c.arguments;
        // One line on standard output: what the entry holds.
        qx::MeshImportSummary summary;
        ASSERT_TRUE(qx::meshImportSummarize(expected, &summary));
        EXPECT_EQ(run.out, out + ": " + qx::meshImportSummaryLine(summary) + "\n") << c.arguments;
        EXPECT_EQ(run.err, "") << c.arguments;
    }
}

// A conversion and --info print the counts and the bounding box of the mesh the options make;
// --info writes nothing. Two models of different shapes, each with and without options.
TEST_F(QxpackMesh, ConversionAndInfoPrintCountsAndBoundingBox) {
    const std::string box =
        write("box.obj", bytesOf("v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 4\nv 2 0 4\nv 2 1 4\nv 0 1 4\n"
                                 "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n"));
    const std::string wedge = write("wedge.obj", bytesOf("v 0 0 0\nv 3 0 0\nv 0 3 -1.5\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                                         "f 1/1 2/2 3/3\n"));
    struct Case {
        std::string model;
        const char* options;
        const char* line;   // after "PATH: "
    };
    const Case cases[] = {
        {box, "", "8 vertices, 12 triangles, 1 coordinate set; x 0 to 2, y 0 to 1, z 0 to 4 (size 2 x 1 x 4)"},
        {box, "--rotate -90",
         "8 vertices, 12 triangles, 1 coordinate set; x 0 to 2, y 0 to 4, z -1 to 0 (size 2 x 4 x 1)"},
        {box, "--rotate 0,90",
         "8 vertices, 12 triangles, 1 coordinate set; x 0 to 4, y 0 to 1, z -2 to 0 (size 4 x 1 x 2)"},
        {box, "--center --scale 0.5",
         "8 vertices, 12 triangles, 1 coordinate set; x -0.5 to 0.5, y -0.25 to 0.25, z -1 to 1 (size 1 x 0.5 x 2)"},
        {wedge, "", "3 vertices, 1 triangle, 1 coordinate set; x 0 to 3, y 0 to 3, z -1.5 to 0 (size 3 x 3 x 1.5)"},
        {wedge, "--uv-sets 4 --rotate 0,0,90",
         "3 vertices, 1 triangle, 4 coordinate sets; x -3 to 0, y 0 to 3, z -1.5 to 0 (size 3 x 3 x 1.5)"},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("out.mesh");
        std::remove(out.c_str());
        const CommandRun info = qxpack("mesh --info " + c.model + " " + c.options);
        EXPECT_EQ(info.status, 0) << c.options << "\n" << info.err;
        EXPECT_EQ(info.out, c.model + ": " + c.line + "\n") << c.options;
        EXPECT_FALSE(fileExists(out)) << "--info writes nothing";
        const CommandRun made = qxpack("mesh " + c.model + " " + out + " " + c.options);
        EXPECT_EQ(made.status, 0) << c.options << "\n" << made.err;
        EXPECT_EQ(made.out, out + ": " + c.line + "\n") << c.options;
        EXPECT_TRUE(fileExists(out)) << c.options;
    }
}

// A quarter turn is exact, and turns the normals with the positions: the square facing +z,
// turned -90 degrees about x, faces +y with the same coordinates.
TEST_F(QxpackMesh, AQuarterTurnMovesPositionsAndNormalsExactly) {
    const std::string square = write("square.ply", models::plyText(models::unitSquare()));
    qx::MeshImportOptions plain = {}, turned = {};
    turned.rotate[0] = -90.0f;
    Bytes before, after;
    std::string error;
    ASSERT_TRUE(qx::meshImport(square.c_str(), plain, &before, &error)) << error;
    ASSERT_TRUE(qx::meshImport(square.c_str(), turned, &after, &error)) << error;
    ASSERT_EQ(before.size(), after.size());
    const uint32_t vertices = models::readU32(before.data());
    const int sets = before[4];
    const auto at = [](const Bytes& b, size_t index) {
        float value;
        std::memcpy(&value, &b[5 + 4 * index], 4);
        return value;
    };
    const size_t normals = 3 * size_t(vertices) + 2 * size_t(sets) * vertices;
    for (uint32_t v = 0; v < vertices; ++v) {
        // (x, y, z) becomes (x, z, -y).
        for (size_t first : {size_t(0), normals}) {
            EXPECT_EQ(at(after, first + 3 * v), at(before, first + 3 * v)) << v;
            EXPECT_EQ(at(after, first + 3 * v + 1), at(before, first + 3 * v + 2)) << v;
            EXPECT_EQ(at(after, first + 3 * v + 2), -at(before, first + 3 * v + 1)) << v;
        }
    }
    EXPECT_EQ(at(after, normals + 1), 1.0f);   // the square faced +z
}

TEST_F(QxpackMesh, ListPrintsEveryMeshWithItsCounts) {
    const std::string in = write("stage.glb", models::glbBytes(models::stageDocument()));
    const CommandRun run = qxpack("mesh --list " + in);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "mesh 0 \"Panel\": 4 vertices, 2 triangles, 2 coordinate sets, placed by 2 nodes\n"
              "mesh 1 \"Marker\": 3 vertices, 1 triangle, 1 coordinate set, placed by 1 node\n");
    EXPECT_EQ(run.err, "");
}

// ---- Failing ------------------------------------------------------------------------------

struct FailureCase {
    const char* file;      // the model file
    Bytes bytes;           // its content; empty: no such file
    const char* message;   // what the line says after "qxpack mesh: PATH: "
};

TEST_F(QxpackMesh, AFailedConversionSaysWhyInOneLineAndLeavesNoFile) {
    const FailureCase cases[] = {
        {"missing.obj", {}, "Unable to open file"},
        {"notes.xyz", bytesOf("no model in here\n"), "no model reader for the extension \".xyz\""},
        {"broken.gltf", bytesOf("{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [}"), ""},
        {"lines.obj", bytesOf("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n"), "no triangles"},
        {"many.glb", models::glbBytes(models::repeatedTriangleDocument(100000, 1800)),
         "180000000 triangles are over a mesh file's capacity of 2147483647 bytes"},
    };
    for (const FailureCase& c : cases) {
        const std::string in = c.bytes.empty() ? dir.file(c.file) : write(c.file, c.bytes);
        const std::string out = dir.file(std::string(c.file) + ".mesh");
        const CommandRun run = qxpack("mesh " + in + " " + out);
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_EQ(run.err.rfind("qxpack mesh: " + in + ": " + c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_FALSE(fileExists(out)) << c.file;
    }
}

TEST_F(QxpackMesh, BadUsageExitsWithTwoAndConvertsNothing) {
    const std::string in = write("square.ply", models::plyText(models::unitSquare()));
    const std::string out = dir.file("out.mesh");
    const std::string usages[] = {
        "mesh " + in,
        "mesh " + in + " " + out + " extra",
        "mesh " + in + " " + out + " --uv-sets 5",
        "mesh " + in + " " + out + " --uv-sets 0",
        "mesh " + in + " " + out + " --uv-sets",
        "mesh " + in + " " + out + " --scale 0",
        "mesh " + in + " " + out + " --scale -2",
        "mesh " + in + " " + out + " --scale big",
        "mesh " + in + " " + out + " --scale 1e39",
        "mesh " + in + " " + out + " --mesh",
        "mesh " + in + " " + out + " --flip",
        "mesh --list",
        "mesh --list " + in + " " + out,
        "mesh --list " + in + " --center",
        "mesh " + in + " " + out + " --rotate",
        "mesh " + in + " " + out + " --rotate 1,2,3,4",
        "mesh " + in + " " + out + " --rotate up",
        "mesh --info",
        "mesh --info " + in + " " + out,
        "mesh --list --info " + in,
    };
    for (const std::string& usage : usages) {
        const CommandRun run = qxpack(usage);
        EXPECT_EQ(run.status, 2) << usage;
        EXPECT_NE(run.err.find("usage: qxpack mesh"), std::string::npos) << usage << "\n" << run.err;
        EXPECT_FALSE(fileExists(out)) << usage;
    }
}

// ---- Drawing ------------------------------------------------------------------------------

Bytes png2x2(const uint8_t rgb[12]) { return pngOfPixels(2, 2, rgb); }

// A demo of one item: the converted mesh with material type 6, which multiplies texture 1
// through coordinate set 0 with texture 2 through set 1, seen by an orthographic camera that
// shows x and y from 0 to 1 with y growing downward.
std::string oneItemDemo() {
    auto p = [](const char* type, float value) {
        return std::string("<p type=\"") + type + "\" value=\"" + std::to_string(value) + "\"/>";
    };
    std::string item = "<item type=\"0\" object=\"1\" material=\"1\">";
    for (float v : {0, 0, 0, 0, 0, 0, 1, 1, 1}) item += p("const", v);
    item += "<vis value=\"0\"/><off value=\"0\"/></item>";
    std::string entry = "<e id=\"1\" space_before=\"0\" length=\"100\" offset=\"0\" type=\"0\" rtex=\"0\">";
    for (int k = 0; k < 6; ++k) entry += p("const", 0);
    entry += "<fov type=\"ortographic\" value=\"0\"/><fog type=\"0\"/></e>";
    std::string material = "<mat type=\"6\">";
    for (int k = 0; k < 5; ++k) material += p("static", 1);
    material += "<texture value=\"1\"/><texture value=\"2\"/></mat>";
    return "<?xml version=\"1.0\"?>\n<layers/><nodes/><meshes><m filename=\"panel.mesh\"/></meshes><curves/>"
           "<lights/><generated/><images><i filename=\"first.png\"/><i filename=\"second.png\"/></images><cubes/>"
           "<refs><r type=\"1\" id=\"1\"/><r type=\"1\" id=\"2\"/></refs><materials>" +
           material + "</materials><models/><scenes><scene>" + item + "</scene></scenes><timeline><track>" + entry +
           "</track></timeline><music/>\n";
}

// The square with coordinates that stay on one texel of each 2 x 2 image: set 0 on the top
// right texel, set 1 on the bottom left (glTF counts t from the top of the image). Node
// "Left" shrinks it to x 0.1..0.4, y 0.1..0.9; node "Right" mirrors it onto x 0.6..0.9, where
// it shows only if its triangles were turned to keep facing the camera.
models::GltfDocument panelDocument() {
    models::GltfDocument d;
    const int p = d.g.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, true);
    const int t0 = d.g.floats({0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f}, 2);
    const int t1 = d.g.floats({0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}, 2);
    // Clockwise seen from +z: facing the camera once y grows downward.
    const int i = d.g.indices({0, 2, 1, 0, 3, 2});
    auto s = [](int k) { return std::to_string(k); };
    d.meshes = "{\"name\":\"Panel\",\"primitives\":[{\"attributes\":{\"POSITION\":" + s(p) +
               ",\"TEXCOORD_0\":" + s(t0) + ",\"TEXCOORD_1\":" + s(t1) + "},\"indices\":" + s(i) + "}]}";
    d.nodes =
        "{\"name\":\"Left\",\"mesh\":0,\"translation\":[0.1,0.1,0],\"scale\":[0.3,0.8,1]},"
        "{\"name\":\"Right\",\"mesh\":0,\"translation\":[0.9,0.1,0],\"scale\":[-0.3,0.8,1]}";
    d.roots = "0,1";
    return d;
}

TEST_F(QxpackMesh, AConvertedGltfModelIsDrawnWithBothCoordinateSetsAndItsNodes) {
    const std::string in = write("panel.gltf", bytesOf(models::gltfText(panelDocument())));
    const CommandRun run = qxpack("mesh " + in + " " + dir.file("panel.mesh"));
    ASSERT_EQ(run.status, 0) << run.err;
    // first.png: top right (255, 128, 0). second.png: bottom left white, top right magenta.
    const uint8_t first[12] = {255, 255, 255, 255, 128, 0, 0, 0, 255, 0, 255, 0};
    const uint8_t second[12] = {0, 255, 255, 255, 0, 255, 255, 255, 255, 255, 0, 0};
    const std::string package = dir.file("panel.dpk");
    writeTestPackage(package, {{"panel.mesh", readFileBytes(dir.file("panel.mesh"))},
                               {"first.png", png2x2(first)},
                               {"second.png", png2x2(second)},
                               {"demo.xmlz", compressText(oneItemDemo())}});
    std::string out;
    ASSERT_EQ(
        runCommand(binaryPath("qxrender") + " --size 64x64 --time 5 --out " + dir.file("frame.png") + " " + package,
                   &out, true),
        0)
        << out;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(dir.file("frame.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);
    struct Probe {
        int x, y;
        std::vector<int> rgb;
        const char* what;
    } probes[] = {
        // (255, 128, 0) x white: set 0 on first.png's top right, set 1 on second.png's bottom
        // left. Set 1 copying set 0 would give (255, 0, 0); t not counted from the top, blue.
        {16, 32, {255, 128, 0}, "left copy"},
        {48, 32, {255, 128, 0}, "mirrored copy"},
        {8, 10, {255, 128, 0}, "left copy's top left corner"},
        {32, 32, {0, 0, 0}, "between the copies"},
        {3, 32, {0, 0, 0}, "left of the left copy"},
        {16, 2, {0, 0, 0}, "above the copies"},
        {60, 32, {0, 0, 0}, "right of the mirrored copy"},
    };
    for (const Probe& probe : probes) {
        const unsigned char* at = pixels + 3 * (probe.y * 64 + probe.x);
        EXPECT_EQ((std::vector<int>{at[0], at[1], at[2]}), probe.rgb) << probe.what;
    }
    stbi_image_free(pixels);
}

}   // namespace
