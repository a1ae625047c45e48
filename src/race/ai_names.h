// The 20 AI driver identities offered when AI players are added, and the 32 texts the function keys send; both
// read at start-up from data/misc and written back by the options screens.
#pragma once

#include <cstdint>

constexpr int AINameCount = 20;
constexpr int AINameSize = 24;     // 23 characters and a zero
constexpr int AIShortTextSize = 8;
constexpr int KeyMessageCount = 32;
constexpr int KeyMessageSize = 64; // 63 characters and a zero
constexpr int AINameFileVersion = 247;
constexpr int KeyMessageFileVersion = 250;
constexpr const char* AINameFileId = "VQAINM";
constexpr const char* AINameFile = "data/misc/drv.nam";
constexpr const char* KeyMessageFile = "data/misc/fkeys.msg";

struct AIName {
    char name[AINameSize];
    char shortText[AIShortTextSize];
    uint8_t figureKey;  // 0 or 1
    uint8_t kept[3];
};
static_assert(sizeof(AIName) == 36);

extern AIName gAINames[AINameCount];
extern char gKeyMessages[KeyMessageCount][KeyMessageSize];

void SetDefaultAINames();
void LoadAINames();   // missing or older than 246: the defaults
bool SaveAINames();
int FindAIName(const char* name);  // index ignoring case; 0 when none (the same as the first entry)
void SetDefaultKeyMessages();      // messages 0..23; 24..31 keep their texts
void LoadKeyMessages();            // missing or older than 248: the defaults
bool SaveKeyMessages();
