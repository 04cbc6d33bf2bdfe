// Description loading: building a large description (200 layers, 300 graph nodes, 50 generated
// textures, 20 meshes of 20,000 triangles) whole, then its parts one by one: the loader's own
// (parsing, the check with the mesh files' inflation) and those it hands to others (layer
// generators, texture graph, generated textures, buffer uploads). The parts run warm (their
// memory is reused from one iteration to the next) while the whole touches about 170 MB of
// fresh memory, so whole - parts overstates the loader; for the share of each part within one
// build, profile BM_LargeDescriptionBuild (perf record --call-graph dwarf).
// Also inflating plus uploading one 100,000-vertex mesh file.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compress.h"
#include "description.h"
#include "files.h"
#include "models.h"
#include "offscreen_gl.h"
#include "package.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Mesa runs on this thread (LP_NUM_THREADS=0), so the CPU column, this thread's processor time,
// holds its work too; on shared machines wall time says more about the neighbours.
bool openGl() {
    setenv("LP_NUM_THREADS", "0", 0);
    static qx::OffscreenGl gl;
    static bool opened = qx::offscreenGlOpen(&gl, 64, 64);
    if (opened) {
        qx::buildCosTable();
        qx::buildMazeTiles();
    }
    return opened;
}

// A square grid mesh file of side x side vertices (2 (side - 1)^2 triangles), one coordinate set.
Bytes gridMesh(uint32_t side) {
    uint32_t vertices = side * side;
    std::vector<float> floats;
    floats.reserve(8 * vertices);
    for (uint32_t v = 0; v < vertices; ++v) floats.insert(floats.end(), {float(v % side), float(v / side), 0.0f});
    for (uint32_t v = 0; v < vertices; ++v)
        floats.insert(floats.end(), {float(v % side) / side, float(v / side) / side});
    for (uint32_t v = 0; v < vertices; ++v) floats.insert(floats.end(), {0.0f, 0.0f, 1.0f});
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y + 1 < side; ++y)
        for (uint32_t x = 0; x + 1 < side; ++x) {
            uint32_t a = y * side + x;
            indices.insert(indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
        }
    Bytes content(5 + 4 * floats.size() + 4 * indices.size());
    std::memcpy(content.data(), &vertices, 4);
    content[4] = 1;
    std::memcpy(content.data() + 5, floats.data(), 4 * floats.size());
    std::memcpy(content.data() + 5 + 4 * floats.size(), indices.data(), 4 * indices.size());
    return qx::compressEntry(content.data(), content.size());
}

std::string constant(const char* value) { return std::string("<p type=\"f\" value=\"") + value + "\"/>"; }

