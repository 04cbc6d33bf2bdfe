// Materials: each of the 26 types is a fixed recipe of culling, depth test, normalisation,
// lighting, blend function, texture units, coordinate sources and generation, texture matrix
// and combiner settings. State is not reset between materials: a recipe sets what it needs,
// and what it leaves alone stays as the previous material set it. The type set up last is
// kept in RenderCaps so that a few pieces of state only some types change are put back when
// the type changes.
#include "render_gl.h"

#include "renderer.h"
#include "renderer_local.h"

namespace qx {

namespace {

constexpr int kMaxMaterialTextures = 3;

// Texture references a type uses: how many, and the reference index of the first.
struct TextureUse {
    uint8_t count;
    uint8_t start;
};

constexpr TextureUse kTextureUse[kMaterialTypes] = {
    {0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {2, 0}, {1, 0}, {1, 0}, {2, 1}, {1, 0}, {1, 0}, {1, 0},
    {1, 0}, {0, 0}, {0, 0}, {2, 0}, {0, 0}, {3, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0},
};
constexpr TextureUse kOtherTypeTextureUse = {1, 0};

// Everything a recipe reads, gathered once per call.
struct MaterialContext {
    const Material* material;
    ObjectTable* lights;
    ObjectTable* curves;
    uint32_t time;
    float camera_a;                   // entry's camera rotation about Y
    float camera_b;                   // entry's camera rotation about Z
    const TexCoordSources* sources;   // may be null
    GLuint texture[kMaxMaterialTextures];
    bool present[kMaxMaterialTextures];
};

float materialParam(const MaterialContext& c, int n) {
    return paramValue(c.material->params[n], paramFlag(c.material->dynamic, n), c.curves, c.time);
}

void setCap(GLenum cap, bool on) {
    if (on)
        renderGlEnable(cap);
    else
        renderGlDisable(cap);
}

// Culling, depth test and normalisation, the first three columns of every recipe.
void basics(bool cull, bool depth, bool normalize) {
    setCap(GL_CULL_FACE, cull);
    setCap(GL_DEPTH_TEST, depth);
    setCap(GL_NORMALIZE, normalize);
}

void selectUnit(int unit) {
    renderGlActiveTexture(GL_TEXTURE0_ARB + unit);
    renderGlClientActiveTexture(GL_TEXTURE0_ARB + unit);
}

void unitOff(int unit) {
    selectUnit(unit);
    renderGlDisableClientState(GL_TEXTURE_COORD_ARRAY);
    renderGlDisable(GL_TEXTURE_2D);
}

void colour(const MaterialContext& c) {
    renderGlColor4f(materialParam(c, 0), materialParam(c, 1), materialParam(c, 2), materialParam(c, 3));
}

void blendAlpha() { renderGlBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }
void blendAdd() { renderGlBlendFunc(GL_ONE, GL_ONE); }
void blendReplace() { renderGlBlendFunc(GL_ONE, GL_ZERO); }

// Light 1 from reference 0: its position (through the camera matrix), ambient and diffuse. A
// reference that names no light is taken as no light.
void lightStep(const MaterialContext& c) {
    const Light* light = tableRecord<Light>(c.lights, c.material->references[0]);
    if (!light) {
        renderGlDisable(GL_LIGHTING);
        return;
    }
    renderGlEnable(GL_LIGHTING);
    renderGlEnable(GL_LIGHT1);
    float v[9];
    for (int n = 0; n < 9; ++n)
        v[n] = paramValue(light->values[n], paramFlag(light->dynamic, lightFlagIndex(n)), c.curves, c.time);
    const GLfloat position[4] = {v[6], v[7], v[8], 1.0f};
    const GLfloat ambient[4] = {v[0], v[1], v[2], 1.0f};
    const GLfloat diffuse[4] = {v[3], v[4], v[5], 1.0f};
    renderGlLightfv(GL_LIGHT1, GL_POSITION, position);
    renderGlLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    renderGlLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
}

void lightFromViewer() {
    const GLfloat direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    renderGlLightfv(GL_LIGHT1, GL_POSITION, direction);
}

// Points the selected unit's coordinate array at source s and enables it. A source that holds
// nothing (a model without coordinates) leaves the array disabled, so nothing reads from it.
void coordinatesFrom(const MaterialContext& c, int s) {
    const TexCoordSources* src = c.sources;
    if (src && src->buffers && src->buffer_names[s] != 0) {
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, src->buffer_names[s]);
        renderGlTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        renderGlEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else if (src && !src->buffers && src->arrays[s]) {
        renderGlTexCoordPointer(2, GL_FLOAT, 0, src->arrays[s]);
        renderGlEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        renderGlDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void bindWrap(GLuint texture, GLint wrap) {
    renderGlBindTexture(GL_TEXTURE_2D, texture);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void generation(bool s, bool t, bool r) {
    setCap(GL_TEXTURE_GEN_S, s);
    setCap(GL_TEXTURE_GEN_T, t);
    setCap(GL_TEXTURE_GEN_R, r);
}

void textureMatrixIdentity() {
    renderGlMatrixMode(GL_TEXTURE);
    renderGlLoadIdentity();
    renderGlMatrixMode(GL_MODELVIEW);
}

void plainUnit(const MaterialContext& c, GLuint texture, GLint wrap) {
    bindWrap(texture, wrap);
    coordinatesFrom(c, 0);
    renderGlEnable(GL_TEXTURE_2D);
    generation(false, false, false);
    textureMatrixIdentity();
}

// Sphere-mapped texture: coordinates come from generation (mode set at start), not arrays.
void sphereUnit(GLuint texture) {
    renderGlBindTexture(GL_TEXTURE_2D, texture);
    renderGlDisableClientState(GL_TEXTURE_COORD_ARRAY);
    renderGlEnable(GL_TEXTURE_2D);
    renderGlEnable(GL_TEXTURE_GEN_S);
    renderGlEnable(GL_TEXTURE_GEN_T);
}

// Texture matrix turning with the camera when parameter 4's word is non-zero. The word is read
// as stored: a curve handle counts by its bits and is never evaluated.
void cameraFollowMatrix(const MaterialContext& c, bool end_in_modelview) {
    renderGlMatrixMode(GL_TEXTURE);
    renderGlLoadIdentity();
    if (paramBits(c.material->params[4]) != 0.0f) {
        renderGlTranslatef(0.5f, 0.5f, 0.0f);
        renderGlRotatef(-c.camera_a, 0.0f, 0.0f, 1.0f);
        renderGlTranslatef(-0.5f, -0.5f, 0.0f);
    }
    if (end_in_modelview) renderGlMatrixMode(GL_MODELVIEW);
}

// RGB sources 0 and 1 of the selected unit, both with GL_SRC_COLOR operands.
void rgbSources(GLint a, GLint b) {
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, a);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, b);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
}

void rgbSource2(GLint d, GLint operand) {
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, d);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, operand);
}

// COMBINE X(a, b) / X(a, b, d) on the selected unit, operands GL_SRC_COLOR unless given.
void combineRgb(GLint op, GLint a, GLint b) {
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, op);
    rgbSources(a, b);
}

void combineRgb3(GLint op, GLint a, GLint b, GLint d, GLint operand2) {
    combineRgb(op, a, b);
    rgbSource2(d, operand2);
}

void combineReplace(GLint a) {
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_REPLACE);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, a);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
}

