// The device life cycle and its mode changes and resets.
#include "graphics/graphics_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/object_material.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_shaders.h"
#include "platform/system/files.h"

DeviceState gDeviceState;
GraphicsServices gGraphicsServices;
ModeChangeState gModeChange;

namespace {

// Why the device could not be made goes to the terminal: the start-up message box can only say that it failed.
GraphicsSystemFactory gFactory = [] {
    std::string error;
    auto system = gfx::CreateGlSystem(&error);
    if (!system) std::fprintf(stderr, "graphics: %s\n", error.c_str());
    return system;
};

// One row per depth class, each naming the same six formats in order of preference.
// ChooseDepthFormat takes the row of the wished class and keeps the first format the adapter
// accepts, so a wish for class 2 tries the 24-bit formats, then 32, 16 and 15 bits.
constexpr uint32_t DepthRows[4][6] = {
    {gfx::FmtD15S1, gfx::FmtD16, gfx::FmtD24X8, gfx::FmtD24S8, gfx::FmtD24X4S4, gfx::FmtD32},
    {gfx::FmtD16, gfx::FmtD24X8, gfx::FmtD24S8, gfx::FmtD24X4S4, gfx::FmtD32, gfx::FmtD15S1},
    {gfx::FmtD24X8, gfx::FmtD24S8, gfx::FmtD24X4S4, gfx::FmtD32, gfx::FmtD16, gfx::FmtD15S1},
    {gfx::FmtD32, gfx::FmtD24X8, gfx::FmtD24S8, gfx::FmtD24X4S4, gfx::FmtD16, gfx::FmtD15S1},
};

// The result indexes both DepthRows and depthAvailable, so it must stay within 0 to 3. The three
// 24-bit formats share class 2 through the default case.
int DepthClassOf(uint32_t format) {
    switch (format) {
        case gfx::FmtD15S1: return 0;
        case gfx::FmtD16: return 1;
        case gfx::FmtD32: return 3;
        default: return 2;
    }
}

// Cross-multiplies to compare ratios without rounding. Class 0 is 4:3 or 5:4, class 1 is three
// such screens side by side, class 2 is the rest: 1024x768 gives 3072 == 3072 and class 0,
// 3840x1024 gives 15360 == 15360 and class 1, 1920x1080 matches neither and is class 2.
uint8_t AspectClass(int w, int h) {
    if (w * 3 == h * 4 || w * 4 == h * 5) return 0;
    if (w * 3 == h * 12 || w * 4 == h * 15) return 1;
    return 2;
}

bool Is16Bit(uint32_t f) { return f == gfx::FmtR5G6B5 || f == gfx::FmtX1R5G5B5; }

// False when no service is installed, so callers must give w and h a usable value first or test
// the result.
bool ClientSize(int& w, int& h) { return gGraphicsServices.clientSize && gGraphicsServices.clientSize(w, h); }

void SetShaderDefaults() {
    if (!Dev()) return;
    const float c93[4] = {0.5f, 0.5f, 0.5f, 1.0f}, c95[4] = {0, 0, 0, 0}, c92[4] = {1, 1, 1, 1};
    Dev()->SetVertexShaderConstant(93, c93, 1);
    Dev()->SetVertexShaderConstant(95, c95, 1);
    Dev()->SetVertexShaderConstant(92, c92, 1);
}

// Notes the surfaces the device draws to by default. The pointers are borrowed: ReleaseForReset
// clears them before a Reset and RestoreAfterReset calls this again for the new surfaces.
void SaveTargets() {
    gDeviceState.savedTarget = Dev() ? Dev()->GetRenderTarget() : nullptr;
    gDeviceState.savedDepth = Dev() ? Dev()->GetDepthStencilSurface() : nullptr;
}

void QueueDefaultStates() {
    const uint32_t bias = gfx::FloatBits(gConfig.mip0);
    QueueTextureStageState(0, gfx::TssMipMapLodBias, bias);
    QueueTextureStageState(1, gfx::TssMipMapLodBias, bias);
    QueueRenderState(gfx::RsSpecularEnable, 0);
    QueueRenderState(gfx::RsCullMode, gfx::CullCCW);
    QueueRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
    QueueRenderState(gfx::RsLighting, 0);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    QueueRenderState(gfx::RsSrcBlend, gfx::BlendSrcAlpha);
    QueueRenderState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
    QueueRenderState(gfx::RsAlphaTestEnable, 0);
    QueueRenderState(gfx::RsAlphaRef, 128);
    QueueRenderState(gfx::RsAlphaFunc, gfx::CmpGreaterEqual);
    QueueRenderState(gfx::RsFillMode, 3);
    QueueRenderState(gfx::RsZEnable, 1);
    for (int s : {int(gfx::RsStencilEnable), 47 /* edge antialias */, int(gfx::RsClipPlaneEnable),
                  int(gfx::RsVertexBlend), int(gfx::RsIndexedVertexBlendEnable), int(gfx::RsFogEnable)})
        QueueRenderState(s, 0);
    QueueRenderState(gfx::RsClipping, 1);
    QueueRenderState(gfx::RsDitherEnable, 1);
    QueueRenderState(gfx::RsTextureFactor, 0xFFFFFFFFu);
    if (gDeviceState.haze) {
        gFog.enabled = 1;
        SetFogMode(1);
    }
    QueueTextureStageState(0, gfx::TssColorOp, gfx::TopModulate);
    QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
    QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
    QueueTextureStageState(0, gfx::TssAlphaOp, gfx::TopModulate);
    QueueTextureStageState(0, gfx::TssAlphaArg1, gfx::TaTexture);
    QueueTextureStageState(0, gfx::TssAlphaArg2, gfx::TaDiffuse);
    // Stage 0 alone is active, multiplying texture by vertex colour; stages 1 to 3 are switched
    // off. Every stage still gets its filters and reads the texture coordinate set of its own
    // number, so a later user need only set its operations.
    for (int st = 0; st < 4; ++st) {
        QueueTextureStageState(st, gfx::TssMinFilter, gfx::FilterLinear);
        QueueTextureStageState(st, gfx::TssMagFilter, gfx::FilterLinear);
        QueueTextureStageState(st, gfx::TssMipFilter, gfx::FilterPoint);
        QueueTextureStageState(st, gfx::TssTexCoordIndex, uint32_t(st));
        if (st > 0) {
            QueueTextureStageState(st, gfx::TssColorOp, gfx::TopDisable);
            QueueTextureStageState(st, gfx::TssAlphaOp, gfx::TopDisable);
        }
    }
    FlushRenderStates();
}

}  // namespace

