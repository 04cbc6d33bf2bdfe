// Layer generators: the six kinds of 256 x 256 source image a description's texture layers are
// made from, and the tone table and maze tiles the "Maze" kind places.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "textures.h"
#include "textures_local.h"

namespace qx {

// round(255 * (1 - cos(pi * i / 512))), i = 0..255: a quarter period of a raised cosine.
const uint8_t kToneTable[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,
    2,   3,   3,   3,   3,   3,   4,   4,   4,   5,   5,   5,   6,   6,   6,   7,   7,   7,   8,   8,   8,   9,
    9,   10,  10,  11,  11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  16,  17,  17,  18,  18,  19,  19,  20,
    21,  21,  22,  23,  23,  24,  24,  25,  26,  27,  27,  28,  29,  29,  30,  31,  32,  32,  33,  34,  35,  35,
    36,  37,  38,  39,  40,  40,  41,  42,  43,  44,  45,  46,  47,  47,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,  75,  76,  77,  78,
    79,  80,  81,  83,  84,  85,  86,  87,  88,  90,  91,  92,  93,  94,  96,  97,  98,  99,  101, 102, 103, 104,
    106, 107, 108, 109, 111, 112, 113, 115, 116, 117, 119, 120, 121, 123, 124, 125, 127, 128, 129, 131, 132, 133,
    135, 136, 138, 139, 140, 142, 143, 145, 146, 147, 149, 150, 152, 153, 155, 156, 157, 159, 160, 162, 163, 165,
    166, 168, 169, 171, 172, 174, 175, 176, 178, 179, 181, 182, 184, 185, 187, 188, 190, 192, 193, 195, 196, 198,
    199, 201, 202, 204, 205, 207, 208, 210, 211, 213, 214, 216, 218, 219, 221, 222, 224, 225, 227, 228, 230, 232,
    233, 235, 236, 238, 239, 241, 242, 244, 246, 247, 249, 250, 252, 253,
};

namespace {

MazeTiles g_maze_tiles = {};   // filled once by buildMazeTiles, never freed
bool g_maze_built = false;     // set when g_maze_tiles holds every tile

// The generators' own random sequence, independent of the C library's: a 32-bit linear
// congruential state, 15 result bits, u = r / 32768 in [0, 1).
struct LayerRandom {
    uint32_t s;   // state, wrapping
};

inline float layerRandomNext(LayerRandom* random) {
    random->s = random->s * 1103515245u + 12345u;
    uint32_t r = (random->s >> 16) & 0x7FFFu;
    return static_cast<float>(r) / 32768.0f;
}

// The three bytes of every value 0..255 times the colour factors: V * K[c] in float, through
// toByte. Generators whose per-pixel value is one byte look their channels up here.
struct ChannelTable {
    uint8_t bytes[256][3];   // [value][channel]
};

void channelTableFill(ChannelTable* table, const float factors[3]) {
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) table->bytes[v][c] = texToByte(static_cast<float>(v) * factors[c]);
}

// Fills row 0 with the pixel, then copies it to every row.
void fillImage(uint8_t* image, int n, const uint8_t pixel[3]) {
    for (int x = 0; x < n; ++x) std::memcpy(image + 3 * x, pixel, 3);
    for (int y = 1; y < n; ++y) std::memcpy(image + 3 * n * y, image, 3 * n);
}

void layerColor(const float* v, uint8_t* image, int n) {
    uint8_t pixel[3];
    for (int c = 0; c < 3; ++c) pixel[c] = texToByte(v[c] * 255.0f);
    fillImage(image, n, pixel);
}

void layerSinusPlasma(const float* v, uint8_t* image, int n) {
    const float k = static_cast<float>(2.0 * 3.14159265358979323846 / n);
    const float fx = v[3] * k;
    const float fy = k * v[4];
    ChannelTable table;
    channelTableFill(&table, v);
    // U = trunc(127 + 63.5 sin(x fx) + 63.5 sin(y fy)) summed left to right in double: the
    // first two terms depend on the column only, the last on the row only.
    std::vector<double> column(n), row(n);
    for (int x = 0; x < n; ++x) column[x] = 127.0 + 63.5 * std::sin(static_cast<double>(x * fx));
    for (int y = 0; y < n; ++y) row[y] = 63.5 * std::sin(static_cast<double>(y * fy));
    for (int y = 0; y < n; ++y) {
        uint8_t* out = image + 3 * n * y;
        const double ry = row[y];
        for (int x = 0; x < n; ++x) {
            int32_t u = texTrunc32(column[x] + ry);
            if (u >= 0 && u <= 255) {
                std::memcpy(out + 3 * x, table.bytes[u], 3);
            } else {
                for (int c = 0; c < 3; ++c) out[3 * x + c] = texToByte(static_cast<float>(u) * v[c]);
            }
        }
    }
}

// One "Radial colors" pixel at offsets dx, dy from the centre.
inline void radialPixel(const float* v, int dx, int dy, int h, int r0, uint8_t* out) {
    double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    float t = static_cast<float>(d * v[6] - r0);
    t = std::fmax(t, 0.0f);
    float q = t / static_cast<float>(h - r0) * static_cast<float>(h);
    float a, b;
    if (q > 127.0f) {
        a = 255.0f;
        b = 0.0f;
    } else {
        a = 2.0f * q;
        b = std::fmax(255.0f - a, 0.0f);
    }
    for (int c = 0; c < 3; ++c) out[c] = texToByte(b * v[c] + a * v[3 + c]);
}

void layerRadialColors(const float* v, uint8_t* image, int n) {
    int32_t r0 = texTrunc32(v[7]);
    r0 = r0 < 0 ? 0 : (r0 > 127 ? 127 : r0);
    const int h = n / 2;
    // A pixel depends on (h - x)^2 and (h - y)^2 only: columns and rows past the centre mirror
    // the ones before it (2h - x is always inside the image).
    for (int y = 0; y < n; ++y) {
        uint8_t* out = image + 3 * n * y;
        if (y > h) {
            std::memcpy(out, image + 3 * n * (2 * h - y), 3 * n);
            continue;
        }
        for (int x = 0; x < n; ++x) {
            if (x > h)
                std::memcpy(out + 3 * x, out + 3 * (2 * h - x), 3);
            else
                radialPixel(v, h - x, h - y, h, r0, out + 3 * x);
        }
    }
}

// Tile placement by corner code: which tile, and how the cell's row r and column k index it.
struct MazePlacement {
    uint8_t tile;       // T0..T3
    bool transposed;    // first index from the column, second from the row
    bool flip_first;    // first index is m - index
    bool flip_second;   // second index is m - index
};

// Codes 1..14 (0 is black, 15 is flat 255).
const MazePlacement kMazePlacements[16] = {
    {0, false, false, false},   // 0: unused
    {0, false, true, true},     // 1: bottom-right, T0[m - r][m - k]
    {0, false, true, false},    // 2: bottom-left, T0[m - r][k]
    {1, false, false, false},   // 3: bottom edge, T1[r][k]
    {0, false, false, true},    // 4: top-right, T0[r][m - k]
    {1, true, false, false},    // 5: right edge, T1[k][r]
    {2, false, false, false},   // 6: top-right and bottom-left, T2[r][k]
    {3, false, false, false},   // 7: all but top-left, T3[r][k]
    {0, false, false, false},   // 8: top-left, T0[r][k]
    {2, false, false, true},    // 9: top-left and bottom-right, T2[r][m - k]
    {1, true, true, false},     // 10: left edge, T1[m - k][r]
    {3, false, false, true},    // 11: all but top-right, T3[r][m - k]
    {1, false, true, false},    // 12: top edge, T1[m - r][k]
    {3, false, true, false},    // 13: all but bottom-left, T3[m - r][k]
    {3, false, true, true},     // 14: all but bottom-right, T3[m - r][m - k]
    {0, false, false, false},   // 15: unused
};

void layerMaze(const float* v, uint8_t* image, int n) {
    buildMazeTiles();
    double level = std::nearbyint(static_cast<double>(v[3]));
    if (!(level >= 1.0)) level = 1.0;
    if (level > 7.0) level = 7.0;
    const int L = static_cast<int>(level);
    const int e = 1 << L;
    const int m = e - 1;
    float p = v[5];
    if (!(p >= 0.0f)) p = 0.0f;
    if (p > 1.0f) p = 1.0f;
    const float bias = 2.0f * p - 1.0f;
    LayerRandom random = {texLow32(v[4])};

    const int g = n / e;
    const int stride = g + 1;
    std::vector<uint8_t> grid(static_cast<size_t>(stride) * stride);
    for (uint8_t& entry : grid) {
        float w = layerRandomNext(&random) + bias;
        w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
        entry = static_cast<uint8_t>(std::nearbyint(w));
    }
    grid[grid.size() - 1] = grid[0];
    for (int i = 0; i <= g; ++i) {
        grid[i * stride + g] = grid[i * stride];
        grid[g * stride + i] = grid[i];
    }

    ChannelTable table;
    channelTableFill(&table, v);
    const uint8_t black[3] = {0, 0, 0};
    if (g * e != n) std::memset(image, 0, static_cast<size_t>(3) * n * n);
    const uint8_t* const* tiles = g_maze_tiles.tiles[L - 1];
    for (int cy = 0; cy < g; ++cy) {
        for (int cx = 0; cx < g; ++cx) {
            int code = 8 * grid[cy * stride + cx] + 4 * grid[cy * stride + cx + 1] + 2 * grid[(cy + 1) * stride + cx] +
                       grid[(cy + 1) * stride + cx + 1];
            uint8_t* cell = image + 3 * (n * cy * e + cx * e);
            if (code == 0 || code == 15) {
                const uint8_t* pixel = code == 0 ? black : table.bytes[255];
                for (int r = 0; r < e; ++r)
                    for (int k = 0; k < e; ++k) std::memcpy(cell + 3 * (n * r + k), pixel, 3);
                continue;
            }
            const MazePlacement& place = kMazePlacements[code];
            const uint8_t* tile = tiles[place.tile];
            for (int r = 0; r < e; ++r) {
                uint8_t* out = cell + 3 * n * r;
                for (int k = 0; k < e; ++k) {
                    int first = place.transposed ? k : r;
                    int second = place.transposed ? r : k;
                    if (place.flip_first) first = m - first;
                    if (place.flip_second) second = m - second;
                    std::memcpy(out + 3 * k, table.bytes[tile[first * e + second]], 3);
                }
            }
        }
    }
}

// Brings f into [0, size] by repeated subtraction, counting the steps. At most n steps: a size
// of a pixel or more never needs that many, and a smaller or negative size (a count above the
// image size or below zero) would otherwise never finish.
inline float brickReduce(float f, float size, int n, int* steps) {
    int count = 0;
    while (f > size && count < n) {
        f = f - size;
        ++count;
    }
    *steps = count;
    return f;
}

void layerBricks(const float* v, uint8_t* image, int n) {
    uint8_t brick[3], mortar[3];
    for (int c = 0; c < 3; ++c) {
        brick[c] = texToByte(v[c] * 255.0f);
        mortar[c] = texToByte(v[3 + c] * 255.0f);
    }
    const int32_t rows = texTrunc32(v[6]);
    const int32_t per_row = texTrunc32(v[7]);
    const int32_t w1 = texTrunc32(v[8]);
    const int32_t w2 = texTrunc32(v[9]);
    const int32_t shift = texWrap(texTrunc32(v[10]), n);
    const float H = static_cast<float>(n) / static_cast<float>(rows);
    const float W = static_cast<float>(n) / static_cast<float>(per_row);

    std::vector<uint8_t> m_row(3 * n), p_row(3 * n), q_row(3 * n);
    for (int x = 0; x < n; ++x) {
        int steps;
        float f = brickReduce(static_cast<float>(x), W, n, &steps);
        bool is_mortar = f < static_cast<float>(w2) || W - f < static_cast<float>(w2);
        std::memcpy(&m_row[3 * x], mortar, 3);
        std::memcpy(&p_row[3 * x], is_mortar ? mortar : brick, 3);
    }
    for (int x = 0; x < n; ++x) std::memcpy(&q_row[3 * x], &p_row[3 * ((x + shift) % n)], 3);
    for (int y = 0; y < n; ++y) {
        int count;
        float f = brickReduce(static_cast<float>(y), H, n, &count);
        const uint8_t* source;
        if (f < static_cast<float>(w1) || H - f < static_cast<float>(w1))
            source = m_row.data();
        else
            source = (count % 2 == 0) ? p_row.data() : q_row.data();
        std::memcpy(image + 3 * n * y, source, 3 * n);
    }
}

void layerNoise(const float* v, uint8_t* image, int n) {
    float K[3];
    for (int c = 0; c < 3; ++c) K[c] = v[c] * 255.0f;
    LayerRandom random = {texLow32(v[3])};
    const int pixels = n * n;
    for (int p = 0; p < pixels; ++p) {
        float u = layerRandomNext(&random);
        for (int c = 0; c < 3; ++c) image[3 * p + c] = texToByte(K[c] * u);
    }
}

}   // namespace

