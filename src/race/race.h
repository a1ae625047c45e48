// The race: session settings, the race step counter, up to 32 player slots, the running order and the
// classification. One race exists at a time behind gRace, from race set-up until the game session ends.
// Times count 10 ms steps and are stored in hundredths of a second. Records marked "file and wire format" are
// byte images (little-endian) and keep their sizes, checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/checksums.h"
#include "core/fixed_math.h"
#include "graphics/colour_config.h"
#include "vehicle/car.h"
#include "vehicle/car_packets.h"
#include "vehicle/car_setup.h"

constexpr int MaxRacePlayers = 32;   // player slots and results of one race
constexpr int MaxLocalDriversPerConnection = 3;
constexpr int PlayerNameSize = 32;
// The record's name field holds the driver's name (23 characters and a zero) and then the number plate (8
// characters, not terminated).
constexpr int PlayerPlateOffset = 24;
constexpr int PlayerPlateSize = 8;
constexpr int ResultConfirmDelayFrames = 100;  // network frames between a finish and its confirmation
constexpr int SetupTimerStart = 4000;
constexpr uint16_t PlayerFlagsChangeable = 0x3ED8;

enum PlayerKind : uint8_t { LocalHuman = 0, RemoteHuman = 1, LocalAI = 2, RemoteAI = 3 };

// Result flag bits.
enum ResultFlag : uint8_t {
    ResultProvisionalShown = 1,
    ResultConfirmed = 2,
    ResultDriveThroughDq = 4,
    ResultStopGoDq = 8,
    ResultPenalty30 = 16,
    ResultPenalty45 = 32,
    ResultMissedPitDq = 64,
};
constexpr uint8_t ResultDisqualifiedMask = 0x4C;

// Who the player is (64 bytes; file and wire format).
struct PlayerRecord {
    char name[PlayerNameSize];
    uint8_t connectionId;
    uint8_t kind;
    uint16_t flags;
    uint8_t driverModel;
    uint8_t playerId;
    uint8_t gridPosition;
    uint8_t joinedLate;
    uint8_t fuelStart;
    uint8_t fuelPit;
    uint8_t tyreLimit;
    uint8_t pitStrategy;
    uint32_t helmetSkinFlag;
    char helmetSkin[16];
};
static_assert(sizeof(PlayerRecord) == 64 && offsetof(PlayerRecord, helmetSkin) == 48);

// The car name, colours and setup of a player (204 bytes; file and wire format).
struct PlayerCarBlock {
    uint32_t carSkinFlag;
    char carName[32];
    ColourConfig colours;  // 48 bytes
    CarSetup setup;        // 120 bytes
};
static_assert(sizeof(ColourConfig) == 48);
static_assert(sizeof(PlayerCarBlock) == 204 && offsetof(PlayerCarBlock, colours) == 36 &&
              offsetof(PlayerCarBlock, setup) == 84);

// One line of the classification (84 bytes; remote-control programs and multiplayer replays read it).
struct RaceResult {
    char playerName[32];
    char carCode[4];
    uint16_t laps;
    uint16_t playerFlags;
    uint8_t flags;
    uint8_t pitStops;
    uint16_t penaltySeconds;
    uint32_t totalTime;  // hundredths, penalty included
    uint32_t bestLap;
    uint8_t playerId;
    uint8_t gridPlace;   // grid position + 1, 0 after a late join
    uint8_t addedMass;
    uint8_t intakeRestriction;
    uint32_t masterId;
    char userName[24];
};
static_assert(sizeof(RaceResult) == 84 && offsetof(RaceResult, totalTime) == 44 && offsetof(RaceResult, userName) == 60);

// The player info packet, game packet 5 (212 bytes).
constexpr int PlayerInfoPacketSize = 212;
struct PlayerInfoPacket {
    uint8_t type;
    uint8_t playerId;
    uint16_t zero;
    uint32_t carCheck;
    PlayerCarBlock block;  // its setup enciphered
};
static_assert(sizeof(PlayerInfoPacket) == PlayerInfoPacketSize);