// Read only by PreinitGraphics, so install it before that runs. With an empty factory
// PreinitGraphics returns PreinitNoDevice.
void SetGraphicsSystemFactory(GraphicsSystemFactory factory) { gFactory = std::move(factory); }

// Text beyond 511 characters is cut off, and without a log service the line is dropped.
void GfxLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (gGraphicsServices.log) gGraphicsServices.log(line);
}

// ---- pre-initialisation and enumeration ----

int PreinitGraphics(int mixedWish, int depthClass, int adapterIndex) {
    DeviceState& s = gDeviceState;
    // Once adapters are known a further call succeeds at once and ignores its arguments; only a
    // shut-down or a failed device creation returns the level to 0.
    if (s.initLevel != 0) return 0;
    s.system = gFactory ? gFactory() : nullptr;
    if (!s.system) return PreinitNoDevice;
    std::fill(std::begin(s.depthAvailable), std::end(s.depthAvailable), 0);
    s.mixedWish = mixedWish;
    // Must be set before the enumeration, which reads it as the wish and overwrites it with the
    // class it found.
    s.depthClass = depthClass;
    s.width = 800;
    s.height = 600;
    s.windowed = 1;
    if (EnumerateAdapters(adapterIndex) != 0) {
        s.system.reset();
        return PreinitNoModes;
    }
    s.initLevel = 1;
    return 0;
}

// Returns the first accepted format of the wished class's row, or 0 when the adapter takes none.
// It also moves s.depthClass to the class found, so the next call starts from there: with a wish
// of 2 and only FmtD16 accepted, the result is FmtD16 and the class becomes 1.
int ChooseDepthFormat(int ordinal, uint32_t displayFormat) {
    DeviceState& s = gDeviceState;
    const int row = std::clamp(s.depthClass, 0, 3);
    int result = 0;
    for (uint32_t candidate : DepthRows[row]) {
        if (s.system->CheckDeviceFormat(uint32_t(ordinal), displayFormat, gfx::UsageDepthStencil, candidate) !=
                gfx::Result::Ok ||
            s.system->CheckDepthStencilMatch(uint32_t(ordinal), displayFormat, displayFormat, candidate) !=
                gfx::Result::Ok)
            continue;
        // The loop goes on after the first match because every accepted class is to be marked
        // here, not just the chosen one.
        s.depthAvailable[DepthClassOf(candidate)] = 1;
        if (result == 0) result = int(candidate);
    }
    if (result) s.depthClass = DepthClassOf(uint32_t(result));
    return result;
}

