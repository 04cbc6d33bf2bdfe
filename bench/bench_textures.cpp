// Procedural textures against a plain copy of an image of the same size: every figure carries
// the counter "x_memcpy", its time per call divided by one memcpy of its image measured in the
// same run (the ratio holds on a noisy machine where the times do not). Both sides are timed
// in thread CPU time, so time the machine gives to other processes counts for neither.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tables.h"
#include "textures.h"
#include "textures_local.h"

using namespace qx;

namespace {

// CPU time of the calling thread in nanoseconds.
double threadNanos() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

constexpr size_t kLayerBytes = static_cast<size_t>(kLayerImageBytes);
constexpr size_t kGeneratedBytes = static_cast<size_t>(512) * 512 * 3;

std::vector<uint8_t> patternImage(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> image(bytes);
    for (uint8_t& b : image) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return image;
}

// Nanoseconds of one memcpy of bytes: the median of several timed batches.
double memcpyNanos(size_t bytes) {
    std::vector<uint8_t> from = patternImage(bytes, 7), to(bytes);
    std::vector<double> batches;
    for (int batch = 0; batch < 15; ++batch) {
        const int copies = 50;
        double start = threadNanos();
        for (int i = 0; i < copies; ++i) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
            from[i % bytes] ^= 1;
        }
        double ns = (threadNanos() - start) / copies;
        batches.push_back(ns);
    }
    benchmark::DoNotOptimize(to.data());
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

// Runs body once per benchmark iteration and records its time against a copy of bytes.
template <typename Body>
void runAgainstCopy(benchmark::State& state, size_t bytes, Body body) {
    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        double start = threadNanos();
        body();
        total += threadNanos() - start;
        ++count;
    }
    double copy = memcpyNanos(bytes);
    state.counters["x_memcpy"] = count ? total / count / copy : 0;
    state.counters["memcpy_us"] = copy / 1000.0;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from = patternImage(bytes, 3), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Arg(kLayerBytes)->Arg(kGeneratedBytes);

// ---------------------------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------------------------

void BM_Layer(benchmark::State& state) {
    buildMazeTiles();
    const int kind = static_cast<int>(state.range(0));
    TextureLayer layer = {};
    layer.kind = kind;
    std::vector<uint8_t> image(kLayerBytes);
    layer.image = image.data();
    const float values[6][11] = {
        {1.0f, 0.5f, 0.25f},
        {1.0f, 0.7f, 0.4f, 3.0f, 5.0f},
        {1.0f, 0.5f, 0.2f, 0.1f, 0.3f, 1.0f, 1.5f, 10.0f},
        {1.0f, 0.8f, 0.6f, 3.0f, 1234.0f, 0.5f},
        {0.8f, 0.3f, 0.2f, 0.9f, 0.9f, 0.85f, 8.0f, 4.0f, 2.0f, 3.0f, 32.0f},
        {1.0f, 0.9f, 0.8f, 77.0f},
    };
    std::memcpy(layer.values, values[kind], sizeof(values[kind]));
    runAgainstCopy(state, kLayerBytes, [&] {
        generateLayer(&layer, kLayerSize);
        benchmark::DoNotOptimize(image.data());
    });
}
BENCHMARK(BM_Layer)->DenseRange(0, 5)->ArgName("kind");

// ---------------------------------------------------------------------------------------------
// Graph nodes: one node evaluated from a ready input A (and B, or a layer).
// ---------------------------------------------------------------------------------------------

void BM_Node(benchmark::State& state) {
    buildCosTable();
    const int kind = static_cast<int>(state.range(0));
    // Second argument, when given: the widest vector units allowed (0 plain, 1 AVX2, 2 AVX-512).
    texturesUseVectorUnits(state.range(1) >= 0 ? static_cast<VectorLevel>(state.range(1)) : kVectorAvx512);
    std::vector<uint8_t> a = patternImage(kLayerBytes, 11), b = patternImage(kLayerBytes, 12);
    std::vector<uint8_t> layer_image = patternImage(kLayerBytes, 13);
    TextureLayer layer = {};
    layer.image = layer_image.data();

    ObjectTable* nodes = tableCreate(sizeof(TextureNode));
    auto addNode = [&](uint8_t node_kind) {
        Handle h = tableAppend(nodes);
        TextureNode* node = tableRecord<TextureNode>(nodes, h);
        std::memset(node, 0, sizeof(TextureNode));
        node->kind = node_kind;
        return h;
    };
    Handle ha = addNode(0), hb = addNode(0), hn = addNode(static_cast<uint8_t>(kind));
    TextureNode* na = tableRecord<TextureNode>(nodes, ha);
    TextureNode* nb = tableRecord<TextureNode>(nodes, hb);
    TextureNode* node = tableRecord<TextureNode>(nodes, hn);
    na->pixels = a.data();
    nb->pixels = b.data();
    node->source = ha;
    node->input = hb;
    node->layer_id = 0;
    const float params[4] = {kind == kNodeMultiplyLayer || kind == kNodeMul2 ? 1.0f / 255.0f : 0.7f, 0.45f, 3.0f, 5.0f};
    std::memcpy(node->params, params, sizeof(params));
    if (kind == kNodeRipple) {
        node->params[0] = 0.04f;
        node->params[1] = 0.03f;
    }
    if (kind == kNodeEmboss) node->params[0] = 2.0f;
    if (kind == kNodeOffset) {
        node->params[0] = 17.0f;
        node->params[1] = -40.0f;
    }
    if (kind == kNodeOutput) {
        // Its upload is measured with the mipmaps; without a texture only the copy runs.
        node->gl_texture = 0;
    }
    node->state = kNodePending;
    runAgainstCopy(state, kLayerBytes, [&] {
        evaluateTextureNode(nodes, &layer, 1, kLayerSize, node);
        benchmark::DoNotOptimize(node->pixels);
    });
    texturesUseVectorUnits(kVectorAvx512);
    std::free(node->pixels);
    na->pixels = nullptr;
    nb->pixels = nullptr;
    tableDestroy(nodes);
}
void nodeKinds(benchmark::internal::Benchmark* b) {
    for (int kind : {101, 102, 103, 104, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 255}) b->Args({kind, -1});
    // The per-byte kinds again with AVX2 at most, as on processors without AVX-512.
    for (int kind : {101, 102, 103, 104, 202, 207, 208, 209, 210}) b->Args({kind, kVectorAvx2});
}
BENCHMARK(BM_Node)->ArgNames({"kind", "units"})->Apply(nodeKinds);

// ---------------------------------------------------------------------------------------------
// Generated textures at 512 x 512 x 24 bits, a new parameter every call.
// ---------------------------------------------------------------------------------------------

void BM_Generate(benchmark::State& state) {
    buildCosTable();
    const int kind = static_cast<int>(state.range(0));
    void* generator = createGeneratorState(kind, 512, 512, 24);
    std::vector<uint8_t> out(kGeneratedBytes);
    float values[kGeneratedCurves] = {};
    runAgainstCopy(state, kGeneratedBytes, [&] {
        values[0] += 1.0f;
        values[1] = 3.0f;
        generateTexture(kind, 512, 512, 24, values, generator, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_Generate)->DenseRange(0, 4)->ArgName("kind");

// ---------------------------------------------------------------------------------------------
// Mipmaps: the CPU part of a 256 x 256 RGB chain.
// ---------------------------------------------------------------------------------------------

void BM_MipmapChain(benchmark::State& state) {
    std::vector<uint8_t> level0 = patternImage(kLayerBytes, 21);
    std::vector<uint8_t> a(kLayerBytes / 4), b(kLayerBytes / 4);
    runAgainstCopy(state, kLayerBytes, [&] {
        const uint8_t* previous = level0.data();
        uint8_t* buffers[2] = {a.data(), b.data()};
        int which = 0;
        for (uint32_t size = 128; size >= 1; size /= 2) {
            mipmapDownsample(previous, size, size, 3, buffers[which]);
            previous = buffers[which];
            which ^= 1;
        }
        benchmark::DoNotOptimize(previous);
    });
}
BENCHMARK(BM_MipmapChain);

}   // namespace
