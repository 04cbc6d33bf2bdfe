// The build directory the benchmarks read from (bench_paths.h).
#include "bench_paths.h"

#include <unistd.h>

#include "files.h"

std::string benchBuildDirectory() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    return qx::pathDirectory(std::string(exe, static_cast<size_t>(n)));
}
