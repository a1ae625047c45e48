// The graphics device: adapters, one device, and its resources.
// Resources are owned by whoever created them (unique pointers); a resource may outlive its device, after
// which every call on it fails. Surfaces of texture levels, the back buffer and the automatic depth surface are
// owned by their texture or device. Nothing here names a window-system or GL type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace gfx {

class Device;
struct ShaderProgram;

// Base of every device resource: the device it belongs to is told when the resource goes away.
class Resource {
public:
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void SetName(std::string_view name) { name_ = name; }  // shown in records and logs
    const std::string& GetName() const { return name_; }

protected:
    Resource() = default;

private:
    std::string name_;
};

class Surface : public Resource {
public:
    virtual SurfaceDesc GetDesc() const = 0;
    // Whole surface when rect is null. Compressed surfaces lock whole blocks only.
    virtual Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
    // Every pixel as 0xAARRGGBB, top row first (what a screenshot saves). Depth surfaces fail.
    virtual Result ReadPixels(std::vector<uint32_t>& argb) = 0;
};

class Texture : public Resource {
public:
    virtual uint32_t GetLevelCount() const = 0;
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    virtual Surface* GetSurfaceLevel(uint32_t level) = 0;  // owned by the texture; null past the last level
    Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags);
    Result UnlockRect(uint32_t level);
};

class VertexBuffer : public Resource {
public:
    // size 0 locks from offset to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual uint32_t GetLength() const = 0;
    virtual uint32_t GetUsage() const = 0;
    virtual uint32_t GetFvf() const = 0;
    virtual int GetPool() const = 0;
};

class IndexBuffer : public Resource {
public:
    virtual Result Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual uint32_t GetLength() const = 0;
    virtual uint32_t GetUsage() const = 0;
    virtual uint32_t GetFormat() const = 0;  // FmtIndex16 or FmtIndex32
    virtual int GetPool() const = 0;
};

// Vertex shader handles have the top bit set, so a value passed to SetVertexShader is either an FVF code or one.
constexpr bool IsShaderHandle(uint32_t v) { return (v & 0x80000000u) != 0; }

class Device {
public:
    virtual ~Device() = default;

    virtual Result TestCooperativeLevel() = 0;  // Ok, DeviceLost or DeviceNotReset
    // Default-pool resources must be released first; afterwards every state is back at its default.
    virtual Result Reset(PresentParams& params) = 0;
    virtual Result Present() = 0;
    virtual Caps GetCaps() const = 0;
    virtual Result GetDisplayMode(DisplayMode& out) const = 0;

    virtual Surface* GetBackBuffer() = 0;
    virtual Surface* GetRenderTarget() = 0;
    virtual Surface* GetDepthStencilSurface() = 0;  // null when none is set
    // color null keeps the current target; depth null draws without a depth buffer.
    virtual Result SetRenderTarget(Surface* color, Surface* depth) = 0;

    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 int pool, std::unique_ptr<Texture>& out) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                                      std::unique_ptr<VertexBuffer>& out) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, int pool,
                                     std::unique_ptr<IndexBuffer>& out) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, int multiSample,
                                             std::unique_ptr<Surface>& out) = 0;
    // Copies rectangles of equal format (whole surface when rects is null) to points of dest.
    virtual Result CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                             const Point* points) = 0;

    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Clears the viewport: target to color, depth to z, stencil to stencil, by flags.
    virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    virtual Result SetViewport(const Viewport& vp) = 0;
    virtual Result GetViewport(Viewport& out) const = 0;
    // Draws touch only the pixels inside rect (in target pixels, row 0 at the top) until it is set again; null
    // lets them reach the whole viewport. Clears and copies ignore it.
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result SetTransform(int type, const Matrix& m) = 0;
    virtual Result GetTransform(int type, Matrix& out) const = 0;
    virtual Result SetRenderState(int state, uint32_t value) = 0;
    virtual Result GetRenderState(int state, uint32_t& out) const = 0;
    virtual Result SetTextureStageState(int stage, int type, uint32_t value) = 0;
    virtual Result GetTextureStageState(int stage, int type, uint32_t& out) const = 0;
    virtual Result SetTexture(int stage, Texture* texture) = 0;

    // Inputs from the FVF code: v0 position, v3 normal, v5 diffuse, v6 specular, v8/v9 texture pairs.
    virtual Result CreateVertexShader(uint32_t fvf, const ShaderProgram& program, uint32_t& handle) = 0;
    virtual Result DeleteVertexShader(uint32_t handle) = 0;
    virtual Result SetVertexShader(uint32_t fvfOrHandle) = 0;
    virtual Result SetVertexShaderConstant(int reg, const float* values, int count) = 0;  // count of vec4

    virtual Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t stride) = 0;
    virtual Result SetIndices(IndexBuffer* buffer, uint32_t baseVertex) = 0;
    virtual Result DrawPrimitive(int type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(int type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                        uint32_t primitiveCount) = 0;
};

struct AdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

// The adapters of the machine and device creation.
class System {
public:
    virtual ~System() = default;
    virtual uint32_t GetAdapterCount() const = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier& out) const = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) const = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter) const = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode& out) const = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, Caps& out) const = 0;
    virtual Result CheckDeviceType(uint32_t adapter, uint32_t displayFormat, uint32_t backBufferFormat,
                                   bool windowed) const = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t displayFormat, uint32_t usage,
                                     uint32_t format) const = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t displayFormat, uint32_t targetFormat,
                                          uint32_t depthFormat) const = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed,
                                              int samples) const = 0;
    virtual Result CreateDevice(uint32_t adapter, uint32_t behaviour, PresentParams& params,
                                std::unique_ptr<Device>& out) = 0;
};

// The OpenGL 3.3 system on the platform's windows. Null with a message in error when the video system fails.
std::unique_ptr<System> CreateGlSystem(std::string* error = nullptr);

}  // namespace gfx
