// Description check: everything the section readers rely on, tested once before anything is
// built, and everything the player would build other than the author meant.
//
// Errors refuse the document: what the readers cannot build — missing sections, attributes and
// texts, more records than a table holds, mesh files that do not add up. When the structure
// itself is off (too few sections, or a first top-level node that is an element and so skipped)
// that root cause is the one error reported: the errors it would cause further on are not.
// Warnings leave the document built as the player builds it: references that name nothing,
// missing or undecodable images and mesh entries, names that are cut, loops that cannot run,
// layers and generated textures with fewer numbers than their kind reads, texture graph links
// that do not match, Output nodes no texture reference uses, a fog colour from a material that
// is not type 0, timeline entries that are never drawn or lose their first unit. Nodes that
// are not elements (comments and the like) are skipped, as the readers skip them.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description_local.h"
#include "log.h"
#include "models.h"

namespace qx {
namespace {

// Where inside a record a problem lies: "item 5, child 3" (outermost first when formatted).
struct Place {
    const char* label;    // "item", "child", "segment", ...
    uint32_t index;       // 1-based
    const Place* outer;   // enclosing place, or null
};

// A texture graph node's links as the reader takes them.
struct NodeLinks {
    const TiXmlElement* element;     // the node's element (for messages)
    uint8_t kind;                    // TextureNodeKind
    uint32_t source;                 // first child
    uint32_t input;                  // "input" child, 0 without
    std::vector<uint32_t> outputs;   // "output" children
    bool used;                       // a texture reference of type 0 names it
};

// The first timeline entry whose start is the end of the entry before (it is drawn from one
// unit later), and how many there are.
struct TouchingEntries {
    const TiXmlElement* entry;   // the first one, null while none
    uint32_t track;              // its track (1-based record of section 12)
    uint32_t index;              // its 1-based position in the track
    uint32_t start;              // the time both share
    uint32_t count;              // entries of the document that start this way
};

struct Checker {
    const char* document;   // document name for messages
    Package* package;       // null: entries are not looked at
    const CheckOptions* options;
    std::vector<Problem>* problems;
    uint32_t counts[kReadSections];         // records of each section (references)
    int section;                            // section being checked
    uint32_t record;                        // 1-based record, 0 for the section itself
    bool failed;                            // an error was found
    std::vector<NodeLinks> nodes;           // section 1, by handle - 1
    std::vector<uint32_t> material_types;   // section 9 "type", by handle - 1
    TouchingEntries touching;
};

void appendPlace(std::string* out, const Place* place) {
    if (!place) return;
    appendPlace(out, place->outer);
    char part[48];
    std::snprintf(part, sizeof(part), "%s %u, ", place->label, place->index);
    *out += part;
}

// Problems about the whole document (section -1) name no line: the node they are about is not
// where the fault lies.
void reportAt(Checker* c, ProblemLevel level, const TiXmlNode* node, const Place* place, const char* format,
              va_list args) {
    std::string text;
    appendPlace(&text, place);
    char detail[512];
    std::vsnprintf(detail, sizeof(detail), format, args);
    text += detail;
    if (level == kProblemError) c->failed = true;
    const bool in_section = c->section >= 0;
    const uint32_t line = in_section && node && node->Row() > 0 ? uint32_t(node->Row()) : 0;
    c->problems->push_back(
        Problem{level, c->document, std::string(), line, in_section ? c->section : -1, in_section ? c->record : 0, text});
}

// An error (true) or a warning (false).
void report(Checker* c, bool error, const TiXmlNode* node, const Place* place, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void report(Checker* c, bool error, const TiXmlNode* node, const Place* place, const char* format, ...) {
    va_list args;
    va_start(args, format);
    reportAt(c, error ? kProblemError : kProblemWarning, node, place, format, args);
    va_end(args);
}

void note(Checker* c, const TiXmlNode* node, const Place* place, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void note(Checker* c, const TiXmlNode* node, const Place* place, const char* format, ...) {
    va_list args;
    va_start(args, format);
    reportAt(c, kProblemNote, node, place, format, args);
    va_end(args);
}

const char* nodeKindName(const TiXmlNode* node) {
    switch (node->Type()) {
        case TiXmlNode::TINYXML_COMMENT: return "a comment";
        case TiXmlNode::TINYXML_TEXT: return "text";
        case TiXmlNode::TINYXML_DECLARATION: return "a declaration";
        case TiXmlNode::TINYXML_ELEMENT: return "an element";
        default: return "unknown markup";
    }
}

// The readers walk element children only: comments, text and other markup between them are
// skipped. Returns the number of element children.
uint32_t countElementChildren(const TiXmlElement* element) {
    uint32_t elements = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        ++elements;
    return elements;
}

bool needAttribute(Checker* c, const TiXmlElement* element, const Place* place, const char* name) {
    if (element->Attribute(name)) return true;
    report(c, true, element, place, "missing attribute \"%s\"", name);
    return false;
}

// The readers take the text of a child from its first node, which must be text.
bool needText(Checker* c, const TiXmlElement* element, const Place* place) {
    const TiXmlNode* first = element->FirstChild();
    if (first && first->ToText()) return true;
    if (first)
        report(c, true, element, place, "<%s> has no text (its first node is %s)", element->Value(),
               nodeKindName(first));
    else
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
    "texture layer",     "texture node", "mesh",  "curve", "light", "generated texture", "image texture", "cube map",
    "texture reference", "material",     "model", "scene", "track",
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
// 0 means "no curve". Returns the handles before the first 0 (the parameters that have a curve).
uint32_t checkCurveRun(Checker* c, const TiXmlElement* record) {
    const Place* outer = nullptr;
    const TiXmlElement* child = record->FirstChildElement();
    uint32_t index = 0;
    uint32_t given = 0;
    bool zero = false;
    for (; child && elementNamed(child, "p"); child = child->NextSiblingElement()) {
        Place place{"child", ++index, outer};
        if (!needText(c, child, &place)) continue;
        const uint32_t handle = static_cast<uint32_t>(readInteger(elementText(child)));
        checkReference(c, child, &place, handle, kSectionCurves, true, "\"p\"");
        zero = zero || handle == 0;
        if (!zero) ++given;
    }
    withinCapacity(c, record, outer, index, kModelCurves, "\"p\" children");
    return given;
}

// ---------------------------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------------------------

void checkLayer(Checker* c, const TiXmlElement* layer) {
    uint32_t values = countElementChildren(layer);
    if (needAttribute(c, layer, nullptr, "type")) {
        const int32_t kind = static_cast<int32_t>(attributeInteger(layer, "type"));
        const LayerKindInfo* info = layerKindInfo(kind);
        if (!info)
            report(c, false, layer, nullptr, "type %d is no layer kind (0 to 5): the layer is black", kind);
        else if (values < static_cast<uint32_t>(info->value_count))
            report(c, false, layer, nullptr, "kind %d (%s) reads %d numbers, it has %u: the others read as 0", kind,
                   info->name, info->value_count, values);
    }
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
    uint8_t kind = static_cast<uint8_t>(attributeInteger(node, "type"));
    c->nodes.push_back(NodeLinks{node, kind, 0, 0, {}, false});
    NodeLinks& links = c->nodes.back();
    const TiXmlElement* child = node->FirstChildElement();
    if (!child) {
        report(c, true, node, nullptr, "no first child (the source node)");
        return;
    }
    uint32_t index = 1;
    Place first{"child", index, nullptr};
    if (needText(c, child, &first)) {
        links.source = static_cast<uint32_t>(readInteger(elementText(child)));
        checkReference(c, child, &first, links.source, kSectionNodes, true, "source");
    }
    if (kind == kNodeOutput) return;
    if (kind <= 200 && needAttribute(c, node, nullptr, "layer_id") && kind >= kNodeAddLayer &&
        kind <= kNodeMinimumLayer) {
        long layer = attributeInteger(node, "layer_id");
        if (layer < 0 || layer >= static_cast<long>(c->counts[kSectionLayers]))
            report(c, false, node, nullptr,
                   "\"layer_id\" names texture layer %ld, which does not exist (reads as black)", layer);
    }
    child = child->NextSiblingElement();
    ++index;
    if (child && elementNamed(child, "input")) {
        Place place{"child", index, nullptr};
        if (needText(c, child, &place)) {
            links.input = static_cast<uint32_t>(readInteger(elementText(child)));
            checkReference(c, child, &place, links.input, kSectionNodes, true, "input");
        }
        child = child->NextSiblingElement();
        ++index;
    }
    uint32_t outputs = 0;
    for (; child && elementNamed(child, "output"); child = child->NextSiblingElement(), ++index) {
        ++outputs;
        Place place{"child", index, nullptr};
        if (needText(c, child, &place)) {
            links.outputs.push_back(static_cast<uint32_t>(readInteger(elementText(child))));
            checkReference(c, child, &place, links.outputs.back(), kSectionNodes, false, "output");
        }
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

// A mesh file as the reader lays it out, with every index it reads naming a vertex. Bytes past
// the last whole index, and indices past the last whole triangle, are not drawn. Null when it
// holds, else what is wrong.
const char* meshFileFault(const uint8_t* content, uint32_t size, char* buffer, size_t buffer_size) {
    MeshLayout layout{};
    if (const char* fault = meshFileLayout(content, size, &layout, buffer, buffer_size)) return fault;
    const uint8_t* indices = content + layout.arrays;
    for (uint32_t i = 0; i < layout.index_count; ++i) {
        uint32_t index = readLe32(indices + 4 * static_cast<size_t>(i));
        if (index >= layout.vertex_count) {
            std::snprintf(buffer, buffer_size, "mesh file's index %u names vertex %u of %u", i, index,
                          layout.vertex_count);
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
        const std::string damage = entry ? std::string() : packageReadFault(c->package, name);
        if (!damage.empty()) {
            report(c, true, mesh, nullptr, "mesh file \"%s\" cannot be read: %s", name, damage.c_str());
        } else if (!entry) {
            report(c, false, mesh, nullptr, "mesh file \"%s\" is missing from the package: the mesh is empty", name);
        } else {
            // Inflated 3 bytes into its buffer so that the file's arrays are 4-byte aligned.
            uint32_t size = 0;
            uint8_t* data = inflateCompressedEntryAt(entry, entry_size, name, kMeshContentOffset, &size);
            std::free(entry);
            char buffer[160];
            const char* fault = data ? meshFileFault(data + kMeshContentOffset, size, buffer, sizeof(buffer))
                                     : "mesh file does not inflate: it is no mesh entry (convert model files "
                                       "with qxpack mesh; a source directory converts the model files in it)";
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
        if ((mode == kLoopRepeat || mode == kLoopPingPong) &&
            !curveLoopRuns(mode, static_cast<float>(attributeReal(curve, "loop_begin")),
                           static_cast<float>(attributeReal(curve, "loop_end"))))
            report(c, false, curve, nullptr, "loop from %s to %s is empty or runs backwards: the curve does not loop",
                   curve->Attribute("loop_begin"), curve->Attribute("loop_end"));
    }
    uint32_t segments = countElementChildren(curve);
    withinCapacity(c, curve, nullptr, segments, kCurveSegments, "segments");
    uint32_t index = 0;
    for (const TiXmlElement* segment = curve->FirstChildElement(); segment; segment = segment->NextSiblingElement()) {
        Place place{"segment", ++index, nullptr};
        needAttribute(c, segment, &place, "type");
        needAttribute(c, segment, &place, "length");
        uint32_t values = countElementChildren(segment);
        withinCapacity(c, segment, &place, values, kSegmentValues, "numbers");
        uint32_t value_index = 0;
        for (const TiXmlElement* value = segment->FirstChildElement(); value; value = value->NextSiblingElement()) {
            Place value_place{"child", ++value_index, &place};
            needText(c, value, &value_place);
        }
    }
}

void checkLight(Checker* c, const TiXmlElement* light) {
    const TiXmlElement* group = light->FirstChildElement();
    for (uint32_t g = 1; g <= 3; ++g, group = group ? group->NextSiblingElement() : nullptr) {
        if (!group) {
            report(c, true, light, nullptr, "%u groups of parameters, 3 needed", g - 1);
            return;
        }
        Place place{"group", g, nullptr};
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
    const TiXmlElement* first = texture->FirstChildElement();
    if (!first) {
        report(c, true, texture, nullptr, "no children (at least one is read)");
        return;
    }
    const uint32_t curves = checkCurveRun(c, texture);
    if (!texture->Attribute("type")) return;
    const int32_t kind = static_cast<int32_t>(attributeInteger(texture, "type"));
    if (kind < 0 || kind >= 5) {
        report(c, false, texture, nullptr, "type %d is no generated texture kind (0 to 4): the texture is black", kind);
        return;
    }
    const GeneratedTextureKind& info = kGeneratedTextureKinds[kind];
    if (curves < info.param_count)
        report(c, false, texture, nullptr,
               "kind %d (%s) reads %u parameter%s, its \"p\" children give %u: the others read as 0", kind, info.name,
               info.param_count, info.param_count == 1 ? "" : "s", curves);
}

// An image entry the readers decode (warnings only: the texture then stays empty).
bool checkImageEntry(Checker* c, const TiXmlElement* element, const char* entry_name, int* width, int* height,
                     int* channels) {
    uint32_t size = 0;
    uint8_t* bytes = packageReadEntry(c->package, entry_name, &size);
    if (!bytes) {
        const std::string damage = packageReadFault(c->package, entry_name);
        if (!damage.empty())
            report(c, true, element, nullptr, "image \"%s\" cannot be read: %s", entry_name, damage.c_str());
        else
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
        report(c, false, element, nullptr,
               "image \"%s\" of %d x %d is too large: the player takes images up to %d x %d, so the texture stays "
               "empty (and the entry is packed for nothing): scale it down to at most %d pixels a side",
               entry_name, *width, *height, kImageSideLimit, kImageSideLimit, kImageSideLimit);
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
    uint8_t kind = static_cast<uint8_t>(attributeInteger(reference, "type"));
    const uint32_t id = static_cast<uint32_t>(attributeInteger(reference, "id"));
    checkReference(c, reference, nullptr, id, textureRefSection(kind), false, "\"id\"");
    if (kind != kRefTextureNode || id < 1 || id > c->nodes.size()) return;
    NodeLinks& node = c->nodes[id - 1];
    node.used = true;
    if (node.kind != kNodeOutput)
        report(c, false, reference, nullptr,
               "\"id\" names texture node %u, which is not an Output node (type 255): "
               "it has no texture",
               id);
}

// A lit type reads its first reference as the light and its textures after it: a material that
// leaves the light out has its texture taken for the light, and draws untextured.
void checkMaterialLight(Checker* c, const TiXmlElement* material) {
    if (!material->Attribute("type")) return;
    const uint32_t type = static_cast<uint32_t>(attributeInteger(material, "type"));
    if (!materialTypeLit(type)) return;
    const TiXmlElement* first = nullptr;
    uint32_t references = 0;
    for (const TiXmlElement* child = material->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!elementNamed(child, "texture") && !elementNamed(child, "light")) continue;
        if (!first) first = child;
        ++references;
    }
    const MaterialTextureUse use = materialTextureUse(type);
    const uint32_t needed = 1u + use.count;
    if (references >= needed) return;
    const std::string wanted = use.count == 0 ? std::string("<light value=\"...\"/>")
                                              : "<light value=\"...\"/> first, then the " +
                                                    std::string(use.count == 1 ? "<texture>" : "<texture>s");
    if (use.count > 0 && first && !elementNamed(first, "light"))
        report(c, false, first, nullptr,
               "type %u is lit and reads %u references, it has %u: its first, <%s>, is read as the light and the "
               "texture is missing, so it draws untextured: write %s",
               type, needed, references, first->Value(), wanted.c_str());
    else
        report(c, false, material, nullptr, "type %u is lit and reads %u reference%s, it has %u: write %s", type,
               needed, needed == 1 ? "" : "s", references, wanted.c_str());
}

void checkMaterial(Checker* c, const TiXmlElement* material) {
    c->material_types.push_back(
        needAttribute(c, material, nullptr, "type") ? static_cast<uint32_t>(attributeInteger(material, "type")) : 0);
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
    checkMaterialLight(c, material);
}

void checkModel(Checker* c, const TiXmlElement* model) {
    needAttribute(c, model, nullptr, "type");
    const TiXmlElement* first = model->FirstChildElement();
    if (!first) {
        report(c, true, model, nullptr, "no children (at least one is read)");
        return;
    }
    checkCurveRun(c, model);
}

void checkManipulator(Checker* c, const TiXmlElement* manipulator, const Place* place) {
    bool typed = needAttribute(c, manipulator, place, "type");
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
    // The nine transforms are Params (each has a "type"), visibility and time offset are not:
    // a value left out shows as the visibility standing in the transforms' place.
    uint32_t transforms = 0;
    const TiXmlElement* after = item->FirstChildElement();
    for (; after && transforms < kItemTransforms && after->Attribute("type"); after = after->NextSiblingElement())
        ++transforms;
    if (transforms < kItemTransforms && after) {
        report(c, true, item, place,
               "%u transform values, %d needed (translate x y z, rotate x y z, scale x y z, in that order), then "
               "visibility and time offset",
               transforms, kItemTransforms);
        return;
    }
    uint32_t children = countElementChildren(item);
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
    uint32_t items = countElementChildren(scene);
    if (!withinCapacity(c, scene, nullptr, items, kSceneItems, "items")) return;
    uint32_t index = 0;
    for (const TiXmlElement* item = scene->FirstChildElement(); item; item = item->NextSiblingElement()) {
        Place place{"item", ++index, nullptr};
        checkItem(c, item, &place);
    }
}

// An entry of the timeline; start is where it begins (the end of the entry before), in the
// unsigned 32-bit arithmetic of the reader.
void checkEntry(Checker* c, const TiXmlElement* entry, const Place* place, uint32_t* start) {
    bool complete = true;
    for (const char* name : {"id", "space_before", "length", "offset", "type"})
        complete = needAttribute(c, entry, place, name) && complete;
    if (complete) {
        uint32_t pass = static_cast<uint32_t>(attributeInteger(entry, "type"));
        checkReference(c, entry, place, static_cast<uint32_t>(attributeInteger(entry, "id")), kSectionScenes, true,
                       "\"id\"");
        if (passReadsRenderTexture(pass) && needAttribute(c, entry, place, "rtex"))
            checkReference(c, entry, place, static_cast<uint32_t>(attributeInteger(entry, "rtex")), kSectionImages,
                           true, "\"rtex\"");
        const uint32_t space = static_cast<uint32_t>(attributeInteger(entry, "space_before"));
        const uint32_t end = timelineEntryEnd(*start, space, static_cast<uint32_t>(attributeInteger(entry, "length")));
        if (end < *start) {
            report(c, false, entry, place,
                   "ends at time %u, before it starts at %u (\"space_before\" + \"length\" below 0): "
                   "it is never drawn",
                   end, *start);
        } else if (space == 0 && place->index > 1 && *start % kBucketSpan != 0) {
            // The entry before includes its end time, which is this entry's start (at a
            // multiple of the bucket span the later entry takes that time instead).
            if (c->touching.count++ == 0) c->touching = TouchingEntries{entry, c->record, place->index, *start, 1};
        }
        *start = end;
    }
    uint32_t children = countElementChildren(entry);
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
            checkReference(c, child, &fov, static_cast<uint32_t>(attributeInteger(child, "value")), kSectionCurves,
                           false, "field of view");
    }
    child = child->NextSiblingElement();
    Place fog{"child", index, place};
    if (!needAttribute(c, child, &fog, "type") || !fogReadsChildren(fogModeOf(child))) return;
    if (countElementChildren(child) < 4) {
        report(c, true, child, &fog, "fog of mode %d needs 4 children (density, start, end, colour)", fogModeOf(child));
        return;
    }
    const TiXmlElement* param = child->FirstChildElement();
    for (uint32_t p = 1; p <= 3; ++p, param = param->NextSiblingElement()) {
        Place param_place{"child", p, &fog};
        checkParam(c, param, &param_place, kMarkDynamic);
    }
    Place colour{"child", 4, &fog};
    if (!needAttribute(c, param, &colour, "value")) return;
    const uint32_t material = static_cast<uint32_t>(attributeInteger(param, "value"));
    checkReference(c, param, &colour, material, kSectionMaterials, true, "fog colour");
    if (material >= 1 && material <= c->material_types.size() && c->material_types[material - 1] != kMatColor)
        report(c, false, param, &colour,
               "fog colour names material %u of type %u: only a type 0 material gives the fog "
               "its colour, this fog is white",
               material, c->material_types[material - 1]);
}

void checkTrack(Checker* c, const TiXmlElement* track) {
    uint32_t entries = countElementChildren(track);
    withinCapacity(c, track, nullptr, entries, kTrackEntries, "entries");
    uint32_t start = 0;
    uint32_t index = 0;
    for (const TiXmlElement* entry = track->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        Place place{"entry", ++index, nullptr};
        checkEntry(c, entry, &place, &start);
        if (index == kTrackEntries) break;
    }
}

using RecordCheck = void (*)(Checker*, const TiXmlElement*);

const RecordCheck kRecordChecks[kReadSections] = {
    checkLayer,        checkTextureNode, checkMesh,       checkCurve,    checkLight, checkGeneratedTexture,
    checkImageTexture, checkCubeMap,     checkTextureRef, checkMaterial, checkModel, checkScene,
    checkTrack,
};

// Texture graph links as the evaluation follows them: a node is made after its source and input
// only when they name it among their outputs, and a node named as an output waits for the
// node that names it. Reported on section 1 after section 8 (which marks the Outputs in use).
void checkGraphLinks(Checker* c) {
    c->section = kSectionNodes;
    const uint32_t count = static_cast<uint32_t>(c->nodes.size());
    auto names = [](const NodeLinks& node, uint32_t handle) {
        for (uint32_t output : node.outputs)
            if (output == handle) return true;
        return false;
    };
    for (uint32_t h = 1; h <= count; ++h) {
        const NodeLinks& node = c->nodes[h - 1];
        c->record = h;
        const uint32_t reads[2] = {node.source, node.input};
        const char* what[2] = {"source", "input"};
        for (int k = 0; k < 2; ++k) {
            const uint32_t from = reads[k];
            if (from < 1 || from > count || from == h || names(c->nodes[from - 1], h)) continue;
            report(c, false, node.element, nullptr,
                   "%s names texture node %u, whose \"output\" children do not name "
                   "node %u: it may be made before node %u and read it as black",
                   what[k], from, h, from);
        }
        for (uint32_t to : node.outputs) {
            if (to < 1 || to > count || to == h) continue;
            const NodeLinks& consumer = c->nodes[to - 1];
            if (consumer.source == h || consumer.input == h) continue;
            report(c, false, node.element, nullptr,
                   "output names texture node %u, whose source and input are not node "
                   "%u: node %u waits for a node it does not read",
                   to, h, to);
        }
        if (node.kind == kNodeOutput && !node.used)
            report(c, false, node.element, nullptr,
                   "an Output node no texture reference (type 0) names: its texture "
                   "is never drawn");
    }
}

// Entries that start where the entry before ends, at a time that is not a multiple of 100: one
// note for the document, naming the first.
// Not a fault (chaining entries is what tracks are for), but the author who expects the new
// entry at its start time finds the one before it there.
void checkTouchingEntries(Checker* c) {
    const TouchingEntries& t = c->touching;
    if (t.count == 0) return;
    c->section = kSectionTimeline;
    c->record = t.track;
    Place place{"entry", t.index, nullptr};
    char more[64] = "";
    if (t.count > 1) std::snprintf(more, sizeof(more), " (%u entries start this way)", t.count);
    note(c, t.entry, &place,
         "starts at time %u, where entry %u ends: an entry includes its end time (unless it is a "
         "multiple of 100), so this one is drawn from %u, at its local time 1%s",
         t.start, t.index - 1, t.start + 1, more);
}

uint32_t sectionCapacity(int section) {
    switch (section) {
        case kSectionLayers: return kMaxLayers;
        case kSectionTimeline: return ~0u;   // tracks past the 32nd are not read
        default: return kTableCapacity;
    }
}

}   // namespace

namespace {

// The top-level elements after the first node: what the sections are.
struct TopLevel {
    const TiXmlNode* first;                      // the skipped first node, null in an empty document
    std::vector<const TiXmlElement*> elements;   // sections 0, 1, 2, ... and anything after
};

TopLevel topLevelOf(const TiXmlDocument* document) {
    TopLevel top{document->FirstChild(), {}};
    for (const TiXmlNode* node = top.first ? top.first->NextSibling() : nullptr; node; node = node->NextSibling())
        if (const TiXmlElement* element = node->ToElement()) top.elements.push_back(element);
    return top;
}

const char* const kSectionNames[kReadSections] = {
    "texture layers", "texture graph",      "meshes",    "curves", "lights", "generated textures", "image textures",
    "cube maps",      "texture references", "materials", "models", "scenes", "timeline",
};

// "<layers> on line 2": a top-level element as an author finds it.
std::string elementAt(const TiXmlElement* element) {
    return "<" + std::string(element->Value()).substr(0, 32) + "> on line " + std::to_string(element->Row());
}

// When the first top-level node is an element, the author most likely left out the
// declaration: every section is then read one place early.
std::string skippedFirstElement(const TopLevel& top) {
    const TiXmlElement* first = top.first ? top.first->ToElement() : nullptr;
    if (!first) return std::string();
    return "the first top-level node, " + elementAt(first) +
           ", is always skipped, so every section after it is read "
           "one place early: begin the document with <?xml version=\"1.0\"?>";
}

// Too few sections: how many there are, which were expected, and what was found.
std::string missingSections(const TopLevel& top, const std::string& skipped) {
    std::string line = std::to_string(top.elements.size()) + " section" + (top.elements.size() == 1 ? "" : "s") +
                       " after the first node where a description has 13, sections 0 to 12 (";
    for (int s = 0; s < kReadSections; ++s) line += std::string(s ? ", " : "") + kSectionNames[s];
    line += "; demo.xmlz adds 13, the music)";
    if (!skipped.empty()) return line + "; " + skipped;
    line += "; found";
    for (const TiXmlElement* element : top.elements) line += " <" + std::string(element->Value()).substr(0, 32) + ">";
    return line;
}

// The element names authors give the sections (the guide's first), and the music's: a
// document whose elements carry them can be told which section is missing or one too many.
// Names the table does not hold say nothing: sections are found by position.
const char* const kSectionElementNames[kSectionMusic + 1][3] = {
    {"layers", "texture_layers", nullptr},                // 0
    {"graph", "nodes", "texture_graph"},                  // 1
    {"meshes", nullptr, nullptr},                         // 2
    {"curves", nullptr, nullptr},                         // 3
    {"lights", nullptr, nullptr},                         // 4
    {"generated", "gentextures", "generated_textures"},   // 5
    {"images", nullptr, nullptr},                         // 6
    {"cubemaps", "cubes", "cube_maps"},                   // 7
    {"textures", "refs", "texture_refs"},                 // 8
    {"materials", nullptr, nullptr},                      // 9
    {"models", "genmeshes", nullptr},                     // 10
    {"scenes", nullptr, nullptr},                         // 11
    {"timeline", "tracks", nullptr},                      // 12
    {"music", nullptr, nullptr},                          // 13
};

// The section an element's name says it is, or -1.
int sectionNamed(const TiXmlElement* element) {
    for (int s = 0; s <= kSectionMusic; ++s)
        for (const char* name : kSectionElementNames[s])
            if (name && std::strcmp(element->Value(), name) == 0) return s;
    return -1;
}

// "<cubemaps> (section 7, the cube maps)"
std::string sectionCalled(int section) {
    const std::string what =
        section == kSectionMusic ? std::string("the music") : std::string("the ") + kSectionNames[section];
    return "<" + std::string(kSectionElementNames[section][0]) + "> (section " + std::to_string(section) + ", " + what +
           ")";
}

// The first element whose name is that of another place: the sections before it are one too
// few (it names a later section) or one too many (an earlier one). Empty when the names agree
// with the places, or say nothing.
std::string sectionsOutOfPlace(const TopLevel& top) {
    const size_t count = std::min(top.elements.size(), size_t(kSectionMusic + 1));
    for (size_t place = 0; place < count; ++place) {
        const TiXmlElement* element = top.elements[place];
        const int named = sectionNamed(element);
        if (named < 0 || named == int(place)) continue;
        const std::string before = place == 0 ? std::string("the first node")
                                              : "<" + std::string(top.elements[place - 1]->Value()).substr(0, 32) + ">";
        if (named > int(place)) {
            std::string missing;
            for (int s = int(place); s < named; ++s)
                missing += std::string(s == int(place) ? "" : s + 1 == named ? " and " : ", ") + sectionCalled(s);
            return "after " + before + " comes " + elementAt(element) + ": " + missing +
                   (named - int(place) == 1 ? " is" : " are") +
                   " missing (a section with nothing in it is still needed, as an empty element: <" +
                   kSectionElementNames[place][0] + "/>)";
        }
        // Named as an earlier section: something before it is one too many.
        const TiXmlElement* extra = top.elements[size_t(named)];
        for (size_t k = size_t(named); k < place; ++k)
            if (sectionNamed(top.elements[k]) != int(k)) {
                extra = top.elements[k];
                break;
            }
        return elementAt(element) + " is " + sectionCalled(named) + " but stands in section " + std::to_string(place) +
               "'s place: " + elementAt(extra) + " before it is one element too many";
    }
    return std::string();
}

}   // namespace

bool descriptionCheckWith(const TiXmlDocument* document, const char* document_name, Package* package,
                          const CheckOptions& options, std::vector<Problem>* problems) {
    Checker c{document_name, package, &options, problems, {}, -1, 0, false, {}, {}, {nullptr, 0, 0, 0, 0}};
    if (document->Error()) {
        problems->push_back(Problem{kProblemError, document_name, std::string(), uint32_t(std::max(document->ErrorRow(), 0)),
                                    -1, 0, std::string("the XML does not parse: ") + document->ErrorDesc()});
        return false;
    }
    // Root causes first: without its sections nothing else can be judged.
    const TopLevel top = topLevelOf(document);
    const std::string skipped = skippedFirstElement(top);
    // Sections found by the names authors give them: one missing or one too many is the cause of
    // everything the sections after it would report.
    const std::string out_of_place = skipped.empty() ? sectionsOutOfPlace(top) : std::string();
    if (!out_of_place.empty()) {
        report(&c, true, nullptr, nullptr, "%s", out_of_place.c_str());
        return false;
    }
    if (top.elements.size() < static_cast<size_t>(kReadSections)) {
        report(&c, true, nullptr, nullptr, "%s", missingSections(top, skipped).c_str());
        return false;
    }
    DocumentSections sections = descriptionSections(document);
    const size_t before = problems->size();
    // Section sizes first: references may point forward.
    for (int s = 0; s < kReadSections; ++s) {
        c.section = s;
        c.record = 0;
        uint32_t records = countElementChildren(sections.section[s]);
        withinCapacity(&c, sections.section[s], nullptr, records, sectionCapacity(s), "records");
        c.counts[s] = records;
    }
    if (!c.failed) {
        for (int s = 0; s < kReadSections; ++s) {
            c.section = s;
            c.record = 0;
            for (const TiXmlElement* record = sections.section[s]->FirstChildElement(); record;
                 record = record->NextSiblingElement()) {
                ++c.record;
                if (s == kSectionTimeline && c.record > kTracks) break;
                kRecordChecks[s](&c, record);
            }
            if (s == kSectionTextureRefs) checkGraphLinks(&c);
        }
        checkTouchingEntries(&c);
    }
    c.section = -1;
    if (!skipped.empty()) {
        // The errors that follow from reading every section one place early are not the
        // author's to chase: only the cause is reported then.
        const size_t found = problems->size() - before;
        if (c.failed) {
            problems->resize(before);
            report(&c, true, nullptr, nullptr, "%s (%zu problem%s found after it follow from it)", skipped.c_str(),
                   found, found == 1 ? "" : "s");
        } else {
            report(&c, false, nullptr, nullptr, "%s", skipped.c_str());
        }
    }
    if (top.elements.size() > static_cast<size_t>(kSectionMusic + 1)) {
        const size_t extra = top.elements.size() - (kSectionMusic + 1);
        report(&c, false, nullptr, nullptr, "%zu top-level element%s after section 13 %s not read, the first %s", extra,
               extra == 1 ? "" : "s", extra == 1 ? "is" : "are", elementAt(top.elements[kSectionMusic + 1]).c_str());
    }
    if (c.failed && options.keep_meshes) {
        for (MeshFile& file : *options.keep_meshes) std::free(file.data);
        options.keep_meshes->clear();
    }
    return !c.failed;
}

bool descriptionCheck(const TiXmlDocument* document, const char* document_name, Package* package,
                      std::vector<Problem>* problems) {
    CheckOptions options{true, nullptr};
    return descriptionCheckWith(document, document_name, package, options, problems);
}

// ---------------------------------------------------------------------------------------------
// The check every front end runs
// ---------------------------------------------------------------------------------------------

namespace {

// The engine's messages while a document is checked: what the package reader and the inflater
// say about an entry the check reports as a problem already ("End of object table reached!"
// for a missing mesh entry), so they are held back; the first one says why a document's entry
// did not inflate.
struct HeldMessages {
    LogCapture before;                // the capture to put back, and to pass failures on to
    std::vector<std::string> lines;   // held, in order
};

void holdMessage(void* user, LogStream stream, const char* text) {
    HeldMessages* held = static_cast<HeldMessages*>(user);
    if (stream == kLogToStderr)
        logPassOn(held->before, stream, text);   // running out of memory is no finding of the check
    else
        held->lines.push_back(text);
}

// "demo.xmlz: compressed entry ..." less the entry's name in front.
std::string withoutName(const std::string& line, const char* name) {
    const std::string prefix = std::string(name) + ": ";
    return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
}

bool checkHeld(const char* text, uint32_t size, const char* name, Package* package, TiXmlDocument* document,
               std::vector<Problem>* problems) {
    Problem refused;
    if (!descriptionParseText(text, size, name, document, &refused)) {
        problems->push_back(refused);
        return false;
    }
    return descriptionCheck(document, name, package, problems);
}

}   // namespace

bool descriptionCheckText(const char* text, uint32_t size, const char* name, Package* package,
                          TiXmlDocument* document, std::vector<Problem>* problems) {
    const size_t before = problems->size();
    HeldMessages held{{nullptr, nullptr}, {}};
    held.before = logCaptureSet(LogCapture{holdMessage, &held});
    const bool sound = checkHeld(text, size, name, package, document, problems);
    logCaptureSet(held.before);
    problemsOrder(problems, before);
    return sound;
}

bool descriptionCheckEntry(Package* package, const char* name, bool required, TiXmlDocument* document,
                           std::vector<Problem>* problems) {
    document->Clear();
    document->ClearError();
    HeldMessages held{{nullptr, nullptr}, {}};
    held.before = logCaptureSet(LogCapture{holdMessage, &held});
    const bool present = packageHasEntry(package, name);
    uint32_t size = 0;
    uint8_t* text = present ? readCompressedEntry(package, name, &size) : nullptr;
    logCaptureSet(held.before);
    Problem found{required ? kProblemError : kProblemWarning, name, std::string(), 0, -1, 0, std::string()};
    const std::string damage = text ? std::string() : packageReadFault(package, name);
    if (!damage.empty()) {
        found.level = kProblemError;
        found.text = "cannot be read: " + damage;
    } else if (!present) {
        found.text = required ? "missing from the package: there is no demo to play"
                              : "missing from the package: no loading scene is shown";
    } else if (!text) {
        found.level = kProblemError;
        found.text = "the compressed entry does not inflate";
        if (!held.lines.empty()) found.text += " (" + withoutName(held.lines.front(), name) + ")";
    } else {
        const bool sound = descriptionCheckText(reinterpret_cast<const char*>(text), size, name, package, document,
                                                problems);
        std::free(text);
        return sound;
    }
    problems->push_back(found);
    return found.level != kProblemError;
}

}   // namespace qx
