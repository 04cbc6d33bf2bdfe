// Description loading: how much of building a large description is the loader's own work
// (checking, walking the XML, inflating and filling records) next to the generators, the
// texture graph and the GL uploads it calls; and inflating plus uploading one large mesh file.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compress.h"
#include "description.h"
#include "models.h"
#include "offscreen_gl.h"
#include "package.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool openGl() {
    static OffscreenGl gl;
    static bool opened = offscreenGlOpen(&gl, 64, 64);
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
    for (uint32_t v = 0; v < vertices; ++v) floats.insert(floats.end(), {float(v % side) / side, float(v / side) / side});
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
    return compressEntry(content.data(), content.size());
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
    s[3] = "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"1\" length=\"1000\"><a>0.01</a><b>0.5</b></s></c>";
    for (int g = 0; g < 50; ++g)
        s[5] += "<g name=\"gen\" type=\"" + std::to_string(g % 5) + "\" resolution=\"256x256\" bpp=\"24\"><p>1</p><p>1</p></g>";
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

void putBigEndian(Bytes* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Writes a package file of the entries and returns its path.
std::string writePackage(const char* name, const std::vector<std::pair<std::string, Bytes>>& entries) {
    std::string path = std::string("/tmp/qxbench-") + name + ".dpk";
    Bytes out(3 + 40 * entries.size() + 32, 0);
    out[0] = 'D';
    out[1] = 'P';
    out[2] = 1;
    for (size_t k = 0; k < entries.size(); ++k) {
        std::memcpy(&out[3 + 40 * k], entries[k].first.data(), entries[k].first.size());
        putBigEndian(&out, 3 + 40 * k + 32, static_cast<uint32_t>(out.size()));
        putBigEndian(&out, 3 + 40 * k + 36, static_cast<uint32_t>(out.size() + entries[k].second.size() - 1));
        out.insert(out.end(), entries[k].second.begin(), entries[k].second.end());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    return path;
}

void releaseSet(qx::SceneSet* set) {
    for (uint32_t h = 1; set->texture_nodes && h <= set->texture_nodes->count; ++h) {
        auto* node = qx::tableRecord<qx::TextureNode>(set->texture_nodes, h);
        glDeleteTextures(1, &node->gl_texture);
        std::free(node->pixels);
    }
    for (uint32_t h = 1; set->generated && h <= set->generated->count; ++h) {
        auto* texture = qx::tableRecord<qx::GeneratedTexture>(set->generated, h);
        glDeleteTextures(1, &texture->gl_texture);
        if (texture->pbo) glDeleteBuffersARB(1, &texture->pbo);
    }
    for (uint32_t h = 1; set->meshes && h <= set->meshes->count; ++h) {
        auto* mesh = qx::tableRecord<qx::Mesh>(set->meshes, h);
        GLuint buffers[7] = {mesh->vbo_positions, mesh->vbo_texcoords[0], mesh->vbo_texcoords[1], mesh->vbo_texcoords[2],
                             mesh->vbo_texcoords[3], mesh->vbo_normals, mesh->vbo_indices};
        glDeleteBuffersARB(7, buffers);
        std::free(mesh->data);
    }
    for (qx::ObjectTable* table : {set->texture_nodes, set->meshes, set->curves, set->lights, set->generated, set->images,
                                   set->cube_maps, set->texture_refs, set->materials, set->models, set->scenes})
        if (table) qx::tableDestroy(table);
    *set = qx::SceneSet{};
}

// The calls the loader makes to others, timed on their own with the same inputs: layer
// generation, the graph, generated textures with their uploads, mesh buffer uploads.
double externalWork(qx::SceneSet* set, const TiXmlDocument& document) {
    const TiXmlElement* sections[13];
    const TiXmlNode* node = document.FirstChild()->NextSibling();
    for (int i = 0; i < 13; node = node->NextSibling(), ++i) sections[i] = node->ToElement();
    Clock::time_point start = Clock::now();
    std::vector<qx::TextureLayer> layers;
    for (const TiXmlElement* e = sections[0]->FirstChildElement(); e; e = e->NextSiblingElement()) {
        qx::TextureLayer layer{};
        layer.kind = std::atoi(e->Attribute("type"));
        int k = 0;
        for (const TiXmlElement* v = e->FirstChildElement(); v; v = v->NextSiblingElement()) layer.values[k++] = std::atof(v->GetText());
        layer.image = static_cast<uint8_t*>(std::malloc(qx::kLayerImageBytes));
        qx::generateLayer(&layer, qx::kLayerSize);
        layers.push_back(layer);
    }
    for (uint32_t h = 1; h <= set->texture_nodes->count; ++h)
        qx::tableRecord<qx::TextureNode>(set->texture_nodes, h)->state = qx::kNodePending;
    qx::buildTextureGraph(set->texture_nodes, layers.data(), static_cast<int>(layers.size()), qx::kLayerSize);
    for (qx::TextureLayer& layer : layers) std::free(layer.image);
    for (uint32_t h = 1; h <= set->generated->count; ++h) {
        auto* texture = qx::tableRecord<qx::GeneratedTexture>(set->generated, h);
        float values[32] = {0.5f, 0.5f};
        void* state = qx::createGeneratorState(texture->kind, texture->width, texture->height, texture->bpp);
        GLuint pbo, name;
        glGenBuffersARB(1, &pbo);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pbo);
        glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, texture->width * texture->height * 3, nullptr, GL_STREAM_DRAW_ARB);
        auto* mapped = static_cast<uint8_t*>(glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB));
        qx::generateTexture(texture->kind, texture->width, texture->height, texture->bpp, values, state, mapped);
        glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, texture->width, texture->height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        glDeleteBuffersARB(1, &pbo);
        glDeleteTextures(1, &name);
    }
    for (uint32_t h = 1; h <= set->meshes->count; ++h) {
        auto* mesh = qx::tableRecord<qx::Mesh>(set->meshes, h);
        GLuint buffers[4];
        glGenBuffersARB(4, buffers);
        const void* arrays[3] = {mesh->positions, mesh->texcoords[0], mesh->normals};
        const size_t sizes[3] = {12u * mesh->vertex_count, 8u * mesh->vertex_count, 12u * mesh->vertex_count};
        for (int b = 0; b < 3; ++b) {
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[b]);
            glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizes[b], arrays[b], GL_STATIC_DRAW_ARB);
        }
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[3]);
        glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 4u * mesh->index_count, mesh->indices, GL_STATIC_DRAW_ARB);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glDeleteBuffersARB(4, buffers);
    }
    glFinish();
    return millisecondsSince(start);
}

