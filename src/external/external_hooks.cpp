// What a program's requests reach in this program: the state switches 64, 128 and 1024, the camera, screen
// modes and screenshots. The replay request needs the screens and is installed by the program itself.
#include "external/external_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_loop.h"
#include "external/didiv.h"
#include "external/external_services.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/screenshots.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/editor_view.h"
#include "scene/race_views.h"
#include "scene/screen_layout.h"
#include "world/world.h"

ExternalSwitches gExternalSwitches;

namespace {

constexpr float HookTurnToRadians = PiFloat / 32768.0f;  // 65536ths of a turn, as a signed 16-bit angle
constexpr float HookRadiansToTurn = 10430.378f;

uint16_t HookAngleWord(float radians) {
    if (!std::isfinite(radians)) return 0;
    return uint16_t(int16_t(std::clamp(radians * HookRadiansToTurn, -32767.0f, 32767.0f)));
}

float HookAngleOf(const uint8_t* p) { return float(int16_t(GetU16(p))) * HookTurnToRadians; }

void HookSetStateFlag(int flag, bool on) {
    switch (flag) {
        case 64:
            gConfig.editorOptions = on ? (gConfig.editorOptions | 8) : (gConfig.editorOptions & ~8);
            return;
        case 128: gSessionDisplay.displayMode = on ? 1 : 0; return;
        case 1024: {
            ExternalSwitches& s = gExternalSwitches;
            if (!s.optionRemembered) {
                s.optionBefore = s.option;
                s.optionRemembered = true;
            }
            s.option = on;
            return;
        }
        default: return;
    }
}

bool HookStateFlag(int flag) {
    switch (flag) {
        case 64: return (gConfig.editorOptions & 8) != 0;
        case 128: return gSessionDisplay.displayMode == 1;
        case 1024: return gExternalSwitches.option;
        default: return false;
    }
}

// The view was already changed by the request's player and view bytes; the free views go to the position and
// angles over the request's time, or stop when the program lets go of the camera (no flag 0x2000).
void HookMoveCamera(const uint8_t* p) {
    if (gEditorView.active) {
        // The layout editor's camera takes the request at its next step, as a view from elsewhere.
        EditorCameraRequest& r = gEditorView.request;
        r.pending = true;
        r.follow = (GetU16(p + 30) & 0x20) != 0;
        r.position = {int32_t(GetU32(p + 4)), int32_t(GetU32(p + 8)), int32_t(GetU32(p + 12))};
        r.yaw = HookAngleOf(p + 16);
        r.pitch = HookAngleOf(p + 18);
        r.roll = HookAngleOf(p + 20);
        const float fov = GetF32(p + 24);
        r.fov = std::isfinite(fov) ? std::clamp(fov, 10.0f, 120.0f) : 60.0f;
        r.seconds = float(GetU16(p + 28)) * 0.001f;
        return;
    }
    if (gGame.viewType < ViewDriver) return;
    if (!(GetU16(p + 30) & 0x2000)) {
        ResetFreeCamera();
        return;
    }
    float position[3];
    for (int k = 0; k < 3; ++k) position[k] = float(int32_t(GetU32(p + 4 + 4 * k))) / 65536.0f;
    const float seconds = float(GetU16(p + 28)) * 0.001f;
    // A program taking the camera with a glide starts it from the view's own eye, not from an earlier target.
    if (GetCameraFlags() == 0 && seconds > 0) ResetFreeCamera();
    SetFreeCameraTarget(position[0], position[1], position[2], HookAngleOf(p + 16), HookAngleOf(p + 18),
                        HookAngleOf(p + 20), seconds);
}

bool HookCameraReply(uint8_t* reply) {
    float high = 0;
    GetFovLimits(nullptr, &high, nullptr);
    PutF32(reply + 24, high);
    reply[23] = uint8_t(gGame.viewType);
    if (gSession && gSession->viewedCar && gRace) {
        const int slot = FindSlotOfCar(*gRace, gSession->viewedCar);
        if (slot >= 0) reply[22] = uint8_t(gRace->slots[slot].record.playerId);
    }
    if (gEditorView.active) {
        const EditorView& v = gEditorView;
        PutU32(reply + 4, uint32_t(v.position.x));
        PutU32(reply + 8, uint32_t(v.position.y));
        PutU32(reply + 12, uint32_t(v.position.z));
        PutU16(reply + 16, HookAngleWord(v.yaw));
        PutU16(reply + 18, HookAngleWord(v.pitch));
        PutU16(reply + 20, HookAngleWord(v.roll));
        PutF32(reply + 24, v.fov);
    } else if (gGame.viewType >= ViewDriver) {
        float v[6];
        GetFreeCameraValues(v);
        for (int k = 0; k < 3; ++k) {
            const float fixed = std::isfinite(v[k]) ? std::clamp(v[k] * 65536.0f, -2.1e9f, 2.1e9f) : 0.0f;
            PutU32(reply + 4 + 4 * k, uint32_t(int32_t(fixed)));
        }
        for (int k = 0; k < 3; ++k) PutU16(reply + 16 + 2 * k, HookAngleWord(v[3 + k]));
    } else if (gCamera) {
        // The camera looks against its backward vector: heading about the up axis, pitch above the horizon.
        const float fx = -float(gCamera->backward.x) / 65536.0f, fy = -float(gCamera->backward.y) / 65536.0f;
        const float fz = -float(gCamera->backward.z) / 65536.0f;
        PutU16(reply + 16, HookAngleWord(std::atan2(-fx, fy)));
        PutU16(reply + 18, HookAngleWord(std::asin(std::clamp(fz, -1.0f, 1.0f))));
        PutU16(reply + 20, uint16_t(gCamera->roll));
    }
    PutU16(reply + 30, GetU16(gDiDiv.lastState + 8));
    return true;
}

// Width and height 0 ask for a window; otherwise the last usable mode of that size and depth whose rate is not
// above the one asked for. Nothing changes while the track loads.
bool HookScreenMode(int bits, int rate, int width, int height) {
    if (gWorldPtr && gWorldPtr->IsLoading()) return true;
    MainLoopState& s = gMainLoop;
    if (width == 0 && height == 0) {
        if (!Graphics().DeviceWindowed()) s.windowRequest = true;
        return true;
    }
    const AdapterRecord* adapter = Graphics().GetCurrentAdapter();
    if (!adapter) return false;
    const int count = std::clamp(adapter->modeCount, 0, MaxAdapterModes);
    int found = -1;
    for (int i = 0; i < count; ++i) {
        const DisplayModeRecord& m = adapter->modes[i];
        if (!m.unusable && m.width == width && m.height == height && (m.is16Bit ? 16 : 32) == bits &&
            m.refresh <= rate)
            found = i;
    }
    if (found < 0) return false;
    if (Graphics().DeviceWindowed() || found != gConfig.fullScreenModeIndex) s.fullScreenRequest = found;
    return true;
}

// The name was checked as a plain file name; the picture is taken at the end of the frame.
bool HookTakeScreenshot(const char* name) {
    gScreenshot.requested = true;
    gScreenshot.connection = 0;
    std::strncpy(gScreenshot.name, name, sizeof gScreenshot.name - 1);
    gScreenshot.name[sizeof gScreenshot.name - 1] = 0;
    return true;
}

void HookScreenshotDone(int, const char* name, int result) { ExternalScreenshotTaken(name, result); }

}  // namespace

void InstallExternalHooks() {
    ExternalServices& e = gExternalServices;
    e.setStateFlag = HookSetStateFlag;
    e.stateFlag = HookStateFlag;
    e.moveCamera = HookMoveCamera;
    e.cameraReply = HookCameraReply;
    e.requestScreenMode = HookScreenMode;
    e.takeScreenshot = HookTakeScreenshot;
    gScreenshotReply = HookScreenshotDone;
}