void combineAlpha(GLint op, GLint a, GLint b) {
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, op);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, a);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA_ARB, b);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA_ARB, GL_SRC_ALPHA);
}

// The missing exit: texturing off on whatever unit is selected now.
void missingExit() { renderGlDisable(GL_TEXTURE_2D); }

// Unit u of the multitexture types: coordinates from source s, combine set by the caller.
void extraUnit(const MaterialContext& c, int unit, GLuint texture, GLint wrap, int source) {
    selectUnit(unit);
    renderGlEnable(GL_TEXTURE_2D);
    bindWrap(texture, wrap);
    coordinatesFrom(c, source);
}

// Unit 0 of the multitexture types up to its combiner; finishUnitZero completes it.
void firstUnit(const MaterialContext& c, GLuint texture, GLint wrap, int source) {
    selectUnit(0);
    bindWrap(texture, wrap);
    coordinatesFrom(c, source);
}

// sphere_generation: S and T generated (R left as it is); otherwise S, T and R off.
void finishUnitZero(bool sphere_generation) {
    renderGlEnable(GL_TEXTURE_2D);
    if (sphere_generation) {
        renderGlEnable(GL_TEXTURE_GEN_S);
        renderGlEnable(GL_TEXTURE_GEN_T);
    } else {
        generation(false, false, false);
    }
    textureMatrixIdentity();
}