void buildMazeTiles() {
    if (g_maze_built) return;
    for (int L = 1; L <= 7; ++L) {
        const int e = static_cast<int>(std::pow(2.0, L));
        const float b = static_cast<float>(e - 1);
        uint8_t* t[4];
        for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(e) * e));
        for (int j = 0; j < e; ++j) {
            const float fj = static_cast<float>(j);
            for (int k = 0; k < e; ++k) {
                const float fk = static_cast<float>(k);
                float v0 = (b - fk) * ((b - fj) / b) / b * 255.0f;
                float v1 = (fj / b) * fk / b * 255.0f + (b - fk) * (fj / b) / b * 255.0f;
                float v2 = ((b - fj) / b) * fk / b * 255.0f + (b - fk) * (fj / b) / b * 255.0f;
                float v3 =
                    ((b - fj) / b) * fk / b * 255.0f + (b - fk) * (fj / b) / b * 255.0f + fk * (fj / b) / b * 255.0f;
                const float values[4] = {v0, v1, v2, v3};
                for (int i = 0; i < 4; ++i) {
                    int32_t value = texTrunc32(values[i]);
                    t[i][j * e + k] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
                }
            }
        }
        for (int i = 0; i < 4; ++i) g_maze_tiles.tiles[L - 1][i] = t[i];
    }
    // The tone curve is applied once every tile of every level exists.
    for (int L = 1; L <= 7; ++L) {
        const int e = 1 << L;
        for (int i = 0; i < 4; ++i)
            for (int p = 0; p < e * e; ++p)
                g_maze_tiles.tiles[L - 1][i][p] = kToneTable[g_maze_tiles.tiles[L - 1][i][p]];
    }
    g_maze_built = true;
}

