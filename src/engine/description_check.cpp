// Description check: everything the section readers rely on, tested once before anything is
// built. Structure (sections, attributes, texts, element children, capacities, mesh files) is
// an error and refuses the document; a reference that names no record, a missing or undecodable
// image, a missing mesh entry and a name that is cut are warnings: the readers and the renderer
// carry on without the record.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description_local.h"
#include "models.h"

namespace qx {
namespace {

// Where inside a record a problem lies: "item 5, child 3" (outermost first when formatted).
struct Place {
    const char* label;     // "item", "child", "segment", ...
    uint32_t index;        // 1-based
    const Place* outer;    // enclosing place, or null
};

struct Checker {
    const char* document;                     // document name for messages
    Package* package;                         // null: entries are not looked at
    const CheckOptions* options;
    std::vector<DescriptionProblem>* problems;
    uint32_t counts[kReadSections];           // records of each section (references)
    int section;                              // section being checked
    uint32_t record;                          // 1-based record, 0 for the section itself
    bool failed;                              // an error was found
};

void appendPlace(std::string* out, const Place* place) {
    if (!place) return;
    appendPlace(out, place->outer);
    char part[48];
    std::snprintf(part, sizeof(part), "%s %u, ", place->label, place->index);
    *out += part;
}

void report(Checker* c, bool error, const TiXmlNode* node, const Place* place, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void report(Checker* c, bool error, const TiXmlNode* node, const Place* place, const char* format, ...) {
    char head[160];
    int line = node ? node->Row() : 0;
    if (c->section < 0)
        std::snprintf(head, sizeof(head), "%s: ", c->document);
    else if (c->record == 0)
        std::snprintf(head, sizeof(head), "%s: section %d (line %d): ", c->document, c->section, line);
    else
        std::snprintf(head, sizeof(head), "%s: section %d, record %u (line %d): ", c->document, c->section, c->record, line);
    std::string message = head;
    appendPlace(&message, place);
    char detail[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof(detail), format, args);
    va_end(args);
    message += detail;
    if (error) c->failed = true;
    c->problems->push_back(DescriptionProblem{error, message});
}

const char* nodeKindName(const TiXmlNode* node) {
    switch (node->Type()) {
    case TiXmlNode::TINYXML_COMMENT: return "a comment";
    case TiXmlNode::TINYXML_TEXT: return "text";
    case TiXmlNode::TINYXML_DECLARATION: return "a declaration";
    default: return "unknown markup";
    }
}

// The reader walks these children by position: each must be an element. Returns their count.
uint32_t checkElementChildren(Checker* c, const TiXmlElement* element, const Place* place) {
    uint32_t index = 0;
    uint32_t elements = 0;
    for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling()) {
        ++index;
        if (node->ToElement()) {
            ++elements;
            continue;
        }
        report(c, true, node, place, "child %u is %s, not an element", index, nodeKindName(node));
    }
    return elements;
}

bool needAttribute(Checker* c, const TiXmlElement* element, const Place* place, const char* name) {
    if (element->Attribute(name)) return true;
    report(c, true, element, place, "missing attribute \"%s\"", name);
    return false;
}

bool needText(Checker* c, const TiXmlElement* element, const Place* place) {
    const TiXmlNode* first = element->FirstChild();
    if (first && first->ToText()) return true;
    report(c, true, element, place, "<%s> has no text", element->Value());
    return false;
}

bool withinCapacity(Checker* c, const TiXmlNode* node, const Place* place, uint32_t count, uint32_t capacity,
                    const char* what) {
    if (count <= capacity) return true;
    report(c, true, node, place, "%u %s, more than the %u there is room for", count, what, capacity);
    return false;
}

const char* kSectionRecordNames[kReadSections] = {
    "texture layer", "texture node", "mesh", "curve", "light", "generated texture", "image texture",
    "cube map", "texture reference", "material", "model", "scene", "track",
};

// A handle into section's records (1-based); 0 is allowed where the format gives it a meaning.
void checkReference(Checker* c, const TiXmlNode* node, const Place* place, uint32_t handle, int section,
                    bool zero_allowed, const char* what) {
    if (handle == 0 && zero_allowed) return;
    if (handle >= 1 && handle <= c->counts[section]) return;
    report(c, false, node, place, "%s names %s %u, which does not exist", what, kSectionRecordNames[section], handle);
}

// A Param element: "type" and "value", and the curve it names when animated.
void checkParam(Checker* c, const TiXmlElement* element, const Place* place, ParamMarking marking) {
    bool typed = needAttribute(c, element, place, "type");
    bool valued = needAttribute(c, element, place, "value");
    if (typed && valued && paramAnimated(element, marking))
        checkReference(c, element, place, static_cast<uint32_t>(attributeInteger(element, "value")), kSectionCurves,
                       false, "animated parameter");
}

// A run of leading "p" children holding curve handles as text (generated textures, models);
// 0 means "no curve".
void checkCurveRun(Checker* c, const TiXmlElement* record) {
    const Place* outer = nullptr;
    const TiXmlElement* child = record->FirstChildElement();
    uint32_t index = 0;
    for (; child && elementNamed(child, "p"); child = child->NextSiblingElement()) {
        Place place{"child", ++index, outer};
        if (needText(c, child, &place))
            checkReference(c, child, &place, static_cast<uint32_t>(readInteger(elementText(child))), kSectionCurves, true,
                           "\"p\"");
    }
    withinCapacity(c, record, outer, index, kModelCurves, "\"p\" children");
}

// ---------------------------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------------------------

void checkLayer(Checker* c, const TiXmlElement* layer) {
    needAttribute(c, layer, nullptr, "type");
    uint32_t values = checkElementChildren(c, layer, nullptr);
    withinCapacity(c, layer, nullptr, values, kLayerValues, "numbers");
    uint32_t index = 0;
    for (const TiXmlElement* value = layer->FirstChildElement(); value; value = value->NextSiblingElement()) {
        Place place{"child", ++index, nullptr};
        needText(c, value, &place);
    }
}

void checkTextureNode(Checker* c, const TiXmlElement* node) {
    needAttribute(c, node, nullptr, "type");
    if (needAttribute(c, node, nullptr, "name") && std::strlen(node->Attribute("name")) > kNodeNameBytes - 1)
        report(c, false, node, nullptr, "name longer than %d characters is cut", kNodeNameBytes - 1);
    checkElementChildren(c, node, nullptr);
    uint8_t kind = static_cast<uint8_t>(attributeInteger(node, "type"));
    const TiXmlElement* child = node->FirstChildElement();
    if (!child) {
        report(c, true, node, nullptr, "no first child (the source node)");
        return;
    }
    uint32_t index = 1;
    Place first{"child", index, nullptr};
    if (needText(c, child, &first))
        checkReference(c, child, &first, static_cast<uint32_t>(readInteger(elementText(child))), kSectionNodes, true, "source");
    if (kind == kNodeOutput) return;
    if (kind <= 200 && needAttribute(c, node, nullptr, "layer_id") && kind >= kNodeAddLayer && kind <= kNodeMinimumLayer) {
        long layer = attributeInteger(node, "layer_id");
        if (layer < 0 || layer >= static_cast<long>(c->counts[kSectionLayers]))
            report(c, false, node, nullptr, "\"layer_id\" names texture layer %ld, which does not exist (reads as black)", layer);
    }
    child = child->NextSiblingElement();
    ++index;
    if (child && elementNamed(child, "input")) {
        Place place{"child", index, nullptr};
        if (needText(c, child, &place))
            checkReference(c, child, &place, static_cast<uint32_t>(readInteger(elementText(child))), kSectionNodes, true, "input");
        child = child->NextSiblingElement();
        ++index;
    }
    uint32_t outputs = 0;
    for (; child && elementNamed(child, "output"); child = child->NextSiblingElement(), ++index) {
        ++outputs;
        Place place{"child", index, nullptr};
        if (needText(c, child, &place))
            checkReference(c, child, &place, static_cast<uint32_t>(readInteger(elementText(child))), kSectionNodes, false, "output");
    }
    withinCapacity(c, node, nullptr, outputs, kMaxTextureOutputs, "outputs");
    uint32_t params = 0;
    for (; child; child = child->NextSiblingElement(), ++index) {
        ++params;
        Place place{"child", index, nullptr};
        needText(c, child, &place);
    }
    withinCapacity(c, node, nullptr, params, kNodeParams, "parameters");
}

uint32_t readLe32(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The layout of a mesh file: V, T, positions, T coordinate sets, normals, then whole triangles
// of indices below V. Null when it holds, else what is wrong.
const char* meshFileFault(const uint8_t* content, uint32_t size, char* buffer, size_t buffer_size) {
    if (size < 5) return "mesh file shorter than its 5-byte header";
    uint32_t vertices = readLe32(content);
    uint32_t sets = content[4];
    if (sets < 1 || sets > 4) {
        std::snprintf(buffer, buffer_size, "mesh file has %u texture coordinate sets (1 to 4 allowed)", sets);
        return buffer;
    }
    uint64_t arrays = 5 + (24 + 8 * static_cast<uint64_t>(sets)) * vertices;
    if (arrays > size) {
        std::snprintf(buffer, buffer_size, "mesh file of %u bytes is too short for %u vertices", size, vertices);
        return buffer;
    }
    uint64_t index_bytes = size - arrays;
    if (index_bytes % 12 != 0) {
        std::snprintf(buffer, buffer_size, "mesh file's %llu index bytes are not whole triangles",
                      static_cast<unsigned long long>(index_bytes));
        return buffer;
    }
    const uint8_t* indices = content + arrays;
    for (uint64_t i = 0; i < index_bytes / 4; ++i) {
        uint32_t index = readLe32(indices + 4 * i);
        if (index >= vertices) {
            std::snprintf(buffer, buffer_size, "mesh file's index %llu names vertex %u of %u",
                          static_cast<unsigned long long>(i), index, vertices);
            return buffer;
        }
    }
    return nullptr;
}

void checkMesh(Checker* c, const TiXmlElement* mesh) {
    MeshFile kept{nullptr, 0};
    if (needAttribute(c, mesh, nullptr, "filename") && c->package) {
        const char* name = mesh->Attribute("filename");
        uint32_t entry_size = 0;
        uint8_t* entry = packageReadEntry(c->package, name, &entry_size);
        if (!entry) {
            report(c, false, mesh, nullptr, "mesh file \"%s\" is missing: the mesh is empty", name);
        } else {
            // Inflated 3 bytes into its buffer so that the file's arrays are 4-byte aligned.
            uint32_t size = 0;
            uint8_t* data = inflateCompressedEntryAt(entry, entry_size, name, kMeshContentOffset, &size);
            std::free(entry);
            char buffer[160];
            const char* fault =
                data ? meshFileFault(data + kMeshContentOffset, size, buffer, sizeof(buffer)) : "mesh file does not inflate";
            if (fault) report(c, true, mesh, nullptr, "\"%s\": %s", name, fault);
            if (!fault && c->options->keep_meshes) {
                kept.data = data;
                kept.size = size;
            } else {
                std::free(data);
            }
        }
    }
    if (c->options->keep_meshes) c->options->keep_meshes->push_back(kept);
}

void checkCurve(Checker* c, const TiXmlElement* curve) {
    bool complete = true;
    for (const char* name : {"type", "loop_type", "loop_begin", "loop_end"})
        complete = needAttribute(c, curve, nullptr, name) && complete;
    if (complete) {
        uint8_t mode = static_cast<uint8_t>(attributeInteger(curve, "loop_type"));
        if (!curveLoopUsable(mode, static_cast<float>(attributeReal(curve, "loop_begin")),
                             static_cast<float>(attributeReal(curve, "loop_end"))))
            report(c, false, curve, nullptr, "loop from %s to %s is empty or out of range: the curve does not loop",
                   curve->Attribute("loop_begin"), curve->Attribute("loop_end"));
    }
    uint32_t segments = checkElementChildren(c, curve, nullptr);
    withinCapacity(c, curve, nullptr, segments, kCurveSegments, "segments");
    uint32_t index = 0;
    for (const TiXmlElement* segment = curve->FirstChildElement(); segment; segment = segment->NextSiblingElement()) {
        Place place{"segment", ++index, nullptr};
        needAttribute(c, segment, &place, "type");
        needAttribute(c, segment, &place, "length");
        uint32_t values = checkElementChildren(c, segment, &place);
        withinCapacity(c, segment, &place, values, kSegmentValues, "numbers");
        uint32_t value_index = 0;
        for (const TiXmlElement* value = segment->FirstChildElement(); value; value = value->NextSiblingElement()) {
            Place value_place{"child", ++value_index, &place};
            needText(c, value, &value_place);
        }
    }
}

void checkLight(Checker* c, const TiXmlElement* light) {
    checkElementChildren(c, light, nullptr);
    const TiXmlElement* group = light->FirstChildElement();
    for (uint32_t g = 1; g <= 3; ++g, group = group ? group->NextSiblingElement() : nullptr) {
        if (!group) {
            report(c, true, light, nullptr, "%u groups of parameters, 3 needed", g - 1);
            return;
        }
        Place place{"group", g, nullptr};
        checkElementChildren(c, group, &place);
        const TiXmlElement* param = group->FirstChildElement();
        for (uint32_t p = 1; p <= 3; ++p, param = param ? param->NextSiblingElement() : nullptr) {
            if (!param) {
                report(c, true, group, &place, "%u parameters, 3 needed", p - 1);
                break;
            }
            Place param_place{"child", p, &place};
            checkParam(c, param, &param_place, kMarkDynamic);
        }
    }
}

void checkGeneratedTexture(Checker* c, const TiXmlElement* texture) {
    for (const char* name : {"type", "resolution", "bpp"}) needAttribute(c, texture, nullptr, name);
    if (needAttribute(c, texture, nullptr, "name") && std::strlen(texture->Attribute("name")) > 31)
        report(c, false, texture, nullptr, "name longer than 31 characters is cut");
    checkElementChildren(c, texture, nullptr);
    const TiXmlElement* first = texture->FirstChildElement();
    if (!first) {
        report(c, true, texture, nullptr, "no children (at least one is read)");
        return;
    }
    checkCurveRun(c, texture);
}

// An image entry the readers decode (warnings only: the texture then stays empty).
bool checkImageEntry(Checker* c, const TiXmlElement* element, const char* entry_name, int* width, int* height,
                     int* channels) {
    uint32_t size = 0;
    uint8_t* bytes = packageReadEntry(c->package, entry_name, &size);
    if (!bytes) {
        report(c, false, element, nullptr, "image \"%s\" is missing: the texture stays empty", entry_name);
        return false;
    }
    bool ok = imageReadHeader(bytes, size, width, height, channels);
    std::free(bytes);
    if (!ok) {
        report(c, false, element, nullptr, "image \"%s\" cannot be decoded: the texture stays empty", entry_name);
        return false;
    }
    if (*width > kImageSideLimit || *height > kImageSideLimit) {
        report(c, false, element, nullptr, "image \"%s\" of %d x %d is too large: the texture stays empty", entry_name,
               *width, *height);
        return false;
    }
    if (*channels < 3) *channels += 2;   // luminance images are loaded as RGB or RGBA
    return true;
}

void checkImageTexture(Checker* c, const TiXmlElement* image) {
    if (!needAttribute(c, image, nullptr, "filename") || !c->package || !c->options->read_images) return;
    int width, height, channels;
    checkImageEntry(c, image, image->Attribute("filename"), &width, &height, &channels);
}

const char* const kCubeFaces[6] = {"xp", "xn", "yp", "yn", "zp", "zn"};

void checkCubeMap(Checker* c, const TiXmlElement* cube) {
    bool complete = true;
    for (const char* face : kCubeFaces) complete = needAttribute(c, cube, nullptr, face) && complete;
    if (!complete || !c->package || !c->options->read_images) return;
    int sizes[6][3] = {};
    int present = 0;
    for (int f = 0; f < 6; ++f) {
        const char* name = cube->Attribute(kCubeFaces[f]);
        if (*name && checkImageEntry(c, cube, name, &sizes[f][0], &sizes[f][1], &sizes[f][2])) ++present;
    }
    if (present < 6) {
        // A cube map without faces is a placeholder the format allows; a partial one is a slip.
        if (present > 0) report(c, false, cube, nullptr, "%d of 6 faces: the cube map has no image", present);
        return;
    }
    for (int f = 1; f < 6; ++f) {
        if (std::memcmp(sizes[f], sizes[0], sizeof(sizes[0])) != 0) {
            report(c, false, cube, nullptr, "faces differ in size or channels: the cube map has no image");
            return;
        }
    }
}

void checkTextureRef(Checker* c, const TiXmlElement* reference) {
    bool typed = needAttribute(c, reference, nullptr, "type");
    if (!needAttribute(c, reference, nullptr, "id") || !typed) return;
    static const int kTables[4] = {kSectionNodes, kSectionImages, kSectionGenerated, kSectionCubeMaps};
    uint8_t kind = static_cast<uint8_t>(attributeInteger(reference, "type"));
    checkReference(c, reference, nullptr, static_cast<uint32_t>(attributeInteger(reference, "id")),
                   kTables[kind < 3 ? kind : 3], false, "\"id\"");
}

void checkMaterial(Checker* c, const TiXmlElement* material) {
    needAttribute(c, material, nullptr, "type");
    checkElementChildren(c, material, nullptr);
    const TiXmlElement* child = material->FirstChildElement();
    if (!child) {
        report(c, true, material, nullptr, "no children (at least one is read)");
        return;
    }
    uint32_t index = 0;
    uint32_t params = 0;
    for (; child && elementNamed(child, "p"); child = child->NextSiblingElement()) {
        ++params;
        Place place{"child", ++index, nullptr};
        checkParam(c, child, &place, kMarkStatic);
    }
    withinCapacity(c, material, nullptr, params, kMaterialParams, "parameters");
    uint32_t references = 0;
    for (; child; child = child->NextSiblingElement()) {
        Place place{"child", ++index, nullptr};
        bool texture = elementNamed(child, "texture");
        if (!texture && !elementNamed(child, "light")) continue;
        ++references;
        if (needAttribute(c, child, &place, "value"))
            checkReference(c, child, &place, static_cast<uint32_t>(attributeInteger(child, "value")),
                           texture ? kSectionTextureRefs : kSectionLights, false, texture ? "texture" : "light");
    }
    withinCapacity(c, material, nullptr, references, kMaterialRefs, "texture and light references");
}

void checkModel(Checker* c, const TiXmlElement* model) {
    needAttribute(c, model, nullptr, "type");
    checkElementChildren(c, model, nullptr);
    const TiXmlElement* first = model->FirstChildElement();
    if (!first) {
        report(c, true, model, nullptr, "no children (at least one is read)");
        return;
    }
    checkCurveRun(c, model);
}

void checkManipulator(Checker* c, const TiXmlElement* manipulator, const Place* place) {
    bool typed = needAttribute(c, manipulator, place, "type");
    checkElementChildren(c, manipulator, place);
    const TiXmlElement* child = manipulator->FirstChildElement();
    uint32_t index = 0;
    if (child && elementNamed(child, "manipulator")) {
        Place reference_place{"child", ++index, place};
        bool kinded = needAttribute(c, child, &reference_place, "type");
        if (needAttribute(c, child, &reference_place, "model") && kinded && typed &&
            attributeInteger(manipulator, "type") == kManipulatorPlacer) {
            uint8_t kind = static_cast<uint8_t>(truncateReal(attributeReal(child, "type")));
            checkReference(c, child, &reference_place, truncateReal(attributeReal(child, "model")),
                           kind == 0 ? kSectionMeshes : kSectionModels, false, "placed model");
        }
        child = child->NextSiblingElement();
    }
    uint32_t params = 0;
    for (; child; child = child->NextSiblingElement()) {
        ++params;
        Place param_place{"child", ++index, place};
        checkParam(c, child, &param_place, kMarkDynamic);
    }
    withinCapacity(c, manipulator, place, params, kManipulatorParams, "parameters");
}

void checkItem(Checker* c, const TiXmlElement* item, const Place* place) {
    bool typed = needAttribute(c, item, place, "type");
    if (needAttribute(c, item, place, "object") && typed) {
        long kind = attributeInteger(item, "type") & 0xFF;
        if (kind == kItemMesh || kind == kItemModel)
            checkReference(c, item, place, static_cast<uint32_t>(attributeInteger(item, "object")),
                           kind == kItemMesh ? kSectionMeshes : kSectionModels, false, "\"object\"");
    }
    if (needAttribute(c, item, place, "material"))
        checkReference(c, item, place, static_cast<uint32_t>(attributeInteger(item, "material")), kSectionMaterials,
                       false, "\"material\"");
    uint32_t children = checkElementChildren(c, item, place);
    if (children < 11) {
        report(c, true, item, place, "%u children, 11 needed (nine transforms, visibility, time offset)", children);
        return;
    }
    const TiXmlElement* child = item->FirstChildElement();
    uint32_t index = 1;
    for (; index <= 9; ++index, child = child->NextSiblingElement()) {
        Place child_place{"child", index, place};
        checkParam(c, child, &child_place, kMarkDynamic);
    }
    Place visibility{"child", index++, place};
    if (needAttribute(c, child, &visibility, "value"))
        checkReference(c, child, &visibility, static_cast<uint32_t>(attributeInteger(child, "value")), kSectionCurves,
                       true, "visibility");
    child = child->NextSiblingElement();
    Place offset{"child", index++, place};
    needAttribute(c, child, &offset, "value");
    uint32_t manipulators = 0;
    for (child = child->NextSiblingElement(); child; child = child->NextSiblingElement(), ++index) {
        ++manipulators;
        Place manipulator_place{"child", index, place};
        checkManipulator(c, child, &manipulator_place);
    }
    withinCapacity(c, item, place, manipulators, kItemManipulators, "manipulators");
}

void checkScene(Checker* c, const TiXmlElement* scene) {
    uint32_t items = checkElementChildren(c, scene, nullptr);
    if (!withinCapacity(c, scene, nullptr, items, kSceneItems, "items")) return;
    uint32_t index = 0;
    for (const TiXmlElement* item = scene->FirstChildElement(); item; item = item->NextSiblingElement()) {
        Place place{"item", ++index, nullptr};
        checkItem(c, item, &place);
    }
}

// An entry of the timeline; start is where it begins (the end of the entry before).
void checkEntry(Checker* c, const TiXmlElement* entry, const Place* place, uint64_t* start) {
    bool complete = true;
    for (const char* name : {"id", "space_before", "length", "offset", "type"})
        complete = needAttribute(c, entry, place, name) && complete;
    if (complete) {
        uint32_t pass = static_cast<uint32_t>(attributeInteger(entry, "type"));
        checkReference(c, entry, place, static_cast<uint32_t>(attributeInteger(entry, "id")), kSectionScenes, true,
                       "\"id\"");
        if ((pass == kPassToTexture || pass == kPassToTexture16x9 || pass == kPassQuarterTexture) &&
            needAttribute(c, entry, place, "rtex"))
            checkReference(c, entry, place, static_cast<uint32_t>(attributeInteger(entry, "rtex")), kSectionImages, true,
                           "\"rtex\"");
        uint64_t end = *start + static_cast<uint32_t>(attributeInteger(entry, "space_before")) +
                       static_cast<uint32_t>(attributeInteger(entry, "length"));
        if (end > kMaxTimelineEnd && *start <= kMaxTimelineEnd)
            report(c, true, entry, place, "ends at time %llu, past the last time the timeline holds (%u)",
                   static_cast<unsigned long long>(end), kMaxTimelineEnd);
        *start = end;
    }
    uint32_t children = checkElementChildren(c, entry, place);
    if (children < 8) {
        report(c, true, entry, place, "%u children, 8 needed (camera, field of view, fog)", children);
        return;
    }
    const TiXmlElement* child = entry->FirstChildElement();
    uint32_t index = 1;
    for (; index <= 6; ++index, child = child->NextSiblingElement()) {
        Place child_place{"child", index, place};
        checkParam(c, child, &child_place, kMarkDynamic);
    }
    Place fov{"child", index++, place};
    if (needAttribute(c, child, &fov, "type") && !attributeIs(child, "type", "ortographic")) {
        if (needAttribute(c, child, &fov, "value") && attributeIs(child, "type", "dynamic"))
            checkReference(c, child, &fov, static_cast<uint32_t>(attributeInteger(child, "value")), kSectionCurves, false,
                           "field of view");
    }
    child = child->NextSiblingElement();
    Place fog{"child", index, place};
    if (!needAttribute(c, child, &fog, "type") || static_cast<int8_t>(attributeInteger(child, "type")) < 1) return;
    if (checkElementChildren(c, child, &fog) < 4) {
        report(c, true, child, &fog, "fog of mode %d needs 4 children (density, start, end, colour)",
               static_cast<int8_t>(attributeInteger(child, "type")));
        return;
    }
    const TiXmlElement* param = child->FirstChildElement();
    for (uint32_t p = 1; p <= 3; ++p, param = param->NextSiblingElement()) {
        Place param_place{"child", p, &fog};
        checkParam(c, param, &param_place, kMarkDynamic);
    }
    Place colour{"child", 4, &fog};
    if (needAttribute(c, param, &colour, "value"))
        checkReference(c, param, &colour, static_cast<uint32_t>(attributeInteger(param, "value")), kSectionMaterials,
                       true, "fog colour");
}

void checkTrack(Checker* c, const TiXmlElement* track) {
    uint32_t entries = checkElementChildren(c, track, nullptr);
    withinCapacity(c, track, nullptr, entries, kTrackEntries, "entries");
    uint64_t start = 0;
    uint32_t index = 0;
    for (const TiXmlElement* entry = track->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        Place place{"entry", ++index, nullptr};
        checkEntry(c, entry, &place, &start);
        if (index == kTrackEntries) break;
    }
}

using RecordCheck = void (*)(Checker*, const TiXmlElement*);

const RecordCheck kRecordChecks[kReadSections] = {
    checkLayer, checkTextureNode, checkMesh, checkCurve, checkLight, checkGeneratedTexture, checkImageTexture,
    checkCubeMap, checkTextureRef, checkMaterial, checkModel, checkScene, checkTrack,
};

uint32_t sectionCapacity(int section) {
    switch (section) {
    case kSectionLayers: return kMaxLayers;
    case kSectionTimeline: return ~0u;   // tracks past the 32nd are not read
    default: return kTableCapacity;
    }
}

}  // namespace

bool checkDescriptionWith(const TiXmlDocument* document, const char* document_name, Package* package,
                          const CheckOptions& options, std::vector<DescriptionProblem>* problems) {
    Checker c{document_name, package, &options, problems, {}, -1, 0, false};
    if (document->Error()) {
        report(&c, true, nullptr, nullptr, "line %d: the XML does not parse: %s", document->ErrorRow(), document->ErrorDesc());
        return false;
    }
    DocumentSections sections = descriptionSections(document);
    for (int s = 0; s < kReadSections; ++s) {
        if (sections.section[s]) continue;
        report(&c, true, nullptr, nullptr, "no section %d: a description has sections 0 to 12 after its first node", s);
        return false;
    }
    // Section sizes first: references may point forward.
    for (int s = 0; s < kReadSections; ++s) {
        c.section = s;
        c.record = 0;
        uint32_t records = checkElementChildren(&c, sections.section[s], nullptr);
        withinCapacity(&c, sections.section[s], nullptr, records, sectionCapacity(s), "records");
        c.counts[s] = records;
    }
    if (c.failed) return false;
    for (int s = 0; s < kReadSections; ++s) {
        c.section = s;
        c.record = 0;
        for (const TiXmlElement* record = sections.section[s]->FirstChildElement(); record;
             record = record->NextSiblingElement()) {
            ++c.record;
            if (s == kSectionTimeline && c.record > kTracks) break;
            kRecordChecks[s](&c, record);
        }
    }
    if (c.failed && options.keep_meshes) {
        for (MeshFile& file : *options.keep_meshes) std::free(file.data);
        options.keep_meshes->clear();
    }
    return !c.failed;
}

bool checkDescription(const TiXmlDocument* document, const char* document_name, Package* package,
                      std::vector<DescriptionProblem>* problems) {
    CheckOptions options{true, nullptr};
    return checkDescriptionWith(document, document_name, package, options, problems);
}

}  // namespace qx
