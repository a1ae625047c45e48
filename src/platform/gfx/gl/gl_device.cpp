// The OpenGL 3.3 core backend on an SDL window. Render targets are framebuffer objects with row 0 at the top (clip
// control upper-left, depth 0..1). The back buffer is the window itself when the window has its size, depth and
// colour bits (drawn with clip control lower-left, rows counted from the bottom, read back flipped); else it is a
// framebuffer object of our own that Present blits flipped to the window.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "platform/gfx/device_link.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gl/gl_context.h"
#include "platform/gfx/gl/gl_functions.h"
#include "platform/gfx/gl/gl_shaders.h"
#include "platform/gfx/shader_translator.h"
#include "platform/gfx/texel_convert.h"

namespace gfx {
namespace {

// Both tokens belong to the S3TC extension and not to core OpenGL 3.3. FormatOf hands them out
// regardless, but Upload passes them to GL only for textures that are not decoded on the CPU,
// which requires s3tc_.
constexpr GLenum CompressedDxt1 = 0x83F1, CompressedDxt3 = 0x83F2;
// Sampler parameter of the anisotropic filtering extension. ApplySampler sets it only when the
// probed maximum is above 1, because a driver without the extension would raise an error for it.
constexpr GLenum MaxAnisotropyParam = 0x84FE;

// How one Direct3D format is stored in and handed to OpenGL. The flags carry what the GL format
// cannot express: alphaOne makes unused alpha bits read as opaque, luminance spreads one channel
// over red, green and blue, and compressed selects the block upload, for which format and type
// stay 0.
struct GlFormat {
    GLenum internal = 0, format = 0, type = 0;
    bool alphaOne = false, luminance = false, compressed = false;
};

// False, with out untouched, means that no texture of this format can be made. The packed _REV
// types keep alpha in the top bits, and GL_BGRA bytes are the memory order of 0xAARRGGBB on a
// little-endian machine, so texels are uploaded as they lie in memory.
bool FormatOf(uint32_t f, GlFormat& out) {
    switch (f) {
    case FmtR5G6B5: out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
    case FmtX1R5G5B5: out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true}; return true;
    case FmtA1R5G5B5: out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
    case FmtA4R4G4B4: out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
    case FmtA8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
    case FmtX8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true}; return true;
    case FmtL8: out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, true}; return true;
    case FmtDXT1: out = {CompressedDxt1, 0, 0, false, false, true}; return true;
    case FmtDXT3: out = {CompressedDxt3, 0, 0, false, false, true}; return true;
    default: return false;
    }
}

// A result of 0 means unsupported, which surface creation and the system's format checks turn into
// a refusal. D15S1 and D24X4S4 count as depth formats for IsDepthFormat but have no entry here.
GLenum DepthInternal(uint32_t f) {
    switch (f) {
    case FmtD16: return GL_DEPTH_COMPONENT16;
    case FmtD24X8: return GL_DEPTH_COMPONENT24;
    case FmtD24S8: return GL_DEPTH24_STENCIL8;
    case FmtD32: return GL_DEPTH_COMPONENT32;
    default: return 0;
    }
}

