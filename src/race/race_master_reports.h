// The race's part in what a registered host tells the master server: its state for "HRS", the skins and car of a
// human player whose entry is applied, the cars of the players already in the race, and the result records
// (a confirmed race result, and the qualifying laps when a restart ends qualifying). The host's reports
// themselves are net/master_race_reports.h's; nothing is sent unless the host reports to the master.
#pragma once

#include <cstdint>

struct Race;
struct RaceResult;

// A human player's entry (player info) was applied: the skin reports, and in race set-up the car choice.
void ReportPlayerEntryToMaster(const Race& race, int slotIndex, int connectionIndex);
// The 32-byte race result record of the result at position (0-based).
void BuildRaceResultReport(const Race& race, const RaceResult& result, int position, uint8_t out[32]);
void ReportRaceResultToMaster(const Race& race, int position);
// Every qualifying result not yet reported, in result order, as a qualifying lap record; each is then marked.
void ReportQualifyingToMaster(Race& race);
// A human player left the race or the grid: the connection's leave goes to the master.
void ReportPlayerLeftToMaster(const Race& race, int slotIndex);

void InstallRaceMasterReports();
void RemoveRaceMasterReports();
