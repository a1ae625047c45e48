/*
 * Answers questions about the session from the settings in gNet and from callbacks in
 * gRaceQueries, and turns settings into display texts, track codes and packet bytes. The functions
 * ending in For, and CompletesRace, take their whole state as arguments; their counterparts
 * collect it from gNet and the callbacks, so gNet must be set before those are called. The race
 * length code is decoded in one place for both the finish test and the texts.
 */
#include "net/race_settings.h"

#include <cstdio>
#include <cstring>

#include "net/net_services.h"
#include "net/net_state.h"

RaceQueries gRaceQueries;

// Every callback becomes null again, which the predicates accept.
void ResetRaceQueries() { gRaceQueries = RaceQueries{}; }

namespace {

constexpr int TrackNameSize = 32;
// 60 minutes x 60 seconds x 100.
constexpr uint32_t HundredthsPerHour = 360000;

// A callback that is not installed counts as the answer false.
bool Ask(bool (*query)()) { return query && query(); }

bool IsOpenVariant(int variant) { return variant == 2 || variant == 3; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

// Code 100 gives 100 laps, 101 gives 110 and 190 gives 1000. Zero means the code is not a lap
// race.
int DecodeRaceLaps(int code) {
    if (code >= 1 && code <= 100) return code;
    if (code >= 101 && code <= 190) return code * 10 - 900;
    return 0;
}

// Code 191 gives 1 hour and 238 gives 48. The range doesn't overlap the lap codes, so at most one
// of the two decoders returns non-zero.
int DecodeRaceHours(int code) { return code >= 191 && code <= 238 ? code - 190 : 0; }

int GetRaceLaps() { return DecodeRaceLaps(gNet->settings.raceLengthCode); }
int GetRaceHours() { return DecodeRaceHours(gNet->settings.raceLengthCode); }

bool IsRaceSessionFor(bool hasRace, int sessionPhase, int lengthCode) {
    return hasRace && sessionPhase != 2 && lengthCode != 0;
}

bool IsRaceSession() {
    const SessionSettings& s = gNet->settings;
    return IsRaceSessionFor(Ask(gRaceQueries.hasRace), s.sessionPhase, s.raceLengthCode);
}

// The phase must be exactly 1 here, while IsRaceSessionFor accepts any phase but 2.
bool IsPitStopRequiredFor(bool hasRace, int sessionPhase, bool hasPitLane, int lengthCode, uint32_t hostOptions) {
    return hasRace && sessionPhase == 1 && hasPitLane && lengthCode > 1 && (hostOptions & 0x40);
}

bool IsPitStopRequired() {
    const SessionSettings& s = gNet->settings;
    return IsPitStopRequiredFor(Ask(gRaceQueries.hasRace), s.sessionPhase, Ask(gRaceQueries.hasPitLane),
                                s.raceLengthCode, gNet->hostOptionFlags);
}

bool CompletesRace(int lengthCode, int laps, uint32_t hundredths, bool otherCarStillRacing) {
    const int raceLaps = DecodeRaceLaps(lengthCode);
    // The lap count must match exactly; a higher count does not report completion.
    if (raceLaps > 0) return laps == raceLaps;
    const int hours = DecodeRaceHours(lengthCode);
    if (hours == 0 || otherCarStillRacing) return false;
    // Code 192 means 2 hours, so the limit is 720000 hundredths. The longest race, 48 hours, gives
    // 17280000 and fits easily in 32 bits.
    return hundredths >= uint32_t(hours) * HundredthsPerHour;
}

bool HasCompletedRace(int laps, uint32_t hundredths, int car) {
    // If the callback is missing, no other car is assumed to be racing, and a timed race completes
    // on time alone.
    const bool other = gRaceQueries.unfinishedCarWithLaps && gRaceQueries.unfinishedCarWithLaps(car, laps);
    return CompletesRace(gNet->settings.raceLengthCode, laps, hundredths, other);
}

bool IsQualifyingEnabled() {
    const SessionSettings& s = gNet->settings;
    int minutes = s.qualifyingMinutes;
    // During playback the replay's own minutes replace those of the current settings.
    if (gNet->replayPlayback && gRaceQueries.replayQualifyingMinutes) minutes = gRaceQueries.replayQualifyingMinutes();
    return minutes && s.raceLengthCode && Ask(gRaceQueries.trackLoaded) && !IsOpenVariant(s.variant);
}

// Ignores the configured minutes, unlike IsQualifyingEnabled, and also requires that the layout
// has no start position.
bool IsQualifyingPossible() {
    const SessionSettings& s = gNet->settings;
    return s.raceLengthCode && Ask(gRaceQueries.trackLoaded) && !IsOpenVariant(s.variant) &&
           !Ask(gRaceQueries.layoutHasStartPosition);
}

bool IsTrackChangePending() { return gNet->settings.trackChangeState != 0 || Ask(gRaceQueries.trackLoading); }

// Having no track loaded counts as another track, and so does a missing isLoadedTrack callback.
bool IsOtherTrackLoaded() {
    const SessionSettings& s = gNet->settings;
    if (!Ask(gRaceQueries.trackLoaded)) return true;
    return !(gRaceQueries.isLoadedTrack && gRaceQueries.isLoadedTrack(s.trackName, s.configuration, s.variant));
}

bool SetDefaultTrack() {
    const char* first = gRaceQueries.firstTrackName ? gRaceQueries.firstTrackName() : nullptr;
    // Leaves before the settings are touched, so a failure keeps the previous track choice.
    if (!first || !first[0]) return false;
    SessionSettings& s = gNet->settings;
    std::memset(s.trackName, 0, sizeof s.trackName);
    // Copies one byte less than the field holds, so the zero from the memset stays as terminator.
    std::strncpy(s.trackName, first, sizeof s.trackName - 1);
    s.configuration = 1;
    s.variant = 0;
    s.conditions = 0;
    return true;
}

// Fills bytes 1 to 35 and leaves byte 0 to the caller, so the buffer needs at least 36 bytes. The
// last name byte is forced to zero.
void WriteTrackChoice(uint8_t* packet) {
    const SessionSettings& s = gNet->settings;
    packet[1] = s.configuration;
    packet[2] = s.variant;
    packet[3] = s.conditions;
    std::memcpy(packet + 4, s.trackName, TrackNameSize);
    packet[4 + TrackNameSize - 1] = 0;
}

// These letters become part of track codes and are not passed through NetText, unlike the texts of
// GetVariantText.
const char* VariantLetter(int variant) {
    switch (variant) {
        case 1: return "R";
        case 2: return "X";
        case 3: return "Y";
        default: return "";
    }
}

const char* GetVariantText(int variant) {
    switch (variant) {
        case 1: return NetText("3g_cfg_reve", "REV");
        case 2: return NetText("3h_cfg_oc_X", "X");
        case 3: return NetText("3h_cfg_oc_Y", "Y");
        default: return "";
    }
}

void FormatTrackCode(char* buffer, int size, const char* group, int configuration, int variant) {
    // Group "AB", configuration 1 and variant 1 give "AB1R". At most two characters of the group
    // are used.
    std::snprintf(buffer, size_t(size), "%.2s%d%s", group, configuration, VariantLetter(variant));
}

void GetCurrentTrackCode(char* buffer, int size) {
    const SessionSettings& s = gNet->settings;
    char group[3] = {'X', 'X', 0};
    // Names shorter than two characters keep the group "XX". The bounded length also copes with a
    // field that has no terminator.
    if (strnlen(s.trackName, sizeof s.trackName) >= 2) {
        group[0] = Upper(s.trackName[0]);
        group[1] = Upper(s.trackName[1]);
    }
    FormatTrackCode(buffer, size, group, s.configuration, s.variant);
}

// Reads the same byte positions that WriteTrackChoice fills, so the packet must hold at least 36
// bytes.
void FormatTrackCodeFromPacket(char* buffer, int size, const uint8_t* packet) {
    const char* name = reinterpret_cast<const char*>(packet + 4);
    char group[3] = {'X', 'X', 0};
    if (strnlen(name, TrackNameSize) >= 2) {
        group[0] = Upper(name[0]);
        group[1] = Upper(name[1]);
    }
    FormatTrackCode(buffer, size, group, packet[1], packet[2]);
}

void FormatQualifyingText(char* buffer, int size, int minutes) {
    if (minutes <= 0) std::snprintf(buffer, size_t(size), "%s", NetText("3a_no_quali", "no qualify"));
    else if (minutes == 1) std::snprintf(buffer, size_t(size), "%s", NetText("3a_qual1min", "qual 1 min"));
    else std::snprintf(buffer, size_t(size), NetText("3a_qualxmin", "qual %d mins"), minutes);
}

// Code 0 and codes above 238 decode to neither laps nor hours and end as practice.
void FormatRaceLengthText(char* buffer, int size, int code) {
    const int laps = DecodeRaceLaps(code), hours = DecodeRaceHours(code);
    if (laps == 1) std::snprintf(buffer, size_t(size), "%s", NetText("3a_race1lap", "race 1 lap"));
    else if (laps > 1) std::snprintf(buffer, size_t(size), NetText("3a_racexlap", "race %d laps"), laps);
    else if (hours == 1) std::snprintf(buffer, size_t(size), "%s", NetText("3a_race1hou", "race 1 hour"));
    else if (hours > 1) std::snprintf(buffer, size_t(size), NetText("3a_racexhou", "race %d hours"), hours);
    else std::snprintf(buffer, size_t(size), "%s", NetText("3a_practice", "practice"));
}

void FormatWindText(char* buffer, int size, int wind) {
    const char* text = wind == 1 ? NetText("3a_low_wind", "low wind")
                       : wind == 2 ? NetText("3a_highwind", "high wind")
                                   : NetText("3a_zerowind", "no wind");
    std::snprintf(buffer, size_t(size), "%s", text);
}

// 372345 hundredths become 1, 2, 3, 45: hours, minutes, seconds and hundredths.
void SplitTime(uint8_t out[5], uint32_t hundredths) {
    out[0] = uint8_t(hundredths / HundredthsPerHour);
    out[1] = uint8_t(hundredths / 6000 % 60);
    out[2] = uint8_t(hundredths / 100 % 60);
    out[3] = uint8_t(hundredths % 100);
    out[4] = 0;
}

void SplitShortTime(uint8_t out[4], uint32_t hundredths) {
    // Without an hours byte, times are held at one hour, which gives 60, 0, 0. Below that, 7530
    // gives 1, 15, 30.
    if (hundredths > HundredthsPerHour) hundredths = HundredthsPerHour;
    out[0] = uint8_t(hundredths / 6000);
    out[1] = uint8_t(hundredths / 100 % 60);
    out[2] = uint8_t(hundredths % 100);
    out[3] = 0;
}
