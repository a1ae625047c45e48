/*
 * Plays the part of a graphics adapter and device without drawing triangles: calls are counted,
 * checked against simple rules and written to a record, while textures, buffers and surfaces live
 * in CPU memory. CreateNullSystem puts a script of adapters and planned failures into a NullState,
 * which the NullSystem and the devices it creates share. A device call asks NullState::Check for a
 * scripted result first, then validates its arguments, then changes device state. Clear and
 * CopyRects write real pixels; draws only check their ranges and may copy the vertices and indices
 * used. After a scripted loss, Present keeps failing until Reset succeeds.
 */
#include "platform/gfx/null_device.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/gfx/cpu_resources.h"
#include "platform/gfx/texel_convert.h"

namespace gfx {

// The enum value is the index into the table, so the strings must stay in the order of NullCall. A
// value past the end gives "?" instead of reading beyond the array.
const char* NullCallName(NullCall call) {
    static constexpr const char* Names[] = {
        "CreateDevice", "Reset", "Present", "TestCooperativeLevel", "CreateTexture", "CreateVertexBuffer",
        "CreateIndexBuffer", "CreateDepthStencilSurface", "SetRenderTarget", "Lock", "CreateVertexShader",
        "DeleteVertexShader", "CopyRects", "BeginScene", "EndScene", "Clear", "SetViewport", "SetScissorRect",
        "SetTransform", "SetRenderState", "SetTextureStageState", "SetTexture", "SetVertexShader",
        "SetVertexShaderConstant", "SetStreamSource", "SetIndices", "DrawPrimitive", "DrawIndexedPrimitive"};
    size_t i = static_cast<size_t>(call);
    return i < sizeof Names / sizeof Names[0] ? Names[i] : "?";
}

// Counts the call and returns the result the script plans for it. Counting starts at 1 and
// includes calls that are refused later for bad arguments. A failure with occurrence 3 hits only
// the third call of its kind, and occurrence 0 hits all of them; when several entries match, the
// first in the list wins.
Result NullState::Check(NullCall call) {
    int n = ++calls[static_cast<size_t>(call)];
    for (const NullFailure& f : script.failures)
        if (f.call == call && (f.occurrence == 0 || f.occurrence == n)) return f.result;
    return Result::Ok;
}

// The pointers lead into record itself, in call order, so they are of use only while those entries
// exist.
std::vector<const NullEvent*> NullState::Find(NullCall call) const {
    std::vector<const NullEvent*> out;
    for (const NullEvent& e : record)
        if (e.call == call) out.push_back(&e);
    return out;
}

// The adapter used when a script names none. Its format lists decide what CreateTexture,
// CreateDepthStencilSurface and the Check methods of NullSystem accept.
NullAdapter MakeDefaultNullAdapter() {
    NullAdapter a;
    std::strcpy(a.identifier.driver, "null");
    std::strcpy(a.identifier.description, "Null graphics adapter");
    // Only the first entry spells out std::pair; the other braces take their type from it.
    for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 1024u}})
        a.modes.push_back(DisplayMode{w, h, 60, FmtX8R8G8B8});
    a.caps.caps2 = Caps2CanRenderWindowed;
    a.caps.devCaps = DevCapsHwTransformAndLight;
    a.caps.textureOpCaps = TexOpCapsModulate2x;
    a.caps.textureAddressCaps = TexAddressCapsBorder;
    a.caps.vertexShaderVersion = VertexShaderVersion11;
    // Equal to MaxImageSide, so an image of the largest side the loader takes still fits in a
    // texture.
    a.caps.maxTextureWidth = a.caps.maxTextureHeight = 4096;
    a.caps.maxAnisotropy = 16;
    a.caps.maxVertexShaderConst = MaxShaderConstants;
    a.textureFormats = {FmtR5G6B5, FmtA1R5G5B5, FmtX1R5G5B5, FmtA4R4G4B4, FmtA8R8G8B8, FmtX8R8G8B8, FmtL8,
                        FmtDXT1, FmtDXT3};
    a.depthFormats = {FmtD16, FmtD24X8, FmtD24S8, FmtD32};
    // With 4 here, CheckDeviceMultiSampleType accepts 0, 2, 3 and 4 samples and answers
    // NotAvailable for 8.
    a.maxMultiSample = 4;
    return a;
}

