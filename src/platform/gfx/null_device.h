// The null graphics system: no pixels are drawn, but every resource lives in CPU memory with a padded pitch, so
// locks read and write; adapters, modes and capabilities come from a script; calls can be made to fail; and every
// call that reaches the device is recorded for tests. Clear fills the target, so the back buffer reads back the
// last clear colour.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/shader_translator.h"

namespace gfx {

struct NullAdapter {
    AdapterIdentifier identifier;
    DisplayMode desktop{1024, 768, 60, FmtX8R8G8B8};
    std::vector<DisplayMode> modes;
    Caps caps;
    std::vector<uint32_t> textureFormats;  // formats CheckDeviceFormat and CreateTexture accept
    std::vector<uint32_t> depthFormats;
    int maxMultiSample = 0;                 // highest sample count accepted; 0 for none
};

// A default adapter: one 32-bit mode list, every format the engine uses, windowed, hardware T&L, vs 1.1.
NullAdapter MakeDefaultNullAdapter();

enum class NullCall : uint8_t {
    CreateDevice, Reset, Present, TestCooperativeLevel, CreateTexture, CreateVertexBuffer, CreateIndexBuffer,
    CreateDepthStencilSurface, SetRenderTarget, Lock, CreateVertexShader, DeleteVertexShader, CopyRects,
    BeginScene, EndScene, Clear, SetViewport, SetScissorRect, SetTransform, SetRenderState, SetTextureStageState,
    SetTexture, SetVertexShader, SetVertexShaderConstant, SetStreamSource, SetIndices, DrawPrimitive,
    DrawIndexedPrimitive,
    Count
};
const char* NullCallName(NullCall call);

// Makes the nth call (1-based) of a kind fail with result; occurrence 0 fails every call of that kind.
struct NullFailure {
    NullCall call = NullCall::CreateDevice;
    int occurrence = 0;
    Result result = Result::InvalidCall;
};

struct NullDrawInfo {
    int primitive = 0;
    uint32_t startVertex = 0;   // DrawPrimitive
    uint32_t minIndex = 0;      // DrawIndexedPrimitive
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;
    uint32_t baseVertex = 0;
    uint32_t shader = 0;        // FVF code or shader handle in use
    uint32_t stride = 0;
    std::vector<uint8_t> vertices;   // the vertices the draw reads, from the first one it reads
    std::vector<uint32_t> indices;   // for indexed draws, as read from the index buffer
};

struct NullEvent {
    NullCall call = NullCall::Count;
    int a = 0;          // state number, stage, register, transform type, stream
    int b = 0;          // stage state type, constant count
    uint32_t value = 0; // state value, FVF or handle, clear colour, flags
    std::string name;   // texture or surface name (SetTexture, SetRenderTarget)
    std::vector<float> floats;  // constants, a transform (16), a viewport (x, y, w, h, minZ, maxZ), a scissor
                                // (left, top, right, bottom; none when it is off)
    NullDrawInfo draw;
};

struct NullScript {
    std::vector<NullAdapter> adapters;
    std::vector<NullFailure> failures;
    // Answers of TestCooperativeLevel in turn, Ok after the last; a lost answer makes Present fail until a Reset.
    std::vector<Result> cooperativeLevels;
};

// Shared between the system, its device and tests: the script and the record.
struct NullState {
    NullScript script;
    std::vector<NullEvent> record;
    std::array<int, static_cast<size_t>(NullCall::Count)> calls{};
    bool recordDraws = true;

    // Counts a call and answers the failure injected for it, or Ok.
    Result Check(NullCall call);
    void ClearRecord() { record.clear(); }
    // Events of one kind, in order.
    std::vector<const NullEvent*> Find(NullCall call) const;
};

class NullSystem : public System {
public:
    explicit NullSystem(std::shared_ptr<NullState> state);
    NullState& State() { return *state_; }

    uint32_t GetAdapterCount() const override;
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier& out) const override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) const override;
    uint32_t GetAdapterModeCount(uint32_t adapter) const override;
    Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode& out) const override;
    Result GetDeviceCaps(uint32_t adapter, Caps& out) const override;
    Result CheckDeviceType(uint32_t adapter, uint32_t displayFormat, uint32_t backBufferFormat,
                           bool windowed) const override;
    Result CheckDeviceFormat(uint32_t adapter, uint32_t displayFormat, uint32_t usage,
                             uint32_t format) const override;
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t displayFormat, uint32_t targetFormat,
                                  uint32_t depthFormat) const override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed,
                                      int samples) const override;
    Result CreateDevice(uint32_t adapter, uint32_t behaviour, PresentParams& params,
                        std::unique_ptr<Device>& out) override;

private:
    const NullAdapter* Adapter(uint32_t adapter) const;
    std::shared_ptr<NullState> state_;
};

// A null system with the default adapter (or the given script).
std::unique_ptr<NullSystem> CreateNullSystem(NullScript script = {});

}  // namespace gfx
