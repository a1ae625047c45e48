// The command line and host options: "/name=value/name=value...", also read from an options file.
// The first option chooses how the program starts (plain, host, join, replay check); the information options
// write straight into the settings of cfg.txt (so they win over the file for this run) or into HostOptions.
// The first error stops the parsing: its text is kept, and the start mode becomes 0.
#pragma once

#include <cstdint>

constexpr int OptionCount = 48;
constexpr int CommandLineErrorSize = 128;
constexpr int MaxOptionLength = 96;       // a name or value this long is refused
constexpr int MaxOptionsFileSize = 4096;
constexpr int MaxCommandLineNotices = 4;

enum StartMode : int {
    StartRefused = 0,
    StartPlain = 1,
    StartHost = 2,
    StartJoin = 3,
    StartReplayCheck = 4,
    StartAfterKill = 6,
};

// Indices of the option table.
enum Option : int {
    OptCfg, OptHost, OptJoin, OptKdqx, OptKill,  // the start options
    OptGamepass, OptUsemaster, OptPass, OptModified, OptAdmin, OptIp, OptPort, OptTrack, OptWeather, OptCars,
    OptMaxguests, OptAdminslots, OptCarsmax, OptCarshost, OptCarsguest, OptPps, OptQual, OptLaps, OptHours,
    OptWind, OptDedicated, OptVote, OptSelect, OptMidrace, OptMustpit, OptCanreset, OptFcv, OptCruise,
    OptRstmin, OptRstend, OptAutokick, OptStart, OptDidiv, OptPlayer, OptWindowed, OptWelcome, OptTracks,
    OptLog, OptNdebug, OptAutosave, OptMprdir, OptLytdir, OptFramelog,
};
extern const char* const OptionNames[OptionCount];

// The outcome of parsing, for start-up; from ParseCommandLine to the end of the run.
struct CommandLineState {
    int startMode = StartPlain;
    char errorText[CommandLineErrorSize] = {};
    // Set by the hand-off code while the line came from a join address; the parser clears it at the end.
    bool urlFlag = false;
    char replayCheckName[64] = {};  // the replay of the replay check, without folder or extension
    // Local messages for the user (truncated names), shown once the interface exists.
    char notices[MaxCommandLineNotices][64] = {};
    int noticeCount = 0;
};
extern CommandLineState gCommandLine;
void ResetCommandLine();

// Host and session options of the command line that are not cfg.txt settings; the multiplayer code takes them
// over when it hosts or joins. -1 means "not given".
struct HostOptions {
    char accountPassword[24] = {};  // online account password; a secret: never logged or shown
    char joinPassword[16] = {};
    int modified = -1;
    int qualifyingMinutes = -1;
    int raceLength = -1;            // race length byte: laps 0..190, hours above 190
    int wind = -1;
    int dedicatedMode = 0;          // 0 no, 1 yes, 2 nogfx, 3 invisible
    bool graphicsOff = false;
    int restartMinimum = -1;        // seconds before a restart vote
    int restartEnd = -1;            // seconds after the race end
    int netDebug = -1;
    int didivPort = 0;              // nonzero: start-up opens DiDiv on this port
    int nextRaceCars = -1;          // allowed-car mask for the next race
    char welcomeFile[32] = {};
    char tracksFile[32] = {};
    char mprSaveTemplate[48] = "data/mpr/%s.mpr";
    char mprListTemplate[48] = "data/mpr/*.mpr";
    char lytSaveTemplate[48] = "data/layout/%s.lyt";
    char lytListTemplate[48] = "data/layout/%s_*.lyt";
    char frameLogFile[32] = {};     // the frame-time log's file in the program's folder; empty: no log
};
extern HostOptions gHostOptions;
void ResetHostOptions();

// Parses the whole line; false (with the error text and start mode 0) on the first error.
bool ParseCommandLine(const char* text);

// Index of word in list (ignoring case), or -1.
int FindKeyword(const char* word, const char* const* list, int count);
// 0 when data/<name> can be written; else the result of creating the folder (nonzero when that fails).
int TestDataFolder(const char* name);
// "yes" sets bit of "MP Flags ", "no" clears it: 0. Anything else: the error text and 1.
int ParseYesNoBit(const char* value, int option, int bit);
// Car list: names separated by '+' (add) and '-' (remove until the next '+'), ending at the end or a blank.
// A name is a car code or a group word of 3 to 7 characters. 1 and the mask, or 0 when invalid.
int ParseCarsOption(const char* text, uint32_t& mask);