namespace {

bool Contains(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Holds the bound state as plain pointers and owns only its back buffer and automatic depth
// surface. Resources it creates belong to the caller and receive link_, the way back to the
// device. A typical method runs Check, pushes an event, returns a scripted failure, validates, and
// only then stores, so refused calls still show in the record while the state stays as it was. The
// two draw methods differ: they push only after their range checks.
class NullDevice final : public Device, public LinkedDevice {
public:
    NullDevice(std::shared_ptr<NullState> state, const NullAdapter& adapter, PresentParams& params)
        : state_(std::move(state)), adapter_(adapter), link_(std::make_shared<DeviceLink>()) {
        // The link must point here before surfaces are built with it, and MakeSurfaces must run
        // before ResetStates, which reads the params_ it stores.
        link_->device = this;
        MakeSurfaces(params);
        ResetStates();
    }

    // The link is shared with resources that may outlive the device, so its pointer is cleared to
    // leave no stale address. This runs before the members are destroyed, so the back buffer and
    // depth surface also go with the link already empty.
    ~NullDevice() override { link_->device = nullptr; }

    // ---- LinkedDevice ----
    void ForgetResource(Resource* r) override {
        // Removes each use of a resource that is going away, since the bindings are not owners. r
        // must still be intact here, because IsLevelOf walks the levels of a texture.
        live_.erase(r);
        for (Texture*& t : textures_)
            if (t == r) t = nullptr;
        if (stream_ == r) stream_ = nullptr;
        if (indices_ == r) indices_ = nullptr;
        if (depth_ == r) depth_ = nullptr;
        // The target may be one level of the dying texture, not the resource itself. Falling back
        // to the back buffer keeps target_ from being null, which SetViewport and SetRenderTarget
        // rely on; viewport_ keeps its old size.
        if (target_ && IsLevelOf(target_, r)) target_ = backBuffer_.get();
    }
    // Lets the script fail a lock, which happens on a resource and not through a device method.
    // The call is counted, but no event is pushed.
    Result CheckLock() override { return state_->Check(NullCall::Lock); }

    // ---- life cycle ----
    Result TestCooperativeLevel() override {
        // Called for the count alone: the answer comes from the cooperativeLevels list, so a
        // scripted failure of this call has no effect.
        state_->Check(NullCall::TestCooperativeLevel);
        Result r = Result::Ok;
        // Each call uses up one entry, and after the last one the answer is Ok. With the list
        // {DeviceLost, DeviceNotReset}, the third call returns Ok, yet lost_ stays set until a
        // Reset succeeds.
        if (coopIndex_ < state_->script.cooperativeLevels.size()) r = state_->script.cooperativeLevels[coopIndex_++];
        if (r == Result::DeviceLost || r == Result::DeviceNotReset) lost_ = true;
        return r;
    }

    // A refused Reset changes neither surfaces nor states, and a lost device stays lost. On
    // success the caller's params come back with the zero fields filled in.
    Result Reset(PresentParams& params) override {
        Result r = state_->Check(NullCall::Reset);
        // Pushed before the pool test below, so the value 1 means that the script let the call
        // through, not that Reset succeeded.
        Push(NullCall::Reset, 0, 0, r == Result::Ok ? 1 : 0);
        if (r != Result::Ok) return r;
        // Default-pool resources must all be gone, as on the real thing.
        for (Resource* res : live_)
            if (IsDefaultPool(res)) return Result::InvalidCall;
        // The device's own back buffer and automatic depth surface are not in live_, so they never
        // block a Reset; they are replaced here.
        MakeSurfaces(params);
        ResetStates();
        lost_ = false;
        return Result::Ok;
    }

    Result Present() override {
        Result r = state_->Check(NullCall::Present);
        // A scripted failure takes precedence over the lost state. The event is pushed in either
        // case, so the record counts attempts, not successful frames.
        if (r == Result::Ok && lost_) r = Result::DeviceLost;
        Push(NullCall::Present, 0, 0, 0);
        return r;
    }

    Caps GetCaps() const override { return adapter_.caps; }
    Result GetDisplayMode(DisplayMode& out) const override {
        // A windowed device shows the desktop mode of the adapter; a full-screen one has set its
        // own mode, which is rebuilt from the stored parameters.
        out = params_.windowed ? adapter_.desktop
                               : DisplayMode{params_.backBufferWidth, params_.backBufferHeight, params_.refreshRate,
                                             params_.backBufferFormat};
        return Result::Ok;
    }

    Surface* GetBackBuffer() override { return backBuffer_.get(); }
    Surface* GetRenderTarget() override { return target_; }
    Surface* GetDepthStencilSurface() override { return depth_; }

    // The two null arguments differ: a null color keeps the current target, while a null depth
    // unbinds the depth surface.
    Result SetRenderTarget(Surface* color, Surface* depth) override {
        Result r = state_->Check(NullCall::SetRenderTarget);
        // The back buffer is let through by address, whatever its usage flags say.
        if (r == Result::Ok && color && !(color->GetDesc().usage & UsageRenderTarget) && color != backBuffer_.get())
            r = Result::InvalidCall;
        if (r == Result::Ok && depth && !IsDepthFormat(depth->GetDesc().format)) r = Result::InvalidCall;
        NullEvent& e = Push(NullCall::SetRenderTarget, 0, 0, r == Result::Ok);
        e.name = color ? NameOf(color) : "";
        if (r != Result::Ok) return r;
        if (color) target_ = color;
        depth_ = depth;
        SurfaceDesc d = target_->GetDesc();
        // A change of target resets the viewport to the whole target, even if only the depth
        // surface changed. Callers that want a smaller viewport must set it afterwards.
        viewport_ = Viewport{0, 0, d.width, d.height, 0.0f, 1.0f};
        return Result::Ok;
    }

    // ---- resources ----
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, int pool,
                         std::unique_ptr<Texture>& out) override {
        // Cleared first, so that any failure leaves the caller with null and not with an earlier
        // texture. The other Create methods for resources do the same.
        out.reset();
        Result r = state_->Check(NullCall::CreateTexture);
        Push(NullCall::CreateTexture, int(width), int(height), format);
        if (r != Result::Ok) return r;
        if (width == 0 || height == 0 || width > adapter_.caps.maxTextureWidth ||
            height > adapter_.caps.maxTextureHeight || !Contains(adapter_.textureFormats, format))
            return Result::InvalidCall;
        // A render target must lie in the default pool and cannot be block-compressed.
        if ((usage & UsageRenderTarget) && (pool != PoolDefault || IsCompressed(format))) return Result::InvalidCall;
        // Counts the levels down to 1 x 1 from the longer side: 640 x 480 gives 10 (640, 320, 160,
        // 80, 40, 20, 10, 5, 2, 1) and 4096 gives 13. A request of 0 or more than that becomes the
        // full chain.
        uint32_t full = 1;
        for (uint32_t s = std::max(width, height); s > 1; s /= 2) ++full;
        if (levels == 0 || levels > full) levels = full;
        auto t = std::make_unique<CpuTexture>(link_, width, height, levels, usage, format, pool);
        // live_ keeps a bare pointer while ownership goes to the caller. Reset uses the set to
        // find default-pool resources, and NameOf uses it to find the texture of a level.
        live_.insert(t.get());
        out = std::move(t);
        return Result::Ok;
    }

    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                              std::unique_ptr<VertexBuffer>& out) override {
        out.reset();
        Result r = state_->Check(NullCall::CreateVertexBuffer);
        Push(NullCall::CreateVertexBuffer, int(length), pool, usage);
        if (r != Result::Ok) return r;
        if (length == 0) return Result::InvalidCall;
        auto b = std::make_unique<CpuVertexBuffer>(link_, length, usage, fvf, pool);
        live_.insert(b.get());
        out = std::move(b);
        return Result::Ok;
    }

    Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, int pool,
                             std::unique_ptr<IndexBuffer>& out) override {
        out.reset();
        Result r = state_->Check(NullCall::CreateIndexBuffer);
        Push(NullCall::CreateIndexBuffer, int(length), pool, usage);
        if (r != Result::Ok) return r;
        // DrawIndexedPrimitive derives an index size of 4 or 2 bytes from the format, so nothing
        // but these two may get in.
        if (length == 0 || (format != FmtIndex16 && format != FmtIndex32)) return Result::InvalidCall;
        auto b = std::make_unique<CpuIndexBuffer>(link_, length, usage, format, pool);
        live_.insert(b.get());
        out = std::move(b);
        return Result::Ok;
    }

    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, int,
                                     std::unique_ptr<Surface>& out) override {
        out.reset();
        Result r = state_->Check(NullCall::CreateDepthStencilSurface);
        Push(NullCall::CreateDepthStencilSurface, int(width), int(height), format);
        if (r != Result::Ok) return r;
        if (width == 0 || height == 0 || !Contains(adapter_.depthFormats, format)) return Result::InvalidCall;
        // These surfaces are always in the default pool, so the caller must release them before
        // Reset. The last argument of the method is ignored.
        auto s = std::make_unique<CpuSurface>(link_, format, width, height, UsageDepthStencil, PoolDefault);
        live_.insert(s.get());
        out = std::move(s);
        return Result::Ok;
    }

    // Copies texels without scaling or format conversion. Rectangles are handled in order, so when
    // one is refused, those before it have already been copied.
    Result CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest, const Point* points) override {
        Result r = state_->Check(NullCall::CopyRects);
        NullEvent& e = Push(NullCall::CopyRects, 0, 0, count);
        e.name = source ? NameOf(source) : "";
        if (r != Result::Ok) return r;
        auto* s = dynamic_cast<CpuSurface*>(source);
        auto* d = dynamic_cast<CpuSurface*>(dest);
        // The casts also turn a null surface into null, so missing surfaces are refused here. A
        // copy within one surface is refused too.
        if (!s || !d || s == d) return Result::InvalidCall;
        SurfaceDesc sd = s->GetDesc(), dd = d->GetDesc();
        if (sd.format != dd.format || IsDepthFormat(sd.format)) return Result::InvalidCall;
        Rect whole{0, 0, static_cast<int32_t>(sd.width), static_cast<int32_t>(sd.height)};
        Point origin{};
        // Without rectangles the whole source is copied once, whatever count says.
        if (!rects) count = 1;
        for (uint32_t i = 0; i < count; ++i) {
            const Rect& rc = rects ? rects[i] : whole;
            // Without points a rectangle lands at its own left and top in the destination. With
            // neither, the whole source goes to 0, 0.
            const Point& p = points ? points[i] : (rects ? Point{rc.left, rc.top} : origin);
            // The destination takes its size from the source: {16, 8, 48, 24} copied to point 0, 4
            // covers {0, 4, 32, 20}.
            Rect to{p.x, p.y, p.x + (rc.right - rc.left), p.y + (rc.bottom - rc.top)};
            if (!ValidLockRect(&rc, sd.format, sd.width, sd.height) ||
                !ValidLockRect(&to, dd.format, dd.width, dd.height))
                return Result::InvalidCall;
            // Work is done in stored rows, not texel rows, because a DXT row holds blocks four
            // texels high. A DXT1 rectangle 16 texels high with its top at 8 is 4 stored rows
            // starting at row 2.
            uint32_t rows = RowCount(sd.format, static_cast<uint32_t>(rc.bottom - rc.top));
            uint32_t bytes = RowBytes(sd.format, static_cast<uint32_t>(rc.right - rc.left));
            uint32_t sy = RowCount(sd.format, static_cast<uint32_t>(rc.top));
            uint32_t dy = RowCount(dd.format, static_cast<uint32_t>(to.top));
            for (uint32_t y = 0; y < rows; ++y)
                std::memmove(d->Row(dy + y) + RowBytes(dd.format, static_cast<uint32_t>(to.left)),
                             s->Row(sy + y) + RowBytes(sd.format, static_cast<uint32_t>(rc.left)), bytes);
        }
        return Result::Ok;
    }

    // ---- frame ----
    Result BeginScene() override {
        Result r = state_->Check(NullCall::BeginScene);
        // Scenes do not nest: a second BeginScene before EndScene is refused, though still
        // recorded.
        if (r == Result::Ok && inScene_) r = Result::InvalidCall;
        Push(NullCall::BeginScene, 0, 0, 0);
        if (r == Result::Ok) inScene_ = true;
        return r;
    }

    Result EndScene() override {
        Result r = state_->Check(NullCall::EndScene);
        if (r == Result::Ok && !inScene_) r = Result::InvalidCall;
        Push(NullCall::EndScene, 0, 0, 0);
        if (r == Result::Ok) inScene_ = false;
        return r;
    }

    // Only the colour part has an effect, and only inside the viewport. Depth and stencil values
    // are recorded but written nowhere.
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        Result r = state_->Check(NullCall::Clear);
        NullEvent& e = Push(NullCall::Clear, static_cast<int>(flags), static_cast<int>(stencil), color);
        e.floats = {z};
        if (r != Result::Ok) return r;
        auto* t = dynamic_cast<CpuSurface*>(target_);
        if ((flags & ClearTarget) && t) FillViewport(*t, color);
        return Result::Ok;
    }

    Result SetViewport(const Viewport& vp) override {
        Result r = state_->Check(NullCall::SetViewport);
        NullEvent& e = Push(NullCall::SetViewport, 0, 0, 0);
        // Recorded before the fit test, so the event shows what was asked for, even when the
        // viewport is refused and the old one stays.
        e.floats = {float(vp.x), float(vp.y), float(vp.width), float(vp.height), vp.minZ, vp.maxZ};
        if (r != Result::Ok) return r;
        if (!ViewportFitsTarget(vp, target_->GetDesc())) return Result::InvalidCall;
        viewport_ = vp;
        return Result::Ok;
    }

    Result GetViewport(Viewport& out) const override {
        out = viewport_;
        return Result::Ok;
    }

    // The rectangle is checked and recorded but not stored, so it does not limit Clear. An empty
    // rectangle, with equal sides, is accepted; only an inverted one is refused.
    Result SetScissorRect(const Rect* rect) override {
        Result r = state_->Check(NullCall::SetScissorRect);
        NullEvent& e = Push(NullCall::SetScissorRect, rect ? 1 : 0, 0, 0);
        if (rect) e.floats = {float(rect->left), float(rect->top), float(rect->right), float(rect->bottom)};
        if (r != Result::Ok) return r;
        if (rect && (rect->left > rect->right || rect->top > rect->bottom)) return Result::InvalidCall;
        return Result::Ok;
    }

    Result SetTransform(int type, const Matrix& m) override {
        Result r = state_->Check(NullCall::SetTransform);
        NullEvent& e = Push(NullCall::SetTransform, type, 0, 0);
        // The 16 floats are stored row by row, so element r * 4 + c is m[r][c] and a translation
        // sits at 12 to 14.
        e.floats.assign(&m.m[0][0], &m.m[0][0] + 16);
        if (r != Result::Ok) return r;
        int slot = TransformSlot(type);
        if (slot < 0) return Result::InvalidCall;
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
        Result r = state_->Check(NullCall::SetRenderState);
        Push(NullCall::SetRenderState, state, 0, value);
        if (r != Result::Ok) return r;
        // Only the index is checked; any value is stored and can be read back with GetRenderState.
        if (state < 0 || state >= RenderStateCount) return Result::InvalidCall;
        renderStates_[state] = value;
        return Result::Ok;
    }

    Result GetRenderState(int state, uint32_t& out) const override {
        if (state < 0 || state >= RenderStateCount) return Result::InvalidCall;
        out = renderStates_[state];
        return Result::Ok;
    }

    Result SetTextureStageState(int stage, int type, uint32_t value) override {
        Result r = state_->Check(NullCall::SetTextureStageState);
        Push(NullCall::SetTextureStageState, stage, type, value);
        if (r != Result::Ok) return r;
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
        Result r = state_->Check(NullCall::SetTexture);
        NullEvent& e = Push(NullCall::SetTexture, stage, 0, texture ? 1 : 0);
        // The name is copied into the event, so the record stays readable after the texture is
        // gone.
        e.name = texture ? texture->GetName() : "";
        if (r != Result::Ok) return r;
        if (stage < 0 || stage >= MaxStages) return Result::InvalidCall;
        // A bare pointer without ownership; ForgetResource sets it back to null when the texture
        // goes away.
        textures_[stage] = texture;
        return Result::Ok;
    }

    Result CreateVertexShader(uint32_t fvf, const ShaderProgram& program, uint32_t& handle) override {
        Result r = state_->Check(NullCall::CreateVertexShader);
        Push(NullCall::CreateVertexShader, 0, 0, fvf);
        if (r != Result::Ok) return r;
        // The vertex format serves only for this check and the event; it is not kept with the
        // program. On failure handle is left untouched.
        if (FvfStride(fvf) == 0 || program.code.empty()) return Result::InvalidCall;
        handle = nextShader_;
        // Handles run 0x80000001, 0x80000003 and so on. A deleted handle is not handed out again,
        // so a stale one fails in SetVertexShader instead of selecting another program.
        nextShader_ += 2;
        shaders_[handle] = program;
        return Result::Ok;
    }

    Result DeleteVertexShader(uint32_t handle) override {
        Result r = state_->Check(NullCall::DeleteVertexShader);
        Push(NullCall::DeleteVertexShader, 0, 0, handle);
        if (r != Result::Ok) return r;
        if (shaders_.erase(handle) == 0) return Result::InvalidCall;
        // Deleting the bound shader unbinds it, so later draws do not record a dead handle.
        if (shader_ == handle) shader_ = 0;
        return Result::Ok;
    }

    Result SetVertexShader(uint32_t fvfOrHandle) override {
        Result r = state_->Check(NullCall::SetVertexShader);
        Push(NullCall::SetVertexShader, 0, 0, fvfOrHandle);
        if (r != Result::Ok) return r;
        // One number carries either a shader handle, which must be one of shaders_, or a vertex
        // format, which must describe a vertex of nonzero size.
        if (IsShaderHandle(fvfOrHandle) ? !shaders_.count(fvfOrHandle) : FvfStride(fvfOrHandle) == 0)
            return Result::InvalidCall;
        shader_ = fvfOrHandle;
        return Result::Ok;
    }

    Result SetVertexShaderConstant(int reg, const float* values, int count) override {
        Result r = state_->Check(NullCall::SetVertexShaderConstant);
        NullEvent& e = Push(NullCall::SetVertexShaderConstant, reg, count, 0);
        // count is tested before the copy, because values is read for 4 * count floats. The event
        // keeps them even when reg is refused below.
        if (values && count > 0 && count <= MaxShaderConstants) e.floats.assign(values, values + 4 * count);
        if (r != Result::Ok) return r;
        if (!values || reg < 0 || count <= 0 || reg + count > MaxShaderConstants) return Result::InvalidCall;
        std::memcpy(constants_[reg], values, sizeof(float) * 4 * count);
        return Result::Ok;
    }

    Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t stride) override {
        Result r = state_->Check(NullCall::SetStreamSource);
        Push(NullCall::SetStreamSource, stream, 0, stride);
        if (r != Result::Ok) return r;
        if (stream != 0) return Result::InvalidCall;
        stream_ = buffer;
        // Without a buffer the stride becomes 0, which the draw methods also refuse.
        stride_ = buffer ? stride : 0;
        return Result::Ok;
    }

    Result SetIndices(IndexBuffer* buffer, uint32_t baseVertex) override {
        Result r = state_->Check(NullCall::SetIndices);
        Push(NullCall::SetIndices, 0, 0, baseVertex);
        if (r != Result::Ok) return r;
        indices_ = buffer;
        baseVertex_ = buffer ? baseVertex : 0;
        return Result::Ok;
    }

    // Counted in every case, but an event is pushed only for a draw that passes the checks, so the
    // record holds no refused draws. A draw of nothing succeeds without an event.
    Result DrawPrimitive(int type, uint32_t startVertex, uint32_t primitiveCount) override {
        Result r = state_->Check(NullCall::DrawPrimitive);
        if (r != Result::Ok) return r;
        if (IsDrawOfNothing(type, primitiveCount)) return Result::Ok;
        uint32_t n = VertexCount(type, primitiveCount);
        // The cast gives null when no stream is bound. A buffer that is still locked cannot be
        // drawn from.
        auto* vb = dynamic_cast<CpuVertexBuffer*>(stream_);
        if (!vb || n == 0 || stride_ == 0 || vb->IsLockedBuffer() ||
            (uint64_t(startVertex) + n) * stride_ > vb->Data().size())
            return Result::InvalidCall;
        NullEvent& e = Push(NullCall::DrawPrimitive, 0, 0, shader_);
        NullDrawInfo& d = e.draw;
        FillDraw(d, type, primitiveCount);
        d.startVertex = startVertex;
        d.vertexCount = n;
        // Copies the bytes of the vertices used, so later writes to the buffer do not alter the
        // record. With startVertex 12, 6 vertices and a stride of 24, these are bytes 288 up to
        // 432.
        if (state_->recordDraws)
            d.vertices.assign(vb->Data().begin() + size_t(startVertex) * stride_,
                              vb->Data().begin() + size_t(startVertex + n) * stride_);
        return Result::Ok;
    }

    // The same policy as DrawPrimitive, with two ranges to check: the indices read from the index
    // buffer, and the vertices the caller declares through minIndex and vertexCount.
    Result DrawIndexedPrimitive(int type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                uint32_t primitiveCount) override {
        Result r = state_->Check(NullCall::DrawIndexedPrimitive);
        if (r != Result::Ok) return r;
        if (IsDrawOfNothing(type, primitiveCount)) return Result::Ok;
        uint32_t n = VertexCount(type, primitiveCount);
        auto* vb = dynamic_cast<CpuVertexBuffer*>(stream_);
        auto* ib = dynamic_cast<CpuIndexBuffer*>(indices_);
        if (!vb || !ib || n == 0 || stride_ == 0 || vb->IsLockedBuffer() || ib->IsLockedBuffer()) return Result::InvalidCall;
        uint32_t isize = ib->GetFormat() == FmtIndex32 ? 4 : 2;
        // The sum is taken in 64 bits, so a huge startIndex cannot wrap around and pass the test.
        if ((uint64_t(startIndex) + n) * isize > ib->Data().size()) return Result::InvalidCall;
        // Indices are relative to baseVertex_: with base 100, minIndex 4 and vertexCount 8, the
        // draw uses vertices 104 to 111 and the buffer must hold at least 112.
        uint64_t first = uint64_t(baseVertex_) + minIndex;
        if ((first + vertexCount) * stride_ > vb->Data().size()) return Result::InvalidCall;
        NullEvent& e = Push(NullCall::DrawIndexedPrimitive, 0, 0, shader_);
        NullDrawInfo& d = e.draw;
        FillDraw(d, type, primitiveCount);
        d.minIndex = minIndex;
        d.vertexCount = vertexCount;
        d.startIndex = startIndex;
        for (uint32_t i = 0; i < n; ++i) {
            // Zeroed first, because a 16-bit index fills only two of the four bytes; on a
            // little-endian machine these are the low ones.
            uint32_t v = 0;
            std::memcpy(&v, ib->Data().data() + size_t(startIndex + i) * isize, isize);
            // An index outside the declared range reads vertices the draw did not promise: refuse it.
            if (v < minIndex || v >= minIndex + vertexCount) {
                // The event was pushed before the scan so that indices could be collected in it.
                // Taking it back keeps refused draws out of the record; e and d must not be used
                // after this.
                state_->record.pop_back();
                return Result::InvalidCall;
            }
            // Stored as read, without baseVertex_. As the saved vertices begin at first, the
            // vertex of index v is at (v - minIndex) * stride in them.
            if (state_->recordDraws) d.indices.push_back(v);
        }
        if (state_->recordDraws)
            d.vertices.assign(vb->Data().begin() + size_t(first) * stride_,
                              vb->Data().begin() + size_t(first + vertexCount) * stride_);
        return Result::Ok;
    }