// Values outside the list become GL_ONE, so an odd render state still gives a valid GL call.
GLenum BlendFactor(uint32_t b) {
    switch (b) {
    case BlendZero: return GL_ZERO;
    case BlendOne: return GL_ONE;
    case BlendSrcColor: return GL_SRC_COLOR;
    case BlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendSrcAlpha: return GL_SRC_ALPHA;
    case BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDestAlpha: return GL_DST_ALPHA;
    case BlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendDestColor: return GL_DST_COLOR;
    case BlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

// The default covers CmpAlways as well as unknown values, which therefore let everything pass.
GLenum CompareFunc(uint32_t c) {
    switch (c) {
    case CmpNever: return GL_NEVER;
    case CmpLess: return GL_LESS;
    case CmpEqual: return GL_EQUAL;
    case CmpLessEqual: return GL_LEQUAL;
    case CmpGreater: return GL_GREATER;
    case CmpNotEqual: return GL_NOTEQUAL;
    case CmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Wrapping is both the Direct3D default and the answer for unknown values.
GLenum AddressMode(uint32_t a) {
    switch (a) {
    case AddressMirror: return GL_MIRRORED_REPEAT;
    case AddressClamp: return GL_CLAMP_TO_EDGE;
    case AddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// The default serves triangle lists. Unknown types do not get this far, because VertexCount
// returns 0 for them and both draw methods refuse a count of 0.
GLenum Primitive(int type) {
    switch (type) {
    case PrimPointList: return GL_POINTS;
    case PrimLineList: return GL_LINES;
    case PrimLineStrip: return GL_LINE_STRIP;
    case PrimTriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimTriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// The lowest and highest of `n` indices of type T from `p` (any alignment); in a loop the compiler vectorises.
template <typename T>
std::pair<uint32_t, uint32_t> IndexBounds(const uint8_t* p, uint32_t n) {
    // Starting from the opposite extremes lets the first index set both bounds: 7, 3, 9 gives {3,
    // 9}. At least one index is required, since n = 0 would return an inverted range;
    // DrawIndexedPrimitive has refused that case before it calls.
    T lo = std::numeric_limits<T>::max(), hi = 0;
    for (uint32_t i = 0; i < n; ++i) {
        T v;
        // Copying through memcpy keeps the read valid at an odd address, and the size_t product
        // keeps a large i from overflowing 32 bits.
        std::memcpy(&v, p + size_t(i) * sizeof(T), sizeof(T));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// Turns `rows` rows of `rowBytes` bytes upside down in place.
void FlipRows(uint8_t* p, size_t rowBytes, uint32_t rows) {
    // Swaps from both ends towards the middle, so an odd middle row stays put: 5 rows swap 0 with
    // 4 and 1 with 3. Zero rows need the guard, because rows - 1 would wrap to a huge bottom
    // index.
    for (uint32_t top = 0, bottom = rows ? rows - 1 : 0; top < bottom; ++top, --bottom)
        std::swap_ranges(p + top * rowBytes, p + (top + 1) * rowBytes, p + bottom * rowBytes);
}

// With row vectors, v * (a * b) applies a first and b second. PrepareDraw relies on this when it
// chains world, view and projection in that order.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = a.m[i][0] * b.m[0][j];
            for (int k = 1; k < 4; ++k) s = s + a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Declared early because surfaces, textures and buffers keep a pointer to the device, while the
// device's methods need their full definitions.
class GlDevice;

// ---- surfaces ----

enum class SurfaceKind { BackBuffer, TextureLevel, Depth };

// One image: the back buffer, a mip level or a depth buffer. The pixels may exist twice, in a GL
// object and in cpu_, and cpuValid_ says whether the CPU copy is current. LockRect and ReadPixels
// go through the device's ReadBack first, and UnlockRect sends changes back through WriteBack.
class GlSurface : public Surface {
public:
    GlSurface(GlDevice* device, DeviceLinkPtr link, SurfaceKind kind, uint32_t format, uint32_t w, uint32_t h,
              uint32_t usage, int pool)
        : device_(device), link_(std::move(link)), kind_(kind), format_(format), width_(w), height_(h),
          usage_(usage), pool_(pool) {}
    ~GlSurface() override;

    SurfaceDesc GetDesc() const override {
        SurfaceDesc d;
        d.format = format_;
        d.usage = usage_;
        d.pool = pool_;
        d.width = width_;
        d.height = height_;
        // For DXT this counts blocks: 64 x 64 in DXT1 is 128 bytes a row times 16 rows, 2048
        // bytes.
        d.size = RowBytes(format_, width_) * RowCount(format_, height_);
        return d;
    }
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    Result ReadPixels(std::vector<uint32_t>& argb) override;

    // The link is shared with the device, whose destructor clears the pointer in it. A surface
    // that outlives its device thus finds out here, before it follows device_.
    bool Alive() const { return link_->device != nullptr; }

    GlDevice* device_;
    DeviceLinkPtr link_;
    SurfaceKind kind_;
    uint32_t format_, width_, height_, usage_;
    int pool_;
    // Texture level: the texture and level; depth: the renderbuffer.
    class GlTexture* texture_ = nullptr;
    // Mip level within texture_; meaningful for texture levels alone.
    uint32_t level_ = 0;
    GLuint renderbuffer_ = 0;
    // Set when the texture or the device frees the GL object. The surface's own destructor then
    // leaves GL and the device's bookkeeping alone, which avoids a double delete.
    bool owned_ = false;
    // CPU copy of the pixels, rows packed: kept for texture levels, made on demand for the back buffer.
    std::vector<uint8_t> cpu_;
    // Cleared whenever the GPU writes to the surface by a draw, a clear or a blit, and set again
    // by ReadBack. Code that adds another GPU write has to clear it too, or a later lock shows old
    // pixels.
    bool cpuValid_ = false;
    bool locked_ = false;
    // Flags of the latest lock, kept because UnlockRect decides from them whether and how to
    // upload.
    uint32_t lockFlags_ = 0;
};

// A mip chain behind one GL texture. Each level is a GlSurface owned by this object, so pointers
// from GetSurfaceLevel die with the texture. The CPU copies live in the levels, and the device
// does the uploads.
class GlTexture : public Texture {
public:
    GlTexture(GlDevice* device, DeviceLinkPtr link, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
              uint32_t format, int pool);
    ~GlTexture() override;
    uint32_t GetLevelCount() const override { return uint32_t(levels_.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const override {
        if (level >= levels_.size()) return Result::InvalidCall;
        out = levels_[level]->GetDesc();
        return Result::Ok;
    }
    Surface* GetSurfaceLevel(uint32_t level) override { return level < levels_.size() ? levels_[level].get() : nullptr; }
    GlSurface* Level(uint32_t i) { return levels_[i].get(); }
    int GetPool() const { return pool_; }

    GlDevice* device_;
    DeviceLinkPtr link_;
    // RenewTexture replaces this name on a discarding unlock, so it must be read at the time of
    // binding and not remembered elsewhere.
    GLuint id_ = 0;
    uint32_t format_;
    int pool_;
    bool cpuDecoded_ = false;  // DXT kept on the CPU and uploaded decoded (no S3TC support)
    std::vector<std::unique_ptr<GlSurface>> levels_;
};

// Vertices with a full CPU copy. Lock hands out a pointer into cpu_, and Unlock sends the locked
// range to the GL buffer. cpu_ keeps its size for life, so the pointer stays valid through the
// lock and its size serves as the buffer length.
class GlVertexBuffer : public VertexBuffer {
public:
    GlVertexBuffer(GlDevice* d, DeviceLinkPtr link, uint32_t length, uint32_t usage, uint32_t fvf, int pool);
    ~GlVertexBuffer() override;
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) override;
    Result Unlock() override;
    uint32_t GetLength() const override { return uint32_t(cpu_.size()); }
    uint32_t GetUsage() const override { return usage_; }
    uint32_t GetFvf() const override { return fvf_; }
    int GetPool() const override { return pool_; }

    GlDevice* device_;
    DeviceLinkPtr link_;
    GLuint id_ = 0;
    std::vector<uint8_t> cpu_;
    uint32_t usage_, fvf_;
    int pool_;
    bool locked_ = false;
    // Range and flags of the open lock, remembered for the upload in Unlock.
    uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
};

// The index counterpart of GlVertexBuffer. It also needs the CPU copy after the upload, because
// DrawIndexedPrimitive scans it to check which vertices a draw would touch.
class GlIndexBuffer : public IndexBuffer {
public:
    GlIndexBuffer(GlDevice* d, DeviceLinkPtr link, uint32_t length, uint32_t usage, uint32_t format, int pool);
    ~GlIndexBuffer() override;
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) override;
    Result Unlock() override;
    uint32_t GetLength() const override { return uint32_t(cpu_.size()); }
    uint32_t GetUsage() const override { return usage_; }
    uint32_t GetFormat() const override { return format_; }
    int GetPool() const override { return pool_; }

    GlDevice* device_;
    DeviceLinkPtr link_;
    GLuint id_ = 0;
    std::vector<uint8_t> cpu_;
    uint32_t usage_, format_;
    int pool_;
    bool locked_ = false;
    uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
    // Ranges of indices already found within their draws' vertices: first index, count -> lowest, highest.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> rangesChecked_;
};

// A linked program and its uniform locations. A location of -1 means the shader text does not use
// that uniform, and PrepareDraw then skips setting it.
struct GlProgram {
    GLuint id = 0;
    GLint worldViewProj = -1, worldView = -1, fogRange = -1, viewportRect = -1, halfPixel = -1;
    GLint textureFactor = -1, fogColor = -1, alphaRef = -1;
};

// What is kept of a vertex shader: the layout of the vertices it is fed and its translated text.
// FindOrMakeProgram appends the position step to a copy of the text, so the record itself stays
// independent of the clip control setting.
struct VertexShaderRecord {
    uint32_t fvf = 0;
    std::string glsl;
};

// ---- device ----

class GlDevice final : public Device, public LinkedDevice {
public:
    // The device takes over the context here and destroys it in its destructor, which also covers
    // a failed Init. No GL objects are made yet; that is Init's work.
    GlDevice(GlContext context, const GlFunctions& gl, bool clipControl, bool s3tc, bool copyImage, Caps caps)
        : gl(gl), ctx_(context), clipControl_(clipControl), s3tc_(s3tc), caps_(caps),
          link_(std::make_shared<DeviceLink>()) {
        (void)copyImage;
        // Resources share this link, and through it they learn whether the device still exists.
        link_->device = this;
    }

    ~GlDevice() override {
        // Cleared before anything else, so that resources outliving the device, and the surfaces
        // destroyed below, make no more calls into it.
        link_->device = nullptr;
        MakeCurrent();
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        for (auto& [key, p] : programs_) gl.DeleteProgram(p.id);
        DestroySurfaces();
        gl.DeleteFramebuffers(1, &targetFbo_);
        gl.DeleteFramebuffers(1, &readFbo_);
        gl.DeleteSamplers(MaxStages, samplers_);
        gl.DeleteBuffers(1, &constantsUbo_);
        gl.DeleteVertexArrays(1, &vao_);
        // Last, because the deletions above need a living, current context.
        DestroyGlContext(ctx_);
    }

    // Makes the objects that live as long as the device, then the surfaces that a Reset replaces.
    // MakeSurfaces comes before ResetStates, which reads the corrected params_ to choose the
    // default for depth testing.
    bool Init(PresentParams& params) {
        gl.GenFramebuffers(1, &targetFbo_);
        gl.GenFramebuffers(1, &readFbo_);
        gl.GenSamplers(MaxStages, samplers_);
        gl.GenBuffers(1, &constantsUbo_);
        gl.BindBuffer(GL_UNIFORM_BUFFER, constantsUbo_);
        gl.BufferData(GL_UNIFORM_BUFFER, sizeof constants_, constants_, GL_DYNAMIC_DRAW);
        // Binding point 0 is the one FindOrMakeProgram assigns to the Constants block of each
        // program that has it.
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constantsUbo_);
        gl.GenVertexArrays(1, &vao_);
        // A core profile context cannot draw without a vertex array object, so a single one is
        // made and refilled by BindVertices for every draw.
        gl.BindVertexArray(vao_);
        // The CPU copies have no row padding. With GL's default alignment of 4, a 16-bit texture 3
        // texels wide would be read as 8 bytes a row where it has 6.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // Matches the initial lowerLeft_ = false, on which SetOrigin bases its decision to skip a
        // call.
        if (clipControl_) gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        gl.Disable(GL_DITHER);  // 16-bit results stay exact
        if (!MakeSurfaces(params)) return false;
        ResetStates();
        return true;
    }

    // ---- LinkedDevice ----
    void ForgetResource(Resource* r) override {
        // Resources call this from their destructors. Every raw pointer the device holds to them
        // must be dropped here, or the next draw would follow a dangling one.
        live_.erase(r);
        for (Texture*& t : textures_)
            if (t == r) t = nullptr;
        if (stream_ == r) stream_ = nullptr;
        if (indices_ == r) indices_ = nullptr;
        if (depth_ == r) depth_ = nullptr;
        // The call comes from the texture's destructor body, so the cast still works and the
        // levels still exist. A target that was one of its levels falls back to the back buffer,
        // which keeps target_ non-null.
        if (auto* t = dynamic_cast<GlTexture*>(r))
            for (auto& l : t->levels_)
                if (target_ == l.get()) target_ = backBuffer_.get();
    }

    // ---- life cycle ----
    Result TestCooperativeLevel() override { return Result::Ok; }  // GL never loses its device

    Result Reset(PresentParams& params) override {
        // As in Direct3D 8, default-pool resources must be released before a reset. The check runs
        // before anything is torn down, so a refused reset leaves the device as it was.
        for (Resource* res : live_)
            if (IsDefaultPool(res)) return Result::InvalidCall;
        MakeCurrent();
        DestroySurfaces();
        // MakeSurfaces may write corrected sizes and sample counts back into params.
        if (!MakeSurfaces(params)) return Result::NotAvailable;
        ResetStates();
        return Result::Ok;
    }

    Result Present() override {
        MakeCurrent();
        // When the back buffer is the window, a swap is enough. Afterwards WindowFits is asked
        // again, since the window may have changed size, and BindTarget has to follow because
        // WindowFits leaves framebuffer 0 bound.
        if (onWindow_) {
            SDL_GL_SwapWindow(static_cast<SDL_Window*>(ctx_.window));
            backBuffer_->cpuValid_ = false;  // a swapped window keeps no defined picture
            onWindow_ = WindowFits();
            BindTarget();
            return Result::Ok;
        }
        // Resolve comes before the two binds below because it rebinds both the read and the draw
        // framebuffer itself.
        GLuint source = Resolve();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Blits obey the scissor test, so one left on by a draw or a Clear would cut the picture.
        gl.Disable(GL_SCISSOR_TEST);
        int w = int(params_.backBufferWidth), h = int(params_.backBufferHeight);
        int ww = w, wh = h;
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(ctx_.window), &ww, &wh);
        // Our row 0 is the top; the window's is the bottom. Pixel for pixel the filter has nothing to blend, and
        // the software rasteriser's linear blit cost about as much again as the nearest one (some 10 ms of its
        // threads a 1280 x 720 frame): linear only when the window is of another size.
        const GLenum filter = ww == w && wh == h ? GL_NEAREST : GL_LINEAR;
        // The swapped destination rows, wh down to 0, turn the picture over while it is copied
        // and, if needed, stretched.
        gl.BlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, filter);
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(ctx_.window));
        onWindow_ = WindowFits();
        BindTarget();
        return Result::Ok;
    }

    Caps GetCaps() const override { return caps_; }
    Result GetDisplayMode(DisplayMode& out) const override {
        SDL_DisplayMode m;
        int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(ctx_.window));
        // A negative display index means SDL could not place the window, and the first display is
        // used in its stead.
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &m) != 0) return Result::Unknown;
        out = DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FmtX8R8G8B8};
        return Result::Ok;
    }

    Surface* GetBackBuffer() override { return backBuffer_.get(); }
    Surface* GetRenderTarget() override { return target_; }
    Surface* GetDepthStencilSurface() override { return depth_; }

    // A null color keeps the current target, while a null depth removes the depth surface. On
    // success the viewport covers the whole new target, so a caller wanting a smaller one must set
    // it after this call.
    Result SetRenderTarget(Surface* color, Surface* depth) override {
        auto* c = static_cast<GlSurface*>(color);
        auto* d = static_cast<GlSurface*>(depth);
        if (c && c->kind_ == SurfaceKind::Depth) return Result::InvalidCall;
        // The back buffer may always be a target; a texture level needs the usage flag given at
        // its creation.
        if (c && c->kind_ == SurfaceKind::TextureLevel && !(c->usage_ & UsageRenderTarget)) return Result::InvalidCall;
        if (d && d->kind_ != SurfaceKind::Depth) return Result::InvalidCall;
        if (c) target_ = c;
        depth_ = d;
        if (!BindTarget()) return Result::InvalidCall;
        SurfaceDesc desc = target_->GetDesc();
        viewport_ = Viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f};
        return Result::Ok;
    }

    // ---- resources ----
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, int pool,
                         std::unique_ptr<Texture>& out) override {
        out.reset();
        GlFormat f;
        if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
            !FormatOf(format, f))
            return Result::InvalidCall;
        // Blocks cannot be rendered to, so compressed render targets are refused along with those
        // outside the default pool.
        if ((usage & UsageRenderTarget) && (pool != PoolDefault || f.compressed)) return Result::InvalidCall;
        uint32_t full = 1;
        // Counts halvings of the larger side down to 1: 256 x 64 takes 8 halvings, so the full
        // chain has 9 levels. A request for 0 levels or for more than that gets the full chain.
        for (uint32_t s = std::max(width, height); s > 1; s /= 2) ++full;
        if (levels == 0 || levels > full) levels = full;
        MakeCurrent();
        auto t = std::make_unique<GlTexture>(this, link_, width, height, levels, usage, format, pool);
        // Must be set before the first Upload, which chooses between sending blocks and decoding
        // them by this flag.
        t->cpuDecoded_ = f.compressed && !s3tc_;
        gl.GenTextures(1, &t->id_);
        DefineTexture(*t);
        for (uint32_t i = 0; i < levels; ++i) {
            GlSurface* s = t->Level(i);
            // Every level starts as zeros on both sides, so the CPU copy is valid from the start
            // and a first lock needs no read from the GPU.
            s->cpu_.assign(size_t(RowBytes(format, s->width_)) * RowCount(format, s->height_), 0);
            s->cpuValid_ = true;
            Upload(*t, i);
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
        // On an error the local pointer destroys the texture on return, which also deletes its GL
        // object; out stays empty.
        if (gl.GetError() != GL_NO_ERROR) return Result::OutOfVideoMemory;
        live_.insert(t.get());
        out = std::move(t);
        return Result::Ok;
    }

    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                              std::unique_ptr<VertexBuffer>& out) override {
        out.reset();
        if (length == 0) return Result::InvalidCall;
        // The buffer's constructor makes GL calls, so the context has to be current before it
        // runs.
        MakeCurrent();
        auto b = std::make_unique<GlVertexBuffer>(this, link_, length, usage, fvf, pool);
        live_.insert(b.get());
        out = std::move(b);
        return Result::Ok;
    }

    Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, int pool,
                             std::unique_ptr<IndexBuffer>& out) override {
        out.reset();
        // Other formats have no index size; the draw code distinguishes 2 and 4 bytes only.
        if (length == 0 || (format != FmtIndex16 && format != FmtIndex32)) return Result::InvalidCall;
        MakeCurrent();
        auto b = std::make_unique<GlIndexBuffer>(this, link_, length, usage, format, pool);
        live_.insert(b.get());
        out = std::move(b);
        return Result::Ok;
    }

    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, int multiSample,
                                     std::unique_ptr<Surface>& out) override {
        out.reset();
        // The format is checked before anything is made. The finished surface is in the default
        // pool and in live_, so it blocks Reset until the caller releases it.
        GLenum internal = DepthInternal(format);
        if (width == 0 || height == 0 || internal == 0) return Result::InvalidCall;
        MakeCurrent();
        auto s = std::make_unique<GlSurface>(this, link_, SurfaceKind::Depth, format, width, height,
                                             UsageDepthStencil, PoolDefault);
        s->renderbuffer_ = MakeRenderbuffer(internal, width, height, multiSample);
        live_.insert(s.get());
        out = std::move(s);
        return Result::Ok;
    }

    // Copies rectangles between two different colour surfaces of equal format. Null rects copies
    // the whole source, and null points puts each rectangle at its own source position. BindTarget
    // at the end restores the framebuffer that the copies replaced.
    Result CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest, const Point* points) override {
        auto* s = static_cast<GlSurface*>(source);
        auto* d = static_cast<GlSurface*>(dest);
        if (!s || !d || s == d || s->format_ != d->format_ || s->kind_ == SurfaceKind::Depth ||
            d->kind_ == SurfaceKind::Depth || !s->Alive() || !d->Alive())
            return Result::InvalidCall;
        Rect whole{0, 0, int32_t(s->width_), int32_t(s->height_)};
        if (!rects) count = 1;
        MakeCurrent();
        for (uint32_t i = 0; i < count; ++i) {
            const Rect& rc = rects ? rects[i] : whole;
            Point p = points ? points[i] : Point{rects ? rc.left : 0, rects ? rc.top : 0};
            // The destination takes its size from the source: {8, 4, 24, 12} to point (0, 0)
            // becomes {0, 0, 16, 8}. There is no scaling and no clipping, so a rectangle that does
            // not fit is refused.
            Rect to{p.x, p.y, p.x + (rc.right - rc.left), p.y + (rc.bottom - rc.top)};
            if (!ValidRect(rc, *s) || !ValidRect(to, *d)) return Result::InvalidCall;
            if (IsCompressed(s->format_)) {
                // A framebuffer blit cannot handle compressed images, so blocks are moved between
                // the CPU copies and uploaded.
                if (Result r = CopyOnCpu(*s, rc, *d, to); r != Result::Ok) return r;
            } else {
                // The window counts its rows from the bottom: a rectangle on it is turned over on both sides.
                const bool fromWindow = AttachForRead(*s), toWindow = AttachForDraw(*d);
                gl.Disable(GL_SCISSOR_TEST);
                gl.BlitFramebuffer(rc.left, fromWindow ? WindowRow(rc.top) : rc.top, rc.right,
                                   fromWindow ? WindowRow(rc.bottom) : rc.bottom, to.left,
                                   toWindow ? WindowRow(to.top) : to.top, to.right,
                                   toWindow ? WindowRow(to.bottom) : to.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                // The blit changed the GPU side alone, so the next lock or read of the destination
                // has to fetch it.
                d->cpuValid_ = false;
            }
        }
        BindTarget();
        return Result::Ok;
    }

    // ---- frame ----
    Result BeginScene() override {
        // The flag enforces the pairing with EndScene. The draw methods do not look at it.
        if (inScene_) return Result::InvalidCall;
        inScene_ = true;
        return Result::Ok;
    }
    Result EndScene() override {
        if (!inScene_) return Result::InvalidCall;
        inScene_ = false;
        return Result::Ok;
    }

    // Clears the viewport area of the bound target. As the scissor is set to the viewport, a
    // rectangle from SetScissorRect has no effect here. Depth and stencil flags without a depth
    // surface are ignored and are no error.
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        MakeCurrent();
        BindTarget();
        GLbitfield mask = 0;
        if (flags & ClearTarget) {
            // GL clears obey the write masks, so a draw state that had switched channels or depth
            // writing off would block the clear. ApplyFixedState sets the masks again at the next
            // draw.
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Splits 0xAARRGGBB: 0x80FF4000 gives red 1, green 64 / 255, blue 0 and alpha 128 /
            // 255.
            gl.ClearColor(((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f,
                          (color >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & ClearZBuffer) && depth_) {
            gl.DepthMask(GL_TRUE);
            gl.ClearDepth(z);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & ClearStencil) && depth_) {
            gl.ClearStencil(GLint(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(GLint(viewport_.x), TargetRow(viewport_.y, viewport_.height), GLsizei(viewport_.width),
                   GLsizei(viewport_.height));
        gl.Clear(mask);
        target_->cpuValid_ = false;
        return Result::Ok;
    }

    Result SetViewport(const Viewport& vp) override {
        // Checked against the current target, so the render target has to be set before its
        // viewport.
        if (!ViewportFitsTarget(vp, target_->GetDesc())) return Result::InvalidCall;
        viewport_ = vp;
        return Result::Ok;
    }
    Result GetViewport(Viewport& out) const override {
        out = viewport_;
        return Result::Ok;
    }
    Result SetScissorRect(const Rect* rect) override {
        // An empty rectangle is allowed and lets no pixel through, which differs from null, which
        // switches the scissor off.
        if (rect && (rect->left > rect->right || rect->top > rect->bottom)) return Result::InvalidCall;
        scissorOn_ = rect != nullptr;
        if (rect) scissor_ = *rect;
        return Result::Ok;
    }

    Result SetTransform(int type, const Matrix& m) override {
        int slot = TransformSlot(type);
        if (slot < 0) return Result::InvalidCall;
        // Stored untouched; PrepareDraw multiplies the matrices at each draw.
        transforms_[slot] = m;
        return Result::Ok;
    }
    Result GetTransform(int type, Matrix& out) const override {
        int slot = TransformSlot(type);
        if (slot < 0) return Result::InvalidCall;
        out = transforms_[slot];
        return Result::Ok;
    }

    Result SetRenderState(int state, uint32_t value) override {
        if (state < 0 || state >= RenderStateCount) return Result::InvalidCall;
        // The state setters store numbers and touch no GL state. PrepareDraw translates them when
        // something is drawn, so their order between two draws does not matter, and a Get returns
        // exactly what was set.
        renderStates_[state] = value;
        return Result::Ok;
    }
    Result GetRenderState(int state, uint32_t& out) const override {
        if (state < 0 || state >= RenderStateCount) return Result::InvalidCall;
        out = renderStates_[state];
        return Result::Ok;
    }
    Result SetTextureStageState(int stage, int type, uint32_t value) override {
        if (stage < 0 || stage >= MaxStages || type < 0 || type >= StageStateCount) return Result::InvalidCall;
        stageStates_[stage][type] = value;
        return Result::Ok;
    }
    Result GetTextureStageState(int stage, int type, uint32_t& out) const override {
        if (stage < 0 || stage >= MaxStages || type < 0 || type >= StageStateCount) return Result::InvalidCall;
        out = stageStates_[stage][type];
        return Result::Ok;
    }
    Result SetTexture(int stage, Texture* texture) override {
        if (stage < 0 || stage >= MaxStages) return Result::InvalidCall;
        // The device takes no ownership. A texture destroyed while bound is removed again by
        // ForgetResource.
        textures_[stage] = texture;
        return Result::Ok;
    }

    Result CreateVertexShader(uint32_t fvf, const ShaderProgram& program, uint32_t& handle) override {
        // A shader needs a vertex layout with a position and at least some code.
        if (FvfStride(fvf) == 0 || program.code.empty()) return Result::InvalidCall;
        handle = nextShader_;
        // Handles are odd numbers from 0x80000001 upwards: 0x80000001, then 0x80000003. The vertex
        // format bits include neither the lowest nor the highest bit, so a handle and a format
        // code can share shader_.
        nextShader_ += 2;
        shaders_[handle] = VertexShaderRecord{fvf, TranslateToGlsl(program)};
        // Compile now so that a failure is reported here, not at the first draw.
        MakeCurrent();
        // The empty fragment key gives a simple pixel stage, which is enough to find out whether
        // the vertex text compiles and links. The program stays in programs_ for draws that need
        // the same key.
        if (!ProgramFor(handle, FragmentKey{})) {
            shaders_.erase(handle);
            return Result::InvalidCall;
        }
        return Result::Ok;
    }

    Result DeleteVertexShader(uint32_t handle) override {
        if (shaders_.erase(handle) == 0) return Result::InvalidCall;
        MakeCurrent();
        // The remembered program points into programs_, so it is forgotten before entries are
        // erased there.
        lastProgram_.program = nullptr;
        for (auto it = programs_.begin(); it != programs_.end();) {
            // One shader may have several programs, one for each fragment key it was used with;
            // all of them go.
            if (it->first.first == handle) {
                gl.DeleteProgram(it->second.id);
                it = programs_.erase(it);
            } else ++it;
        }
        // With shader_ at 0 there is no vertex layout, so draws fail until SetVertexShader is
        // called again.
        if (shader_ == handle) shader_ = 0;
        return Result::Ok;
    }

    Result SetVertexShader(uint32_t fvfOrHandle) override {
        // A handle must belong to a shader that still exists, and a format code must contain a
        // position. PrepareDraw relies on the first when it looks the shader up.
        if (IsShaderHandle(fvfOrHandle) ? !shaders_.count(fvfOrHandle) : FvfStride(fvfOrHandle) == 0)
            return Result::InvalidCall;
        shader_ = fvfOrHandle;
        return Result::Ok;
    }

    Result SetVertexShaderConstant(int reg, const float* values, int count) override {
        // The last register is c95: a start of 94 with 2 registers fits, with 3 it does not. Each
        // register takes four floats from values.
        if (!values || reg < 0 || count <= 0 || reg + count > MaxShaderConstants) return Result::InvalidCall;
        std::memcpy(constants_[reg], values, sizeof(float) * 4 * size_t(count));
        // The upload waits for the next draw, so several calls in between cost one transfer.
        constantsDirty_ = true;
        return Result::Ok;
    }

    Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t stride) override {
        if (stream != 0) return Result::InvalidCall;
        stream_ = static_cast<GlVertexBuffer*>(buffer);
        // A null buffer also clears the stride, and the draw methods refuse both.
        stride_ = buffer ? stride : 0;
        return Result::Ok;
    }
    Result SetIndices(IndexBuffer* buffer, uint32_t baseVertex) override {
        indices_ = static_cast<GlIndexBuffer*>(buffer);
        // The base vertex is added when the attribute pointers are set up, not by changing the
        // indices.
        baseVertex_ = buffer ? baseVertex : 0;
        return Result::Ok;
    }

    Result DrawPrimitive(int type, uint32_t startVertex, uint32_t primitiveCount) override {
        // A draw of zero primitives succeeds before the other checks, even when no stream is set.
        if (IsDrawOfNothing(type, primitiveCount)) return Result::Ok;
        uint32_t n = VertexCount(type, primitiveCount);
        // A locked buffer is refused because its new bytes reach GL at Unlock. The range is
        // computed in 64 bits so that it cannot wrap: start 10 with 6 vertices of 24 bytes needs
        // (10 + 6) * 24 = 384 bytes.
        if (!stream_ || n == 0 || stride_ == 0 || stream_->locked_ ||
            (uint64_t(startVertex) + n) * stride_ > stream_->cpu_.size())
            return Result::InvalidCall;
        if (!PrepareDraw(startVertex)) return Result::InvalidCall;
        // Starts at vertex 0 because PrepareDraw has already moved the attribute pointers to
        // startVertex; passing it here too would count it twice.
        gl.DrawArrays(Primitive(type), 0, GLsizei(n));
        target_->cpuValid_ = false;
        return Result::Ok;
    }

    // Checks three things before drawing: the index range lies in the index buffer, the promised
    // vertex range lies in the stream, and the indices really stay within that promise.
    Result DrawIndexedPrimitive(int type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                uint32_t primitiveCount) override {
        if (IsDrawOfNothing(type, primitiveCount)) return Result::Ok;
        uint32_t n = VertexCount(type, primitiveCount);
        if (!stream_ || !indices_ || n == 0 || stride_ == 0 || stream_->locked_ || indices_->locked_)
            return Result::InvalidCall;
        uint32_t isize = indices_->format_ == FmtIndex32 ? 4 : 2;
        if ((uint64_t(startIndex) + n) * isize > indices_->cpu_.size()) return Result::InvalidCall;
        // The promised vertices start at baseVertex_ + minIndex. The first term is widened to 64
        // bits, which carries the whole sum and product.
        if ((uint64_t(baseVertex_) + minIndex + vertexCount) * stride_ > stream_->cpu_.size())
            return Result::InvalidCall;
        // Indices outside the promised range would read past what the caller vouched for. A mesh draws the same
        // ranges of an unchanged buffer frame after frame: their lowest and highest index are kept until it changes.
        auto [range, fresh] = indices_->rangesChecked_.try_emplace({startIndex, n});
        // What is kept is the lowest and highest index and not a verdict, so the same range can be
        // tested against a different minIndex and vertexCount on a later draw without scanning
        // again.
        if (fresh) {
            const uint8_t* first = indices_->cpu_.data() + size_t(startIndex) * isize;
            range->second = isize == 4 ? IndexBounds<uint32_t>(first, n) : IndexBounds<uint16_t>(first, n);
        }
        // With minIndex 10 and vertexCount 4, indices 10 to 13 pass: 13 - 10 = 3 is below 4. The
        // first test keeps the unsigned subtraction in the second from wrapping.
        if (range->second.first < minIndex || range->second.second - minIndex >= vertexCount)
            return Result::InvalidCall;
        if (!PrepareDraw(baseVertex_)) return Result::InvalidCall;
        // Bound after PrepareDraw, because the element binding is stored in the vertex array
        // object that BindVertices binds.
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->id_);
        // The base vertex argument is 0 since the attribute pointers already include baseVertex_.
        // The start is given as a byte offset into the index buffer.
        gl.DrawElementsBaseVertex(Primitive(type), GLsizei(n), isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                  reinterpret_cast<void*>(uintptr_t(startIndex) * isize), 0);
        target_->cpuValid_ = false;
        return Result::Ok;
    }

    // ---- used by resources ----
    void MakeCurrent() { SDL_GL_MakeCurrent(static_cast<SDL_Window*>(ctx_.window), ctx_.context); }

    // Binds the texture's GL object and sets what its format and level count decide.
    void DefineTexture(GlTexture& t) {
        GlFormat f;
        // Cannot fail here, as CreateTexture accepts only formats that FormatOf knows.
        FormatOf(t.format_, f);
        gl.BindTexture(GL_TEXTURE_2D, t.id_);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL expects a chain down to 1 x 1 by default. Without this limit, a texture with fewer
        // levels would be incomplete under a mipmap filter and sample as black.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels_.size()) - 1);
        GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
        // The X bits of the file or the lock may hold anything, so the shader reads a fixed 1 for
        // alpha.
        if (f.alphaOne) swizzle[3] = GL_ONE;
        // L8 lives in the red channel; a texel of value v reads as (v, v, v, 1).
        if (f.luminance) swizzle[1] = swizzle[2] = GL_RED, swizzle[3] = GL_ONE;
        gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }

    // A discarding write gives the texture a new GL object with every level: the software rasteriser may still
    // be sampling the old one for a frame it has not finished, and writing into that would make it flush the
    // frame being drawn first (some milliseconds of its threads each time).
    void RenewTexture(GlTexture& t) {
        GLuint fresh = 0;
        gl.GenTextures(1, &fresh);
        // The name is gone at once, but GL keeps the old storage until the draws that use it are
        // finished.
        gl.DeleteTextures(1, &t.id_);
        t.id_ = fresh;
        DefineTexture(t);
        for (uint32_t i = 0; i < uint32_t(t.levels_.size()); ++i) Upload(t, i);
    }

    // Replaces a whole level from its CPU copy, also when only a part was locked. It leaves the
    // texture bound, which does no harm as PrepareDraw binds the textures anew for every draw.
    void Upload(GlTexture& t, uint32_t level) {
        GlSurface& s = *t.Level(level);
        GlFormat f;
        FormatOf(t.format_, f);
        gl.BindTexture(GL_TEXTURE_2D, t.id_);
        if (t.cpuDecoded_) {
            // Without S3TC support the blocks are decoded into 32-bit texels for the GPU, while
            // cpu_ keeps the blocks, so a lock still shows the format the caller asked for.
            std::vector<uint32_t> px(size_t(s.width_) * s.height_);
            DecodeDxtLevel(t.format_, s.cpu_.data(), RowBytes(t.format_, s.width_), s.width_, s.height_, px.data());
            gl.TexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(s.width_), GLsizei(s.height_), 0, GL_BGRA,
                          GL_UNSIGNED_BYTE, px.data());
        } else if (f.compressed) {
            gl.CompressedTexImage2D(GL_TEXTURE_2D, GLint(level), f.internal, GLsizei(s.width_), GLsizei(s.height_), 0,
                                    GLsizei(s.cpu_.size()), s.cpu_.data());
        } else {
            gl.TexImage2D(GL_TEXTURE_2D, GLint(level), GLint(f.internal), GLsizei(s.width_), GLsizei(s.height_), 0,
                          f.format, f.type, s.cpu_.data());
        }
    }

    // Brings the CPU copy of a surface up to date with what the GPU drew.
    void ReadBack(GlSurface& s) {
        // Nothing drawn since the last read means nothing to fetch, which makes repeated locks
        // cheap.
        if (s.cpuValid_) return;
        MakeCurrent();
        s.cpu_.resize(size_t(RowBytes(s.format_, s.width_)) * RowCount(s.format_, s.height_));
        if (s.kind_ == SurfaceKind::BackBuffer) {
            // A multisampled framebuffer cannot be read directly, hence the resolve. The window is
            // read from framebuffer 0.
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, onWindow_ ? 0 : Resolve());
            gl.ReadPixels(0, 0, GLsizei(s.width_), GLsizei(s.height_), GL_BGRA, GL_UNSIGNED_BYTE, s.cpu_.data());
            // The window delivers its bottom row first. Turning the rows over restores the rule
            // that row 0 is the top. The pixel size is 4 because the back buffer is made as
            // X8R8G8B8.
            if (onWindow_) FlipRows(s.cpu_.data(), size_t(s.width_) * 4, s.height_);
            BindTarget();
        } else if (s.kind_ == SurfaceKind::TextureLevel) {
            GlFormat f;
            FormatOf(s.format_, f);
            gl.BindTexture(GL_TEXTURE_2D, s.texture_->id_);
            if (f.compressed) gl.GetCompressedTexImage(GL_TEXTURE_2D, GLint(s.level_), s.cpu_.data());
            else gl.GetTexImage(GL_TEXTURE_2D, GLint(s.level_), f.format, f.type, s.cpu_.data());
        }
        s.cpuValid_ = true;
    }

    // Sends the CPU copy to the GPU after a writing lock or a block copy. Depth surfaces have no
    // branch because LockRect and CopyRects refuse them.
    void WriteBack(GlSurface& s) {
        MakeCurrent();
        if (s.kind_ == SurfaceKind::TextureLevel) {
            // Render targets keep their GL object even on a discard, since its name may be
            // attached to a framebuffer.
            if ((s.lockFlags_ & LockDiscard) && !(s.usage_ & UsageRenderTarget)) RenewTexture(*s.texture_);
            else Upload(*s.texture_, s.level_);
        } else if (s.kind_ == SurfaceKind::BackBuffer) {
            // Neither the window nor a renderbuffer takes pixels from memory directly, so they
            // pass through a temporary texture and a blit.
            GLuint tex = 0;
            gl.GenTextures(1, &tex);
            gl.BindTexture(GL_TEXTURE_2D, tex);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(s.width_), GLsizei(s.height_), 0, GL_BGRA,
                          GL_UNSIGNED_BYTE, s.cpu_.data());
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
            gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, onWindow_ ? 0 : backFbo_);
            gl.Disable(GL_SCISSOR_TEST);
            const GLint h = GLint(s.height_);
            // On the window the destination rows are swapped, h down to 0, so the top row of the
            // CPU copy lands at the top of the window.
            gl.BlitFramebuffer(0, 0, GLint(s.width_), h, 0, onWindow_ ? h : 0, GLint(s.width_), onWindow_ ? 0 : h,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
            // Detached first, so that readFbo_ is not left referring to a texture that is about to
            // be deleted.
            gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            gl.DeleteTextures(1, &tex);
            BindTarget();
        }
    }

    // The counterpart of ForgetResource for surfaces the caller owns directly, called from their
    // destructor.
    void ForgetSurface(GlSurface* s) {
        live_.erase(s);
        if (depth_ == s) depth_ = nullptr;
        if (target_ == s) target_ = backBuffer_.get();
    }

    // The loaded entry points; public because resources call GL through their device.
    GlFunctions gl;

