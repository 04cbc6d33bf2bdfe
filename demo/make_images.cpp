// make_images: writes the sample demo's image files — PNG and JPEG textures, a cube map's six
// faces and the render targets — into the directory given as the only argument. Every pixel is
// computed here from a formula; nothing is read.
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An image being drawn: rows top first, channels bytes per pixel.
struct Picture {
    int width, height, channels;
    // Rows are packed with no padding, so a row is width * channels bytes; savePng passes that
    // same figure as its stride. The constructor zeroes all bytes.
    std::vector<uint8_t> pixels;
    // Widening w to size_t first keeps the whole product from being computed in int.
    Picture(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c) {}
    // There is no bounds check: x and y must lie inside the picture. The channels of the pixel
    // follow at offsets 0 to channels - 1.
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
};

// Clamps before converting, so callers may pass values outside 0..1, as the sun glow in skyFace
// does. Between the limits it rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, the byte that stands
// for a zero component in the normal and vector maps.
uint8_t toByte(double v) {
    if (v <= 0.0) return 0;
    if (v >= 1.0) return 255;
    return uint8_t(v * 255.0 + 0.5);
}

// Using floor rather than truncation keeps the result in 0..1 for negative input too: -0.25 gives
// 0.75.
double fract(double v) { return v - std::floor(v); }

// Repeatable hash noise in [0, 1) for integer lattice points.
double hash2(int x, int y, int seed) {
    // The sums and products wrap modulo 2^32, which is defined for unsigned types; the same
    // arithmetic on int could overflow with undefined results.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Dividing by 2^32 keeps the largest hash, 2^32 - 1, just below 1.
    return (h ^ (h >> 16)) / 4294967296.0;
}

