// The music screen over the audio options page: the radio's channels and tracks and each track's play level
// (0 never .. 3) in each channel. Channel 0 plays in the menus and cannot be renamed or deleted.
#pragma once

#include "interface/screen.h"

constexpr int MusicPageTracks = 24;

struct MusicScreen {
    Screen head;
    int changed = 0;  // the radio list differs from radio.rad
    int selectedChannel = 0;
    int selectedTrack = 0;
    int pageStart = 0;  // a multiple of 24
};

Screen* CreateMusicScreen(Screen* parent);
Screen* UpdateMusicScreen(Screen* screen);
void MusicScreenKey(Screen* screen, int key);
// The edits the buttons make.
void AddMusicChannel(MusicScreen* m);
void DeleteMusicChannel(MusicScreen* m);
void AddMusicTrack(MusicScreen* m);
void DeleteMusicTrack(MusicScreen* m);
void StepTrackLevel(MusicScreen* m, int track, int channel, bool up);
