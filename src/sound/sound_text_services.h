// What the sound code asks of the interface: translated texts. The default reads the interface's texts; tests put
// their own in its place. Lines go to the message sink (core/message_sink.h).
#pragma once

struct SoundTextServices {
    const char* (*translate)(const char* english);
};

extern SoundTextServices gSoundTextServices;  // from start-up to shut-down
void ResetSoundTextServices();

// Shorthands: the text is translated first.
void SoundError(const char* english);
void SoundNotice(const char* english);
void SoundMessageWithDetail(const char* english, const char* detail);
