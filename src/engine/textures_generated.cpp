// Generated textures: five CPU generators driven by curves, re-run and re-uploaded (through a
// pixel buffer object or a temporary buffer) whenever a material uses them at a new time.
#include "render_gl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "random.h"
#include "textures.h"
#include "textures_local.h"

namespace qx {

// The second field is the number of curves a kind reads, with one name per curve.
// refreshGeneratedTexture has its own copy of this rule (one curve from kGenEffect1 to
// kGenNormalmap, two otherwise), so a changed count has to be changed there too.
const GeneratedTextureKind kGeneratedTextureKinds[5] = {
    {"Test 2d effect", 2, {"Test parameter1", "Test parameter2"}},
    {"Effect 1", 1, {"Step"}},
    {"Amoba", 1, {"Update"}},
    {"Rotate", 1, {"Step"}},
    {"Normalmap", 1, {"Time"}},
};

namespace {

constexpr double K = kRadiansToSteps;   // radians to cosLookup steps

// Bytes per pixel: 24 bits are R, G, B; every other depth is one luminance byte.
inline int pixelBytes(int32_t bpp) { return bpp == 24 ? 3 : 1; }

// An empty or negative size counts as 0 bytes, which callers use as the test for "nothing to
// draw". The casts come before the products so that a large image is not multiplied in 32 bits.
inline size_t imageBytes(int32_t width, int32_t height, int32_t bpp) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * pixelBytes(bpp);
}

// The engine's generator as a value in [0, 1].
inline double platformRandom() { return static_cast<double>(randomNext()) / static_cast<double>(kRandomMax); }

// cosLookup of an integer sum that may leave the 32-bit range: the sum wraps.
inline float cosWrapped(int64_t k) { return cosLookup(static_cast<int32_t>(static_cast<uint32_t>(k))); }

// Red follows the row, green the column and blue their sum, each modulo 255, so a byte is never
// 255. With e = 250, row 3 and column 4 give red 253, green 254 and blue 257 % 255 = 2. The sums
// are unsigned and may wrap.
void generateTest2d(int32_t width, int32_t height, int32_t bpp, const float* values, uint8_t* out) {
    const uint32_t e = texLow32(values[0] + values[1]);
    for (int32_t i = 0; i < height; ++i) {
        const uint32_t row = e + static_cast<uint32_t>(i);
        if (bpp == 24) {
            const uint8_t r = static_cast<uint8_t>(row % 255u);
            uint8_t* dst = out + static_cast<size_t>(3) * width * i;
            for (int32_t j = 0; j < width; ++j) {
                dst[3 * j] = r;
                dst[3 * j + 1] = static_cast<uint8_t>((e + static_cast<uint32_t>(j)) % 255u);
                dst[3 * j + 2] = static_cast<uint8_t>((row + static_cast<uint32_t>(j)) % 255u);
            }
        } else {
            uint8_t* dst = out + static_cast<size_t>(width) * i;
            for (int32_t j = 0; j < width; ++j) dst[j] = static_cast<uint8_t>((row + static_cast<uint32_t>(j)) % 255u);
        }
    }
}

// Phases and frequencies of one colour channel of the plasmas.
struct PlasmaChannel {
    float phase1, freq1;   // first factor: cosLookup(trunc(phase1 + freq1 * P1))
    float phase2, freq2;   // second factor: cosLookup(trunc(phase2 + freq2 * P2))
};

// For each of the two factors: base is a frequency in radians per coordinate unit, blend the share
// of it that the time-dependent m1 or m2 scales, and speed the radians of phase per unit of tau.
struct PlasmaConstants {
    double base1, blend1, speed1, base2, blend2, speed2;
};

// The order is the byte order of a 24-bit pixel. One-byte images use the first row only.
const PlasmaConstants kPlasmaConstants[3] = {
    {0.12, 0.10, 0.18, 0.15, 0.12, 0.20},    // R
    {0.13, 0.09, 0.17, 0.14, 0.07, 0.22},    // G
    {0.10, 0.13, 0.12, 0.08, 0.135, 0.20},   // B
};

// Depends on time alone, so it runs once per image. A modulation of 1 leaves the base frequency
// unchanged; for R, m1 = 0 gives 0.9 * 0.12 = 0.108 radians per unit before the conversion to
// steps. The work is in double and is rounded to float once, at the end.
void plasmaChannels(float tau, float m1, float m2, PlasmaChannel channels[3]) {
    for (int c = 0; c < 3; ++c) {
        const PlasmaConstants& k = kPlasmaConstants[c];
        channels[c].phase1 = static_cast<float>(tau * k.speed1 * K);
        channels[c].freq1 = static_cast<float>((1.0 - k.blend1 + k.blend1 * m1) * k.base1 * K);
        channels[c].phase2 = static_cast<float>(tau * k.speed2 * K);
        channels[c].freq2 = static_cast<float>((1.0 - k.blend2 + k.blend2 * m2) * k.base2 * K);
    }
}

// The factors are cosines plus 1, in [0, 2]: the value is in [0, 252] and converts directly.
inline uint8_t plasmaValue(const float* table, const PlasmaChannel& ch, float p1, float p2) {
    float a = texCos(table, texTrunc32(ch.phase1 + ch.freq1 * p1)) + 1.0f;
    float b = texCos(table, texTrunc32(ch.phase2 + ch.freq2 * p2)) + 1.0f;
    // plasmaValues multiplies in this same order, a by b and then by 63, so that both paths round
    // alike.
    return static_cast<uint8_t>(static_cast<int32_t>(a * b * 63.0f));
}

#ifdef QX_TEXTURES_AVX2

// texTrunc32 of eight floats: NaN 0, values beyond the range saturated.
QX_AVX2 __m256i truncExact(__m256 x) {
    __m256i k = _mm256_cvttps_epi32(x);   // INT32_MIN for NaN and out-of-range values
    // 2^31 is the first float above INT32_MAX. Only lanes from there up need replacing, since
    // values below the range already hold INT32_MIN; the ordered comparison leaves NaN lanes out.
    __m256 big = _mm256_cmp_ps(x, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    k = _mm256_blendv_epi8(k, _mm256_set1_epi32(INT32_MAX), _mm256_castps_si256(big));
    // Clears the NaN lanes, which the conversion had set to INT32_MIN.
    return _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(x, x, _CMP_UNORD_Q)), k);
}

