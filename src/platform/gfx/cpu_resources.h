// Resources kept in CPU memory, used by the null device. Pitches are padded beyond the row size so that code
// which ignores the pitch shows its fault in tests.
#pragma once

#include <vector>

#include "platform/gfx/device_link.h"
#include "platform/gfx/gfx_device.h"

namespace gfx {

// A single image with padded rows. It stands alone or serves as a texture level; the owned flag
// decides whether its destructor reports to the device.
class CpuSurface : public Surface {
public:
    CpuSurface(DeviceLinkPtr link, uint32_t format, uint32_t width, uint32_t height, uint32_t usage, int pool);
    ~CpuSurface() override;

    SurfaceDesc GetDesc() const override;
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    Result ReadPixels(std::vector<uint32_t>& argb) override;

    // Here y counts stored rows, which for compressed formats need not be pixel rows, and it is
    // not checked against the range.
    uint8_t* Row(uint32_t y) { return data_.data() + static_cast<size_t>(y) * pitch_; }
    uint32_t Pitch() const { return pitch_; }
    bool IsLocked() const { return locked_; }
    // Tested for locking and reading pixels, but not for GetDesc or UnlockRect, which use only the
    // surface's own members.
    bool Alive() const { return link_ && link_->device; }
    void SetOwned(bool owned) { owned_ = owned; }  // a level of a texture or a device surface: no forget

private:
    // Shared with the device's other resources, so the link itself stays valid after the device
    // has gone and its pointer is null.
    DeviceLinkPtr link_;
    uint32_t format_, width_, height_, usage_;
    int pool_;
    uint32_t pitch_;
    std::vector<uint8_t> data_;
    bool locked_ = false;
    bool owned_ = false;
};

// Owns a chain of surfaces and passes them out as plain pointers, which are valid only as long as
// the texture lives.
class CpuTexture : public Texture {
public:
    CpuTexture(DeviceLinkPtr link, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
               uint32_t format, int pool);
    ~CpuTexture() override;

    uint32_t GetLevelCount() const override { return static_cast<uint32_t>(levels_.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const override;
    Surface* GetSurfaceLevel(uint32_t level) override;
    int GetPool() const { return pool_; }

private:
    DeviceLinkPtr link_;
    int pool_;
    // Level 0 is the largest. Each surface has its own allocation, so its address stays the same
    // while the vector grows.
    std::vector<std::unique_ptr<CpuSurface>> levels_;
};

// The storage and lock state that vertex and index buffers share. It knows nothing of the device,
// so the classes holding it check the device before calling Lock.
class CpuBuffer {
public:
    // The bytes start at zero and no method resizes them, so a pointer from Lock stays valid for
    // the buffer's lifetime.
    CpuBuffer(uint32_t length) : data_(length) {}
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& out);
    Result Unlock();
    const std::vector<uint8_t>& Data() const { return data_; }
    bool IsLocked() const { return locked_; }

private:
    std::vector<uint8_t> data_;
    // One flag covers the whole buffer, so a second lock fails even if its range does not overlap
    // the first.
    bool locked_ = false;
};

// Adds the device checks and the creation values to a CpuBuffer. Usage, FVF and pool are only
// stored and reported; they do not affect locking.
class CpuVertexBuffer : public VertexBuffer {
public:
    CpuVertexBuffer(DeviceLinkPtr link, uint32_t length, uint32_t usage, uint32_t fvf, int pool)
        : link_(std::move(link)), buffer_(length), usage_(usage), fvf_(fvf), pool_(pool) {}
    ~CpuVertexBuffer() override;
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) override;
    // Goes straight to the storage, so unlocking still works after the device has gone.
    Result Unlock() override { return buffer_.Unlock(); }
    uint32_t GetLength() const override { return static_cast<uint32_t>(buffer_.Data().size()); }
    uint32_t GetUsage() const override { return usage_; }
    uint32_t GetFvf() const override { return fvf_; }
    int GetPool() const override { return pool_; }
    // Refers to the live bytes, so it shows writes made through a lock even before the unlock.
    const std::vector<uint8_t>& Data() const { return buffer_.Data(); }
    bool IsLockedBuffer() const { return buffer_.IsLocked(); }

private:
    DeviceLinkPtr link_;
    CpuBuffer buffer_;
    uint32_t usage_, fvf_;
    int pool_;
};

// Works as the vertex buffer does, with an index format in place of the FVF. Lock offsets and
// sizes are bytes whatever the format: index 10 of a 16-bit buffer starts at byte 20.
class CpuIndexBuffer : public IndexBuffer {
public:
    CpuIndexBuffer(DeviceLinkPtr link, uint32_t length, uint32_t usage, uint32_t format, int pool)
        : link_(std::move(link)), buffer_(length), usage_(usage), format_(format), pool_(pool) {}
    ~CpuIndexBuffer() override;
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) override;
    Result Unlock() override { return buffer_.Unlock(); }
    uint32_t GetLength() const override { return static_cast<uint32_t>(buffer_.Data().size()); }
    uint32_t GetUsage() const override { return usage_; }
    uint32_t GetFormat() const override { return format_; }
    int GetPool() const override { return pool_; }
    const std::vector<uint8_t>& Data() const { return buffer_.Data(); }
    bool IsLockedBuffer() const { return buffer_.IsLocked(); }

private:
    DeviceLinkPtr link_;
    CpuBuffer buffer_;
    uint32_t usage_, format_;
    int pool_;
};

// Checks a lock rectangle against a surface (and, for DXT, against block edges). Null rect = whole.
bool ValidLockRect(const Rect* rect, uint32_t format, uint32_t width, uint32_t height);

}  // namespace gfx