// The AI controller of a local AI slot. The AI driver subsystem supplies the real one; tests supply scripted ones.
class AIDriver {
public:
    virtual ~AIDriver() = default;
    virtual void Step(Car& car, bool viewed) = 0;  // one 10 ms step
    virtual void Reset(int start) { (void)start; }
};

// A car's race state as its own machine last reported it (game packet 74).
struct ReportedRaceState {
    uint8_t state = 0;
    uint8_t flag = 0;
    uint8_t received = 0;
    uint16_t lapValue = 0;
    uint32_t times[3] = {};
};

struct PlayerSlot {
    std::unique_ptr<Car> car;
    std::unique_ptr<AIDriver> ai;
    uint32_t pendingPositionStep = 0;
    uint8_t pendingPositionFlag = 0;
    uint8_t infoSent = 0;
    uint8_t updateFlags = 0;
    uint8_t placed = 0;
    PlayerRecord record = {};
    PlayerCarBlock carBlock = {};
    uint8_t slotFlags = 0;        // bit 0: no car; bit 5: display option 4
    uint8_t viewSkinMarks = 0;    // the setup screen loaded the car skin (bit 0), the helmet skin (bit 1)
    uint8_t pitFlag = 0;          // the car starts in the pits
    uint8_t finished = 0;         // classified (a result was added)
    uint8_t layoutStart = 0;
    uint16_t reportedLaps = 0;    // from the last lap packet
    uint32_t lastLineTime = 0;    // race time (hundredths) of the last reported lap
    int32_t bestLap = -1;         // hundredths, -1 none
    int32_t penaltyTime = 0;      // hundredths added to the race time
    uint8_t pendingPenalty = 0;   // 1..6, the penalty values of packet 66
    uint8_t penaltyReason = 0;
    uint8_t pitStops = 0;
    uint8_t timingDisplayState = 0;
    int32_t lastTimingValue = 0;
    uint32_t pitWork = 0;
    uint8_t carStateByte = 0;
    uint8_t switches = 0;
    uint16_t controlCopy[18] = {};
    uint8_t pendingRemote[68] = {};
    ReportedRaceState reportedState;
    // The last position record sent for this slot's car: its race step and bytes 8 to 10 (gear, lamps and
    // switches), whose change sends at once. The extra wait is the car's (pit lane state's send budget).
    uint32_t positionSentStep = 0;
    uint8_t positionSentBits[3] = {};
    // What a joining guest receives for the slot's car before the car exists here: its condition (packet 2)
    // and its damage records (packet 58), laid on the car when the race builds it.
    uint8_t startCondition[ConditionPacketSize] = {};
    uint8_t startDamage[CarEventQueueSize * 4] = {};
    uint8_t startBlocks = 0;  // bits 0 the condition, 1 the damage records, 2 the reported laps wait
};

