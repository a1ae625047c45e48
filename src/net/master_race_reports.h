// What a host registered with the master server tells it of its race: the race state ("HRS"), an emptied grid
// ("HCL"), the skins of human players ("SK2"), and master packets for bans (3), a player's car choice (19), a
// connection that leaves the grid (18) or goes to the garage (17), and result records (2 for a race result, 6
// for a qualifying lap). Each does nothing unless the host is reporting (IsReportingToMaster).
#pragma once

#include <cstdint>

enum MasterPacketType : int {
    MasterPacketRaceResult = 2,      // 32 bytes, see BuildRaceResultReport
    MasterPacketBan = 3,             // the banned connection's master id
    MasterPacketQualifyingLap = 6,   // lap time, position, classified cars, 0, 0
    MasterPacketRenew = 8,
    MasterPacketGarage = 17,         // a connection's players went to the garage
    MasterPacketLeftGrid = 18,       // a player of the connection left the grid before racing
    MasterPacketCarChoice = 19,      // master id, car index, 0, 0, 0
};

constexpr int RaceReportBytes = 8;
constexpr int SkinReportBytes = 24;
constexpr int RaceResultReportBytes = 32;

// The report code of the loaded track: 0x80 + (n - 1) for the world's layout selection n, else 0x40 + (m - 1)
// for the track's own number m (its configuration), else 192.
uint8_t GetReportCode();
// "HRS": the race length code (0 while qualifying), the qualifying minutes while qualifying, the report code and
// 1 (0 when forced). Nothing while no race session is on; unless forced, only when the first three changed.
void ReportRaceToMaster(bool forced);
void ReportRaceCleared();  // "HCL": every player left the race
// The master forgot what it was told (a new registration): the race state and the skins go again.
void ForgetRaceReports();
// "SK2" for a human player's car skin ("%s_%s" of the car's code and the skin) and helmet skin ("HEL_%s"),
// each when it differs from what was reported for the connection; "DEFAULT" and empty names are not reported.
// True when the host reports (the car choice may follow).
bool ReportPlayerSkins(int connectionIndex, const char* carCode, const char* carSkin, const char* helmetSkin);
void ReportCarChoice(int connectionIndex, int carIndex);
// A master packet of the type with the connection's master id; nothing for a connection without one.
void SendConnectionToMaster(int connectionIndex, int type);
// A result record (race or qualifying) for the master; false when the host does not report.
bool SendResultToMaster(int type, const uint8_t* data, int length);
