// The race's part in the host's reports to the master server (see race_master_reports.h).
#include "race/race_master_reports.h"

#include <algorithm>
#include <cstring>

#include "core/car_tables.h"
#include "net/master_link.h"
#include "net/master_race_reports.h"
#include "net/net_services.h"
#include "net/race_settings.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"

namespace {

// Packs player entries, car choices, lap results and departures into records for the master link.
// Two functions are reached through gNetServices once InstallRaceMasterReports has run; the others
// are called directly with the race and a slot or result index. Reports about players skip slots
// that are not human, and cars and tracks travel as table indexes or codes. Qualifying results
// keep their progress in race.masterReportedResults, so repeated calls send just what is
// outstanding.
constexpr int QualifyingRecordBytes = 8;

bool IsReportedHumanKind(int kind) { return kind == LocalHuman || kind == RemoteHuman; }

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutMasterWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A text field of a record, terminated within its size.
void CopyRecordText(char* out, int outSize, const char* field, int fieldSize) {
    // The field may fill its whole size with no terminator, so the length search is bounded by it
    // and by the room in out, less one byte for the zero.
    const int n = int(strnlen(field, size_t(std::min(fieldSize, outSize - 1))));
    std::memcpy(out, field, size_t(n));
    out[n] = 0;
}

// On false the outputs are not written. Phase 2 reports the qualifying minutes with length 0; any
// other nonzero phase reports the race length with 0 minutes.
bool RaceReportState(uint8_t* lengthCode, uint8_t* qualifyingMinutes) {
    const Race* race = gRace;
    if (!race || gGame.sessionPhase == 0) return false;
    const bool qualifying = gGame.sessionPhase == 2;
    *lengthCode = qualifying ? 0 : race->raceLength;
    *qualifyingMinutes = qualifying ? race->qualifyingMinutes : 0;
    return true;
}

void ReportCarChoices() {
    const Race* race = gRace;
    if (!race) return;
    for (int i = 0; i < race->playerCount && i < MaxRacePlayers; ++i) {
        const PlayerSlot& slot = race->slots[i];
        if (!IsReportedHumanKind(slot.record.kind)) continue;
        const int car = CarIndexFromName(slot.carBlock.carName);
        // A car name missing from the table gives a negative index and is skipped.
        if (car >= 0) ReportCarChoice(Net().ConnectionIndexById(slot.record.connectionId), car);
    }
}

}  // namespace

void ReportPlayerEntryToMaster(const Race& race, int slotIndex, int connectionIndex) {
    if (slotIndex < 0 || slotIndex >= race.playerCount) return;
    const PlayerSlot& slot = race.slots[slotIndex];
    if (!IsReportedHumanKind(slot.record.kind)) return;
    const int car = CarIndexFromName(slot.carBlock.carName);
    // One byte longer than the fields, so a completely filled name is still copied whole.
    char skin[sizeof slot.carBlock.colours.name + 1], helmet[sizeof slot.record.helmetSkin + 1];
    CopyRecordText(skin, sizeof skin, slot.carBlock.colours.name, sizeof slot.carBlock.colours.name);
    CopyRecordText(helmet, sizeof helmet, slot.record.helmetSkin, sizeof slot.record.helmetSkin);
    const bool reported = ReportPlayerSkins(connectionIndex, car >= 0 ? CarModels[car].code : "", skin, helmet);
    // The car choice follows only if the skins report succeeded, the game is stopped and the car
    // is known.
    if (reported && gGame.gameState == GameStopped && car >= 0) ReportCarChoice(connectionIndex, car);
}

void BuildRaceResultReport(const Race& race, const RaceResult& result, int position, uint8_t out[32]) {
    // Clearing first gives the bytes not filled below, such as 19 and 24 to 31, a defined value of
    // 0.
    std::memset(out, 0, 32);
    PutMasterWord(out, result.masterId);
    const int track = FindTrackIndex(race.trackName);
    // 255 marks a track that was not found, and likewise a car below.
    out[4] = uint8_t(track < 0 ? 255 : track);
    // Shifts a configuration counted from 1 to one counted from 0: 3 becomes 2, while 0 stays 0.
    out[5] = uint8_t(race.configuration > 0 ? race.configuration - 1 : 0);
    out[6] = uint8_t(race.configurationFlags);
    char code[sizeof result.carCode + 1];
    CopyRecordText(code, sizeof code, result.carCode, sizeof result.carCode);
    const int car = CarIndexFromCode(code);
    out[7] = uint8_t(car < 0 ? 255 : car);
    SplitTime(out + 8, result.totalTime);
    out[13] = result.flags;
    // Two bytes, low one first: 300 laps become 44 and 1.
    out[14] = uint8_t(result.laps);
    out[15] = uint8_t(result.laps >> 8);
    out[16] = uint8_t(position + 1);
    out[17] = uint8_t(race.playerCount);
    out[18] = race.raceLength;
    PutMasterWord(out + 20, result.bestLap);
}

void ReportRaceResultToMaster(const Race& race, int position) {
    // The position counts from 0 and is checked before it indexes the results; the report carries
    // it counted from 1.
    if (position < 0 || position >= race.resultCount || !IsReportingToMaster()) return;
    uint8_t report[RaceResultReportBytes];
    BuildRaceResultReport(race, race.results[position], position, report);
    SendResultToMaster(MasterPacketRaceResult, report, sizeof report);
}

void ReportQualifyingToMaster(Race& race) {
    if (!IsReportingToMaster() || race.qualifyingMinutes == 0) return;
    // The larger count is used, so results of players who have left still count: 12 results with 9
    // players give 12.
    const int classified = std::max<int>(race.resultCount, race.playerCount);
    for (int i = 0; i < race.resultCount && i < MaxRacePlayers; ++i) {
        if (race.masterReportedResults & (1u << i)) continue;
        uint8_t record[QualifyingRecordBytes] = {};
        PutMasterWord(record, race.results[i].bestLap);
        record[4] = uint8_t(i + 1);
        record[5] = uint8_t(classified);
        // A failed send ends the pass with this result's bit still clear, so the next call resumes
        // here without repeating those already sent.
        if (!SendResultToMaster(MasterPacketQualifyingLap, record, sizeof record)) return;
        race.masterReportedResults |= 1u << i;
    }
}

void ReportPlayerLeftToMaster(const Race& race, int slotIndex) {
    if (slotIndex < 0 || slotIndex >= race.playerCount) return;
    if (!IsReportedHumanKind(race.slots[slotIndex].record.kind)) return;
    // The connection is found through the slot's record, so this must run while the slot still
    // holds the leaving player.
    SendConnectionToMaster(Net().ConnectionIndexById(race.slots[slotIndex].record.connectionId), MasterPacketLeftGrid);
}

void InstallRaceMasterReports() {
    gNetServices.raceReportState = RaceReportState;
    gNetServices.reportCarChoices = ReportCarChoices;
}

void RemoveRaceMasterReports() {
    // Each entry is cleared only if it still points to this file's function, so a replacement
    // installed later survives.
    if (gNetServices.raceReportState == RaceReportState) gNetServices.raceReportState = nullptr;
    if (gNetServices.reportCarChoices == ReportCarChoices) gNetServices.reportCarChoices = nullptr;
}
