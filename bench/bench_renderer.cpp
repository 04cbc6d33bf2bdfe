// The renderer's own CPU work per frame, apart from the OpenGL driver's: the active-entry
// lookup of 32 busy tracks, and the instance lists of a 512-item scene whose manipulators make
// 10,240 instances (transform Params on curves, manipulator parameters evaluated each frame).
// A benchmark draws that scene through the driver (Mesa's software renderer here) for
// comparison, and a last one draws items whose materials are split into two passes, counting
// the allocations a frame makes.
#include <benchmark/benchmark.h>
#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_allocations.h"
#include "offscreen_gl.h"
#include "renderer.h"
#include "tables.h"

namespace {

using namespace qx;

template <typename T>
T* appendRecord(ObjectTable* table, uint32_t* handle) {
    *handle = tableAppend(table);
    T* record = static_cast<T*>(tableGet(*handle, table));
    std::memset(static_cast<void*>(record), 0, sizeof(T));
    return record;
}

// 32 tracks of 1000 entries each (lengths 37..136, every third entry with a gap).
Timeline* busyTimeline() {
    Timeline* t = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    for (uint32_t j = 0; j < kTracks; ++j) {
        uint32_t start = 0;
        for (uint32_t i = 0; i < 1000; ++i) {
            const uint32_t gap = i % 3 == 0 ? 5 : 0, length = 37 + (i * 31 + j * 7) % 100;
            if (start + gap + length >= kBuckets * kBucketSpan) break;
            t->entry_count[j] = i + 1;
            t->space_before[j][i] = gap;
            const uint32_t end = start + gap + length;
            const uint32_t first = start % 100 == 0 ? start / 100 : start / 100 + 1;
            for (uint32_t k = first; k <= end / 100; ++k) t->bucket[j][k] = i;
            t->end_time[j][i] = end;
            start = end;
        }
    }
    return t;
}

void BM_TimelineLookup32Tracks(benchmark::State& state) {
    Timeline* timeline = busyTimeline();
    uint32_t time = 0;
    int64_t found = 0;
    for (auto _ : state) {
        for (uint32_t j = 0; j < kTracks; ++j) found += timelineActiveEntry(timeline, j, time);
        time = (time + 7919) % 70000;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel("32 lookups per iteration");
    std::free(timeline);
}
BENCHMARK(BM_TimelineLookup32Tracks);

struct BenchScene {
    ObjectTable* scenes = tableCreate(sizeof(Scene));
    ObjectTable* curves = tableCreate(sizeof(Curve));
    ObjectTable* meshes = tableCreate(sizeof(Mesh));
    ObjectTable* models = tableCreate(sizeof(Genmesh));
    uint32_t scene = 0;
    std::vector<float> positions{0, 0, 0, 1, 0, 0, 1, 1, 0}, normals{0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::vector<uint32_t> indices{0, 1, 2};

    // The tables the scene reads; the others stay null.
    SceneSet set() const {
        SceneSet s{};
        s.scenes = scenes;
        s.curves = curves;
        s.meshes = meshes;
        s.models = models;
        return s;
    }

    // 512 items, each with animated transforms and an "X Multiplier" of 5 then an
    // "XYZ Multiplier" of 2 x 2 x 1 on animated steps: 20 instances each, 10,240 in all.
    BenchScene() {
        uint32_t mesh;
        Mesh* m = appendRecord<Mesh>(meshes, &mesh);
        m->vertex_count = 3;
        m->index_count = 3;
        m->positions = positions.data();
        m->normals = normals.data();
        m->indices = indices.data();
        uint32_t curve_handles[8];
        for (int c = 0; c < 8; ++c) {
            Curve* curve = appendRecord<Curve>(curves, &curve_handles[c]);
            curve->segment_count = 2;
            curve->segment_kinds[0] = kSegmentLinear;
            curve->segment_lengths[0] = 500;
            curve->segment_values[0][0] = 0.01f * (c + 1);
            curve->segment_kinds[1] = kSegmentSinus;
            curve->segment_lengths[1] = 100000;
            curve->segment_values[1][0] = 1;
            curve->segment_values[1][1] = 0.02f;
            curve->cached_time = 0xFFFFFFFFu;
        }
        Scene* s = appendRecord<Scene>(scenes, &scene);
        s->item_count = kSceneItems;
        for (uint32_t i = 0; i < static_cast<uint32_t>(kSceneItems); ++i) {
            s->kind[i] = kItemMesh;
            s->object[i] = mesh;
            s->time_offset[i] = static_cast<float>(i % 16);   // items see different times
            for (int k = 0; k < kItemTransforms; ++k) {
                if (k < 6) {
                    s->transform[k].words[i] = curve_handles[(i + k) % 8];
                    paramSetFlag(s->transform[k].dynamic, i);
                } else {
                    s->transform[k].words[i] = paramFromFloat(1.0f);
                }
            }
            s->manipulator_count[i] = 2;
            Manipulator& row = s->manipulators[i][0];
            row.type = kManipulatorX;
            row.params[0] = paramFromFloat(5.0f);
            for (int p = 1; p < 10; ++p) {
                row.params[p] = curve_handles[p % 8];
                paramSetFlag(row.dynamic, p);
            }
            Manipulator& grid = s->manipulators[i][1];
            grid.type = kManipulatorXyz;
            const float counts[3] = {2, 2, 1};
            for (int p = 0; p < 12; ++p) grid.params[p] = paramFromFloat(p < 3 ? counts[p] : 0.5f);
        }
    }
    ~BenchScene() {
        tableDestroy(scenes);
        tableDestroy(curves);
        tableDestroy(meshes);
        tableDestroy(models);
    }
};

void BM_SceneInstances512Items(benchmark::State& state) {
    buildCosTable();
    BenchScene bench;
    const Scene* scene = static_cast<Scene*>(tableGet(bench.scene, bench.scenes));
    uint32_t time = 1000;
    size_t instances = 0;
    for (auto _ : state) {
        instances = 0;
        const float tf = static_cast<float>(time);
        for (uint32_t i = 0; i < scene->item_count; ++i) {
            Mesh* mesh = nullptr;
            DisplacedCopies displaced{};
            InstanceList list;
            const uint32_t ti = static_cast<uint32_t>(tf + scene->time_offset[i]);
            if (sceneItemInstances(scene, i, bench.set(), ti, false, &mesh, &displaced, &list))
                instances += list.size();
        }
        ++time;   // a new frame time every iteration: no curve cache hits across frames
        benchmark::DoNotOptimize(instances);
    }
    state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_SceneInstances512Items)->Unit(benchmark::kMillisecond);

// The drawing benchmarks' context: a 640 x 360 framebuffer, opened once. False (the benchmark
// skipped with the reason) when there is none.
bool benchDrawingContext(benchmark::State& state) {
    static OffscreenGl gl;
    if (!gl.display && !offscreenGlOpen(&gl, 640, 360)) {
        state.SkipWithError(offscreenGlError());
        return false;
    }
    return true;
}

// The same scene drawn through the driver, for comparison.
void BM_DrawScene512ItemsWithDriver(benchmark::State& state) {
    if (!benchDrawingContext(state)) return;
    buildCosTable();
    rendererInitialState();
    BenchScene bench;
    ObjectTable* materials = tableCreate(sizeof(Material));
    uint32_t material;
    Material* m = appendRecord<Material>(materials, &material);
    m->type = kMatColor;
    for (int c = 0; c < 4; ++c) m->params[c] = paramFromFloat(1.0f);
    Scene* scene = static_cast<Scene*>(tableGet(bench.scene, bench.scenes));
    for (uint32_t i = 0; i < scene->item_count; ++i) scene->material[i] = material;
    RenderCaps caps = renderCapsDefaults();
    SceneSet set = bench.set();
    set.materials = materials;
    uint32_t time = 1000;
    for (auto _ : state) {
        drawScene(scene, set, time++, 0, 0, &caps);
        glFinish();
    }
    tableDestroy(materials);
}
BENCHMARK(BM_DrawScene512ItemsWithDriver)->Unit(benchmark::kMillisecond);

// 128 one-triangle items on two texture units, where "Texture + bumpmap" and "4x Multitexture
// add" (alternating) are each drawn as two passes: what a frame of split materials costs, and
// how many allocations the drawing thread makes in it. The count includes the GL driver's own
// (Mesa's software renderer makes about 3.5 per item here); the renderer's are its instance lists.
void BM_DrawSceneSplitMaterials(benchmark::State& state) {
    if (!benchDrawingContext(state)) return;
    buildCosTable();
    rendererInitialState();
    constexpr uint32_t kItems = 128;
    BenchScene bench;   // its mesh and curves; the scene below is its own
    ObjectTable* materials = tableCreate(sizeof(Material));
    uint32_t split[2];
    const uint32_t types[2] = {kMatTextureBump, kMatMultitextureAdd4};
    for (int k = 0; k < 2; ++k) {
        Material* m = appendRecord<Material>(materials, &split[k]);
        m->type = types[k];
        for (int c = 0; c < 4; ++c) m->params[c] = paramFromFloat(0.5f);
    }
    uint32_t scene_handle;
    Scene* scene = appendRecord<Scene>(bench.scenes, &scene_handle);
    scene->item_count = kItems;
    for (uint32_t i = 0; i < kItems; ++i) {
        scene->kind[i] = kItemMesh;
        scene->object[i] = 1;   // the fixture's triangle
        scene->material[i] = split[i % 2];
        const float transform[kItemTransforms] = {0.01f * static_cast<float>(i % 16), 0, 0, 0, 0, 0, 1, 1, 1};
        for (int k = 0; k < kItemTransforms; ++k) scene->transform[k].words[i] = paramFromFloat(transform[k]);
    }
    RenderCaps caps = renderCapsDefaults();   // two units, no four-operand combiner: both types split
    SceneSet set = bench.set();
    set.materials = materials;
    uint32_t time = 1000;
    uint64_t allocations = 0;
    for (auto _ : state) {
        benchAllocationsStart();
        drawScene(scene, set, time++, 0, 0, &caps);
        allocations += benchAllocationsStop();
        glFinish();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (benchAllocationsCounted())
        state.counters["allocations_per_frame"] =
            static_cast<double>(allocations) / static_cast<double>(state.iterations());
    tableDestroy(materials);
}
BENCHMARK(BM_DrawSceneSplitMaterials)->Unit(benchmark::kMicrosecond);

}   // namespace
