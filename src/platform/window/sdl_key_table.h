// SDL keys to Windows virtual-key codes. Letters follow the keyboard layout (the key's keycode); every other
// key follows its position (scancode), as the Windows codes of a US layout do; the numeric keypad gives digits
// with NumLock on and the navigation keys with it off. 0 for keys that have no virtual-key code.
#pragma once

namespace platform {

int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode, bool numLock);

}  // namespace platform
