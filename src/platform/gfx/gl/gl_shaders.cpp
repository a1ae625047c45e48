/*
 * Builds GLSL source by joining text fragments chosen from an FVF code or a FragmentKey. The two
 * sides meet in the varyings kD0, kD1, kT0 to kT3 and kFog, which the vertex shader writes in full
 * and the fragment shader reads, so both declarations must stay alike. The FVF vertex text only
 * declares its position function; the text from PositionStep has to be appended before it links.
 * In the fragment shader a running colour, cur, passes through the stages in order, then specular,
 * fog and the alpha test.
 */
#include "platform/gfx/gl/gl_shaders.h"

#include <cstdio>

#include "platform/gfx/gfx_types.h"

namespace gfx {

// Stages past activeStages are left out, so keys that differ only there share one text although
// operator== tells them apart. One default stage with everything else off gives
// "1.2.1.1.2.1.0.0/s0 f0 a0".
std::string FragmentKey::Text() const {
    std::string s;
    // Eight numbers of up to three digits with their separators take 32 characters, so a stage
    // fits.
    char buf[48];
    for (int i = 0; i < activeStages; ++i) {
        const StageKey& k = stages[i];
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d.%d.%d.%d.%d/", k.colorOp, k.colorArg1, k.colorArg2, k.alphaOp,
                      k.alphaArg1, k.alphaArg2, k.texCoord, k.bound);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "s%d f%d a%d", specular, fog, alphaFunc);
    return s + buf;
}

std::string FvfVertexShader(uint32_t fvf) {
    bool rhw = (fvf & FvfXyzRhw) != 0;
    // The texture count starts at bit 8, so masked bits of 0x200 mean two coordinate pairs.
    int texCount = int((fvf & FvfTexCountMask) >> 8);
    std::string s =
        "#version 330 core\n"
        "in vec4 v0;\nin vec4 v5;\nin vec4 v6;\nin vec4 v8;\nin vec4 v9;\n"
        "uniform mat4 uWorldViewProj;\nuniform mat4 uWorldView;\n"
        "uniform vec4 uFogRange;\n"   // start, end
        "uniform vec4 uViewportRect;\n"  // x, y, width, height in pixels
        "out vec4 kD0;\nout vec4 kD1;\nout vec4 kT0;\nout vec4 kT1;\nout vec4 kT2;\nout vec4 kT3;\nout float kFog;\n"
        "out vec4 kRawPos;\n"
        "invariant gl_Position;\n"
        "vec4 KorvanePosition(vec4 p);\n"
        "void main() {\n"
        "  vec4 p;\n";
    // The pre-transformed branch multiplies by w to cancel the later perspective divide. With a
    // viewport at x 0 and width 640, x = 320 gives 0 in normalized coordinates; y is subtracted
    // from 1 because pixels count downwards. Fog is fixed at 1, which means no fog.
    if (rhw) {
        // Screen pixels (centres at integers) and 1/w: back to clip space of the viewport.
        s += "  float w = 1.0 / v0.w;\n"
             "  vec2 ndc = vec2((v0.x - uViewportRect.x) / uViewportRect.z * 2.0 - 1.0,\n"
             "                  1.0 - (v0.y - uViewportRect.y) / uViewportRect.w * 2.0);\n"
             "  p = vec4(ndc * w, v0.z * w, w);\n"
             "  kFog = 1.0;\n";
    } else {
        // Written out in the order the shader translator uses for m4x4, so both paths give the same depths.
        s += "  mat4 m = uWorldViewProj;\n"
             "  p = vec4(v0.x * m[0].x + v0.y * m[0].y + v0.z * m[0].z + v0.w * m[0].w,\n"
             "           v0.x * m[1].x + v0.y * m[1].y + v0.z * m[1].z + v0.w * m[1].w,\n"
             "           v0.x * m[2].x + v0.y * m[2].y + v0.z * m[2].z + v0.w * m[2].w,\n"
             "           v0.x * m[3].x + v0.y * m[3].y + v0.z * m[3].z + v0.w * m[3].w);\n"
             "  float d = (uWorldView * v0).z;\n"
             "  kFog = uFogRange.y == uFogRange.x ? 1.0 : clamp((uFogRange.y - d) / (uFogRange.y - uFogRange.x), 0.0, 1.0);\n";
    }
    // Absent inputs get neutral values: white diffuse leaves a modulated texture unchanged, and
    // zero specular adds nothing.
    s += (fvf & FvfDiffuse) ? "  kD0 = v5;\n" : "  kD0 = vec4(1.0);\n";
    s += (fvf & FvfSpecular) ? "  kD1 = v6;\n" : "  kD1 = vec4(0.0);\n";
    s += texCount >= 1 ? "  kT0 = v8;\n" : "  kT0 = vec4(0.0);\n";
    s += texCount >= 2 ? "  kT1 = v9;\n" : "  kT1 = vec4(0.0);\n";
    // kRawPos is taken before the position step, so it holds the position without the half-pixel
    // move or flip.
    s += "  kT2 = vec4(0.0); kT3 = vec4(0.0);\n"
         "  kRawPos = p;\n"
         "  gl_Position = KorvanePosition(p);\n"
         "}\n";
    return s;
}