// cosLookup of eight steps: CosTable[4096 + (k rem 4096)], the remainder taking k's sign.
QX_AVX2 __m256 cosGather(const float* table, __m256i k) {
    // The sign is 0 or -1, and (k ^ sign) - sign negates just the negative lanes. Masking the
    // magnitude and negating back gives a remainder with k's sign, which a plain mask of k would
    // not: -5000 becomes 5000, then 904, then -904, and reads element 3192. INT32_MIN stays itself
    // when negated, but its low 12 bits are 0, so it reads element 4096.
    __m256i sign = _mm256_srai_epi32(k, 31);
    __m256i r = _mm256_and_si256(_mm256_sub_epi32(_mm256_xor_si256(k, sign), sign), _mm256_set1_epi32(4095));
    r = _mm256_sub_epi32(_mm256_xor_si256(r, sign), sign);
    // r is within -4095..4095, so the gather stays within elements 1 to 8191 of the table.
    return _mm256_i32gather_ps(table + 4096, r, 4);
}

// Eight columns of plasmaValue for one channel. Each 32-bit lane holds 0..252, so callers can
// shift and combine lanes without masking them first.
QX_AVX2 __m256i plasmaValues(const float* table, const PlasmaChannel& ch, __m256 p1, __m256 p2) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 a = _mm256_add_ps(cosGather(table, truncExact(_mm256_add_ps(_mm256_set1_ps(ch.phase1),
                                                                       _mm256_mul_ps(_mm256_set1_ps(ch.freq1), p1)))),
                             one);
    __m256 b = _mm256_add_ps(cosGather(table, truncExact(_mm256_add_ps(_mm256_set1_ps(ch.phase2),
                                                                       _mm256_mul_ps(_mm256_set1_ps(ch.freq2), p2)))),
                             one);
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(a, b), _mm256_set1_ps(63.0f)));
}

