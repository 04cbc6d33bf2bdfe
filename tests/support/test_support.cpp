/*
 * Helpers that the test executables share for files, shell commands and OpenGL. File contents
 * travel as whole byte vectors: writeTestPackage has the package code lay its entries out in
 * memory and hands the result to writeFileBytes, and readFileBytes brings a file back. The file
 * helpers report no failure, so a missing file reads as empty. Commands go through the shell, so
 * callers quote their arguments with shellQuoted. The OpenGL context is a static of testGl, opened
 * by its first caller and shared by the whole process.
 */
#include "test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "compress.h"
#include "package.h"
#include "render_gl.h"

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes compressText(const std::string& text) {
    return qx::compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void writeTestPackage(const std::string& path, const std::vector<NamedEntry>& entries) {
    std::vector<qx::PackageLayoutEntry> layout;
    // The layout points into the entries' bytes, so entries must stay unchanged until the package
    // bytes are built.
    for (const NamedEntry& e : entries) layout.push_back({e.first, e.second.data(), e.second.size()});
    writeFileBytes(path, qx::packageLayoutBytes(layout));
}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/qxtest-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    // When mkdtemp failed, path is /tmp itself; this prefix test keeps the destructor from
    // deleting that.
    if (path.rfind("/tmp/qxtest-", 0) == 0) {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) result.push_back(line);
    std::sort(result.begin(), result.end());
    return result;
}

int runCommand(const std::string& command, std::string* output, bool merge_stderr) {
    std::string full = command + (merge_stderr ? " 2>&1" : "");
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    int status = pclose(pipe);
    if (output) *output = text;
    if (status == -1) return -1;
    // An exit code of 3 gives 3; death by signal 9 gives 128 + 9 = 137, as shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string binaryPath(const std::string& name) { return std::string(QX_BINARY_DIR) + "/" + name; }

std::string harnessScript(const std::string& name) { return std::string(QX_SOURCE_DIR) + "/tests/harness/" + name; }

std::string shellQuoted(const std::string& text) {
    std::string word = "'";
    // A quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

qx::OffscreenGl* testGl() {
    static qx::OffscreenGl gl;
    static bool opened = false;
    if (!opened) {
        if (!qx::offscreenGlOpen(&gl, 256, 256)) {
            std::fprintf(stderr, "offscreen OpenGL: %s\n", qx::offscreenGlError());
            std::abort();
        }
        opened = true;
        // QX_TEST_RENDERER=shader: the engine draws through its shader path (the paths' test).
        uint8_t kind = qx::kRenderGlFixed;
        const char* name = std::getenv("QX_TEST_RENDERER");
        if (name && qx::renderGlKindFromName(name, &kind)) qx::renderGlSelect(kind);
    }
    return &gl;
}

void GlTest::SetUpTestSuite() { testGl(); }
