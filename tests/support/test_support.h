// Fixtures shared by the test executables: temporary directories, package files written
// straight from bytes, compressed entries, running the real binaries, and one offscreen
// OpenGL context per test process.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "offscreen_gl.h"

using Bytes = std::vector<uint8_t>;
using NamedEntry = std::pair<std::string, Bytes>;

Bytes bytesOf(const std::string& text);
// A compressed entry (4-byte little-endian size + zlib stream) holding the text.
Bytes compressText(const std::string& text);
// Writes a package with the entries in order, laid out as the package builder lays them out.
void writeTestPackage(const std::string& path, const std::vector<NamedEntry>& entries);
Bytes readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);
// Whether anything (file, directory, link to something) is at the path.
bool fileExists(const std::string& path);

// A fresh directory under /tmp, removed with its contents when the object goes away.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs a shell command; returns its exit status and stores standard output (and standard
// error when merge_stderr is set) in *output.
int runCommand(const std::string& command, std::string* output, bool merge_stderr = false);
// The non-empty lines of a command's output, sorted (a listing to compare with a table).
std::vector<std::string> sortedLines(const std::string& text);
// Full path of a binary of this build (qxpack, qxrender, qxplayer).
std::string binaryPath(const std::string& name);
// Full path of a checked-in script of the harnesses (tests/harness/NAME).
std::string harnessScript(const std::string& name);
// The text as one shell word: in single quotes, its own single quotes written '\''.
std::string shellQuoted(const std::string& text);

// The test process's offscreen context, opened on first use (256 x 256 unless resized).
qx::OffscreenGl* testGl();

// Base fixture for tests that need OpenGL: the context is current while they run.
class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
};
