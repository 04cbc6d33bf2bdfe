// qxpack's commands, one function each; main dispatches on the first argument.
// Each receives the arguments after the command name and returns the exit status:
// 0 success, 1 a failed operation, 2 bad usage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int qxpackCheck(int argc, char** argv);   // check PACKAGE
int qxpackMesh(int argc, char** argv);    // mesh IN.obj OUT [--uv-sets N]
int qxpackXmlz(int argc, char** argv);    // xmlz IN.xml OUT.xmlz: strips XML comments, compresses

// Writes content as a compressed entry to path (mesh and xmlz); false after a one-line message
// naming the command and the path, with no partial file left behind.
bool qxpackWriteCompressed(const char* command, const char* path, const uint8_t* content,
                           size_t size);

// qxpack mesh's conversion: the OBJ file at path as the content of a mesh file (uncompressed,
// with uv_sets coordinate sets, 1..4), or false with one line in *error starting with the path.
bool qxpackObjToMeshFile(const char* path, int uv_sets, std::vector<uint8_t>* mesh_file, std::string* error);

// qxpack xmlz's comment stripper: the text without its XML comments, every other byte kept.
// False when a comment, CDATA section, processing instruction or tag is left unterminated:
// *error_line is the line where it starts and *error says which.
bool qxpackStripComments(const std::string& text, std::string* stripped, int* error_line, std::string* error);
