// The playlist's file, its tick and the weighted draw.
#include "sound/radio_playlist.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "sound/music_stream.h"
#include "sound/sound_text_services.h"
#include "sound/sound_system.h"

// Keeps the list of tracks and channels, loads and saves it, and chooses what plays next.
// UpdateRadio wraps RadioTick, which feeds or closes the open stream, asks ChooseChannel for a
// channel and, when no file is open, lets PickTrack draw a track by weight. The history in gRadio
// holds back tracks played lately. Stopping takes two ticks: one sets stopRequest and a later one
// closes the file.
Radio gRadio;

namespace {

constexpr const char* RadioFileId = "VQRDIO";
constexpr int RadioVersion = 246;
constexpr int LongNamesVersion = 232;
constexpr int OldTrackNameBytes = 24;
constexpr int MaxDraws = 65536;  // the generator's period: every pool entry has come up by then

std::string RadioPath() {
    return std::string(gConfig.musicDir[0] ? gConfig.musicDir : "data/ogg") + "/radio.rad";
}

bool InHistory(int track) {
    for (int i = 0; i < gRadio.historyCount; ++i)
        if (gRadio.history[i] == track) return true;
    return false;
}

bool TrackFileExists(const RadioTrack& t) {
    // The name is checked before a path is built from it, as it may come straight from the
    // playlist file.
    if (!platform::IsSafeName(t.name, RadioTrackNameBytes)) return false;
    char path[256];
    MusicPath(t.name, path, sizeof path);
    return platform::IsRegularFile(platform::ResolvePath(path));
}

// Enters a track once per point of weight: weights 3 and 1 give the pool 0, 0, 0, 1, so the first
// track comes up three times in four. Tracks in the history or without a file stay out. The array
// must hold MaxRadioPool entries, and what goes beyond that is dropped.
int BuildPool(int channel, int* pool) {
    int size = 0;
    for (int t = 0; t < gRadio.trackCount; ++t) {
        if (InHistory(t) || !TrackFileExists(gRadio.tracks[t])) continue;
        for (int w = gRadio.tracks[t].weights[channel]; w > 0 && size < MaxRadioPool; --w) pool[size++] = t;
    }
    return size;
}

void DropOldestHistory() {
    // The history runs from oldest to newest. It must not be empty here, or the count would fall
    // below 0.
    for (int i = 1; i < gRadio.historyCount; ++i) gRadio.history[i - 1] = gRadio.history[i];
    --gRadio.historyCount;
}

void ShowTrackNotice(const char* english, const char* name) {
    char line[128];
    // The translated text serves as the format, so it must keep its one %s.
    std::snprintf(line, sizeof line, gSoundTextServices.translate(english), name);
    ShowMessageLine(MessageKind::Highlight, "%s", line);
}

// Step 7: draws and opens a track of the channel.
void PickTrack(int channel) {
    int pool[MaxRadioPool];
    int size = BuildPool(channel, pool);
    while (size == 0) {
        if (gRadio.historyCount == 0) {
            gConfig.musicChannel = -1;
            return;
        }
        // When the history blocks every playable track, its oldest entries are forgotten until one
        // is free again.
        DropOldestHistory();
        size = BuildPool(channel, pool);
    }
    for (int draws = 0; draws < MaxDraws; ++draws) {
        const int track = pool[gGeneralRandom.Next() % size];
        if (track < 0) continue;
        const RadioTrack& t = gRadio.tracks[track];
        OpenMusicStream(t.name);
        gMusic.externalStart = false;
        // This works as the test for success because RadioTick comes here with no file open.
        if (!MusicFileOpen()) {
            ShowTrackNotice("Failed : %s", t.name);
            int left = 0;
            for (int i = 0; i < size; ++i) {
                // Strikes out all copies of the failed track: 0, 0, 0, 1 becomes -1, -1, -1, 1
                // with one left, and drawing goes on until it hits a live entry.
                if (pool[i] == track) pool[i] = -1;
                if (pool[i] >= 0) ++left;
            }
            if (left == 0) {
                gConfig.musicChannel = -1;
                return;
            }
            continue;
        }
        if (gRadio.mode == 1) ShowTrackNotice("Play : %s", t.name);
        if (gRadio.historyCount == MaxRadioTracks) DropOldestHistory();
        gRadio.history[gRadio.historyCount++] = track;
        gMusic.currentTrack = track;
        return;
    }
}

// Step 5: the channel to play, or -1 when nothing should play.
int ChooseChannel() {
    const bool fileOpen = MusicFileOpen();
    if (gRadio.mode == 1) {
        const int type = gRadio.session.gameType ? gRadio.session.gameType() : 0;
        const bool replay = gRadio.session.multiplayerReplay && gRadio.session.multiplayerReplay();
        const bool allowed = (gConfig.musicGame && type == 2) || (gConfig.musicReplay && (replay || type == 3));
        if (!allowed) {
            if (fileOpen) gRadio.stopRequest = true;
            return -1;
        }
        // A channel number beyond the list falls back to the last one: with 4 channels, 7 becomes
        // 3. A negative number stays and means that nothing is picked.
        if (gRadio.channelCount > 0 && gConfig.musicChannel > gRadio.channelCount - 1)
            gConfig.musicChannel = gRadio.channelCount - 1;
        return gConfig.musicChannel;
    }
    if (!gConfig.musicSetup) {
        if (fileOpen && gMusic.currentTrack != -1) gRadio.stopRequest = true;
        return -1;
    }
    return 0;
}

}  // namespace