// Smooth value noise that tiles with the given period.
double valueNoise(double x, double y, int period, int seed) {
    // floor, not a plain cast, so that fx and fy stay in 0..1 left of and above zero as well.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The curve 3f^2 - 2f^3 has zero slope at 0 and 1, so neighbouring lattice cells join without
    // a visible crease.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto h = [&](int a, int b) {
        // Wraps the lattice point into 0..period - 1 before hashing, which is what makes the noise
        // tile. The second addition is needed because % keeps the sign: with period 8, -1 gives -1
        // + 8 = 7. The period must be positive.
        return hash2(((a % period) + period) % period, ((b % period) + period) % period, seed);
    };
    double top = h(x0, y0) + (h(x0 + 1, y0) - h(x0, y0)) * fx;
    double bottom = h(x0, y0 + 1) + (h(x0 + 1, y0 + 1) - h(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Adds five octaves of valueNoise, each at twice the frequency and half the weight of the last.
// The weights 0.5, 0.25 and so on sum to 0.96875, so the result stays in 0..1. Each octave has its
// own seed, from seed to seed + 4.
double fbm(double x, double y, int period, int seed) {
    double sum = 0, amplitude = 0.5;
    for (int octave = 0; octave < 5; octave++) {
        sum += amplitude * valueNoise(x, y, period, seed + octave);
        x *= 2;
        y *= 2;
        // The period must double together with the coordinates; otherwise the finer octaves would
        // repeat at a different distance.
        period *= 2;
        amplitude *= 0.5;
    }
    return sum;
}

// A colour with channels 0..1.
struct Rgb {
    double r, g, b;
};

// An RGB picture whose pixel (x, y) is colour(x, y).
template <typename Colour>
Picture paint(int width, int height, Colour colour) {
    Picture p(width, height, 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgb c = colour(x, y);
            uint8_t* o = p.at(x, y);
            o[0] = toByte(c.r);
            o[1] = toByte(c.g);
            o[2] = toByte(c.b);
        }
    return p;
}

bool savePng(const std::string& dir, const char* name, const Picture& p) {
    std::string path = dir + "/" + name;
    // The writer returns 0 on failure. The directory is not created here, so it has to exist
    // already.
    if (stbi_write_png(path.c_str(), p.width, p.height, p.channels, p.pixels.data(), p.width * p.channels)) return true;
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return false;
}

bool saveJpeg(const std::string& dir, const char* name, const Picture& p) {
    std::string path = dir + "/" + name;
    // 92 is the JPEG quality on the library's scale of 1 to 100.
    if (stbi_write_jpg(path.c_str(), p.width, p.height, p.channels, p.pixels.data(), 92)) return true;
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return false;
}

// Stone: cells around scattered points (distance to the nearest and second nearest), tiling.
Picture stone() {
    const int n = 256, cells = 8;
    return paint(n, n, [&](int x, int y) {
        // Converts pixels to cell units: a cell is 256 / 8 = 32 pixels wide, so x = 80 gives cx =
        // 2.5.
        double cx = x * cells / double(n), cy = y * cells / double(n);
        // 9 is more than any distance in the 3 x 3 search, so the first two points tested always
        // replace the starting values.
        double d1 = 9, d2 = 9;
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++) {
                int gx = int(cx) + i, gy = int(cy) + j;
                int wx = (gx + cells) % cells, wy = (gy + cells) % cells;
                // The hash takes the wrapped cell but the position uses the unwrapped one. At x =
                // 0 the left neighbour is gx = -1, wx = 7: the point of column 7 is placed left of
                // the image, so the pattern continues across the border.
                double px = gx + hash2(wx, wy, 3), py = gy + hash2(wx, wy, 4);
                double d = std::hypot(px - cx, py - cy);
                if (d < d1) {
                    // The old nearest distance has to move to d2 before d1 is overwritten, or the
                    // second nearest would be lost.
                    d2 = d1;
                    d1 = d;
                } else if (d < d2) {
                    d2 = d;
                }
            }
        // d2 - d1 is zero midway between two points, which draws the dark joints. The factor 4
        // brings edge to its full value once the distances differ by a quarter of a cell.
        double edge = std::min(1.0, (d2 - d1) * 4.0);
        // 256 / 32 = 8 lattice steps cross the image, equal to the period passed, so the grain
        // tiles with the cells. Change the divisor and the period together.
        double grain = fbm(x / 32.0, y / 32.0, 8, 11);
        double v = (0.35 + 0.45 * grain) * (0.25 + 0.75 * edge);
        return Rgb{v * 1.05, v * 0.95, v * 0.85};
    });
}

// Clouds: soft blue-white noise, tiling.
Picture clouds() {
    return paint(256, 256, [](int x, int y) {
        // Noise below 0.3 becomes clear sky, the rest is stretched over the remaining range. The
        // period 4 matches 256 / 64 lattice steps.
        double v = std::max(0.0, fbm(x / 64.0, y / 64.0, 4, 21) - 0.3) / 0.7;
        return Rgb{0.15 + 0.85 * v, 0.25 + 0.75 * v, 0.55 + 0.45 * v};
    });
}

// A 5 x 7 pixel font for the letters the titles use, one string of seven rows per letter.
const char* glyph(char c) {
    switch (c) {
        case 'A':
            return " ### "
                   "#   #"
                   "#   #"
                   "#####"
                   "#   #"
                   "#   #"
                   "#   #";
        case 'D':
            return "#### "
                   "#   #"
                   "#   #"
                   "#   #"
                   "#   #"
                   "#   #"
                   "#### ";
        case 'E':
            return "#####"
                   "#    "
                   "#    "
                   "#### "
                   "#    "
                   "#    "
                   "#####";
        case 'H':
            return "#   #"
                   "#   #"
                   "#   #"
                   "#####"
                   "#   #"
                   "#   #"
                   "#   #";
        case 'K':
            return "#   #"
                   "#  # "
                   "# #  "
                   "##   "
                   "# #  "
                   "#  # "
                   "#   #";
        case 'L':
            return "#    "
                   "#    "
                   "#    "
                   "#    "
                   "#    "
                   "#    "
                   "#####";
        case 'N':
            return "#   #"
                   "##  #"
                   "# # #"
                   "#  ##"
                   "#   #"
                   "#   #"
                   "#   #";
        case 'O':
            return " ### "
                   "#   #"
                   "#   #"
                   "#   #"
                   "#   #"
                   "#   #"
                   " ### ";
        case 'P':
            return "#### "
                   "#   #"
                   "#   #"
                   "#### "
                   "#    "
                   "#    "
                   "#    ";
        case 'Q':
            return " ### "
                   "#   #"
                   "#   #"
                   "#   #"
                   "# # #"
                   "#  # "
                   " ## #";
        case 'R':
            return "#### "
                   "#   #"
                   "#   #"
                   "#### "
                   "# #  "
                   "#  # "
                   "#   #";
        case 'S':
            return " ####"
                   "#    "
                   "#    "
                   " ### "
                   "    #"
                   "    #"
                   "#### ";
        case 'T':
            return "#####"
                   "  #  "
                   "  #  "
                   "  #  "
                   "  #  "
                   "  #  "
                   "  #  ";
        case 'X':
            return "#   #"
                   "#   #"
                   " # # "
                   "  #  "
                   " # # "
                   "#   #"
                   "#   #";
        case 'Y':
            return "#   #"
                   "#   #"
                   " # # "
                   "  #  "
                   "  #  "
                   "  #  "
                   "  #  ";
        // Thirty-five spaces, since title reads indices 0 to 34 of whatever is returned. A
        // character without a glyph is thus drawn blank but still takes its place in the line.
        default: return "                                   ";
    }
}

// Text in white with a soft alpha glow, centred in a transparent RGBA image.
Picture title(const char* text, int width, int height, int scale) {
    Picture p(width, height, 4);
    int length = 0;
    while (text[length]) length++;
    // Each letter is five columns plus one of spacing, and the last spacing is taken off.
    // "QXPLAYER" at scale 5 is 8 * 30 - 5 = 235 pixels wide, leaving a left margin of 10 in 256.
    int text_w = length * 6 * scale - scale, text_h = 7 * scale;
    int left = (width - text_w) / 2, top = (height - text_h) / 2;
    std::vector<float> ink(size_t(width) * height, 0.0f);
    for (int k = 0; k < length; k++) {
        const char* g = glyph(text[k]);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g[row * 5 + col] == '#')
                    for (int y = 0; y < scale; y++)
                        for (int x = 0; x < scale; x++) {
                            int px = left + (k * 6 + col) * scale + x, py = top + row * scale + y;
                            // Text larger than the image gives negative margins; this test clips
                            // it instead of writing outside ink.
                            if (px >= 0 && px < width && py >= 0 && py < height) ink[size_t(py) * width + px] = 1.0f;
                        }
    }
    const int r = scale;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            float glow = 0;
            for (int j = -r; j <= r; j += 2)
                for (int i = -r; i <= r; i += 2) {
                    int sx = x + i, sy = y + j;
                    if (sx >= 0 && sx < width && sy >= 0 && sy < height) glow += ink[size_t(sy) * width + sx];
                }
            // Steps of 2 from -r to r make r + 1 samples each way, for odd and even r alike: r = 5
            // gives 6, r = 6 gives 7. Samples outside the image are skipped but still counted, so
            // they act as empty.
            float count = float((r + 1) * (r + 1));
            // Letters are fully opaque, while the glow around them reaches an alpha of 0.6 at
            // most.
            float a = std::max(ink[size_t(y) * width + x], std::min(1.0f, glow / count) * 0.6f);
            uint8_t* o = p.at(x, y);
            float core = ink[size_t(y) * width + x];
            // Colour is written even where alpha is 0: transparent pixels hold the glow's pale
            // blue, so filtering the texture does not pull dark fringes into the edges.
            o[0] = toByte(0.7 + 0.3 * core);
            o[1] = toByte(0.8 + 0.2 * core);
            o[2] = 255;
            o[3] = toByte(a);
        }
    return p;
}

