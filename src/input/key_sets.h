// Key sets (the eight keyboard-steering settings stored under a name in data/misc/<name>.kbs) and key names:
// the display name of a key code and the virtual-key code of a key name typed in a command.
#pragma once

constexpr int KeyNameSize = 64;

// 1 when written, 0 when the name is not a plain file name or the file cannot be written.
int SaveKeySet(const char* name);
// 1 when read (each value clamped into its range), 0 when the name is not a plain file name or the file does
// not read completely; then nothing changes.
int LoadKeySet(const char* name);
void KeyCharToName(int code, char* out, int size);
// What works a button control as the controls are bound now: with a wheel or joystick ("Control Type " 1) its
// controller button when it has one, else its key; "[none]" when neither.
void ControlBindingName(int control, char* out, int size);
int KeyNameToCode(const char* name);  // 0 when the name is unknown