// Fills s.adapters with those adapters that have at least one usable mode; s.system must exist.
// Entries are packed, so an index here can differ from the system's ordinal: if ordinal 0 has no
// valid mode, ordinal 1 sits in slot 0. Returns -1 when nothing is left.
int EnumerateAdapters(int requestedAdapter) {
    DeviceState& s = gDeviceState;
    gfx::System& sys = *s.system;
    const uint32_t count = sys.GetAdapterCount();
    GfxLog("number of adapters : %d", int(count));
    s.adapterCount = 0;
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        if (s.adapterCount >= MaxAdapters) break;  // a ninth adapter is never recorded
        EngineAdapter& a = s.adapters[s.adapterCount];
        a = EngineAdapter{};
        sys.GetAdapterIdentifier(ordinal, a.identifier);
        sys.GetAdapterDisplayMode(ordinal, a.desktop);
        std::vector<gfx::DisplayMode> candidates;
        // The desktop format goes first, so it is checked first below and has first say over the
        // depth class.
        std::vector<uint32_t> formats{a.desktop.format};
        auto has = [&](uint32_t w, uint32_t h, uint32_t f, uint32_t r) {
            for (const gfx::DisplayMode& m : candidates)
                if (m.width == w && m.height == h && m.format == f && m.refreshRate == r) return true;
            return false;
        };
        const uint32_t modes = sys.GetAdapterModeCount(ordinal);
        for (uint32_t i = 0; i < modes; ++i) {
            gfx::DisplayMode m;
            if (sys.EnumAdapterModes(ordinal, i, m) != gfx::Result::Ok) continue;
            if (m.width < 640 || m.height < 480) continue;
            if (has(m.width, m.height, m.format, m.refreshRate)) continue;
            candidates.push_back(m);
            // The first time a size and format turn up with a real refresh rate, a twin with rate
            // 0 is added. A size offered at 60 and 75 thus yields three entries: 0, 60 and 75.
            if (m.refreshRate != 0 && !has(m.width, m.height, m.format, 0))
                candidates.push_back(gfx::DisplayMode{m.width, m.height, 0, m.format});
            if (std::find(formats.begin(), formats.end(), m.format) == formats.end()) formats.push_back(m.format);
        }
        // Mode indices, gConfig.fullScreenModeIndex among them, count along this order, so
        // changing it changes which mode a stored index selects. Within one size the higher format
        // number comes first, then the lower refresh rate.
        std::sort(candidates.begin(), candidates.end(), [](const gfx::DisplayMode& x, const gfx::DisplayMode& y) {
            if (x.width != y.width) return x.width < y.width;
            if (x.height != y.height) return x.height < y.height;
            if (x.format != y.format) return x.format > y.format;
            return x.refreshRate < y.refreshRate;
        });
        sys.GetDeviceCaps(ordinal, a.caps);
        struct Usable {
            uint32_t format;
            int behaviour;
            int depth;
        };
        std::vector<Usable> usable;
        // A format is usable when the device type check passes and a depth format goes with it;
        // modes in other formats are dropped further down.
        for (uint32_t f : formats) {
            if (sys.CheckDeviceType(ordinal, f, f, false) != gfx::Result::Ok) continue;
            a.canRenderWindowed = (a.caps.caps2 & gfx::Caps2CanRenderWindowed) ? 1 : 0;
            int behaviour = 0;
            // The mask keeps the low word of the version, where 0x0101 stands for 1.1. Both this
            // and hardware transform and lighting are required before mixed processing is
            // considered.
            if ((a.caps.vertexShaderVersion & 0xFFFF) >= 0x0101 &&
                (a.caps.devCaps & gfx::DevCapsHwTransformAndLight)) {
                a.hardwareVertexProcessing = 1;
                if (s.mixedWish) behaviour = gfx::CreateMixedVertexProcessing;
            }
            // -1 means no wish. The first format accepted on the first adapter that has one
            // settles it, at 2 with hardware vertex processing or 1 without, and later adapters
            // inherit the outcome.
            if (s.depthClass == -1) s.depthClass = a.hardwareVertexProcessing ? 2 : 1;
            if (!behaviour) behaviour = gfx::CreateSoftwareVertexProcessing;
            const int depth = ChooseDepthFormat(int(ordinal), f);
            if (depth) usable.push_back({f, behaviour, depth});
        }
        // The sorted candidates form the outer loop so that a.modes keeps their order. The formats
        // in usable are distinct, so a candidate is added at most once.
        for (const gfx::DisplayMode& m : candidates) {
            for (const Usable& u : usable) {
                if (u.format != m.format) continue;
                EngineDisplayMode d;
                d.width = int(m.width);
                d.height = int(m.height);
                d.format = int(m.format);
                d.behaviour = u.behaviour;
                d.depthFormat = u.depth;
                d.aspectClass = AspectClass(d.width, d.height);
                d.is16Bit = Is16Bit(m.format) ? 1 : 0;
                d.refresh = uint8_t(m.refreshRate & 255);
                a.modes.push_back(d);
            }
        }
        if (!a.modes.empty()) {
            a.chosenMode = 0;
            GfxLog("adapter %d - valid modes : %d", int(ordinal), int(a.modes.size()));
            a.ordinal = int(ordinal);
            // The count moves on only for an adapter with modes; otherwise the next adapter reuses
            // the same slot.
            ++s.adapterCount;
        } else {
            GfxLog("adapter %d : no valid modes", int(ordinal));
            a = EngineAdapter{};
        }
    }
    if (s.adapterCount == 0) return -1;
    // The request counts recorded adapters, not system ordinals, and one out of range falls back
    // to the first.
    s.adapterIndex = requestedAdapter >= 0 && requestedAdapter < s.adapterCount ? requestedAdapter : 0;
    if (s.adapterCount > 1) GfxLog("using adapter : %d", s.adapterIndex);
    if (!s.adapters[s.adapterIndex].hardwareVertexProcessing) s.mixedWish = 0;
    return 0;
}