// The one-texture types: a clamped or repeated texture modulated by the colour.
struct SingleTextureRecipe {
    uint32_t type;
    bool cull, depth, additive;
    bool texture_alpha;   // alpha is the texture's own (squared), not the colour's
    GLint wrap;
};

constexpr SingleTextureRecipe kSingleTextureRecipes[] = {
    {kMatTexture, true, true, false, false, GL_REPEAT},
    {kMatTextureNoCull, false, true, false, false, GL_REPEAT},
    {kMatClamped, true, true, false, false, GL_CLAMP_TO_EDGE},
    {kMatClampedAlpha, true, true, false, true, GL_CLAMP_TO_EDGE},
    {kMatClampedAlphaNoDepth, false, false, false, true, GL_CLAMP_TO_EDGE},
    {kMatAdditiveClamped, false, true, true, false, GL_CLAMP_TO_EDGE},
    {kMatAdditiveClampedNoDepth, false, false, true, false, GL_CLAMP_TO_EDGE},
};

void recipeSingleTexture(const MaterialContext& c, uint32_t type) {
    const SingleTextureRecipe* r = kSingleTextureRecipes;
    while (r->type != type) ++r;
    basics(r->cull, r->depth, false);
    renderGlDisable(GL_LIGHTING);
    colour(c);
    if (r->additive)
        blendAdd();
    else
        blendAlpha();
    if (!c.present[0]) return missingExit();
    unitOff(1);
    selectUnit(0);
    combineRgb(GL_MODULATE, GL_PRIMARY_COLOR_ARB, GL_TEXTURE);
    combineAlpha(GL_MODULATE, r->texture_alpha ? GL_TEXTURE : GL_PRIMARY_COLOR_ARB, GL_TEXTURE);
    plainUnit(c, c.texture[0], r->wrap);
}

// Types 9 and 18 without DOT3: nothing visible.
void noDot3() {
    renderGlDisable(GL_TEXTURE_2D);
    renderGlDisable(GL_LIGHTING);
    renderGlColor4f(0.0f, 0.0f, 0.0f, 0.0f);
}

// Unit 1 of types 9 and 18: the normal map dotted with the previous unit's vectors.
void dot3Unit(const MaterialContext& c) {
    extraUnit(c, 1, c.texture[1], GL_REPEAT, 1);
    combineRgb(GL_DOT3_RGB_ARB, GL_TEXTURE, GL_PREVIOUS_ARB);
}

// The common start of types 9 and 18 up to unit 0's combiner; false when the recipe ended
// there (no DOT3, or a missing texture).
bool bumpStart(const MaterialContext& c, const RenderCaps* caps, bool additive) {
    basics(true, true, true);
    if (!caps->dot3) {
        noDot3();
        return false;
    }
    colour(c);
    if (additive)
        blendAdd();
    else
        blendAlpha();
    lightStep(c);
    if (!c.present[0] || !c.present[1]) {
        missingExit();
        return false;
    }
    firstUnit(c, c.texture[0], GL_REPEAT, 0);
    return true;
}