private:
    // Maps the three supported transforms to places in transforms_; -1 makes SetTransform and
    // GetTransform refuse any other type.
    static int TransformSlot(int type) {
        switch (type) {
        case TransformView: return 0;
        case TransformProjection: return 1;
        case TransformWorld: return 2;
        default: return -1;
        }
    }

    // Copies the bindings in force at the time of the draw, since later Set calls change them.
    void FillDraw(NullDrawInfo& d, int type, uint32_t prims) const {
        d.primitive = type;
        d.primitiveCount = prims;
        d.baseVertex = baseVertex_;
        d.shader = shader_;
        d.stride = stride_;
    }

    // Appends an event and returns it for the caller to complete. The reference is to the last
    // entry of the record, so it should be filled in before another event is pushed.
    NullEvent& Push(NullCall call, int a, int b, uint32_t value) {
        NullEvent e;
        e.call = call;
        e.a = a;
        e.b = b;
        e.value = value;
        state_->record.push_back(std::move(e));
        return state_->record.back();
    }

    // A texture level is reported under the name of its texture, found by a search through the
    // live resources. A surface that belongs to none of them gives its own name.
    std::string NameOf(Surface* s) const {
        if (s == backBuffer_.get()) return "backbuffer";
        for (Resource* r : live_)
            if (auto* t = dynamic_cast<Texture*>(r); t && IsLevelOf(s, t)) return t->GetName();
        return s->GetName();
    }

    // True also when r is the surface itself, so one test covers both separate surfaces and
    // texture levels.
    static bool IsLevelOf(Surface* s, Resource* r) {
        if (s == r) return true;
        auto* t = dynamic_cast<Texture*>(r);
        if (!t) return false;
        for (uint32_t i = 0; i < t->GetLevelCount(); ++i)
            if (t->GetSurfaceLevel(i) == s) return true;
        return false;
    }

    // Asks by kind of resource, as the pool is read differently for textures, buffers and
    // surfaces.
    static bool IsDefaultPool(Resource* r) {
        if (auto* t = dynamic_cast<CpuTexture*>(r)) return t->GetPool() == PoolDefault;
        if (auto* v = dynamic_cast<VertexBuffer*>(r)) return v->GetPool() == PoolDefault;
        if (auto* i = dynamic_cast<IndexBuffer*>(r)) return i->GetPool() == PoolDefault;
        if (auto* s = dynamic_cast<Surface*>(r)) return s->GetDesc().pool == PoolDefault;
        return false;
    }

    void FillViewport(CpuSurface& s, uint32_t color) {
        SurfaceDesc d = s.GetDesc();
        int bpp = BytesPerPixel(d.format);
        // Formats without a whole number of bytes per pixel cannot be filled texel by texel and
        // are left as they are.
        if (bpp == 0) return;
        uint32_t texel = PackTexel(d.format, color);
        // The viewport can be larger than the surface after ForgetResource has switched to the
        // back buffer. With a viewport 2048 wide on a back buffer of 800, x1 is 800 and the rows
        // are not overrun.
        uint32_t x1 = std::min(d.width, viewport_.x + viewport_.width);
        uint32_t y1 = std::min(d.height, viewport_.y + viewport_.height);
        for (uint32_t y = viewport_.y; y < y1; ++y)
            for (uint32_t x = viewport_.x; x < x1; ++x)
                std::memcpy(s.Row(y) + size_t(x) * bpp, &texel, bpp);
    }

    // Builds the device's own surfaces and binds them. The defaults are written into the caller's
    // params before they are copied, so both sides know the real size and format.
    void MakeSurfaces(PresentParams& params) {
        if (params.backBufferWidth == 0) params.backBufferWidth = 800;
        if (params.backBufferHeight == 0) params.backBufferHeight = 600;
        if (params.backBufferFormat == FmtUnknown) params.backBufferFormat = FmtX8R8G8B8;
        params_ = params;
        backBuffer_ = std::make_unique<CpuSurface>(link_, params.backBufferFormat, params.backBufferWidth,
                                                   params.backBufferHeight, UsageRenderTarget, PoolDefault);
        backBuffer_->SetOwned(true);
        backBuffer_->SetName("backbuffer");
        autoDepth_.reset();
        if (params.enableAutoDepthStencil) {
            autoDepth_ = std::make_unique<CpuSurface>(link_, params.autoDepthStencilFormat, params.backBufferWidth,
                                                      params.backBufferHeight, UsageDepthStencil, PoolDefault);
            autoDepth_->SetOwned(true);
        }
        // The old surfaces are gone by now, so both pointers must be renewed together with the
        // viewport.
        target_ = backBuffer_.get();
        depth_ = autoDepth_.get();
        viewport_ = Viewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    }

    // Returns bindings and states to their defaults. It depends on params_, because the render
    // state defaults differ with an automatic depth surface.
    void ResetStates() {
        for (int s = 0; s < RenderStateCount; ++s) renderStates_[s] = DefaultRenderState(s, params_.enableAutoDepthStencil);
        for (int st = 0; st < MaxStages; ++st)
            for (int t = 0; t < StageStateCount; ++t) stageStates_[st][t] = DefaultStageState(st, t);
        for (Matrix& m : transforms_) m = Matrix{};
        std::memset(constants_, 0, sizeof constants_);
        for (Texture*& t : textures_) t = nullptr;
        stream_ = nullptr;
        indices_ = nullptr;
        stride_ = baseVertex_ = 0;
        shader_ = 0;
        // Programs do not survive a Reset and must be created again. nextShader_ runs on, so
        // handles from before the Reset remain invalid.
        shaders_.clear();
        inScene_ = false;
    }

    // Shared with the NullSystem, so the record and the call counts outlast the device and carry
    // on with the next one.
    std::shared_ptr<NullState> state_;
    NullAdapter adapter_;
    DeviceLinkPtr link_;
    PresentParams params_;
    std::unique_ptr<CpuSurface> backBuffer_, autoDepth_;
    // Neither pointer owns its surface. target_ always has a surface once the constructor is done;
    // depth_ may be null.
    Surface* target_ = nullptr;
    Surface* depth_ = nullptr;
    // Resources made by this device and not yet passed to ForgetResource; the set does not own
    // them.
    std::set<Resource*> live_;
    Viewport viewport_;
    uint32_t renderStates_[RenderStateCount] = {};
    uint32_t stageStates_[MaxStages][StageStateCount] = {};
    Matrix transforms_[3];
    float constants_[MaxShaderConstants][4] = {};
    Texture* textures_[MaxStages] = {};
    VertexBuffer* stream_ = nullptr;
    IndexBuffer* indices_ = nullptr;
    uint32_t stride_ = 0, baseVertex_ = 0, shader_ = 0;
    std::map<uint32_t, ShaderProgram> shaders_;
    uint32_t nextShader_ = 0x80000001u;
    // The next entry of the script's cooperativeLevels. Reset does not rewind it, so one list can
    // describe several losses.
    size_t coopIndex_ = 0;
    bool inScene_ = false;
    bool lost_ = false;
};

}  // namespace