// Returns 1, after telling the user why, when windowed mode is impossible; 0 means go ahead, and
// is also the answer when no adapter is known.
int CannotGoToWindow() {
    EngineAdapter* a = CurrentEngineAdapter();
    if (!a) return 0;
    if (a->ordinal != 0) {
        ShowMessageLine(MessageKind::Hint, "Can't go to window - not using the primary adapter");
        return 1;
    }
    if (!a->canRenderWindowed) {
        ShowMessageLine(MessageKind::Hint, "This adapter can't render in windowed mode");
        return 1;
    }
    return 0;
}

// ---- device ----

void BuildPresentParameters(int lockable) {
    // Only fills s.present; the caller has to hand it to CreateDevice or Reset for it to take
    // effect. The size comes from s.width and s.height even in full screen, while the formats and
    // refresh rate come from the adapter and its chosen mode.
    DeviceState& s = gDeviceState;
    EngineAdapter* a = CurrentEngineAdapter();
    s.lockable = lockable;
    gfx::PresentParams p;
    const EngineDisplayMode* mode = a && !a->modes.empty() ? &a->modes[size_t(a->chosenMode)] : nullptr;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = mode ? uint32_t(mode->depthFormat) : gfx::FmtD16;
    p.windowed = s.windowed != 0;
    p.window = s.focusWindow;
    p.lockableBackBuffer = lockable != 0;
    // A client area of 0 by 0 would ask for an empty back buffer, so 8 is the least on either
    // side.
    p.backBufferWidth = uint32_t(std::max(s.width, 8));
    p.backBufferHeight = uint32_t(std::max(s.height, 8));
    // A window shares the desktop and so takes its format; full screen uses the format of the
    // chosen mode.
    p.backBufferFormat = s.windowed ? (a ? a->desktop.format : gfx::FmtX8R8G8B8)
                                    : (mode ? uint32_t(mode->format) : gfx::FmtX8R8G8B8);
    p.multiSampleType = 0;
    // Support depends on the format and on windowed or full screen, so it is checked on each
    // build. A refusal leaves multiSampleType at 0 but keeps s.multisample, and the wish is tried
    // again next time.
    if (s.multisample > 1 && a && s.system &&
        s.system->CheckDeviceMultiSampleType(uint32_t(a->ordinal), p.backBufferFormat, p.windowed, s.multisample) ==
            gfx::Result::Ok)
        p.multiSampleType = s.multisample;
    s.backBufferFormat = int(p.backBufferFormat);
    s.formatChanged = 1;
    // In a window both fields stay at the defaults of PresentParams, so the vertical sync setting
    // acts only in full screen.
    if (!s.windowed) {
        p.refreshRate = mode ? mode->refresh : 0;
        p.presentInterval = s.verticalSync ? gfx::PresentIntervalOne : gfx::PresentIntervalImmediate;
    }
    s.present = p;
}

