// The user list file (see user_list.h).
#include "net/user_list.h"

#include <cstring>

#include "net/small_files.h"

namespace {
UserList gUsers;
}

const UserList& Users() { return gUsers; }

void FreeUserList() { gUsers = UserList{}; }

void LoadUserList() {
    FreeUserList();
    // A missing or damaged file still leaves 64 spare records here, so `room` is 0 only while no
    // list is set up.
    gUsers.room = UserListSpare;
    std::vector<uint8_t> body;
    const SmallFileRead r = ReadSmallFile(UserListPath, "QZTUSR", 0, body);
    if (r == SmallFileRead::Missing) return;
    // A body too short for its 8-byte header gets count -1 and so takes the damaged path below.
    const int32_t count = body.size() >= 8 ? int32_t(GetLE32(body.data())) : -1;
    if (r != SmallFileRead::Ok || count < 0 || body.size() < 8 + size_t(count) * UserRecordSize) {
        ReportDamagedFile(UserListPath);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = body.data() + 8 + size_t(i) * UserRecordSize;
        UserRecord u;
        // The name starts at byte 8 of the record; the four bytes after the id are not read.
        SetUserRecord(u, int32_t(GetLE32(e)), reinterpret_cast<const char*>(e + 8));
        // The search relies on the order; a file out of order is taken in order.
        size_t at = gUsers.records.size();
        while (at > 0 && gUsers.records[at - 1].id > u.id) --at;
        gUsers.records.insert(gUsers.records.begin() + long(at), u);
    }
    gUsers.room = count + UserListSpare;
}

bool SaveUserList() {
    const int count = int(gUsers.records.size());
    // `room` doubles as the mark for unsaved users. With 10 loaded it is 74; one added user makes
    // count + 64 equal 75, the two differ, and the file is written.
    if (count == 0 || gUsers.room == count + UserListSpare) return true;
    std::vector<uint8_t> body;
    PutLE32(body, uint32_t(count));
    PutLE32(body, 0);
    for (const UserRecord& u : gUsers.records) {
        PutLE32(body, uint32_t(u.id));
        // Id, this zero word and the 24-byte name must add up to UserRecordSize, 32, or
        // LoadUserList would read from wrong offsets.
        PutLE32(body, 0);
        PutField(body, u.userName, 24);
    }
    if (!WriteSmallFile(UserListPath, "QZTUSR", 0, body, 0600)) return false;
    gUsers.room = count + UserListSpare;
    return true;
}

void CloseUserList() {
    SaveUserList();
    FreeUserList();
}

void SetUserRecord(UserRecord& record, int32_t id, const char* userName) {
    record.id = id;
    std::memset(record.userName, 0, sizeof record.userName);
    if (userName) {
        for (int i = 0; i + 1 < int(sizeof record.userName) && userName[i]; ++i) record.userName[i] = userName[i];
    }
}

// Finds the first record whose id is not below `id`, so among equal ids the earliest added is
// returned. The pointer goes stale once the list is changed, reloaded or freed.
const UserRecord* FindUser(int32_t id) {
    const auto& r = gUsers.records;
    size_t lo = 0, hi = r.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (r[mid].id < id) lo = mid + 1;
        else hi = mid;
    }
    return lo < r.size() && r[lo].id == id ? &r[lo] : nullptr;
}

// Inserts after any equal id, without looking for duplicates. With 10 records loaded, the 64th
// added user reaches room 74 and triggers the save and reload; if the save fails, the list stays
// in memory and the next added user tries again.
void AddUser(int32_t id, const char* userName) {
    if (gUsers.room == 0) gUsers.room = UserListSpare;
    UserRecord u;
    SetUserRecord(u, id, userName);
    size_t at = 0;
    while (at < gUsers.records.size() && gUsers.records[at].id <= id) ++at;
    gUsers.records.insert(gUsers.records.begin() + long(at), u);
    // A full list is written and read again, which makes room for more.
    if (int(gUsers.records.size()) >= gUsers.room && SaveUserList()) LoadUserList();
}
