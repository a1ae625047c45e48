// Colour packers and the fixed-point per-vertex lighting of meshes drawn through the immediate batches.
#pragma once

#include <cstdint>

namespace colours {

// Named apart from the settings' 0xRRGGBB packer of the core: these are the engine's vertex and pixel packers.
inline uint32_t PackColour(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}
inline uint32_t PackColour565(int r, int g, int b) {
    return uint32_t((r & 255) >> 3) << 11 | uint32_t((g & 255) >> 2) << 5 | uint32_t((b & 255) >> 3);
}
inline uint32_t PackColour555(int r, int g, int b) {
    return uint32_t((r & 255) >> 3) << 10 | uint32_t((g & 255) >> 3) << 5 | uint32_t((b & 255) >> 3);
}
inline uint32_t PackColour888(int r, int g, int b) {
    return uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

// The relative luminance (0 black .. 1 white) of a 0x..RRGGBB colour, its sRGB channels taken to linear light.
float RelativeLuminance(uint32_t rgb);
// The contrast ratio of two luminances, from 1 (none) to 21 (black on white).
inline float ContrastRatio(float a, float b) { return (a > b ? a + 0.05f : b + 0.05f) / (a > b ? b + 0.05f : a + 0.05f); }

}  // namespace colours

// A colour record: red, green, blue and a fourth byte (bit 0 of a lit vertex colour: use it unlit).
struct ColourRecord {
    uint8_t r = 0, g = 0, b = 0, flag = 0;
};

// What the current camera gives the lighting: unit directions and colours in 16.16.
struct LightingEnvironment {
    int32_t ambientDirection[3] = {0, 0, 65536};
    int32_t sunDirection[3] = {0, 0, 65536};
    int32_t worldSunDirection[3] = {0, 0, 65536};
    int32_t sunColour[3] = {};
    int32_t highlightDirection[2][3] = {};
    int32_t highlightColour[3] = {};
    int32_t ambientBase[3] = {};   // bytes
    int32_t ambientSlope[3] = {};  // 16.16 per unit of the half-Lambert term
};
extern LightingEnvironment gLighting;
extern int gOverBright;  // 1: lit colours at half intensity, doubled back by modulate-2x materials

uint32_t LightVertex(const int32_t n[3], ColourRecord c, int extraShift);
uint32_t LightNormal(const int32_t n[3], ColourRecord c);
uint32_t LightNormalFlagged(const int32_t n[3], ColourRecord c);
uint32_t LightNormalDiffuse(const int32_t n[3], ColourRecord c);
uint32_t LightNormalSpecular(const int32_t n[3], ColourRecord c);
uint32_t LightNormalHighlight(const int32_t n[3]);
