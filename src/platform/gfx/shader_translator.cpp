/*
 * Parses vs.1.1 assembly text into a ShaderProgram, then either prints that program as a GLSL
 * vertex shader or runs it on the CPU for one vertex. AssembleShader has to succeed first, because
 * operand rules and register ranges are checked only while parsing and both back ends index
 * registers without looking again. The two back ends mirror each other in starting values, operand
 * order and rounding steps, so a change to an instruction in Expression needs the same change in
 * Execute. No state outlives a call; everything passes through the program and the caller's output
 * objects.
 */
#include "platform/gfx/shader_translator.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace gfx {
namespace {

struct OpInfo {
    // The source count leaves out the destination, so mad with 3 sources is written with four
    // operands.
    const char* name;
    ShaderOp op;
    int sources;
};

// ParseLine matches these names exactly, in lower case. A new instruction needs a row here and a
// case in both Expression and Execute.
constexpr OpInfo Ops[] = {
    {"m4x4", ShaderOp::M4x4, 2}, {"mov", ShaderOp::Mov, 1}, {"mad", ShaderOp::Mad, 3},
    {"mul", ShaderOp::Mul, 2},   {"add", ShaderOp::Add, 2}, {"sub", ShaderOp::Sub, 2},
    {"dp3", ShaderOp::Dp3, 2},   {"min", ShaderOp::Min, 2}, {"max", ShaderOp::Max, 2},
    {"rsq", ShaderOp::Rsq, 1},
};

// Returns a view into the same text, without copying. The casts matter because isspace is
// undefined for negative char values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Colour letters are aliases of the position letters, and the two sets may be mixed in one suffix.
// Any other letter gives -1, which both callers reject.
int Lane(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Two digits at most, so the value stays at or below 99 and fits uint8_t whatever the limit. A
// failed parse leaves out untouched.
bool ParseIndex(std::string_view s, int limit, uint8_t& out) {
    if (s.empty() || s.size() > 2) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v >= limit) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// Register name without modifiers: r5, c90, v3, oPos, oFog, oD0, oT1.
bool ParseRegister(std::string_view s, ShaderOperand& op) {
    // The file is set before the index is checked, so after a false return op may be half filled
    // and must be discarded.
    if (s == "oPos") { op.file = RegFile::OutPos; op.index = 0; return true; }
    if (s == "oFog") { op.file = RegFile::OutFog; op.index = 0; return true; }
    if (s.size() >= 3 && s.substr(0, 2) == "oD") { op.file = RegFile::OutColor; return ParseIndex(s.substr(2), 2, op.index); }
    if (s.size() >= 3 && s.substr(0, 2) == "oT") { op.file = RegFile::OutTex; return ParseIndex(s.substr(2), MaxShaderTexOutputs, op.index); }
    if (s.size() < 2) return false;
    switch (s[0]) {
    case 'r': op.file = RegFile::Temp; return ParseIndex(s.substr(1), MaxShaderTemps, op.index);
    case 'c': op.file = RegFile::Const; return ParseIndex(s.substr(1), MaxShaderConstants, op.index);
    case 'v': op.file = RegFile::Input; return ParseIndex(s.substr(1), MaxShaderInputs, op.index);
    default: return false;
    }
}

bool IsOutput(RegFile f) {
    return f == RegFile::OutPos || f == RegFile::OutFog || f == RegFile::OutColor || f == RegFile::OutTex;
}

// Constants and vertex inputs are read-only to a shader and are refused here. With no dot in the
// text, the operand keeps its default mask.
bool ParseDest(std::string_view s, ShaderOperand& op) {
    size_t dot = s.find('.');
    if (!ParseRegister(s.substr(0, dot), op)) return false;
    if (op.file == RegFile::Const || op.file == RegFile::Input) return false;
    if (dot == std::string_view::npos) return true;
    if (op.file == RegFile::OutFog) return false;  // a scalar: no mask
    std::string_view m = s.substr(dot + 1);
    if (m.empty() || m.size() > 4) return false;
    op.mask = 0;
    int last = -1;
    for (char c : m) {
        int lane = Lane(c);
        // Starting last at -1 makes this one test reject unknown letters as well: Lane gives -1,
        // and -1 <= -1. For .xz the lanes 0 and 2 pass and the mask becomes 1 | 4 = 5; .zx fails
        // at x, since 0 <= 2.
        if (lane <= last) return false;  // letters in order, each once
        op.mask |= static_cast<uint8_t>(1u << lane);
        last = lane;
    }
    return true;
}

// Output registers are write-only, so naming one as a source is an error.
bool ParseSource(std::string_view s, ShaderOperand& op) {
    if (!s.empty() && s[0] == '-') {
        op.negate = true;
        s = Trim(s.substr(1));
    }
    size_t dot = s.find('.');
    if (!ParseRegister(s.substr(0, dot), op) || IsOutput(op.file)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view sw = s.substr(dot + 1);
    if (sw.empty() || sw.size() > 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        // A short swizzle repeats its last letter: .w becomes wwww and .xy becomes xyyy.
        int lane = Lane(sw[i < sw.size() ? i : sw.size() - 1]);
        if (lane < 0) return false;
        op.swizzle[i] = static_cast<uint8_t>(lane);
    }
    return true;
}

// The constant false lets ParseLine report and fail in one statement; AssembleShader drops it with
// a comma operator and returns InvalidData instead. A null error pointer discards the message.
bool SetError(std::string* error, int line, const char* what) {
    if (error) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "line %d: %s", line, what);
        *error = buf;
    }
    return false;
}

bool ParseLine(std::string_view line, int lineNo, ShaderProgram& out, std::string* error) {
    size_t sp = 0;
    while (sp < line.size() && !std::isspace(static_cast<unsigned char>(line[sp]))) ++sp;
    std::string_view name = line.substr(0, sp);
    const OpInfo* info = nullptr;
    for (const OpInfo& o : Ops)
        if (name == o.name) info = &o;
    if (!info) return SetError(error, lineNo, "unknown instruction");
    if (out.code.size() >= MaxShaderInstructions) return SetError(error, lineNo, "too many instructions");

    std::string_view rest = line.substr(sp);
    std::string_view parts[5];
    int count = 0;
    while (true) {
        size_t comma = rest.find(',');
        // Tested before the store, so a sixth operand never writes past parts. The longest valid
        // list is four; a fifth is stored and then refused by the count check below.
        if (count == 5) return SetError(error, lineNo, "too many operands");
        parts[count++] = Trim(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (count != info->sources + 1) return SetError(error, lineNo, "wrong operand count");

    // Built locally, and out is changed only after every check on the line has passed.
    ShaderInstruction ins;
    ins.op = info->op;
    ins.sourceCount = info->sources;
    if (!ParseDest(parts[0], ins.dst)) return SetError(error, lineNo, "bad destination");
    for (int i = 0; i < info->sources; ++i)
        if (!ParseSource(parts[i + 1], ins.src[i])) return SetError(error, lineNo, "bad source");
    if (ins.op == ShaderOp::M4x4) {
        // The matrix is the named constant and the three after it. With 96 constants the last
        // usable base is c92, since 92 + 3 = 95. Modifiers are refused because both back ends read
        // the rows directly and would ignore them.
        const ShaderOperand& m = ins.src[1];
        bool plain = !m.negate && m.swizzle[0] == 0 && m.swizzle[1] == 1 && m.swizzle[2] == 2 && m.swizzle[3] == 3;
        if (m.file != RegFile::Const || m.index + 3 >= MaxShaderConstants || !plain)
            return SetError(error, lineNo, "m4x4 needs four constant rows");
    }
    if (ins.op == ShaderOp::Rsq) {
        // A scalar source: without a replicate swizzle the w component is used.
        ShaderOperand& s = ins.src[0];
        bool replicate = s.swizzle[0] == s.swizzle[1] && s.swizzle[1] == s.swizzle[2] && s.swizzle[2] == s.swizzle[3];
        // The chosen lane is copied to all four, so the back ends can simply take the first: r1.y
        // gives yyyy, while plain r1 or r1.xy gives wwww.
        uint8_t lane = replicate ? s.swizzle[0] : 3;
        for (uint8_t& l : s.swizzle) l = lane;
    }
    for (int i = 0; i < ins.sourceCount; ++i)
        if (ins.src[i].file == RegFile::Input) out.inputsRead |= 1u << ins.src[i].index;
    // Bit layout of outputsWritten: 1 for oPos, 2 for oFog, 4 and 8 for oD0 and oD1, then 16
    // upwards for the oT registers, so oT2 sets 16 << 2 = 64.
    switch (ins.dst.file) {
    case RegFile::OutPos: out.outputsWritten |= 1u; break;
    // Fog is a scalar, so only its x lane is stored, whatever the default mask was.
    case RegFile::OutFog: out.outputsWritten |= 2u; ins.dst.mask = 1; break;
    case RegFile::OutColor: out.outputsWritten |= 4u << ins.dst.index; break;
    case RegFile::OutTex: out.outputsWritten |= 16u << ins.dst.index; break;
    default: break;
    }
    out.code.push_back(ins);
    return true;
}

}  // namespace

// On any failure out is left as an empty program, so no partly assembled code can be run or
// translated.
Result AssembleShader(const char* text, size_t length, ShaderProgram& out, std::string* error) {
    out = ShaderProgram{};
    if (!text) return SetError(error, 0, "no text"), Result::InvalidData;
    // Stops at the first NUL or at length, whichever comes first, so the text needs no terminator.
    std::string_view all(text, strnlen(text, length));
    bool sawVersion = false;
    int lineNo = 0;
    while (!all.empty() || lineNo == 0) {
        size_t nl = all.find('\n');
        std::string_view line = Trim(all.substr(0, nl));
        all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
        ++lineNo;
        // Blank lines are skipped but still counted, which keeps the line numbers in errors equal
        // to those of the source text.
        if (line.empty()) {
            if (all.empty()) break;
            continue;
        }
        if (!sawVersion) {
            if (line != "vs.1.1") return SetError(error, lineNo, "expected vs.1.1"), Result::InvalidData;
            sawVersion = true;
            continue;
        }
        if (!ParseLine(line, lineNo, out, error)) {
            out = ShaderProgram{};
            return Result::InvalidData;
        }
    }
    if (!sawVersion) return SetError(error, lineNo, "expected vs.1.1"), Result::InvalidData;
    // Writing any single lane of oPos is enough to pass.
    if (!(out.outputsWritten & 1u)) {
        out = ShaderProgram{};
        return SetError(error, lineNo, "oPos is never written"), Result::InvalidData;
    }
    return Result::Ok;
}

// ---- GLSL ----

namespace {

std::string RegName(const ShaderOperand& op) {
    char buf[16];
    switch (op.file) {
    case RegFile::Temp: std::snprintf(buf, sizeof buf, "r%d", op.index); break;
    case RegFile::Const: std::snprintf(buf, sizeof buf, "c[%d]", op.index); break;
    case RegFile::Input: std::snprintf(buf, sizeof buf, "v%d", op.index); break;
    case RegFile::OutPos: return "oPos";
    case RegFile::OutFog: return "oFog";
    case RegFile::OutColor: std::snprintf(buf, sizeof buf, "oD%d", op.index); break;
    case RegFile::OutTex: std::snprintf(buf, sizeof buf, "oT%d", op.index); break;
    }
    return buf;
}

// All four lanes are always spelled out. The parentheses let a caller append a lane, as in
// (-r1.wwww).x, and keep a negated operand apart from a preceding minus sign.
std::string SourceText(const ShaderOperand& op) {
    static constexpr char L[] = "xyzw";
    std::string s = op.negate ? "(-" : "(";
    s += RegName(op);
    s += '.';
    for (uint8_t l : op.swizzle) s += L[l];
    s += ')';
    return s;
}

// Sums are written out left to right so that the order matches the interpreter.
std::string Dot(const std::string& a, const std::string& b, int n) {
    static constexpr char L[] = "xyzw";
    std::string s = "(";
    for (int i = 0; i < n; ++i) {
        if (i) s += " + ";
        s += a + "." + L[i] + " * " + b + "." + L[i];
    }
    return s + ")";
}

std::string Expression(const ShaderInstruction& ins) {
    std::string a = SourceText(ins.src[0]);
    std::string b = ins.sourceCount > 1 ? SourceText(ins.src[1]) : "";
    std::string c = ins.sourceCount > 2 ? SourceText(ins.src[2]) : "";
    switch (ins.op) {
    case ShaderOp::Mov: return a;
    case ShaderOp::Add: return a + " + " + b;
    case ShaderOp::Sub: return a + " - " + b;
    case ShaderOp::Mul: return a + " * " + b;
    case ShaderOp::Mad: return "kmad(" + a + ", " + b + ", " + c + ")";
    // The parentheses that Dot returns double as the constructor's, giving vec4(sum), which
    // spreads the scalar over all lanes.
    case ShaderOp::Dp3: return "vec4" + Dot(a, b, 3);
    case ShaderOp::Min: return "min(" + a + ", " + b + ")";
    case ShaderOp::Max: return "max(" + a + ", " + b + ")";
    case ShaderOp::Rsq: return "vec4(krsq(" + a + ".x))";
    case ShaderOp::M4x4: {
        std::string s = "vec4(";
        // Each result lane is the dot product with one row: base c4 uses c[4] for x through c[7]
        // for w.
        for (int row = 0; row < 4; ++row) {
            char cr[16];
            std::snprintf(cr, sizeof cr, "c[%d]", ins.src[1].index + row);
            s += (row ? ", " : "") + Dot(a, cr, 4);
        }
        return s + ")";
    }
    }
    return a;
}

}  // namespace

// KorvanePosition is only declared in the generated text, so a definition has to be supplied
// before the shader can link. In std140 the constant block is 96 tightly packed vec4s, 1536 bytes.
std::string TranslateToGlsl(const ShaderProgram& program) {
    std::string s =
        "#version 330 core\n"
        "layout(std140) uniform Constants { vec4 c[96]; };\n";
    // Only inputs the program reads are declared, and without layout locations, so attributes have
    // to be matched by name.
    for (int i = 0; i < MaxShaderInputs; ++i)
        if (program.inputsRead & (1u << i)) s += "in vec4 v" + std::to_string(i) + ";\n";
    // Every output is declared and later assigned even if the program never writes it, which keeps
    // the interface the same for all translated shaders.
    s += "out vec4 kD0;\nout vec4 kD1;\nout vec4 kT0;\nout vec4 kT1;\nout vec4 kT2;\nout vec4 kT3;\nout float kFog;\n"
         "out vec4 kRawPos;\n"
         "invariant gl_Position;\n"
         "vec4 KorvanePosition(vec4 p);\n"
         // Kept apart from the product so the compiler cannot fuse it into one rounding.
         "vec4 kmad(vec4 a, vec4 b, vec4 c) { vec4 p = a * b; return p + c; }\n"
         "float krsq(float x) { return 1.0 / sqrt(abs(x)); }\n"
         "void main() {\n"
         "  vec4 oPos = vec4(0.0); vec4 oFog = vec4(1.0); vec4 oD0 = vec4(1.0); vec4 oD1 = vec4(0.0);\n"
         "  vec4 oT0 = vec4(0.0); vec4 oT1 = vec4(0.0); vec4 oT2 = vec4(0.0); vec4 oT3 = vec4(0.0);\n";
    for (int i = 0; i < MaxShaderTemps; ++i) s += "  vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    static constexpr char L[] = "xyzw";
    // The full result goes into t so that the write mask can be applied on both sides. For
    // example, mul r0.xz, r1, c2 becomes { vec4 t = (r1.xyzw) * (c[2].xyzw); r0.xz = t.xz; }.
    for (const ShaderInstruction& ins : program.code) {
        std::string mask;
        for (int l = 0; l < 4; ++l)
            if (ins.dst.mask & (1u << l)) mask += L[l];
        s += "  { vec4 t = " + Expression(ins) + "; " + RegName(ins.dst) + "." + mask + " = t." + mask + "; }\n";
    }
    // kRawPos keeps the position as the program computed it, before KorvanePosition. Colours and
    // fog are clamped here but not by InterpretShader, so the two results differ for values
    // outside 0 to 1.
    s += "  kRawPos = oPos;\n"
         "  gl_Position = KorvanePosition(oPos);\n"
         "  kD0 = clamp(oD0, 0.0, 1.0); kD1 = clamp(oD1, 0.0, 1.0);\n"
         "  kT0 = oT0; kT1 = oT1; kT2 = oT2; kT3 = oT3;\n"
         "  kFog = clamp(oFog.x, 0.0, 1.0);\n"
         "}\n";
    return s;
}

// ---- CPU interpreter ----

namespace {

// Returns a copy with swizzle and sign applied, so an instruction may write the register it reads.
ShaderVec Fetch(const ShaderOperand& op, const ShaderVec* temps, const ShaderRegisters& in) {
    const ShaderVec* r = nullptr;
    switch (op.file) {
    case RegFile::Temp: r = &temps[op.index]; break;
    case RegFile::Const: r = &in.constants[op.index]; break;
    case RegFile::Input: r = &in.inputs[op.index]; break;
    default: return ShaderVec{};
    }
    ShaderVec v;
    for (int i = 0; i < 4; ++i) v.v[i] = op.negate ? -r->v[op.swizzle[i]] : r->v[op.swizzle[i]];
    return v;
}

float Dot(const ShaderVec& a, const ShaderVec& b, int n) {
    // Starts from the first product rather than from zero, the same chain of additions as the
    // generated GLSL.
    float s = a.v[0] * b.v[0];
    for (int i = 1; i < n; ++i) s = s + a.v[i] * b.v[i];
    return s;
}

// Computes all four lanes; the caller applies the write mask.
ShaderVec Execute(const ShaderInstruction& ins, const ShaderVec* temps, const ShaderRegisters& in) {
    ShaderVec a = Fetch(ins.src[0], temps, in);
    ShaderVec b = ins.sourceCount > 1 ? Fetch(ins.src[1], temps, in) : ShaderVec{};
    ShaderVec c = ins.sourceCount > 2 ? Fetch(ins.src[2], temps, in) : ShaderVec{};
    ShaderVec r;
    switch (ins.op) {
    case ShaderOp::Mov: r = a; break;
    case ShaderOp::Add: for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] + b.v[i]; break;
    case ShaderOp::Sub: for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] - b.v[i]; break;
    case ShaderOp::Mul: for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] * b.v[i]; break;
    case ShaderOp::Mad:
        for (int i = 0; i < 4; ++i) {
            // Product and sum are separate steps to match kmad in the GLSL.
            float p = a.v[i] * b.v[i];
            r.v[i] = p + c.v[i];
        }
        break;
    case ShaderOp::Dp3: { float d = Dot(a, b, 3); for (float& x : r.v) x = d; } break;
    // Same comparison order as the GLSL definitions of min and max: when the test is false,
    // including for a NaN, the first operand is returned.
    case ShaderOp::Min: for (int i = 0; i < 4; ++i) r.v[i] = b.v[i] < a.v[i] ? b.v[i] : a.v[i]; break;
    case ShaderOp::Max: for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i]; break;
    // The absolute value makes negative input valid: both 4 and -4 give 0.5. Zero gives infinity.
    case ShaderOp::Rsq: { float d = 1.0f / std::sqrt(std::fabs(a.v[0])); for (float& x : r.v) x = d; } break;
    case ShaderOp::M4x4:
        for (int row = 0; row < 4; ++row) r.v[row] = Dot(a, in.constants[ins.src[1].index + row], 4);
        break;
    }
    return r;
}

}  // namespace

