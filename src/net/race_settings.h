// Session settings that the host sends and every program applies, and their texts and track codes.
// Race length code: 0 practice, 1..100 laps, 101..190 (code x 10 - 900) laps, 191..238 (code - 190) hours.
#pragma once

#include <cstdint>

int DecodeRaceLaps(int code);
int DecodeRaceHours(int code);
int GetRaceLaps();
int GetRaceHours();

// What the predicates need of the race and the world.
struct RaceQueries {
    bool (*hasRace)() = nullptr;
    bool (*trackLoaded)() = nullptr;
    bool (*trackLoading)() = nullptr;
    bool (*hasPitLane)() = nullptr;
    bool (*layoutHasStartPosition)() = nullptr;
    bool (*isLoadedTrack)(const char* name, int configuration, int variant) = nullptr;
    const char* (*firstTrackName)() = nullptr;
    // Another car than car, not finished, with at least laps laps.
    bool (*unfinishedCarWithLaps)(int car, int laps) = nullptr;
    int (*replayQualifyingMinutes)() = nullptr;
};
extern RaceQueries gRaceQueries;
void ResetRaceQueries();

bool IsRaceSession();
bool IsPitStopRequired();
bool HasCompletedRace(int laps, uint32_t hundredths, int car);
// The rules behind both, for a given race state: a race session is a race that is neither qualifying (phase 2)
// nor practice (length code 0); a lap race is done at its lap count, a timed race once its hours have passed and
// no other unfinished car has as many laps.
bool IsRaceSessionFor(bool hasRace, int sessionPhase, int lengthCode);
// A required pit stop: a race (phase 1) on a track with a pit lane, longer than one lap (any length code above 1,
// timed races too), whose host asks for a stop (option 0x40; in single player the setup screen's row).
bool IsPitStopRequiredFor(bool hasRace, int sessionPhase, bool hasPitLane, int lengthCode, uint32_t hostOptions);
bool CompletesRace(int lengthCode, int laps, uint32_t hundredths, bool otherCarStillRacing);
bool IsQualifyingEnabled();
bool IsQualifyingPossible();
bool IsTrackChangePending();
bool IsOtherTrackLoaded();
bool SetDefaultTrack();  // false when no built-in track is known

void WriteTrackChoice(uint8_t* packet);
const char* VariantLetter(int variant);
const char* GetVariantText(int variant);
void FormatTrackCode(char* buffer, int size, const char* group, int configuration, int variant);
void GetCurrentTrackCode(char* buffer, int size);
void FormatTrackCodeFromPacket(char* buffer, int size, const uint8_t* packet);
void FormatQualifyingText(char* buffer, int size, int minutes);
void FormatRaceLengthText(char* buffer, int size, int code);
void FormatWindText(char* buffer, int size, int wind);
void SplitTime(uint8_t out[5], uint32_t hundredths);
void SplitShortTime(uint8_t out[4], uint32_t hundredths);
