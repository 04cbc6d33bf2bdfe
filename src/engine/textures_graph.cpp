// Texture layer graph: nodes that combine layers and each other's images, evaluated once in
// dependency order while a description is read; Output nodes upload their image with mipmaps.
#include "render_gl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "textures.h"
#include "textures_local.h"

namespace qx {

namespace {

// trunc(x) clamped to 0..255; NaN gives 0.
inline uint8_t clampByte(float x) {
    x = x > 0.0f ? x : 0.0f;
    x = x < 255.0f ? x : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(x));
}

// ---------------------------------------------------------------------------------------------
// Neighbourhood kinds: they write into an image other than their input.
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

// One "Ripple" pixel from its unwrapped sample position (u, v).
inline void ripplePixel(const uint8_t* a, int n, float fn, float u, float v, uint8_t* dst) {
    u = wrapPosition(u, fn);
    v = wrapPosition(v, fn);
    const int x0 = static_cast<int>(u);   // u and v are not negative: truncation is floor
    const int y0 = static_cast<int>(v);
    const int x1 = x0 + 1 == n ? 0 : x0 + 1;
    const int y1 = y0 + 1 == n ? 0 : y0 + 1;
    const float fx = u - static_cast<float>(x0);
    const float fy = v - static_cast<float>(y0);
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    const float w00 = std::sqrt(fx * fx + fy * fy);
    const float w10 = std::sqrt(gx * gx + fy * fy);
    const float w01 = std::sqrt(fx * fx + gy * gy);
    const float w11 = std::sqrt(gx * gx + gy * gy);
    const float s = w00 + w10 + w01 + w11;
    const uint8_t* p00 = a + 3 * (static_cast<size_t>(n) * y0 + x0);
    const uint8_t* p10 = a + 3 * (static_cast<size_t>(n) * y0 + x1);
    const uint8_t* p01 = a + 3 * (static_cast<size_t>(n) * y1 + x0);
    const uint8_t* p11 = a + 3 * (static_cast<size_t>(n) * y1 + x1);
    for (int c = 0; c < 3; ++c) {
        float sum = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
        dst[c] = clampByte(sum / s);
    }
}

#ifdef QX_TEXTURES_AVX2

// Channel c (0..2) of gathered R, G, B, x words as floats.
QX_AVX2 __m256 rippleChannel(__m256i words, int c) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, 8 * c), _mm256_set1_epi32(255)));
}

// Positions in [-n, 2n) wrapped into [0, n) exactly as wrapPosition does.
QX_AVX2 __m256 rippleWrap(__m256 u, __m256 fn) {
    u = _mm256_add_ps(u, _mm256_and_ps(fn, _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_LT_OQ)));
    return _mm256_sub_ps(u, _mm256_and_ps(fn, _mm256_cmp_ps(u, fn, _CMP_GE_OQ)));
}

// R, G, B (and one more byte) of eight pixels (row + column, row already times n) as words. The
// image's last pixel is read from one byte earlier and shifted, so nothing past it is touched.
QX_AVX2 __m256i rippleGather(const int* base, __m256i row, __m256i column, __m256i last) {
    __m256i offset = _mm256_mullo_epi32(_mm256_add_epi32(row, column), _mm256_set1_epi32(3));
    __m256i at_end = _mm256_cmpeq_epi32(offset, last);
    offset = _mm256_add_epi32(offset, at_end);   // -1 where the word would run past the image
    __m256i words = _mm256_i32gather_epi32(base, offset, 1);
    return _mm256_srlv_epi32(words, _mm256_and_si256(at_end, _mm256_set1_epi32(8)));
}