void BM_LoadLargeDescription(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(offscreenGlError());
    std::vector<std::pair<std::string, Bytes>> entries;
    std::string text = largeDescription();
    entries.emplace_back("demo.xmlz", compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    Bytes grid = gridMesh(101);   // 10,201 vertices, 20,000 triangles
    for (int m = 0; m < 20; ++m) entries.emplace_back("grid" + std::to_string(m), grid);
    qx::Package* package = qx::packageOpen(writePackage("large", entries).c_str());
    auto timeline = std::make_unique<qx::Timeline>();
    qx::RenderCaps caps{1, 1, 1, 0, 255, 4, 0, 0, 1, 0};
    double parse = 0, build = 0, external = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        TiXmlDocument document;
        qx::loadDescriptionDocument(package, "demo.xmlz", &document);
        parse += millisecondsSince(start);
        start = Clock::now();
        qx::SceneSet set{};
        set.timeline = timeline.get();
        if (!qx::buildSceneSet(&document, "demo.xmlz", package, &set, qx::kBuildDemo, &caps, nullptr, nullptr))
            return state.SkipWithError("the description was refused");
        glFinish();
        build += millisecondsSince(start);
        state.PauseTiming();
        external += externalWork(&set, document);
        releaseSet(&set);
        state.ResumeTiming();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parse / n;
    state.counters["build_ms"] = build / n;
    state.counters["others_ms"] = external / n;
    state.counters["own_ms"] = (parse + build - external) / n;
    state.counters["own_percent"] = 100.0 * (parse + build - external) / (parse + build);
    qx::packageClose(package);
}
BENCHMARK(BM_LoadLargeDescription)->Unit(benchmark::kMillisecond)->Iterations(3);

// The check alone (with the mesh files inflated and kept, as the build does), part of own_ms.
void BM_CheckLargeDescription(benchmark::State& state) {
    std::vector<std::pair<std::string, Bytes>> entries;
    std::string text = largeDescription();
    entries.emplace_back("demo.xmlz", compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    Bytes grid = gridMesh(101);
    for (int m = 0; m < 20; ++m) entries.emplace_back("grid" + std::to_string(m), grid);
    qx::Package* package = qx::packageOpen(writePackage("check", entries).c_str());
    TiXmlDocument document;
    qx::loadDescriptionDocument(package, "demo.xmlz", &document);
    for (auto _ : state) {
        std::vector<qx::DescriptionProblem> problems;
        benchmark::DoNotOptimize(qx::checkDescription(&document, "demo.xmlz", package, &problems));
    }
    qx::packageClose(package);
}
BENCHMARK(BM_CheckLargeDescription)->Unit(benchmark::kMillisecond);

// A description of one 100,000-vertex mesh (about 200,000 triangles) built in demo mode with
// buffer objects: reading, inflating, checking, and uploading the file.
void BM_InflateAndUploadLargeMesh(benchmark::State& state) {
    if (!openGl()) return state.SkipWithError(offscreenGlError());
    std::string text = "<?xml version=\"1.0\"?>\n";
    for (int s = 0; s < 13; ++s) text += s == 2 ? "<s><m filename=\"big\"/></s>" : "<s/>";
    Bytes big = gridMesh(317);   // 100,489 vertices
    qx::Package* package = qx::packageOpen(
        writePackage("mesh", {{"demo.xmlz", compressEntry(reinterpret_cast<const uint8_t*>(text.data()), text.size())},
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
        releaseSet(&set);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = big.size() / 1e6;
    qx::packageClose(package);
}
BENCHMARK(BM_InflateAndUploadLargeMesh)->Unit(benchmark::kMillisecond);

}  // namespace
