// The master server's database: accounts with their keys and bans, update offers, mirrors and update reports,
// in one SQLite file created on first open. The schema carries a version; a file of a newer version is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/keyed_hash.h"
#include "master/master_wire.h"

struct sqlite3;

namespace master {

constexpr int SchemaVersion = 1;

struct Account {
    uint32_t id = 0;  // the user's master id; 0 = none
    std::string name;
    AccountKey key;
    int64_t bannedUntil = 0;  // unix seconds; 0 not banned; -1 for ever
};

// A message an operator has the server send to a registered host (kick, flags, versions, text).
struct Order {
    int64_t id = 0;
    std::string host;
    std::vector<uint8_t> message;  // empty when the stored one was unusable
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens or creates the file (":memory:" for a database of one run); error holds one line on failure.
    bool Open(const char* path, std::string& error);
    void Close();

    bool AddAccount(const char* name, const AccountKey& key, std::string& error);
    bool FindAccount(const char* name, Account& out);      // names compare without case
    bool FindAccountById(uint32_t id, Account& out);
    bool SetBan(const char* name, int64_t bannedUntil);    // false when no such account

    // Update offers: each a 136-byte file record offered to programs whose version head matches; mirrors are
    // 144-byte records; reports 128 bytes as received.
    bool AddUpdateFile(uint32_t versionHead, const uint8_t record[136]);
    bool ClearUpdateFiles(uint32_t versionHead);  // a new update replaces the old offer
    bool AddMirror(const uint8_t record[144]);
    std::vector<std::vector<uint8_t>> UpdateFiles(uint32_t versionHead);
    std::vector<std::vector<uint8_t>> Mirrors();
    bool AddUpdateReport(uint32_t userId, const char* address, const uint8_t record[128]);
    int CountUpdateReports();

    // Orders wait in the database until the server takes them (at most 100 at a time, oldest first).
    bool AddOrder(const char* hostName, const uint8_t* message, size_t length);
    std::vector<Order> TakeOrders();

private:
    bool Exec(const char* sql, std::string& error);
    sqlite3* db_ = nullptr;
};

bool IsValidAccountName(const char* name);  // 3 to 23 printable characters, no blank at either end

}  // namespace master
