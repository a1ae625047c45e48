// The road bump noise: a 256 x 256 tile of round dents that road surfaces sample for small bumps, and the
// cosine ramp that surfaces bumped along their length read.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "world/world.h"

namespace {

constexpr int BumpSide = 256;
constexpr int BumpLimit = 32;

// A texel offset wrapped into -128..127, so that the tile repeats without a seam.
int WrapBumpOffset(int d) {
    if (d > 127) return d - BumpSide;
    if (d < -128) return d + BumpSide;
    return d;
}

}  // namespace

void World::BuildBumpNoise() {
    bumpTexture.assign(size_t(BumpSide) * BumpSide, 0);
    const int64_t radius2 = int64_t(bumpDentRadius) * bumpDentRadius;
    for (int y = 0; y < BumpSide; ++y) {
        for (int x = 0; x < BumpSide; ++x) {
            int value = 0;
            uint32_t n = uint32_t(bumpSeed) & 0xFFFF;
            for (int dent = 0; dent < bumpDentCount; ++dent) {
                const uint32_t a = (5 * n + 1) & 0xFFFF, b = (5 * a + 1) & 0xFFFF, c = (5 * b + 1) & 0xFFFF;
                n = c;
                const int depth = int(a % 65) - 32;
                const int dx = WrapBumpOffset(int(b / 256) - x), dy = WrapBumpOffset(int(c / 256) - y);
                const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
                if (radius2 <= 0 || d2 >= radius2) continue;
                // The smooth step 1 - 3t^2 + 2t^3 in 16.16: 1 at the centre, 0 with a flat slope at the rim.
                const int64_t t = (d2 << 16) / radius2;
                const int64_t t2 = (t * t) >> 16, t3 = (t2 * t) >> 16;
                const int64_t profile = 65536 - 3 * t2 + 2 * t3;
                value = std::clamp(value + int((int64_t(depth) * profile) >> 16), -BumpLimit, BumpLimit);
            }
            bumpTexture[size_t(y) * BumpSide + size_t(x)] = int8_t(value);
        }
    }
    for (int k = 0; k < 256; ++k)
        bumpRamp[k] = int8_t(std::lround(32.0 * (1.0 - std::cos(2.0 * 3.14159265358979323846 * k / 256.0))));
}
