// Texture layer graph: every node kind byte for byte against values worked out here, the
// order of evaluation (readiness), black defaults, graphs that break the rules, and the
// Output node's texture read back from OpenGL.
#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "tables.h"
#include "test_support.h"
#include "textures.h"
#include "textures_local.h"

using namespace qx;

namespace {

// Side length of the square test images in pixels. The wrap-around arithmetic in the tests is
// modulo this value, and the graph is built at the same size.
constexpr int n = 256;
// Images are tightly packed RGB, so channel c of pixel (x, y) sits at 3 * (n * y + x) + c and one
// image takes 196608 bytes.
constexpr int kBytes = n * n * 3;
using Image = std::vector<uint8_t>;

// Fills an image from a linear congruential generator, so a given seed yields the same bytes on
// any run. The byte comes from the top 8 bits because the low bits of such a generator repeat
// after very short periods.
Image patternImage(uint32_t seed) {
    Image image(kBytes);
    for (uint8_t& b : image) {
        seed = seed * 747796405u + 2891336453u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return image;
}

Image uniformImage(uint8_t value) { return Image(kBytes, value); }

// A graph built the way the loader builds one: nodes appended Pending, each consumer listed
// among its inputs' outputs.
struct Graph {
    ObjectTable* nodes = tableCreate(sizeof(TextureNode));
    std::vector<TextureLayer> layers;
    std::vector<Image> layer_images;

    ~Graph() {
        // Table positions count from 1, so the loop runs to count inclusive. Unevaluated nodes
        // still hold the nullptr that add() stored, which free() accepts. OpenGL textures are not
        // released here; the tests that create one delete it themselves.
        for (uint32_t p = 1; p <= nodes->count; ++p) std::free(static_cast<TextureNode*>(tableGetAt(p, nodes))->pixels);
        tableDestroy(nodes);
    }
    // Keeps a copy of the image and returns its layer id. The layer array is refilled from the
    // owned copies, so layers[i].image points into layer_images[i]. A pointer from layers.data()
    // should therefore be taken only after the last addLayer or addSource call.
    int addLayer(const Image& image) {
        layer_images.push_back(image);
        layers.clear();
        for (Image& im : layer_images) {
            TextureLayer layer = {};
            layer.image = im.data();
            layers.push_back(layer);
        }
        return static_cast<int>(layer_images.size()) - 1;
    }
    TextureNode* node(Handle h) { return tableRecord<TextureNode>(nodes, h); }
    // Appends one node and returns its handle, or 0 if the new record cannot be reached. With link
    // set, the node is also entered in the output lists of its inputs, which must exist by then.
    // Pass link = false for handles of nodes still to be added or of no node at all, and call
    // link() later where needed.
    Handle add(int kind, Handle source = 0, Handle input = 0, std::vector<float> params = {}, int layer_id = 0,
               bool link = true) {
        Handle h = tableAppend(nodes);
        TextureNode* node = this->node(h);
        if (!node) return 0;
        // The 0xCD fill gives a field that is not assigned below a conspicuous value instead of a
        // convenient zero.
        std::memset(node, 0xCD, sizeof(TextureNode));   // the table does not clear records
        node->kind = static_cast<uint8_t>(kind);
        std::strcpy(node->name, "node");
        node->layer_id = layer_id;
        // Parameters the caller leaves out become 0, so a test lists only the leading ones it
        // needs.
        for (int i = 0; i < kNodeParams; ++i) node->params[i] = i < static_cast<int>(params.size()) ? params[i] : 0.0f;
        node->source = source;
        node->input = input;
        node->output_count = 0;
        node->pixels = nullptr;
        node->gl_texture = 0;
        node->state = kNodePending;
        if (link) {
            if (source) this->link(source, h);
            // A node that uses the same handle for both inputs is listed once in that input's
            // outputs.
            if (input && input != source) this->link(input, h);
        }
        return h;
    }
    // Adds only the output entry; the consumer's source and input fields stay as they are. That
    // lets tests build graphs whose two directions disagree. The from handle must name an existing
    // node, since it is dereferenced unchecked.
    void link(Handle from, Handle to) {
        TextureNode* f = node(from);
        f->outputs[f->output_count++] = to;
    }
    // A root whose image is the layer image: "Add" with scales 0 and 1.
    Handle addSource(const Image& image) { return add(kNodeAddLayer, 0, 0, {0.0f, 1.0f}, addLayer(image)); }
    void build() { buildTextureGraph(nodes, layers.data(), static_cast<int>(layers.size()), n); }
    // Returns a copy, so the result outlives the graph. A node that was not evaluated gives an
    // empty vector, which differs from a black image of kBytes zeros.
    Image image(Handle h) {
        TextureNode* nd = node(h);
        return nd->pixels ? Image(nd->pixels, nd->pixels + kBytes) : Image();
    }
};

int truncClamp(float v, int lo, int hi) {
    if (!(v > lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}

// 255 if trunc(v) > 255, otherwise the low 8 bits of trunc(v).
int wrapOrFull(float v) {
    // The 64-bit type holds the largest products used here, such as -1 * 255 * 255 = -65025. Only
    // the upper side saturates: 300 gives 255, while -300 wraps to 212.
    long long t = static_cast<long long>(v);
    return t > 255 ? 255 : static_cast<int>(t & 255);
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// Per-byte kinds
// ---------------------------------------------------------------------------------------------

TEST(TextureGraphKinds, PerByteKindsFollowTheirFormulas) {
    // One node kind with its two factors, passed as params[0] and params[1], and the formula for
    // an output byte. The integer bytes convert to float inside the formulas, so the arithmetic
    // runs in single precision, and kinds without a second operand ignore b.
    struct Case {
        const char* what;
        int kind;
        float f, g;
        std::function<int(int a, int b, float f, float g)> expected;   // b: the layer or input B
    };
    const Case cases[] = {
        {"Add", kNodeAddLayer, 0.7f, 0.45f,
         [](int a, int b, float f, float g) { return truncClamp(f * a + g * b, 0, 255); }},
        {"Add, negative", kNodeAddLayer, -1.0f, 0.5f,
         [](int a, int b, float f, float g) { return truncClamp(f * a + g * b, 0, 255); }},
        {"Multiply", kNodeMultiplyLayer, 1.0f / 255.0f, 0,
         [](int a, int b, float f, float) { return wrapOrFull(f * a * b); }},
        {"Multiply, negative", kNodeMultiplyLayer, -1.0f, 0,
         [](int a, int b, float f, float) { return wrapOrFull(f * a * b); }},
        {"Maximum", kNodeMaximumLayer, 1.5f, -2.0f,
         [](int a, int b, float f, float g) {
             // Both products are truncated before they are compared. For a = 200 and b = 10, x is
             // 300 and y is -20, so the larger one saturates to 255.
             long long x = static_cast<long long>(f * a), y = static_cast<long long>(g * b);
             long long v = x > y ? x : y;
             return v > 255 ? 255 : static_cast<int>(v & 255);
         }},
        {"Minimum", kNodeMinimumLayer, 1.5f, 0.9f,
         [](int a, int b, float f, float g) {
             long long x = static_cast<long long>(f * a), y = static_cast<long long>(g * b);
             long long v = x < y ? x : y;
             return v > 255 ? 255 : static_cast<int>(v & 255);
         }},
        {"Minimum, negative", kNodeMinimumLayer, -0.3f, 0.9f,
         [](int a, int b, float f, float g) {
             // The first product is zero or negative and the second is not, so the result is the
             // low byte of the first: a = 100 gives -30, which becomes 226.
             long long x = static_cast<long long>(f * a), y = static_cast<long long>(g * b);
             long long v = x < y ? x : y;
             return v > 255 ? 255 : static_cast<int>(v & 255);
         }},
        {"Invert", kNodeInvert, 0, 0, [](int a, int, float, float) { return 255 - a; }},
        {"Multiply (one input)", kNodeMultiply, 1.7f, 0, [](int a, int, float f, float) { return wrapOrFull(f * a); }},
        {"Multiply (one input), negative", kNodeMultiply, -1.0f, 0,
         [](int a, int, float f, float) { return wrapOrFull(f * a); }},
        {"Add 2", kNodeAdd2, 0.6f, 0.8f,
         [](int a, int b, float f, float g) { return truncClamp(f * a + g * b, 0, 255); }},
        {"Mul 2", kNodeMul2, 0.011f, 0, [](int a, int b, float f, float) { return truncClamp(f * a * b, 0, 255); }},
        {"Mul 2, negative", kNodeMul2, -1.0f, 0,
         [](int a, int b, float f, float) { return truncClamp(f * a * b, 0, 255); }},
        {"Max 2", kNodeMax2, 0.5f, 1.3f,
         [](int a, int b, float f, float g) {
             long long x = static_cast<long long>(f * a), y = static_cast<long long>(g * b);
             return x > y ? (x > 255 ? 255 : static_cast<int>(x & 255)) : (y > 255 ? 255 : static_cast<int>(y & 255));
         }},
        {"Min 2", kNodeMin2, 2.5f, -0.7f,
         [](int a, int b, float f, float g) {
             // Here the second product is the smaller one. For b = 101 it is -70.7, truncated to
             // -70, and the stored byte is 186.
             long long x = static_cast<long long>(f * a), y = static_cast<long long>(g * b);
             long long v = x < y ? x : y;
             return v > 255 ? 255 : static_cast<int>(v & 255);
         }},
    };
    const Image a = patternImage(1), b = patternImage(2);
    // The table runs at each of the three vector levels against the same scalar formulas, so the
    // vector paths must match them to the byte, including truncation and wrapping.
    for (VectorLevel level : {kVectorAvx512, kVectorAvx2, kVectorPlain})
        for (const Case& c : cases) {
            texturesUseVectorUnits(level);
            Graph graph;
            Handle ha = graph.addSource(a);
            Handle hb = graph.addSource(b);
            // Invert and the one-input Multiply also get hb as their input. Their formulas ignore
            // b, so its bytes must not show in the result.
            const bool uses_layer = c.kind <= 104;
            // Kinds 101..104 read layer 1 (= image b); 207..210 read node hb.
            Handle h = graph.add(c.kind, ha, uses_layer ? 0 : hb, {c.f, c.g}, uses_layer ? 1 : 0);
            graph.build();
            Image out = graph.image(h);
            ASSERT_EQ(out.size(), static_cast<size_t>(kBytes)) << c.what;
            for (int i = 0; i < kBytes; ++i)
                ASSERT_EQ(out[i], c.expected(a[i], b[i], c.f, c.g))
                    << c.what << ", byte " << i << ", vector level " << level;
        }
    // The level is set for the texture code as a whole, not per graph, so it is put back for the
    // tests that follow.
    texturesUseVectorUnits(kVectorAvx512);
}

// Compares the three paths with one another rather than with a formula, because converting NaN,
// infinity or an out-of-range float to an integer is undefined in C++ and gives no reference
// value.
TEST(TextureGraphKinds, NonFiniteAndHugeFactorsGiveTheSameBytesOnEveryPath) {
    const float nan = std::nanf(""), inf = INFINITY;
    const float factors[][2] = {{nan, 1.0f},     {1.0f, nan},   {inf, 0.5f},     {-inf, 2.0f},
                                {1e10f, -1e10f}, {-3e9f, 0.0f}, {20000.0f, 0.1f}};
    const Image a = patternImage(21), b = patternImage(22);
    for (int kind : {101, 102, 103, 104, 202, 207, 208, 209, 210}) {
        for (const auto& fg : factors) {
            Image results[3];
            // The path index is cast to a VectorLevel, so results[0] to results[2] hold one image
            // per level. The graph is rebuilt each time because a built node already carries its
            // pixels.
            for (int path = 0; path < 3; ++path) {
                texturesUseVectorUnits(static_cast<VectorLevel>(path));
                Graph graph;
                Handle ha = graph.addSource(a), hb = graph.addSource(b);
                Handle h = graph.add(kind, ha, kind <= 104 ? 0 : hb, {fg[0], fg[1]}, 1);
                graph.build();
                results[path] = graph.image(h);
            }
            texturesUseVectorUnits(kVectorAvx512);
            ASSERT_EQ(results[0], results[1]) << "kind " << kind << " factors " << fg[0] << ", " << fg[1];
            ASSERT_EQ(results[0], results[2]) << "kind " << kind << " factors " << fg[0] << ", " << fg[1];
        }
    }
    // NaN reads as 0 and values beyond the 32-bit range saturate before the clamps.
    Graph graph;
    Handle ha = graph.addSource(uniformImage(7)), hb = graph.addSource(uniformImage(3));
    // 7 * NaN makes the whole sum NaN, so the expected byte is 0 and not the 3 that the second
    // term alone would give.
    Handle add = graph.add(kNodeAdd2, ha, hb, {nan, 1.0f});
    // 7 * 1e10 exceeds the 32-bit range and saturates at its top, which is above 255 and so gives
    // a full byte. The -3e10 on the other side loses the comparison.
    Handle max = graph.add(kNodeMax2, ha, hb, {1e10f, -1e10f});
    Handle min = graph.add(kNodeMin2, ha, hb, {1e10f, -1e10f});
    graph.build();
    EXPECT_EQ(graph.image(add), uniformImage(0));
    EXPECT_EQ(graph.image(max), uniformImage(255));
    EXPECT_EQ(graph.image(min), uniformImage(0));   // INT32_MIN keeps no low bits
}

TEST(TextureGraphKinds, NegativeProductsWrapForMultiplyButClampForMul2) {
    Graph graph;
    Handle a = graph.addSource(uniformImage(3));
    Handle b = graph.addSource(uniformImage(5));
    // Layer 1 is the image stored by the second addSource call, so both nodes compute -1 * 3 * 5 =
    // -15: this one reads the 5 from the layer, the next from node b.
    Handle multiply = graph.add(kNodeMultiplyLayer, a, 0, {-1.0f}, 1);
    Handle mul2 = graph.add(kNodeMul2, a, b, {-1.0f});
    graph.build();
    EXPECT_EQ(graph.image(multiply), uniformImage(241));   // -15 keeps its low 8 bits
    EXPECT_EQ(graph.image(mul2), uniformImage(0));
}

TEST(TextureGraphKinds, InvertTwiceReturnsTheInput) {
    Graph graph;
    const Image a = patternImage(3);
    Handle h = graph.add(kNodeInvert, graph.add(kNodeInvert, graph.addSource(a)));
    graph.build();
    EXPECT_EQ(graph.image(h), a);
}

TEST(TextureGraphKinds, UnknownKindsGiveBlackImages) {
    // The values include the direct neighbours of the valid kinds, such as 100 and 105 around
    // 101..104 and 211 after 210. The source is a pattern and both factors are 1, so a node that
    // merely passed its input on would not be black.
    for (int kind : {0, 100, 105, 150, 200, 211, 254}) {
        Graph graph;
        Handle h = graph.add(kind, graph.addSource(patternImage(4)), 0, {1.0f, 1.0f});
        graph.build();
        EXPECT_EQ(graph.image(h), uniformImage(0)) << "kind " << kind;
        // An unknown kind still counts as evaluated, so nodes that depend on it are not held back.
        EXPECT_EQ(graph.node(h)->state, kNodeDone);
    }
}

// ---------------------------------------------------------------------------------------------
// Neighbourhood kinds
// ---------------------------------------------------------------------------------------------

namespace {

// Evaluates a single one-input node over the image in a graph of its own and returns the result,
// using whichever vector level is currently set.
Image runOne(int kind, const Image& a, std::vector<float> params) {
    Graph graph;
    Handle h = graph.add(kind, graph.addSource(a), 0, params);
    graph.build();
    return graph.image(h);
}

// Reads a channel with both coordinates wrapped around the edges. The remainder takes the sign of
// x in C++, hence the added n: x = -1 becomes 255 and x = 256 becomes 0.
int at(const Image& image, int x, int y, int c) {
    x = ((x % n) + n) % n;
    y = ((y % n) + n) % n;
    return image[3 * (n * y + x) + c];
}

}   // namespace

TEST(TextureGraphKinds, OffsetMovesRowsByXOffsetAndColumnsByYOffset) {
    const Image a = patternImage(5);
    EXPECT_EQ(runOne(kNodeOffset, a, {0.0f, 0.0f}), a);
    EXPECT_EQ(runOne(kNodeOffset, a, {256.0f, 256.0f}), a);
    // The first parameter acts on rows: with -1, output row y is input row y - 1, and row 0 comes
    // from row 255.
    Image down = runOne(kNodeOffset, a, {-1.0f, 0.0f});
    for (int y = 0; y < n; ++y)
        ASSERT_EQ(0, std::memcmp(&down[3 * n * y], &a[3 * n * ((y + n - 1) % n)], 3 * n)) << "row " << y;
    // Fractions are dropped toward zero, so 17.9 reads 17 rows further on and -40.2 reads 40
    // columns back, not 41. Both directions wrap.
    Image moved = runOne(kNodeOffset, a, {17.9f, -40.2f});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(moved[3 * (n * y + x) + c], at(a, x - 40, y + 17, c));
}

TEST(TextureGraphKinds, BlurSumsTheNeighbourhoodTimesSlightlyLessThanANinth) {
    // The factor 0.111111111 lies just under 1/9, so even a flat image loses one step: 9 * 255 =
    // 2295 scales to about 254.9999997 and truncates to 254. In the same way 81 yields 8.
    EXPECT_EQ(runOne(kNodeBlur, uniformImage(255), {}), uniformImage(254));
    EXPECT_EQ(runOne(kNodeBlur, uniformImage(9), {}), uniformImage(8));
    const Image a = patternImage(6);
    Image out = runOne(kNodeBlur, a, {});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c) {
                int s = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) s += at(a, x + dx, y + dy, c);
                // The factor must stay this exact double literal. Dividing by 9 would round sums
                // that are multiples of 9 differently.
                ASSERT_EQ(out[3 * (n * y + x) + c], static_cast<int>(s * 0.111111111)) << x << ", " << y;
            }
}

TEST(TextureGraphKinds, EmbossAppliesTheDirectionsKernel) {
    // The coefficients of each kernel add up to 1, which is why the flat image of 77 below must
    // come through unchanged. Rows of a kernel run along y and columns along x.
    const int kernels[4][3][3] = {
        {{-2, -1, 0}, {-1, 1, 1}, {0, 1, 2}},
        {{0, -1, -2}, {1, 1, -1}, {2, 1, 0}},
        {{2, 1, 0}, {1, 1, -1}, {0, -1, -2}},
        {{0, 1, 2}, {-1, 1, 1}, {-2, -1, 0}},
    };
    const Image a = patternImage(7);
    struct Case {
        float direction;
        int d;
    };
    // Pairs a direction parameter with the kernel number it selects. The value is truncated and
    // then held to 1..4: 2.5 picks 2, both 0 and -3 pick 1, and 9 picks 4.
    for (Case c :
         {Case{1.0f, 1}, Case{2.5f, 2}, Case{3.0f, 3}, Case{4.0f, 4}, Case{0.0f, 1}, Case{-3.0f, 1}, Case{9.0f, 4}}) {
        EXPECT_EQ(runOne(kNodeEmboss, uniformImage(77), {c.direction}), uniformImage(77)) << c.direction;
        Image out = runOne(kNodeEmboss, a, {c.direction});
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    int s = 0;
                    for (int r = 0; r < 3; ++r)
                        for (int k = 0; k < 3; ++k) s += kernels[c.d - 1][r][k] * at(a, x + k - 1, y + r - 1, ch);
                    ASSERT_EQ(out[3 * (n * y + x) + ch], s < 0 ? 0 : (s > 255 ? 255 : s))
                        << "direction " << c.direction << " at " << x << ", " << y;
                }
    }
}

namespace {

// One "Ripple" pixel worked out from the kind's steps in single precision.
void ripplePixel(const Image& a, const float* p, int x, int y, uint8_t* out) {
    const float fn = n;
    // Frequencies lose their fraction and their sign, so -2.7 acts as 2.
    float fa = std::fabs(std::trunc(p[2])), fb = std::fabs(std::trunc(p[3]));
    // The axes cross over: the horizontal shift depends on y and p[3], the vertical one on x and
    // p[2]. For y = 64 and fb = 5 the lookup index is 5 * 0.25 * 4096 = 5120.
    float sx = cosLookup(static_cast<int>(fb * (static_cast<float>(y) / fn) * 4096.0f));
    float u = fn * sx * p[0] + static_cast<float>(x);
    float sy = cosLookup(static_cast<int>(fa * (static_cast<float>(x) / fn) * 4096.0f));
    float v = fn * sy * p[1] + static_cast<float>(y);
    // fmod keeps the sign of its argument, so a negative position needs n added: -3 becomes 253. A
    // tiny negative value can round up to exactly 256, which at() maps back to column 0.
    u = std::fmod(u, fn);
    if (u < 0) u += fn;
    v = std::fmod(v, fn);
    if (v < 0) v += fn;
    int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    int x1 = (x0 + 1) % n, y1 = (y0 + 1) % n;
    float fx = u - x0, fy = v - y0;
    // The weights are the distances from the sample point to the four pixels, so a nearer pixel
    // counts less, unlike in bilinear filtering. The point cannot lie on all four at once, so the
    // sum s is not zero.
    float w00 = std::sqrt(fx * fx + fy * fy);
    float w10 = std::sqrt((1 - fx) * (1 - fx) + fy * fy);
    float w01 = std::sqrt(fx * fx + (1 - fy) * (1 - fy));
    float w11 = std::sqrt((1 - fx) * (1 - fx) + (1 - fy) * (1 - fy));
    float s = w00 + w10 + w01 + w11;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(
            (w00 * at(a, x0, y0, c) + w10 * at(a, x1, y0, c) + w01 * at(a, x0, y1, c) + w11 * at(a, x1, y1, c)) / s);
}

}   // namespace

// With zero amplitude the sample point falls exactly on pixel (x, y), whose distance and weight
// are 0. The right and lower neighbours weigh 1 and the diagonal one the square root of 2, so the
// pixel itself does not contribute.
TEST(TextureGraphKinds, RippleWithoutAmplitudeMixesTheRightAndLowerNeighbours) {
    buildCosTable();
    const Image a = patternImage(8);
    Image out = runOne(kNodeRipple, a, {0.0f, 0.0f, 3.0f, 5.0f});
    const float w = 1.0f, d = std::sqrt(2.0f), s = 0.0f + w + w + d;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c) {
                int expected = static_cast<int>((0.0f * at(a, x, y, c) + w * at(a, x + 1, y, c) +
                                                 w * at(a, x, y + 1, c) + d * at(a, x + 1, y + 1, c)) /
                                                s);
                ASSERT_EQ(out[3 * (n * y + x) + c], expected) << x << ", " << y;
            }
}

TEST(TextureGraphKinds, RippleDisplacesAlongTheCosines) {
    // The table must be filled before cosLookup is used, both by the node and by ripplePixel.
    buildCosTable();
    const Image a = patternImage(9);
    // The second row covers negative and fractional frequencies. In the third, an amplitude of 1.3
    // allows shifts of about 333 pixels, more than the image width, so wrapping is exercised, and
    // the frequency of 0 makes the horizontal shift the same for all rows.
    const float cases[][4] = {{0.05f, 0.03f, 3.0f, 5.0f}, {-0.02f, 0.1f, -2.7f, 7.2f}, {1.3f, -2.1f, 1.0f, 0.0f}};
    for (VectorLevel level : {kVectorAvx2, kVectorPlain})
        for (const auto& p : cases) {
            texturesUseVectorUnits(level);
            Image out = runOne(kNodeRipple, a, {p[0], p[1], p[2], p[3]});
            // The level is restored before the comparisons, since a failing ASSERT leaves the test
            // at once.
            texturesUseVectorUnits(kVectorAvx512);
            // Steps of 3 and 5 check 86 * 52 = 4472 pixels per case, which limits the cost of the
            // scalar reference.
            for (int y = 0; y < n; y += 3)
                for (int x = 0; x < n; x += 5) {
                    uint8_t expected[3];
                    ripplePixel(a, p, x, y, expected);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(out[3 * (n * y + x) + c], expected[c])
                            << "amplitude " << p[0] << " at " << x << ", " << y;
                }
        }
}

// ---------------------------------------------------------------------------------------------
// Black defaults and readiness
// ---------------------------------------------------------------------------------------------

TEST(TextureGraph, MissingInputsAndLayersReadAsBlack) {
    Graph graph;
    // This is the only layer, so 0 is the one valid layer id in this test.
    graph.addLayer(uniformImage(200));
    // Add with scale 1 on both: A missing (0), layer 7 and -1 missing.
    Handle no_layer = graph.add(kNodeAddLayer, 0, 0, {1.0f, 1.0f}, 7);
    Handle negative_layer = graph.add(kNodeAddLayer, 0, 0, {1.0f, 1.0f}, -1);
    Handle layer_only = graph.add(kNodeAddLayer, 0, 0, {1.0f, 1.0f}, 0);
    // A source handle that names nothing reads as black and does not hold the node back.
    Handle dangling = graph.add(kNodeInvert, 3000, 0, {}, 0, false);
    Handle no_source = graph.add(kNodeInvert);
    graph.build();
    EXPECT_EQ(graph.image(no_layer), uniformImage(0));
    EXPECT_EQ(graph.image(negative_layer), uniformImage(0));
    EXPECT_EQ(graph.image(layer_only), uniformImage(200));
    // Inverting black gives 255, which shows that the node ran on a black input instead of being
    // skipped.
    EXPECT_EQ(graph.image(dangling), uniformImage(255));
    EXPECT_EQ(graph.image(no_source), uniformImage(255));
}

TEST(TextureGraph, EmptyTableDoesNothing) {
    Graph graph;
    graph.build();
    EXPECT_EQ(graph.nodes->count, 0u);
}

// Calls the marking step by itself, before any evaluation. Nodes reachable through output lists
// become Waiting, while the starting nodes keep the Pending state that makes them roots.
TEST(TextureGraph, MarkingLeavesOnlyRootsPending) {
    Graph graph;
    Handle r1 = graph.addSource(patternImage(1));
    Handle r2 = graph.addSource(patternImage(2));
    Handle y = graph.add(kNodeAdd2, r1, r2, {1.0f, 1.0f});
    Handle z = graph.add(kNodeInvert, y);
    for (Handle h : {r1, r2}) markTextureDescendants(graph.nodes, graph.node(h));
    EXPECT_EQ(graph.node(r1)->state, kNodePending);
    EXPECT_EQ(graph.node(r2)->state, kNodePending);
    EXPECT_EQ(graph.node(y)->state, kNodeWaiting);
    EXPECT_EQ(graph.node(z)->state, kNodeWaiting);
}

TEST(TextureGraph, TwoInputNodeIsEvaluatedWhenTheSecondInputFinishes) {
    Graph graph;
    const Image a = patternImage(1), b = patternImage(2);
    Handle r1 = graph.addSource(a);
    Handle r2 = graph.addSource(b);
    Handle y = graph.add(kNodeAdd2, r1, r2, {0.5f, 0.5f});
    Handle z = graph.add(kNodeInvert, y);
    // Marking comes before evaluation, as the asserts below rely on y and z being Waiting when the
    // first root is evaluated.
    for (Handle h : {r1, r2}) markTextureDescendants(graph.nodes, graph.node(h));
    const TextureLayer* layers = graph.layers.data();
    // Finishing r1 visits y, but its other input r2 is not done yet, so y must stay Waiting
    // without pixels. It is the evaluation of r2 that completes y and then z.
    evaluateTextureNode(graph.nodes, layers, 2, n, graph.node(r1));
    EXPECT_EQ(graph.node(r1)->state, kNodeDone);
    EXPECT_EQ(graph.node(y)->state, kNodeWaiting);
    EXPECT_EQ(graph.node(y)->pixels, nullptr);
    evaluateTextureNode(graph.nodes, layers, 2, n, graph.node(r2));
    EXPECT_EQ(graph.node(y)->state, kNodeDone);
    EXPECT_EQ(graph.node(z)->state, kNodeDone);   // depth first, from within r2's evaluation
    Image out = graph.image(y);
    for (int i = 0; i < kBytes; ++i) ASSERT_EQ(out[i], truncClamp(0.5f * a[i] + 0.5f * b[i], 0, 255));
    Image inverted = graph.image(z);
    for (int i = 0; i < kBytes; ++i) ASSERT_EQ(inverted[i], 255 - out[i]);
}

TEST(TextureGraph, ConsumerBeforeItsInputsInTableOrderStillSeesBothImages) {
    Graph graph;
    // Position 1 is the consumer; its inputs come later in the table.
    Handle y = graph.add(kNodeAdd2, 2, 3, {1.0f, 1.0f}, 0, false);
    Handle r1 = graph.addSource(uniformImage(10));
    Handle r2 = graph.addSource(uniformImage(20));
    // The consumer was given handles 2 and 3 before those nodes existed. These asserts confirm the
    // guess before the output links are added by hand.
    ASSERT_EQ(r1, 2u);
    ASSERT_EQ(r2, 3u);
    graph.link(r1, y);
    graph.link(r2, y);
    graph.build();
    EXPECT_EQ(graph.image(y), uniformImage(30));
}

TEST(TextureGraph, InputInAnUnreachableCycleLeavesItsConsumerUnevaluated) {
    Graph graph;
    Handle root = graph.addSource(uniformImage(10));
    // c1 and c2 feed each other; neither is a root, so neither is ever evaluated.
    Handle c1 = graph.add(kNodeInvert, 0, 0, {}, 0, false);
    Handle c2 = graph.add(kNodeInvert, c1, 0, {}, 0, false);
    graph.node(c1)->source = c2;
    graph.link(c1, c2);
    graph.link(c2, c1);
    // One input of y is finished and the other is stuck in the cycle, so y must stay Waiting
    // instead of being computed with black for c1.
    Handle y = graph.add(kNodeAdd2, root, c1, {1.0f, 1.0f});
    graph.build();
    EXPECT_EQ(graph.node(root)->state, kNodeDone);
    for (Handle h : {c1, c2, y}) {
        EXPECT_EQ(graph.node(h)->state, kNodeWaiting) << h;
        EXPECT_EQ(graph.node(h)->pixels, nullptr) << h;
    }
}

TEST(TextureGraph, OutputListsThatLoopBackEnd) {
    Graph graph;
    Handle root = graph.addSource(uniformImage(10));
    Handle a = graph.add(kNodeInvert, root);
    Handle b = graph.add(kNodeInvert, a);
    graph.link(b, a);   // b lists a again: a loop through outputs only
    // a takes its source from the root only, so the extra entry must neither delay it nor cause
    // endless recursion when b finishes. The values are 255 - 10 = 245 and 255 - 245 = 10.
    graph.build();
    EXPECT_EQ(graph.image(a), uniformImage(245));
    EXPECT_EQ(graph.image(b), uniformImage(10));
}

TEST(TextureGraph, CycleThroughTheRootLeavesEverythingWaiting) {
    Graph graph;
    Handle root = graph.addSource(uniformImage(10));
    Handle a = graph.add(kNodeInvert, root);
    Handle b = graph.add(kNodeInvert, a);
    graph.link(b, root);   // the root becomes a descendant of itself: no root remains
    graph.build();
    for (Handle h : {root, a, b}) {
        EXPECT_EQ(graph.node(h)->state, kNodeWaiting) << h;
        EXPECT_EQ(graph.node(h)->pixels, nullptr) << h;
    }
}

TEST(TextureGraph, SelfLoopsAndMutualInputsEnd) {
    Graph graph;
    // Handles in a fresh table start at 1, so the literal sources refer to nodes 1 to 3: self
    // reads itself, p reads q and q reads p. Linking is done afterwards because the named node may
    // not exist yet.
    Handle self = graph.add(kNodeBlur, 1, 0, {}, 0, false);
    graph.link(self, self);
    Handle p = graph.add(kNodeInvert, 3, 0, {}, 0, false);
    Handle q = graph.add(kNodeInvert, 2, 0, {}, 0, false);
    graph.link(p, q);
    graph.link(q, p);
    graph.build();
    EXPECT_EQ(graph.node(self)->state, kNodeWaiting);
    EXPECT_EQ(graph.node(p)->state, kNodeWaiting);
    EXPECT_EQ(graph.node(q)->state, kNodeWaiting);
}

TEST(TextureGraph, LongChainsAndWideFanOutsFinish) {
    Graph graph;
    Handle previous = graph.addSource(patternImage(3));
    // Inverts alternate with Adds of scale 1 and 0, which copy their input. Evaluation goes depth
    // first, so the chain tests nesting about 400 nodes deep.
    for (int i = 0; i < 400; ++i)
        previous = graph.add(i % 2 ? kNodeAddLayer : kNodeInvert, previous, 0, {1.0f, 0.0f}, 0);
    // A lattice with 2^20 paths: each layer's two nodes feed both of the next layer's.
    Graph lattice;
    Handle left = lattice.addSource(uniformImage(1)), right = lattice.addSource(uniformImage(2));
    for (int layer = 0; layer < 20; ++layer) {
        // Max 2 of 1 and 2 gives 2 and Min 2 gives 1, so from the first layer on left is 2 and
        // right is 1, which makes the final images easy to state. Marking and evaluation must not
        // follow the paths one by one.
        Handle l = lattice.add(kNodeMax2, left, right, {1.0f, 1.0f});
        Handle r = lattice.add(kNodeMin2, left, right, {1.0f, 1.0f});
        left = l;
        right = r;
    }
    graph.build();
    lattice.build();
    EXPECT_EQ(graph.node(previous)->state, kNodeDone);
    EXPECT_EQ(lattice.image(left), uniformImage(2));
    EXPECT_EQ(lattice.image(right), uniformImage(1));
}

// ---------------------------------------------------------------------------------------------
// Output nodes
// ---------------------------------------------------------------------------------------------

namespace {

// Reads one mipmap level back as packed RGB and leaves the texture bound.
Image readLevel(GLuint texture, int level, int size) {
    Image out(static_cast<size_t>(size) * size * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows must be packed without padding. At size 2 a row has 6 bytes, and the default alignment
    // of 4 would place the second row at byte 8, so the read would run past the 12-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

// 2 x 2 box averages rounding down.
Image halve(const Image& p, int size) {
    int h = size / 2;
    Image out(static_cast<size_t>(h) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < h; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * (h * y + x) + c] = static_cast<uint8_t>(
                    (p[3 * (size * 2 * y + 2 * x) + c] + p[3 * (size * 2 * y + 2 * x + 1) + c] +
                     p[3 * (size * (2 * y + 1) + 2 * x) + c] + p[3 * (size * (2 * y + 1) + 2 * x + 1) + c]) /
                    4);
    return out;
}

}   // namespace

TEST_F(GlTest, OutputNodeTextureIsCreatedEmptyWithTrilinearFiltering) {
    TextureNode node = {};
    createOutputTexture(&node);
    ASSERT_NE(node.gl_texture, 0u);
    glBindTexture(GL_TEXTURE_2D, node.gl_texture);
    GLint width = 0, height = 0, format = 0, mag = 0, min = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    // The old component count 3 and GL_RGB both describe a three-component format, so either
    // answer passes.
    EXPECT_TRUE(format == 3 || format == GL_RGB) << format;
    EXPECT_EQ(mag, GL_LINEAR);
    EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
    GLuint name = node.gl_texture;
    glDeleteTextures(1, &name);
}

TEST_F(GlTest, OutputNodeUploadsItsImageWithTheWholeMipmapChain) {
    Graph graph;
    const Image a = patternImage(12);
    Handle blur = graph.add(kNodeBlur, graph.addSource(a));
    Handle out = graph.add(kNodeOutput, blur);
    // The texture has to exist before the build, because add() sets gl_texture to 0 and the image
    // is uploaded during evaluation.
    createOutputTexture(graph.node(out));
    graph.build();
    GLuint texture = graph.node(out)->gl_texture;
    Image level = graph.image(blur);
    EXPECT_EQ(graph.image(out), level);
    EXPECT_EQ(readLevel(texture, 0, 256), level);
    // The expected chain is computed level by level from the blurred image, each from the one
    // before. Only levels 1, 4 and 7, with sizes 128, 16 and 2, are read back and compared in the
    // loop.
    for (int l = 1, size = 256; l <= 8; ++l) {
        level = halve(level, size);
        size /= 2;
        if (l == 1 || l == 4 || l == 7) {
            EXPECT_EQ(readLevel(texture, l, size), level) << "level " << l;
        }
    }
    // The 1 x 1 level averages the two upper pixels of the 2 x 2 level.
    Image two = readLevel(texture, 7, 2), one = readLevel(texture, 8, 1);
    // Bytes 0 to 2 and 3 to 5 are the two pixels of the first row of level 7. The last level thus
    // differs from what halve() gives, so it is checked apart from the loop.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(one[c], (two[c] + two[3 + c]) / 2);
    // The upload must leave the unpack alignment at OpenGL's default of 4, or later uploads that
    // rely on it would read their rows at wrong offsets.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    glDeleteTextures(1, &texture);
}

TEST_F(GlTest, OutputNodeWithoutSourceIsBlackAtEveryLevel) {
    Graph graph;
    // With no source the node reads black, and the upload must still fill the whole chain of nine
    // levels from 256 down to 1.
    Handle out = graph.add(kNodeOutput);
    createOutputTexture(graph.node(out));
    graph.build();
    GLuint texture = graph.node(out)->gl_texture;
    for (int l = 0, size = 256; l <= 8; ++l, size /= 2)
        EXPECT_EQ(readLevel(texture, l, size), Image(static_cast<size_t>(size) * size * 3, 0)) << "level " << l;
    glDeleteTextures(1, &texture);
}
