// Texture layer graph: nodes that combine layers and each other's images, evaluated once in
// dependency order while a description is read; Output nodes upload their image with mipmaps.
#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "textures.h"
#include "textures_local.h"

namespace qx {

namespace {

// ---------------------------------------------------------------------------------------------
// Per-byte kinds. Each computes in float as the kind's formula reads and converts through the
// clamps below, written so that the compiler can run them over many bytes at once.
// ---------------------------------------------------------------------------------------------

// trunc(x) clamped to 0..255; NaN gives 0.
inline uint8_t clampByte(float x) {
    x = x > 0.0f ? x : 0.0f;
    x = x < 255.0f ? x : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(x));
}

// trunc(x) as a 32-bit integer (NaN 0, saturating), limited above to 256: enough to tell
// "more than 255" while keeping the low 8 bits of everything below.
inline int32_t truncTo256(float x) {
    x = x == x ? x : 0.0f;
    x = x > -2147483648.0f ? x : -2147483648.0f;
    x = x < 256.0f ? x : 256.0f;
    return static_cast<int32_t>(x);
}

// 255 when v > 255, otherwise the low 8 bits of v.
inline uint8_t wrapOrFull(int32_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v & 255); }

void nodeAdd(const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = clampByte(f * static_cast<float>(a[i]) + g * static_cast<float>(b[i]));
}

void nodeMultiplyWrap(const uint8_t* a, const uint8_t* b, float f, uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = wrapOrFull(truncTo256(f * static_cast<float>(a[i]) * static_cast<float>(b[i])));
}

void nodeMultiplyClamp(const uint8_t* a, const uint8_t* b, float f, uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = clampByte(f * static_cast<float>(a[i]) * static_cast<float>(b[i]));
}

void nodeMaximum(const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        int32_t va = truncTo256(f * static_cast<float>(a[i]));
        int32_t vb = truncTo256(g * static_cast<float>(b[i]));
        out[i] = wrapOrFull(va > vb ? va : vb);
    }
}

void nodeMinimum(const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        int32_t va = truncTo256(f * static_cast<float>(a[i]));
        int32_t vb = truncTo256(g * static_cast<float>(b[i]));
        out[i] = wrapOrFull(va < vb ? va : vb);
    }
}

void nodeInvert(const uint8_t* a, uint8_t* out, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(255 - a[i]);
}

void nodeScale(const uint8_t* a, float f, uint8_t* out, int bytes) {
    // One input byte, one factor: the 256 possible results are computed once.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = wrapOrFull(truncTo256(f * static_cast<float>(v)));
    for (int i = 0; i < bytes; ++i) out[i] = table[a[i]];
}

// ---------------------------------------------------------------------------------------------
// Neighbourhood kinds: they write a separate result image (the input may be the node itself).
// ---------------------------------------------------------------------------------------------

void nodeOffset(const uint8_t* a, float f, float g, int n, uint8_t* out) {
    const int32_t dy = texWrap(texTrunc32(f), n);
    const int32_t dx = texWrap(texTrunc32(g), n);
    const size_t row_bytes = static_cast<size_t>(3) * n;
    for (int y = 0; y < n; ++y) {
        const uint8_t* row = a + row_bytes * ((y + dy) % n);
        uint8_t* dst = out + row_bytes * y;
        std::memcpy(dst, row + 3 * dx, static_cast<size_t>(3) * (n - dx));
        std::memcpy(dst + 3 * (n - dx), row, static_cast<size_t>(3) * dx);
    }
}

// u wrapped into [0, n), the fractional part kept. Non-finite positions read as 0.
inline float wrapPosition(float u, float n) {
    if (u >= 0.0f && u < n) return u;
    if (u >= n && u < 2.0f * n) return u - n;   // exact
    if (!std::isfinite(u)) return 0.0f;
    float r = std::fmod(u, n);
    if (r < 0.0f) r += n;
    if (r >= n) r -= n;   // a tiny negative remainder plus n can round up to n
    return r;
}

// |trunc(v)| as the float it is multiplied as (|INT32_MIN| is 2^31 like INT32_MAX in float).
inline float absTrunc(float v) {
    int64_t t = texTrunc32(v);
    return static_cast<float>(t < 0 ? -t : t);
}

