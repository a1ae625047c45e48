// The host's ban list file (see ban_list.h).
#include "net/ban_list.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "net/small_files.h"

namespace {

// One hour in 100 ns units: 3600 seconds of 10,000,000 units each.
constexpr uint64_t HourInFileTime = 36000000000ull;
// Seconds from the start of 1601, where file time begins, to the start of 1970, where the system
// clock begins.
constexpr uint64_t UnixEpochInFileSeconds = 11644473600ull;

std::vector<BanEntry> gBans;

// Compares at most 23 characters, as many as an entry can store, so a longer name still matches
// the shortened form AddBan kept of it.
bool SameName(const char* a, const char* b) { return strncasecmp(a, b, 23) == 0; }

}  // namespace

uint64_t SystemFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const int64_t seconds = ns / 1000000000;
    // 1.5 s after the start of 1970 gives seconds = 1 and 5,000,000 units left over, so the result
    // is 116444736015000000.
    return (uint64_t(seconds) + UnixEpochInFileSeconds) * 10000000ull + uint64_t(ns % 1000000000) / 100;
}

FileTimeClock gFileTimeNow = SystemFileTime;

const std::vector<BanEntry>& BanEntries() { return gBans; }

void LoadBans() {
    std::vector<uint8_t> body;
    if (ReadSmallFile(BanFilePath, "QZTBAN", BanFileVersion, body) != SmallFileRead::Ok) return;
    const int32_t zero = body.size() >= 8 ? int32_t(GetLE32(body.data())) : -1;
    int32_t count = body.size() >= 8 ? int32_t(GetLE32(body.data() + 4)) : -1;
    // Clamped before the size check, so a file that announces 450 entries needs just the first 400
    // to be present and loads those.
    if (count > MaxBans) count = MaxBans;
    // The entries the count promises must all be there.
    if (zero != 0 || count < 0 || body.size() < 8 + size_t(count) * BanEntrySize) {
        ReportDamagedFile(BanFilePath);
        gBans.clear();
        return;
    }
    gBans.clear();
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = body.data() + 8 + size_t(i) * BanEntrySize;
        BanEntry b;
        // Byte 23 keeps the zero from the initialiser, so the name is terminated even if the
        // file's field is full.
        std::memcpy(b.userName, e, 23);
        b.start = GetLE64(e + 24);
        b.hours = int32_t(GetLE32(e + 32));
        gBans.push_back(b);
    }
    ExpireBans();
}

bool SaveBans() {
    std::vector<uint8_t> body;
    PutLE32(body, 0);
    PutLE32(body, uint32_t(gBans.size()));
    for (const BanEntry& b : gBans) {
        PutField(body, b.userName, 24);
        PutLE64(body, b.start);
        PutLE32(body, uint32_t(b.hours));
        // Fills the entry up to BanEntrySize: 24 + 8 + 4 + 4 = 40 bytes.
        PutLE32(body, 0);
    }
    return WriteSmallFile(BanFilePath, "QZTBAN", BanFileVersion, body, 0644);
}

namespace {

// A ban's length in file time. Past 256,204,778 hours (some 29,000 years) it no longer fits 64 bits: such a ban
// (the file may hold any hours, and a ban of many days reaches them) never runs out.
int64_t BanDuration(int32_t hours) {
    constexpr int64_t LongestHours = INT64_MAX / int64_t(HourInFileTime);
    // A negative length from a damaged entry is none: the ban runs out at once rather than lasting for ever.
    if (hours < 0) return -1;
    return hours > LongestHours ? INT64_MAX : int64_t(hours) * int64_t(HourInFileTime);
}

}  // namespace

void ExpireBans() {
    const uint64_t now = gFileTimeNow();
    for (size_t i = 0; i < gBans.size();) {
        // The difference is taken as signed: a start that lies in the future gives a negative
        // time, and such a ban stays.
        const int64_t elapsed = int64_t(now - gBans[i].start);
        if (elapsed > BanDuration(gBans[i].hours)) gBans.erase(gBans.begin() + long(i));
        else ++i;
    }
}

void AddBan(const char* userName, int days) {
    if (!userName || !userName[0]) return;
    ExpireBans();
    // 3 days become 72 hours; zero or a negative number becomes 12. The product is formed in 64
    // bits so it can be clamped below.
    const int64_t wanted = days > 0 ? int64_t(days) * 24 : 12;
    const int32_t hours = wanted > INT32_MAX ? INT32_MAX : int32_t(wanted);
    const uint64_t now = gFileTimeNow();
    bool renewed = false;
    for (BanEntry& b : gBans)
        if (SameName(b.userName, userName)) {
            b.start = now;
            b.hours = hours;
            renewed = true;
        }
    if (!renewed) {
        // New entries go to the back, so the front one is the longest in the list. A renewed ban
        // keeps its old place.
        if (int(gBans.size()) >= MaxBans) gBans.erase(gBans.begin());
        BanEntry b;
        std::strncpy(b.userName, userName, sizeof b.userName - 1);
        b.start = now;
        b.hours = hours;
        gBans.push_back(b);
    }
    SaveBans();
}

void RemoveBan(const char* userName) {
    if (!userName) return;
    LoadBans();
    for (size_t i = 0; i < gBans.size();) {
        if (SameName(gBans[i].userName, userName)) gBans.erase(gBans.begin() + long(i));
        else ++i;
    }
    SaveBans();
}

bool IsBanned(const char* userName) {
    if (!userName || !userName[0]) return false;
    LoadBans();
    ExpireBans();
    for (const BanEntry& b : gBans)
        if (SameName(b.userName, userName)) return true;
    return false;
}

// Changes the memory copy alone; the next LoadBans that reads the file successfully replaces
// unsaved edits. The index counts in the order of BanEntries().
void DeleteBanEntry(int index) {
    if (index < 0 || index >= int(gBans.size())) return;
    gBans.erase(gBans.begin() + index);
}

void ChangeBanHours(int index, int hours) {
    if (index < 0 || index >= int(gBans.size())) return;
    const int64_t changed = int64_t(gBans[size_t(index)].hours) + hours;
    // 12 hours changed by -24 would be -12 and becomes 0.
    gBans[size_t(index)].hours = changed < 0 ? 0 : changed > INT32_MAX ? INT32_MAX : int32_t(changed);
}
