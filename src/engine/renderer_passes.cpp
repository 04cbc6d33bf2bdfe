// Render textures: a texture pass draws into the lower-left corner of the back buffer at the
// texture's size, and the next pass boundary copies that rectangle into the texture.
#include "render_gl.h"

#include <cstdlib>

#include "renderer.h"
#include "renderer_local.h"

namespace qx {

namespace {

// One side of a quarter-screen texture without non-power-of-two support.
uint32_t powerOfTwoSide(uint32_t half) {
    if (half < 128) return 64;
    if (half < 256) return 128;
    return 256;
}

// Gives the record a new w x h RGB texture (contents undefined until the first copy).
void recreateRenderTexture(ImageTexture* texture, uint32_t w, uint32_t h) {
    GLuint name = texture->gl_texture;
    renderGlDeleteTextures(1, &name);
    std::free(texture->pixels);
    texture->channels = 3;
    texture->width = static_cast<int32_t>(w);
    texture->height = static_cast<int32_t>(h);
    renderGlGenTextures(1, &name);
    texture->gl_texture = name;
    // Rows padded to the default unpack alignment of 4, so the upload never reads past the buffer.
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    texture->pixels = static_cast<uint8_t*>(std::calloc(row * h + 4, 1));
    renderGlBindTexture(GL_TEXTURE_2D, name);
    renderGlTexImage2D(GL_TEXTURE_2D, 0, 3, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGB,
                       GL_UNSIGNED_BYTE, texture->pixels);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

}   // namespace

bool flushTexturePass(uint32_t* pending, uint32_t pass_type, ObjectTable* images, uint32_t width, uint32_t height) {
    if (*pending == 0) return false;
    if (const ImageTexture* texture = tableRecord<ImageTexture>(images, *pending)) {
        renderGlBindTexture(GL_TEXTURE_2D, texture->gl_texture);
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (texture->width > 0 && texture->height > 0)
            renderGlCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, texture->width, texture->height);
    }
    if (pass_type == kPassSimple || pass_type == kPassClearZ) {
        *pending = 0;
        renderGlViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    }
    return true;
}

void beginTexturePass(float render_texture, uint32_t pass_type, uint32_t width, uint32_t height, const RenderCaps* caps,
                      ObjectTable* images, uint32_t* pending) {
    const uint32_t h = render_texture >= 1.0f && render_texture < 4097.0f ? rendererTruncU32(render_texture) : 0;
    ImageTexture* texture = tableRecord<ImageTexture>(images, h);
    if (!texture) return;   // 0, or a handle that names no texture: the target stays as it is
    if (pass_type == kPassQuarterTexture) {
        uint32_t w = width / 2, v = height / 2;
        if (!caps->npot) {
            w = powerOfTwoSide(w);
            v = powerOfTwoSide(v);
        }
        if (static_cast<uint32_t>(texture->width) != w || static_cast<uint32_t>(texture->height) != v)
            recreateRenderTexture(texture, w, v);
    }
    renderGlViewport(0, 0, texture->width, texture->height);
    *pending = h;
}

}   // namespace qx
