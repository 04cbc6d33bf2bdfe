// packageReadEntry of the last entry of a 200-entry package: the table scan from the start,
// the range check and the read of the entry's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package.h"

namespace {

constexpr int kBenchEntries = 200;
constexpr int kBenchEntryBytes = 1024;

std::string benchEntryName(int k) { return "entry-" + std::to_string(k) + ".bin"; }

void putBigEndian(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = uint8_t(value >> (24 - 8 * i));
}

// Writes the package laid out as the builders lay it out; returns its path.
std::string writeBenchPackage() {
    const size_t data_start = 3 + 40 * kBenchEntries + 32;
    std::vector<uint8_t> bytes(data_start + size_t(kBenchEntries) * kBenchEntryBytes, 0);
    bytes[0] = 0x44;
    bytes[1] = 0x50;
    bytes[2] = 0x01;
    for (int k = 0; k < kBenchEntries; ++k) {
        const size_t slot = 3 + 40 * size_t(k);
        const std::string name = benchEntryName(k);
        std::copy(name.begin(), name.end(), bytes.begin() + slot);
        const uint32_t start = uint32_t(data_start + size_t(k) * kBenchEntryBytes);
        putBigEndian(&bytes, slot + 32, start);
        putBigEndian(&bytes, slot + 36, start + kBenchEntryBytes - 1);
        for (int i = 0; i < kBenchEntryBytes; ++i) bytes[start + i] = uint8_t(k + i);
    }
    const std::string path = "/tmp/qxbench-package-" + std::to_string(::getpid()) + ".dpk";
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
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
