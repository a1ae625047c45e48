// The program's answers to what the lower floors ask for the player's typed lines, keys, sounds and scripts,
// the in-game menu's replay and lap data, and the host commands that need no network.
#pragma once

struct PlayerRecord;
struct PlayerCarBlock;

void InstallSessionWiring();
// The local driver's record and car block from the current profile: kind, control flags, name, the fuel, tyre
// and strategy choices and the helmet skin; the selected car with the profile's setup and colours.
void FillLocalHumanRecord(PlayerRecord& record, PlayerCarBlock& block);