void nodeRipple(const uint8_t* a, const float* params, int n, uint8_t* out) {
    const float ax = params[0];
    const float ay = params[1];
    const float fa = absTrunc(params[2]);
    const float fb = absTrunc(params[3]);
    const float fn = static_cast<float>(n);
    // The horizontal displacement depends on the row, the vertical one on the column.
    std::vector<float> row_shift(n), column_shift(n);
    for (int y = 0; y < n; ++y) {
        float sx = cosLookup(texTrunc32(fb * (static_cast<float>(y) / fn) * 4096.0f));
        row_shift[y] = fn * sx * ax;
    }
    for (int x = 0; x < n; ++x) {
        float sy = cosLookup(texTrunc32(fa * (static_cast<float>(x) / fn) * 4096.0f));
        column_shift[x] = fn * sy * ay;
    }
    for (int y = 0; y < n; ++y) {
        uint8_t* dst = out + static_cast<size_t>(3) * n * y;
        const float shift_u = row_shift[y];
        for (int x = 0; x < n; ++x) {
            float u = wrapPosition(shift_u + static_cast<float>(x), fn);
            float v = wrapPosition(column_shift[x] + static_cast<float>(y), fn);
            int x0 = static_cast<int>(std::floor(u));
            int y0 = static_cast<int>(std::floor(v));
            int x1 = x0 + 1 == n ? 0 : x0 + 1;
            int y1 = y0 + 1 == n ? 0 : y0 + 1;
            float fx = u - static_cast<float>(x0);
            float fy = v - static_cast<float>(y0);
            float gx = 1.0f - fx;
            float gy = 1.0f - fy;
            float w00 = std::sqrt(fx * fx + fy * fy);
            float w10 = std::sqrt(gx * gx + fy * fy);
            float w01 = std::sqrt(fx * fx + gy * gy);
            float w11 = std::sqrt(gx * gx + gy * gy);
            float s = w00 + w10 + w01 + w11;
            const uint8_t* p00 = a + 3 * (static_cast<size_t>(n) * y0 + x0);
            const uint8_t* p10 = a + 3 * (static_cast<size_t>(n) * y0 + x1);
            const uint8_t* p01 = a + 3 * (static_cast<size_t>(n) * y1 + x0);
            const uint8_t* p11 = a + 3 * (static_cast<size_t>(n) * y1 + x1);
            for (int c = 0; c < 3; ++c) {
                float sum = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
                dst[3 * x + c] = clampByte(sum / s);
            }
        }
    }
}

// 3 x 3 weighted sums with wrap-around at every edge, each channel apart; map turns the
// integer sum into the result byte. Weights are [row y - 1, y, y + 1][column x - 1, x, x + 1].
template <typename Map>
void convolve3x3(const uint8_t* a, int n, const int weights[9], Map map, uint8_t* out) {
    const int row_bytes = 3 * n;
    for (int y = 0; y < n; ++y) {
        const uint8_t* rows[3] = {a + static_cast<size_t>(row_bytes) * ((y + n - 1) % n),
                                  a + static_cast<size_t>(row_bytes) * y,
                                  a + static_cast<size_t>(row_bytes) * ((y + 1) % n)};
        uint8_t* dst = out + static_cast<size_t>(row_bytes) * y;
        // Interior bytes: neighbours are 3 bytes to either side.
        for (int i = 3; i < row_bytes - 3; ++i) {
            int s = 0;
            for (int r = 0; r < 3; ++r)
                s += weights[3 * r] * rows[r][i - 3] + weights[3 * r + 1] * rows[r][i] + weights[3 * r + 2] * rows[r][i + 3];
            dst[i] = map(s);
        }
        // The first and last pixel wrap to the other end of the row.
        const int edges[2] = {0, n - 1};
        for (int e = 0; e < (n > 1 ? 2 : 1); ++e) {
            int x = edges[e];
            int left = 3 * ((x + n - 1) % n), mid = 3 * x, right = 3 * ((x + 1) % n);
            for (int c = 0; c < 3; ++c) {
                int s = 0;
                for (int r = 0; r < 3; ++r)
                    s += weights[3 * r] * rows[r][left + c] + weights[3 * r + 1] * rows[r][mid + c] +
                         weights[3 * r + 2] * rows[r][right + c];
                dst[mid + c] = map(s);
            }
        }
    }
}

