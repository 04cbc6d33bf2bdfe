// Texture sections of a description: texture layers (section 0), texture graph nodes (1),
// generated textures (5), image textures (6), cube maps (7) and texture references (8).
// Each record is built completely (generated, decoded, uploaded) when it is read.
#include "render_gl.h"

#include <cstdlib>
#include <cstring>

#include <stb_image.h>

#include "description_local.h"
#include "log.h"

namespace qx {
namespace {

void copyName(char* destination, size_t capacity, const char* name) {
    std::strncpy(destination, name ? name : "", capacity - 1);
    destination[capacity - 1] = 0;
}

// Level 0 of an image of 3 or 4 channels; rows that are not a multiple of 4 bytes are unpacked
// byte-aligned.
void uploadImage(GLenum target, int width, int height, int channels, const uint8_t* pixels) {
    bool aligned = (static_cast<uint32_t>(width) * channels) % 4 == 0;
    if (!aligned) renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    renderGlTexImage2D(target, 0, channels == 3 ? 3 : channels, width, height, 0, channels == 3 ? GL_RGB : GL_RGBA,
                       GL_UNSIGNED_BYTE, pixels);
    if (!aligned) renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

struct DecodedImage {
    uint8_t* pixels;   // malloc'ed (by stb_image or here), freed with free; null when the image could not be had
    int width, height, channels;
};

// Grey (1 channel) or grey and alpha (2) as RGB or RGBA in a new buffer, grey copied into red,
// green and blue. Done here rather than by stb_image, whose own conversion of 16-bit PNM
// samples writes a buffer of 8-bit size and then reads twice that.
uint8_t* expandGrey(const uint8_t* pixels, int width, int height, int channels) {
    const size_t count = static_cast<size_t>(width) * height;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(count * (channels + 2)));
    if (!out) return nullptr;
    uint8_t* to = out;
    for (size_t i = 0; i < count; ++i, pixels += channels) {
        *to++ = pixels[0];
        *to++ = pixels[0];
        *to++ = pixels[0];
        if (channels == 2) *to++ = pixels[1];
    }
    return out;
}

// Decodes an image entry keeping its channels; one- and two-channel images become RGB and
// RGBA (the upload takes 3 or 4). A missing, undecodable or oversized image is null with a
// message: its texture stays empty.
DecodedImage decodeImageEntry(BuildContext* build, const char* record_kind, uint32_t record, const char* entry_name) {
    DecodedImage image{nullptr, 0, 0, 0};
    uint32_t size = 0;
    uint8_t* bytes = packageReadEntry(build->package, entry_name, &size);
    const char* fault = nullptr;
    int width = 0, height = 0, channels = 0;
    if (!bytes)
        fault = "is missing";
    else if (!imageReadHeader(bytes, size, &width, &height, &channels))
        fault = "cannot be decoded";
    else if (width > kImageSideLimit || height > kImageSideLimit)
        fault = "is too large";
    if (!fault) {
        image.pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 0);
        if (image.pixels && channels < 3) {
            uint8_t* expanded = expandGrey(image.pixels, width, height, channels);
            stbi_image_free(image.pixels);
            image.pixels = expanded;
            channels += 2;
        }
        if (!image.pixels) fault = "cannot be decoded";
        image.width = width;
        image.height = height;
        image.channels = channels;
    }
    std::free(bytes);
    if (fault)
        logLine("%s: %s %u: image \"%s\" %s: the texture stays empty", build->document_name, record_kind, record,
                entry_name, fault);
    return image;
}

int resolutionSide(const TiXmlElement* element) {
    if (attributeIs(element, "resolution", "64x64")) return 64;
    if (attributeIs(element, "resolution", "128x128")) return 128;
    if (attributeIs(element, "resolution", "256x256")) return 256;
    return 512;
}

}   // namespace

// A texture graph node: kind, name, source (first child), then by kind the layer, an "input"
// child, a run of "output" children and the parameters.
void readTextureNode(TextureNode* node, const TiXmlElement* element) {
    node->kind = static_cast<uint8_t>(attributeInteger(element, "type"));
    copyName(node->name, sizeof(node->name), element->Attribute("name"));
    node->state = kNodePending;
    const TiXmlElement* child = element->FirstChildElement();
    node->source = static_cast<uint32_t>(readInteger(elementText(child)));
    child = child->NextSiblingElement();
    if (node->kind == kNodeOutput) {
        createOutputTexture(node);
        node->layer_id = 0;
        return;
    }
    node->layer_id = node->kind <= 200 ? static_cast<int32_t>(attributeInteger(element, "layer_id")) : 0;
    if (child && elementNamed(child, "input")) {
        node->input = static_cast<uint32_t>(readInteger(elementText(child)));
        child = child->NextSiblingElement();
    }
    for (; child && elementNamed(child, "output") && node->output_count < kNodeOutputs;
         child = child->NextSiblingElement())
        node->outputs[node->output_count++] = static_cast<uint32_t>(readInteger(elementText(child)));
    for (int count = 0; child && count < kNodeParams; child = child->NextSiblingElement())
        node->params[count++] = static_cast<float>(readReal(elementText(child)));
}

