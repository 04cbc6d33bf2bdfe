// Frame rendering: the active entry of every track, its target, camera, projection, fog and
// clears, then its scene. Also the renderer's fixed start state.
#include <GL/glew.h>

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

}   // namespace

void rendererInitialState() {
    glActiveTextureARB(GL_TEXTURE0_ARB);   // generation modes belong to unit 0
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
}

void loadPerspective(float fov_degrees, float aspect, float near_plane, float far_plane) {
    const float f = 1.0f / std::tan(static_cast<float>(fov_degrees / 360.0 * 3.141592653589793));
    GLfloat m[16] = {};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far_plane + near_plane) / (near_plane - far_plane);
    m[11] = -1.0f;
    m[14] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
    glLoadMatrixf(m);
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
    ObjectTable* curves = set.curves;
    ObjectTable* images = set.images;
    if (!timeline || timeline->entry_count[0] == 0) return 0;
    int drawn = 0;
    uint32_t pending = 0;   // render texture the current drawing goes into; 0 = the window
    for (uint32_t j = 0; j < static_cast<uint32_t>(kTracks); ++j) {
        const int32_t found = timelineActiveEntry(timeline, j, time);
        if (found < 0) continue;
        const uint32_t i = static_cast<uint32_t>(found);
        const uint32_t start = i == 0 ? 0 : timeline->end_time[j][i - 1];
        const uint32_t te = time - start - timeline->space_before[j][i] + static_cast<uint32_t>(timeline->offset[j][i]);
        const uint32_t pass = timeline->pass_type[j][i];

        bool flushed = false;
        switch (pass) {
            case kPassSimple:
            case kPassClearZ:
                flushed = flushTexturePass(&pending, pass, images, width, height);
                glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
                break;
            case kPassToTexture:
            case kPassToTexture16x9:
            case kPassQuarterTexture:
                flushed = flushTexturePass(&pending, pass, images, width, height);
                beginTexturePass(timeline->render_texture[j][i], pass, width, height, caps, images, &pending);
                break;
            default:   // "Link with previous" and unknown types join the current target
                break;
        }

        float cam[6];
        for (int c = 0; c < 6; ++c)
            cam[c] = paramValue(timeline->camera[j][i][c], timeline->camera_dynamic[j][i][c] != 0, curves, te);

        float far_plane = kDefaultFar;
        const int8_t fog_mode = timeline->fog_mode[j][i];
        if (fog_mode <= kFogOff) {
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glDisable(GL_FOG);
        } else {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_LINEAR);
            if (fog_mode == kFogDontCare)
                glHint(GL_FOG_HINT, GL_DONT_CARE);
            else if (fog_mode == kFogFastest)
                glHint(GL_FOG_HINT, GL_FASTEST);
            else if (fog_mode == kFogNicest)
                glHint(GL_FOG_HINT, GL_NICEST);
            float colour[4];
            fogColour(timeline->fog_colour[j][i], set.materials, curves, te, colour);
            float fog[3];
            for (int c = 0; c < 3; ++c)
                fog[c] = paramValue(timeline->fog[j][i][c], timeline->fog_dynamic[j][i][c] != 0, curves, te);
            glFogfv(GL_FOG_COLOR, colour);
            glFogf(GL_FOG_DENSITY, fog[0]);
            glFogf(GL_FOG_START, fog[1]);
            glFogf(GL_FOG_END, fog[2]);
            if (fog[2] > fog[1] + 1.0f) {
                glClearColor(colour[0], colour[1], colour[2], colour[3]);
                far_plane = fog[2];
            } else {
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            }
        }

        if (flushed || j == 0)
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        else if (pass == kPassClearZ)
            glClear(GL_DEPTH_BUFFER_BIT);

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (timeline->fov_mode[j][i] == kFovOrthographic) {
            glDisable(GL_DEPTH_TEST);
            glOrtho(0.0, 1.0, 1.0, 0.0, -1.0, 1.0);
        } else {
            glEnable(GL_DEPTH_TEST);
            const float fov = paramValue(timeline->fov[j][i], timeline->fov_mode[j][i] == kFovCurve, curves, te);
            loadPerspective(fov, pass == kPassToTexture16x9 ? kForcedAspect : aspect, kNearPlane, far_plane);
        }

        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(cam[kCamRz], 0.0f, 0.0f, 1.0f);
        glRotatef(cam[kCamRx], 1.0f, 0.0f, 0.0f);
        glRotatef(cam[kCamRy], 0.0f, 1.0f, 0.0f);
        glTranslatef(cam[kCamTx], cam[kCamTy], cam[kCamTz]);

        const uint32_t scene_handle = timeline->scene[j][i];
        if (scene_handle != 0) {
            // A handle that names no scene draws nothing but still counts: the timeline has
            // not ended there.
            if (Scene* scene = tableRecord<Scene>(set.scenes, scene_handle))
                drawScene(scene, set, te, cam[kCamRy], cam[kCamRz], caps);
            ++drawn;
        }
    }
    const GLfloat direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, direction);
    return drawn;
}

}   // namespace qx
