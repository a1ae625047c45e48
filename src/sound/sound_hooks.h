// What the sound code asks of the interface: message lines, notices and translated texts. The defaults show
// lines through the installed interface services; tests put recorders in their place.
#pragma once

struct SoundHooks {
    void (*showError)(const char* text);                        // an error line
    void (*showNotice)(const char* text);                       // a notice line
    void (*showHudNotice)(const char* text);                    // a notice in the race display
    void (*showWithDetail)(const char* text, const char* detail);  // a message followed by its detail (a path)
    const char* (*translate)(const char* english);
};

extern SoundHooks gSoundHooks;  // from start-up to shut-down
void ResetSoundHooks();

// Shorthands: the text is translated first.
void SoundError(const char* english);
void SoundNotice(const char* english);
void SoundMessageWithDetail(const char* english, const char* detail);