// Columns [0, end) of row y, eight at a time, for rows whose positions all lie in [-n, 2n).
// line receives the row and has 4 bytes of room past it (each pixel is stored as a word that the
// next one overwrites).
__attribute__((target("avx2"))) void rippleRowAvx2(const uint8_t* a, int n, int y, float shift_u,
                                                   const float* column_shift, int end, uint8_t* line) {
    const __m256 fn = _mm256_set1_ps(static_cast<float>(n));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i vn = _mm256_set1_epi32(n);
    const __m256i last = _mm256_set1_epi32(3 * n * n - 3);
    const __m256 fy_row = _mm256_set1_ps(static_cast<float>(y));
    const int* base = reinterpret_cast<const int*>(a);
    for (int x = 0; x < end; x += 8) {
        __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256 u = rippleWrap(_mm256_add_ps(_mm256_set1_ps(shift_u), _mm256_cvtepi32_ps(xs)), fn);
        __m256 v = rippleWrap(_mm256_add_ps(_mm256_loadu_ps(column_shift + x), fy_row), fn);
        __m256i x0 = _mm256_cvttps_epi32(u);
        __m256i y0 = _mm256_cvttps_epi32(v);
        __m256i x1 = _mm256_add_epi32(x0, _mm256_set1_epi32(1));
        __m256i y1 = _mm256_add_epi32(y0, _mm256_set1_epi32(1));
        x1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(x1, vn), x1);
        y1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(y1, vn), y1);
        __m256 fx = _mm256_sub_ps(u, _mm256_cvtepi32_ps(x0));
        __m256 fy = _mm256_sub_ps(v, _mm256_cvtepi32_ps(y0));
        __m256 gx = _mm256_sub_ps(one, fx);
        __m256 gy = _mm256_sub_ps(one, fy);
        __m256 fx2 = _mm256_mul_ps(fx, fx), fy2 = _mm256_mul_ps(fy, fy);
        __m256 gx2 = _mm256_mul_ps(gx, gx), gy2 = _mm256_mul_ps(gy, gy);
        __m256 w00 = _mm256_sqrt_ps(_mm256_add_ps(fx2, fy2));
        __m256 w10 = _mm256_sqrt_ps(_mm256_add_ps(gx2, fy2));
        __m256 w01 = _mm256_sqrt_ps(_mm256_add_ps(fx2, gy2));
        __m256 w11 = _mm256_sqrt_ps(_mm256_add_ps(gx2, gy2));
        __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(w00, w10), w01), w11);
        __m256i row0 = _mm256_mullo_epi32(y0, vn), row1 = _mm256_mullo_epi32(y1, vn);
        __m256i c00 = rippleGather(base, row0, x0, last), c10 = rippleGather(base, row0, x1, last);
        __m256i c01 = rippleGather(base, row1, x0, last), c11 = rippleGather(base, row1, x1, last);
        __m256i pixel = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            __m256 sum = _mm256_mul_ps(w00, rippleChannel(c00, c));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(w10, rippleChannel(c10, c)));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(w01, rippleChannel(c01, c)));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(w11, rippleChannel(c11, c)));
            __m256 q = _mm256_div_ps(sum, s);
            q = _mm256_min_ps(_mm256_max_ps(q, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
            pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(_mm256_cvttps_epi32(q), 8 * c));
        }
        alignas(32) uint32_t words[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), pixel);
        for (int k = 0; k < 8; ++k) std::memcpy(line + 3 * (x + k), &words[k], 4);
    }
}

#endif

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
    bool columns_near = true;   // every v = column shift + y lies in [-n, 2n)
    for (int x = 0; x < n; ++x) {
        float sy = cosLookup(texTrunc32(fa * (static_cast<float>(x) / fn) * 4096.0f));
        column_shift[x] = fn * sy * ay;
        columns_near = columns_near && column_shift[x] >= -fn && column_shift[x] <= fn;
    }
#ifdef QX_TEXTURES_AVX2
    const bool vector_rows = texturesAvx2() && columns_near;
    std::vector<uint8_t> line(vector_rows ? static_cast<size_t>(3) * n + 4 : 0);
#endif
    for (int y = 0; y < n; ++y) {
        uint8_t* dst = out + static_cast<size_t>(3) * n * y;
        const float shift_u = row_shift[y];
        int x = 0;
#ifdef QX_TEXTURES_AVX2
        if (vector_rows && shift_u >= -fn && shift_u <= fn) {
            x = n / 8 * 8;
            rippleRowAvx2(a, n, y, shift_u, column_shift.data(), x, line.data());
            std::memcpy(dst, line.data(), static_cast<size_t>(3) * x);
        }
#endif
        for (; x < n; ++x)
            ripplePixel(a, n, fn, shift_u + static_cast<float>(x), column_shift[x] + static_cast<float>(y),
                        dst + 3 * x);
    }
}

