// Description loader: building a scene set from a parsed description, section by section, after
// the check has accepted the document; the positional walk and the number readers the section
// readers share.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "description_local.h"
#include "shell.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Walking the document
// ---------------------------------------------------------------------------------------------

DocumentSections descriptionSections(const TiXmlDocument* document) {
    DocumentSections sections{};
    const TiXmlNode* skipped = document->FirstChild();
    if (!skipped) return sections;
    int index = 0;
    for (const TiXmlNode* node = skipped->NextSibling(); node && index <= kSectionMusic; node = node->NextSibling()) {
        if (const TiXmlElement* element = node->ToElement()) sections.section[index++] = element;
    }
    return sections;
}

long readInteger(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

double readReal(const char* text) { return text ? std::strtod(text, nullptr) : 0.0; }

long attributeInteger(const TiXmlElement* element, const char* name) { return readInteger(element->Attribute(name)); }

double attributeReal(const TiXmlElement* element, const char* name) { return readReal(element->Attribute(name)); }

bool attributeIs(const TiXmlElement* element, const char* name, const char* value) {
    const char* text = element->Attribute(name);
    return text && std::strcmp(text, value) == 0;
}

const char* elementText(const TiXmlElement* element) {
    const TiXmlNode* first = element->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->Value() : "";
}

bool elementNamed(const TiXmlElement* element, const char* name) { return std::strcmp(element->Value(), name) == 0; }

uint32_t truncateReal(double value) {
    if (!(value > -9.0e18 && value < 9.0e18)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

bool paramAnimated(const TiXmlElement* element, ParamMarking marking) {
    if (marking == kMarkDynamic) return attributeIs(element, "type", "dynamic");
    return !attributeIs(element, "type", "static");
}

Param paramWord(const TiXmlElement* element, bool animated) {
    if (animated) return static_cast<Param>(attributeInteger(element, "value"));
    return paramFromFloat(static_cast<float>(attributeReal(element, "value")));
}

bool curveLoopUsable(uint8_t loop_mode, float loop_begin, float loop_end) {
    if (loop_mode != kLoopRepeat && loop_mode != kLoopPingPong) return true;
    if (!(loop_begin > -1.0f && loop_begin < 4294967296.0f && loop_end > -1.0f && loop_end < 4294967296.0f)) return false;
    uint32_t span = static_cast<uint32_t>(loop_end) - static_cast<uint32_t>(loop_begin);
    if (span == 0) return false;
    return loop_mode != kLoopPingPong || static_cast<uint32_t>(2u * span) != 0;
}

// ---------------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------------

void* allocateOrAbort(size_t bytes) {
    void* memory = std::malloc(bytes);
    if (!memory) {
        logLine("Out of memory while loading the description (%zu bytes)", bytes);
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

}  // namespace

bool buildSceneSet(const TiXmlDocument* document, const char* document_name, Package* package, SceneSet* set,
                   BuildMode mode, RenderCaps* caps, LoadingStep step, void* user) {
    BuildContext build{document_name, package, set, mode, caps, step, user, 0, 0, {}, {}};
    std::vector<DescriptionProblem> problems;
    CheckOptions options{false, &build.meshes};
    if (!checkDescriptionWith(document, document_name, package, options, &problems)) {
        for (const DescriptionProblem& problem : problems) {
            if (!problem.error) continue;
            logLine("%s", problem.message.c_str());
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

const TiXmlElement* findMusicElement(const TiXmlDocument* document) {
    return descriptionSections(document).section[kSectionMusic];
}

}  // namespace qx
