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
    void* memory = std::malloc(bytes);
    if (!memory) {
        logLineTo(kLogToStderr, "Out of memory while loading the description (%zu bytes)", bytes);
        std::abort();
    }
    return memory;
}

void buildStep(BuildContext* build) {
    ++build->built;
    if (build->mode == kBuildDemo && build->step) build->step(build->built, build->total, build->user);
}

namespace {

// Items of a document for the loading frames: the element children of every top-level element
// from section 0 on (timeline tracks and the music element's children included).
uint32_t countItems(const TiXmlDocument* document) {
    uint32_t total = 0;
    const TiXmlNode* skipped = document->FirstChild();
    for (const TiXmlNode* node = skipped ? skipped->NextSibling() : nullptr; node; node = node->NextSibling()) {
        if (!node->ToElement()) continue;
        for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) ++total;
    }
    return total;
}

void releaseMeshFiles(std::vector<MeshFile>* meshes) {
    for (MeshFile& file : *meshes) std::free(file.data);
    meshes->clear();
}

}   // namespace

bool buildSceneSet(const TiXmlDocument* document, const char* document_name, Package* package, SceneSet* set,
                   BuildMode mode, RenderCaps* caps, LoadingStep step, void* user) {
    BuildContext build{document_name, package, set, mode, caps, step, user, 0, 0, {}, {}};
    std::vector<Problem> problems;
    CheckOptions options{false, &build.meshes};
    if (!descriptionCheckWith(document, document_name, package, options, &problems)) {
        for (const Problem& problem : problems) {
            if (problem.level != kProblemError) continue;
            logLine("%s", problemText(problem).c_str());
            break;
        }
        releaseMeshFiles(&build.meshes);
        return false;
    }
    build.total = countItems(document);
    DocumentSections sections = descriptionSections(document);
    readTextureLayers(&build, sections.section[kSectionLayers]);
    readTextureNodes(&build, sections.section[kSectionNodes]);
    readMeshes(&build, sections.section[kSectionMeshes]);
    readCurves(&build, sections.section[kSectionCurves]);
    readLights(&build, sections.section[kSectionLights]);
    readGeneratedTextures(&build, sections.section[kSectionGenerated]);
    readImageTextures(&build, sections.section[kSectionImages]);
    readCubeMaps(&build, sections.section[kSectionCubeMaps]);
    readTextureRefs(&build, sections.section[kSectionTextureRefs]);
    readMaterials(&build, sections.section[kSectionMaterials]);
    readModels(&build, sections.section[kSectionModels]);
    readScenes(&build, sections.section[kSectionScenes]);
    if (mode == kBuildDemo) timelineReset(set->timeline);
    readTimeline(&build, sections.section[kSectionTimeline]);
    releaseMeshFiles(&build.meshes);
    return true;
}

}   // namespace qx
