// The 14 particle shape images of the built-in image pack, drawn here at
// build time: each 64 x 64 texels of white whose alpha holds the shape,
// centred on the point (32, 32) between the four middle texels. Hard edges
// are smoothed by taking the coverage of 4 x 4 samples per texel; the
// irregular shapes (spark, explosion, cloud) come from a fixed hash, so the
// images are the same in every build.
//
//   0 pixel      a dot of radius 2.5 (about 5 texels across), solid
//   1 disk       a solid disc of radius 29
//   2 square     solid from texel 3 to texel 60 on both axes
//   3 line       a solid bar from texel 4 to texel 59 across, 11 texels
//                high through the centre
//   4 star       a five-pointed star pointing up (tips at radius 30, inner
//                corners at 12), alpha 222 at the centre fading to half
//                that at the tips
//   5 circle     a thin outline circle of radius 28, alpha 206 within half
//                a texel of it and falling to 0 1.75 texels either side
//   6 ring       0 inside radius 14, rising as the square of the distance
//                to 255 at radius 29, solid to radius 30, then cut off
//   7 sphere     a disc of radius 30 whose alpha is 255 x (1 - (r / 30)^2)
//   8 flare      a bright core (255 x exp(-(r / 3.5)^2)) over a faint halo
//                (64 x (1 - r / 45.3)^2) reaching the image's corners
//   9 spark      a small core of radius about 3 with a ragged edge, and 11
//                thin rays of 9 to 29 texels that fade towards their ends
//   10 explosion a cloudy blob: three octaves of value noise under a mask
//                that fades from the centre to radius 31
//   11 cloud     the same kind of noise, fainter and wider: alpha at most 92
//   12 smoke     a soft round blob: a bell of width 13 that reaches 0 at
//                radius 31, alpha up to 206
//   13 snow      six solid arms of length 28 with two side branches each
//                (45 degrees, at 55 and 75 percent of the arm) around a
//                small solid hexagon

#include "particle_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kSide = 64;
constexpr double kPi = 3.14159265358979323846;

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// A fixed hash of a lattice point to [0, 1).
double Hash(int32_t x, int32_t y, uint32_t salt)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 0xFFFFFF) / 16777216.0;
}

