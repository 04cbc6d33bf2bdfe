// Description loader internals shared by its source files: the positional walk over a parsed
// document, the number readers of the format, the check that runs before anything is built,
// and the section readers with the state they share while a scene set is built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "description.h"
#include "textures.h"

namespace qx {

enum DescriptionSection {
    kSectionLayers = 0,        // texture layers (temporary)
    kSectionNodes = 1,         // TextureNode
    kSectionMeshes = 2,        // Mesh
    kSectionCurves = 3,        // Curve
    kSectionLights = 4,        // Light
    kSectionGenerated = 5,     // GeneratedTexture
    kSectionImages = 6,        // ImageTexture
    kSectionCubeMaps = 7,      // CubeMap
    kSectionTextureRefs = 8,   // TextureRef
    kSectionMaterials = 9,     // Material
    kSectionModels = 10,       // Genmesh
    kSectionScenes = 11,       // Scene
    kSectionTimeline = 12,     // tracks of timeline entries
    kSectionMusic = kDescriptionMusicSection,   // the music element (read by the shell)
};
constexpr int kReadSections = 13;   // sections 0..12 are built

// Fixed capacities of the records (the check refuses more).
constexpr uint32_t kMaxTextureOutputs = 255;
constexpr int kImageSideLimit = 4096;   // larger images are not decoded (64 MB of RGBA at most)

// The gate in front of stb_image for an image entry: false for what the decoder is known to
// mishandle (a JPEG Huffman table of more than 256 codes, which it writes past its tables), for
// an image of more than 2048 decoded bytes per byte of file (a header that states a size its
// data cannot fill) and for what it cannot read; otherwise the header's size and channels.
// Only bytes that passed it may be decoded.
bool imageReadHeader(const uint8_t* bytes, uint32_t size, int* width, int* height, int* channels);

// ---------------------------------------------------------------------------------------------
// Walking the document
// ---------------------------------------------------------------------------------------------

// Sections by position: the first top-level node is skipped whatever it is; the top-level
// elements after it are sections 0, 1, 2, ... (other top-level nodes do not count).
struct DocumentSections {
    const TiXmlElement* section[kSectionMusic + 1];   // null past the last element
};
DocumentSections descriptionSections(const TiXmlDocument* document);

// strtol base 10 / strtod, as the format reads every number.
long readInteger(const char* text);
double readReal(const char* text);
// The attribute's number; the check has made sure the attribute is there.
long attributeInteger(const TiXmlElement* element, const char* name);
double attributeReal(const TiXmlElement* element, const char* name);
bool attributeIs(const TiXmlElement* element, const char* name, const char* value);
// Text of an element: the value of its first child node, a text node (checked).
const char* elementText(const TiXmlElement* element);
bool elementNamed(const TiXmlElement* element, const char* name);
// A real truncated toward zero into 32 bits (wrapping like an integer); 0 when out of range.
uint32_t truncateReal(double value);

// Param elements: "dynamic" marking (animated only when "type" is "dynamic") or "static"
// marking (animated unless "type" is "static").
enum ParamMarking { kMarkDynamic = 0, kMarkStatic = 1 };
bool paramAnimated(const TiXmlElement* element, ParamMarking marking);
// The word: the curve handle when animated, else the float bits of the real.
Param paramWord(const TiXmlElement* element, bool animated);

// Whether an entry of this pass type reads "rtex" (it draws into a render texture).
inline bool passReadsRenderTexture(uint32_t pass) {
    return pass == kPassToTexture || pass == kPassToTexture16x9 || pass == kPassQuarterTexture;
}
// The fog mode of an entry's fog child ("type" as a signed byte); 1 and above read the four
// children density, start, end and colour.
inline int8_t fogModeOf(const TiXmlElement* fog) { return static_cast<int8_t>(attributeInteger(fog, "type")); }
inline bool fogReadsChildren(int8_t mode) { return mode >= 1; }
// The section whose records a texture reference of this kind names (3 and above: cube maps).
inline int textureRefSection(uint8_t kind) {
    switch (kind) {
        case kRefTextureNode: return kSectionNodes;
        case kRefImageTexture: return kSectionImages;
        case kRefGeneratedTexture: return kSectionGenerated;
        default: return kSectionCubeMaps;
    }
}

// Where a timeline entry ends: start + space before + length in unsigned 32-bit arithmetic,
// as the format adds them (a negative gap or length wraps). The entry after it starts there.
inline uint32_t timelineEntryEnd(uint32_t start, uint32_t space_before, uint32_t length) {
    return start + space_before + length;
}

// ---------------------------------------------------------------------------------------------
// Check
// ---------------------------------------------------------------------------------------------

// A mesh file's inflated content, checked. The content starts kMeshContentOffset bytes into
// data, so that every array of the file (at content + 5 + 4k) is 4-byte aligned.
constexpr uint32_t kMeshContentOffset = 3;
struct MeshFile {
    uint8_t* data;   // malloc'ed, content at data + kMeshContentOffset; null when missing
    uint32_t size;   // N, bytes of content
};

// Where the arrays of a mesh file lie, as the format lays them out.
struct MeshLayout {
    uint32_t vertex_count;    // V
    uint32_t texcoord_sets;   // T, 1 to 4
    uint64_t arrays;          // 5 + (24 + 8 T) V: bytes before the indices
    uint32_t index_count;     // (N - arrays) / 4: bytes past the last whole index are not read
};
// The layout of a mesh file of size bytes; null when it holds, else what is wrong (written into
// buffer when it needs numbers): a short header, T outside 1..4, arrays longer than the file.
// Indices are not looked at. The one rule for the check and the reader.
const char* meshFileLayout(const uint8_t* content, uint32_t size, MeshLayout* layout, char* buffer, size_t buffer_size);

struct CheckOptions {
    bool read_images;                     // decode image headers (warnings only)
    std::vector<MeshFile>* keep_meshes;   // when set: receives one MeshFile per mesh record
};

bool descriptionCheckWith(const TiXmlDocument* document, const char* document_name, Package* package,
                          const CheckOptions& options, std::vector<Problem>* problems);

// ---------------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------------

struct BuildContext {
    const char* document_name;   // for messages
    Package* package;            // image and mesh entries
    SceneSet* set;               // tables being filled
    BuildMode mode;
    RenderCaps* caps;
    LoadingStep step;   // demo mode only, may be null
    void* user;
    uint32_t built;                     // items built so far
    uint32_t total;                     // items of the document
    std::vector<MeshFile> meshes;       // checked mesh files, taken over by the mesh records
    std::vector<TextureLayer> layers;   // section 0, released after section 1
};

// Counts one item and reports it in demo mode.
void buildStep(BuildContext* build);

// Memory the loader cannot go on without; running out ends the program with a message.
void* allocateOrAbort(size_t bytes);

// A scene set being built: the context, and how far the building order (description_build.cpp,
// sceneSetBuildStep) has got.
struct SceneSetBuild {
    BuildContext context;
    DocumentSections sections;     // the document's sections
    int section;                   // the section being built, 0 to 12; kReadSections once all are
    bool opened;                   // its table is created (and the timeline reset in demo mode)
    const TiXmlElement* next;      // its next item, once opened; null after the last
    uint32_t position;             // its items read so far
};

// The section readers: one item of a section each. A record is cleared and appended to its
// section's table in document order before it is read; position counts the section's items from
// 1. The check has kept every section within its table's capacity.
// Section 0: a texture layer, generated and kept in the build until the texture graph is built.
void readTextureLayer(BuildContext* build, const TiXmlElement* element);
// Section 1: a texture graph node; after the last one, buildTextureNodes builds the graph from
// the nodes and the layers, and frees the layers.
void readTextureNode(TextureNode* node, const TiXmlElement* element);
void buildTextureNodes(BuildContext* build);
// Sections 2 to 11.
void readMesh(BuildContext* build, Mesh* mesh, const TiXmlElement* element, uint32_t position);
void readCurve(Curve* curve, const TiXmlElement* element);
void readLight(Light* light, const TiXmlElement* element);
void readGeneratedTexture(BuildContext* build, GeneratedTexture* texture, const TiXmlElement* element);
void readImageTexture(BuildContext* build, ImageTexture* texture, const TiXmlElement* element, uint32_t position);
void readCubeMap(BuildContext* build, CubeMap* cube, const TiXmlElement* element, uint32_t position);
void readTextureRef(TextureRef* reference, const TiXmlElement* element);
void readMaterial(Material* material, const TiXmlElement* element);
void readModel(Genmesh* model, const TiXmlElement* element);
void readScene(Scene* scene, const TiXmlElement* element);
// Section 12: track j (0 to kTracks - 1) of the timeline.
void readTimelineTrack(Timeline* timeline, uint32_t j, const TiXmlElement* track);

}   // namespace qx
