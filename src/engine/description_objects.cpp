// Mesh, curve, light, material and model sections of a description (sections 2, 3, 4, 9, 10).
#include "render_gl.h"

#include <cstdlib>

#include "description_local.h"
#include "models.h"
#include "log.h"

namespace qx {
namespace {

// Creates one buffer object, copies bytes of data into it and leaves it bound to target, so the
// caller has to unbind when it has made its last one.
GLuint makeBuffer(GLenum target, size_t bytes, const void* data) {
    GLuint name = 0;
    renderGlGenBuffers(1, &name);
    renderGlBindBuffer(target, name);
    renderGlBufferData(target, static_cast<GLsizeiptrARB>(bytes), data, GL_STATIC_DRAW_ARB);
    return name;
}

// Points the mesh into its checked file: the arrays are used in place. The content starts
// kMeshContentOffset bytes into data so that they are 4-byte aligned.
void meshFromFile(Mesh* mesh, const MeshFile& file) {
    // Every pointer set below leads into the file's one allocation, so none of them may be freed
    // alone; only data can be. With V = 10 and T = 2 the content holds positions at 5, texture
    // coordinates at 125 and 205, normals at 285 and indices at 405.
    uint8_t* content = file.data + kMeshContentOffset;
    MeshLayout layout{};
    // Room for an error text that is not looked at here; the call is made for the layout it fills
    // in.
    char unused[8];
    meshFileLayout(content, file.size, &layout, unused, sizeof(unused));   // the check has accepted it
    const uint32_t vertices = layout.vertex_count;
    mesh->data = file.data;
    mesh->vertex_count = vertices;
    mesh->positions = reinterpret_cast<float*>(content + 5);
    mesh->texcoords[0] = reinterpret_cast<float*>(content + 5 + 12 * vertices);
    mesh->texcoord_sets = 1;
    for (uint32_t set = 1; set < layout.texcoord_sets; ++set) {
        mesh->texcoords[set] = reinterpret_cast<float*>(content + 5 + (12 + 8 * set) * vertices);
        mesh->texcoord_sets = static_cast<uint8_t>(set + 1);
    }
    mesh->normals = reinterpret_cast<float*>(content + 5 + (12 + 8 * layout.texcoord_sets) * vertices);
    mesh->indices = reinterpret_cast<uint32_t*>(content + layout.arrays);
    mesh->index_count = layout.index_count;
}

void uploadMeshBuffers(Mesh* mesh) {
    // Widened to size_t so that the byte counts below are not computed in 32 bits. A position or
    // normal takes 12 bytes, a texture coordinate pair 8.
    size_t vertices = mesh->vertex_count;
    mesh->vbo_positions = makeBuffer(GL_ARRAY_BUFFER_ARB, 12 * vertices, mesh->positions);
    for (int set = 0; set < mesh->texcoord_sets; ++set)
        mesh->vbo_texcoords[set] = makeBuffer(GL_ARRAY_BUFFER_ARB, 8 * vertices, mesh->texcoords[set]);
    mesh->vbo_normals = makeBuffer(GL_ARRAY_BUFFER_ARB, 12 * vertices, mesh->normals);
    mesh->vbo_indices =
        makeBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 4 * static_cast<size_t>(mesh->index_count), mesh->indices);
    // While a buffer stays bound, OpenGL takes array pointers as offsets into it, which would
    // break later drawing from client memory.
    renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

}   // namespace

void readMesh(BuildContext* build, Mesh* mesh, const TiXmlElement* element, uint32_t position) {
    // A reference, because ownership is handed over below by clearing the entry in the build's own
    // list; position counts from 1, the list from 0.
    MeshFile& file = build->meshes[position - 1];
    if (!file.data) {
        logLine("%s: mesh %u: mesh file \"%s\" is missing: the mesh is empty", build->document_name, position,
                element->Attribute("filename"));
        return;
    }
    meshFromFile(mesh, file);
    file.data = nullptr;   // the mesh owns it now
    // Comes after meshFromFile because the upload reads the pointers set there. Without buffer
    // objects the arrays in the file's memory are all the mesh has.
    if (build->mode == kBuildDemo && build->caps->vbo) uploadMeshBuffers(mesh);
}

void readCurve(Curve* curve, const TiXmlElement* element) {
    curve->kind = static_cast<uint8_t>(attributeInteger(element, "type"));
    curve->loop_mode = static_cast<uint8_t>(attributeInteger(element, "loop_type"));
    curve->loop_begin = static_cast<float>(attributeReal(element, "loop_begin"));
    curve->loop_end = static_cast<float>(attributeReal(element, "loop_end"));
    curve->cached_time = 0xFFFFFFFFu;
    // segment_count is both the write index and the limit, so it has to start at 0 in the cleared
    // record. Segments past kCurveSegments are ignored.
    for (const TiXmlElement* segment = element->FirstChildElement(); segment && curve->segment_count < kCurveSegments;
         segment = segment->NextSiblingElement()) {
        int n = curve->segment_count;
        curve->segment_kinds[n] = static_cast<int32_t>(attributeInteger(segment, "type"));
        curve->segment_lengths[n] = static_cast<int32_t>(attributeInteger(segment, "length"));
        // The number of values is not stored: slots a short segment does not fill keep what the
        // cleared record held.
        int count = 0;
        for (const TiXmlElement* value = segment->FirstChildElement(); value && count < kSegmentValues;
             value = value->NextSiblingElement())
            curve->segment_values[n][count++] = static_cast<float>(readReal(elementText(value)));
        curve->segment_count = static_cast<uint8_t>(n + 1);
    }
}

void readLight(Light* light, const TiXmlElement* element) {
    // Three groups (ambient, diffuse, position) of three Params each. Their flags: ambient
    // and diffuse from bit 0x80 of byte 0 on, position from bit 0x80 of byte 1 on.
    uint32_t n = 0;
    // Groups and params are followed without null tests, so three groups of three params must be
    // present. n runs on across groups: the last param of the second group is n = 5.
    const TiXmlElement* group = element->FirstChildElement();
    for (int g = 0; g < 3; ++g, group = group->NextSiblingElement()) {
        const TiXmlElement* param = group->FirstChildElement();
        for (int p = 0; p < 3; ++p, ++n, param = param->NextSiblingElement()) {
            bool animated = paramAnimated(param, kMarkDynamic);
            light->values[n] = paramWord(param, animated);
            if (animated) paramSetFlag(light->dynamic, lightFlagIndex(n));
        }
    }
}

void readMaterial(Material* material, const TiXmlElement* element) {
    material->type = static_cast<uint32_t>(attributeInteger(element, "type"));
    const TiXmlElement* child = element->FirstChildElement();
    // The leading "p" children fill the params in order, and the first child of another name ends
    // them. The reference loop goes on from that same child.
    for (uint32_t n = 0; child && elementNamed(child, "p") && n < kMaterialParams;
         ++n, child = child->NextSiblingElement()) {
        // Unlike a light's param, one whose type is neither "static" nor "dynamic" counts as
        // animated here.
        bool animated = paramAnimated(child, kMarkStatic);
        material->params[n] = paramWord(child, animated);
        if (animated) paramSetFlag(material->dynamic, n);
    }
    // r advances only on a match, so other elements use up no slot: texture, p, light fill
    // references 0 and 1.
    for (int r = 0; child && r < kMaterialRefs; child = child->NextSiblingElement()) {
        if (elementNamed(child, "texture") || elementNamed(child, "light"))
            material->references[r++] = static_cast<uint32_t>(attributeInteger(child, "value"));
    }
}

void readModel(Genmesh* model, const TiXmlElement* element) {
    model->kind = static_cast<int32_t>(attributeInteger(element, "type"));
    // Needs the kind stored just above.
    buildModel(model->kind, &model->state, &model->mesh);
    int count = 0;
    for (const TiXmlElement* child = element->FirstChildElement();
         child && elementNamed(child, "p") && count < kModelCurves; child = child->NextSiblingElement())
        model->curves[count++] = static_cast<uint32_t>(readInteger(elementText(child)));
}

}   // namespace qx