// Columns [0, end) of a row, eight at a time; line has 4 bytes of room past the row.
__attribute__((target("avx2"))) void plasmaRowAvx2(const float* table, const PlasmaChannel channels[3],
                                                   int channel_count, const float* P1, const float* P2, int32_t end,
                                                   uint8_t* line) {
    // end has to be a multiple of 8, because each pass loads and writes eight whole columns.
    for (int32_t j = 0; j < end; j += 8) {
        __m256 p1 = _mm256_loadu_ps(P1 + j), p2 = _mm256_loadu_ps(P2 + j);
        if (channel_count == 3) {
            // Red goes to bits 0-7, green to 8-15 and blue to 16-23. On this little-endian
            // processor the word is then stored as R, G, B and a zero byte.
            __m256i pixel = plasmaValues(table, channels[0], p1, p2);
            pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(plasmaValues(table, channels[1], p1, p2), 8));
            pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(plasmaValues(table, channels[2], p1, p2), 16));
            alignas(32) uint32_t words[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(words), pixel);
            // Each copy writes four bytes but advances three, so the zero byte is overwritten by
            // the next pixel; this needs ascending order. The last pixel's zero byte lands past
            // the block, either where plasmaRow's plain loop writes next or in the spare room of
            // the line.
            for (int k = 0; k < 8; ++k) std::memcpy(line + 3 * (j + k), &words[k], 4);
        } else {
            alignas(32) int32_t values[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(values), plasmaValues(table, channels[0], p1, p2));
            for (int k = 0; k < 8; ++k) line[j + k] = static_cast<uint8_t>(values[k]);
        }
    }
}

// "Rotate" coordinates of columns [0, end): P = base + D (1 - cosLookup(trunc(scale (row + column[j])))).
__attribute__((target("avx2"))) void rotateCoordinatesAvx2(const float* table, float scale, float row,
                                                           const float* column, float base, float D, int32_t end,
                                                           float* P) {
    const __m256 vscale = _mm256_set1_ps(scale), vrow = _mm256_set1_ps(row), vbase = _mm256_set1_ps(base);
    const __m256 vD = _mm256_set1_ps(D), one = _mm256_set1_ps(1.0f);
    for (int32_t j = 0; j < end; j += 8) {
        // The row term is added to the column term before scaling, as in the plain loop of
        // generateRotate; another order could round differently and show a seam where the two
        // meet.
        __m256 t = _mm256_mul_ps(vscale, _mm256_add_ps(vrow, _mm256_loadu_ps(column + j)));
        __m256 c = cosGather(table, truncExact(t));
        _mm256_storeu_ps(P + j, _mm256_add_ps(vbase, _mm256_mul_ps(vD, _mm256_sub_ps(one, c))));
    }
}

#endif

// One row of either plasma from its coordinates P1, P2 into line (4 bytes of room past it).
void plasmaRow(const float* table, const PlasmaChannel channels[3], int channel_count, const float* P1, const float* P2,
               int32_t width, uint8_t* line) {
    int32_t j = 0;
#ifdef QX_TEXTURES_AVX2
    if (texturesAvx2()) {
        // Rounds down to whole groups of eight: a width of 100 gives 96 columns here and leaves 4
        // to the plain loop below, which continues from j.
        j = width / 8 * 8;
        plasmaRowAvx2(table, channels, channel_count, P1, P2, j, line);
    }
#endif
    for (; j < width; ++j)
        for (int c = 0; c < channel_count; ++c)
            line[channel_count * j + c] = plasmaValue(table, channels[c], P1[j], P2[j]);
}