private:
    // Packs the sparse numbers 2, 3 and 256 into indices of transforms_. PrepareDraw uses the
    // indices 0 for view, 1 for projection and 2 for world directly, so both must change together.
    static int TransformSlot(int type) {
        switch (type) {
        case TransformView: return 0;
        case TransformProjection: return 1;
        case TransformWorld: return 2;
        default: return -1;
        }
    }

    static bool ValidRect(const Rect& r, const GlSurface& s) {
        // Requires a non-empty rectangle inside the surface. The signed tests come first, so the
        // casts see no negative numbers. For DXT the corner must lie on a block: (4, 8) gives 12 &
        // 3 = 0 and passes, (4, 6) gives 6 & 3 = 2 and fails.
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= s.width_ &&
               uint32_t(r.bottom) <= s.height_ && (!IsCompressed(s.format_) || ((r.left | r.top) & 3) == 0);
    }

    // Asks each kind of resource for its pool. Unknown kinds count as not default and therefore do
    // not hold up a reset.
    static bool IsDefaultPool(Resource* r) {
        if (auto* t = dynamic_cast<GlTexture*>(r)) return t->GetPool() == PoolDefault;
        if (auto* v = dynamic_cast<VertexBuffer*>(r)) return v->GetPool() == PoolDefault;
        if (auto* i = dynamic_cast<IndexBuffer*>(r)) return i->GetPool() == PoolDefault;
        if (auto* s = dynamic_cast<Surface*>(r)) return s->GetDesc().pool == PoolDefault;
        return false;
    }

    Result CopyOnCpu(GlSurface& s, const Rect& rc, GlSurface& d, const Rect& to) {
        // Both sides are needed: the source for its pixels, and the destination because WriteBack
        // uploads the whole level, including what lies outside the rectangle.
        ReadBack(s);
        ReadBack(d);
        // All measures are in blocks. In DXT1 the rectangle {8, 4, 24, 12} is 2 block rows of 32
        // bytes, starting at block row 1 and byte 16 of it.
        uint32_t rows = RowCount(s.format_, uint32_t(rc.bottom - rc.top));
        uint32_t bytes = RowBytes(s.format_, uint32_t(rc.right - rc.left));
        uint32_t sp = RowBytes(s.format_, s.width_), dp = RowBytes(d.format_, d.width_);
        uint32_t sy = RowCount(s.format_, uint32_t(rc.top)), dy = RowCount(d.format_, uint32_t(to.top));
        for (uint32_t y = 0; y < rows; ++y)
            std::memmove(d.cpu_.data() + size_t(dy + y) * dp + RowBytes(d.format_, uint32_t(to.left)),
                         s.cpu_.data() + size_t(sy + y) * sp + RowBytes(s.format_, uint32_t(rc.left)), bytes);
        WriteBack(d);
        return Result::Ok;
    }

    GLuint MakeRenderbuffer(GLenum internal, uint32_t w, uint32_t h, int samples) {
        GLuint rb = 0;
        gl.GenRenderbuffers(1, &rb);
        gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
        // Fewer than 2 samples means a plain buffer. Colour and depth of one framebuffer must be
        // made with the same count, or it is incomplete.
        if (samples >= 2) gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, GLsizei(w), GLsizei(h));
        else gl.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(w), GLsizei(h));
        return rb;
    }

    static GLenum DepthAttachment(uint32_t format) {
        // D24S8 is the one supported format with stencil bits, so it alone attaches to both
        // points.
        return format == FmtD24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    }

    // Builds the back buffer, its optional resolve buffer and the automatic depth surface, then
    // sets up the window. It is used by Init and by Reset, after DestroySurfaces. Wishes that
    // cannot be met are corrected in params; false is returned for an unsupported depth format or
    // an incomplete framebuffer.
    bool MakeSurfaces(PresentParams& params) {
        SDL_Window* window = static_cast<SDL_Window*>(ctx_.window);
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(window, &w, &h);
            // A missing dimension makes both come from the window, at least 8 each, so a minimised
            // window does not lead to an empty buffer.
            params.backBufferWidth = uint32_t(std::max(8, w));
            params.backBufferHeight = uint32_t(std::max(8, h));
        }
        if (params.backBufferFormat == FmtUnknown) params.backBufferFormat = FmtX8R8G8B8;
        if (params.multiSampleType == 1) params.multiSampleType = 0;
        GLint maxSamples = 0;
        gl.GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // Too many samples turns multisampling off and does not fail the creation; a count of 1 is
        // treated the same.
        if (params.multiSampleType > maxSamples) params.multiSampleType = 0;
        // Stored after the corrections, because Present, WindowFits and the row arithmetic all
        // work from these numbers.
        params_ = params;
        uint32_t w = params.backBufferWidth, h = params.backBufferHeight;
        int samples = params.multiSampleType;
        backBuffer_ = std::make_unique<GlSurface>(this, link_, SurfaceKind::BackBuffer, FmtX8R8G8B8, w, h,
                                                  UsageRenderTarget, PoolDefault);
        backBuffer_->owned_ = true;
        backBuffer_->renderbuffer_ = MakeRenderbuffer(GL_RGBA8, w, h, samples);
        // The framebuffer object is made even when the window will serve as the back buffer, since
        // LeaveWindow may need it in the middle of a frame.
        gl.GenFramebuffers(1, &backFbo_);
        gl.BindFramebuffer(GL_FRAMEBUFFER, backFbo_);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backBuffer_->renderbuffer_);
        if (samples >= 2) {
            // A single-sampled twin to which Resolve copies before the picture is read or
            // presented.
            resolveRb_ = MakeRenderbuffer(GL_RGBA8, w, h, 0);
            gl.GenFramebuffers(1, &resolveFbo_);
            gl.BindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb_);
        }
        autoDepth_.reset();
        if (params.enableAutoDepthStencil) {
            GLenum internal = DepthInternal(params.autoDepthStencilFormat);
            if (internal == 0) return false;
            autoDepth_ = std::make_unique<GlSurface>(this, link_, SurfaceKind::Depth, params.autoDepthStencilFormat, w,
                                                     h, UsageDepthStencil, PoolDefault);
            autoDepth_->owned_ = true;
            autoDepth_->renderbuffer_ = MakeRenderbuffer(internal, w, h, samples);
        }
        target_ = backBuffer_.get();
        depth_ = autoDepth_.get();
        viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
        // Off for the first BindTarget, so that the framebuffer object itself is checked for
        // completeness.
        onWindow_ = false;
        if (!BindTarget()) return false;
        // May change the window's size, so WindowFits is asked after it and not before.
        ApplyWindowMode(window, params);
        // Any interval other than immediate waits for one screen refresh.
        SDL_GL_SetSwapInterval(params.presentInterval == PresentIntervalImmediate ? 0 : 1);
        onWindow_ = WindowFits();
        return BindTarget();
    }

    // Full screen takes the asked mode of the display; a windowed reset leaves full screen again. A window of the
    // asked size shows the whole back buffer.
    static void ApplyWindowMode(SDL_Window* window, const PresentParams& params) {
        const bool fullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (!params.windowed) {
            SDL_DisplayMode mode{};
            mode.format = SDL_PIXELFORMAT_RGB888;
            mode.w = int(params.backBufferWidth);
            mode.h = int(params.backBufferHeight);
            mode.refresh_rate = int(params.refreshRate);
            SDL_DisplayMode closest{};
            const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
            // The mode has to be chosen before the switch, as SDL uses it when the window enters
            // full screen. If no mode is large enough, the window's earlier setting stays.
            if (SDL_GetClosestDisplayMode(display, &mode, &closest)) SDL_SetWindowDisplayMode(window, &closest);
            // A window already in full screen is not switched again and just gets the new mode.
            if (!fullScreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
        } else if (fullScreen) {
            SDL_SetWindowFullscreen(window, 0);
        }
    }

    void DestroySurfaces() {
        // The device's own surfaces have owned_ set and do not free their renderbuffers, so that
        // is done here.
        if (backBuffer_) gl.DeleteRenderbuffers(1, &backBuffer_->renderbuffer_);
        if (autoDepth_) gl.DeleteRenderbuffers(1, &autoDepth_->renderbuffer_);
        if (resolveRb_) gl.DeleteRenderbuffers(1, &resolveRb_);
        if (resolveFbo_) gl.DeleteFramebuffers(1, &resolveFbo_);
        if (backFbo_) gl.DeleteFramebuffers(1, &backFbo_);
        // Zeroed so that a second call deletes nothing twice, and so that Resolve sees there is no
        // resolve buffer.
        resolveRb_ = resolveFbo_ = backFbo_ = 0;
        backBuffer_.reset();
        autoDepth_.reset();
        // From here until MakeSurfaces runs there is no target, and nothing that binds or draws
        // may be called.
        target_ = nullptr;
        depth_ = nullptr;
    }

    // Brings the device to its power-on state. Bound resources are let go but not destroyed.
    // Shaders are dropped, so handles from before a reset are no longer valid.
    void ResetStates() {
        scissorOn_ = false;
        for (int s = 0; s < RenderStateCount; ++s)
            renderStates_[s] = DefaultRenderState(s, params_.enableAutoDepthStencil);
        for (int st = 0; st < MaxStages; ++st)
            for (int t = 0; t < StageStateCount; ++t) stageStates_[st][t] = DefaultStageState(st, t);
        for (Matrix& m : transforms_) m = Matrix{};
        std::memset(constants_, 0, sizeof constants_);
        constantsDirty_ = true;
        for (Texture*& t : textures_) t = nullptr;
        stream_ = nullptr;
        indices_ = nullptr;
        stride_ = baseVertex_ = shader_ = 0;
        // Programs of plain vertex formats are kept, since they depend on nothing but their key
        // and save compiling again. Those of shader handles go together with their shaders.
        for (auto& [key, p] : programs_)
            if (IsShaderHandle(key.first)) gl.DeleteProgram(p.id);
        std::erase_if(programs_, [](const auto& kv) { return IsShaderHandle(kv.first.first); });
        lastProgram_.program = nullptr;
        shaders_.clear();
        inScene_ = false;
    }

    // The back buffer, resolved when multisampled.
    GLuint Resolve() {
        // resolveFbo_ exists only with 2 or more samples; otherwise the back buffer can be read as
        // it is.
        if (!resolveFbo_) return backFbo_;
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        gl.Disable(GL_SCISSOR_TEST);
        int w = int(params_.backBufferWidth), h = int(params_.backBufferHeight);
        // A multisampled source must be copied to a rectangle of the same size and position, so
        // turning over and scaling are left to the blit that follows.
        gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return resolveFbo_;
    }

    // True when the surface is the window.
    bool AttachForRead(GlSurface& s) {
        if (s.kind_ == SurfaceKind::BackBuffer) {
            // Resolve also changes the draw framebuffer, so the source has to be attached before
            // the destination, as CopyRects does.
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, onWindow_ ? 0 : Resolve());
            return onWindow_;
        }
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture_->id_,
                                GLint(s.level_));
        return false;
    }

    bool AttachForDraw(GlSurface& d) {
        if (d.kind_ == SurfaceKind::BackBuffer) {
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, onWindow_ ? 0 : backFbo_);
            return onWindow_;
        }
        // This is the framebuffer that BindTarget uses for texture targets, so callers must run
        // BindTarget when they are done.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFbo_);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.texture_->id_,
                                GLint(d.level_));
        // Removes the depth buffer of an earlier target, whose sample count might not match and
        // would make the framebuffer incomplete.
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        return false;
    }

    // The window can be the back buffer when it is of its size, single-sampled, with 8-bit colour and the depth
    // and stencil bits of the automatic depth surface: the picture is then drawn where it is shown, without the
    // full-window copy a present would otherwise make.
    bool WindowFits() {
        // Drawing on the window needs its origin moved to the lower left, which takes clip
        // control.
        if (!clipControl_ || params_.multiSampleType >= 2) return false;
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(ctx_.window), &ww, &wh);
        if (uint32_t(ww) != params_.backBufferWidth || uint32_t(wh) != params_.backBufferHeight) return false;
        // The queries below ask the bound framebuffer, so the window is bound here. Whoever calls
        // this must bind the target again afterwards.
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        auto bits = [this](GLenum attachment, GLenum what) {
            GLint type = GL_NONE, n = 0;
            gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                                   &type);
            // A missing attachment counts as 0 bits; asking GL for its size would be an error.
            if (type != GL_NONE) gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, what, &n);
            return int(n);
        };
        if (bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) != 8 ||
            bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) != 8 ||
            bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) != 8)
            return false;
        // Without automatic depth, whatever depth buffer the window has is of no matter.
        if (!params_.enableAutoDepthStencil) return true;
        const uint32_t f = params_.autoDepthStencilFormat;
        // Depth bits must match exactly and not just suffice: a 24-bit window does not stand in
        // for a D16 buffer. Stencil is asked for only with D24S8, where 8 bits or more will do.
        const int depthBits = f == FmtD16 ? 16 : f == FmtD24X8 || f == FmtD24S8 ? 24 : f == FmtD32 ? 32 : 0;
        return bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == depthBits &&
               (f != FmtD24S8 || bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) >= 8);
    }

    // Leaves the window for the framebuffer object, keeping what was drawn so far.
    void LeaveWindow() {
        onWindow_ = false;
        const GLint w = GLint(params_.backBufferWidth), h = GLint(params_.backBufferHeight);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo_);
        gl.Disable(GL_SCISSOR_TEST);
        // Colour alone is carried over, turned so that the window's top row becomes row 0. Depth
        // values drawn on the window do not follow.
        gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    // A row of the window (counted from the bottom) for one of ours (from the top).
    GLint WindowRow(int32_t row) const { return GLint(params_.backBufferHeight) - GLint(row); }

    // The first GL row of `count` rows from `row` of the bound target.
    GLint TargetRow(uint32_t row, uint32_t count) const {
        // GL wants the lowest row of a rectangle. On a window 720 high, 200 rows from row 100
        // start at 720 - 100 - 200 = 420; on a framebuffer object they start at 100.
        return DrawsOnWindow() ? GLint(params_.backBufferHeight) - GLint(row) - GLint(count) : GLint(row);
    }

    bool DrawsOnWindow() const { return onWindow_ && target_ && target_->kind_ == SurfaceKind::BackBuffer; }

    void SetOrigin(bool window) {
        // Skips the GL call when nothing changes. This holds as long as Init and this method are
        // the only ones to set the origin.
        if (window == lowerLeft_) return;
        gl.ClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        lowerLeft_ = window;
    }

    // Binds whatever target_ and depth_ currently name, with the matching origin. Draws and clears
    // begin with it, and code that binds other framebuffers ends with it. False means GL cannot
    // render to the combination, for example because sample counts differ.
    bool BindTarget() {
        // The window has its own depth buffer: the back buffer with another depth surface leaves it.
        if (DrawsOnWindow() && depth_ && depth_ != autoDepth_.get()) LeaveWindow();
        if (DrawsOnWindow()) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            SetOrigin(true);
            return true;
        }
        // Without clip control the entry point may be absent, and the vertex shader's position
        // step takes care of the orientation.
        if (clipControl_) SetOrigin(false);
        if (target_->kind_ == SurfaceKind::BackBuffer && depth_ == autoDepth_.get()) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, backFbo_);
            // The combined point clears depth and stencil together. Otherwise the stencil half of
            // an earlier D24S8 surface would stay attached beside a new D16 one.
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            if (depth_)
                gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, DepthAttachment(depth_->format_), GL_RENDERBUFFER,
                                           depth_->renderbuffer_);
        } else {
            // Other combinations go to a second framebuffer, so the colour and depth attachments
            // of backFbo_ need not be rebuilt each time.
            gl.BindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
            if (target_->kind_ == SurfaceKind::BackBuffer)
                gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                           target_->renderbuffer_);
            else
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_->texture_->id_,
                                        GLint(target_->level_));
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            if (depth_)
                gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, DepthAttachment(depth_->format_), GL_RENDERBUFFER,
                                           depth_->renderbuffer_);
        }
        return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // ---- programs ----

    GLuint Compile(GLenum kind, const std::string& text) {
        GLuint s = gl.CreateShader(kind);
        const char* src = text.c_str();
        gl.ShaderSource(s, 1, &src, nullptr);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024];
            gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
            SDL_Log("shader compile failed: %s", log);
            gl.DeleteShader(s);
            return 0;
        }
        return s;
    }

    const GlProgram* ProgramFor(uint32_t vs, const FragmentKey& fk) {
        // A direct comparison with the last key avoids building the text key and searching the
        // map. The pointer stays valid while programs are added, because map entries do not move.
        if (lastProgram_.program && lastProgram_.vs == vs && lastProgram_.key == fk) return lastProgram_.program;
        const GlProgram* p = FindOrMakeProgram(vs, fk);
        // A failure is not remembered, so the next draw with the same state tries to compile
        // again.
        if (p) lastProgram_ = {vs, fk, p};
        return p;
    }

    // Looks up the program for a vertex stage and a fragment key, and builds it on first use. The
    // vertex stage comes from a stored shader for a handle and is generated for a format code.
    // Null means a missing shader or a compile or link error.
    const GlProgram* FindOrMakeProgram(uint32_t vs, const FragmentKey& fk) {
        std::pair<uint32_t, std::string> key{vs, fk.Text()};
        auto it = programs_.find(key);
        if (it != programs_.end()) return &it->second;
        std::string vsText;
        if (IsShaderHandle(vs)) {
            auto sh = shaders_.find(vs);
            if (sh == shaders_.end()) return nullptr;
            vsText = sh->second.glsl;
        } else {
            vsText = FvfVertexShader(vs);
        }
        // Appended to both kinds of vertex text, so that shader and fixed-function draws place
        // their output by the same convention.
        vsText += PositionStep(clipControl_);
        GLuint v = Compile(GL_VERTEX_SHADER, vsText);
        GLuint f = v ? Compile(GL_FRAGMENT_SHADER, FragmentShader(fk)) : 0;
        if (!v || !f) {
            if (v) gl.DeleteShader(v);
            return nullptr;
        }
        GlProgram p;
        p.id = gl.CreateProgram();
        gl.AttachShader(p.id, v);
        gl.AttachShader(p.id, f);
        // Must happen before linking to have an effect. It fixes v0 to v15 at attribute slots 0 to
        // 15, the slots BindVertices fills.
        for (int i = 0; i < 16; ++i) gl.BindAttribLocation(p.id, GLuint(i), NumberedName("v", i).c_str());
        gl.LinkProgram(p.id);
        // The program holds on to its shaders, so GL really frees them when the program is
        // deleted.
        gl.DeleteShader(v);
        gl.DeleteShader(f);
        GLint ok = 0;
        gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024];
            gl.GetProgramInfoLog(p.id, sizeof log, nullptr, log);
            SDL_Log("shader link failed: %s", log);
            gl.DeleteProgram(p.id);
            return nullptr;
        }
        GLuint block = gl.GetUniformBlockIndex(p.id, "Constants");
        if (block != GL_INVALID_INDEX) gl.UniformBlockBinding(p.id, block, 0);
        // The sampler uniforms below are set on the program in use. They tie stage i to texture
        // unit i once and for all, which is why PrepareDraw does not set them.
        gl.UseProgram(p.id);
        for (int i = 0; i < GlMaxStages; ++i)
            gl.Uniform1i(gl.GetUniformLocation(p.id, NumberedName("uStage", i).c_str()), i);
        p.worldViewProj = gl.GetUniformLocation(p.id, "uWorldViewProj");
        p.worldView = gl.GetUniformLocation(p.id, "uWorldView");
        p.fogRange = gl.GetUniformLocation(p.id, "uFogRange");
        p.viewportRect = gl.GetUniformLocation(p.id, "uViewportRect");
        p.halfPixel = gl.GetUniformLocation(p.id, "uHalfPixel");
        p.textureFactor = gl.GetUniformLocation(p.id, "uTextureFactor");
        p.fogColor = gl.GetUniformLocation(p.id, "uFogColor");
        p.alphaRef = gl.GetUniformLocation(p.id, "uAlphaRef");
        return &programs_.emplace(key, p).first->second;
    }

    // Collects the states that change the fragment shader's text. Values such as the alpha
    // reference and the colours are uniforms instead, so changing them does not lead to a new
    // program.
    FragmentKey CurrentFragmentKey() const {
        FragmentKey k;
        for (int i = 0; i < GlMaxStages; ++i) {
            const uint32_t* s = stageStates_[i];
            // The first disabled stage ends the chain, whatever the stages after it hold.
            if (s[TssColorOp] == TopDisable) break;
            StageKey& st = k.stages[i];
            st.colorOp = uint8_t(s[TssColorOp]);
            st.colorArg1 = uint8_t(s[TssColorArg1]);
            st.colorArg2 = uint8_t(s[TssColorArg2]);
            st.alphaOp = uint8_t(s[TssAlphaOp]);
            st.alphaArg1 = uint8_t(s[TssAlphaArg1]);
            st.alphaArg2 = uint8_t(s[TssAlphaArg2]);
            // Keeps the number of the texture coordinate set, 0 to 7, and drops higher bits.
            st.texCoord = uint8_t(s[TssTexCoordIndex] & 7);
            st.bound = textures_[i] != nullptr;
            k.activeStages = i + 1;
        }
        k.specular = renderStates_[RsSpecularEnable] != 0;
        k.fog = renderStates_[RsFogEnable] != 0;
        // 0 stands for no alpha test; the comparison numbers begin at 1, so the two cannot be
        // confused.
        k.alphaFunc = renderStates_[RsAlphaTestEnable] ? uint8_t(renderStates_[RsAlphaFunc]) : 0;
        return k;
    }

    // Uploads 0xAARRGGBB as red, green, blue, alpha in 0 to 1: 0xFF800000 becomes (128 / 255, 0,
    // 0, 1).
    static void SetColour(const GlFunctions& gl, GLint loc, uint32_t c) {
        if (loc >= 0)
            gl.Uniform4f(loc, ((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f,
                         (c >> 24) / 255.0f);
    }

    // Translates a stage's filter and address states to the GL sampler of that stage. A bound
    // sampler overrides the texture's own parameters, so one texture can be sampled differently in
    // two stages.
    void ApplySampler(int stage, GlTexture* t) {
        const uint32_t* s = stageStates_[stage];
        GLuint smp = samplers_[stage];
        // A texture with one level is sampled without mipmaps even if a mip filter is set.
        bool mips = t->GetLevelCount() > 1 && s[TssMipFilter] != FilterNone;
        // Anisotropic is numbered above linear and therefore counts as linear here; the degree of
        // anisotropy is set further down.
        bool linearMin = s[TssMinFilter] >= FilterLinear;
        GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
        if (mips)
            min = s[TssMipFilter] >= FilterLinear ? (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                                                  : (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        gl.SamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GLint(min));
        gl.SamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, s[TssMagFilter] >= FilterLinear ? GL_LINEAR : GL_NEAREST);
        gl.SamplerParameteri(smp, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[TssAddressU])));
        gl.SamplerParameteri(smp, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[TssAddressV])));
        uint32_t b = s[TssBorderColor];
        float border[4] = {((b >> 16) & 255) / 255.0f, ((b >> 8) & 255) / 255.0f, (b & 255) / 255.0f, (b >> 24) / 255.0f};
        gl.SamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
        // The bias was stored as the bits of a float and is turned back here.
        gl.SamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, BitsFloat(s[TssMipMapLodBias]));
        bool aniso = s[TssMinFilter] == FilterAnisotropic || s[TssMagFilter] == FilterAnisotropic;
        // Limited to 1 at the bottom and the probed maximum at the top: a state of 16 on a driver
        // that offers 8 gives 8. When neither filter is anisotropic it goes back to 1, because the
        // sampler would otherwise keep its last value.
        float maxAniso = aniso ? float(std::min<uint32_t>(std::max<uint32_t>(s[TssMaxAnisotropy], 1), caps_.maxAnisotropy)) : 1.0f;
        if (caps_.maxAnisotropy > 1) gl.SamplerParameterf(smp, MaxAnisotropyParam, maxAniso);
    }

    // Sets all of this GL state for every draw, without comparing it with the last one. Clears and
    // blits change masks and the scissor in between, so GL's current state cannot be relied on.
    void ApplyFixedState() {
        const uint32_t* rs = renderStates_;
        // Testing against a depth buffer that is not attached makes no sense, so a null depth_
        // switches it off whatever the state says.
        bool depthOn = rs[RsZEnable] != 0 && depth_;
        if (depthOn) gl.Enable(GL_DEPTH_TEST);
        else gl.Disable(GL_DEPTH_TEST);
        gl.DepthFunc(CompareFunc(rs[RsZFunc]));
        gl.DepthMask(rs[RsZWriteEnable] ? GL_TRUE : GL_FALSE);
        // Front faces are those clockwise on screen (y down), which is what the culling modes name.
        gl.FrontFace(clipControl_ ? GL_CW : GL_CCW);
        if (rs[RsCullMode] == CullNone) gl.Disable(GL_CULL_FACE);
        else {
            gl.Enable(GL_CULL_FACE);
            // Front faces are the clockwise ones, so culling counter-clockwise faces means
            // removing the back.
            gl.CullFace(rs[RsCullMode] == CullCCW ? GL_BACK : GL_FRONT);
        }
        if (rs[RsAlphaBlendEnable]) {
            gl.Enable(GL_BLEND);
            gl.BlendFunc(BlendFactor(rs[RsSrcBlend]), BlendFactor(rs[RsDestBlend]));
            // Indexed by the Direct3D numbers 1 to 5: add, subtract, reverse subtract, minimum,
            // maximum. Entry 0 and numbers from 6 on are treated as add.
            static constexpr GLenum Ops[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                             GL_MIN, GL_MAX};
            gl.BlendEquation(rs[RsBlendOp] < 6 ? Ops[rs[RsBlendOp]] : GL_FUNC_ADD);
        } else {
            gl.Disable(GL_BLEND);
        }
        uint32_t cw = rs[RsColorWriteEnable];
        // Bits 1, 2, 4 and 8 are red, green, blue and alpha; the default 0xF writes them all.
        gl.ColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                     cw & 8 ? GL_TRUE : GL_FALSE);
        // Our row 0 is the target's first row, as with the viewport (on the window, counted from its bottom).
        if (scissorOn_) {
            gl.Enable(GL_SCISSOR_TEST);
            gl.Scissor(GLint(scissor_.left), TargetRow(uint32_t(scissor_.top), uint32_t(scissor_.bottom - scissor_.top)),
                       GLsizei(scissor_.right - scissor_.left), GLsizei(scissor_.bottom - scissor_.top));
        } else {
            gl.Disable(GL_SCISSOR_TEST);
        }
        gl.Viewport(GLint(viewport_.x), TargetRow(viewport_.y, viewport_.height), GLsizei(viewport_.width),
                    GLsizei(viewport_.height));
        gl.DepthRange(viewport_.minZ, viewport_.maxZ);
    }

    // Describes the stream to GL from its format code. The parts follow each other in the same
    // order and sizes as in FvfStride: with position, diffuse and one texture set they lie at 0,
    // 12 and 16 of a 24-byte vertex.
    void BindVertices(uint32_t fvf, uint32_t firstVertex) {
        gl.BindVertexArray(vao_);
        // The pointers set below refer to the buffer bound at that moment, so it has to be bound
        // before them.
        gl.BindBuffer(GL_ARRAY_BUFFER, stream_->id_);
        // The array object is shared by all draws, and slots of an earlier format would otherwise
        // stay switched on.
        for (GLuint i = 0; i < 16; ++i) gl.DisableVertexAttribArray(i);
        // The first vertex is folded into every pointer, which is why both draws pass 0 as their
        // start.
        uintptr_t offset = uintptr_t(firstVertex) * stride_;
        // Adds one part and moves offset past it, so the order of the calls below is the layout of
        // the vertex.
        auto attr = [&](GLuint index, GLint size, GLenum type, GLboolean norm, uint32_t bytes) {
            gl.EnableVertexAttribArray(index);
            gl.VertexAttribPointer(index, size, type, norm, GLsizei(stride_), reinterpret_cast<void*>(offset));
            offset += bytes;
        };
        if (fvf & FvfXyzRhw) attr(0, 4, GL_FLOAT, GL_FALSE, 16);
        else attr(0, 3, GL_FLOAT, GL_FALSE, 12);
        if (fvf & FvfNormal) attr(3, 3, GL_FLOAT, GL_FALSE, 12);
        // GL_BGRA swaps the bytes of 0xAARRGGBB into red, green, blue, alpha, and normalising
        // brings them to 0 to 1.
        if (fvf & FvfDiffuse) attr(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        if (fvf & FvfSpecular) attr(6, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        uint32_t texCount = (fvf & FvfTexCountMask) >> 8;
        // Slots 8 to 15 take the texture sets, so no more than eight are connected; the stride
        // still steps over further ones.
        for (uint32_t i = 0; i < texCount && i < 8; ++i) attr(8 + i, 2, GL_FLOAT, GL_FALSE, 8);
        // Inputs the format does not have read 0, 0, 0, 1.
        for (GLuint i : {3u, 5u, 6u, 8u, 9u})
            if (!((i == 3 && (fvf & FvfNormal)) || (i == 5 && (fvf & FvfDiffuse)) || (i == 6 && (fvf & FvfSpecular)) ||
                  (i >= 8 && i - 8 < texCount)))
                gl.VertexAttrib4f(i, 0, 0, 0, 1);
    }

    // Brings GL in line with the stored state: target, program, uniforms, textures, fixed state,
    // then vertices. Both draws call it after their range checks. False means the target is
    // incomplete or no program could be made, and nothing may be drawn.
    bool PrepareDraw(uint32_t firstVertex) {
        MakeCurrent();
        if (!BindTarget()) return false;
        // The lookup finds an entry, because SetVertexShader accepts existing handles only and
        // deleting the current shader resets shader_ to 0.
        uint32_t fvf = IsShaderHandle(shader_) ? shaders_[shader_].fvf : shader_;
        if (FvfStride(fvf) == 0) return false;
        const GlProgram* p = ProgramFor(shader_, CurrentFragmentKey());
        if (!p) return false;
        gl.UseProgram(p->id);
        // The buffer is shared by all programs, so one upload of the 96 registers serves them
        // until a register changes.
        if (constantsDirty_) {
            gl.BindBuffer(GL_UNIFORM_BUFFER, constantsUbo_);
            gl.BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof constants_, constants_);
            constantsDirty_ = false;
        }
        // World, then view, then projection, as row vectors are multiplied from the left.
        Matrix wv = Multiply(transforms_[2], transforms_[0]);
        Matrix wvp = Multiply(wv, transforms_[1]);
        // Transposed: column i of the matrix becomes m[i] in the shader, as c0..c3 hold it for shader draws.
        if (p->worldViewProj >= 0) gl.UniformMatrix4fv(p->worldViewProj, 1, GL_TRUE, &wvp.m[0][0]);
        // Not transposed: GL reads the row-major floats as columns, which gives the shader the
        // transpose, so matrix times column vector equals row vector times matrix here.
        if (p->worldView >= 0) gl.UniformMatrix4fv(p->worldView, 1, GL_FALSE, &wv.m[0][0]);
        if (p->fogRange >= 0)
            gl.Uniform4f(p->fogRange, BitsFloat(renderStates_[RsFogStart]), BitsFloat(renderStates_[RsFogEnd]), 0, 0);
        if (p->viewportRect >= 0)
            gl.Uniform4f(p->viewportRect, float(viewport_.x), float(viewport_.y), float(viewport_.width),
                         float(viewport_.height));
        // Clip space is 2 units wide, so a pixel is 2 / width and half of one is 1 / width: 1 /
        // 640 for a viewport of 640.
        if (p->halfPixel >= 0)
            gl.Uniform2f(p->halfPixel, 1.0f / float(viewport_.width), 1.0f / float(viewport_.height));
        SetColour(gl, p->textureFactor, renderStates_[RsTextureFactor]);
        SetColour(gl, p->fogColor, renderStates_[RsFogColor]);
        // Sent as 0 to 255 and not scaled to 1; higher bits of the state are ignored.
        if (p->alphaRef >= 0) gl.Uniform1f(p->alphaRef, float(renderStates_[RsAlphaRef] & 255));
        for (int i = 0; i < GlMaxStages; ++i) {
            gl.ActiveTexture(GL_TEXTURE0 + GLenum(i));
            auto* t = static_cast<GlTexture*>(textures_[i]);
            gl.BindTexture(GL_TEXTURE_2D, t ? t->id_ : 0);
            // A stage without a texture gets no sampler either, and the fragment key records it as
            // unbound.
            gl.BindSampler(GLuint(i), t ? samplers_[i] : 0);
            if (t) ApplySampler(i, t);
        }
        // Back to unit 0, which other methods assume when they bind a texture to upload or read
        // it.
        gl.ActiveTexture(GL_TEXTURE0);
        ApplyFixedState();
        BindVertices(fvf, firstVertex);
        return true;
    }

    GlContext ctx_;
    bool clipControl_, s3tc_;
    // Set only after WindowFits agreed, and checked again after every present. LeaveWindow clears
    // it in the middle of a frame.
    bool onWindow_ = false;   // the back buffer is the window (WindowFits)
    bool lowerLeft_ = false;  // clip control's origin is the window's (lower left)
    Caps caps_;
    DeviceLinkPtr link_;
    // The parameters as corrected by MakeSurfaces, not as they were asked for.
    PresentParams params_;
    std::unique_ptr<GlSurface> backBuffer_, autoDepth_;
    // Never owned through this pointer, and not null between MakeSurfaces and DestroySurfaces.
    GlSurface* target_ = nullptr;
    // Null means drawing without a depth buffer.
    GlSurface* depth_ = nullptr;
    // backFbo_ holds the back buffer with its automatic depth, resolveFbo_ its single-sampled
    // copy. targetFbo_ is refitted for other targets and readFbo_ for copy sources.
    GLuint backFbo_ = 0, resolveFbo_ = 0, resolveRb_ = 0, targetFbo_ = 0, readFbo_ = 0;
    GLuint samplers_[MaxStages] = {};
    GLuint constantsUbo_ = 0, vao_ = 0;
    // Resources handed to callers and not destroyed yet; Reset searches it for the default pool.
    // The device's own surfaces are not in it.
    std::set<Resource*> live_;
    Viewport viewport_;
    bool scissorOn_ = false;
    Rect scissor_;
    uint32_t renderStates_[RenderStateCount] = {};
    uint32_t stageStates_[MaxStages][StageStateCount] = {};
    Matrix transforms_[3];
    float constants_[MaxShaderConstants][4] = {};
    // True at the start so that the first draw sends the constants.
    bool constantsDirty_ = true;
    Texture* textures_[MaxStages] = {};
    GlVertexBuffer* stream_ = nullptr;
    GlIndexBuffer* indices_ = nullptr;
    // shader_ holds either a vertex format code or a shader handle; 0 means that nothing is set
    // and draws fail.
    uint32_t stride_ = 0, baseVertex_ = 0, shader_ = 0;
    std::map<uint32_t, VertexShaderRecord> shaders_;
    // Keyed by vertex stage and by the text of the fragment key; entries of a format code live
    // until the device ends.
    std::map<std::pair<uint32_t, std::string>, GlProgram> programs_;
    // The program of the last draw: most draws keep the state of the one before, and the map's key is a string
    // formatted from the state. Forgotten whenever programs are deleted.
    struct {
        uint32_t vs = 0;
        FragmentKey key;
        const GlProgram* program = nullptr;
    } lastProgram_;
    uint32_t nextShader_ = 0x80000001u;
    bool inScene_ = false;

};


