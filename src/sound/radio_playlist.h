// The playlist ("radio"): up to 8 named channels and 64 tracks with one weight per channel; tracks are drawn
// at random by weight without repeating recently played ones. Menus play channel 0; a game session plays the
// "Music Channel " setting when music is enabled for that kind of session. Stored in <music folder>/radio.rad.
#pragma once

#include <cstdint>

constexpr int MaxRadioChannels = 8;
constexpr int MaxRadioTracks = 64;
constexpr int MaxRadioPool = 192;
constexpr int RadioNameBytes = 32;
constexpr int RadioTrackNameBytes = 40;

struct RadioTrack {
    char name[RadioTrackNameBytes] = {};  // the file name without ".ogg"
    uint8_t weights[MaxRadioChannels] = {};
};

// What the playlist reads of the session; absent answers mean a menu-like session of no particular type.
struct RadioSession {
    int (*gameType)() = nullptr;          // 2 driven race, test drive or lesson; 3 replay
    bool (*multiplayerReplay)() = nullptr;
};

// The lists from LoadRadioList on; the history and requests from the first tick on. ResetRadio clears all.
struct Radio {
    int channelCount = 0;
    char channels[MaxRadioChannels][RadioNameBytes] = {};
    int trackCount = 0;
    RadioTrack tracks[MaxRadioTracks];
    int history[MaxRadioTracks] = {};
    int historyCount = 0;
    bool stopRequest = false;
    int mode = 0;  // 0 menus, 1 a game session is on screen
    RadioSession session;
};
extern Radio gRadio;
void ResetRadio();

bool LoadRadioList();  // a missing or refused file leaves the lists as they are
bool SaveRadioList();
void SetRadioMode(int mode);
void SetMusicChannel(int channel);
void UpdateRadio(bool hold);  // the per-frame tick
void RadioTick(bool hold);
