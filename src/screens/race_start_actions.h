// The actions of the game setup screen that change the race (joining, AI drivers, the grid, the race settings,
// start grids, "ready" and the race start) and the loading of the current track into the World with the
// sound stream paused around it. Every change of the race is a game packet, also in single player, where the
// program is its own host and the setup screen's idle frames apply its bundles.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"

struct SetupScreen;
struct TrackPath;

// Sound output around a world change.
bool PauseSoundOutput();  // true when the stream was playing and is now stopped
void ResumeSoundOutput();
void ToggleSoundWithNotice();

// The World: the screens' only way to create, change or drop it.
void LoadGameTrack();
// The track group of a replay's track name: replays name the configuration ("National"), older files the group.
// None when no group has it.
const char* TrackGroupOfReplay(const char* trackName, int configuration);
// A replay's track becomes the current track and starts loading; an unknown track changes nothing.
void LoadReplayTrack(const char* track, int configuration, int variant, int conditions);
void UnloadWorld();
void ReloadTrackIfChanged();
// One load step of a World that is still loading; true when a step ran. A World that has finished loading is
// handed to the physics.
bool RunWorldLoadStep();
bool WorldLoaded();   // a World exists and has finished loading without failure
bool WorldLoading();
void ReportTrackReady();
// The current track choice (cfg.txt) copied into the session settings the packet loop keeps.
void SyncTrackChoiceToSession();

// The race start.
void StartRaceWhenReady();
// The setup screen's race starts (resume: a guest enters the race its host is running): the settings go into
// the race, which runs live in a game session the setup screen hosts.
void StartSetupSession(SetupScreen* screen, bool resume);
bool AnyLocalCarNotReady();
// A refusal while the track changes: shows "Can't %s - changing track" and answers true.
bool RefuseDuringTrackChange(const char* action);
const char* CheckAiAllowed(const TrackPath* path, bool checkSession);
bool PickNextFreeAI();
bool CheckLocalAiDrivers();

// Joining: the join request to the host and the AI driver's request.
void RequestJoin();
void RequestAddAI(int nameIndex);
bool IsSelectedCarAllowed();

// Control callbacks (owner, click code, value).
void SetReady(Screen* screen, ControlWord click, ControlWord value);
void ClearReady(Screen* screen, ControlWord click, ControlWord value);
void JoinOrSwap(Screen* screen, ControlWord click, ControlWord value);  // value 0 join race, 1 swap position
void AddAiDriver(Screen* screen, ControlWord click, ControlWord value);
void SpectateLocal(Screen* screen, ControlWord click, ControlWord value);
void RemoveGridPlayer(Screen* screen, ControlWord click, ControlWord index);
void SelectGridPlayer(Screen* screen, ControlWord click, ControlWord index);
// Race settings: the click code's bit 1 (value 2, the faster step) moves by 10; value 1 raises, 0 lowers.
void ChangeSkillLevel(Screen* screen, ControlWord click, ControlWord direction);
void ChangeQualifying(Screen* screen, ControlWord click, ControlWord direction);
void ChangeRaceLength(Screen* screen, ControlWord click, ControlWord direction);
void ChangeWind(Screen* screen, ControlWord click, ControlWord direction);
void OpenGridFileEntry(Screen* screen, ControlWord click, ControlWord save);
// Single player: the race's rules follow the setup screen's two rows, "Pit stop required" and "Allow car reset"
// (bits 64 and 128 of "MP Flags ", which a host also offers its guests); a click on a row flips its bit.
void SetLocalSessionFlags();
void ToggleLocalSessionFlag(Screen* screen, ControlWord click, ControlWord flag);
void GarageRequest();
int OwnConnectionId();  // this machine's connection in the table

// The settings arithmetic behind the arrows, for a current value: the new value, or the same when refused.
int SteppedQualifying(int minutes, int step, bool raise);
int SteppedRaceLength(int code, int step, bool raise);
int SteppedWind(int wind, bool raise);