// ---- resource methods ----

// Sends the bytes a lock wrote, and only those: the batches lock a few thousand vertices of a buffer of sixteen
// thousand. Discarding locks are no different: orphaning the storage made the software rasteriser allocate and
// zero the whole buffer again, and it takes its vertices at the draw, so a write never waits for earlier draws.
void UploadLocked(const GlFunctions& gl, GLenum target, const std::vector<uint8_t>& cpu, uint32_t offset,
                  uint32_t size) {
    // The caller has bound the buffer to target. A lock of size 0 at the very end of a buffer has
    // nothing to send.
    if (size) gl.BufferSubData(target, GLintptr(offset), GLsizeiptr(size), cpu.data() + offset);
}

GlSurface::~GlSurface() {
    // Does work only for depth surfaces made by CreateDepthStencilSurface. If the device is gone,
    // its context took the renderbuffer with it, and there is nothing left to free.
    if (!owned_ && link_->device) {
        device_->MakeCurrent();
        if (kind_ == SurfaceKind::Depth) device_->gl.DeleteRenderbuffers(1, &renderbuffer_);
        device_->ForgetSurface(this);
    }
}

Result GlSurface::LockRect(LockedRect& out, const Rect* rect, uint32_t flags) {
    // One lock at a time; depth surfaces have no CPU side and cannot be locked.
    if (!Alive() || locked_ || kind_ == SurfaceKind::Depth) return Result::InvalidCall;
    if (rect && (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                 uint32_t(rect->right) > width_ || uint32_t(rect->bottom) > height_ ||
                 (IsCompressed(format_) && ((rect->left | rect->top) & 3))))
        return Result::InvalidCall;
    // Needed for writing locks too: the whole surface is sent back at unlock, so the parts the
    // caller leaves alone must be current.
    device_->ReadBack(*this);
    uint32_t pitch = RowBytes(format_, width_);
    uint32_t x = rect ? uint32_t(rect->left) : 0, y = rect ? uint32_t(rect->top) : 0;
    out.pitch = int32_t(pitch);
    // The pitch is that of the full surface even for a part of it. In a 32-bit surface 64 wide,
    // left 8 and top 2 give 2 * 256 + 32 = 544 bytes. For DXT, y and x are turned into block rows
    // and blocks.
    out.bits = cpu_.data() + size_t(RowCount(format_, y)) * pitch + RowBytes(format_, x);
    locked_ = true;
    lockFlags_ = flags;
    return Result::Ok;
}