// Smoothly interpolated value noise at (x, y) on a lattice of that spacing.
double ValueNoise(double x, double y, double spacing, uint32_t salt)
{
    const double gx = x / spacing, gy = y / spacing;
    const int32_t x0 = static_cast<int32_t>(std::floor(gx)), y0 = static_cast<int32_t>(std::floor(gy));
    double fx = gx - x0, fy = gy - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = Hash(x0, y0, salt), b = Hash(x0 + 1, y0, salt);
    const double c = Hash(x0, y0 + 1, salt), d = Hash(x0 + 1, y0 + 1, salt);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Three octaves, in [0, 1).
double Clouds(double x, double y, uint32_t salt)
{
    return (ValueNoise(x, y, 16, salt) * 4 + ValueNoise(x, y, 8, salt + 1) * 2 + ValueNoise(x, y, 4, salt + 2)) / 7;
}

// Distance from p to the segment a-b, and where along it (0 to 1) p lies.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by, double* along)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    *along = t;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Inside the five-pointed star of tips at radius 30 and corners at 12.
bool InStar(double x, double y)
{
    // Upwards on screen is -y.
    const double r = std::hypot(x, y);
    if (r == 0) return true;
    double a = std::atan2(-y, x) - kPi / 2;  // 0 at the top tip
    const double sector = 2 * kPi / 5;
    a = std::fmod(std::fmod(a, sector) + sector, sector);
    if (a > sector / 2) a = sector - a;  // 0 at a tip, sector / 2 at a corner
    // The edge from the tip (30, 0) to the corner (12, sector / 2), in polar
    // form: inside when on the centre's side of that line.
    const double tx = 30, ty = 0, cx = 12 * std::cos(sector / 2), cy = 12 * std::sin(sector / 2);
    const double px = r * std::cos(a), py = r * std::sin(a);
    auto side = [&](double x0, double y0) { return (cx - tx) * (y0 - ty) - (cy - ty) * (x0 - tx); };
    return side(px, py) * side(0, 0) >= 0;
}

bool InSnowflake(double x, double y)
{
    if (std::max(std::fabs(x) * 0.866 + std::fabs(y) * 0.5, std::fabs(y)) <= 5) return true;  // hexagon
    for (int arm = 0; arm < 6; ++arm) {
        const double a = arm * kPi / 3, ux = std::cos(a), uy = std::sin(a);
        double along;
        if (SegmentDistance(x, y, 0, 0, 28 * ux, 28 * uy, &along) <= 1.8) return true;
        const struct {
            double at, length;
        } branches[2] = {{0.55, 7}, {0.75, 5}};
        for (const auto& b : branches) {
            const double bx = b.at * 28 * ux, by = b.at * 28 * uy;
            for (double side : {-1.0, 1.0}) {
                const double ba = a + side * kPi / 4;
                if (SegmentDistance(x, y, bx, by, bx + b.length * std::cos(ba), by + b.length * std::sin(ba),
                                    &along) <= 1.3)
                    return true;
            }
        }
    }
    return false;
}

// The spark's rays: angle and length, from the fixed hash.
struct Ray {
    double angle, length;
};
const Ray* SparkRays()
{
    static Ray rays[11];
    for (int i = 0; i < 11; ++i) {
        rays[i].angle = (i + Hash(i, 7, 91) * 0.8) * 2 * kPi / 11;
        rays[i].length = 9 + Hash(i, 3, 92) * 20;
    }
    return rays;
}

// Alpha (0 to 1) of shape k at (x, y) measured from the image's centre;
// hard shapes answer 0 or 1 and are averaged over samples.
double Alpha(int k, double x, double y)
{
    const double r = std::hypot(x, y);
    switch (k) {
    case 0: return r <= 2.5 ? 1 : 0;
    case 1: return r <= 29 ? 1 : 0;
    case 2: return x >= -29 && x < 29 && y >= -29 && y < 29 ? 1 : 0;
    case 3: return x >= -28 && x < 28 && y >= -5.5 && y < 5.5 ? 1 : 0;
    case 4: return InStar(x, y) ? 222.0 / 255 * (1 - 0.5 * std::min(1.0, r / 30)) : 0;
    case 5: return 206.0 / 255 * Clamp01(1 - std::max(0.0, std::fabs(r - 28) - 0.5) / 1.25);
    case 6: return r > 30 ? 0 : r < 14 ? 0 : std::min(1.0, std::pow((r - 14) / 15, 2));
    case 7: return r >= 30 ? 0 : 1 - (r / 30) * (r / 30);
    case 8: return Clamp01(std::exp(-(r / 3.5) * (r / 3.5)) + 64.0 / 255 * std::pow(std::max(0.0, 1 - r / 45.3), 2));
    case 9: {
        const double edge = 3 + 1.5 * (ValueNoise(std::atan2(y, x) * 6, 0, 1, 93) - 0.5);
        double a = r <= edge ? 1 : Clamp01(1 - (r - edge) / 1.5);
        const Ray* rays = SparkRays();
        for (int i = 0; i < 11; ++i) {
            double along;
            const double ex = rays[i].length * std::cos(rays[i].angle), ey = rays[i].length * std::sin(rays[i].angle);
            const double d = SegmentDistance(x, y, 0, 0, ex, ey, &along);
            a = std::max(a, 0.9 * (1 - along) * Clamp01(1 - d / 1.1));
        }
        return a;
    }
    case 10: {
        const double mask = Clamp01(1 - r / 31);
        return Clamp01((Clouds(x + 32, y + 32, 10) * 1.3 + 0.2) * std::sqrt(mask) * 1.4 - 0.25);
    }
    case 11: {
        const double mask = Clamp01(1 - r / 32);
        return 92.0 / 255 * Clamp01((Clouds(x + 32, y + 32, 20) - 0.3) * 2.2 * std::sqrt(mask));
    }
    case 12: {
        const double floor = std::exp(-(31.0 / 13) * (31.0 / 13));
        return r >= 31 ? 0 : 206.0 / 255 * (std::exp(-(r / 13) * (r / 13)) - floor) / (1 - floor);
    }
    case 13: return InSnowflake(x, y) ? 1 : 0;
    default: return 0;
    }
}

} // namespace

std::vector<uint8_t> ParticleShapePixels(int shape)
{
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4, 0xFF);
    constexpr int kSamples = 4;
    for (int ty = 0; ty < kSide; ++ty)
        for (int tx = 0; tx < kSide; ++tx) {
            double sum = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    sum += Alpha(shape, tx + (sx + 0.5) / kSamples - 32, ty + (sy + 0.5) / kSamples - 32);
            const double a = sum / (kSamples * kSamples);
            rgba[(size_t(ty) * kSide + size_t(tx)) * 4 + 3] = static_cast<uint8_t>(std::lround(Clamp01(a) * 255));
        }
    return rgba;
}