// Offsets are scaled by p.w so that they survive the perspective divide. Normalized coordinates
// span 2 across the viewport, so 1/640 on a 640-pixel width is half a pixel.
std::string PositionStep(bool clipControl) {
    std::string s =
        "uniform vec2 uHalfPixel;\n"  // 1 / viewport width, 1 / viewport height
        "vec4 KorvanePosition(vec4 p) {\n"
        "  p.x = p.x + p.w * uHalfPixel.x;\n"
        "  p.y = p.y - p.w * uHalfPixel.y;\n";
    // Maps depth from 0..w to -w..w: with w = 2, z = 0 becomes -2 and z = 2 stays 2. The flip
    // follows the half-pixel move, so that move is mirrored with it.
    if (!clipControl) s += "  p.y = -p.y;\n  p.z = 2.0 * p.z - p.w;\n";
    return s + "  return p;\n}\n";
}

std::string NumberedName(const char* name, int n) {
    // Appended rather than name + to_string(n): g++ 12 at -O2 and above takes the prepend of a literal to a
    // temporary string for an overlapping copy (-Wrestrict, a known false positive).
    std::string text = name;
    text += std::to_string(n);
    return text;
}

namespace {

// The low four bits choose the source and two higher bits modify it. Replication is applied before
// the complement, so both together give one minus alpha in every channel. A complemented texture
// at stage 1 reads "(vec4(1.0) - t1).rgb".
std::string Arg(uint8_t arg, int stage, bool alpha) {
    std::string base;
    switch (arg & 0xF) {
    case TaDiffuse: base = "kD0"; break;
    case TaCurrent: base = "cur"; break;
    case TaTexture: base = NumberedName("t", stage); break;
    case TaTFactor: base = "uTextureFactor"; break;
    case TaSpecular: base = "kD1"; break;
    default: base = "cur"; break;
    }
    if (arg & 0x20) base += ".aaaa";  // alpha replicate
    if (arg & 0x10) base = "(vec4(1.0) - " + base + ")";  // complement
    return alpha ? base + ".a" : base + ".rgb";
}

// Both arguments arrive as swizzled terms, so they can be joined by operators without extra
// brackets. An operation not listed passes the running colour through.
std::string Op(uint8_t op, const std::string& a1, const std::string& a2, const std::string& cur) {
    switch (op) {
    case TopSelectArg1: return a1;
    case TopSelectArg2: return a2;
    case TopModulate: return a1 + " * " + a2;
    case TopModulate2x: return "2.0 * " + a1 + " * " + a2;
    case TopModulate4x: return "4.0 * " + a1 + " * " + a2;
    case TopAdd: return a1 + " + " + a2;
    default: return cur;
    }
}

// The text refers to a local named a, which FragmentShader declares just before using it. Values
// not listed pass the test.
const char* CompareText(uint8_t func) {
    switch (func) {
    case CmpNever: return "false";
    case CmpLess: return "a < uAlphaRef";
    case CmpEqual: return "a == uAlphaRef";
    case CmpLessEqual: return "a <= uAlphaRef";
    case CmpGreater: return "a > uAlphaRef";
    case CmpNotEqual: return "a != uAlphaRef";
    case CmpGreaterEqual: return "a >= uAlphaRef";
    default: return "true";
    }
}

}  // namespace

// activeStages must not exceed GlMaxStages, the size of the stage array. With no active stages the
// diffuse colour goes straight to specular and fog.
std::string FragmentShader(const FragmentKey& key) {
    std::string s =
        "#version 330 core\n"
        "in vec4 kD0;\nin vec4 kD1;\nin vec4 kT0;\nin vec4 kT1;\nin vec4 kT2;\nin vec4 kT3;\nin float kFog;\n"
        "uniform sampler2D uStage0;\nuniform sampler2D uStage1;\nuniform sampler2D uStage2;\nuniform sampler2D uStage3;\n"
        "uniform vec4 uTextureFactor;\nuniform vec4 uFogColor;\nuniform float uAlphaRef;\n"
        "out vec4 fragColor;\n"
        "void main() {\n"
        "  vec4 cur = kD0;\n";
    for (int i = 0; i < key.activeStages; ++i) {
        const StageKey& k = key.stages[i];
        std::string n = std::to_string(i);
        // A coordinate index out of range falls back to kT0, since only four sets are declared.
        std::string tc = NumberedName("kT", k.texCoord < GlMaxStages ? k.texCoord : 0);
        // An unbound stage reads as opaque white, so modulating by it changes nothing.
        s += "  vec4 t" + n + " = " + (k.bound ? "texture(uStage" + n + ", " + tc + ".xy)" : "vec4(1.0)") + ";\n";
        std::string rgb = Op(k.colorOp, Arg(k.colorArg1, i, false), Arg(k.colorArg2, i, false), "cur.rgb");
        std::string a = Op(k.alphaOp, Arg(k.alphaArg1, i, true), Arg(k.alphaArg2, i, true), "cur.a");
        // Clamped after each stage, so a doubled or summed result cannot carry more than 1 into
        // the next one.
        s += "  cur = clamp(vec4(" + rgb + ", " + a + "), 0.0, 1.0);\n";
    }
    // Specular and fog change rgb alone, so the alpha test below still sees the alpha left by the
    // stages.
    if (key.specular) s += "  cur.rgb = min(cur.rgb + kD1.rgb, vec3(1.0));\n";
    if (key.fog) s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, kFog);\n";
    if (key.alphaFunc) {
        // Rounds alpha to a whole step of 0 to 255 so that equality tests can match: 0.5 becomes
        // 128. uAlphaRef is therefore compared on the 0 to 255 scale.
        s += "  float a = floor(cur.a * 255.0 + 0.5);\n";
        s += std::string("  if (!(") + CompareText(key.alphaFunc) + ")) discard;\n";
    }
    return s + "  fragColor = cur;\n}\n";
}

}  // namespace gfx