// 200 layers, 300 graph nodes (100 chains of add-layer, blur, output), 50 generated textures,
// 20 meshes of 20,000 triangles, a scene drawing them and one timeline entry.
std::string largeDescription() {
    std::string s[13];
    static const char* kLayers[6] = {"<v>1</v><v>0.5</v><v>0.2</v>",
                                     "<v>1</v><v>1</v><v>1</v><v>2</v><v>3</v>",
                                     "<v>1</v><v>0</v><v>0</v><v>0</v><v>0</v><v>1</v><v>1.5</v><v>10</v>",
                                     "<v>1</v><v>1</v><v>1</v><v>3</v><v>7</v><v>0.5</v>",
                                     "<v>1</v><v>0.5</v><v>0</v><v>0.2</v><v>0.2</v><v>0.2</v><v>8</v><v>4</v><v>2</v>",
                                     "<v>1</v><v>1</v><v>1</v><v>5</v><v>4</v>"};
    for (int i = 0; i < 200; ++i) s[0] += "<l type=\"" + std::to_string(i % 6) + "\">" + kLayers[i % 6] + "</l>";
    for (int c = 0; c < 100; ++c) {
        std::string add = std::to_string(3 * c + 1), blur = std::to_string(3 * c + 2), out = std::to_string(3 * c + 3);
        s[1] += "<n type=\"101\" name=\"add\" layer_id=\"" + std::to_string(c * 2) + "\"><s>0</s><output>" + blur +
                "</output><v>0</v><v>1</v></n>";
        s[1] += "<n type=\"205\" name=\"blur\"><s>" + add + "</s><output>" + out + "</output></n>";
        s[1] += "<n type=\"255\" name=\"out\"><s>" + blur + "</s></n>";
    }
    for (int m = 0; m < 20; ++m) s[2] += "<m filename=\"grid" + std::to_string(m) + "\"/>";
    s[3] =
        "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"1\" "
        "length=\"1000\"><a>0.01</a><b>0.5</b></s></c>";
    for (int g = 0; g < 50; ++g)
        s[5] += "<g name=\"gen\" type=\"" + std::to_string(g % 5) +
                "\" resolution=\"256x256\" bpp=\"24\"><p>1</p><p>1</p></g>";
    s[9] = "<mat type=\"0\">" + constant("1") + constant("1") + constant("1") + constant("1") + "</mat>";
    s[11] = "<scene>";
    for (int m = 0; m < 20; ++m) {
        s[11] += "<item type=\"0\" object=\"" + std::to_string(m + 1) + "\" material=\"1\">";
        for (int k = 0; k < 9; ++k) s[11] += constant("1");
        s[11] += "<v value=\"0\"/><o value=\"0\"/></item>";
    }
    s[11] += "</scene>";
    s[12] = "<track><e id=\"1\" space_before=\"0\" length=\"6000\" offset=\"0\" type=\"0\">";
    for (int k = 0; k < 7; ++k) s[12] += constant("1");
    s[12] += "<fog type=\"0\"/></e></track>";
    std::string text = "<?xml version=\"1.0\" ?>\n";
    for (int i = 0; i < 13; ++i) text += "<s>" + s[i] + "</s>\n";
    return text;
}

// Writes a package file of the entries and returns its path.
std::string writePackage(const char* name, const std::vector<std::pair<std::string, Bytes>>& entries) {
    const std::string path = std::string("/tmp/qxbench-") + name + ".dpk";
    std::vector<qx::PackageLayoutEntry> layout;
    for (const auto& e : entries) layout.push_back({e.first, e.second.data(), e.second.size()});
    const Bytes bytes = qx::packageLayoutBytes(layout);
    std::string reason;
    qx::fileReplaceWhole(path, bytes.data(), bytes.size(), &reason);
    return path;
}

