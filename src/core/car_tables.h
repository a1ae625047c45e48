// The built-in car and track tables: the 20 car models (index 0..19) with their codes, names and per-model
// rules, the 13 body families, the group words of the car option, and the seven track groups.
// Names and codes are compared ignoring case. Bit n of a car mask stands for car index n.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectModel;

constexpr int CarModelCount = 20;
constexpr int CarFamilyCount = 13;
constexpr int CarNameSize = 32;              // full name, at most 31 characters
constexpr uint32_t AllCarsMask = 0xfffff;
constexpr uint32_t RoadCarsMask = 0x77f;
constexpr uint32_t RaceCarsMask = 0xff800;
constexpr int CarClassWordCount = 3;

struct CarModelInfo {
    const char* code;     // three letters; skins, engines and views are named after it
    const char* name;     // full model name
    int controlCode;      // gearbox rules of ComputeControlFlags: 1..5
    bool offRoad;         // AI drivers may take it on off-road configurations
};

struct CarClassWord {
    const char* word;     // three letters, unlike every car code and "ALL"
    uint32_t cars;        // car mask
};

extern const CarModelInfo CarModels[CarModelCount];
extern const char* const CarFamilyCodes[CarFamilyCount];  // two letters, in load order
extern const CarClassWord CarClassWords[CarClassWordCount];

// The families whose bodies have no roof (the roadster, the single-seaters and the kart); every other family's
// cars count as closed.
constexpr int OpenBodyFamilyCount = 4;
extern const char* const OpenBodyFamilies[OpenBodyFamilyCount];
bool IsOpenBodyFamily(const char* familyCode);

int CarIndexFromName(const char* name);      // -1 when unknown
int CarIndexFromCode(const char* code);      // -1 when unknown
const char* CarCodeFromName(const char* name);  // null when unknown
int GetCarControlCode(const char* name);     // 0 when unknown
int GetCarModelFlag(const char* name);       // off-road flag, 0 when unknown
// Mask of a group word ("ALL", "ROAD", "RACE" or a class word); 0 when the word is none of them.
uint32_t CarGroupMask(const char* word);

// The four cars whose dashboards have a colour setting in cfg.txt, in key order.
constexpr int DashColourCount = 4;
extern const int DashColourCars[DashColourCount];

// Car data handed to the multiplayer car check: the bytes of data/veh/<code>.veh, read on first use.
struct CarDataBlock {
    const uint8_t* data = nullptr;
    size_t length = 0;
};
CarDataBlock GetBuiltInCarData(int index);   // none and 0 outside 0..19 or when the file cannot be read

// Body models of the 13 families, filled by start-up when it loads them; not owned here.
struct BodyModelList {
    ObjectModel* models[CarFamilyCount] = {};
};
extern BodyModelList gBodyModels;            // from start-up to shut-down
ObjectModel* GetBodyModel(const char* familyCode);  // null when unknown or not loaded

// Track groups. Each group's world is data/wld/<name>.wld; the group whose name begins with "Autocross" is the
// open area the training lessons drive on.
constexpr int TrackGroupCount = 7;
constexpr int MaxTrackConfigs = 6;

struct TrackGroupInfo {
    const char* code;          // the name's first two letters upper-cased, used in track codes ("HA2R")
    const char* name;          // the group name stored as "Map Name "
    int configCount;           // configurations 1..configCount
    int lightingCount;         // conditions the group offers
    uint8_t reverseAllowed[MaxTrackConfigs];   // per configuration
    const char* configNames[MaxTrackConfigs];  // per configuration
};
extern const TrackGroupInfo TrackGroups[TrackGroupCount];

int FindTrackIndex(const char* groupName);   // -1 when unknown
int FindTrackIndexByCode(const char* code);  // two-letter code; -1 when unknown
// 1 for R, 2 for X, 3 for Y (either case), else 0.
int ParseTrackVariantLetter(char letter);

// Clears the cached car data (tests).
void ResetCarTables();
