// The user ids and user names the meeting room has learned, data/misc/usr.bin, sorted by id. Loaded when the
// game list opens, saved (only when users were added) and freed when it closes. Created with mode 0600.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr const char* UserListPath = "data/misc/usr.bin";
constexpr int UserRecordSize = 32;
constexpr int UserListSpare = 64;

struct UserRecord {
    int32_t id = 0;
    char userName[24] = {};
};

struct UserList {
    std::vector<UserRecord> records;  // sorted by id, ascending
    int room = 0;                     // records it has room for: the loaded count plus UserListSpare
};

const UserList& Users();
void LoadUserList();   // a damaged file gives an empty list with room for UserListSpare records
bool SaveUserList();   // writes only when users were added since the list was loaded
void CloseUserList();  // save, then free
void FreeUserList();
const UserRecord* FindUser(int32_t id);
void AddUser(int32_t id, const char* userName);
void SetUserRecord(UserRecord& record, int32_t id, const char* userName);