// The large description in a package, made once.
struct LargeFixture {
    qx::Package* package;
    LargeFixture() {
        std::vector<std::pair<std::string, Bytes>> entries;
        std::string text = largeDescription();
        entries.emplace_back("demo.xmlz", qx::compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        Bytes grid = gridMesh(101);   // 10,201 vertices, 20,000 triangles
        for (int m = 0; m < 20; ++m) entries.emplace_back("grid" + std::to_string(m), grid);
        package = qx::packageOpen(writePackage("large", entries).c_str());
    }
};

LargeFixture& large() {
    static LargeFixture fixture;
    return fixture;
}

// The whole of it: reading, inflating, parsing, checking and building in demo mode with buffer
// objects, pixel buffer objects and cube maps. The CPU column is this thread's time, Mesa's work
// included (it runs on this thread).
void BM_LargeDescriptionBuild(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(qx::offscreenGlError());
    auto timeline = std::make_unique<qx::Timeline>();
    qx::RenderCaps caps{1, 1, 1, 0, 255, 4, 0, 0, 1, 0};
    for (auto _ : state) {
        TiXmlDocument document;
        qx::loadDescriptionDocument(large().package, "demo.xmlz", &document);
        qx::SceneSet set{};
        set.timeline = timeline.get();
        if (!qx::buildSceneSet(&document, "demo.xmlz", large().package, &set, qx::kBuildDemo, &caps, nullptr, nullptr))
            return state.SkipWithError("the description was refused");
        glFinish();
        state.PauseTiming();
        qx::releaseSceneSet(&set);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LargeDescriptionBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// The loader's own parts.

void BM_LargeDescriptionParse(benchmark::State& state) {
    for (auto _ : state) {
        TiXmlDocument document;
        benchmark::DoNotOptimize(qx::loadDescriptionDocument(large().package, "demo.xmlz", &document));
    }
}
BENCHMARK(BM_LargeDescriptionParse)->Unit(benchmark::kMillisecond);

// The check, mesh files inflated and validated included.
void BM_LargeDescriptionCheck(benchmark::State& state) {
    TiXmlDocument document;
    qx::loadDescriptionDocument(large().package, "demo.xmlz", &document);
    for (auto _ : state) {
        std::vector<qx::Problem> problems;
        benchmark::DoNotOptimize(qx::descriptionCheck(&document, "demo.xmlz", large().package, &problems));
    }
}
BENCHMARK(BM_LargeDescriptionCheck)->Unit(benchmark::kMillisecond);

// Of the check: inflating the 20 mesh files (11.3 MB) with stb_image's zlib decoder.
void BM_LargeDescriptionInflateMeshes(benchmark::State& state) {
    for (auto _ : state) {
        for (int m = 0; m < 20; ++m) {
            uint32_t size = 0;
            std::free(qx::readCompressedEntry(large().package, ("grid" + std::to_string(m)).c_str(), &size));
        }
    }
}
BENCHMARK(BM_LargeDescriptionInflateMeshes)->Unit(benchmark::kMillisecond);

// The work the loader hands to others, with the same inputs.

std::vector<qx::TextureLayer> largeLayers(const TiXmlDocument& document) {
    const TiXmlElement* section = document.FirstChild()->NextSiblingElement();
    std::vector<qx::TextureLayer> layers;
    for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
        qx::TextureLayer layer{};
        layer.kind = std::atoi(e->Attribute("type"));
        int k = 0;
        for (const TiXmlElement* v = e->FirstChildElement(); v; v = v->NextSiblingElement())
            layer.values[k++] = std::atof(v->GetText());
        layers.push_back(layer);
    }
    return layers;
}

void BM_LargeDescriptionLayers(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(qx::offscreenGlError());
    TiXmlDocument document;
    qx::loadDescriptionDocument(large().package, "demo.xmlz", &document);
    std::vector<qx::TextureLayer> layers = largeLayers(document);
    for (auto _ : state) {
        for (qx::TextureLayer& layer : layers) {
            layer.image = static_cast<uint8_t*>(std::malloc(qx::kLayerImageBytes));
            qx::generateLayer(&layer, qx::kLayerSize);
        }
        for (qx::TextureLayer& layer : layers) std::free(layer.image);
    }
}
BENCHMARK(BM_LargeDescriptionLayers)->Unit(benchmark::kMillisecond);

// The graph as the loader hands it over: nodes without images, Output textures made anew.
void BM_LargeDescriptionGraph(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(qx::offscreenGlError());
    auto timeline = std::make_unique<qx::Timeline>();
    qx::RenderCaps caps{0, 0, 0, 0, 255, 4, 0, 0, 1, 0};
    TiXmlDocument document;
    qx::loadDescriptionDocument(large().package, "demo.xmlz", &document);
    qx::SceneSet set{};
    set.timeline = timeline.get();
    qx::buildSceneSet(&document, "demo.xmlz", large().package, &set, qx::kBuildLoading, &caps, nullptr, nullptr);
    std::vector<qx::TextureLayer> layers = largeLayers(document);
    for (qx::TextureLayer& layer : layers) {
        layer.image = static_cast<uint8_t*>(std::malloc(qx::kLayerImageBytes));
        qx::generateLayer(&layer, qx::kLayerSize);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t h = 1; h <= set.texture_nodes->count; ++h) {
            auto* node = qx::tableRecord<qx::TextureNode>(set.texture_nodes, h);
            node->state = qx::kNodePending;
            std::free(node->pixels);
            node->pixels = nullptr;
            glDeleteTextures(1, &node->gl_texture);
            node->gl_texture = 0;
        }
        state.ResumeTiming();
        for (uint32_t h = 1; h <= set.texture_nodes->count; ++h) {
            auto* node = qx::tableRecord<qx::TextureNode>(set.texture_nodes, h);
            if (node->kind == qx::kNodeOutput) qx::createOutputTexture(node);
        }
        qx::buildTextureGraph(set.texture_nodes, layers.data(), static_cast<int>(layers.size()), qx::kLayerSize);
        glFinish();
    }
    for (qx::TextureLayer& layer : layers) std::free(layer.image);
    qx::releaseSceneSet(&set);
}
BENCHMARK(BM_LargeDescriptionGraph)->Unit(benchmark::kMillisecond)->Iterations(5);

// 50 generated textures: state, first image through a pixel buffer object, upload.
void BM_LargeDescriptionGeneratedTextures(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(qx::offscreenGlError());
    for (auto _ : state) {
        for (int g = 0; g < 50; ++g) {
            int kind = g % 5;
            float values[32] = {0.5f, 0.5f};
            void* generator = qx::createGeneratorState(kind, 256, 256, 24);
            GLuint pbo, name;
            glGenBuffersARB(1, &pbo);
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
            glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, 256 * 256 * 3, nullptr, GL_STREAM_DRAW_ARB);
            auto* mapped = static_cast<uint8_t*>(glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB));
            qx::generateTexture(kind, 256, 256, 24, values, generator, mapped);
            glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
            glFinish();
            state.PauseTiming();
            glDeleteBuffersARB(1, &pbo);
            glDeleteTextures(1, &name);
            if (kind == qx::kGenAmoba) std::free(static_cast<qx::AmobaState*>(generator)->image);
            std::free(generator);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_LargeDescriptionGeneratedTextures)->Unit(benchmark::kMillisecond);

// 20 meshes of 10,201 vertices into buffer objects.
void BM_LargeDescriptionMeshUploads(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(qx::offscreenGlError());
    uint32_t size = 0;
    uint8_t* content = qx::readCompressedEntry(large().package, "grid0", &size);
    uint32_t vertices;
    std::memcpy(&vertices, content, 4);
    const uint8_t* arrays[4] = {content + 5, content + 5 + 12 * vertices, content + 5 + 20 * vertices,
                                content + 5 + 32 * vertices};
    const size_t sizes[4] = {12u * vertices, 8u * vertices, 12u * vertices, size - 5 - 32u * vertices};
    for (auto _ : state) {
        GLuint buffers[20][4];
        for (auto& mesh : buffers) {
            glGenBuffersARB(4, mesh);
            for (int b = 0; b < 4; ++b) {
                GLenum target = b == 3 ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB;
                glBindBufferARB(target, mesh[b]);
                glBufferDataARB(target, sizes[b], arrays[b], GL_STATIC_DRAW_ARB);
            }
        }
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glFinish();
        state.PauseTiming();
        for (auto& mesh : buffers) glDeleteBuffersARB(4, mesh);
        state.ResumeTiming();
    }
    std::free(content);
}
BENCHMARK(BM_LargeDescriptionMeshUploads)->Unit(benchmark::kMillisecond);

// A description of one 100,000-vertex mesh (about 200,000 triangles) built in demo mode with
// buffer objects: reading, inflating, checking, and uploading the file.
void BM_InflateAndUploadLargeMesh(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(qx::offscreenGlError());
    std::string text = "<?xml version=\"1.0\"?>\n";
    for (int s = 0; s < 13; ++s) text += s == 2 ? "<s><m filename=\"big\"/></s>" : "<s/>";
    Bytes big = gridMesh(317);   // 100,489 vertices
    qx::Package* package = qx::packageOpen(
        writePackage("mesh", {{"demo.xmlz", qx::compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size())},
                              {"big", big}})
            .c_str());
    TiXmlDocument document;
    qx::loadDescriptionDocument(package, "demo.xmlz", &document);
    auto timeline = std::make_unique<qx::Timeline>();
    qx::RenderCaps caps{1, 0, 0, 0, 255, 4, 0, 0, 0, 0};
    for (auto _ : state) {
        qx::SceneSet set{};
        set.timeline = timeline.get();
        qx::buildSceneSet(&document, "demo.xmlz", package, &set, qx::kBuildDemo, &caps, nullptr, nullptr);
        glFinish();
        state.PauseTiming();
        qx::releaseSceneSet(&set);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = big.size() / 1e6;
    qx::packageClose(package);
}
BENCHMARK(BM_InflateAndUploadLargeMesh)->Unit(benchmark::kMillisecond);

}   // namespace
