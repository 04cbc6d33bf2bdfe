// Description loader: building a scene set from a parsed description, section by section, after
// the check has accepted the document.
#include <cstdlib>
#include <cstring>

#include "description_local.h"
#include "log.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------------

void* allocateOrAbort(size_t bytes) {
    // The size should be above zero: malloc(0) may return null, which this function treats as
    // running out of memory.
    void* memory = std::malloc(bytes);
    if (!memory) {
        // Logged to the stderr stream because a message capture set during a check holds other
        // messages back but passes this stream on, so the reason for the abort still gets out.
        logLineTo(kLogToStderr, "Out of memory while loading the description (%zu bytes)", bytes);
        std::abort();
    }
    return memory;
}

void buildStep(BuildContext* build) {
    // The count goes up in every mode, so sceneSetBuildProgress works without a callback; the
    // callback itself is for demo builds. It receives the count with the item just read included.
    ++build->built;
    if (build->mode == kBuildDemo && build->step) build->step(build->built, build->total, build->user);
}

namespace {

// Items of a document for the loading frames: the element children of every top-level element
// from section 0 on (timeline tracks and the music element's children included).
uint32_t countItems(const TiXmlDocument* document) {
    uint32_t total = 0;
    // The first top-level node is passed over whatever it is, matching how sections are numbered.
    // With a declaration followed by sections of 2, 0 and 3 elements, the total is 5.
    const TiXmlNode* skipped = document->FirstChild();
    for (const TiXmlNode* node = skipped ? skipped->NextSibling() : nullptr; node; node = node->NextSibling()) {
        if (!node->ToElement()) continue;
        for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) ++total;
    }
    return total;
}

// An entry may hold null data, since the check keeps one entry per mesh record even when there is
// no file; free accepts null.
void releaseMeshFiles(std::vector<MeshFile>* meshes) {
    for (MeshFile& file : *meshes) std::free(file.data);
    meshes->clear();
}

// The table a section's records go into; null for the layers (kept in the build until the
// texture graph is built) and the timeline (its tracks fill the set's timeline).
ObjectTable** sectionTable(SceneSet* set, int section) {
    // Returns the address of the set's pointer, not the table, so that sectionOpen can store a
    // newly created table through it.
    switch (section) {
        case kSectionNodes: return &set->texture_nodes;
        case kSectionMeshes: return &set->meshes;
        case kSectionCurves: return &set->curves;
        case kSectionLights: return &set->lights;
        case kSectionGenerated: return &set->generated;
        case kSectionImages: return &set->images;
        case kSectionCubeMaps: return &set->cube_maps;
        case kSectionTextureRefs: return &set->texture_refs;
        case kSectionMaterials: return &set->materials;
        case kSectionModels: return &set->models;
        case kSectionScenes: return &set->scenes;
        default: return nullptr;   // layers, timeline
    }
}

// Must cover the same sections as sectionTable: the size both creates the table and bounds the
// memset of each new record.
int32_t sectionRecordBytes(int section) {
    switch (section) {
        case kSectionNodes: return sizeof(TextureNode);
        case kSectionMeshes: return sizeof(Mesh);
        case kSectionCurves: return sizeof(Curve);
        case kSectionLights: return sizeof(Light);
        case kSectionGenerated: return sizeof(GeneratedTexture);
        case kSectionImages: return sizeof(ImageTexture);
        case kSectionCubeMaps: return sizeof(CubeMap);
        case kSectionTextureRefs: return sizeof(TextureRef);
        case kSectionMaterials: return sizeof(Material);
        case kSectionModels: return sizeof(Genmesh);
        case kSectionScenes: return sizeof(Scene);
        default: return 0;   // layers, timeline: no table
    }
}

void sectionOpen(SceneSetBuild* build) {
    BuildContext& context = build->context;
    if (ObjectTable** table = sectionTable(context.set, build->section))
        *table = tableCreate(sectionRecordBytes(build->section));
    // Unlike the tables, the timeline is not created here but reset in place, and in demo mode
    // only.
    if (build->section == kSectionTimeline && context.mode == kBuildDemo) timelineReset(context.set->timeline);
    // The check has made sure that all the sections exist. An empty section leaves next null, so
    // it is closed without reading anything.
    build->next = build->sections.section[build->section]->FirstChildElement();
    build->position = 0;
    build->opened = true;
}

// The timeline reads at most kTracks tracks; every other section all its elements.
bool sectionHasItem(const SceneSetBuild* build) {
    // position counts the tracks already read, so reading goes on while it is 0 to kTracks - 1 and
    // a further track is left alone.
    return build->next && (build->section != kSectionTimeline || build->position < kTracks);
}

