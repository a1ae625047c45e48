// The local player's choices reach the race as game packets, so that every machine, and a single-player replay
// that records, applies them in frame order: the control flags of the profile's gear and clutch choices, and
// after a change of driver or of the driver page the name and plate, the driver figure, the helmet skin and the
// driving side.
#pragma once

// The local player's control flags (bits 0x22D8) when they differ from the race's record of them: game packet 26,
// recorded into a single-player replay too. Nothing in a replay or without a local player.
void SendPlayerControlFlags();
// The profile's name and plate (type 6, refused with the same-name error when another connection or player has
// the name), then for the own player the driver figure (8), the helmet skin (55) and the driving side (9), each
// only when it differs from what the race holds. `argument` goes in byte 1 of type 6 (1: a driver took over the
// car).
void SendPlayerChanges(int argument, bool helmetSkinFileExists);

// The local driver took over a car (the slot is now this machine's): the profile's driver figure (8) and helmet
// skin (55) when the car holds others, and the local control flags (94), so that every machine seats this driver.
void SendTakenCarPreferences(const struct PlayerSlot& slot);
// Whether a helmet skin of this name is on this machine (a downloaded or a painted one).
bool HelmetSkinFileExists(const char* name);

// Whether a driver figure index names a figure of this machine's list; any byte while no list is loaded (a
// dedicated host draws nobody).
bool IsKnownDriverModel(int model);
// The local driver's figure for the race: the profile's when this machine has it, else the default figure (or
// the first figure of a list too short for it).
int LocalDriverModel();
