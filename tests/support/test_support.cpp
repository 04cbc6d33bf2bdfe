#include "test_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "compress.h"

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes compressText(const std::string& text) {
    return compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

static void putBigEndian(Bytes& out, size_t at, uint32_t v) {
    out[at] = v >> 24;
    out[at + 1] = (v >> 16) & 0xFF;
    out[at + 2] = (v >> 8) & 0xFF;
    out[at + 3] = v & 0xFF;
}

void writeTestPackage(const std::string& path, const std::vector<NamedEntry>& entries) {
    const size_t n = entries.size();
    Bytes out(3 + 40 * n + 32, 0);
    out[0] = 0x44;
    out[1] = 0x50;
    out[2] = 0x01;
    uint32_t start = static_cast<uint32_t>(35 + 40 * n);
    for (size_t k = 0; k < n; ++k) {
        const size_t slot = 3 + 40 * k;
        const std::string& name = entries[k].first;
        for (size_t c = 0; c < name.size() && c < 31; ++c) out[slot + c] = static_cast<uint8_t>(name[c]);
        const uint32_t size = static_cast<uint32_t>(entries[k].second.size());
        putBigEndian(out, slot + 32, start);
        putBigEndian(out, slot + 36, start + size - 1);
        start += size;
    }
    for (const NamedEntry& e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
    writeFileBytes(path, out);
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
    char pattern[] = "/tmp/qxtest-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    if (path.rfind("/tmp/qxtest-", 0) == 0) {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string binaryPath(const std::string& name) { return std::string(QX_BINARY_DIR) + "/" + name; }

std::string harnessScript(const std::string& name) { return std::string(QX_SOURCE_DIR) + "/tests/harness/" + name; }

std::string shellQuoted(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

OffscreenGl* testGl() {
    static OffscreenGl gl;
    static bool opened = false;
    if (!opened) {
        if (!offscreenGlOpen(&gl, 256, 256)) {
            std::fprintf(stderr, "offscreen OpenGL: %s\n", offscreenGlError());
            std::abort();
        }
        opened = true;
    }
    return &gl;
}

void GlTest::SetUpTestSuite() { testGl(); }