// X depends only on the column and Y only on the row, so their cosines are looked up once per
// image. Each row then mixes them into P1 = E Y + Q X and P2 = E X + N Y, and plasmaRow turns
// these into bytes.
void generateEffect1(int32_t width, int32_t height, int32_t bpp, const float* values, uint8_t* out) {
    const float tau = values[0] / 2.0f;
    // The 6 and 8 are phase shifts inside the cosine, so m1 and m2 stay in [-1, 1]. R's first
    // frequency therefore moves between 0.8 and 1.0 times its base.
    const float m1 = static_cast<float>(std::cos(0.13 * tau + 6));
    const float m2 = static_cast<float>(std::cos(0.17 * tau + 8));
    // d stays within 0.88 to 2.88 and scales all three mixing factors, so the pattern's
    // coordinates never collapse to zero size through d.
    const float d = static_cast<float>(std::sin(0.1 * tau) + 1.88);
    const float a = static_cast<float>(0.01 * tau);
    const float E = static_cast<float>(std::sin(static_cast<double>(a)) * d);
    const float Q = static_cast<float>(std::cos(static_cast<double>(a)) * d);
    const float N = static_cast<float>((1 - std::cos(static_cast<double>(a))) * d);
    const float f = static_cast<float>(std::cos(0.11 * tau));
    // Table steps per column and per row. With f in [-1, 1] the numerators stay in 0.4..1.0 and
    // 0.6..1.0, so neither step reaches 0 or changes sign.
    const float Dx = static_cast<float>((0.3 * f + 0.7) / 67.0205866 * K);
    const float Dy = static_cast<float>((0.2 * f + 0.8) / 50.26544 * K);
    PlasmaChannel channels[3];
    plasmaChannels(tau, m1, m2, channels);
    const float* table = cosTable();

    std::vector<float> X(width), Y(height);
    // A drift that grows with time plus a wave between 0 and 126.
    for (int32_t j = 0; j < width; ++j)
        X[j] = static_cast<float>(0.06 * tau + 63.0f * (1.0f - texCos(table, texTrunc32(Dx * static_cast<float>(j)))));
    for (int32_t i = 0; i < height; ++i)
        Y[i] = static_cast<float>(0.08 * tau + 63.0f * (1.0f - texCos(table, texTrunc32(Dy * static_cast<float>(i)))));

    const int channel_count = pixelBytes(bpp);
    const size_t row_bytes = static_cast<size_t>(channel_count) * width;
    std::vector<float> P1(width), P2(width);
    // Rows are built here and not in out because the vector path can write past the end of a row;
    // in the last row that would be past the end of the image. Only row_bytes are copied out.
    std::vector<uint8_t> line(row_bytes + 4);
    for (int32_t i = 0; i < height; ++i) {
        const float ey = E * Y[i];
        const float ny = N * Y[i];
        for (int32_t j = 0; j < width; ++j) {
            P1[j] = ey + Q * X[j];
            P2[j] = E * X[j] + ny;
        }
        plasmaRow(table, channels, channel_count, P1.data(), P2.data(), width, line.data());
        std::memcpy(out + row_bytes * i, line.data(), row_bytes);
    }
}

// Unlike generateEffect1, each coordinate is the cosine of a mix of row and column, so it is
// looked up per pixel: two lookups for P1 and P2 on top of the two per channel in plasmaRow.
void generateRotate(int32_t width, int32_t height, int32_t bpp, const float* values, uint8_t* out) {
    const float tau = values[0] / 2.0f;
    // The 6 and 8 are added outside the cosine, so m1 is in [5, 7] and m2 in [7, 9]. R's first
    // frequency is thus 1.4 to 1.6 times its base.
    const float m1 = static_cast<float>(std::cos(0.13 * tau) + 6);
    const float m2 = static_cast<float>(std::cos(0.17 * tau) + 8);
    // Ranges from 17.6 to 57.6. It sets the wave height D and also scales the time offsets S and
    // V.
    const float d = static_cast<float>((std::sin(0.1 * tau) + 1.88) * 20);
    const float D = 63.0f * d;
    const float S = static_cast<float>(d * (0.08 * tau));
    const float V = static_cast<float>(d * (0.06 * tau));
    const float a = static_cast<float>(0.15 * tau);
    // sin(a) and cos(a) rounded to single precision.
    const float sa = static_cast<float>(std::sin(static_cast<double>(a)));
    const float ca = static_cast<float>(std::cos(static_cast<double>(a)));
    const float U = static_cast<float>(1 - std::cos(static_cast<double>(a)));
    const float g = static_cast<float>(std::cos(0.11 * tau));
    // g is in [-1, 1] and its factor is smaller than the constant beside it, so both W and Z stay
    // positive.
    const float W = static_cast<float>((0.0024543671875 * g + 0.00981746875) * K);
    const float Z = static_cast<float>((0.0027611630859375 * g + 0.0064427138671875) * K);
    PlasmaChannel channels[3];
    plasmaChannels(tau, m1, m2, channels);
    const float* table = cosTable();

    std::vector<float> ca_j(width), sa_j(width);
    for (int32_t j = 0; j < width; ++j) {
        // Column products are computed once and shared by every row and by both loops below, so
        // the vector and plain columns start from identical values.
        ca_j[j] = ca * static_cast<float>(j);
        sa_j[j] = sa * static_cast<float>(j);
    }
    const int channel_count = pixelBytes(bpp);
    const size_t row_bytes = static_cast<size_t>(channel_count) * width;
    std::vector<float> P1(width), P2(width);
    std::vector<uint8_t> line(row_bytes + 4);
    for (int32_t i = 0; i < height; ++i) {
        const float sa_i = sa * static_cast<float>(i);
        const float u_i = U * static_cast<float>(i);
        int32_t j = 0;
#ifdef QX_TEXTURES_AVX2
        if (texturesAvx2()) {
            j = width / 8 * 8;
            rotateCoordinatesAvx2(table, W, sa_i, ca_j.data(), S, D, j, P1.data());
            rotateCoordinatesAvx2(table, Z, u_i, sa_j.data(), V, D, j, P2.data());
        }
#endif
        for (; j < width; ++j) {
            P1[j] = S + D * (1.0f - texCos(table, texTrunc32(W * (sa_i + ca_j[j]))));
            P2[j] = V + D * (1.0f - texCos(table, texTrunc32(Z * (u_i + sa_j[j]))));
        }
        plasmaRow(table, channels, channel_count, P1.data(), P2.data(), width, line.data());
        std::memcpy(out + row_bytes * i, line.data(), row_bytes);
    }
}

