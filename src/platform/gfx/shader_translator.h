// Vertex shader texts in the 1.1 assembly language, as the engine writes them: parsed into a program, turned into
// GLSL for the GL backend, and run on the CPU by an interpreter (tests compare the two).
// Only what the engine's texts use: m4x4 mov mad mul add sub dp3 min max rsq; r0..r11, c0..c95, v0..v15;
// outputs oPos, oFog, oD0, oD1, oT0..oT3; write masks, swizzles (a short swizzle repeats its last letter), '-'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace gfx {

enum class ShaderOp : uint8_t { M4x4, Mov, Mad, Mul, Add, Sub, Dp3, Min, Max, Rsq };
enum class RegFile : uint8_t { Temp, Const, Input, OutPos, OutFog, OutColor, OutTex };

constexpr int MaxShaderTemps = 12;
constexpr int MaxShaderInputs = 16;
constexpr int MaxShaderTexOutputs = 4;
constexpr int MaxShaderInstructions = 128;

struct ShaderOperand {
    RegFile file = RegFile::Temp;
    uint8_t index = 0;
    uint8_t swizzle[4] = {0, 1, 2, 3};  // source component per lane
    uint8_t mask = 0xF;                 // destinations: bit 0 x .. bit 3 w
    bool negate = false;
};

struct ShaderInstruction {
    ShaderOp op = ShaderOp::Mov;
    ShaderOperand dst;
    ShaderOperand src[3];
    int sourceCount = 0;
};

struct ShaderProgram {
    std::vector<ShaderInstruction> code;
    uint32_t inputsRead = 0;   // bit per v register
    uint32_t outputsWritten = 0;  // bits: 0 oPos, 1 oFog, 2 oD0, 3 oD1, 4.. oT0..
};

// Parses a text; InvalidData with a line-numbered message in error when it is not valid.
Result AssembleShader(const char* text, size_t length, ShaderProgram& out, std::string* error = nullptr);

// The GLSL 3.30 vertex shader: inputs named v0.., constants in the std140 block "Constants" (vec4 c[96]);
// writes the outputs of the engine's pipeline (see gl backend). The position goes through KorvanePosition().
std::string TranslateToGlsl(const ShaderProgram& program);

struct ShaderVec {
    float v[4] = {0, 0, 0, 0};
};

struct ShaderRegisters {
    ShaderVec inputs[MaxShaderInputs];   // missing components 0, 0, 0, 1 as the device supplies them
    ShaderVec constants[MaxShaderConstants];
};

struct ShaderOutputs {
    ShaderVec pos;
    ShaderVec fog;
    ShaderVec color[2];
    ShaderVec tex[MaxShaderTexOutputs];
    uint32_t written = 0;
};

// Runs the program on the CPU with the same operation order as the GLSL it translates to.
void InterpretShader(const ShaderProgram& program, const ShaderRegisters& in, ShaderOutputs& out);

}  // namespace gfx