void InterpretShader(const ShaderProgram& program, const ShaderRegisters& in, ShaderOutputs& out) {
    ShaderVec temps[MaxShaderTemps];
    out = ShaderOutputs{};
    // Fog and the first colour start at one, as in the GLSL main, so a shader that never writes
    // them yields full fog factor and white.
    out.fog = ShaderVec{{1, 1, 1, 1}};
    out.color[0] = ShaderVec{{1, 1, 1, 1}};
    for (const ShaderInstruction& ins : program.code) {
        ShaderVec r = Execute(ins, temps, in);
        ShaderVec* d = nullptr;
        switch (ins.dst.file) {
        case RegFile::Temp: d = &temps[ins.dst.index]; break;
        case RegFile::OutPos: d = &out.pos; break;
        case RegFile::OutFog: d = &out.fog; break;
        case RegFile::OutColor: d = &out.color[ins.dst.index]; break;
        case RegFile::OutTex: d = &out.tex[ins.dst.index]; break;
        // A destination that cannot be written is skipped; ParseDest already refuses these.
        default: continue;
        }
        // Lanes outside the mask keep what earlier instructions or the starting values left there.
        for (int l = 0; l < 4; ++l)
            if (ins.dst.mask & (1u << l)) d->v[l] = r.v[l];
    }
    // Copied from the assembled program, so it tells which registers have a write in the code, not
    // which lanes.
    out.written = program.outputsWritten;
}

}  // namespace gfx
