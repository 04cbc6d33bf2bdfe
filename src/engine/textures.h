// Procedural textures: the six layer generators, the texture layer graph that combines layers
// into mipmapped OpenGL textures, generated textures refreshed while the demo runs, and the
// mipmap builder.
//
//   buildMazeTiles();                                   // once at start-up
//   generateLayer(&layer);                              // each layer of section 0, 256 x 256
//   buildTextureGraph(nodes, layers, layer_count, 256); // after section 1 (GL context current)
//   createGeneratorState / generateTexture              // generated textures at load
//   refreshGeneratedTexture(...)                        // when a material uses one at a new time
//
// Images are tightly packed rows, top row first, 3 bytes per pixel (R, G, B) or 1 (luminance).
// Every byte is defined by the format: truncations, 8-bit wraps and precisions are deliberate.
// A value kept as a float is a float; decimal constants are doubles; an operation with a double
// operand is done in double, others in float, and nothing is fused (the build turns contraction
// off). Conversions of values beyond the 32-bit range saturate and NaN converts to 0; toByte
// (truncate, keep the low 8 bits) is exact for every finite value. Heavy loops have AVX2 and
// AVX-512 versions chosen at run time; they give the same bytes as the plain loops.
// The graph must terminate whatever a description says: a cycle ends, a handle or layer that
// names nothing reads as a black image.
#pragma once
#include <cstdint>

#include "tables.h"