void recipeDot3(const MaterialContext& c, const RenderCaps* caps) {
    if (!bumpStart(c, caps, true)) return;
    // The unit works in plain modulate mode; the sources are kept for a later combine mode.
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    rgbSources(GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
    finishUnitZero(true);
    dot3Unit(c);
}

void recipeTextureBump(const MaterialContext& c, const RenderCaps* caps) {
    if (!bumpStart(c, caps, false)) return;
    combineRgb(GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
    finishUnitZero(true);
    dot3Unit(c);
    selectUnit(2);
    if (!c.present[2]) return renderGlDisable(GL_TEXTURE_2D);
    extraUnit(c, 2, c.texture[2], GL_REPEAT, 1);
    if (caps->nv_combine4) {
        // texture * primary + previous * 1
        renderGlTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
        renderGlTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
        rgbSources(GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
        rgbSource2(GL_PREVIOUS_ARB, GL_SRC_COLOR);
        const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        renderGlTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
        renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE3_RGB_NV, GL_CONSTANT_ARB);
        renderGlTexEnvi(GL_TEXTURE_ENV, GL_OPERAND3_RGB_NV, GL_SRC_ALPHA);
    } else {
        // texture * primary + previous
        combineRgb3(GL_MODULATE_ADD_ATI, GL_TEXTURE, GL_PREVIOUS_ARB, GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR);
    }
}

void recipeCubemap(const MaterialContext& c) {
    basics(true, true, true);
    renderGlDisable(GL_LIGHTING);
    colour(c);
    blendAlpha();
    if (!c.present[0]) return missingExit();
    unitOff(1);
    selectUnit(0);
    combineRgb(GL_MODULATE, GL_PRIMARY_COLOR_ARB, GL_TEXTURE);
    combineAlpha(GL_MODULATE, GL_PRIMARY_COLOR_ARB, GL_TEXTURE);
    renderGlDisable(GL_TEXTURE_2D);
    renderGlEnable(GL_TEXTURE_CUBE_MAP_ARB);
    renderGlBindTexture(GL_TEXTURE_CUBE_MAP_ARB, c.texture[0]);
    renderGlTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    renderGlTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    renderGlTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    renderGlDisableClientState(GL_TEXTURE_COORD_ARRAY);
    generation(true, true, true);
    renderGlMatrixMode(GL_TEXTURE);
    renderGlLoadIdentity();
    renderGlRotatef(-c.camera_a, 0.0f, 1.0f, 0.0f);
    renderGlRotatef(-c.camera_b, 1.0f, 0.0f, 0.0f);
    renderGlMatrixMode(GL_MODELVIEW);
}

// Types 22 and 23: colour x T(source 0) + T(source 1) [+ T(source 2) + T(source 3)].
void recipeMultitextureAdd4(const MaterialContext& c, bool depth, int units) {
    basics(false, depth, false);
    renderGlDisable(GL_LIGHTING);
    colour(c);
    blendAdd();
    if (!c.present[0]) return missingExit();
    firstUnit(c, c.texture[0], GL_REPEAT, 0);
    combineRgb(GL_MODULATE, GL_PRIMARY_COLOR_ARB, GL_TEXTURE);
    finishUnitZero(false);
    for (int u = 1; u < units; ++u) {
        extraUnit(c, u, c.texture[0], GL_REPEAT, u);
        combineRgb(GL_ADD, GL_TEXTURE, GL_PREVIOUS_ARB);
    }
}

// Type 24: T(source 2) + T(source 3); the colour is set but the combiners do not use it.
void recipeMultitextureAdd4Part2(const MaterialContext& c) {
    basics(false, true, false);
    renderGlDisable(GL_LIGHTING);
    colour(c);
    blendAdd();
    if (!c.present[0]) return missingExit();
    firstUnit(c, c.texture[0], GL_REPEAT, 2);
    combineReplace(GL_TEXTURE);
    finishUnitZero(false);
    extraUnit(c, 1, c.texture[0], GL_REPEAT, 3);
    combineRgb(GL_ADD, GL_TEXTURE, GL_PREVIOUS_ARB);
}

// Types 6, 16 and 25: two textures from sources 0 and 1.
void recipeTwoTextures(const MaterialContext& c, uint32_t type) {
    const bool additive = type == kMatMultitextureAdd;
    const bool interpolate = type == kMatInterpolateClamped;
    basics(type == kMatMultitexture, true, false);
    renderGlDisable(GL_LIGHTING);
    colour(c);
    if (additive)
        blendAdd();
    else if (interpolate)
        blendReplace();
    else
        blendAlpha();
    if (!c.present[0] || !c.present[1]) return missingExit();
    const GLint wrap = interpolate ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    firstUnit(c, c.texture[0], wrap, 0);
    if (interpolate) {
        combineRgb(GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
    } else {
        combineRgb(GL_MODULATE, GL_PRIMARY_COLOR_ARB, GL_TEXTURE);
        if (type == kMatMultitexture) {
            renderGlTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_MODULATE);
            renderGlTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_PRIMARY_COLOR_ARB);
        }
    }
    finishUnitZero(false);
    extraUnit(c, 1, c.texture[1], wrap, 1);
    if (type == kMatMultitexture)
        combineRgb(GL_MODULATE, GL_PREVIOUS_ARB, GL_TEXTURE);
    else
        combineRgb3(GL_INTERPOLATE_ARB, GL_TEXTURE, GL_PREVIOUS_ARB, GL_PRIMARY_COLOR_ARB,
                    interpolate ? GL_SRC_ALPHA : GL_SRC_COLOR);
}

// Types 4, 11 and 19: sphere-mapped texture turning with the camera.
void recipeEnvironment(const MaterialContext& c, uint32_t type) {
    const bool additive = type == kMatAdditiveEnvironment;
    basics(type == kMatEnvironment, true, false);
    if (additive) renderGlDisable(GL_LIGHTING);
    colour(c);
    if (additive)
        blendAdd();
    else
        blendAlpha();
    if (!c.present[0]) return missingExit();
    unitOff(1);
    selectUnit(0);
    sphereUnit(c.texture[0]);
    if (additive) {
        cameraFollowMatrix(c, false);
        lightFromViewer();
        renderGlMatrixMode(GL_MODELVIEW);
    } else {
        renderGlDisable(GL_LIGHTING);
        lightFromViewer();
        cameraFollowMatrix(c, true);
    }
}

// Types 3 and 5 up to unit 0's texture: lit, alpha-blended, unit 1 off, unit 0 selected;
// false when the texture is missing (the recipe has ended).
bool litTextureStart(const MaterialContext& c) {
    basics(true, true, true);
    colour(c);
    blendAlpha();
    lightStep(c);
    if (!c.present[0]) {
        missingExit();
        return false;
    }
    unitOff(1);
    selectUnit(0);
    return true;
}

// Types 0, 14, 15 and 17 after their own first steps: no textures, no lighting.
void untextured() {
    renderGlDisable(GL_NORMALIZE);
    unitOff(1);
    unitOff(0);
    renderGlDisable(GL_LIGHTING);
}

void runRecipe(const MaterialContext& c, uint32_t type, uint32_t old, RenderCaps* caps) {
    switch (type) {
        case kMatColor:
            if (old != kMatColor) {
                renderGlEnable(GL_CULL_FACE);
                renderGlEnable(GL_DEPTH_TEST);
                untextured();
            }
            colour(c);
            blendAlpha();
            break;
        case kMatColorNoDepth:
            renderGlDisable(GL_CULL_FACE);
            renderGlDisable(GL_DEPTH_TEST);
            untextured();
            colour(c);
            blendAlpha();
            break;
        case kMatAdditiveColorNoDepth:
            renderGlDisable(GL_CULL_FACE);
            renderGlDisable(GL_DEPTH_TEST);
            untextured();
            renderGlColor4f(materialParam(c, 0), materialParam(c, 1), materialParam(c, 2), 1.0f);
            blendAdd();
            break;
        case kMatWireframe:
            if (old != kMatWireframe) {
                renderGlPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
                renderGlDisable(GL_CULL_FACE);
                renderGlEnable(GL_DEPTH_TEST);
                untextured();
            }
            colour(c);
            blendAlpha();
            renderGlLineWidth(materialParam(c, 4));
            break;
        case kMatColorLight:
            if (old != kMatColorLight) {
                basics(true, true, true);
                selectUnit(1);
                renderGlDisable(GL_TEXTURE_2D);   // its coordinate array is left as it is
                unitOff(0);
            }
            colour(c);
            blendAlpha();
            lightStep(c);
            break;
        case kMatTextureLight:
            if (!litTextureStart(c)) return;
            plainUnit(c, c.texture[0], GL_REPEAT);   // the environment stays as it was
            break;
        case kMatEnvironmentLight:
            if (!litTextureStart(c)) return;
            sphereUnit(c.texture[0]);   // environment and wrap stay as they were
            textureMatrixIdentity();
            break;
        case kMatTexture:
        case kMatTextureNoCull:
        case kMatClamped:
        case kMatClampedAlpha:
        case kMatClampedAlphaNoDepth:
        case kMatAdditiveClamped:
        case kMatAdditiveClampedNoDepth: recipeSingleTexture(c, type); break;
        case kMatEnvironment:
        case kMatEnvironmentNoCull:
        case kMatAdditiveEnvironment: recipeEnvironment(c, type); break;
        case kMatMultitexture:
        case kMatMultitextureAdd:
        case kMatInterpolateClamped: recipeTwoTextures(c, type); break;
        case kMatDot3: recipeDot3(c, caps); break;
        case kMatTextureBump: recipeTextureBump(c, caps); break;
        case kMatCubemap: recipeCubemap(c); break;
        case kMatMultitextureAdd4: recipeMultitextureAdd4(c, false, 4); break;
        case kMatMultitextureAdd4Part1: recipeMultitextureAdd4(c, true, 2); break;
        case kMatMultitextureAdd4Part2: recipeMultitextureAdd4Part2(c); break;
        default:   // larger types set no state
            break;
    }
}

// The GL texture of a texture reference; a generated texture is refreshed first when it was
// last refreshed at another time. False when the reference or its record does not exist.
bool resolveTexture(uint32_t handle, const SceneSet& set, uint32_t time, const RenderCaps* caps, GLuint* name) {
    const TextureRef* ref = tableRecord<TextureRef>(set.texture_refs, handle);
    if (handle == 0 || !ref) return false;
    const uint32_t id = static_cast<uint32_t>(ref->id);
    switch (ref->kind) {
        case kRefTextureNode: {
            const TextureNode* node = tableRecord<TextureNode>(set.texture_nodes, id);
            if (!node) return false;
            *name = node->gl_texture;
            return true;
        }
        case kRefImageTexture: {
            const ImageTexture* image = tableRecord<ImageTexture>(set.images, id);
            if (!image) return false;
            *name = image->gl_texture;
            return true;
        }
        case kRefGeneratedTexture: {
            GeneratedTexture* texture = tableRecord<GeneratedTexture>(set.generated, id);
            if (!texture) return false;
            if (static_cast<uint32_t>(texture->last_time) != time) {
                refreshGeneratedTexture(id, set.generated, set.curves, time, caps->pbo != 0);
                texture->last_time = static_cast<int32_t>(time);
            }
            *name = texture->gl_texture;
            return true;
        }
        default: {   // 3 and above name a cube map
            const CubeMap* cube = tableRecord<CubeMap>(set.cube_maps, id);
            if (!cube) return false;
            *name = cube->gl_texture;
            return true;
        }
    }
}

}   // namespace