// Advances the picture kept in state and copies it out. Growth happens only when the whole part of
// the update value changes, one step per change whatever its size: 3.2 to 3.9 does nothing, 3 to
// 10 is a single step. The size and depth have to be those the state was created with.
void generateAmoba(int32_t width, int32_t height, int32_t bpp, const float* values, AmobaState* state, uint8_t* out) {
    const int32_t h = texTrunc32(values[0]);
    if (h != texTrunc32(state->last_update)) {
        state->last_update = static_cast<float>(h);
        const float Lr = static_cast<float>(height - 3);
        const float Lc = static_cast<float>(width - 3);
        // One attempt for every eight pixels: a 256 x 256 image gets 8192.
        const int64_t repeats = static_cast<int64_t>(width) * height / 8;
        uint8_t* image = state->image;
        // Growth needs a row and a column on each side of the chosen pixel.
        for (int64_t t = 0; t < repeats && width >= 3 && height >= 3; ++t) {
            // Two draws are taken per attempt, row first, even if the pixel turns out too dark, so
            // a step always uses the same amount of the engine's shared random sequence.
            double u1 = platformRandom();
            double u2 = platformRandom();
            // A draw of exactly 1 gives height - 2, and a draw of 0 gives 1, so the rows above and
            // below always exist. The column works the same way.
            int32_t r = texTrunc32(Lr * u1 + 1);
            int32_t k = texTrunc32(Lc * u2 + 1);
            if (bpp == 24) {
                uint8_t* p = image + 3 * (static_cast<size_t>(width) * r + k);
                // Dark pixels do not spread. The picture is changed in place, so a pixel coloured
                // by one attempt can spread again in a later attempt of the same step.
                if (p[0] + p[1] + p[2] <= 32) continue;
                const size_t row = static_cast<size_t>(3) * width;
                std::memcpy(p + 3, p, 3);
                std::memcpy(p + row, p, 3);
                std::memcpy(p - 3, p, 3);
                std::memcpy(p - row, p, 3);
            } else {
                uint8_t* p = image + static_cast<size_t>(width) * r + k;
                if (*p <= 64) continue;
                p[1] = *p;
                p[width] = *p;
                p[-1] = *p;
                p[-width] = *p;
            }
        }
    }
    std::memcpy(out, state->image, imageBytes(width, height, bpp));
}

// Writes three bytes per pixel, so it is valid for 24-bit images only; generateTexture checks that
// before calling.
void generateNormalmap(int32_t width, int32_t height, const float* values, uint8_t* out) {
    // Kept in 64 bits so that 10 * T and the sums below cannot overflow; cosWrapped then reduces
    // them to 32 bits.
    const int64_t T = texTrunc32(values[0]);
    std::vector<float> red_column(width), green_column(width);
    for (int32_t j = 0; j < width; ++j) {
        red_column[j] = cosWrapped(T + 10 * static_cast<int64_t>(j));
        green_column[j] = cosWrapped(10 * T + 10000 + 10 * static_cast<int64_t>(j));
    }
    for (int32_t i = 0; i < height; ++i) {
        const float red_row = cosWrapped(10 * T + 10 * static_cast<int64_t>(i));
        const float green_row = cosWrapped(T + 1000 + i);
        uint8_t* dst = out + static_cast<size_t>(3) * width * i;
        for (int32_t j = 0; j < width; ++j) {
            // The sum of two cosines is in [-2, 2], so texToByte is handed values from -510 to
            // 510.
            dst[3 * j] = texToByte((red_column[j] + red_row) * 255.0f);
            dst[3 * j + 1] = texToByte((green_row + green_column[j]) * 255.0f);
            dst[3 * j + 2] = 255;
        }
    }
}

}   // namespace