struct Race {
    uint32_t step = 0;
    char trackName[32] = {};
    int32_t configuration = 1;
    int32_t configurationFlags = 0;
    int32_t conditions = 0;
    uint32_t randomState = 0;
    uint8_t qualifyingMinutes = 0;
    uint8_t startSecond = 0;
    uint8_t gridSet = 0;
    uint8_t spare0 = 0;
    uint8_t raceLength = 5;
    uint8_t aiSkill = 0;
    uint8_t wind = 1;
    uint8_t hotLapping = 0;
    int32_t playerCount = 0;
    int32_t setupTimer = SetupTimerStart;
    int32_t ownPlayerIndex = -1;
    int32_t hotLapTimingOn = 0;
    int32_t currentLapValidity = 0;
    int32_t nextLapValidity = 0;
    int32_t bestHotLapNumber = 0;
    int32_t bestHotLapSplits = 0;
    int32_t bestHotLapSplitTimes[4] = {};
    uint32_t resultConfirmFrame = 0;
    // A new fastest lap is announced once this many network frames have passed (0: none pending).
    int32_t fastestLapCountdown = 0;
    uint8_t fastestLapPlayerId = 0;
    uint8_t resultCount = 0;
    uint8_t spare1 = 0;
    uint8_t runningOrderLength = 0;
    uint8_t resultsPending = 0;
    uint8_t runningOrder[MaxRacePlayers] = {};
    PlayerSlot slots[MaxRacePlayers];
    RaceResult results[MaxRacePlayers] = {};
    // Fields the race start and the session keep in the race as well.
    uint8_t countdown = 0;        // start countdown, seconds
    uint8_t restart = 0;
    uint8_t sessionRunning = 0;
    uint8_t pendingStart = 0;
    uint8_t endCheck = 0;
    uint32_t firstFinishStep = 0;
    uint32_t startFrame = 0;      // network frame at which the session (re)started
    uint8_t resultsScroll = 0;    // first line of the results list shown, 0..20
    uint8_t carError = 0;         // a player's car could not be loaded when the session built the cars
    FixedVec3 startPositions[MaxRacePlayers] = {};
    uint32_t masterReportedResults = 0;  // bit n: result n went to the master server as a qualifying lap
    // The players a single-player race started with, in grid order (KeepStartGrid).
    struct GridEntry {
        PlayerRecord record;
        PlayerCarBlock carBlock;
    };
    GridEntry startGrid[MaxRacePlayers];
    int32_t startGridCount = 0;
};

extern Race* gRace;  // from race set-up until the game session ends
// The race's step; 0 without a race.
inline uint32_t RaceStep() { return gRace ? gRace->step : 0; }

// Creation and clearing.
Race* CreateRace();  // a new race (any old one freed), reset
void FreeRace();
void ResetRace(Race& race);
void FreeRacePlayers(Race& race);
void ResetRaceProgress(Race& race, bool keepResults);
void ClearResults(Race& race);
void MarkResultsUnconfirmed(Race& race);

// Players.
// What a slot's car is loaded with (its code, driver, setup and colours); the pointers are into the slot.
CarLoadRequest RaceCarLoadRequest(const PlayerSlot& slot);
// Whether the slot holds a setup of the player's own; without one (a zero record) the car takes its first
// built-in setup.
bool HasOwnSetup(const PlayerSlot& slot);
int AddPlayerSlot(Race& race, const PlayerRecord& record);  // the slot index, -1 refused
bool IsRaceFull(const Race& race);
bool IsDuplicatePlayer(const Race& race, const PlayerRecord& record);
int AddPlayer(Race& race, const PlayerRecord& record);      // from a packet; -1 refused
int RemovePlayer(Race& race, int index);                    // own index | (its kind << 8)
void RemoveAllPlayers(Race& race);                          // the last first; no own player is left
int FindLocalPlayer(const Race& race);
int FindPlayerIndexById(const Race& race, int id);
PlayerSlot* FindPlayerById(Race& race, int id);
int FindSlotByName(const Race& race, const char* name);
int FindSlotOfCar(const Race& race, const Car* car);
bool HasLocalHuman(const Race& race);
bool IsPlayerNameTaken(const Race& race, const char* name);
void ReorderPlayers(Race& race, int count, const uint8_t* ids);
int ResetOwnPlayerIndex(Race& race);
// A single-player race keeps the grid it starts with; when its session ends, the players the race sent out (did not
// finish, false start, a wrong route) are given back to the grid in their places, so the next race starts with the
// field the setup screen was given.
void KeepStartGrid(Race& race);
void RestoreStartGrid(Race& race);
void ClearBestHotLap(Race& race);
int AllocatePlayerId(const Race& race);  // the lowest id above 0 no slot uses; 0 when none is left

// The log lines (deb.log) of a race's start and end: the track, the cars, the length and the results.
void LogRaceStart(const Race& race);
void LogRaceEnd(const Race& race);