// Brings the graphics up from whatever level they are at: 0 on success or when the device already
// exists, -1 on failure. The device must reach its final size before anything is created on it,
// which is why the size check comes ahead of the states, surfaces and batch buffers.
int CreateGraphicsDevice(void* window, int lockable, int modeIndex) {
    DeviceState& s = gDeviceState;
    if (s.initLevel == 2) return 0;
    if (s.initLevel == 0) {
        if (PreinitGraphics(1, s.depthClass, s.adapterIndex) != 0) return -1;
    }
    EngineAdapter* a = CurrentEngineAdapter();
    if (!a) return -1;
    s.focusWindow = window;
    // -1 keeps the mode already chosen; other values are clamped, so 50 in a list of 20 gives 19.
    // The upper bound cannot drop below 0, since only adapters with modes are recorded.
    if (modeIndex != -1) a->chosenMode = std::clamp(modeIndex, 0, int(a->modes.size()) - 1);
    BuildPresentParameters(lockable);
    const uint32_t behaviour = uint32_t(a->modes[size_t(a->chosenMode)].behaviour);
    if (s.system->CreateDevice(uint32_t(a->ordinal), behaviour, s.present, s.device) != gfx::Result::Ok) {
        GfxLog("Can't Create Device");
        // Going back to level 0 makes the next attempt build the system and enumerate the adapters
        // afresh.
        s.device.reset();
        s.system.reset();
        s.initLevel = 0;
        return -1;
    }
    int cw = 0, ch = 0;
    // The window may have come out at another size than asked for, and the back buffer has to
    // follow it. No ReleaseForReset is needed here because no resources have been made on the
    // device yet.
    if (ClientSize(cw, ch) && (cw != s.width || ch != s.height)) {
        s.width = cw;
        s.height = ch;
        BuildPresentParameters(lockable);
        s.device->Reset(s.present);
    }
    if (gfx::Surface* back = s.device->GetBackBuffer()) s.backBufferDesc = back->GetDesc();
    SaveTargets();
    s.caps = a->caps;
    LoadStateCache();
    QueueDefaultStates();
    SetShaderDefaults();
    s.inScene = false;
    ClearStageBindings();
    CreateBlockSurfaces();
    DefaultMaterial();
    SetViewportArea(0, 0, 0, 0);
    SetProjection(1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    ResetWorldTransform();
    CreateBatchBuffers();
    // Set last, so that level 2 means the device and its default resources are all in place.
    s.initLevel = 2;
    return 0;
}

// Returns 1 on success and 0 on failure, unlike CreateGraphicsDevice. PreinitGraphics should have
// run before: at level 0 CreateGraphicsDevice runs it, and that sets the size to 800x600 and
// windowed to 1 over the values stored here.
int InitialiseGraphics() {
    DeviceState& s = gDeviceState;
    // While the flag is held, GoFullScreen, GoToWindow and ResizeWindow leave the device alone, so
    // a window event during creation cannot start a second mode change.
    gModeChange.flag = 1;
    if (gModeChange.savedWidth > 0 && gModeChange.savedHeight > 0) {
        s.width = gModeChange.savedWidth;
        s.height = gModeChange.savedHeight;
    }
    s.windowed = gConfig.startWindowed ? 1 : 0;
    s.multisample = gConfig.antialiasing;
    s.haze = gConfig.hazeEffect;
    s.verticalSync = gConfig.verticalSync;
    s.testShadows = gConfig.testShadows;
    if (CreateGraphicsDevice(s.focusWindow, 0, gConfig.fullScreenModeIndex) != 0) {
        GfxLog("Could not initialise Korvane");
        gModeChange.flag = 0;
        return 0;
    }
    ReportScreenSize("initialise graphics");
    // Until a screen layout sets its own mapping, screen units cover the whole target.
    Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
    if (gGraphicsServices.layOutScreens) gGraphicsServices.layOutScreens();
    gModeChange.flag = 0;
    if (gGraphicsServices.raiseWindow) gGraphicsServices.raiseWindow();
    return 1;
}

// Frees what was built on the device while the device itself stays. Pass nonzero when drawing is
// to continue, which also makes new batch buffers.
void ReleaseGraphicsResources(int recreateBatches) {
    FinishScene();
    FreeAllMeshes();  // before the buffers they hold
    ReleaseBatchBuffers();
    FreeAllMaterials(recreateBatches != 0);
    FreeAllTextures();
    ForgetBuiltIns();
    FreeAllVertexBuffers();
    FreeAllIndexBuffers();
    ReleaseDepthSurfaces();
    // Comes after the calls that free all vertex and index buffers, so the new batch buffers are
    // not made in the middle of that.
    if (recreateBatches) CreateBatchBuffers();
}

// Undoes either level: at 1 there is only the system and the adapter list to drop, at 2 the
// resources go first, while the device they belong to still exists. The device is then released
// before the system that made it. A second call does nothing.
void ShutdownGraphics() {
    DeviceState& s = gDeviceState;
    if (s.initLevel == 0) return;
    for (EngineAdapter& a : s.adapters) a.modes.clear();
    if (s.device) {
        ReleaseGraphicsResources(0);
        EndRenderToTexture();
        DeleteVertexShaders();
        FlushRenderStates();
        UnloadStateCache();
    }
    s.savedTarget = s.savedDepth = nullptr;
    ResetObjectMaterialLookup();
    s.device.reset();
    s.system.reset();
    s.adapterCount = 0;
    s.inScene = false;
    s.initLevel = 0;
}

void KillGraphics() {
    // The old flag is put back rather than cleared, so a call from within a mode change does not
    // end that change's hold.
    const int held = gModeChange.flag;
    gModeChange.flag = 1;
    ShutdownGraphics();
    gModeChange.flag = held;
}

// ---- card_cfg.txt ----

bool LoadCardConfigFile(CardConfig& card, const char* path) {
    std::vector<uint8_t> bytes;
    // False means only that the file could not be read. Keys that are absent leave their fields in
    // card as they were.
    if (!platform::ReadWholeFile(path, bytes)) return false;
    static const CfgKey Keys[3] = {{"Adapter Select ", CfgKind::Int, 0}, {"Adapter Name ", CfgKind::Text, 0},
                                   {"ZBD Select ", CfgKind::Int, 0}};
    KeyWindow window;
    // Feeds the file through a sliding window one byte at a time, so a key is recognised at the
    // byte that completes it. 3, the number of keys, stands for no match.
    for (size_t i = 0; i < bytes.size(); ++i) {
        window.Push(char(bytes[i]));
        const int k = MatchCfgKey(window, Keys, 3);
        if (k == 3 || k == 1) continue;  // the name is written for the user only
        std::string value;
        // The value is the rest of the line: for "Adapter Select 2" it is "2" and the adapter
        // becomes 2. A value without digits reads as 0.
        size_t j = i + 1;
        while (j < bytes.size() && bytes[j] != '\n' && bytes[j] != '\r') value += char(bytes[j++]);
        const long v = std::strtol(value.c_str(), nullptr, 10);
        if (k == 0) card.adapter = int(std::clamp(v, 0L, 7L));
        if (k == 2) card.mode = int(std::clamp(v, -1L, 3L));
        // Resumes at the line end, allowing for the loop's own increment, with an empty window so
        // that no text from before the value can count towards the next key.
        i = j > 0 ? j - 1 : j;
        window = KeyWindow{};
    }
    return true;
}

bool SaveCardConfigFile(const CardConfig& card, const char* path) {
    const EngineAdapter* a = CurrentEngineAdapter();
    char text[800];
    // The labels must match the keys in LoadCardConfigFile, including the space before the value.
    // The name is that of the adapter in use, or the one in card when none has been enumerated.
    const int n = std::snprintf(text, sizeof text, "Adapter Select %d\nAdapter Name %s\nZBD Select %d\n",
                                card.adapter, a ? a->identifier.description : card.description, card.mode);
    // snprintf returns the length the full text would have had, so it is capped at the 799
    // characters that fit; a negative result means failure and nothing is written.
    return n > 0 && platform::AtomicWriteFile(path, text, size_t(std::min<int>(n, sizeof text - 1)));
}

// ---- mode changes and resets ----

void ReportScreenSize(const char* step) {
    const DeviceState& s = gDeviceState;
    // The mode change functions store the size they expect beforehand, so the message appears only
    // when the device ended up at another one. Expecting 1024x768 and getting 1024x740 reports
    // once and stores the new size.
    if (s.width != gModeChange.savedWidth || s.height != gModeChange.savedHeight) {
        ShowMessageLine(MessageKind::Failure, "Screen dimensions changed : %s", step);
        gModeChange.savedWidth = s.width;
        gModeChange.savedHeight = s.height;
    }
}

// First half of every reset of a device in use; RestoreAfterReset is the second, and drawing must
// wait until both have run. Only things that cannot outlive a Reset are given up, so other
// textures and static buffers stay.
void ReleaseForReset() {
    FinishScene();
    // Has to precede the next line, since the saved surfaces are what drawing into a texture
    // returns to.
    EndRenderToTexture();
    gDeviceState.savedTarget = gDeviceState.savedDepth = nullptr;
    ReleaseDepthSurfaces();
    ReleaseDynamicIndexBuffers();
    ReleaseDynamicVertexBuffers();
    ReleaseDefaultPoolTextures();
    DeleteVertexShaders();
}

void RestoreAfterReset() {
    // A Reset puts the device's states back to their defaults, so the cached ones are sent again.
    ResendStateCache();
    RecreateDynamicIndexBuffers();
    RecreateDynamicVertexBuffers();
    RestoreDefaultPoolTextures();
    CreateBlockSurfaces();
    ForgetVertexShader();
    SetShaderDefaults();
    ResetWorldTransform();
    if (Dev()) {
        // Shows one black frame in place of whatever the new buffers hold.
        Dev()->Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0xFF000000u, 1.0f, 0);
        Dev()->Present();
    }
    SaveTargets();
}