// 3 x 3 weighted sums with wrap-around at every edge, each channel apart; Map turns the integer
// sum into the result byte. Kernel::w is [row y - 1, y, y + 1][column x - 1, x, x + 1], known at
// compile time so that the row loop runs many bytes at once.
template <typename Kernel, typename Map>
void convolve3x3(const uint8_t* a, int n, Map map, uint8_t* out) {
    constexpr const int* w = Kernel::w;
    const int row_bytes = 3 * n;
    for (int y = 0; y < n; ++y) {
        const uint8_t* up = a + static_cast<size_t>(row_bytes) * ((y + n - 1) % n);
        const uint8_t* mid = a + static_cast<size_t>(row_bytes) * y;
        const uint8_t* down = a + static_cast<size_t>(row_bytes) * ((y + 1) % n);
        uint8_t* dst = out + static_cast<size_t>(row_bytes) * y;
        // Interior bytes: neighbours are 3 bytes to either side.
        for (int i = 3; i < row_bytes - 3; ++i) {
            int s = w[0] * up[i - 3] + w[1] * up[i] + w[2] * up[i + 3] + w[3] * mid[i - 3] + w[4] * mid[i] +
                    w[5] * mid[i + 3] + w[6] * down[i - 3] + w[7] * down[i] + w[8] * down[i + 3];
            dst[i] = map(s);
        }
        // The first and last pixel wrap to the other end of the row.
        const int edges[2] = {0, n - 1};
        for (int e = 0; e < (n > 1 ? 2 : 1); ++e) {
            const int x = edges[e];
            const int l = 3 * ((x + n - 1) % n), m = 3 * x, r = 3 * ((x + 1) % n);
            for (int c = 0; c < 3; ++c) {
                int s = w[0] * up[l + c] + w[1] * up[m + c] + w[2] * up[r + c] + w[3] * mid[l + c] + w[4] * mid[m + c] +
                        w[5] * mid[r + c] + w[6] * down[l + c] + w[7] * down[m + c] + w[8] * down[r + c];
                dst[m + c] = map(s);
            }
        }
    }
}

struct BlurKernel {
    static constexpr int w[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// Emboss directions 1 to 4.
struct EmbossKernel1 {
    static constexpr int w[9] = {-2, -1, 0, -1, 1, 1, 0, 1, 2};
};
struct EmbossKernel2 {
    static constexpr int w[9] = {0, -1, -2, 1, 1, -1, 2, 1, 0};
};
struct EmbossKernel3 {
    static constexpr int w[9] = {2, 1, 0, 1, 1, -1, 0, -1, -2};
};
struct EmbossKernel4 {
    static constexpr int w[9] = {0, 1, 2, -1, 1, 1, -2, -1, 0};
};

// trunc(S * 0.111111111) for the sums 0..2295 of nine bytes.
struct BlurMap {
    uint8_t operator()(int s) const { return static_cast<uint8_t>(static_cast<int32_t>(s * 0.111111111)); }
};

struct EmbossMap {
    uint8_t operator()(int s) const { return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s)); }
};

void nodeBlur(const uint8_t* a, int n, uint8_t* out) { convolve3x3<BlurKernel>(a, n, BlurMap(), out); }

void nodeEmboss(const uint8_t* a, float f, int n, uint8_t* out) {
    int32_t d = texTrunc32(f);
    d = d < 1 ? 1 : (d > 4 ? 4 : d);
    switch (d) {
        case 1: convolve3x3<EmbossKernel1>(a, n, EmbossMap(), out); break;
        case 2: convolve3x3<EmbossKernel2>(a, n, EmbossMap(), out); break;
        case 3: convolve3x3<EmbossKernel3>(a, n, EmbossMap(), out); break;
        default: convolve3x3<EmbossKernel4>(a, n, EmbossMap(), out); break;
    }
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
    renderGlBindTexture(GL_TEXTURE_2D, node->gl_texture);
    renderGlPixelStorei(GL_UNPACK_ALIGNMENT, (3 * n) % 4 == 0 ? 4 : 1);
    renderGlTexImage2D(GL_TEXTURE_2D, 0, 3, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, node->pixels);
    buildMipmaps(static_cast<uint32_t>(n), static_cast<uint32_t>(n), node->pixels, 3);
}

