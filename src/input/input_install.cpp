// The input services as the controllers, controls, calibration and head tracking provide them.
#include "input/input_install.h"

#include "core/main_window.h"
#include "graphics/graphics_device.h"
#include "input/calibration.h"
#include "input/controller_start.h"
#include "input/controls.h"
#include "input/head_tracking.h"
#include "input/input_devices.h"
#include "input/input_subsystem.h"

namespace {

class InstalledInput final : public InputSubsystem {
public:
    int InitDirectInput() override { return ::InitDirectInput(); }
    int InitDirectInputFF() override { return ::InitDirectInputFF(); }
    void FreeDirectInput() override { ::FreeDirectInput(); }
    void LoadControls(const char*) override { ::LoadControls(); }
    int LoadTrackIR() override { return ::LoadTrackIR(); }
    void StartTrackIRData() override { StartTrackIRSessionData(); }
    bool ControlsClutchFlag() override { return gControls.settings.clutchByButton != 0; }
    void SetDefaultControls() override { ::SetDefaultControls(); }
    void ResetCalibrations(bool keepKind) override { ::ResetCalibrations(keepKind); }
    void PollControls() override { ::PollControls(); }
    void SaveCalibrations() override { ::SaveCalibrations(); }
    void SaveControls() override { ::SaveControls(); }
    void CloseTrackIR() override { ::CloseTrackIR(); }
};

InstalledInput gInstalledInput;  // stateless; the records it serves have their own resets

}  // namespace

void InstallInput() {
    InstallInputSubsystem(&gInstalledInput);
    // The window's focus loss and the display's mode change release the controllers alike.
    gWindowServices.releaseInputDevices = [] {
        FreeControllers(true);
        gInputDevices.awaitingActivation = true;
    };
    gGraphicsServices.releaseInputDevices = [] {
        FreeControllers(true);
        gInputDevices.awaitingActivation = true;
    };
}

void UninstallInput() {
    InstallInputSubsystem(nullptr);
    gWindowServices.releaseInputDevices = nullptr;
    gGraphicsServices.releaseInputDevices = nullptr;
}
