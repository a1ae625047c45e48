// Vertex shader texts and the shader table.
#include "graphics/vertex_shaders.h"

#include <cstdio>

#include "graphics/device_state.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/vertex_buffers.h"
#include "platform/gfx/shader_translator.h"
#include "platform/system/message_box.h"

namespace {

// Handles by kind and variant, 0 while a slot has not been built. After a failed build the slot
// holds an FVF code instead, which DeleteVertexShaders has to tell apart from a real handle.
uint32_t gShaders[ShaderKinds][ShaderVariants] = {};

// Gives oD0.xyz = v5 * (c6 * max(dot(v3, c10), c95.x) + c9 * dot(v3, c7) + c8), with alpha
// straight from v5. L1Lit lacks the c7 to c9 term; for kinds 1 and 2 SecondColour can supply it
// through oD1.
const char* L0Lit =
    "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\ndp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyz,r0.x,c9,r1\n"
    "mad r4.xyz,r3.x,c6.xyz,r2.xyz\nmul oD0.xyz,r4.xyz,v5.xyz\nmov oD0.w,v5.w\n";
const char* L0PreLit = "mov oD0,v5\n";
const char* L1Lit =
    "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\nmul r4.xyz,c6.xyz,r3.x\nmul oD0.xyz,r4.xyz,v5.xyz\nmov oD0.w,v5.w\n";
const char* L1PreLit = "mov r2,v5\nsub oD0.xyz, r2.xyz, v6.xyz\nmov oD0.w,v5.w\n";
const char* T0 = "mov oT0,v8\n";
const char* T1 = "mov oT1,v8\n";
const char* P = "m4x4 r5,v0,c12\nmax r5,r5,c16\nmin oT0,r5,c17\n";
const char* M0 = "m4x4 oT0,v0,c80\n";
const char* M1 = "m4x4 oT1,v0,c84\n";
// With V the unit vector from v0 to c30, r3 becomes V - 2 dot(V, v3) v3, the mirrored direction,
// which the matrix at c31 turns into oT0. The first mov is what gives oD0 its alpha; the last mul
// replaces just xyz.
const char* S =
    "mov oD0, c36\nsub r8, c30, v0\nmov r8.w,c92.x\ndp3 r3.w, r8, r8\nrsq r3.w, r3.w\nmul r3, r8, r3.w\n"
    "mov r9, v3\ndp3 r4, r3, r9\nadd r4, r4, r4\nmul r9, r9, r4\nadd r3, r3, -r9\nmov r3.w,c92.x\n"
    "m4x4 r4,r3,c31\nmov oT0,r4\nmin r3.z,r4.z,c92.z\nmax r3.z,r3.z,c95.z\nmul oD0.xyz,c36.w,r3.z\n"
    "mov oT0.w, c92.x\n";
const char* W = "mov oD0,c92\n";
const char* R =
    "mov oD0,v5\nsub r8, v0, c30\nmul r8,r8,c35\nmov r8.w,c92.x\ndp3 r3.w, r8, r8\nrsq r3.w, r3.w\n"
    "mul r3, r8, r3.w\nmov r9, v3\ndp3 r4, r3, r9\nadd r4, r4, r4\nmul r9, r9, r4\nadd r3, r3, -r9\n"
    "mov r3.w,c92.x\nm4x4 oT0,r3,c31\nmov oT0.w, c92.x\n";

std::string Format(const char* format, int n) {
    char buffer[512];
    // n is passed twice so that a pattern may hold one or two %d; printf ignores a surplus
    // argument. Text past 511 characters would be cut off.
    std::snprintf(buffer, sizeof buffer, format, n, n);
    return buffer;
}

// The second colour into oD<n>.
std::string SecondColour(int n, int variant, bool haze) {
    if (!haze) {
        switch (variant) {
            case 1: return Format("mov oD%d,v6\n", n);
            case 3: return Format("add oD%d,v6,v6\n", n);
            case 2:
                return Format("dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul r2,v5,r2\nadd oD%d.xyz,r2,r2\n"
                              "mov oD%d.w,c92.w\n",
                              n);
            default:
                return Format("dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul oD%d.xyz,v5,r2\n"
                              "mov oD%d.w,c92.w\n",
                              n);
        }
    }
    std::string text;
    switch (variant) {
        // With haze the oD1 texts write xyz and leave w alone, while oD0 still gets its alpha.
        // Variant 2 with n = 1 ends at the add into oD1.xyz; with n = 0 a mov into oD0.w follows.
        case 1: return n == 0 ? "mov oD0,v6\n" : "mov oD1.xyz,v6\n";
        case 3: return n == 0 ? "add oD0,v6,v6\n" : "add oD1.xyz,v6,v6\n";
        case 2: text = Format("dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul r2,v5,r2\nadd oD%d.xyz,r2,r2\n", n); break;
        default: text = Format("dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul oD%d.xyz,v5,r2\n", n); break;
    }
    if (n == 0) text += Format("\nmov oD%d.w,c92.w\n", n);
    return text;
}

void Report(const char* caption, gfx::Result r) {
    const char* text = "UNKNOWN ERROR";
    switch (r) {
        case gfx::Result::OutOfMemory: text = "E_OUTOFMEMORY"; break;
        case gfx::Result::InvalidCall: text = "D3DERR_INVALIDCALL"; break;
        case gfx::Result::InvalidData: text = "D3DXERR_INVALIDDATA"; break;
        case gfx::Result::OutOfVideoMemory: text = "D3DERR_OUTOFVIDEOMEMORY"; break;
        default: break;
    }
    platform::ShowWarningBox(caption, text, true);
}

}  // namespace