// The per-byte operation of a per-byte kind.
ByteOp byteOpOf(uint8_t kind) {
    switch (kind) {
        case kNodeAddLayer: return kByteAdd;
        case kNodeMultiplyLayer: return kByteMultiplyWrap;
        case kNodeMaximumLayer: return kByteMaximum;
        case kNodeMinimumLayer: return kByteMinimum;
        case kNodeInvert: return kByteInvert;
        case kNodeMultiply: return kByteScale;
        case kNodeAdd2: return kByteAdd;
        case kNodeMul2: return kByteMultiplyClamp;
        case kNodeMax2: return kByteMaximum;
        default: return kByteMinimum;   // kNodeMin2
    }
}

// A node's own evaluation: its image by kind, then Done (its consumers are the caller's).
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
        case kNodeMultiplyLayer:
        case kNodeMaximumLayer:
        case kNodeMinimumLayer:
        case kNodeInvert:
        case kNodeMultiply:
        case kNodeAdd2:
        case kNodeMul2:
        case kNodeMax2:
        case kNodeMin2: {
            // The second image: the layer for 101..104, input B for 207..210, none otherwise.
            const uint8_t* second = nullptr;
            if (node->kind <= kNodeMinimumLayer)
                second = layerImage(layers, layer_count, node->layer_id, &black);
            else if (node->kind >= kNodeAdd2)
                second = inputImage(nodes, node->input, &black);
            textureBytesApply(byteOpOf(node->kind), inputImage(nodes, node->source, &black), second, f, g, out, count);
            break;
        }
        case kNodeOffset:
        case kNodeRipple:
        case kNodeBlur:
        case kNodeEmboss: {
            const uint8_t* a = inputImage(nodes, node->source, &black);
            // A node reading its own image works on a copy of the result.
            uint8_t* result = a == out ? static_cast<uint8_t*>(std::malloc(bytes)) : out;
            if (node->kind == kNodeOffset)
                nodeOffset(a, f, g, n, result);
            else if (node->kind == kNodeRipple)
                nodeRipple(a, node->params, n, result);
            else if (node->kind == kNodeBlur)
                nodeBlur(a, n, result);
            else
                nodeEmboss(a, f, n, result);
            if (result != out) {
                std::memcpy(out, result, bytes);
                std::free(result);
            }
            break;
        }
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

// Depth first along outputs from start, with a stack of its own (chains may be thousands of
// nodes long): visit is called for each existing output in order and returns true to go on into
// that node's outputs before the next one.
template <typename Visit>
void walkOutputs(const ObjectTable* nodes, TextureNode* start, Visit visit) {
    struct Frame {
        TextureNode* node;   // node whose outputs are being visited
        int next;            // next output index
    };
    std::vector<Frame> stack;
    stack.push_back({start, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->output_count) {
            stack.pop_back();
            continue;
        }
        TextureNode* output = nodeAt(nodes, top.node->outputs[top.next++]);
        if (output && visit(output)) stack.push_back({output, 0});
    }
}

}   // namespace

void createOutputTexture(TextureNode* node) {
    GLuint name = 0;
    renderGlGenTextures(1, &name);
    node->gl_texture = name;
    renderGlBindTexture(GL_TEXTURE_2D, name);
    renderGlTexImage2D(GL_TEXTURE_2D, 0, 3, kLayerSize, kLayerSize, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

void markTextureDescendants(ObjectTable* nodes, TextureNode* node) {
    // A node already Waiting has had (or is having) its descendants marked, so it is not
    // entered again: a cycle ends and shared descendants cost one visit.
    walkOutputs(nodes, node, [](TextureNode* output) {
        if (output->state == kNodeWaiting) return false;
        output->state = kNodeWaiting;
        return true;
    });
}

void evaluateTextureNode(ObjectTable* nodes, const TextureLayer* layers, int layer_count, int n, TextureNode* node) {
    // After a node is Done, each consumer whose inputs are all Done is evaluated at once, and
    // its own consumers before the next one. A consumer already Done is not evaluated again: in
    // a graph without cycles its image could only come out the same, and with a cycle this is
    // what makes the evaluation end.
    computeTextureNode(nodes, layers, layer_count, n, node);
    walkOutputs(nodes, node, [&](TextureNode* consumer) {
        if (consumer->state == kNodeDone) return false;
        if (!inputReady(nodes, consumer->source) || !inputReady(nodes, consumer->input)) return false;
        consumer->state = kNodePending;
        computeTextureNode(nodes, layers, layer_count, n, consumer);
        return true;
    });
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

}   // namespace qx
