// Model deformation per draw: one lake step with its normals, one ring wave, one swirl.
#include <benchmark/benchmark.h>

#include "models.h"

using namespace qx;

namespace {

// The parameter moves by step each iteration, so every call does its full work.
void benchDeform(benchmark::State& state, int32_t kind, float step) {
    void* model_state = nullptr;
    Mesh mesh;
    buildModel(kind, &model_state, &mesh);
    float values[2] = {0.0f, 0.5f};
    for (auto _ : state) {
        values[0] += step;
        deformModel(kind, values, model_state, &mesh);
        benchmark::DoNotOptimize(mesh.positions[4]);
    }
    releaseModel(&model_state, &mesh);
}

void BM_DeformLakeWater(benchmark::State& state) { benchDeform(state, kModelLakeWater, 1.0f); }
void BM_DeformCenterwave(benchmark::State& state) { benchDeform(state, kModelCenterwaveWater, 0.02f); }
void BM_DeformSwirl(benchmark::State& state) { benchDeform(state, kModelSwirl, 0.0001f); }
BENCHMARK(BM_DeformLakeWater);
BENCHMARK(BM_DeformCenterwave);
BENCHMARK(BM_DeformSwirl);

}   // namespace
