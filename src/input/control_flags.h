// The control flag words of the local driver (ControlFlag... in core/player_profile.h): from the profile's gear
// and brake help choices, the driver's side and view, the keyboard steering mode and the controls file's clutch.
#pragma once

int ComputeControlFlags(int controlCode);
int GetControlFlags(int carIndex);  // -1: the selected car