// Changes size, mode, windowing and multisampling in one reset. A modeIndex of -1 keeps the chosen
// mode, and a call that would change nothing returns before any resource is released.
void ChangeDisplayMode(int width, int height, int modeIndex, int windowed, int multisample) {
    DeviceState& s = gDeviceState;
    EngineAdapter* a = CurrentEngineAdapter();
    if (!Dev() || !a) return;
    bool force = false;
    if (modeIndex != -1 && modeIndex != a->chosenMode) {
        a->chosenMode = std::clamp(modeIndex, 0, int(a->modes.size()) - 1);
        // Two modes can share a size and differ in format or refresh rate, so a new index forces
        // the reset even when the other values are equal.
        force = true;
    }
    if (!force && width == s.width && height == s.height && windowed == s.windowed && multisample == s.multisample)
        return;
    ReleaseForReset();
    s.width = width;
    s.height = height;
    s.windowed = windowed;
    s.multisample = multisample;
    BuildPresentParameters(s.lockable);
    Dev()->Reset(s.present);
    int cw = 0, ch = 0;
    // Follows the window if it settled at another size. This must happen before RestoreAfterReset,
    // while the resources are still released; an empty client area is ignored.
    if (ClientSize(cw, ch) && (cw != s.width || ch != s.height) && cw > 0 && ch > 0) {
        s.width = cw;
        s.height = ch;
        BuildPresentParameters(s.lockable);
        Dev()->Reset(s.present);
    }
    RestoreAfterReset();
    SetViewportArea(0, 0, 0, 0);
}

