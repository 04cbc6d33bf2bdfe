// qxpack build-dir DIRECTORY OUTPUT: the package of a demo source directory, written to disk —
// the same package the preview assembles in memory from that directory (source_dir.h).
//
// Every problem is printed — errors, warnings and notes, the lines `qxpack check DIRECTORY`
// prints — named by the source file and line. With an error nothing is written (an existing
// OUTPUT is left as it was) and the status is 1. The music named by demo.xml is copied beside
// OUTPUT, where the player looks for it, unless it lies there already.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "qxpack.h"
#include "source_dir.h"

namespace {

// Writes the bytes over path in one piece; false with a line on standard error.
bool writeReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string reason;
    if (qx::fileReplaceWhole(path, bytes.data(), bytes.size(), &reason)) return true;
    std::fprintf(stderr, "qxpack build-dir: cannot write %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

// Copies the music to the output's directory under the name demo.xml gives it.
bool copyMusic(const qx::SourceDirBuild& build, const std::string& output) {
    if (build.music_path.empty()) return true;
    const std::string target = qx::pathDirectory(output) + build.music_name;
    if (build.music_name.find('/') != std::string::npos || build.music_name.find('\\') != std::string::npos) {
        std::printf("warning: the music %s names a directory: copy it beside %s yourself\n", build.music_name.c_str(),
                    output.c_str());
        return true;
    }
    if (qx::fileSame(build.music_path, target)) return true;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!qx::fileReadWhole(build.music_path, &bytes, &reason)) {
        std::fprintf(stderr, "qxpack build-dir: cannot read %s: %s\n", build.music_path.c_str(), reason.c_str());
        return false;
    }
    return writeReplacing(target, bytes);
}

}   // namespace

int qxpackBuildDir(int argc, char** argv) {
    if (argc != 2) return qxpackUsageError("build-dir takes a source directory and an output package");
    const std::string output = argv[1];
    qx::SourceDirBuild build;
    const bool ok = qx::sourceDirBuild(argv[0], &build);
    for (const qx::Problem& problem : build.problems) std::printf("%s\n", qx::problemLine(problem).c_str());
    if (!ok) {
        const uint32_t errors = qx::problemCount(build.problems, qx::kProblemError);
        std::printf("%s: %u error%s; nothing written\n", argv[0], errors, errors == 1 ? "" : "s");
        return 1;
    }
    const std::vector<uint8_t> bytes = qx::sourceDirPackageBytes(build.entries);
    if (!writeReplacing(output, bytes) || !copyMusic(build, output)) return 1;
    std::printf("%s: %zu entries, %zu bytes%s%s\n", output.c_str(), build.entries.size(), bytes.size(),
                build.music_path.empty() ? "" : "; music ",
                build.music_path.empty() ? "" : qx::pathBaseName(build.music_name).c_str());
    return 0;
}
