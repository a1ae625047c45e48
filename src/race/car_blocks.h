// A player's car block made from the profile's choices (the human's own, an AI's built-in or named ones), and
// the check of the race's players against a newly loaded track: grid places, AI cars that cannot drive a rough
// track, and tyres that do not suit the surface.
#pragma once

struct PlayerCarBlock;
struct Race;

// The car name, the setup and colours of the profile's choices ("Setup Index ", "Colours Index "; -1 names a
// file of the player's own, which falls back to built-in choice 0 when it cannot be read), and the skin flag:
// 0 for "DEFAULT", else the local skin file's time (0 when there is none).
void FillPlayerCarBlock(PlayerCarBlock& block, const char* carName);
// The same for local AI number aiIndex of the AI driver list: built-in setup 0 (1 on a rough track) with the
// wings and final drive of the AI's knowledge of the track, unless the car is the player's selected car and
// "AI Use Ply Setup " is on; colours from a file named after the AI when there is one, else built-in set
// aiIndex, unless the player's colours are kept ("AI Use Ply Colours "). The profile's choices are left as they
// were.
void FillAICarBlock(PlayerCarBlock& block, int aiIndex, const char* carName);

// Race length for the loaded configuration: 1 on an open path, else the value within 0..238; stored in the race
// and in the session's default length.
void SetRaceLength(Race& race, int value);
// A race path that is no lap path is driven once: the session's default length and the race's (when there is a
// race) become one lap. The world calls it when it selects its current paths; the install gives it the hook.
void SetOneLapRaceLength();
void InstallOneLapRaceLength();
// After a track change: nothing without a track. More players than grid places removes every player; otherwise
// local AIs are taken out of a rough track their car cannot drive (packet 11) or have their car block cleared
// for new knowledge (packet 86), and the tyres of the cars that run the player's setup are checked.
void CheckPlayersForTrack(Race& race);

constexpr int MaxRaceLengthCode = 238;
constexpr const char* RoadTyresOnRoughText = "^6Warning : Road tyres on rallycross track";
constexpr const char* RoughTyresOnRoadText = "^6Warning : Rallycross tyres on road track";