void applyMaterial(uint32_t material, const SceneSet& set, uint32_t time, float camera_a, float camera_b,
                   RenderCaps* caps, const TexCoordSources* sources) {
    if (const Material* m = tableRecord<Material>(set.materials, material))
        applyMaterialRecord(*m, set, time, camera_a, camera_b, caps, sources);
}

void applyMaterialRecord(const Material& material, const SceneSet& set, uint32_t time, float camera_a, float camera_b,
                         RenderCaps* caps, const TexCoordSources* sources) {
    const Material* m = &material;
    const uint32_t type = m->type;

    MaterialContext c{m, set.lights, set.curves, time, camera_a, camera_b, sources, {}, {}};
    const TextureUse use = type < kMaterialTypes ? kTextureUse[type] : kOtherTypeTextureUse;
    for (int i = 0; i < use.count; ++i)
        c.present[i] = resolveTexture(m->references[use.start + i], set, time, caps, &c.texture[i]);

    const uint32_t old = caps->current_material_type;
    if (old != type) {
        if (caps->texture_units > 2 && (old == kNoMaterialType || old == kMatTextureBump)) unitOff(2);
        if (old == kNoMaterialType || old == kMatWireframe) renderGlPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (old == kNoMaterialType || old == kMatCubemap) {
            selectUnit(0);
            renderGlDisable(GL_TEXTURE_CUBE_MAP_ARB);
            renderGlTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            renderGlTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        }
        if (caps->texture_units > 3 && (old == kNoMaterialType || old == kMatMultitextureAdd4)) {
            unitOff(2);
            unitOff(3);
        }
    }
    runRecipe(c, type, old, caps);
    caps->current_material_type = static_cast<uint8_t>(type);
}

}   // namespace qx
