// SDL keys to Windows virtual-key codes. Letters follow the keyboard layout (the key's keycode); every other
// key follows its position (scancode), as the Windows codes of a US layout do; the numeric keypad gives digits
// with NumLock on and the navigation keys with it off. 0 for keys that have no virtual-key code.
#pragma once

namespace platform {

int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode, bool numLock);

}  // namespace platform

namespace platform {

// The keyboard's own name of the key that gives the virtual-key code ("F1", "Keypad 7", ";"); empty when no
// key gives it. The text stays valid until the next call.
const char* KeyNameOfVirtualKey(int virtualKey);

}  // namespace platform
