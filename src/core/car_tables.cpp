/*
 * Answers questions about cars and tracks from constant tables, by linear searches that ignore
 * case. A position in CarModels identifies the car: the same index gives its data file, its slot
 * in the file cache and its bit in a car mask. The getters that take a car name go through
 * CarIndexFromName first. Two things change at run time, the cached car files and the body model
 * pointers, and ResetCarTables clears both.
 */
#include "core/car_tables.h"

#include <strings.h>

#include <string>
#include <vector>

#include "platform/system/files.h"

// The row order is tied to the masks: RoadCarsMask has bits 0 to 6 and 8 to 10, RaceCarsMask bits
// 11 to 19. Moving a row means changing those masks, CarClassWords and DashColourCars too. Index 7
// is in neither mask, so a cars option reaches it through its own code or "ALL".
const CarModelInfo CarModels[CarModelCount] = {
    {"ORB", "Orrin Burrow 1.4", 1, true},
    {"ORT", "Orrin Burrow Turbo", 1, true},
    {"VKL", "Vikla Lumen 1.8", 1, true},
    {"VKT", "Vikla Tundrel 4x4", 1, true},
    {"CDM", "Calder Moraine", 1, true},
    {"CDF", "Calder Fennick", 1, true},
    {"HLN", "Hollen Nightjar", 1, false},
    {"PQS", "Pequod Skiff", 2, false},
    {"BRG", "Brannock Gravelback", 1, true},
    {"HLV", "Hollen Vantis", 1, false},
    {"MRS", "Marrow Saltmarsh GT", 1, false},
    {"VKC", "Vikla Lumen Cup", 4, false},
    {"CDR", "Calder Moraine RS", 4, false},
    {"ORC", "Orrin Burrow Club", 1, false},
    {"HLQ", "Hollen Quillon", 4, false},
    {"MRE", "Marrow Saltmarsh Endurance", 4, false},
    {"TSJ", "Tessaly Juniper", 4, false},
    {"VKH", "Vikla Lumen Classic", 1, false},
    {"KSK", "Kestrow K100", 5, false},
    {"TSQ", "Tessaly Quorra", 3, false},
};

// A code's position is also the family's slot in gBodyModels.models, so the two must keep the same
// order.
const char* const CarFamilyCodes[CarFamilyCount] = {"OB", "VL", "VT", "CM", "CF", "HN", "PS",
                                                    "BG", "HV", "MS", "HQ", "TS", "KK"};

const char* const OpenBodyFamilies[OpenBodyFamilyCount] = {"HN", "PS", "TS", "KK"};

bool IsOpenBodyFamily(const char* familyCode) {
    if (!familyCode) return false;
    for (const char* open : OpenBodyFamilies)
        if (strcasecmp(open, familyCode) == 0) return true;
    return false;
}

// DRT is bits 0 to 5 and 8, the same cars that have offRoad set in CarModels. TIN is bits 11, 12,
// 13 and 17, OPN bits 16, 18 and 19.
const CarClassWord CarClassWords[CarClassWordCount] = {
    {"DRT", 0x13f},    // the cars that cope with loose surfaces
    {"TIN", 0x23800},  // closed-wheel race saloons
    {"OPN", 0xd0000},  // open-wheel cars and the kart
};

// Indices into CarModels: ORB, HLN, MRS and CDM.
const int DashColourCars[DashColourCount] = {0, 6, 10, 4};

// Configuration n is entry n - 1 of the last two arrays. Entries from configCount on are zero or
// null, so check a number against configCount before using it.
const TrackGroupInfo TrackGroups[TrackGroupCount] = {
    {"HA", "Harrowvale", 3, 4, {1, 1, 1}, {"National", "Club", "Sprint"}},
    {"QU", "Quarrymere", 2, 2, {1, 1}, {"Loop", "Long Loop"}},
    {"SA", "Saltbrine", 2, 3, {1, 0}, {"Oval", "Infield"}},
    {"CO", "Corriefell", 3, 4, {0, 1, 1}, {"Summit", "Lower Pass", "Valley"}},
    {"TH", "Thornwick", 2, 2, {1, 1}, {"Docks", "Old Town"}},
    {"GA", "Gallowmere", 4, 4, {1, 1, 0, 1}, {"Grand", "East", "West", "Lakeside"}},
    {"AU", "Autocross Arena", 3, 1, {0, 0, 0}, {"Autocross", "Skid Pad", "Car Park"}},
};