// Only the kGenAmoba kind keeps anything between runs; the others get null. The state and its
// image are two separate C heap blocks, and both belong to the caller.
void* createGeneratorState(int32_t kind, int32_t width, int32_t height, int32_t bpp) {
    if (kind != kGenAmoba) return nullptr;
    AmobaState* state = static_cast<AmobaState*>(std::malloc(sizeof(AmobaState)));
    const size_t bytes = imageBytes(width, height, bpp);
    // Zeroed, so everything but the seeds starts black. An empty image still gets a one-byte
    // block.
    state->image = static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
    state->last_update = 0.0f;
    // Seeding restarts the engine's sequence for every user of it.
    randomSeed(5);
    const int64_t N = bytes > 0 ? static_cast<int64_t>(width) * height : 0;
    // One seed per 400 pixels, 163 for 256 x 256. An image of fewer than 400 pixels gets none and
    // stays black, as growth only copies lit pixels.
    const int64_t seeds = N / 400;
    for (int64_t t = 0; t < seeds; ++t) {
        double a = platformRandom();
        double b = platformRandom();
        int64_t p = texTrunc32(static_cast<double>(N) * a);
        // A draw of exactly 1 would give N, one pixel past the end.
        if (p >= N) p = N - 1;
        if (bpp == 24) {
            uint8_t* pixel = state->image + 3 * p;
            pixel[0] = static_cast<uint8_t>(texTrunc32(b * 256));
            pixel[1] = static_cast<uint8_t>(texTrunc32(platformRandom() * 256));
            pixel[2] = static_cast<uint8_t>(texTrunc32(platformRandom() * 256));
        } else {
            // With b = 0.5 the seed is 160, above the 64 that a pixel has to exceed in
            // generateAmoba to spread.
            state->image[p] = static_cast<uint8_t>(texTrunc32(b * 192 + 64));
        }
    }
    return state;
}

// Fills exactly imageBytes of destination, or does nothing when there is no destination or no
// pixels. Cases with no picture to draw clear it to black, since the buffer arrives uninitialised
// and is uploaded whole. Null values stand for curves that are all 0.
void generateTexture(int32_t kind, int32_t width, int32_t height, int32_t bpp, const float* values, void* state,
                     uint8_t* destination) {
    const size_t bytes = imageBytes(width, height, bpp);
    if (!destination || bytes == 0) return;
    float zero_values[kGeneratedCurves] = {};
    if (!values) values = zero_values;
    switch (kind) {
        case kGenTest2d: generateTest2d(width, height, bpp, values, destination); break;
        case kGenEffect1: generateEffect1(width, height, bpp, values, destination); break;
        case kGenAmoba:
            if (state)
                generateAmoba(width, height, bpp, values, static_cast<AmobaState*>(state), destination);
            else
                std::memset(destination, 0, bytes);
            break;
        case kGenRotate: generateRotate(width, height, bpp, values, destination); break;
        case kGenNormalmap:
            if (bpp == 24)
                generateNormalmap(width, height, values, destination);
            else
                std::memset(destination, 0, bytes);   // the kind has no 8-bit picture
            break;
        default: std::memset(destination, 0, bytes); break;
    }
}