void nodeBlur(const uint8_t* a, int n, uint8_t* out) {
    static const int kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    convolve3x3(a, n, kOnes, [](int s) { return static_cast<uint8_t>(static_cast<int32_t>(s * 0.111111111)); }, out);
}

const int kEmbossKernels[4][9] = {
    {-2, -1, 0, -1, 1, 1, 0, 1, 2},
    {0, -1, -2, 1, 1, -1, 2, 1, 0},
    {2, 1, 0, 1, 1, -1, 0, -1, -2},
    {0, 1, 2, -1, 1, 1, -2, -1, 0},
};

void nodeEmboss(const uint8_t* a, float f, int n, uint8_t* out) {
    int32_t d = texTrunc32(f);
    d = d < 1 ? 1 : (d > 4 ? 4 : d);
    convolve3x3(a, n, kEmbossKernels[d - 1],
                [](int s) { return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s)); }, out);
}

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

TextureNode* nodeAt(const ObjectTable* nodes, uint32_t handle) {
    return handle ? static_cast<TextureNode*>(tableGet(handle, nodes)) : nullptr;
}

// An input is ready when it is none, names nothing (it reads as black) or is Done.
bool inputReady(const ObjectTable* nodes, uint32_t handle) {
    const TextureNode* input = nodeAt(nodes, handle);
    return !input || input->state == kNodeDone;
}

// A zero image made on first use by one evaluation and freed at its end.
struct BlackImage {
    uint8_t* pixels = nullptr;   // n * n * 3 zero bytes, or null until asked for
    size_t bytes = 0;            // size to allocate
    const uint8_t* get() {
        if (!pixels) pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
        return pixels;
    }
    ~BlackImage() { std::free(pixels); }
};

const uint8_t* inputImage(const ObjectTable* nodes, uint32_t handle, BlackImage* black) {
    const TextureNode* input = nodeAt(nodes, handle);
    return input && input->pixels ? input->pixels : black->get();
}

const uint8_t* layerImage(const TextureLayer* layers, int layer_count, int32_t layer_id, BlackImage* black) {
    if (!layers || layer_id < 0 || layer_id >= layer_count || !layers[layer_id].image) return black->get();
    return layers[layer_id].image;
}

void uploadOutput(TextureNode* node, int n) {
    if (!node->gl_texture) return;
    glBindTexture(GL_TEXTURE_2D, node->gl_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, (3 * n) % 4 == 0 ? 4 : 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, node->pixels);
    buildMipmaps(static_cast<uint32_t>(n), static_cast<uint32_t>(n), node->pixels, 3);
}

// Steps 1 to 5 of a node's evaluation: its image by kind, then Done.
void computeTextureNode(const ObjectTable* nodes, const TextureLayer* layers, int layer_count, int n,
                        TextureNode* node) {
    const size_t bytes = static_cast<size_t>(3) * n * n;
    const int count = static_cast<int>(bytes);
    if (!node->pixels) node->pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
    BlackImage black;
    black.bytes = bytes;
    const float f = node->params[0];
    const float g = node->params[1];
    uint8_t* out = node->pixels;
    switch (node->kind) {
        case kNodeAddLayer:
            nodeAdd(inputImage(nodes, node->source, &black), layerImage(layers, layer_count, node->layer_id, &black),
                    f, g, out, count);
            break;
        case kNodeMultiplyLayer:
            nodeMultiplyWrap(inputImage(nodes, node->source, &black),
                             layerImage(layers, layer_count, node->layer_id, &black), f, out, count);
            break;
        case kNodeMaximumLayer:
            nodeMaximum(inputImage(nodes, node->source, &black),
                        layerImage(layers, layer_count, node->layer_id, &black), f, g, out, count);
            break;
        case kNodeMinimumLayer:
            nodeMinimum(inputImage(nodes, node->source, &black),
                        layerImage(layers, layer_count, node->layer_id, &black), f, g, out, count);
            break;
        case kNodeInvert: nodeInvert(inputImage(nodes, node->source, &black), out, count); break;
        case kNodeMultiply: nodeScale(inputImage(nodes, node->source, &black), f, out, count); break;
        case kNodeOffset:
        case kNodeRipple:
        case kNodeBlur:
        case kNodeEmboss: {
            const uint8_t* a = inputImage(nodes, node->source, &black);
            uint8_t* result = static_cast<uint8_t*>(std::malloc(bytes));
            if (node->kind == kNodeOffset)
                nodeOffset(a, f, g, n, result);
            else if (node->kind == kNodeRipple)
                nodeRipple(a, node->params, n, result);
            else if (node->kind == kNodeBlur)
                nodeBlur(a, n, result);
            else
                nodeEmboss(a, f, n, result);
            std::memcpy(out, result, bytes);
            std::free(result);
            break;
        }
        case kNodeAdd2:
            nodeAdd(inputImage(nodes, node->source, &black), inputImage(nodes, node->input, &black), f, g, out, count);
            break;
        case kNodeMul2:
            nodeMultiplyClamp(inputImage(nodes, node->source, &black), inputImage(nodes, node->input, &black), f,
                              out, count);
            break;
        case kNodeMax2:
            nodeMaximum(inputImage(nodes, node->source, &black), inputImage(nodes, node->input, &black), f, g, out,
                        count);
            break;
        case kNodeMin2:
            nodeMinimum(inputImage(nodes, node->source, &black), inputImage(nodes, node->input, &black), f, g, out,
                        count);
            break;
        case kNodeOutput: {
            const uint8_t* a = inputImage(nodes, node->source, &black);
            if (a != out) std::memcpy(out, a, bytes);
            uploadOutput(node, n);
            break;
        }
        default:
            // Unknown kinds compute nothing: the image stays as it was (black when new).
            break;
    }
    node->state = kNodeDone;
}

}  // namespace