Result GlSurface::UnlockRect() {
    if (!locked_) return Result::InvalidCall;
    locked_ = false;
    // A read-only lock uploads nothing. If the device has gone in the meantime, the unlock still
    // succeeds and the changes stay in the CPU copy.
    if (!(lockFlags_ & LockReadOnly) && Alive()) device_->WriteBack(*this);
    return Result::Ok;
}

// Returns the picture as 0xAARRGGBB, top row first and without gaps, whatever the surface's
// format. Unlike LockRect it leaves no lock behind and also works during one.
Result GlSurface::ReadPixels(std::vector<uint32_t>& argb) {
    if (!Alive() || kind_ == SurfaceKind::Depth) return Result::InvalidCall;
    device_->ReadBack(*this);
    argb.assign(size_t(width_) * height_, 0);
    if (IsCompressed(format_)) {
        DecodeDxtLevel(format_, cpu_.data(), RowBytes(format_, width_), width_, height_, argb.data());
        return Result::Ok;
    }
    uint32_t pitch = RowBytes(format_, width_);
    for (uint32_t y = 0; y < height_; ++y)
        UnpackRow(format_, cpu_.data() + size_t(y) * pitch, width_, argb.data() + size_t(y) * width_);
    return Result::Ok;
}

GlTexture::GlTexture(GlDevice* device, DeviceLinkPtr link, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                     uint32_t format, int pool)
    : device_(device), link_(std::move(link)), format_(format), pool_(pool) {
    // Each level halves both sides and stops at 1: 64 x 16 goes on as 32 x 8, 16 x 4, 8 x 2, 4 x
    // 1, 2 x 1, 1 x 1. The GL texture itself is made later, by CreateTexture.
    for (uint32_t i = 0; i < levels; ++i) {
        // Uses the member link_, because the parameter of nearly the same name has been moved
        // from.
        auto s = std::make_unique<GlSurface>(device, link_, SurfaceKind::TextureLevel, format, w, h, usage, pool);
        s->texture_ = this;
        s->level_ = i;
        s->owned_ = true;
        levels_.push_back(std::move(s));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}

GlTexture::~GlTexture() {
    if (link_->device) {
        device_->MakeCurrent();
        device_->gl.DeleteTextures(1, &id_);
        // Called while levels_ still exists, because the device compares its target with each
        // level. The levels destroyed afterwards are marked owned and do nothing themselves.
        device_->ForgetResource(this);
    }
}

GlVertexBuffer::GlVertexBuffer(GlDevice* d, DeviceLinkPtr link, uint32_t length, uint32_t usage, uint32_t fvf,
                               int pool)
    : device_(d), link_(std::move(link)), cpu_(length), usage_(usage), fvf_(fvf), pool_(pool) {
    d->gl.GenBuffers(1, &id_);
    d->gl.BindBuffer(GL_ARRAY_BUFFER, id_);
    // Reserves the GPU storage without filling it; bytes arrive with the unlocks. The usage is a
    // hint to the driver and does not limit what may be done.
    d->gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(length), nullptr,
                     (usage & UsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

GlVertexBuffer::~GlVertexBuffer() {
    // Without a device there is no context to delete from, and touching device_ would follow a
    // dangling pointer.
    if (link_->device) {
        device_->MakeCurrent();
        device_->gl.DeleteBuffers(1, &id_);
        device_->ForgetResource(this);
    }
}

Result GlVertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) {
    if (!link_->device || locked_) return Result::InvalidCall;
    // A size of 0 means everything from offset on. An offset past the end leaves it at 0, so the
    // next check refuses it and the subtraction does not wrap.
    if (size == 0) size = offset <= cpu_.size() ? uint32_t(cpu_.size()) - offset : 0;
    // Added in 64 bits: an offset of 0xFFFFFFF0 with a size of 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    if (uint64_t(offset) + size > cpu_.size()) return Result::InvalidCall;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    // The pointer leads into the CPU copy, so reading through it also gives the bytes written
    // earlier.
    out = cpu_.data() + offset;
    return Result::Ok;
}

Result GlVertexBuffer::Unlock() {
    if (!locked_) return Result::InvalidCall;
    // Cleared first, so that the buffer is unlocked even when there is no device left or nothing
    // to upload.
    locked_ = false;
    if (!link_->device || (lockFlags_ & LockReadOnly)) return Result::Ok;
    device_->MakeCurrent();
    device_->gl.BindBuffer(GL_ARRAY_BUFFER, id_);
    UploadLocked(device_->gl, GL_ARRAY_BUFFER, cpu_, lockOffset_, lockSize_);
    return Result::Ok;
}

// The same as for vertices, with the index format kept so that draws know the size of an index.
GlIndexBuffer::GlIndexBuffer(GlDevice* d, DeviceLinkPtr link, uint32_t length, uint32_t usage, uint32_t format,
                             int pool)
    : device_(d), link_(std::move(link)), cpu_(length), usage_(usage), format_(format), pool_(pool) {
    d->gl.GenBuffers(1, &id_);
    d->gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, id_);
    d->gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(length), nullptr,
                     (usage & UsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

GlIndexBuffer::~GlIndexBuffer() {
    if (link_->device) {
        device_->MakeCurrent();
        device_->gl.DeleteBuffers(1, &id_);
        device_->ForgetResource(this);
    }
}

Result GlIndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t*& out, uint32_t flags) {
    // Follows the rules of the vertex buffer: one lock at a time, and a size of 0 takes the rest.
    // Offsets and sizes are in bytes, not in indices.
    if (!link_->device || locked_) return Result::InvalidCall;
    if (size == 0) size = offset <= cpu_.size() ? uint32_t(cpu_.size()) - offset : 0;
    if (uint64_t(offset) + size > cpu_.size()) return Result::InvalidCall;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    out = cpu_.data() + offset;
    return Result::Ok;
}

Result GlIndexBuffer::Unlock() {
    if (!locked_) return Result::InvalidCall;
    locked_ = false;
    // A read-only lock leaves the indices as they were, so the remembered ranges stay usable.
    if (!link_->device || (lockFlags_ & LockReadOnly)) return Result::Ok;
    // What the draws checked against changes with the indices.
    rangesChecked_.clear();
    device_->MakeCurrent();
    // The element binding belongs to the bound vertex array object. Letting go of the device's
    // object first keeps this upload from changing it; the next draw binds it again.
    device_->gl.BindVertexArray(0);
    device_->gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, id_);
    UploadLocked(device_->gl, GL_ELEMENT_ARRAY_BUFFER, cpu_, lockOffset_, lockSize_);
    return Result::Ok;
}

// ---- system ----

bool HasExtension(const GlFunctions& gl, const char* name) {
    // A core context lists its extensions one by one, and the old single string is not available.
    // Comparing whole names also avoids matching one that merely begins the same way.
    GLint n = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0) return true;
    return false;
}