NullSystem::NullSystem(std::shared_ptr<NullState> state) : state_(std::move(state)) {}

// The one range check for adapter numbers: null makes the callers answer InvalidCall, or 0 for a
// count. The pointer leads into the script's own list.
const NullAdapter* NullSystem::Adapter(uint32_t adapter) const {
    return adapter < state_->script.adapters.size() ? &state_->script.adapters[adapter] : nullptr;
}

uint32_t NullSystem::GetAdapterCount() const { return static_cast<uint32_t>(state_->script.adapters.size()); }

Result NullSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier& out) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    out = a->identifier;
    return Result::Ok;
}

Result NullSystem::GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    out = a->desktop;
    return Result::Ok;
}

uint32_t NullSystem::GetAdapterModeCount(uint32_t adapter) const {
    const NullAdapter* a = Adapter(adapter);
    return a ? static_cast<uint32_t>(a->modes.size()) : 0;
}

Result NullSystem::EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode& out) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a || mode >= a->modes.size()) return Result::InvalidCall;
    out = a->modes[mode];
    return Result::Ok;
}

Result NullSystem::GetDeviceCaps(uint32_t adapter, Caps& out) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    out = a->caps;
    return Result::Ok;
}

// The back buffer must have the display format, with FmtUnknown standing for the same. The
// windowed flag makes no difference.
Result NullSystem::CheckDeviceType(uint32_t adapter, uint32_t displayFormat, uint32_t backBufferFormat,
                                   bool) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    for (const DisplayMode& m : a->modes)
        if (m.format == displayFormat && (backBufferFormat == displayFormat || backBufferFormat == FmtUnknown))
            return Result::Ok;
    return Result::NotAvailable;
}

