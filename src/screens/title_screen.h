// The title screen, the first screen of the frame loop: it loads the current track in the background, fades
// the logo in and out and then plays a replay of the current track behind it as an attract sequence; when it
// closes it hands over to the entry screen (or to the first-start wizard). It also owns the logo and the
// name-and-version line that the entry and credits screens draw.
#pragma once

#include <cstdint>

#include "interface/file_list.h"
#include "interface/screen.h"

enum TitlePhase : int {
    PhaseFindReplays = 0, PhaseChooseReplay = 1, PhaseLoadTrack = 2, PhaseConvertSkins = 3, PhaseShowLogo = 4,
    PhaseFadeOut = 5, PhasePlayReplay = 6, PhaseClose = 7,
};

constexpr int TitleFadeInMs = 9000;
constexpr int TitleShowMs = 14000;
constexpr int TitleFadeOutMs = 3000;
constexpr int TitleReplayMs = 37000;

struct TitleScreen {
    Screen head;
    int skinsToConvert = 0;
    int skinsDone = 0;    // conversion steps run
    int phaseTimer = 0;   // ms
    int phase = PhaseFindReplays;
    int skip = 0;
    int noTrack = 0;
    FileList replays;
    int examined = 0;
    int bestScore = 0;
    char chosenReplay[64] = {};
    uint32_t savedBackground = 0;
    int loadStepRan = 0;  // a world load step ran this frame
};

// What the title needs of replays: reading a replay's header (track name, configuration, variant flags and
// conditions row) and playing one. Without them no attract replay is chosen.
struct TitleReplayServices {
    bool (*readReplayInfo)(const char* name, char track[32], int& configuration, int& variant, int& conditions) = nullptr;
};
extern TitleReplayServices gTitleReplayServices;

// The installation's sample replay, recorded on the default track; the title copies it to data/spr/temp.spr when
// no replay of the current track is found.
constexpr char TitleSampleReplayFile[] = "data/misc/title.spr";
// The music piece the logo shows with (<Music Dir>/entry.ogg), unless the intro is skipped.
constexpr char TitleMusicPiece[] = "entry";

Screen* CreateTitleScreen(int startMode);
Screen* TitleScreenUpdate(Screen* screen);
void TitleScreenKey(Screen* screen, int key);
void TitleScreenMouse(Screen* screen, const ScreenMouseEvent& event);
void StartTitleTrackLoad(TitleScreen* screen);

// Layout 0 centred, 1 raised, 2 small over a dark panel; caption 0 nothing, 1 the version line, 3 the web
// address and the version line.
void DrawLogo(uint32_t colour, int layout, int caption);
void DrawVersionLine(uint32_t colour);

// The grey level 0..255 of the logo: the ease curve -2t^3 + 3t^2 of t = elapsed / period in 16.16.
int TitleFadeLevel(int elapsedMs, int periodMs);
// The score of a replay against the current track: 0 another track, 2 the same track, 3 also the same
// conditions row.
int ReplayMatchScore(const char* replayTrack, int replayConditions, const char* currentTrack, int currentConditions);
// The car volume factor in the last second of the attract replay (1 before it).
float TitleReplayVolume(int timerMs);