void ResetRadio() { gRadio = Radio(); }

bool LoadRadioList() {
    BinaryStream s;
    int version = 0;
    const std::string path = RadioPath();
    if (s.Open(path.c_str(), RadioFileId, version, RadioVersion)) return false;
    // Reading goes into a copy, so a broken file leaves the current list untouched. Starting from
    // gRadio keeps the mode and the session callbacks.
    Radio read = gRadio;
    const int32_t channels = s.ReadInt();
    if (channels < 0 || channels > MaxRadioChannels) return false;
    read.channelCount = channels;
    for (int c = 0; c < channels; ++c) s.ReadFixedString(read.channels[c], RadioNameBytes);
    const int32_t tracks = s.ReadInt();
    if (!s.Ok() || tracks < 0 || tracks > MaxRadioTracks) return false;
    read.trackCount = tracks;
    // A version 231 file is read with 24 bytes per name, a version 232 file with
    // RadioTrackNameBytes.
    const size_t nameBytes = version < LongNamesVersion ? OldTrackNameBytes : RadioTrackNameBytes;
    for (int t = 0; t < tracks; ++t) {
        RadioTrack& track = read.tracks[t];
        track = RadioTrack();
        s.ReadFixedString(track.name, nameBytes);
        s.ReadBytes(track.weights, MaxRadioChannels);
    }
    if (!s.Ok()) return false;
    // The history holds track indexes, which would point at other tracks in the new list.
    read.historyCount = 0;
    gRadio = read;
    return true;
}

bool SaveRadioList() {
    BinaryStream s;
    const std::string path = RadioPath();
    if (!s.Create(nullptr, path.c_str(), RadioFileId, RadioVersion)) return false;
    // Order and sizes must match LoadRadioList; a track stores MaxRadioChannels weights however
    // many channels are in use.
    s.WriteInt(gRadio.channelCount);
    for (int c = 0; c < gRadio.channelCount; ++c) s.WriteFixedString(gRadio.channels[c], RadioNameBytes);
    s.WriteInt(gRadio.trackCount);
    for (int t = 0; t < gRadio.trackCount; ++t) {
        s.WriteFixedString(gRadio.tracks[t].name, RadioTrackNameBytes);
        s.WriteBytes(gRadio.tracks[t].weights, MaxRadioChannels);
    }
    return s.Close();
}

void SetRadioMode(int mode) { gRadio.mode = mode; }
void SetMusicChannel(int channel) { gConfig.musicChannel = channel; }

void RadioTick(bool hold) {
    if (gSoundSystem.state == 0 || gMainLoop.quitFlag) return;
    if (MusicFileOpen()) {
        if (gMusic.ok && !MusicFullyHanded()) RefillMusicData();
        if (!gMusic.ok) CloseMusicStream(false);
    }
    // While held, or while a file opened from outside the playlist plays, the radio leaves the
    // music alone and drops a waiting stop request.
    if (hold || (MusicFileOpen() && gMusic.currentTrack == -1 && gMusic.externalStart)) {
        gRadio.stopRequest = false;
        return;
    }
    // Carries out a request from an earlier tick; the code below may then pick a new track in this
    // same tick.
    if (gRadio.stopRequest) {
        CloseMusicStream(false);
        gRadio.stopRequest = false;
    }
    const int channel = ChooseChannel();
    if (channel < 0 || channel >= MaxRadioChannels) return;
    if (MusicFileOpen()) {
        if (gMusic.currentTrack == -1) {
            if (gRadio.mode == 1) gRadio.stopRequest = true;
        } else if (gRadio.tracks[gMusic.currentTrack].weights[channel] == 0) {
            gRadio.stopRequest = true;
        }
        return;
    }
    PickTrack(channel);
}

void UpdateRadio(bool hold) {
    // RadioTick closes files without stopping the buffer, so that a new track can follow on. If
    // none was opened, the buffer would keep looping over old frames, so it is stopped here.
    const bool wasOpen = MusicFileOpen();
    RadioTick(hold);
    if (wasOpen && !MusicFileOpen()) CloseMusicStream(true);
}
