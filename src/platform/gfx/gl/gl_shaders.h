// GLSL generated for the device's fixed-function stages: a vertex shader per FVF code, a fragment shader per
// combination of stage, fog, specular and alpha-test states, and the position step shared by every vertex shader.
#pragma once

#include <cstdint>
#include <string>

namespace gfx {

constexpr int GlMaxStages = 4;  // stages beyond these are treated as disabled

struct StageKey {
    uint8_t colorOp = 1, colorArg1 = 2, colorArg2 = 1, alphaOp = 1, alphaArg1 = 2, alphaArg2 = 1;
    uint8_t texCoord = 0;
    uint8_t bound = 0;
    bool operator==(const StageKey&) const = default;
};

struct FragmentKey {
    StageKey stages[GlMaxStages];
    int activeStages = 0;   // stages before the first disabled one
    bool specular = false;
    bool fog = false;
    uint8_t alphaFunc = 0;  // 0 when alpha testing is off
    std::string Text() const;  // a cache key
    bool operator==(const FragmentKey&) const = default;
};

// Inputs v0 position, v5 diffuse, v6 specular, v8/v9 texture pairs, as the FVF code has them.
std::string FvfVertexShader(uint32_t fvf);
std::string FragmentShader(const FragmentKey& key);
// The position step appended to every vertex shader: half-pixel move and, without clip control, the y flip and
// depth remap.
std::string PositionStep(bool clipControl);
// A shader variable's name with its number ("v3", "t0").
std::string NumberedName(const char* name, int n);

}  // namespace gfx