// Session predicates.
// The race's own view of the session (its length byte and the session phase) under the packet loop's rules
// (net/race_settings.h); the network settings keep their copy for the packet loop.
bool IsRaceSessionOn();  // a race exists, the phase is not qualifying and the length is not practice
int RaceLapCount();
// IsPitStopRequiredFor (net/race_settings.h) asked of the race's own view: its length byte, the session phase and
// the world's pit positions.
bool IsRacePitStopRequired();
// With the finishing car's slot, a timed race waits for other unfinished cars with as many laps.
bool RaceCompletedBy(int laps, uint32_t raceTime, int slot = -1);

// Results.
void AddRaceResult(Race& race, int slotIndex, uint32_t totalTime, int laps);
void FillRaceResult(RaceResult& result, const PlayerSlot& slot, uint32_t totalTime, uint32_t bestLap, uint8_t flags,
                    int laps, int pitStops, int penaltySeconds);
void ConfirmResults(Race& race);
// Once per frame: the first unfinished car that stands still behind an open result is sent out of the race
// (car event 1), one car per call.
constexpr int CarStoppedGiveUpSteps = 800;
void CheckStoppedCarsAfterFinish(Race& race);
void AnnounceFinish(const Race& race, int slot, int position, bool announce);
const char* PositionText(int position);  // 1-based; "unclassified" outside 1..32
void UpdateAIDrivers(Race& race, const Car* focus);

// Timed classification (qualifying best laps, races on layouts with their own start): a better result of the
// same player replaces the old one; a full table takes a new one only in place of a worse last entry.
void AddTimedResult(Race& race, int slotIndex, uint32_t bestLap, uint32_t totalTime, int penaltySeconds);
// Hot-lap validity: 0 none, 1 valid, 2 invalid (the car progress invalidates laps).
void AdvanceHotLapValidity(Race& race);  // at each lap start
void SetNextLapValidity(Race& race, bool valid);
bool IsQualifyingOver(const Race& race);
// One network frame of the fastest-lap notice: when its countdown runs out, "Fastest lap : <time> by <name>
// (<car>)" is shown, provided the player still has a car and a lap time.
constexpr int FastestLapNoticeFrames = 400;
void StepFastestLapNotice(Race& race);

// Running order.
void SortRunningOrder(Race& race);

// Player info packet 5.
bool BuildPlayerInfoPacket(const PlayerSlot& slot, uint32_t carCheck, uint8_t out[PlayerInfoPacketSize]);
bool BuildPlayerInfoPacket(const PlayerRecord& record, const PlayerCarBlock& block, uint32_t carCheck,
                           uint8_t out[PlayerInfoPacketSize]);
// A local player's info, its car block made from the profile (FillPlayerCarBlock, FillAICarBlock); newCar, when
// given, is the car the player now chose (the garage's ready).
void SendPlayerInfo(Race& race, int slotIndex, const char* newCar = nullptr);
// The receiving side: deciphers the setup with the slot's key, ends the texts, clears update-flag bit 0.
void CopyPlayerSetupBlocks(PlayerSlot& slot, const uint8_t packet[PlayerInfoPacketSize]);
TeaKey PlayerSetupKey(const PlayerRecord& record, uint32_t carCheck);
// The skins the race's cars and helmets use, for the skin downloader: "<car code>_<colours>" and
// "HEL_<helmet>", each once. Returns the count (at most limit).
constexpr int MaxCarsAndSkinsInUse = 64;
struct SkinInUse {
    uint32_t skinFlag;
    char name[20];
};
int ListCarsAndSkinsInUse(const Race& race, SkinInUse* list, int limit);
// Adds a slot to three running checksums: who (name, connection, flags, model to joined-late, car name), the
// colours and the setup.
void HashPlayerSlot(const PlayerSlot& slot, uint32_t sums[3]);
uint32_t HashCarPositions(const Race& race, uint32_t reg);  // every car's 16.16 position, slot order
// Replaces the player's changeable flags, applies them to the car and, when asked, tells everybody.
void UpdatePlayerFlags(Race& race, int slotIndex, uint16_t flags, bool announce);

// A skin, helmet or colour name from a file or another machine (it becomes part of a path later): ended with a
// zero, and cleared when it is not a plain name.
void KeepSafeName(char* name, size_t size);
