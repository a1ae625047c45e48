// The joystick backend in use, and what a backend without controllers answers.
#include "platform/joystick/joystick.h"

#include "platform/joystick/joystick_results.h"

namespace platform {

namespace {
JoystickBackend* gInstalled = nullptr;  // from InstallJoystickBackend until it is called with null
}

int32_t JoystickBackend::EnumDevices(bool, JoystickDevice*, int, int& count) {
    count = 0;
    return JoyOk;
}

int32_t JoystickBackend::CreateDevice(int32_t, int& slot) {
    slot = -1;
    return JoyNotFound;
}

int32_t JoystickBackend::EnumObjects(int, JoystickObject*, int, int& count) {
    count = 0;
    return JoyOk;
}

int32_t JoystickBackend::Poll(int) { return JoyUnplugged; }
int32_t JoystickBackend::Acquire(int) { return JoyUnplugged; }
int32_t JoystickBackend::GetState(int, JoystickState&) { return JoyNotAcquired; }

int32_t JoystickBackend::CreateConstantEffect(int, int, int& effect) {
    effect = -1;
    return JoyUnsupported;
}

void InstallJoystickBackend(JoystickBackend* backend) { gInstalled = backend; }
JoystickBackend& Joysticks() { return gInstalled ? *gInstalled : SdlJoystickBackend(); }

}  // namespace platform
