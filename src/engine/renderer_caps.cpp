// The renderer's capability record: what the OpenGL implementation offers, and the RenderCaps
// every front end (the player, the preview, qxrender) makes from it.
#include "render_gl.h"

#include "renderer.h"
#include "renderer_local.h"

namespace qx {

namespace {

constexpr int kMaxTextureUnits = 4;   // the materials use at most four units

}   // namespace

RenderCaps renderCapsDefaults() {
    RenderCaps caps{};
    caps.current_material_type = kNoMaterialType;
    caps.texture_units = 2;
    return caps;
}

RenderCaps renderCapsLoadingCopy(const RenderCaps& caps) {
    RenderCaps copy = caps;
    copy.vbo = 0;
    copy.pbo = 0;
    copy.npot = 0;
    return copy;
}

GlFeatures glFeaturesQuery() {
    GlFeatures f{};
    renderGlFeaturesQuery(&f);
    return f;
}

RenderCaps renderCapsFromFeatures(const GlFeatures& features, bool vbo_switch, bool force_pbo,
                                  const CapsLimits& limits) {
    RenderCaps caps = renderCapsDefaults();
    caps.vbo = vbo_switch && features.vbo && limits.vbo;
    caps.pbo = features.pbo && (features.version_2_1 || force_pbo) && limits.pbo;
    caps.npot = features.npot && limits.npot;
    caps.dot3 = features.dot3 && limits.dot3;
    caps.cube_map = features.cube_map && limits.cube_map;
    caps.compression = 0;   // compressed formats are never requested
    int units = features.max_texture_units;
    if (units > kMaxTextureUnits) units = kMaxTextureUnits;
    if (units > limits.texture_units) units = limits.texture_units;
    caps.texture_units = static_cast<uint8_t>(units < 0 ? 0 : units);
    // A lowered NV combiner counts as absent, so that ATI's may take its place.
    caps.nv_combine4 = features.nv_combine4 && limits.nv_combine4;
    caps.ati_combine3 = !caps.nv_combine4 && features.ati_combine3 && limits.ati_combine3;
    return caps;
}

bool rendererGlUsable(const char** why) { return renderGlUsable(why); }

}   // namespace qx
