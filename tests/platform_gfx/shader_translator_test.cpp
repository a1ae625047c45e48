/*
 * Checks the shader translator from text to results. Engine-style texts must assemble into a
 * ShaderProgram and malformed ones must be refused with an error. A hand-computed program then
 * pins down the interpreter, and the last test uses that interpreter as the reference for what the
 * GL driver produces from the same programs. The engine texts are shared by the first and last
 * tests, so a text added there is also run on GL.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/gfx/gl/gl_shader_check.h"
#include "platform/gfx/shader_translator.h"

namespace gfx {
namespace {

Result Assemble(const char* text, ShaderProgram& p, std::string* error = nullptr) {
    return AssembleShader(text, std::strlen(text), p, error);
}

// Texts in the shape the engine writes: a fog header, lighting, second colour, texture matrices, reflection.
const char* const EngineTexts[] = {
    "vs.1.1\nm4x4 r0,v0,c0\nmov oPos,r0\nmad oFog,r0.z,c90.x,c90.y\n"
    "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\ndp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyz,r0.x,c9,r1\n"
    "mad r4.xyz,r3.x,c6.xyz,r2.xyz\nmul oD0.xyz,r4.xyz,v5.xyz\nmov oD0.w,v5.w\nmov oT0,v8\n",

    "vs.1.1\nm4x4 oPos,v0,c0\nmov r2,v5\nsub oD0.xyz, r2.xyz, v6.xyz\nmov oD0.w,v5.w\n"
    "dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul r2,v5,r2\nadd oD1.xyz,r2,r2\n"
    "\nmov oD1.w,c92.w\nm4x4 oT0,v0,c80\nm4x4 oT1,v0,c84\n",

    "vs.1.1\nm4x4 r0,v0,c0\nmov oPos,r0\nmad oFog,r0.z,c90.x,c90.y\n"
    "mov oD0, c36\nsub r8, c30, v0\nmov r8.w,c92.x\ndp3 r3.w, r8, r8\nrsq r3.w, r3.w\nmul r3, r8, r3.w\n"
    "mov r9, v3\ndp3 r4, r3, r9\nadd r4, r4, r4\nmul r9, r9, r4\nadd r3, r3, -r9\nmov r3.w,c92.x\n"
    "m4x4 r4,r3,c31\nmov oT0,r4\nmin r3.z,r4.z,c92.z\nmax r3.z,r3.z,c95.z\nmul oD0.xyz,c36.w,r3.z\nmov oT0.w, c92.x\n",

    "vs.1.1\nm4x4 oPos,v0,c0\nm4x4 r5,v0,c12\nmax r5,r5,c16\nmin oT0,r5,c17\n"
    "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\nmul r4.xyz,c6.xyz,r3.x\nmul oD0.xyz,r4.xyz,v5.xyz\nmov oD0.w,v5.w\n",

    "vs.1.1\nm4x4 oPos,v0,c80\nmov oFog,c95.x\nmov oT0,c95\nmov oD0,c84\n",
};

TEST(ShaderTranslator, EngineTextsAssemble) {
    for (const char* text : EngineTexts) {
        ShaderProgram p;
        std::string error;
        EXPECT_EQ(Assemble(text, p, &error), Result::Ok) << error << "\n" << text;
        // Bit 0 stands for oPos, which every one of these texts writes, either directly or by way
        // of r0.
        EXPECT_TRUE(p.outputsWritten & 1u);
    }
    ShaderProgram p;
    ASSERT_EQ(Assemble(EngineTexts[1], p), Result::Ok);
    // The second text reads v0, v3, v5 and v6, so the mask is 1 + 8 + 32 + 64 = 105. v5 is read
    // several times but sets one bit.
    EXPECT_EQ(p.inputsRead, (1u << 0) | (1u << 3) | (1u << 5) | (1u << 6));
}

TEST(ShaderTranslator, BadTextsAreRefused) {
    // Apart from the version and position cases, each text starts with a valid header and a good
    // oPos write, so the named fault is the only reason to refuse it. An m4x4 reads four constants
    // in a row: from c93 it would need c96, one past the last.
    struct Case { const char* what; const char* text; } cases[] = {
        {"no version", "m4x4 oPos,v0,c0\n"},
        {"other version", "vs.2.0\nm4x4 oPos,v0,c0\n"},
        {"unknown opcode", "vs.1.1\nm4x4 oPos,v0,c0\nexp r0,v0\n"},
        {"constant out of range", "vs.1.1\nm4x4 oPos,v0,c0\nmov oD0,c96\n"},
        {"m4x4 past the last constant", "vs.1.1\nm4x4 oPos,v0,c93\n"},
        {"m4x4 from a temporary", "vs.1.1\nm4x4 oPos,v0,r0\n"},
        {"write to a constant", "vs.1.1\nm4x4 oPos,v0,c0\nmov c5,v0\n"},
        {"read an output", "vs.1.1\nm4x4 oPos,v0,c0\nmov r0,oPos\n"},
        {"mask out of order", "vs.1.1\nm4x4 oPos,v0,c0\nmov oD0.yx,v5\n"},
        {"fog with a mask", "vs.1.1\nm4x4 oPos,v0,c0\nmov oFog.x,c1\n"},
        {"bad swizzle", "vs.1.1\nm4x4 oPos,v0,c0\nmov oD0,v5.q\n"},
        {"missing operand", "vs.1.1\nm4x4 oPos,v0,c0\nmad r0,v0,c1\n"},
        {"extra operand", "vs.1.1\nm4x4 oPos,v0,c0\nmov r0,v0,c1\n"},
        {"no position", "vs.1.1\nmov oD0,v5\n"},
        {"temporary out of range", "vs.1.1\nm4x4 oPos,v0,c0\nmov r12,v0\n"},
    };
    for (const Case& c : cases) {
        ShaderProgram p;
        std::string error;
        EXPECT_EQ(Assemble(c.text, p, &error), Result::InvalidData) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Most cases fail after a good first instruction, so this also shows that a refusal leaves
        // no half-assembled code behind.
        EXPECT_TRUE(p.code.empty()) << c.what;
    }
}

TEST(ShaderTranslator, InterpreterFollowsTheInstructionRules) {
    // Registers can't be seen from outside, so results are moved to outputs for checking. c2.zyxw
    // is (6,5,4,7), which makes r3 (1,2,3,4), r4.x 6 and r4.z 4. The inputs are chosen so that the
    // checked results are exact floats and can be compared with EXPECT_EQ.
    const char* text =
        "vs.1.1\n"
        "mov oPos, c0\n"
        "dp3 r0, c1, c2\n"            // 1*4 + 2*5 + 3*6 = 32, replicated
        "rsq r1.x, c3.y\n"            // 1 / sqrt(|-16|)
        "rsq r1.y, c3\n"              // no replicate swizzle: the w component (4) is used
        "mad r2, c1.x, c2, -c1\n"     // 1 * (4,5,6,7) - (1,2,3,4)
        "min r3, c1, c2.zyxw\n"
        "max r4.xz, c1, c2.zyxw\n"
        "sub oD0.xyz, c2.xyz, c1\n"   // clamped later, raw here
        "mov oT0, r0\nmov oT1, r1\nmov oT2, r2\nmov oT3, r3\nmov oD1, r4\n"
        "mul oFog, c1.w, c1.y\n";
    ShaderProgram p;
    ASSERT_EQ(Assemble(text, p), Result::Ok);
    ShaderRegisters in;
    auto set = [&](int i, float x, float y, float z, float w) { in.constants[i] = ShaderVec{{x, y, z, w}}; };
    set(1, 1, 2, 3, 4);
    set(2, 4, 5, 6, 7);
    set(3, 0, -16, 0, 4);
    ShaderOutputs out;
    InterpretShader(p, in, out);
    for (float v : out.tex[0].v) EXPECT_EQ(v, 32.0f);
    EXPECT_EQ(out.tex[1].v[0], 0.25f);
    EXPECT_EQ(out.tex[1].v[1], 0.5f);
    EXPECT_EQ(out.tex[2].v[0], 3.0f);
    EXPECT_EQ(out.tex[2].v[3], 3.0f);
    EXPECT_EQ(out.tex[3].v[0], 1.0f);   // min(1, 6)
    EXPECT_EQ(out.tex[3].v[2], 3.0f);   // min(3, 4)
    EXPECT_EQ(out.color[1].v[0], 6.0f); // max(1, 6)
    EXPECT_EQ(out.color[1].v[1], 0.0f); // not in the mask: oD1 starts at 0
    // 4 - 1 = 3 stays above 1 because the interpreter doesn't clamp colours; the GL comparison
    // below has to clamp them itself.
    EXPECT_EQ(out.color[0].v[0], 3.0f);
    EXPECT_EQ(out.color[0].v[3], 1.0f); // unwritten component of oD0 stays 1
    EXPECT_EQ(out.fog.v[0], 8.0f);
}

// Allows four float steps at the larger magnitude: around 1.0 that is 4 * 2^-23, about 4.8e-7. The
// equality test comes first because two equal infinities would subtract to NaN and fail. The 1e-30
// covers results next to zero, and a NaN on either side never passes.
bool Close(float a, float b) {
    if (a == b) return true;
    float scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= 4.0f * std::nextafter(scale, INFINITY) - 4.0f * scale + 1e-30f;
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Every opcode the engine's texts use, run by the GL driver and by the interpreter on the same inputs.
TEST(ShaderTranslator, GlslMatchesTheInterpreter) {
    // The fixed seed gives the same inputs on each run, so a mismatch can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<ShaderRegisters> inputs(64);
    for (ShaderRegisters& r : inputs) {
        for (ShaderVec& v : r.inputs)
            for (float& x : v.v) x = dist(rng);
        // Overwrites the random w, so v0 is a point with w = 1 and the translation part of each
        // matrix counts in full.
        r.inputs[0].v[3] = 1.0f;
    }
    for (ShaderVec& c : inputs[0].constants)
        for (float& x : c.v) x = dist(rng);
    // The constants are drawn once and shared by all 64 sets; only the vertex inputs differ
    // between them.
    for (ShaderRegisters& r : inputs) std::memcpy(r.constants, inputs[0].constants, sizeof r.constants);

    for (const char* text : EngineTexts) {
        ShaderProgram p;
        ASSERT_EQ(Assemble(text, p), Result::Ok);
        std::vector<ShaderOutputs> gpu;
        std::string error;
        ASSERT_TRUE(EvaluateShaderOnGl(p, inputs, gpu, &error)) << error;
        // Must stop the test on a mismatch, since the loop below indexes gpu by the input count.
        ASSERT_EQ(gpu.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            ShaderOutputs cpu;
            InterpretShader(p, inputs[i], cpu);
            // Outputs that a text never writes are compared too, so both sides must also agree on
            // the starting values. Colours and fog are clamped on the interpreter's side, while
            // position and texture coordinates are compared raw.
            for (int l = 0; l < 4; ++l) {
                EXPECT_PRED2(Close, gpu[i].pos.v[l], cpu.pos.v[l]) << text << " pos " << l;
                for (int c = 0; c < 2; ++c)
                    EXPECT_PRED2(Close, gpu[i].color[c].v[l], Clamp01(cpu.color[c].v[l])) << text << " colour " << c;
                for (int t = 0; t < MaxShaderTexOutputs; ++t)
                    EXPECT_PRED2(Close, gpu[i].tex[t].v[l], cpu.tex[t].v[l]) << text << " tex " << t;
            }
            EXPECT_PRED2(Close, gpu[i].fog.v[0], Clamp01(cpu.fog.v[0])) << text;
        }
    }
}

}  // namespace
}  // namespace gfx