// A generated texture: size, depth and curves from the element, then its first image at time 0.
void readGeneratedTexture(BuildContext* build, GeneratedTexture* texture, const TiXmlElement* element) {
    copyName(texture->name, sizeof(texture->name), element->Attribute("name"));
    texture->kind = static_cast<int32_t>(attributeInteger(element, "type"));
    texture->last_time = 0xFFFF;
    texture->width = texture->height = resolutionSide(element);
    texture->bpp = attributeIs(element, "bpp", "8") ? 8 : 24;
    int count = 0;
    for (const TiXmlElement* child = element->FirstChildElement();
         child && elementNamed(child, "p") && count < kGeneratedCurves; child = child->NextSiblingElement())
        texture->curves[count++] = static_cast<uint32_t>(readInteger(elementText(child)));
    texture->state = createGeneratorState(texture->kind, texture->width, texture->height, texture->bpp);

    // Values at time 0, up to the kind's parameter count or the first curve handle 0; a handle
    // that names no curve gives 0, and values the run does not give are 0.
    float values[kGeneratedCurves] = {};
    int used = texture->kind >= 0 && texture->kind < 5 ? kGeneratedTextureKinds[texture->kind].param_count : 0;
    for (int i = 0; i < used && i < kGeneratedCurves && texture->curves[i] != 0; ++i) {
        Curve* curve = tableRecord<Curve>(build->set->curves, texture->curves[i]);
        values[i] = curve ? curveEvaluate(curve, 0) : 0.0f;
    }

    createGeneratedTexture(texture, values, build->mode == kBuildDemo && build->caps->pbo);
}

void readImageTexture(BuildContext* build, ImageTexture* texture, const TiXmlElement* element, uint32_t position) {
    DecodedImage image = decodeImageEntry(build, "image texture", position, element->Attribute("filename"));
    texture->width = image.width;
    texture->height = image.height;
    texture->channels = image.channels;
    renderGlGenTextures(1, &texture->gl_texture);
    if (!image.pixels) return;
    renderGlBindTexture(GL_TEXTURE_2D, texture->gl_texture);
    uploadImage(GL_TEXTURE_2D, image.width, image.height, image.channels, image.pixels);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    buildMipmaps(image.width, image.height, image.pixels, image.channels);
    std::free(image.pixels);
}

void readCubeMap(BuildContext* build, CubeMap* cube, const TiXmlElement* element, uint32_t position) {
    static const char* const kFaces[6] = {"xp", "xn", "yp", "yn", "zp", "zn"};
    renderGlGenTextures(1, &cube->gl_texture);
    int present = 0;
    bool alike = true;
    for (int f = 0; f < 6; ++f) {
        const char* name = element->Attribute(kFaces[f]);
        if (!*name) continue;
        DecodedImage face = decodeImageEntry(build, "cube map", position, name);
        if (!face.pixels) continue;
        if (present > 0 &&
            (face.width != cube->width || face.height != cube->height || face.channels != cube->channels))
            alike = false;
        cube->faces[f] = face.pixels;
        cube->width = face.width;
        cube->height = face.height;
        cube->channels = face.channels;
        ++present;
    }
    // Every face is uploaded with the size of the last one: faces that differ are not uploaded.
    if (present == 6 && !alike)
        logLine("%s: cube map %u: faces differ in size or channels: the cube map has no image", build->document_name,
                position);
    if (present == 6 && alike && build->caps->cube_map) {
        renderGlBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cube->gl_texture);
        for (int f = 0; f < 6; ++f)
            uploadImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + f, cube->width, cube->height, cube->channels,
                        cube->faces[f]);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    } else if (present == 6 && alike) {
        renderGlBindTexture(GL_TEXTURE_2D, cube->gl_texture);
        uploadImage(GL_TEXTURE_2D, cube->width, cube->height, cube->channels, cube->faces[5]);
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    for (uint8_t*& face : cube->faces) {
        std::free(face);
        face = nullptr;
    }
}

void readTextureLayer(BuildContext* build, const TiXmlElement* element) {
    TextureLayer layer{};
    layer.kind = static_cast<int32_t>(attributeInteger(element, "type"));
    int count = 0;
    for (const TiXmlElement* value = element->FirstChildElement(); value && count < kLayerValues;
         value = value->NextSiblingElement())
        layer.values[count++] = static_cast<float>(readReal(elementText(value)));
    layer.image = static_cast<uint8_t*>(allocateOrAbort(kLayerImageBytes));
    generateLayer(&layer, kLayerSize);
    build->layers.push_back(layer);
}

void readTextureRef(TextureRef* reference, const TiXmlElement* element) {
    reference->kind = static_cast<uint8_t>(attributeInteger(element, "type"));
    reference->id = static_cast<int32_t>(attributeInteger(element, "id"));
}

void buildTextureNodes(BuildContext* build) {
    buildTextureGraph(build->set->texture_nodes, build->layers.data(), static_cast<int>(build->layers.size()),
                      kLayerSize);
    for (TextureLayer& layer : build->layers) std::free(layer.image);
    build->layers.clear();
}

}   // namespace qx