void createOutputTexture(TextureNode* node) {
    GLuint name = 0;
    glGenTextures(1, &name);
    node->gl_texture = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kLayerSize, kLayerSize, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

void markTextureDescendants(ObjectTable* nodes, TextureNode* node) {
    // Depth first along outputs. A node already Waiting has had (or is having) its descendants
    // marked, so it is not entered again: a cycle ends and shared descendants cost one visit.
    struct Frame {
        TextureNode* node;   // node whose outputs are being marked
        int next;            // next output index
    };
    std::vector<Frame> stack;
    stack.push_back({node, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->output_count) {
            stack.pop_back();
            continue;
        }
        TextureNode* output = nodeAt(nodes, top.node->outputs[top.next++]);
        if (!output || output->state == kNodeWaiting) continue;
        output->state = kNodeWaiting;
        stack.push_back({output, 0});
    }
}

void evaluateTextureNode(ObjectTable* nodes, const TextureLayer* layers, int layer_count, int n, TextureNode* node) {
    // Depth first: after a node is Done, each consumer whose inputs are all Done is evaluated
    // at once, and its own consumers before the next one. A consumer already Done is not
    // evaluated again; in a graph without cycles its image could only come out the same, and
    // with a cycle this is what makes the evaluation end.
    struct Frame {
        TextureNode* node;   // node whose consumers are being visited
        int next;            // next output index
    };
    computeTextureNode(nodes, layers, layer_count, n, node);
    std::vector<Frame> stack;
    stack.push_back({node, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->output_count) {
            stack.pop_back();
            continue;
        }
        TextureNode* consumer = nodeAt(nodes, top.node->outputs[top.next++]);
        if (!consumer || consumer->state == kNodeDone) continue;
        if (!inputReady(nodes, consumer->source) || !inputReady(nodes, consumer->input)) continue;
        consumer->state = kNodePending;
        computeTextureNode(nodes, layers, layer_count, n, consumer);
        stack.push_back({consumer, 0});
    }
}

void buildTextureGraph(ObjectTable* nodes, const TextureLayer* layers, int layer_count, int n) {
    if (!nodes || n <= 0) return;
    for (uint32_t p = 1; p <= nodes->count; ++p) {
        TextureNode* node = static_cast<TextureNode*>(tableGetAt(p, nodes));
        if (node && node->state == kNodePending) markTextureDescendants(nodes, node);
    }
    bool found = true;
    while (found) {
        found = false;
        for (uint32_t p = 1; p <= nodes->count; ++p) {
            TextureNode* node = static_cast<TextureNode*>(tableGetAt(p, nodes));
            if (node && node->state == kNodePending) {
                found = true;
                evaluateTextureNode(nodes, layers, layer_count, n, node);
            }
        }
    }
}

}  // namespace qx