void ResetGraphicsDevice() {
    if (!Dev()) return;
    ReleaseForReset();
    BuildPresentParameters(gDeviceState.lockable);
    Dev()->Reset(gDeviceState.present);
    RestoreAfterReset();
    SetViewportArea(0, 0, 0, 0);
}

// True means the device is ready for drawing, despite the name. It returns false even after a
// reset that it has just made, so the caller skips that frame and finds out on the next call
// whether the device is back.
bool TestDeviceLost() {
    gfx::Device* d = Dev();
    if (!d) return false;
    const gfx::Result r = d->TestCooperativeLevel();
    if (r == gfx::Result::Ok) return true;
    if (r == gfx::Result::DeviceLost) {
        // Keeps a loop that polls a lost device from running at full speed.
        if (gGraphicsServices.sleepMs) gGraphicsServices.sleepMs(50);
        return false;
    }
    if (r == gfx::Result::DeviceNotReset) {
        ReleaseForReset();
        d->Reset(gDeviceState.present);
        RestoreAfterReset();
    }
    return false;
}

namespace {

// Closing step of a mode change: reports an unexpected size and, if asked, flags the textures for
// rebuilding and has the world meshes made again.
void AfterModeJob(const char* step, bool rebuild) {
    ReportScreenSize(step);
    if (rebuild) {
        gModeChange.textureRebuild = 2;
        if (gGraphicsServices.rebuildWorldMeshes) gGraphicsServices.rebuildWorldMeshes();
    }
}

void LayoutAndClip() {
    if (gGraphicsServices.layOutScreens) gGraphicsServices.layOutScreens();
    if (gGraphicsServices.updateCursorClip) gGraphicsServices.updateCursorClip();
}

}  // namespace

