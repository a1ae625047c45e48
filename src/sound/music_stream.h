// Music from Ogg Vorbis files: a 128 KB window slides through the file, the decoder takes 4096-byte pieces of
// it, and decoded frames go into the looping 65536-frame music buffer just behind its play cursor, in steps of
// at most 4096 / channels frames, once the cursor has moved on by 4096 frames. Mono files are written to both
// channels; other counts use their first two.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint32_t MusicWindowBytes = 131072;

// From OpenMusicStream to CloseMusicStream (the file and its decoder); the window from InitSoundSystem to
// CloseSoundSystem; the ring positions while the music buffer plays.
struct MusicStream {
    std::vector<uint8_t> window;  // MusicWindowBytes once allocated
    uint32_t windowFill = 0;      // valid bytes in the window
    uint32_t readPosition = 0;    // next byte handed to the decoder
    FILE* file = nullptr;
    uint64_t length = 0, bytesRead = 0, bytesHanded = 0;
    int writePosition = 0;  // frames, 0..65535
    int lastChunk = 0;      // frames, a multiple of 4096
    bool playing = false;
    bool externalStart = false;
    int currentTrack = -1;
    int decoderState = 0;   // 0 needs a page, 1 needs a packet, 2 has samples
    bool endOfStream = false, ok = false;
    int channels = 2, framesPerStep = 2048;
};
extern MusicStream gMusic;

void AllocateMusicWindow();
void FreeMusicWindow();
void SetMusicVolume(float setting);
// The music path of a name: "<Music Dir>/<name>.ogg".
void MusicPath(const char* name, char* out, size_t size);
void OpenMusicStream(const char* name);
void CloseMusicStream(bool stop);
void RefillMusicBuffer();  // every frame while sound is on and the music plays
void RefillMusicData();    // slides the window when more than 122880 bytes of it are consumed
bool MusicFileOpen();
bool MusicFullyHanded();