void sectionReadItem(SceneSetBuild* build) {
    BuildContext* context = &build->context;
    const TiXmlElement* element = build->next;
    // Counted up before the read, so readers get a 1-based position. The check keeps mesh files in
    // record order, so mesh record n has its file at index n - 1; the timeline call subtracts 1
    // itself.
    const uint32_t position = ++build->position;
    void* record = nullptr;
    if (ObjectTable** table = sectionTable(context->set, build->section)) {
        record = tableGet(tableAppend(*table), *table);
        // Cleared before the reader runs, so a field the reader leaves alone is 0 rather than
        // leftover memory.
        std::memset(record, 0, static_cast<size_t>(sectionRecordBytes(build->section)));
    }
    switch (build->section) {
        case kSectionLayers: readTextureLayer(context, element); break;
        case kSectionNodes: readTextureNode(static_cast<TextureNode*>(record), element); break;
        case kSectionMeshes: readMesh(context, static_cast<Mesh*>(record), element, position); break;
        case kSectionCurves: readCurve(static_cast<Curve*>(record), element); break;
        case kSectionLights: readLight(static_cast<Light*>(record), element); break;
        case kSectionGenerated:
            readGeneratedTexture(context, static_cast<GeneratedTexture*>(record), element);
            break;
        case kSectionImages: readImageTexture(context, static_cast<ImageTexture*>(record), element, position); break;
        case kSectionCubeMaps: readCubeMap(context, static_cast<CubeMap*>(record), element, position); break;
        case kSectionTextureRefs: readTextureRef(static_cast<TextureRef*>(record), element); break;
        case kSectionMaterials: readMaterial(static_cast<Material*>(record), element); break;
        case kSectionModels: readModel(static_cast<Genmesh*>(record), element); break;
        case kSectionScenes: readScene(static_cast<Scene*>(record), element); break;
        case kSectionTimeline: readTimelineTrack(context->set->timeline, position - 1, element); break;
        default: break;   // sections past the timeline are not built
    }
    build->next = element->NextSiblingElement();
}

void sectionClose(SceneSetBuild* build) {
    // Waits for the end of the section because a node may name a later one as its source or input.
    // The layers, section 0, are also complete by now.
    if (build->section == kSectionNodes) buildTextureNodes(&build->context);
    ++build->section;
    // Makes the next pass open the following section. A null next could not serve as the signal,
    // since an empty section has that too.
    build->opened = false;
    build->next = nullptr;
}

}   // namespace

SceneSetBuild* sceneSetBuildBegin(const TiXmlDocument* document, const char* document_name, Package* package,
                                  SceneSet* set, BuildMode mode, RenderCaps* caps, LoadingStep step, void* user) {
    SceneSetBuild* build = new SceneSetBuild{};
    // Filled by position, so the order must follow the struct's fields; the two zeros start the
    // progress counts.
    build->context = BuildContext{document_name, package, set, mode, caps, step, user, 0, 0, {}, {}};
    std::vector<Problem> problems;
    // Image entries are not looked at here, and the mesh files the check inflates are kept in the
    // build, which then owns them.
    CheckOptions options{false, &build->context.meshes};
    // Runs before any table is created, so a refused document leaves the set untouched. Only the
    // first error is logged; warnings are dropped.
    if (!descriptionCheckWith(document, document_name, package, options, &problems)) {
        for (const Problem& problem : problems) {
            if (problem.level != kProblemError) continue;
            logLine("%s", problemText(problem).c_str());
            break;
        }
        sceneSetBuildFinish(build);
        return nullptr;
    }
    build->context.total = countItems(document);
    // These point into the document, as next does later, so the document must stay alive and
    // unchanged until the last step.
    build->sections = descriptionSections(document);
    return build;
}

// Reads at most one item per call and returns false once all sections are done. Closing happens on
// the following call: with 2 layers, no nodes and 1 mesh, the third call closes the layers, opens
// and closes the nodes (building the texture graph), then reads the mesh.
bool sceneSetBuildStep(SceneSetBuild* build) {
    while (build->section < kReadSections) {
        if (!build->opened) sectionOpen(build);
        if (sectionHasItem(build)) {
            sectionReadItem(build);
            buildStep(&build->context);
            return true;
        }
        sectionClose(build);
    }
    return false;
}

void sceneSetBuildProgress(const SceneSetBuild* build, uint32_t* built, uint32_t* total) {
    *built = build->context.built;
    *total = build->context.total;
}

// Also serves a refused or half-done build. It frees what the build holds, mesh files and layer
// images, while the tables stay with the set.
void sceneSetBuildFinish(SceneSetBuild* build) {
    if (!build) return;
    releaseMeshFiles(&build->context.meshes);
    for (TextureLayer& layer : build->context.layers) std::free(layer.image);
    delete build;
}

bool buildSceneSet(const TiXmlDocument* document, const char* document_name, Package* package, SceneSet* set,
                   BuildMode mode, RenderCaps* caps, LoadingStep step, void* user) {
    SceneSetBuild* build = sceneSetBuildBegin(document, document_name, package, set, mode, caps, step, user);
    if (!build) return false;
    // The empty body is intended: each step does its own work and reports progress through the
    // callback.
    while (sceneSetBuildStep(build)) {
    }
    sceneSetBuildFinish(build);
    return true;
}

}   // namespace qx