int GoFullScreen(int modeIndex) {
    EngineAdapter* a = CurrentEngineAdapter();
    if (a && !a->modes.empty()) {
        modeIndex = std::clamp(modeIndex, 0, int(a->modes.size()) - 1);
        const EngineDisplayMode& m = a->modes[size_t(modeIndex)];
        // The choice is stored even when no device exists or a change is under way, and
        // InitialiseGraphics reads it when it next makes the device.
        gConfig.fullScreenModeIndex = modeIndex;
        gConfig.screenInfo[0] = m.is16Bit;
        gConfig.screenInfo[1] = m.refresh;
        gConfig.screenInfo[2] = m.width;
        gConfig.screenInfo[3] = m.height;
        gConfig.startWindowed = 0;
        if (!gModeChange.flag && Dev()) {
            if (gGraphicsServices.releaseInputDevices) gGraphicsServices.releaseInputDevices();
            // Held across the window style change as well, because a resize arriving from it would
            // otherwise reach ChangeDisplayMode through ResizeWindow.
            gModeChange.flag = 1;
            gModeChange.savedWidth = m.width;
            gModeChange.savedHeight = m.height;
            if (gGraphicsServices.applyWindowStyle) gGraphicsServices.applyWindowStyle(false, m.width, m.height, m.refresh);
            ChangeDisplayMode(m.width, m.height, modeIndex, 0, gDeviceState.multisample);
            AfterModeJob("go full screen", true);
            gModeChange.flag = 0;
            if (gGraphicsServices.requestDisplayReset) gGraphicsServices.requestDisplayReset();
        }
    }
    LayoutAndClip();
    return 1;
}

int GoToWindow() {
    // Refuses before any setting is touched, so a failed request leaves the full-screen
    // configuration intact.
    if (CannotGoToWindow()) return 0;
    gConfig.startWindowed = 1;
    if (!gModeChange.flag && Dev()) {
        if (gGraphicsServices.releaseInputDevices) gGraphicsServices.releaseInputDevices();
        gModeChange.flag = 1;
        if (gGraphicsServices.applyWindowStyle) gGraphicsServices.applyWindowStyle(true, 0, 0, 0);
        // The current size stands in when no client size service is installed. The size is asked
        // for after the style change, which can alter the client area.
        int cw = gDeviceState.width, ch = gDeviceState.height;
        ClientSize(cw, ch);
        gModeChange.savedWidth = cw;
        gModeChange.savedHeight = ch;
        // -1 keeps the chosen full-screen mode for a later return to it.
        ChangeDisplayMode(cw, ch, -1, 1, gDeviceState.multisample);
        AfterModeJob("go to window", true);
        gModeChange.flag = 0;
        if (gGraphicsServices.requestDisplayReset) gGraphicsServices.requestDisplayReset();
    }
    LayoutAndClip();
    return 1;
}

int ResizeWindow() {
    if (!gModeChange.flag && Dev()) {
        int cw = 0, ch = 0;
        if (ClientSize(cw, ch) && gConfig.startWindowed) {
            // Stored even when the window has no area, but the device is changed only for a real
            // size, so it keeps its last buffers while the client area is empty.
            gModeChange.savedWidth = cw;
            gModeChange.savedHeight = ch;
            if (cw != 0 && ch != 0) {
                ChangeDisplayMode(cw, ch, -1, gDeviceState.windowed, gDeviceState.multisample);
                AfterModeJob("resize", true);
            }
        }
        // Runs in full screen too, where the resize above is skipped; the cursor clip below is
        // renewed even while a mode change holds the flag.
        if (gGraphicsServices.layOutScreens) gGraphicsServices.layOutScreens();
    }
    if (gGraphicsServices.updateCursorClip) gGraphicsServices.updateCursorClip();
    return 0;
}
