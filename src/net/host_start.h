// Starting to host: the checks of the host settings and the values a game runs with (allowed cars, host flags,
// packet rate). The start-host screen (also behind the host start option, with or without graphics) runs the
// steps: the checks, then the sockets, then these values once hosting runs.
#pragma once

#include <cstdint>

// The allowed cars and host flags in force (guests receive them); the second mask is set to all cars.
void SetCarsAndHostFlags(uint32_t allowedCars, uint32_t hostFlags);
uint32_t AllowedCarsInForce();
uint32_t HostFlagsInForce();
// A packet rate of 2 or less becomes 3; above, at most 6 for a host listed with the master server ("Conn To
// Master " not 0), else 12. ClampPacketRate applies it to the "Packs Per Sec " setting.
int ClampedPacketRate(int rate, int connToMaster);
void ClampPacketRate();
// The checks before hosting: the (translated) text that refuses it, or null (then the limits are applied).
const char* CheckHostSettings(bool modifiedHost);
// The race settings given on the command line ("qual", "laps" or "hours", "wind") become the session's, which
// the setup screen shows, the next race starts with and joining guests receive.
void ApplyCommandLineRaceSettings();
// The game's values from the host settings, a fresh local race (joined when the host may drive, logged in with
// the master server's account when withLogin), the command line's race settings, the packet rate and the frame
// delay.
void FinishHostStart(bool hostDrives, bool withLogin);