// Answers questions about displays through SDL and questions about abilities from caps_, which
// Probe fills once. All adapters therefore report the same abilities. CreateGlSystem runs Probe
// before anyone gets the object, and CreateDevice hands the results on to the device.
class GlSystem final : public System {
public:
    uint32_t GetAdapterCount() const override {
        // SDL reports an error as a negative number, which counts here as no adapter.
        int n = SDL_GetNumVideoDisplays();
        return n > 0 ? uint32_t(n) : 0;
    }
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier& out) const override {
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        out = AdapterIdentifier{};
        const char* name = SDL_GetDisplayName(int(adapter));
        // A display without a name is described by its number alone; text that is too long is cut
        // to the array's size.
        std::snprintf(out.description, sizeof out.description, "OpenGL display %u%s%s", adapter, name ? " " : "",
                      name ? name : "");
        std::snprintf(out.driver, sizeof out.driver, "%s", SDL_GetCurrentVideoDriver());
        return Result::Ok;
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) const override {
        SDL_DisplayMode m;
        if (adapter >= GetAdapterCount() || SDL_GetDesktopDisplayMode(int(adapter), &m) != 0) return Result::InvalidCall;
        // The desktop mode is reported as X8R8G8B8 whatever SDL calls its format, since that is
        // the one display format CheckDeviceType accepts.
        out = DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FmtX8R8G8B8};
        return Result::Ok;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter) const override { return uint32_t(Modes(adapter).size()); }
    Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode& out) const override {
        // The list is built anew on each call, so an index from GetAdapterModeCount holds as long
        // as the displays do not change.
        const std::vector<DisplayMode> modes = Modes(adapter);
        if (mode >= modes.size()) return Result::InvalidCall;
        out = modes[mode];
        return Result::Ok;
    }
    Result GetDeviceCaps(uint32_t adapter, Caps& out) const override {
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        out = caps_;
        return Result::Ok;
    }
    Result CheckDeviceType(uint32_t adapter, uint32_t displayFormat, uint32_t backBufferFormat, bool) const override {
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        // An unknown back buffer format is accepted because MakeSurfaces turns it into X8R8G8B8.
        return displayFormat == FmtX8R8G8B8 && (backBufferFormat == FmtX8R8G8B8 || backBufferFormat == FmtUnknown)
                   ? Result::Ok
                   : Result::NotAvailable;
    }
    Result CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t usage, uint32_t format) const override {
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        // Depth formats are asked for first, as FormatOf knows colour formats only and would
        // refuse them.
        if (usage & UsageDepthStencil) return DepthInternal(format) ? Result::Ok : Result::NotAvailable;
        GlFormat f;
        if (!FormatOf(format, f) || ((usage & UsageRenderTarget) && f.compressed)) return Result::NotAvailable;
        return Result::Ok;
    }
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t, uint32_t depthFormat) const override {
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        // Every supported depth format is reported as fitting every colour format; the colour
        // arguments are not looked at.
        return DepthInternal(depthFormat) ? Result::Ok : Result::NotAvailable;
    }
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, bool, int samples) const override {
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        if (samples == 0) return Result::Ok;
        // Sample counts start at 2, so 1 is not available, while 0 has been accepted above as no
        // multisampling.
        return samples >= 2 && samples <= 16 && samples <= maxSamples_ ? Result::Ok : Result::NotAvailable;
    }

    // Makes a context on the caller's window or on a hidden one, loads the functions and starts a
    // device with them. params comes back with the values really used.
    Result CreateDevice(uint32_t adapter, uint32_t, PresentParams& params, std::unique_ptr<Device>& out) override {
        out.reset();
        if (adapter >= GetAdapterCount()) return Result::InvalidCall;
        GlContext ctx;
        // The size matters for a window made here; one given by the caller keeps its own.
        int w = params.backBufferWidth ? int(params.backBufferWidth) : 800;
        int h = params.backBufferHeight ? int(params.backBufferHeight) : 600;
        if (!CreateGlContext(params.window, w, h, ctx, nullptr)) return Result::NotAvailable;
        GlFunctions gl;
        if (!gl.Load(nullptr)) {
            // No device exists yet that would own the context, so it is destroyed by hand. Once
            // the device is made, its destructor does this, also when Init fails.
            DestroyGlContext(ctx);
            return Result::NotAvailable;
        }
        GLint major = 0, minor = 0;
        gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gl.GetIntegerv(GL_MINOR_VERSION, &minor);
        // Clip control is part of OpenGL 4.5, and older versions may offer it as an extension; 4.5
        // gives 45 and 3.3 gives 33. The entry point must have loaded as well.
        bool clip = gl.ClipControl && (major * 10 + minor >= 45 || HasExtension(gl, "GL_ARB_clip_control"));
        bool s3tc = HasExtension(gl, "GL_EXT_texture_compression_s3tc");
        auto device = std::make_unique<GlDevice>(ctx, gl, clip, s3tc, false, caps_);
        if (!device->Init(params)) return Result::NotAvailable;
        out = std::move(device);
        return Result::Ok;
    }

    // Makes a small hidden context to learn what the driver offers, fills caps_ and maxSamples_,
    // and destroys it again. False means that this backend cannot run here, with the reason in
    // error if one was passed.
    bool Probe(std::string* error) {
        GlContext ctx;
        if (!CreateGlContext(nullptr, 16, 16, ctx, error)) return false;
        GlFunctions gl;
        const char* missing = nullptr;
        if (!gl.Load(&missing)) {
            if (error) *error = std::string("missing OpenGL entry point ") + (missing ? missing : "");
            DestroyGlContext(ctx);
            return false;
        }
        GLint size = 0, samples = 0;
        // Stays 1 without the extension, which later keeps ApplySampler from setting the
        // anisotropy parameter.
        float aniso = 1.0f;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        gl.GetIntegerv(GL_MAX_SAMPLES, &samples);
        if (HasExtension(gl, "GL_EXT_texture_filter_anisotropic") || HasExtension(gl, "GL_ARB_texture_filter_anisotropic"))
            gl.GetFloatv(0x84FF, &aniso);  // maximum anisotropy
        caps_.caps2 = Caps2CanRenderWindowed;
        caps_.devCaps = DevCapsHwTransformAndLight;
        caps_.textureOpCaps = TexOpCapsModulate2x;
        caps_.textureAddressCaps = TexAddressCapsBorder;
        caps_.vertexShaderVersion = VertexShaderVersion11;
        caps_.maxTextureWidth = caps_.maxTextureHeight = uint32_t(std::max(size, 64));
        caps_.maxAnisotropy = uint32_t(std::max(1.0f, aniso));
        caps_.maxVertexShaderConst = MaxShaderConstants;
        // Direct3D counts at most 16 samples, so a higher driver limit is cut to that.
        maxSamples_ = std::min(16, int(samples));
        DestroyGlContext(ctx);
        return true;
    }

