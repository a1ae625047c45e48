/*
 * Implements surfaces, textures and vertex and index buffers whose contents live in ordinary
 * vectors. A lock checks that the device still exists, that the request fits and that the device
 * permits it, then hands out a pointer straight into the vector, so writes take effect without a
 * copy at unlock. One flag per surface or buffer admits a single lock at a time. Destructors
 * report to the device through the shared link, unless the device has gone or the surface is
 * owned.
 */
#include "platform/gfx/cpu_resources.h"

#include <algorithm>

#include "platform/gfx/texel_convert.h"

namespace gfx {

bool ValidLockRect(const Rect* rect, uint32_t format, uint32_t width, uint32_t height) {
    if (!rect) return true;
    // Negative and empty rectangles are refused first, so the casts to unsigned below cannot turn
    // a negative edge into a huge one.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom) return false;
    if (static_cast<uint32_t>(rect->right) > width || static_cast<uint32_t>(rect->bottom) > height) return false;
    // The OR has a low bit set if either edge is off a multiple of 4: left 6 and top 0 give 6 & 3
    // = 2, refused. Right and bottom are not tested, so a 2 x 2 level can be locked by its full
    // rectangle.
    if (IsCompressed(format) && ((rect->left | rect->top) & 3)) return false;
    return true;
}

CpuSurface::CpuSurface(DeviceLinkPtr link, uint32_t format, uint32_t width, uint32_t height, uint32_t usage,
                       int pool)
    : link_(std::move(link)), format_(format), width_(width), height_(height), usage_(usage), pool_(pool) {
    uint32_t row = RowBytes(format, width);
    // Rounds up to 16 and adds 16 more, so padding is present even for an aligned row: 100 bytes
    // become 128 and 64 become 80.
    pitch_ = ((row + 15) / 16) * 16 + 16;
    data_.assign(static_cast<size_t>(pitch_) * RowCount(format, height), 0);
}

CpuSurface::~CpuSurface() {
    if (!owned_ && link_ && link_->device) link_->device->ForgetResource(this);
}

SurfaceDesc CpuSurface::GetDesc() const {
    SurfaceDesc d;
    d.format = format_;
    d.usage = usage_;
    d.pool = pool_;
    d.width = width_;
    d.height = height_;
    // Counts the row bytes without padding, so it is smaller than the memory allocated for a
    // non-empty surface.
    d.size = RowBytes(format_, width_) * RowCount(format_, height_);
    return d;
}

Result CpuSurface::LockRect(LockedRect& out, const Rect* rect, uint32_t) {
    if (!Alive() || locked_ || IsDepthFormat(format_)) return Result::InvalidCall;
    if (!ValidLockRect(rect, format_, width_, height_)) return Result::InvalidCall;
    // Asked before locked_ is set, so a refusal leaves the surface unlocked.
    if (Result r = link_->device->CheckLock(); r != Result::Ok) return r;
    uint32_t x = rect ? static_cast<uint32_t>(rect->left) : 0;
    uint32_t y = rect ? static_cast<uint32_t>(rect->top) : 0;
    out.pitch = static_cast<int32_t>(pitch_);
    out.bits = data_.data() + static_cast<size_t>(RowCount(format_, y)) * pitch_ + RowBytes(format_, x);
    locked_ = true;
    return Result::Ok;
}

// Does not need a living device, so a lock taken before the device went away can still be ended.
Result CpuSurface::UnlockRect() {
    if (!locked_) return Result::InvalidCall;
    locked_ = false;
    return Result::Ok;
}

Result CpuSurface::ReadPixels(std::vector<uint32_t>& argb) {
    if (!Alive() || IsDepthFormat(format_)) return Result::InvalidCall;
    argb.assign(static_cast<size_t>(width_) * height_, 0);
    if (IsCompressed(format_)) {
        DecodeDxtLevel(format_, data_.data(), pitch_, width_, height_, argb.data());
        return Result::Ok;
    }
    for (uint32_t y = 0; y < height_; ++y)
        if (!UnpackRow(format_, Row(y), width_, argb.data() + static_cast<size_t>(y) * width_))
            return Result::InvalidCall;
    return Result::Ok;
}

CpuTexture::CpuTexture(DeviceLinkPtr link, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                       uint32_t format, int pool)
    : link_(std::move(link)), pool_(pool) {
    for (uint32_t i = 0; i < levels; ++i) {
        // Uses the member link_, because the parameter link has been moved from. Sizes halve down
        // to 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        levels_.push_back(std::make_unique<CpuSurface>(link_, format, width, height, usage, pool));
        levels_.back()->SetOwned(true);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

CpuTexture::~CpuTexture() {
    // Runs before the members are destroyed, so the levels still exist while the device forgets
    // the texture.
    if (link_ && link_->device) link_->device->ForgetResource(this);
}

Result CpuTexture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const {
    if (level >= levels_.size()) return Result::InvalidCall;
    out = levels_[level]->GetDesc();
    return Result::Ok;
}

Surface* CpuTexture::GetSurfaceLevel(uint32_t level) {
    return level < levels_.size() ? levels_[level].get() : nullptr;
}

Result CpuBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& out) {
    if (locked_) return Result::InvalidCall;
    // The sum is 64-bit so that it cannot wrap: offset 16 with size 0xFFFFFFF8 would come to 8 in
    // 32 bits and pass the check.
    uint64_t end = static_cast<uint64_t>(offset) + (size ? size : 0);
    if (offset > data_.size() || end > data_.size()) return Result::InvalidCall;
    out = data_.data() + offset;
    locked_ = true;
    return Result::Ok;
}

Result CpuBuffer::Unlock() {
    if (!locked_) return Result::InvalidCall;
    locked_ = false;
    return Result::Ok;
}

CpuVertexBuffer::~CpuVertexBuffer() {
    if (link_ && link_->device) link_->device->ForgetResource(this);
}

Result CpuVertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t) {
    if (!link_ || !link_->device) return Result::InvalidCall;
    if (Result r = link_->device->CheckLock(); r != Result::Ok) return r;
    return buffer_.Lock(offset, size, out);
}

CpuIndexBuffer::~CpuIndexBuffer() {
    if (link_ && link_->device) link_->device->ForgetResource(this);
}

Result CpuIndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t) {
    if (!link_ || !link_->device) return Result::InvalidCall;
    if (Result r = link_->device->CheckLock(); r != Result::Ok) return r;
    return buffer_.Lock(offset, size, out);
}

}  // namespace gfx
