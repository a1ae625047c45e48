// The fixed-point vertex lighting and the luminance of colours.
#include "graphics/colours.h"

#include <algorithm>
#include <cmath>

LightingEnvironment gLighting;
int gOverBright = 1;

namespace {

int64_t Dot(const int32_t n[3], const int32_t d[3]) {
    // The product of two 16.16 numbers has 32 fraction bits, so it needs 64-bit arithmetic and a
    // shift by 16. Equal unit vectors give 65536.
    return (int64_t(n[0]) * d[0] + int64_t(n[1]) * d[1] + int64_t(n[2]) * d[2]) >> 16;
}

uint32_t Pack(const int64_t out[3]) {
    auto c = [](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 255)); };
    return 0xFF000000u | c(out[0]) << 16 | c(out[1]) << 8 | c(out[2]);
}

// The ambient gradient at half-Lambert h (16.16), per channel, in the scale of the base bytes.
void Ambient(int64_t h, int64_t a[3]) {
    // A base of 40 and a slope of 60 give 70 at h = 32768.
    for (int k = 0; k < 3; ++k) a[k] = gLighting.ambientBase[k] + ((h * gLighting.ambientSlope[k]) >> 16);
}

// Maps a cosine of -1..1 to 0..1: facing away gives 0, a right angle 32768, facing the direction
// 65536.
int64_t HalfLambert(const int32_t n[3], const int32_t d[3]) { return (Dot(n, d) + 65536) / 2; }

// Indexing from r relies on r, g and b lying next to each other in that order.
const uint8_t* Channels(const ColourRecord& c) { return &c.r; }

// Ambient a plus the sun term s (when lit), each multiplied by the colour, shifted and packed.
uint32_t Shade(const int64_t a[3], int64_t s, const ColourRecord& c, int shift) {
    int64_t out[3];
    for (int k = 0; k < 3; ++k) {
        int64_t v = a[k] * Channels(c)[k];
        if (s > 0) v += ((s * gLighting.sunColour[k]) >> 16) * Channels(c)[k];
        // Shift 8 brings a product of two bytes back to a byte, and 9 halves it: 128 * 200 gives
        // 100 or 50.
        out[k] = std::min<int64_t>(v >> shift, 255);
    }
    return Pack(out);
}

float LinearChannel(uint32_t channel) {
    const float c = float(channel & 255) / 255.0f;
    // The sRGB curve is a straight line near black and a power above it.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float colours::RelativeLuminance(uint32_t rgb) {
    return 0.2126f * LinearChannel(rgb >> 16) + 0.7152f * LinearChannel(rgb >> 8) + 0.0722f * LinearChannel(rgb);
}

uint32_t LightVertex(const int32_t n[3], ColourRecord c, int extraShift) {
    if (c.flag & 1) return colours::PackColour(c.r, c.g, c.b);
    int64_t a[3];
    Ambient(HalfLambert(n, gLighting.ambientDirection), a);
    const int64_t s = Dot(n, gLighting.sunDirection);
    if (s > 0)
        for (int k = 0; k < 3; ++k) a[k] += (s * gLighting.sunColour[k]) >> 16;
    // The mask keeps the shift count within 0..31 even if extraShift makes the sum negative.
    const int shift = (8 + extraShift + gOverBright) & 31;
    int64_t out[3];
    for (int k = 0; k < 3; ++k) out[k] = std::min<int64_t>((a[k] * Channels(c)[k]) >> shift, 255);
    return Pack(out);
}

uint32_t LightNormal(const int32_t n[3], ColourRecord c) {
    int64_t a[3];
    Ambient(HalfLambert(n, gLighting.ambientDirection), a);
    return Shade(a, Dot(n, gLighting.sunDirection), c, 8 + gOverBright);
}

uint32_t LightNormalFlagged(const int32_t n[3], ColourRecord c) {
    if (c.flag & 1) return colours::PackColour(c.r, c.g, c.b);
    // The ambient term follows the normal's z alone here, not ambientDirection: z = 0 gives 32768.
    // A z too large for the sum to fit 32 bits counts as 0.
    const int64_t h = int64_t(n[2]) + 65536 > INT32_MAX ? 0 : (int64_t(n[2]) + 65536) / 2;
    int64_t a[3];
    Ambient(h, a);
    return Shade(a, Dot(n, gLighting.worldSunDirection), c, 8 + gOverBright);
}

uint32_t LightNormalDiffuse(const int32_t n[3], ColourRecord c) {
    int64_t a[3];
    Ambient(HalfLambert(n, gLighting.ambientDirection), a);
    // The fixed shift leaves gOverBright out, so the result is never halved.
    return Shade(a, Dot(n, gLighting.sunDirection), c, 8);
}

uint32_t LightNormalSpecular(const int32_t n[3], ColourRecord c) {
    int64_t a[3];
    Ambient(HalfLambert(n, gLighting.ambientDirection), a);
    const int64_t s = Dot(n, gLighting.sunDirection);
    const int64_t t = Dot(n, gLighting.highlightDirection[0]);
    int64_t out[3];
    for (int k = 0; k < 3; ++k) {
        if (s > 0) a[k] += (s * gLighting.sunColour[k]) >> 16;
        // Squaring narrows the highlight: a cosine of 1 adds 32 times the sun colour, one half
        // adds 8 times.
        if (t > 0) a[k] += (((t * t) >> 16) * 32 * gLighting.sunColour[k]) >> 16;
        // Times 3 and shifted by 10 is three quarters of a shift by 8, whatever gOverBright is:
        // 128 * 200 gives 75.
        out[k] = std::min<int64_t>((a[k] * Channels(c)[k] * 3) >> 10, 255);
    }
    return Pack(out);
}

uint32_t LightNormalHighlight(const int32_t n[3]) {
    const int64_t e = Dot(n, gLighting.highlightDirection[0]);
    const int64_t f = Dot(n, gLighting.highlightDirection[1]);
    // Two squarings, each shifted back to 16.16, give the fourth power: 32768 becomes 4096, a
    // sixteenth.
    auto fourth = [](int64_t x) {
        const int64_t x2 = (x * x) >> 16;
        return (x2 * x2) >> 16;
    };
    int64_t sum[3] = {};
    for (int k = 0; k < 3; ++k) {
        // Even powers lose the sign, so the thresholds also keep out normals facing away. At
        // exactly 32768 the first light adds 4 times its colour, the second nothing.
        if (e >= 32768) sum[k] += (fourth(e) * 64 * gLighting.sunColour[k]) >> 16;
        if (f > 32768) sum[k] += (fourth(f) * 128 * gLighting.highlightColour[k]) >> 16;
    }
    const int shift = 8 + gOverBright;
    int64_t out[3];
    for (int k = 0; k < 3; ++k) out[k] = std::min<int64_t>(sum[k] >> shift, 255);
    return Pack(out);
}
