// The host's ban list, data/misc/bans.ban: user names banned for a number of hours from a start time (Windows
// file time, 100 ns units since 1601, UTC). The file is the list: it is read again before every check and every
// change and written after every change, so bans outlast the run.
#pragma once

#include <cstdint>
#include <vector>

constexpr int MaxBans = 400;
constexpr int BanEntrySize = 40;
constexpr int BanFileVersion = 246;
inline constexpr const char* BanFilePath = "data/misc/bans.ban";

struct BanEntry {
    char userName[24] = {};
    uint64_t start = 0;  // file time
    int32_t hours = 0;
};

// The current system time as a file time; tests replace it.
using FileTimeClock = uint64_t (*)();
extern FileTimeClock gFileTimeNow;
uint64_t SystemFileTime();

// The copy of the file in memory, oldest first.
const std::vector<BanEntry>& BanEntries();

void LoadBans();   // a missing file or one of another kind leaves the list as it is; a damaged one empties it
bool SaveBans();   // false when the file could not be written (the list stays in memory)
void ExpireBans();
void AddBan(const char* userName, int days);  // days 0: 12 hours; renews an entry of the same name
void RemoveBan(const char* userName);
bool IsBanned(const char* userName);
void DeleteBanEntry(int index);
// Lengthens (hours > 0) or shortens a ban in memory; a ban never goes below 0 hours. Saved by the caller.
void ChangeBanHours(int index, int hours);