// Vector map: each texel holds the unit vector from the image centre, tilted towards the
// viewer, encoded as 0.5 + 0.5 v (the light-vector source of the DOT3 materials).
Picture vectorMap() {
    const int n = 128;
    return paint(n, n, [](int x, int y) {
        // Samples at texel centres. vy is flipped because rows run downwards while the vector's y
        // points up.
        double vx = (x + 0.5) / n * 2 - 1, vy = 1 - (y + 0.5) / n * 2;
        // Near the corners vx^2 + vy^2 approaches 2 and exceeds 1.5; the clamp avoids the root of
        // a negative number, and the vectors there lie flat in the image plane.
        double vz = std::sqrt(std::max(0.0, 1.5 - vx * vx - vy * vy));
        double l = std::sqrt(vx * vx + vy * vy + vz * vz);
        return Rgb{0.5 + 0.5 * vx / l, 0.5 + 0.5 * vy / l, 0.5 + 0.5 * vz / l};
    });
}

// Normal map of rounded studs on a 4 x 4 grid.
Picture studs() {
    return paint(128, 128, [](int x, int y) {
        double cx = fract(x / 32.0) * 2 - 1, cy = fract(y / 32.0) * 2 - 1;
        double nx = 0, ny = 0, nz = 1;
        // 0.64 is the square of the stud radius 0.8, or 12.8 pixels of the 16 in half a grid cell.
        // Dividing by 0.8 below makes the normal lie level at the rim. Outside, the normal stays
        // (0, 0, 1), stored as 128, 128, 255.
        if (cx * cx + cy * cy < 0.64) {
            nx = cx / 0.8;
            // Negated because y grows downwards in the image.
            ny = -cy / 0.8;
            nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        }
        return Rgb{0.5 + 0.5 * nx, 0.5 + 0.5 * ny, 0.5 + 0.5 * nz};
    });
}

