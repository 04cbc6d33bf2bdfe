// Mesh import: turns a model file an author exported (glTF 2.0 .gltf/.glb, OBJ, FBX, 3DS, PLY,
// STL, Collada and the other formats the Open Asset Import Library reads) into the content of
// a package mesh file, the bytes the player's mesh reader takes after inflating the entry:
//
//   V (u32), T (u8, 1..4), V positions (3 floats), T coordinate sets (V × 2 floats each),
//   V normals (3 floats), u32 indices (three per triangle); all little-endian.
//
// Every tool that converts meshes calls this one code: `qxpack mesh`, and the preview when it
// converts the meshes of a source directory. It does not compress (compressEntry does that)
// and writes no file.
//
//   MeshImportOptions options = {};          // zero everywhere = the defaults
//   options.uv_sets = 2;
//   std::vector<uint8_t> content;
//   std::string error;
//   if (!meshImport("ship.glb", options, &content, &error)) { puts(error.c_str()); return 1; }
//   std::vector<uint8_t> entry = compressEntry(content.data(), content.size());
//
// What the conversion does:
// - Polygons are split into triangles; points and lines are dropped.
// - By default every mesh of the file is placed by the transforms of the nodes that refer to
//   it (a mesh used by two nodes appears twice) and all are merged into one mesh, in the order
//   of a depth-first walk of the node tree. With mesh_name set, that mesh alone is taken,
//   untransformed: the mesh of that name, or "#N" for the mesh at position N of the file (for
//   meshes without a name or sharing one).
// - Texture-coordinate sets: the file's own sets become sets 0..3 in order (a fifth and further
//   sets are left out). Without uv_sets the mesh keeps as many sets as the file has (a file
//   without coordinates gives one set of zeros); with uv_sets N it has exactly N: the file's
//   first N, then copies of set 0. Coordinates are stored as (u, 1 − v): package images are
//   uploaded top row first, so an image shows upright the way the model's tools show it.
// - Normals: the file's own, normalised. A mesh without normals gets smooth ones: at each
//   position the sum of the normals of the triangles around it, weighted by their areas. A zero
//   normal in the file takes its triangle's own. Node transforms turn normals with the inverse
//   transpose; a transform that mirrors turns the triangles over so that they keep facing out.
// - Corners whose position, normal and every coordinate set are equal, bit for bit, become one
//   vertex; vertices are numbered in the order the triangles first use them.
// - rotate turns positions and normals after placing, by degrees about x, then y, then z
//   (right-handed: 90 about x takes +y to +z); then scale multiplies positions, then center
//   moves the middle of the bounding box to the origin.
// - Files the model names (glTF buffers, OBJ material libraries) are read only from the model's
//   own directory and below it, links followed; others are refused as missing.
//
// Failures return false, leave *mesh_file untouched and put one line in *error, starting with
// the file's path: the library's own message for a file it cannot read (missing, damaged), an
// extension no reader claims (a file is read only by the readers of its extension, never
// guessed at by the others), a damaged file some reader would loop on or stop the program
// over, "no triangles", a mesh name the file does not have, a position or coordinate that is
// not a finite number, or a mesh over the mesh file's capacity (the line says which limit: the
// player inflates at most kMeshFileMaxBytes of content).
//
// The reading runs in a child process (fork) limited in processor time (max_seconds) and to half
// the machine's memory, with a 1 GiB stack: whatever a damaged file does to the library's
// readers (stop on an internal check, overflow the stack, allocate without bound, loop) comes
// back as one line. The child runs only the library and this module, touches no OpenGL and
// leaves by _exit; a child that does not answer within three times max_seconds (plus ten) on
// the clock is killed. Callers with other threads may call it; it blocks the calling thread.
//
// Builds without the import library (QX_HAVE_ASSIMP undefined, the Windows tools) compile the
// same calls; they fail with a line saying that mesh conversion needs the Linux build.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// The most content the player inflates for one entry (the size its zlib decoder takes).
constexpr uint32_t kMeshFileMaxBytes = 0x7FFFFFFFu;

struct MeshImportOptions {
    int uv_sets;             // coordinate sets in the mesh file, 1..4; 0 = as many as the file has
    const char* mesh_name;   // one mesh alone, untransformed; null = all meshes placed and merged
    float scale;             // factor on positions after placing, above 0; 0 = 1
    bool center;             // moves the bounding box's middle to the origin
    uint32_t max_bytes;      // largest content accepted, at most kMeshFileMaxBytes; 0 = that
    uint32_t max_seconds;    // processor time the reading may take, seconds; 0 = 60
    bool same_process;       // reads in this process, without a child's limits (for the fuzz
                             // target, whose coverage must see the reading); false = in a child
    float rotate[3];         // degrees about x, then y, then z, after placing; zeros = none
};

// The conversion options as `qxpack mesh` and a source directory's models.txt write them:
//   --uv-sets N      N coordinate sets, 1 to 4
//   --mesh NAME      that mesh alone, untransformed ("#N": the mesh at position N)
//   --scale S        positions times S (above 0)
//   --center         the middle of the bounding box to the origin
//   --rotate X,Y,Z   degrees about x, then y, then z (one number: about x alone)
// Reads the option at args[at] (with its value): returns how many arguments it took, 0 when
// args[at] is no conversion option, -1 with one line in *error for a missing or bad value.
// mesh_name points into args, which must outlive the options.
int meshImportParseOption(int count, const char* const* args, int at, MeshImportOptions* options,
                          std::string* error);

// The mesh file's content (uncompressed, as the player's mesh reader reads it), or false with
// one line in *error. options.uv_sets outside 0..4 or a negative or non-finite scale are the
// caller's mistake and are refused the same way.
bool meshImport(const char* path, const MeshImportOptions& options, std::vector<uint8_t>* mesh_file,
                std::string* error);

// One mesh of a file as meshImport would convert it alone (mesh_name = name).
struct MeshImportInfo {
    std::string name;          // the mesh's name in the file; may be empty or shared by several
    uint32_t vertex_count;     // vertices after sharing equal corners
    uint32_t triangle_count;   // triangles after splitting polygons
    int texcoord_sets;         // coordinate sets the file gives the mesh, 0..8
    uint32_t placements;       // how many nodes place it (0: left out of the merged mesh)
};

// What a mesh file holds, for the lines `qxpack mesh` prints: counts and the bounding box.
struct MeshImportSummary {
    uint32_t vertex_count;     // V
    uint32_t triangle_count;   // indices / 3
    int texcoord_sets;         // T, 1..4
    float low[3];              // smallest x, y, z of the positions
    float high[3];             // largest x, y, z
};

// Reads the counts and bounds of a mesh file's content (as meshImport makes it); false when
// the content is not laid out as a mesh file.
bool meshImportSummarize(const std::vector<uint8_t>& mesh_file, MeshImportSummary* summary);
// "24 vertices, 12 triangles, 2 coordinate sets; x -1 to 1, y 0 to 2, z -1 to 1 (size 2 x 2 x 2)"
std::string meshImportSummaryLine(const MeshImportSummary& summary);

// The meshes of a file in file order, or false with one line in *error.
bool meshImportList(const char* path, std::vector<MeshImportInfo>* meshes, std::string* error);

// True when this build can import meshes (false in builds without the import library).
bool meshImportAvailable();

}   // namespace qx
