// Frame rendering: for the active entry of every track, its target, fog, clears, projection and
// camera, then its scene — one step function each, in that order. Also the renderer's fixed
// start state.
#include "render_gl.h"

#include <cmath>

#include "renderer.h"
#include "renderer_local.h"

namespace qx {

namespace {

constexpr float kDefaultFar = 1000.0f;
constexpr float kNearPlane = 0.1f;
constexpr float kForcedAspect = 1.6f;   // pass type 4: 16:10, whatever the window

enum FogMode : int8_t { kFogOff = 0, kFogDontCare = 1, kFogFastest = 2, kFogNicest = 3 };

// Fog colour of an entry: the first four parameters of a type 0 material, else white.
void fogColour(uint32_t handle, ObjectTable* materials, ObjectTable* curves, uint32_t te, float out[4]) {
    const Material* m = tableRecord<Material>(materials, handle);
    if (handle == 0 || !m || m->type != kMatColor) {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    for (int c = 0; c < 4; ++c) out[c] = paramValue(m->params[c], paramFlag(m->dynamic, c), curves, te);
}

// One entry of the timeline: track j, index i. The steps below run in this file's order for every
// active entry; each sets its part of the OpenGL state and leaves the rest to the next entry.
struct EntryAt {
    const Timeline* timeline;
    uint32_t j;   // track 0..31
    uint32_t i;   // entry index in the track
};

// The entry's evaluation time: the frame time from the end of its space before, plus its offset.
uint32_t entryTime(const EntryAt& e, uint32_t time) {
    const uint32_t start = e.i == 0 ? 0 : e.timeline->end_time[e.j][e.i - 1];
    return time - start - e.timeline->space_before[e.j][e.i] + static_cast<uint32_t>(e.timeline->offset[e.j][e.i]);
}

// Target: the passes that leave the current target flush the pending render texture; the
// texture passes then begin their own. True when a texture was flushed (the clear step needs it).
bool entryTarget(const EntryAt& e, uint32_t width, uint32_t height, const RenderCaps* caps, ObjectTable* images,
                 uint32_t* pending) {
    const uint32_t pass = e.timeline->pass_type[e.j][e.i];
    bool flushed = false;
    switch (pass) {
        case kPassSimple:
        case kPassClearZ:
            flushed = flushTexturePass(pending, pass, images, width, height);
            renderGlViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            break;
        case kPassToTexture:
        case kPassToTexture16x9:
        case kPassQuarterTexture:
            flushed = flushTexturePass(pending, pass, images, width, height);
            beginTexturePass(e.timeline->render_texture[e.j][e.i], pass, width, height, caps, images, pending);
            break;
        default:   // "Link with previous" and unknown types join the current target
            break;
    }
    return flushed;
}

// The six camera values at te. They are evaluated before the fog's: a curve remembers its last
// value (and an unknown segment kind returns NaN once, then that value), so the order in which an
// entry's Params are evaluated is part of the frame.
void entryCameraValues(const EntryAt& e, const ObjectTable* curves, uint32_t te, float camera[6]) {
    for (int c = 0; c < 6; ++c)
        camera[c] =
            paramValue(e.timeline->camera[e.j][e.i][c], e.timeline->camera_dynamic[e.j][e.i][c] != 0, curves, te);
}

// Fog and the clear colour that goes with it; returns the far plane (the fog's end when it closes
// the view, else the default).
float entryFog(const EntryAt& e, const SceneSet& set, uint32_t te) {
    const Timeline* t = e.timeline;
    const int8_t fog_mode = t->fog_mode[e.j][e.i];
    if (fog_mode <= kFogOff) {
        renderGlClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        renderGlDisable(GL_FOG);
        return kDefaultFar;
    }
    renderGlEnable(GL_FOG);
    renderGlFogi(GL_FOG_MODE, GL_LINEAR);
    if (fog_mode == kFogDontCare)
        renderGlHint(GL_FOG_HINT, GL_DONT_CARE);
    else if (fog_mode == kFogFastest)
        renderGlHint(GL_FOG_HINT, GL_FASTEST);
    else if (fog_mode == kFogNicest)
        renderGlHint(GL_FOG_HINT, GL_NICEST);
    float colour[4];
    fogColour(t->fog_colour[e.j][e.i], set.materials, set.curves, te, colour);
    float fog[3];
    for (int c = 0; c < 3; ++c)
        fog[c] = paramValue(t->fog[e.j][e.i][c], t->fog_dynamic[e.j][e.i][c] != 0, set.curves, te);
    renderGlFogfv(GL_FOG_COLOR, colour);
    renderGlFogf(GL_FOG_DENSITY, fog[0]);
    renderGlFogf(GL_FOG_START, fog[1]);
    renderGlFogf(GL_FOG_END, fog[2]);
    if (fog[2] > fog[1] + 1.0f) {
        renderGlClearColor(colour[0], colour[1], colour[2], colour[3]);
        return fog[2];
    }
    renderGlClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    return kDefaultFar;
}

// Track 0, and any track right after a flush, starts from clear buffers; pass type 3 clears depth.
void entryClear(const EntryAt& e, bool flushed) {
    if (flushed || e.j == 0)
        renderGlClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    else if (e.timeline->pass_type[e.j][e.i] == kPassClearZ)
        renderGlClear(GL_DEPTH_BUFFER_BIT);
}

// Projection: the unit square without depth test, or a perspective with depth test.
void entryProjection(const EntryAt& e, const ObjectTable* curves, uint32_t te, float aspect, float far_plane) {
    const Timeline* t = e.timeline;
    renderGlMatrixMode(GL_PROJECTION);
    renderGlLoadIdentity();
    if (t->fov_mode[e.j][e.i] == kFovOrthographic) {
        renderGlDisable(GL_DEPTH_TEST);
        renderGlOrtho(0.0, 1.0, 1.0, 0.0, -1.0, 1.0);
        return;
    }
    renderGlEnable(GL_DEPTH_TEST);
    const float fov = paramValue(t->fov[e.j][e.i], t->fov_mode[e.j][e.i] == kFovCurve, curves, te);
    const bool forced = t->pass_type[e.j][e.i] == kPassToTexture16x9;
    loadPerspective(fov, forced ? kForcedAspect : aspect, kNearPlane, far_plane);
}

// Camera: rotations about Z, X, Y, then the translation (not negated), on a fresh modelview.
void entryCamera(const float camera[6]) {
    renderGlMatrixMode(GL_MODELVIEW);
    renderGlLoadIdentity();
    renderGlRotatef(camera[kCamRz], 0.0f, 0.0f, 1.0f);
    renderGlRotatef(camera[kCamRx], 1.0f, 0.0f, 0.0f);
    renderGlRotatef(camera[kCamRy], 0.0f, 1.0f, 0.0f);
    renderGlTranslatef(camera[kCamTx], camera[kCamTy], camera[kCamTz]);
}

// The entry's scene, drawn relative to the camera. True when the entry counts as drawn: a handle
// that names no scene draws nothing but still counts (the timeline has not ended there).
bool entryScene(const EntryAt& e, const SceneSet& set, uint32_t te, const float camera[6], RenderCaps* caps) {
    const uint32_t scene_handle = e.timeline->scene[e.j][e.i];
    if (scene_handle == 0) return false;
    if (Scene* scene = tableRecord<Scene>(set.scenes, scene_handle))
        drawScene(scene, set, te, camera[kCamRy], camera[kCamRz], caps);
    return true;
}

}   // namespace

void rendererInitialState() {
    renderGlActiveTexture(GL_TEXTURE0_ARB);   // generation modes belong to unit 0
    renderGlClientActiveTexture(GL_TEXTURE0_ARB);
    renderGlEnable(GL_DEPTH_TEST);
    renderGlDepthFunc(GL_LEQUAL);
    renderGlShadeModel(GL_SMOOTH);
    renderGlEnable(GL_BLEND);
    renderGlTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    renderGlTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    renderGlEnable(GL_COLOR_MATERIAL);
    renderGlColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
}

void loadPerspective(float fov_degrees, float aspect, float near_plane, float far_plane) {
    const float f = 1.0f / std::tan(static_cast<float>(fov_degrees / 360.0 * 3.141592653589793));
    GLfloat m[16] = {};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far_plane + near_plane) / (near_plane - far_plane);
    m[11] = -1.0f;
    m[14] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
    renderGlLoadMatrixf(m);
}

int32_t timelineActiveEntry(const Timeline* timeline, uint32_t track, uint32_t time) {
    if (track >= static_cast<uint32_t>(kTracks)) return -1;
    uint32_t count = timeline->entry_count[track];
    if (count > static_cast<uint32_t>(kTrackEntries)) count = kTrackEntries;
    uint32_t k = time / kBucketSpan;
    if (k >= static_cast<uint32_t>(kBuckets)) k = kBuckets - 1;
    uint32_t i = timeline->bucket[track][k];
    const uint32_t* end = timeline->end_time[track];
    while (i < count && end[i] < time) ++i;
    if (i >= count) return -1;
    const uint32_t start = i == 0 ? 0 : end[i - 1];
    if (time < start + timeline->space_before[track][i]) return -1;
    return static_cast<int32_t>(i);
}

int renderFrame(const SceneSet& set, uint32_t time, uint32_t width, uint32_t height, float aspect, RenderCaps* caps) {
    const Timeline* timeline = set.timeline;
    if (!timeline || timeline->entry_count[0] == 0) return 0;
    int drawn = 0;
    uint32_t pending = 0;   // render texture the current drawing goes into; 0 = the window
    for (uint32_t j = 0; j < static_cast<uint32_t>(kTracks); ++j) {
        const int32_t found = timelineActiveEntry(timeline, j, time);
        if (found < 0) continue;
        const EntryAt entry{timeline, j, static_cast<uint32_t>(found)};
        const uint32_t te = entryTime(entry, time);
        const bool flushed = entryTarget(entry, width, height, caps, set.images, &pending);
        float camera[6];
        entryCameraValues(entry, set.curves, te, camera);
        const float far_plane = entryFog(entry, set, te);
        entryClear(entry, flushed);
        entryProjection(entry, set.curves, te, aspect, far_plane);
        entryCamera(camera);
        if (entryScene(entry, set, te, camera, caps)) ++drawn;
    }
    const GLfloat direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    renderGlLightfv(GL_LIGHT1, GL_POSITION, direction);
    return drawn;
}

}   // namespace qx