BodyModelList gBodyModels;

namespace {

// Bytes of the car files read so far, from the first use until ResetCarTables.
struct CarDataCache {
    std::vector<uint8_t> bytes[CarModelCount];
    // Set only after a successful read, so a file that could not be read is tried again on the
    // next call.
    bool loaded[CarModelCount] = {};
};
CarDataCache gCarData;

}  // namespace

// Blocks from GetBuiltInCarData point into this cache and are invalid afterwards. The body models
// themselves are not deleted, only forgotten.
void ResetCarTables() {
    gCarData = CarDataCache{};
    gBodyModels = BodyModelList{};
}

int CarIndexFromName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < CarModelCount; ++i) {
        if (strcasecmp(CarModels[i].name, name) == 0) return i;
    }
    return -1;
}

int CarIndexFromCode(const char* code) {
    if (!code) return -1;
    for (int i = 0; i < CarModelCount; ++i) {
        if (strcasecmp(CarModels[i].code, code) == 0) return i;
    }
    return -1;
}

const char* CarCodeFromName(const char* name) {
    int i = CarIndexFromName(name);
    return i < 0 ? nullptr : CarModels[i].code;
}

int GetCarControlCode(const char* name) {
    int i = CarIndexFromName(name);
    return i < 0 ? 0 : CarModels[i].controlCode;
}

int GetCarModelFlag(const char* name) {
    int i = CarIndexFromName(name);
    return i < 0 ? 0 : (CarModels[i].offRoad ? 1 : 0);
}

// The word goes straight to strcasecmp, so it must not be null.
uint32_t CarGroupMask(const char* word) {
    if (strcasecmp(word, "ALL") == 0) return AllCarsMask;
    if (strcasecmp(word, "ROAD") == 0) return RoadCarsMask;
    if (strcasecmp(word, "RACE") == 0) return RaceCarsMask;
    for (const CarClassWord& c : CarClassWords) {
        if (strcasecmp(c.word, word) == 0) return c.cars;
    }
    return 0;
}

CarDataBlock GetBuiltInCarData(int index) {
    if (index < 0 || index >= CarModelCount) return {};
    if (!gCarData.loaded[index]) {
        std::string path = std::string("data/veh/") + CarModels[index].code + ".veh";
        if (!platform::ReadWholeFile(path, gCarData.bytes[index])) {
            gCarData.bytes[index].clear();
            return {};
        }
        gCarData.loaded[index] = true;
    }
    const std::vector<uint8_t>& bytes = gCarData.bytes[index];
    // An empty file counts as loaded, yet the caller gets the same empty block as for an
    // unreadable one.
    if (bytes.empty()) return {};
    return {bytes.data(), bytes.size()};
}

ObjectModel* GetBodyModel(const char* familyCode) {
    if (!familyCode) return nullptr;
    for (int i = 0; i < CarFamilyCount; ++i) {
        if (strcasecmp(CarFamilyCodes[i], familyCode) == 0) return gBodyModels.models[i];
    }
    return nullptr;
}

int FindTrackIndex(const char* groupName) {
    if (!groupName) return -1;
    for (int i = 0; i < TrackGroupCount; ++i) {
        if (strcasecmp(TrackGroups[i].name, groupName) == 0) return i;
    }
    return -1;
}

int FindTrackIndexByCode(const char* code) {
    if (!code) return -1;
    for (int i = 0; i < TrackGroupCount; ++i) {
        if (strcasecmp(TrackGroups[i].code, code) == 0) return i;
    }
    return -1;
}

// The results work as bits: R is 1, X is 2 and Y is both. ParseTrackOption relies on this when it
// removes the R part and keeps the X part.
int ParseTrackVariantLetter(char letter) {
    switch (letter) {
        case 'R': case 'r': return 1;
        case 'X': case 'x': return 2;
        case 'Y': case 'y': return 3;
        default: return 0;
    }
}
