// Demo source directories: the files an author edits, turned into the package the player reads.
// `qxpack build-dir DIRECTORY OUTPUT` writes that package to disk; `qxplayer --preview DIRECTORY`
// assembles the same package in memory, with the same code, every time a file changes.
//
// A source directory holds, at its top level:
//   demo.xml              the demo's description source        -> entry "demo.xmlz"
//   loading.xml           optional: the loading scene's source -> entry "loading.xmlz"
//   NAME.obj (and .gltf, .glb, .fbx, .3ds, .ply, .stl, .dae)   -> entry "NAME.mesh", converted as
//                         `qxpack mesh` converts (the tools' mesh import), with the options
//                         models.txt gives it
//   models.txt            optional: one line per model that needs options, its file name then
//                         the options of `qxpack mesh` ("ship.glb --rotate -90 --scale 0.5
//                         --center"; --uv-sets, --mesh, --scale, --center, --rotate); '#' starts
//                         a comment; a line naming no model of the directory, or a bad option,
//                         is an error at its line
//   NAME.mesh             a mesh entry made already            -> entry "NAME.mesh" as it is
//   images (.png, .jpg, .jpeg, .bmp, .tga, .gif, .psd, .hdr, .pic, .pnm, .ppm, .pgm)
//                                                              -> an entry of the same name
//   the music file named by demo.xml's music element (here or in music/): played beside the
//                         package, never an entry
// Other files (notes, .mtl material libraries, glTF buffers) and subdirectories are left out.
// Descriptions are compiled with the shared source compiler (comments removed, named records
// resolved) and both documents are checked against the assembled package the way the player
// checks them (descriptionCheckText), every problem named by its source file and line.
//
//   SourceDirBuild build;
//   if (!sourceDirBuild("demo/source", &build))
//       for (const Problem& p : build.problems) puts(problemLine(p).c_str());
//   std::vector<uint8_t> dpk = sourceDirPackageBytes(build.entries);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package.h"
#include "problems.h"

namespace qx {

struct SourceDirEntry {
    std::string name;             // entry name in the package (1..31 bytes)
    std::vector<uint8_t> bytes;   // the entry's bytes as stored (documents and meshes compressed)
    std::string from;             // the source file it was made from
};

struct SourceDirBuild {
    std::vector<SourceDirEntry> entries;   // loading.xmlz, demo.xmlz, then the rest in name order
    std::string music_name;                // the music element's "file"; empty without one
    std::string music_path;                // where it was found (the directory, then music/); empty if not
    std::vector<Problem> problems;         // every problem found, each document's errors first
};

// Compiles, converts and checks the directory's files into package entries. True when the
// package can be played (warnings allowed); false with at least one error in problems. Meshes
// converted before are reused while their file keeps its time and size and its options stay.
bool sourceDirBuild(const char* directory, SourceDirBuild* out);

// The .dpk file of the entries in order, laid out by the package module (packageLayoutBytes).
std::vector<uint8_t> sourceDirPackageBytes(const std::vector<SourceDirEntry>& entries);

// A package read from bytes in memory (an anonymous in-memory file); packageClose releases it.
// Null when no such file can be made.
Package* sourceDirPackageOpen(const std::vector<uint8_t>& bytes);

// The preview's assembler (a PreviewDirectoryAssembler): sourceDirBuild, then the package in
// memory. Null when an error was found; the problems are appended either way.
Package* sourceDirAssemble(const char* directory, std::vector<Problem>* problems);

}   // namespace qx