// A depth usage selects the depth list and any other usage the texture list. The display format is
// ignored.
Result NullSystem::CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t usage, uint32_t format) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    bool ok = (usage & UsageDepthStencil) ? Contains(a->depthFormats, format) : Contains(a->textureFormats, format);
    return ok ? Result::Ok : Result::NotAvailable;
}

// Looks only at the depth format, in the same list CreateDevice consults, so a format accepted
// here is also accepted there.
Result NullSystem::CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t, uint32_t depthFormat) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    return Contains(a->depthFormats, depthFormat) ? Result::Ok : Result::NotAvailable;
}

Result NullSystem::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, bool, int samples) const {
    const NullAdapter* a = Adapter(adapter);
    if (!a) return Result::InvalidCall;
    // 0 means no multisampling and is available on any adapter; 1 is refused, since real sample
    // counts begin at 2.
    if (samples == 0) return Result::Ok;
    return samples >= 2 && samples <= 16 && samples <= a->maxMultiSample ? Result::Ok : Result::NotAvailable;
}

// The script is asked before the adapter is looked up, so attempts on a bad adapter number are
// counted too. The device takes a copy of the adapter, and its constructor fills the zero fields
// of params.
Result NullSystem::CreateDevice(uint32_t adapter, uint32_t, PresentParams& params, std::unique_ptr<Device>& out) {
    out.reset();
    Result r = state_->Check(NullCall::CreateDevice);
    const NullAdapter* a = Adapter(adapter);
    if (r != Result::Ok) return r;
    if (!a) return Result::InvalidCall;
    // Checked here because MakeSurfaces builds the depth surface without testing its format.
    if (params.enableAutoDepthStencil && !Contains(a->depthFormats, params.autoDepthStencilFormat))
        return Result::InvalidCall;
    out = std::make_unique<NullDevice>(state_, *a, params);
    return Result::Ok;
}

// Guarantees at least one adapter, so an empty script gives a system that works. The script is
// moved into the state, where the system and its devices read it.
std::unique_ptr<NullSystem> CreateNullSystem(NullScript script) {
    if (script.adapters.empty()) script.adapters.push_back(MakeDefaultNullAdapter());
    auto state = std::make_shared<NullState>();
    state->script = std::move(script);
    return std::make_unique<NullSystem>(std::move(state));
}

}  // namespace gfx