std::string BuildShaderText(int kind, int variant, bool haze) {
    if (kind == 14)
        return haze ? "vs.1.1\nm4x4 oPos,v0,c80\nmov oFog,c95.x\nmov oT0,c95\nmov oD0,c84\n"
                    : "vs.1.1\nm4x4 oPos,v0,c80\nmov oT0,c95\nmov oD0,c84\n";
    // Fog is taken from r0 right after the transform, because an output register such as oPos
    // cannot be read back and later fragments reuse r0.
    std::string t = haze ? "vs.1.1\nm4x4 r0,v0,c0\nmov oPos,r0\nmad oFog,r0.z,c90.x,c90.y\n"
                         : "vs.1.1\nm4x4 oPos,v0,c0\n";
    const bool preLit = (variant & 1) != 0;
    const std::string L0 = preLit ? L0PreLit : L0Lit;
    const std::string L1 = preLit ? L1PreLit : L1Lit;
    const std::string C0 = SecondColour(0, variant, haze), C1 = SecondColour(1, variant, haze);
    // The fragments can be joined like this because they write a temporary before reading it, so
    // none relies on another's leftovers. Kinds without C0 or C1 get the same text for variants 0
    // and 2, as the doubling lives in SecondColour alone.
    switch (kind) {
        case 0: return t + L0 + T0;
        case 1: return t + L1 + C1 + M0;
        case 2: return t + L1 + C1 + M0 + M1;
        case 3: return t + L1 + M0 + M1;
        case 4: return t + M0 + M1 + W;
        case 5: return t + C0;
        case 6: return t + L1 + T0 + M1;
        case 7: return t + C0 + T0;
        case 8: return t + R;
        case 9: return t + P + L1;
        case 10: return t + P + L1 + M1;
        case 11: return t + S + C1;
        case 12: return t + P + L1 + T1;
        case 13: return t + S;
        case 15: return t + M0 + W;
        case 16: return t + L1 + T0;
        // Kinds 17 to 31 get the header alone: a position, and fog with haze, but no colour or
        // texture coordinates.
        default: return t;
    }
}

int ShaderVertexFormat(int kind, int preLit) { return MaterialVertexFormat(preLit, kind == 8); }

// A failure is reported in a box and the format's FVF code comes back in place of a handle, so the
// caller still has a value to bind.
uint32_t AssembleVertexShader(const std::string& text, int vertexFormat) {
    const uint32_t fvf = GetVertexFVF(vertexFormat);
    gfx::ShaderProgram program;
    gfx::Result r = gfx::AssembleShader(text.data(), text.size(), program);
    if (r != gfx::Result::Ok) {
        Report("Could not compile vertex shader", r);
        return fvf;
    }
    uint32_t handle = 0;
    r = Dev() ? Dev()->CreateVertexShader(fvf, program, handle) : gfx::Result::InvalidCall;
    if (r != gfx::Result::Ok) {
        Report("Could not create vertex shader", r);
        return fvf;
    }
    return handle;
}

void SetShaderKind(int kind, int preLit, int modulate2x) {
    if (kind < 0 || kind >= ShaderKinds) return;
    const int variant = (preLit ? 1 : 0) + (modulate2x ? 2 : 0);
    uint32_t& slot = gShaders[kind][variant];
    // haze is read at this moment, so a filled slot keeps its fog choice until DeleteVertexShaders
    // empties it. A non-zero FVF from a failed build also fills the slot, which keeps the error
    // box from coming back on later calls.
    if (slot == 0)
        slot = AssembleVertexShader(BuildShaderText(kind, variant, gDeviceState.haze != 0),
                                    ShaderVertexFormat(kind, preLit));
    SetVertexShaderCached(slot);
}

uint32_t ShaderHandle(int kind, int variant) {
    return kind >= 0 && kind < ShaderKinds && variant >= 0 && variant < ShaderVariants ? gShaders[kind][variant] : 0;
}

void DeleteVertexShaders() {
    for (auto& row : gShaders)
        for (uint32_t& h : row) {
            // FVF codes left by failed builds are not device objects and must not be deleted as
            // such. The slot is zeroed either way, so the next SetShaderKind builds it again.
            if (gfx::IsShaderHandle(h) && Dev()) Dev()->DeleteVertexShader(h);
            h = 0;
        }
}