namespace {

// Level 0 replaced (or, when define is set, defined) from the bound unpack source.
void uploadGenerated(const GeneratedTexture* record, const void* pixels, bool define) {
    const GLenum format = record->bpp == 24 ? GL_RGB : GL_LUMINANCE;
    const int row_bytes = record->width * pixelBytes(record->bpp);
    renderGlBindTexture(GL_TEXTURE_2D, record->gl_texture);
    // Rows are packed without padding. A 24-bit row of 5 pixels has 15 bytes, and an alignment of
    // 4 would make GL step 16 and skew the picture.
    renderGlPixelStorei(GL_UNPACK_ALIGNMENT, row_bytes % 4 == 0 ? 4 : 1);
    if (define) {
        renderGlTexImage2D(GL_TEXTURE_2D, 0, record->bpp == 24 ? 3 : 1, record->width, record->height, 0, format,
                           GL_UNSIGNED_BYTE, pixels);
        // Only level 0 exists. GL's default minifying filter uses mipmaps and would leave the
        // texture incomplete.
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    } else {
        // Replaces pixels in existing storage, so the texture must have been defined earlier with
        // this size.
        renderGlTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, record->width, record->height, format, GL_UNSIGNED_BYTE, pixels);
    }
    // Back to GL's default, which other uploads may count on.
    renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Generates into the record's pixel buffer object and uploads from it. A buffer that cannot be
// mapped leaves the texture as it was.
bool generateThroughBuffer(GeneratedTexture* record, const float* values, bool define) {
    const size_t bytes = imageBytes(record->width, record->height, record->bpp);
    renderGlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, record->pbo);
    // Passing no data gives the buffer fresh storage, so the driver need not wait for an earlier
    // upload that still reads the old contents.
    renderGlBufferData(GL_PIXEL_UNPACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(bytes), nullptr, GL_STREAM_DRAW_ARB);
    // Mapped for writing only, so generators must never read back from their destination;
    // generateAmoba works on its own image for the same purpose.
    void* mapped = renderGlMapBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    if (mapped) {
        generateTexture(record->kind, record->width, record->height, record->bpp, values, record->state,
                        static_cast<uint8_t*>(mapped));
        // Has to come before the upload: GL may not read from a buffer that is still mapped.
        renderGlUnmapBuffer(GL_PIXEL_UNPACK_BUFFER_ARB);
        // With an unpack buffer bound, the null pointer means offset 0 in that buffer.
        uploadGenerated(record, nullptr, define);
    }
    // Unbound on failure too; otherwise later uploads would take their memory pointers as offsets
    // into this buffer.
    renderGlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    return mapped != nullptr;
}

// Needs no unpack buffer bound, because pixels is an ordinary memory address. GL copies the data
// during the call, so the block can be freed right after.
void generateThroughMemory(GeneratedTexture* record, const float* values, bool define) {
    const size_t bytes = imageBytes(record->width, record->height, record->bpp);
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
    generateTexture(record->kind, record->width, record->height, record->bpp, values, record->state, pixels);
    uploadGenerated(record, pixels, define);
    std::free(pixels);
}

}   // namespace

// Kind, size, depth and state have to be set in the record already; this fills in gl_texture and
// pbo and uploads the first picture.
void createGeneratedTexture(GeneratedTexture* record, const float* values, bool use_pbo) {
    GLuint texture = 0;
    renderGlGenTextures(1, &texture);
    record->gl_texture = texture;
    record->pbo = 0;
    if (use_pbo) {
        GLuint buffer = 0;
        renderGlGenBuffers(1, &buffer);
        record->pbo = buffer;
        if (generateThroughBuffer(record, values, true)) return;
        // A buffer that cannot be mapped is given up: the texture lives on the memory path.
        renderGlDeleteBuffers(1, &buffer);
        // The zero also sends every later refresh of this record down the memory path.
        record->pbo = 0;
    }
    generateThroughMemory(record, values, true);
}

// Redraws a texture that createGeneratedTexture has already defined. An unknown handle is ignored,
// and a curve that is not found leaves its value at 0.
void refreshGeneratedTexture(uint32_t handle, ObjectTable* generated, const ObjectTable* curves, uint32_t time,
                             bool use_pbo) {
    GeneratedTexture* record = tableRecord<GeneratedTexture>(generated, handle);
    if (!record) return;
    float values[kGeneratedCurves] = {};
    // Relies on the kinds from kGenEffect1 to kGenNormalmap being consecutive numbers.
    const int count = (record->kind >= kGenEffect1 && record->kind <= kGenNormalmap) ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        Curve* curve = tableRecord<Curve>(curves, record->curves[i]);
        if (curve) values[i] = curveEvaluate(curve, time);
    }
    // The result of the buffer path is not used: if mapping fails, the texture keeps its previous
    // picture and the next refresh tries again.
    if (use_pbo && record->pbo)
        generateThroughBuffer(record, values, false);
    else
        generateThroughMemory(record, values, false);
}

}   // namespace qx
