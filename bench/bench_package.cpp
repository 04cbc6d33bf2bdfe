// packageReadEntry of the last entry of a 200-entry package: the table scan from the start,
// the range check and the read of the entry's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "package.h"

namespace {

constexpr int kBenchEntries = 200;
constexpr int kBenchEntryBytes = 1024;

std::string benchEntryName(int k) { return "entry-" + std::to_string(k) + ".bin"; }

// Writes the package laid out by the package module's writer; returns its path.
std::string writeBenchPackage() {
    std::vector<std::vector<uint8_t>> contents(kBenchEntries, std::vector<uint8_t>(kBenchEntryBytes));
    std::vector<qx::PackageLayoutEntry> layout;
    for (int k = 0; k < kBenchEntries; ++k) {
        for (int i = 0; i < kBenchEntryBytes; ++i) contents[size_t(k)][size_t(i)] = uint8_t(k + i);
        layout.push_back({benchEntryName(k), contents[size_t(k)].data(), contents[size_t(k)].size()});
    }
    const std::vector<uint8_t> bytes = qx::packageLayoutBytes(layout);
    const std::string path = "/tmp/qxbench-package-" + std::to_string(::getpid()) + ".dpk";
    std::string reason;
    qx::fileReplaceWhole(path, bytes.data(), bytes.size(), &reason);
    return path;
}

void BM_PackageReadLastOf200(benchmark::State& state) {
    const std::string path = writeBenchPackage();
    qx::Package* package = qx::packageOpen(path.c_str());
    const std::string last = benchEntryName(kBenchEntries - 1);
    for (auto _ : state) {
        uint32_t size = 0;
        uint8_t* bytes = qx::packageReadEntry(package, last.c_str(), &size);
        benchmark::DoNotOptimize(bytes);
        if (!bytes || size != uint32_t(kBenchEntryBytes)) state.SkipWithError("entry not read");
        std::free(bytes);
    }
    qx::packageClose(package);
    std::remove(path.c_str());
}
BENCHMARK(BM_PackageReadLastOf200);

}   // namespace
