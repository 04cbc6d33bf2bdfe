// Renderer: one frame of a scene set at a time — timeline lookup, cameras, projection, fog,
// clears, render-to-texture passes, scene items with their instance manipulators, and the 26
// material types with their texture combiner set-ups. OpenGL 1.x fixed function.
//
//   timelineReset(timeline); timelineIndexEntry(...)    // while a description is read
//   int drawn = renderFrame(set, time, width, height, aspect, &caps);
//
// OpenGL state is not reset between entries, items or materials: each step sets what it needs
// and leaves the rest; the material set-up remembers the type it set last in RenderCaps.
// Records a handle names but that do not exist are skipped, never dereferenced. The renderer
// owns nothing beyond the current frame except the state it leaves in OpenGL. Main thread only,
// with the context current.
#pragma once
#include <cstdint>
#include <vector>

#include "models.h"
#include "scene_set.h"
#include "tables.h"
#include "textures.h"

namespace qx {

// What the OpenGL implementation offers, filled once after the window opens. Byte fields in
// this order; start values 0,0,0,0,255,2,0,0,0,0.
struct RenderCaps {
    uint8_t vbo;                     // vertex buffer objects in use
    uint8_t pbo;                     // pixel buffer objects in use
    uint8_t npot;                    // non-power-of-two textures
    uint8_t dot3;                    // GL_ARB_texture_env_dot3
    uint8_t current_material_type;   // material type set up last; 255 = none
    uint8_t texture_units;           // fixed-function units, capped at 4
    uint8_t nv_combine4;             // GL_NV_texture_env_combine4
    uint8_t ati_combine3;            // GL_ATI_texture_env_combine3 (only without NV)
    uint8_t cube_map;                // GL_ARB_texture_cube_map
    uint8_t compression;             // always 0: textures are uploaded uncompressed
};

// What the OpenGL implementation offers, as GLEW reports it after initialisation.
struct GlFeatures {
    bool vbo;                // GL_ARB_vertex_buffer_object
    bool pbo;                // GL_ARB_pixel_buffer_object
    bool version_2_1;        // OpenGL 2.1 or later
    bool npot;               // GL_ARB_texture_non_power_of_two
    bool dot3;               // GL_ARB_texture_env_dot3
    bool cube_map;           // GL_ARB_texture_cube_map
    bool compression;        // GL_ARB_texture_compression
    bool nv_combine4;        // GL_NV_texture_env_combine4
    bool ati_combine3;       // GL_ATI_texture_env_combine3
    int max_texture_units;   // GL_MAX_TEXTURE_UNITS
};

// What a front end takes away from what the implementation offers (qxrender --caps, to see
// how weaker hardware draws). The defaults take nothing away.
struct CapsLimits {
    bool vbo = true;            // false: buffer objects count as absent
    bool pbo = true;            // false: pixel buffer objects count as absent
    bool npot = true;           // false: non-power-of-two textures count as absent
    bool dot3 = true;           // false: DOT3 counts as absent
    bool cube_map = true;       // false: cube maps count as absent
    bool nv_combine4 = true;    // false: the NV combiner counts as absent (ATI's may then serve)
    bool ati_combine3 = true;   // false: the ATI combiner counts as absent
    int texture_units = 4;      // at most this many units, 1..4
};

// Start values: everything off, two texture units, no material set up yet.
RenderCaps renderCapsDefaults();
// GLEW's flags and the texture unit count; needs a current context and glewInit.
GlFeatures glFeaturesQuery();
// The record every front end draws with, from what was found: vbo when the VBO switch is on
// and the extension present; pbo when the extension is present with OpenGL 2.1, or without it
// when force_pbo (-forcepbo) asks; npot, dot3 and cube_map as found; texture units as found,
// capped at 4; the NV combiner when present, else the ATI one; compression never. Each is
// lowered further by the limits. Pure: touches no OpenGL state.
RenderCaps renderCapsFromFeatures(const GlFeatures& features, bool vbo_switch, bool force_pbo,
                                  const CapsLimits& limits);
// The loading scene's copy: the same record with vbo, pbo and npot cleared.
RenderCaps renderCapsLoadingCopy(const RenderCaps& caps);

// True when the current context has the entry points every material calls (ARB_multitexture:
// glActiveTextureARB, glClientActiveTextureARB); needs glewInit. Otherwise *why (may be null)
// says what is missing, and nothing may be drawn: the renderer would call a null function.
bool rendererGlUsable(const char** why);

// The fixed OpenGL state all drawing assumes, set once after the context exists: depth test
// with GL_LEQUAL, smooth shading, blending on, sphere-map generation mode for S and T on unit 0
// (generation itself stays off), colour material for the front faces' ambient and diffuse.
// Clears and buffer swaps are the caller's.
void rendererInitialState();

// ---------------------------------------------------------------------------------------------
// Records drawn by the renderer (built by the description loader)
// ---------------------------------------------------------------------------------------------

struct Light {
    Param values[9];   // ambient r, g, b; diffuse r, g, b; position x, y, z
    uint8_t
        dynamic[2];   // byte 0: 0x80..0x04 ambient r, g, b, diffuse r, g, b; byte 1: 0x80, 0x40, 0x20 position x, y, z
};

// Index in Light::dynamic of value n: the position starts a new flag byte.
inline uint32_t lightFlagIndex(uint32_t n) { return n < 6 ? n : n + 2; }

constexpr int kMaterialParams = 32;
constexpr int kMaterialRefs = 16;

enum MaterialType : uint32_t {
    kMatColor = 0,                     // "Color"
    kMatColorLight = 1,                // "Color + Light"
    kMatTexture = 2,                   // "Texture"
    kMatTextureLight = 3,              // "Texture + Light"
    kMatEnvironment = 4,               // "Environment mapping"
    kMatEnvironmentLight = 5,          // "Environment mapping + light"
    kMatMultitexture = 6,              // "Multitexture"
    kMatClamped = 7,                   // "Clamped texture"
    kMatAdditiveClamped = 8,           // "Additive clamped texture"
    kMatDot3 = 9,                      // "Additive DOT3 bump mapping texture"
    kMatClampedAlpha = 10,             // "Clamped texture with alpha"
    kMatAdditiveEnvironment = 11,      // "Additive environment mapping"
    kMatClampedAlphaNoDepth = 12,      // "Clamped texture with alpha, no depth test"
    kMatAdditiveClampedNoDepth = 13,   // "Additive clamped texture, no depth test"
    kMatColorNoDepth = 14,             // "Color, no depth test"
    kMatAdditiveColorNoDepth = 15,     // "Additive color, no depth test"
    kMatMultitextureAdd = 16,          // "Multitexture add"
    kMatWireframe = 17,                // "Wireframe"
    kMatTextureBump = 18,              // "Texture + bumpmap"
    kMatEnvironmentNoCull = 19,        // "Environment mapping, no backface culling"
    kMatTextureNoCull = 20,            // "Texture, no backface culling"
    kMatCubemap = 21,                  // "Cubemap Texture"
    kMatMultitextureAdd4 = 22,         // "4x Multitexture add"
    kMatMultitextureAdd4Part1 = 23,    // "4x Multitexture add part1"
    kMatMultitextureAdd4Part2 = 24,    // "4x Multitexture add part2"
    kMatInterpolateClamped = 25,       // "Multitexture interpolate clamped"
};
constexpr uint32_t kMaterialTypes = 26;

// Texture references a type uses: how many, and the reference index of the first.
struct MaterialTextureUse {
    uint8_t count;
    uint8_t start;
};
// Types beyond kMaterialTypes use one texture, reference 0.
MaterialTextureUse materialTextureUse(uint32_t type);
// Types 1, 3, 5, 9 and 18 are lit: reference 0 names their light.
bool materialTypeLit(uint32_t type);
constexpr uint8_t kNoMaterialType = 255;   // current_material_type before the first material

struct Material {
    uint32_t type;                        // material type 0..25 (others only record their number)
    uint8_t dynamic[4];                   // flags of the 32 parameters
    Param params[kMaterialParams];        // 0..3 colour, 4 line width / camera-follow switch
    uint32_t references[kMaterialRefs];   // light (lit types: reference 0) and texture references
};

constexpr int kManipulatorParams = 32;

enum ManipulatorType : uint32_t {
    kManipulatorXyz = 0,       // "XYZ Multiplier"
    kManipulatorX = 1,         // "X Multiplier"
    kManipulatorRippler = 2,   // "Rippler"
    kManipulatorPlacer = 3,    // "Model placer"
};

struct Manipulator {
    uint32_t type;            // ManipulatorType; others pass the list through
    uint32_t reference;       // Mesh or Genmesh handle (type 3)
    uint8_t reference_kind;   // 0: a Mesh; other: a Genmesh
    uint8_t dynamic[4];       // flags of the 32 parameters
    Param params[kManipulatorParams];
};

constexpr int kSceneItems = 512;
constexpr int kItemManipulators = 7;
constexpr int kItemTransforms = 9;

// The nine transform Params of every item, with the block's dynamic bitset.
struct TransformBlock {
    Param words[kSceneItems];
    uint8_t dynamic[kSceneItems / 8];   // item i: bit 0x80 >> (i % 8) of byte i / 8
};

enum SceneItemKind : uint8_t { kItemMesh = 0, kItemModel = 1 };

struct Scene {
    uint32_t item_count;                         // 0..512
    uint8_t kind[kSceneItems];                   // SceneItemKind; others draw nothing
    uint32_t object[kSceneItems];                // Mesh (kind 0) or Genmesh (kind 1) handle
    uint32_t material[kSceneItems];              // Material handle
    TransformBlock transform[kItemTransforms];   // translate x, y, z; rotate X, Y, Z (degrees); scale x, y, z
    uint32_t visibility[kSceneItems];            // curve handle, 0 = always visible
    float time_offset[kSceneItems];              // added to the entry time
    uint8_t manipulator_count[kSceneItems];      // 0..7
    Manipulator manipulators[kSceneItems][kItemManipulators];
};

// ---------------------------------------------------------------------------------------------
// Timeline
// ---------------------------------------------------------------------------------------------

constexpr int kTracks = 32;
constexpr int kTrackEntries = 1024;
constexpr int kBuckets = 1024;
constexpr uint32_t kBucketSpan = 100;   // time units per bucket

enum PassType : uint32_t {
    kPassSimple = 0,           // "Simple render"
    kPassToTexture = 1,        // "Render to texture"
    kPassLink = 2,             // "Link with previous"
    kPassClearZ = 3,           // "Clear Z-buffer and render"
    kPassToTexture16x9 = 4,    // "Render to texture, force 16:9" (aspect 1.6)
    kPassQuarterTexture = 5,   // "Render to quarter screen texture"
};

enum FovMode : uint8_t { kFovConstant = 0, kFovOrthographic = 1, kFovCurve = 2 };

enum CameraParam { kCamTx = 0, kCamTy, kCamTz, kCamRx, kCamRy, kCamRz };

// 32 tracks of up to 1024 entries as parallel arrays, with a bucket index of 100 time units
// per bucket. One fixed block, allocated once by the shell.
struct Timeline {
    uint32_t entry_count[kTracks];
    uint32_t scene[kTracks][kTrackEntries];              // Scene handle, 0 = draw nothing
    uint32_t space_before[kTracks][kTrackEntries];       // empty gap before the content
    int32_t offset[kTracks][kTrackEntries];              // added to the local time
    uint32_t length[kTracks][kTrackEntries];             // content duration
    uint32_t pass_type[kTracks][kTrackEntries];          // PassType
    Param camera[kTracks][kTrackEntries][6];             // CameraParam order
    uint8_t camera_dynamic[kTracks][kTrackEntries][6];   // 1 when the Param is a curve
    Param fov[kTracks][kTrackEntries];                   // degrees, or curve handle (mode 2)
    uint8_t fov_mode[kTracks][kTrackEntries];            // FovMode
    float render_texture[kTracks][kTrackEntries];        // ImageTexture handle as a whole float
    int8_t fog_mode[kTracks][kTrackEntries];             // <= 0 off; 1..3 linear with hint; > 3 linear
    Param fog[kTracks][kTrackEntries][3];                // density, start, end
    uint8_t fog_dynamic[kTracks][kTrackEntries][3];
    uint32_t fog_colour[kTracks][kTrackEntries];   // Material handle (type 0) giving the colour
    uint32_t bucket[kTracks][kBuckets];            // entry index active at time 100 * k
    uint32_t end_time[kTracks][kTrackEntries];     // time at which the entry ends
};

void timelineReset(Timeline* timeline);
// The entry of track active at time through the bucket index and a short walk over end
// times, or -1 when the track shows nothing (no entry, past its end, or inside the gap
// before the entry's content). Times beyond the last bucket start the walk at the last one.
int32_t timelineActiveEntry(const Timeline* timeline, uint32_t track, uint32_t time);
// Records entry `entry` of `track` spanning start..end: fills its buckets and its end time.
// A track from 32 on or an entry from 1024 on is ignored; buckets past the last are not written.
void timelineIndexEntry(uint32_t start, uint32_t end, uint32_t entry, uint8_t track, Timeline* timeline);

// ---------------------------------------------------------------------------------------------
// Frames, scenes, materials
// ---------------------------------------------------------------------------------------------

// Replaces the current matrix with a perspective projection.
void loadPerspective(float fov_degrees, float aspect, float near_plane, float far_plane);

// Draws one frame of the set's timeline at time; returns the number of entries whose scene was
// drawn (0 = nothing: no timeline, or every track has ended).
int renderFrame(const SceneSet& set, uint32_t time, uint32_t width, uint32_t height, float aspect, RenderCaps* caps);

// Where each texture unit of the item being drawn takes its coordinates.
struct TexCoordSources {
    bool buffers;               // true: buffer object names; false: client arrays
    const float* arrays[4];     // client arrays per unit
    uint32_t buffer_names[4];   // buffer objects per unit
};

struct InstanceTransform {
    float tx, ty, tz;   // translation
    float rx, ry, rz;   // rotation about X, Y, Z in degrees
    float sx, sy, sz;   // scale
};
using InstanceList = std::vector<InstanceTransform>;

// Displaced vertex copies of one item ("Rippler"), released after the item.
struct DisplacedCopies {
    float* positions;   // vertex_count * 3, null when none
    float* normals;     // vertex_count * 3
    uint32_t vbo[2];    // positions, normals buffer objects (buffer-object mode)
};

// Largest instance list one item may make; manipulators stop multiplying there (a count from
// a description could otherwise ask for an unbounded allocation).
constexpr uint32_t kMaxItemInstances = 1u << 20;

// Item i's instance list at item time: its nine transform Params, then its manipulators in
// order (type 2 fills displaced with the item's rippled vertices; type 3 uses the modelview
// stack). The list replaces *instances, whose memory it reuses. False when the item draws
// nothing at that time (hidden by its visibility curve, geometry that names no record or a
// model without mesh); *mesh and *instances are then untouched.
bool sceneItemInstances(const Scene* scene, uint32_t item, const SceneSet& set, uint32_t item_time, bool buffer_objects,
                        Mesh** mesh, DisplacedCopies* displaced, InstanceList* instances);

// Draws the scene's items in order at time (the entry's evaluation time), relative to the
// camera matrix on the modelview stack; everything made for an item is released after it, but
// for the instance list's memory, which the next item reuses. A material the hardware cannot do
// in one pass ("Texture + bumpmap" on two units or without a four-operand combiner, "4x
// Multitexture add" on fewer than four) is drawn as two passes from two copies of it on the
// stack: the drawer allocates nothing for them. camera_ry and camera_rz only reach the
// materials (texture matrices of types 4, 11, 19, 21).
void drawScene(Scene* scene, const SceneSet& set, uint32_t time, float camera_ry, float camera_rz, RenderCaps* caps);

// Sets up the OpenGL state of a material (types 0..25; larger types only record their number)
// and records its type in caps->current_material_type. material names a record of
// set.materials (none: nothing happens). sources may be null (no coordinates).
void applyMaterial(uint32_t material, const SceneSet& set, uint32_t time, float camera_a, float camera_b,
                   RenderCaps* caps, const TexCoordSources* sources);
// The same for a record held outside the set's tables (set.materials is not read): the scene
// drawer sets up the two passes of a split material from copies on its stack.
void applyMaterialRecord(const Material& material, const SceneSet& set, uint32_t time, float camera_a, float camera_b,
                         RenderCaps* caps, const TexCoordSources* sources);

// Render textures: the frame's pending target (0 = none). The flush copies the pending texture
// from the read buffer and reports whether it did; pass types 0 and 3 then end the texture pass
// (pending none, whole-window viewport). The begin step makes the entry's render texture the
// target (pass type 5 re-creates it at a quarter of the window first); a handle of 0 or one
// that names no record changes nothing.
bool flushTexturePass(uint32_t* pending, uint32_t pass_type, ObjectTable* images, uint32_t width, uint32_t height);
void beginTexturePass(float render_texture, uint32_t pass_type, uint32_t width, uint32_t height, const RenderCaps* caps,
                      ObjectTable* images, uint32_t* pending);

// Instance manipulators: the input list is consumed, the output is new. params holds the
// type's parameter values, already evaluated (12, 10, 3 or 9 of them). Types other than 0..3
// return the input unchanged. Releases nothing of displaced: the scene drawer does that.
InstanceList applyManipulator(uint32_t type, const float* params, const Mesh* item_mesh, DisplacedCopies* displaced,
                              bool buffer_objects, const Mesh* reference, InstanceList input);
// Each point (x, y, z, 1) times the current modelview matrix; count * 3 floats.
std::vector<float> transformPoints(const float* points, uint32_t count);

}   // namespace qx