const MazeTiles* mazeTiles() {
    buildMazeTiles();
    return &g_maze_tiles;
}

const LayerKindInfo* layerKindInfo(int32_t kind) {
    // The numbers each generator above reads: v[0] .. v[value_count - 1].
    static const LayerKindInfo kKinds[] = {
        {"Color", 3}, {"Sinus plasma", 5}, {"Radial colors", 8}, {"Maze", 6}, {"Bricks", 11}, {"Noise", 4},
    };
    switch (kind) {
        case kLayerColor:
        case kLayerSinusPlasma:
        case kLayerRadialColors:
        case kLayerMaze:
        case kLayerBricks:
        case kLayerNoise: return &kKinds[kind];
        default:   // no layer kind: black
            return nullptr;
    }
}

void generateLayer(TextureLayer* layer, int n) {
    if (!layer || !layer->image || n <= 0) return;
    const float* v = layer->values;
    uint8_t* image = layer->image;
    switch (layer->kind) {
        case kLayerColor: layerColor(v, image, n); break;
        case kLayerSinusPlasma: layerSinusPlasma(v, image, n); break;
        case kLayerRadialColors: layerRadialColors(v, image, n); break;
        case kLayerMaze: layerMaze(v, image, n); break;
        case kLayerBricks: layerBricks(v, image, n); break;
        case kLayerNoise: layerNoise(v, image, n); break;
        default:
            // Unknown kinds define nothing: the image is black rather than left as allocated.
            std::memset(image, 0, static_cast<size_t>(3) * n * n);
            break;
    }
}

}   // namespace qx