namespace qx {

constexpr int kLayerSize = 256;   // layers and graph images are 256 x 256
constexpr int kLayerImageBytes = kLayerSize * kLayerSize * 3;
constexpr int kMaxLayers = 248;    // layers per document
constexpr int kLayerValues = 24;   // numbers per layer

// ---------------------------------------------------------------------------------------------
// Layer generators
// ---------------------------------------------------------------------------------------------

enum LayerKind : int32_t {
    kLayerColor = 0,          // "Color"
    kLayerSinusPlasma = 1,    // "Sinus plasma"
    kLayerRadialColors = 2,   // "Radial colors"
    kLayerMaze = 3,           // "Maze"
    kLayerBricks = 4,         // "Bricks"
    kLayerNoise = 5,          // "Noise"
};

struct TextureLayer {
    int32_t kind;                 // LayerKind; others give a black image
    float values[kLayerValues];   // the element's children in order; the loader zeroes the rest
    uint8_t* image;               // 256 x 256 RGB, owned by the loader
};

// ToneTable[i] = round(255 * (1 - cos(pi * i / 512))).
extern const uint8_t kToneTable[256];

// Maze tiles for levels 1..7 (cell size e = 2^L): four e x e byte tiles each, row-major.
struct MazeTiles {
    uint8_t* tiles[7][4];   // [L - 1][tile]
};

// Builds the shared maze tiles once; later calls do nothing.
void buildMazeTiles();
const MazeTiles* mazeTiles();

// What a layer kind reads: its display name and how many of its numbers, from the first; null
// for a kind that is none (its image is black).
struct LayerKindInfo {
    const char* name;   // "Bricks"
    int value_count;    // numbers read: values[0 .. value_count - 1]
};
const LayerKindInfo* layerKindInfo(int32_t kind);

// Writes the whole n x n image of the layer (n = 256 in every description). Unknown kinds
// (above 5, negative) write a black image. "Bricks" counts beyond the image size or below zero
// stop their repeated subtraction after n steps, so every layer finishes.
void generateLayer(TextureLayer* layer, int n = kLayerSize);

// ---------------------------------------------------------------------------------------------
// Texture layer graph
// ---------------------------------------------------------------------------------------------

enum TextureNodeState : uint8_t { kNodeDone = 0, kNodePending = 1, kNodeWaiting = 2 };

enum TextureNodeKind : uint8_t {
    kNodeAddLayer = 101,        // "Add"
    kNodeMultiplyLayer = 102,   // "Multiply"
    kNodeMaximumLayer = 103,    // "Maximum"
    kNodeMinimumLayer = 104,    // "Minimum"
    kNodeInvert = 201,          // "Invert"
    kNodeMultiply = 202,        // "Multiply"
    kNodeOffset = 203,          // "Offset"
    kNodeRipple = 204,          // "Ripple"
    kNodeBlur = 205,            // "Blur"
    kNodeEmboss = 206,          // "Emboss"
    kNodeAdd2 = 207,            // "Add 2"
    kNodeMul2 = 208,            // "Mul 2"
    kNodeMax2 = 209,            // "Max 2"
    kNodeMin2 = 210,            // "Min 2"
    kNodeOutput = 255,          // Output: uploads its image as a mipmapped texture
};

constexpr int kNodeNameBytes = 35;
constexpr int kNodeParams = 9;
constexpr int kNodeOutputs = 255;

struct TextureNode {
    uint8_t kind;                     // TextureNodeKind; unknown kinds give black
    char name[kNodeNameBytes];        // attribute "name"; not used by evaluation
    int32_t layer_id;                 // 0-based layer index (kinds 101..104)
    float params[kNodeParams];        // only params[0..3] are read
    uint32_t source;                  // handle of input A, 0 = none
    uint32_t input;                   // handle of input B, 0 = none
    uint8_t output_count;             // valid entries of outputs
    uint32_t outputs[kNodeOutputs];   // handles of the consumers
    uint8_t* pixels;                  // own 256 x 256 RGB image, null until evaluated
    uint32_t gl_texture;              // GL texture name (Output nodes)
    uint8_t state;                    // TextureNodeState
};

// Creates the Output node's texture: 256 x 256 RGB level 0 without data, linear / trilinear filters.
void createOutputTexture(TextureNode* node);
// Evaluates the whole graph of the table (Output nodes upload their image with mipmaps; the GL
// context must be current). Nodes whose inputs never both finish stay Waiting with no image.
void buildTextureGraph(ObjectTable* nodes, const TextureLayer* layers, int layer_count, int n = kLayerSize);
// Marks every node reachable from node through its outputs as Waiting. A node already Waiting
// is not entered again (its descendants are marked already), so cycles end.
void markTextureDescendants(ObjectTable* nodes, TextureNode* node);
// Computes node and, depth first, every consumer whose source and input are none, name no
// node, or are Done. A consumer already Done is not evaluated again. A missing input, a layer
// that does not exist and an input not evaluated yet read as black images.
void evaluateTextureNode(ObjectTable* nodes, const TextureLayer* layers, int layer_count, int n, TextureNode* node);

// ---------------------------------------------------------------------------------------------
// Generated textures
// ---------------------------------------------------------------------------------------------

enum GeneratedKind : int32_t {
    kGenTest2d = 0,      // "Test 2d effect"
    kGenEffect1 = 1,     // "Effect 1"
    kGenAmoba = 2,       // "Amoba"
    kGenRotate = 3,      // "Rotate"
    kGenNormalmap = 4,   // "Normalmap"
};

struct GeneratedTextureKind {
    char name[32];              // display name
    uint8_t param_count;        // parameters the loader evaluates at time 0
    char param_names[32][32];   // display names of the parameters
};
extern const GeneratedTextureKind kGeneratedTextureKinds[5];

constexpr int kGeneratedCurves = 32;

struct GeneratedTexture {
    char name[32];                       // attribute "name"
    int32_t kind;                        // GeneratedKind
    int32_t width, height;               // 64, 128, 256 or 512 (equal)
    uint8_t bpp;                         // 8 or 24
    uint32_t curves[kGeneratedCurves];   // curve handles per parameter, 0 = none
    uint32_t gl_texture;                 // GL texture name
    uint32_t pbo;                        // pixel buffer object (demo mode with PBO), else 0
    int32_t last_time;                   // time of the last refresh; 0xFFFF after loading
    void* state;                         // generator state (AmobaState for kind 2), else null
};

struct AmobaState {
    uint8_t* image;      // s * s * bpp / 8 bytes, persistent
    float last_update;   // integer part of the last "Update" value
};

// The state a kind needs (kind 2: seeds the engine's generator with 5 and places seeds), or null.
void* createGeneratorState(int32_t kind, int32_t width, int32_t height, int32_t bpp);
// Writes the whole destination of width * height * bpp / 8 bytes (bpp 24: R, G, B; any other
// depth: one luminance byte per pixel); destinations a kind does not define (kind 4 at 8 bits,
// unknown kinds, kind 2 without a state) are cleared to 0. values holds the parameters (null
// reads as zeros). Kind 2 draws from the engine's generator (random.h) when its integer
// parameter changes.
void generateTexture(int32_t kind, int32_t width, int32_t height, int32_t bpp, const float* values, void* state,
                     uint8_t* destination);
// Creates the record's texture at load and defines level 0 from its first image (values: the
// parameters at time 0): through a new pixel buffer object kept in pbo when use_pbo is set,
// else (or when that buffer cannot be mapped) from a temporary buffer, pbo 0. Both filters
// GL_LINEAR, no mipmaps.
void createGeneratedTexture(GeneratedTexture* record, const float* values, bool use_pbo);
// Regenerates the texture of the handle at time and re-uploads it (through its pixel buffer
// object when use_pbo is set and it has one). The caller compares and stores last_time. A
// curve handle of 0 or naming nothing gives the value 0; a buffer that cannot be mapped leaves
// the texture as it was. Leaves the unpack buffer unbound and GL_UNPACK_ALIGNMENT at 4.
void refreshGeneratedTexture(uint32_t handle, ObjectTable* generated, const ObjectTable* curves, uint32_t time,
                             bool use_pbo);

// ---------------------------------------------------------------------------------------------
// Image textures, cube maps, texture references
// ---------------------------------------------------------------------------------------------

struct ImageTexture {
    int32_t width, height, channels;   // as decoded (render textures: as re-created)
    uint32_t gl_texture;               // GL texture name
    uint8_t* pixels;                   // null after loading; render textures keep their buffer
};

struct CubeMap {
    int32_t width, height, channels;   // of the last face decoded
    uint32_t gl_texture;               // GL texture name
    uint8_t* faces[6];                 // +X, -X, +Y, -Y, +Z, -Z; null after loading
};

enum TextureRefKind : uint8_t {
    kRefTextureNode = 0,        // id names a TextureNode (its Output texture)
    kRefImageTexture = 1,       // id names an ImageTexture (or render texture)
    kRefGeneratedTexture = 2,   // id names a GeneratedTexture
    kRefCubeMap = 3,            // 3 and above: id names a CubeMap
};

struct TextureRef {
    uint8_t kind;   // TextureRefKind
    int32_t id;     // handle in the table the kind selects
};

// ---------------------------------------------------------------------------------------------
// Mipmaps
// ---------------------------------------------------------------------------------------------

// Uploads levels 1.. down to 1 x 1 of the bound GL_TEXTURE_2D from its level-0 pixels (3 or 4
// components; other counts, and a 1 x 1 or empty level 0, upload nothing). Levels whose rows
// are not a multiple of 4 bytes go up with GL_UNPACK_ALIGNMENT 1; it is left at 4.
void buildMipmaps(uint32_t width, uint32_t height, const uint8_t* pixels, int components);
// The CPU part of buildMipmaps: makes the next level, w x h pixels, from the previous level
// by the builder's rules (one-dimensional when w or h is 1, else 2 x 2 boxes of rows of 2w).
void mipmapDownsample(const uint8_t* previous, uint32_t w, uint32_t h, int components, uint8_t* out);

}   // namespace qx