private:
    // The display's modes (all offered as 32-bit). A display that lists no mode with a size (the offscreen
    // driver lists one of 0 x 0) offers its desktop mode, so a full-screen mode always exists.
    std::vector<DisplayMode> Modes(uint32_t adapter) const {
        std::vector<DisplayMode> out;
        // An unknown adapter gives an empty list, so its mode count is 0 and each mode index is
        // refused.
        if (adapter >= GetAdapterCount()) return out;
        const int n = SDL_GetNumDisplayModes(int(adapter));
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(int(adapter), i, &m) == 0 && m.w > 0 && m.h > 0)
                out.push_back(DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FmtX8R8G8B8});
        }
        DisplayMode desktop;
        if (out.empty() && GetAdapterDisplayMode(adapter, desktop) == Result::Ok && desktop.width > 0 &&
            desktop.height > 0)
            out.push_back(desktop);
        return out;
    }

    // Empty until Probe has run, then unchanged.
    Caps caps_;
    int maxSamples_ = 0;
};

}  // namespace

bool CreateGlContext(void* window, int width, int height, GlContext& out, std::string* error) {
    // Emptied first, so that a failed call leaves nothing in out that could be destroyed by
    // mistake.
    out = GlContext{};
    // The video system is started only if the application has not done so already.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("video: ") + SDL_GetError();
        return false;
    }
    // Attributes take effect for windows and contexts made after they are set, so this block has
    // to stay above both creations.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The depth and stencil the back buffer usually asks for: the window can then be the back buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* w = static_cast<SDL_Window*>(window);
    if (!w) {
        w = SDL_CreateWindow("korvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w) {
            if (error) *error = std::string("window: ") + SDL_GetError();
            return false;
        }
        // Remembered so that DestroyGlContext closes the hidden window but leaves a window of the
        // caller open.
        out.ownsWindow = true;
    }
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
        if (error) *error = std::string("OpenGL 3.3 context: ") + SDL_GetError();
        // Undoes the window made above; the caller's own window is not touched.
        if (out.ownsWindow) SDL_DestroyWindow(w);
        out = GlContext{};
        return false;
    }
    out.window = w;
    out.context = c;
    return true;
}

void DestroyGlContext(GlContext& context) {
    // The context goes before the window it was made for. The record is emptied at the end, so a
    // second call does nothing.
    if (context.context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context.context));
    if (context.ownsWindow && context.window) SDL_DestroyWindow(static_cast<SDL_Window*>(context.window));
    context = GlContext{};
}

// Hands out a system only when the probe succeeded, so its capabilities are filled in from the
// start. On failure the result is null.
std::unique_ptr<System> CreateGlSystem(std::string* error) {
    auto system = std::make_unique<GlSystem>();
    if (!system->Probe(error)) return nullptr;
    return system;
}

}  // namespace gfx
