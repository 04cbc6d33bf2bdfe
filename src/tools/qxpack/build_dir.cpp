// qxpack build-dir DIRECTORY OUTPUT: the package of a demo source directory, written to disk —
// the same package the preview assembles in memory from that directory (source_dir.h).
//
// Every problem is printed — errors, warnings and notes, the lines `qxpack check DIRECTORY`
// prints — named by the source file and line. With an error nothing is written (an existing
// OUTPUT is left as it was) and the status is 1. The music named by demo.xml is copied beside
// OUTPUT, where the player looks for it, unless it lies there already.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "qxpack.h"
#include "source_dir.h"

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the bytes to a temporary file beside path and renames it over path.
bool writeReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".partial";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "qxpack build-dir: cannot create %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "qxpack build-dir: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies the music to the output's directory under the name demo.xml gives it.
bool copyMusic(const SourceDirBuild& build, const std::string& output) {
    if (build.music_path.empty()) return true;
    const std::string target = directoryOf(output) + build.music_name;
    if (build.music_name.find('/') != std::string::npos || build.music_name.find('\\') != std::string::npos) {
        std::printf("warning: the music %s names a directory: copy it beside %s yourself\n", build.music_name.c_str(),
                    output.c_str());
        return true;
    }
    if (sameFile(build.music_path, target)) return true;
    FILE* in = std::fopen(build.music_path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (in) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(in);
    }
    if (!in) {
        std::fprintf(stderr, "qxpack build-dir: cannot read %s: %s\n", build.music_path.c_str(), std::strerror(errno));
        return false;
    }
    return writeReplacing(target, bytes);
}

}   // namespace

int qxpackBuildDir(int argc, char** argv) {
    if (argc != 2) return qxpackUsageError("build-dir takes a source directory and an output package");
    const std::string output = argv[1];
    SourceDirBuild build;
    const bool ok = sourceDirBuild(argv[0], &build);
    for (const qx::Problem& problem : build.problems) std::printf("%s\n", qx::problemLine(problem).c_str());
    if (!ok) {
        const uint32_t errors = qx::problemCount(build.problems, qx::kProblemError);
        std::printf("%s: %u error%s; nothing written\n", argv[0], errors, errors == 1 ? "" : "s");
        return 1;
    }
    const std::vector<uint8_t> bytes = sourceDirPackageBytes(build.entries);
    if (!writeReplacing(output, bytes) || !copyMusic(build, output)) return 1;
    std::printf("%s: %zu entries, %zu bytes%s%s\n", output.c_str(), build.entries.size(), bytes.size(),
                build.music_path.empty() ? "" : "; music ",
                build.music_path.empty() ? "" : baseName(build.music_name).c_str());
    return 0;
}