Picture flat(int w, int h, double r, double g, double b) {
    return paint(w, h, [&](int, int) { return Rgb{r, g, b}; });
}

// One cube-map face of an evening sky: direction (dx, dy, dz) per texel from the face's axes.
Picture skyFace(int face) {
    const int n = 128;
    // Already close to unit length, so its dot product with d can serve as a cosine. Its largest
    // component is -Z, which puts the sun on the last face.
    const double sun[3] = {0.6, 0.25, -0.76};
    return paint(n, n, [&](int x, int y) {
        double s = (x + 0.5) / n * 2 - 1, t = (y + 0.5) / n * 2 - 1;
        double d[3];
        switch (face) {   // +X, -X, +Y, -Y, +Z, -Z in the cube-map convention
            case 0:
                d[0] = 1;
                d[1] = -t;
                d[2] = -s;
                break;
            case 1:
                d[0] = -1;
                d[1] = -t;
                d[2] = s;
                break;
            case 2:
                d[0] = s;
                d[1] = 1;
                d[2] = t;
                break;
            case 3:
                d[0] = s;
                d[1] = -1;
                d[2] = -t;
                break;
            case 4:
                d[0] = s;
                d[1] = -t;
                d[2] = 1;
                break;
            default:
                d[0] = -s;
                d[1] = -t;
                d[2] = -1;
                break;
        }
        double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& c : d) c /= l;
        double up = d[1];
        double r, g, b;
        if (up >= 0) {
            // k is 1 at the horizon and 0 straight up; the cube confines the warm colour to a low
            // band.
            double k = std::pow(1 - up, 3.0);
            r = 0.10 + 0.85 * k;
            g = 0.12 + 0.45 * k;
            b = 0.35 + 0.25 * k;
        } else {
            // The ground reaches its darkest colour at up = -0.25.
            double k = std::min(1.0, -up * 4);
            r = 0.35 * (1 - k) + 0.05 * k;
            g = 0.20 * (1 - k) + 0.05 * k;
            b = 0.25 * (1 - k) + 0.10 * k;
            // up is negative here, so the divisor stays above 0.05 and cannot be zero. It is
            // smallest at the horizon, where the stripes crowd together.
            double stripes = 0.5 + 0.5 * std::cos(40 * d[0] / (0.05 - up));
            r += 0.05 * stripes;
        }
        double cosSun = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
        // Both powers below are even, so without this clamp a negative cosine would produce a
        // second sun on the opposite side of the sky.
        double lit = std::max(0.0, cosSun);
        // A narrow disc plus a wide, weaker halo. Facing the sun they add up to about 1.3, which
        // toByte cuts off at full brightness.
        double glow = std::pow(lit, 64.0) + 0.3 * std::pow(lit, 6.0);
        return Rgb{r + glow, g + 0.8 * glow, b + 0.5 * glow};
    });
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The && chain stops at the first file that cannot be written, and the later images are then
    // not even computed. Files written before that stay in the directory.
    bool ok = saveJpeg(dir, "stone.jpg", stone()) && saveJpeg(dir, "clouds.jpg", clouds()) &&
              savePng(dir, "logo.png", title("QXPLAYER", 256, 64, 5)) &&
              savePng(dir, "thanks.png", title("THANKS", 256, 64, 6)) && savePng(dir, "vector.png", vectorMap()) &&
              savePng(dir, "studs.png", studs()) && savePng(dir, "rt_trail.png", flat(128, 128, 0, 0, 0)) &&
              savePng(dir, "rt_wide.png", flat(256, 128, 0.1, 0.1, 0.1)) &&
              savePng(dir, "rt_quarter.png", flat(64, 64, 0.2, 0.2, 0.2));
    // The order has to follow the cases of skyFace: +X, -X, +Y, -Y, +Z, -Z.
    static const char* faces[6] = {"sky_xp.png", "sky_xn.png", "sky_yp.png", "sky_yn.png", "sky_zp.png", "sky_zn.png"};
    for (int f = 0; f < 6 && ok; f++) ok = savePng(dir, faces[f], skyFace(f));
    return ok ? 0 : 1;
}
