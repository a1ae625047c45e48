// SQLite storage of the master server.
#include "master/master_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <ctime>

namespace master {

namespace {

// Keeps accounts, update offers, mirrors, reports and queued orders in SQLite behind the Store
// class. Open has to succeed first: it creates or checks the schema and leaves the connection in
// db_, on which the other methods work. Each of them prepares a scoped Statement, binds its values
// by position and steps it, so text from outside is never pasted into SQL. Failures come back as
// false, an empty list or 0, with a message only where the method has an error parameter. Rows are
// copied into plain structs and vectors before their statement is finalised.
constexpr const char* CreateSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE accounts(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " pass_key BLOB NOT NULL, banned_until INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);"
    "CREATE TABLE update_files(id INTEGER PRIMARY KEY, version_head INTEGER NOT NULL, record BLOB NOT NULL);"
    "CREATE TABLE mirrors(id INTEGER PRIMARY KEY, record BLOB NOT NULL);"
    "CREATE TABLE update_reports(id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, address TEXT NOT NULL,"
    " received INTEGER NOT NULL, record BLOB NOT NULL);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, host TEXT NOT NULL, message BLOB NOT NULL);";

// A prepared statement closed when it leaves scope.
class Statement {
public:
    // A failed prepare leaves stmt_ null and is not reported here, so callers test the object
    // before binding or stepping.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Expects the columns in the order id, name, pass_key, banned_until; both account queries must
// keep it. A key of the wrong length makes the row count as not found.
bool ReadAccount(sqlite3_stmt* s, Account& out) {
    const void* key = sqlite3_column_blob(s, 2);
    if (sqlite3_column_bytes(s, 2) != AccountKeyBytes || !key)
        return false;
    out.id = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    // SQLite owns the text and the blob only until the statement moves on or is finalised, hence
    // the copies.
    out.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    std::memcpy(out.key.bytes, key, AccountKeyBytes);
    out.bannedUntil = sqlite3_column_int64(s, 3);
    return true;
}

// Rows of another size are skipped, so callers can rely on each element having exactly size bytes.
// The LIMIT of the query counts such rows too, so the list may come out shorter than the table
// suggests.
std::vector<std::vector<uint8_t>> ReadBlobs(sqlite3_stmt* s, int size) {
    std::vector<std::vector<uint8_t>> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const uint8_t* blob = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
        if (blob && sqlite3_column_bytes(s, 0) == size)
            out.emplace_back(blob, blob + size);
    }
    return out;
}

}  // namespace

// Allows 3 to 23 bytes, as NameBytes includes the zero. Only ASCII from blank to tilde passes; "a
// b" is valid, " ab" is not.
bool IsValidAccountName(const char* name) {
    size_t n = std::strlen(name);
    if (n < 3 || n >= NameBytes || name[0] == ' ' || name[n - 1] == ' ')
        return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x20 || static_cast<unsigned char>(name[i]) > 0x7E)
            return false;
    return true;
}

Store::~Store() {
    Close();
}

void Store::Close() {
    // close_v2: a statement still open (a refusal inside a statement's scope) finishes the close when it is
    // finalised, where a plain close would fail and keep the connection.
    if (db_)
        sqlite3_close_v2(db_);
    // Makes a repeated Close harmless; Open and the destructor both call it without checking.
    db_ = nullptr;
}

// Runs several statements in one string and stops at the first failure. SQLite allocates the
// message, so it is freed here after the copy.
bool Store::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : "database error";
    sqlite3_free(message);
    return false;
}

// Runs in a fixed order: create the file privately, connect, read the schema version, build the
// schema if the database is empty, check the version, tighten the mode. A failure once the
// connection is open ends in Close, so db_ is null whenever this returns false.
bool Store::Open(const char* path, std::string& error) {
    Close();
    // The file holds the account keys, with which a login can be made: only its owner may read it. SQLite gives
    // its journal the file's mode.
    const bool onDisk = std::strcmp(path, ":memory:") != 0;
    if (onDisk) {
        // Created here because SQLite would apply its own, wider default mode. An existing file
        // keeps its mode until the chmod at the end.
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = std::string("cannot open ") + path + ": " + std::strerror(errno);
            return false;
        }
        // Must come before SQLite opens the file: closing any descriptor of a file drops the
        // process's POSIX locks on it, including those SQLite would hold.
        close(fd);
    }
    if (sqlite3_open_v2(path, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and the message lives in it, so
        // it is read before Close.
        error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        Close();
        return false;
    }
    // Waits up to 2 seconds for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(db_, 2000);
    int version = -1;
    {
        // In a new file the meta table does not exist, so the prepare fails and version stays -1.
        // The block finalises the statement before the schema is written.
        Statement s(db_, "SELECT value FROM meta WHERE key='schema_version'");
        if (s && sqlite3_step(s.get()) == SQLITE_ROW)
            version = sqlite3_column_int(s.get(), 0);
    }
    if (version == -1) {
        Statement tables(db_, "SELECT count(*) FROM sqlite_master");
        // No version is acceptable only in a database without any objects; otherwise the file
        // belongs to something else and is left alone.
        if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW || sqlite3_column_int(tables.get(), 0) != 0) {
            error = "not a korvane-master database (no schema version)";
            Close();
            return false;
        }
        // One transaction, so an interrupted creation cannot leave tables without a version, which
        // the next Open would refuse.
        std::string sql = std::string("BEGIN;") + CreateSchema +
                          "INSERT INTO meta VALUES('schema_version'," + std::to_string(SchemaVersion) + ");COMMIT;";
        if (!Exec(sql.c_str(), error)) {
            Close();
            return false;
        }
        version = SchemaVersion;
    }
    // Older versions are refused as well as newer ones; there is no migration.
    if (version != SchemaVersion) {
        error = "database schema version " + std::to_string(version) + " is not " + std::to_string(SchemaVersion);
        Close();
        return false;
    }
    struct stat info;
    // Removes group and other access but keeps the owner's bits: 0644 becomes 0600.
    if (onDisk && stat(path, &info) == 0 && (info.st_mode & 077) != 0)
        chmod(path, info.st_mode & 0700);
    return true;
}

bool Store::AddAccount(const char* name, const AccountKey& key, std::string& error) {
    if (!IsValidAccountName(name)) {
        error = "a user name has 3 to 23 printable characters";
        return false;
    }
    Statement s(db_, "INSERT INTO accounts(name, pass_key, created) VALUES(?, ?, ?)");
    if (!s) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer need not outlive the
    // call.
    sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s.get(), 2, key.bytes, AccountKeyBytes, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 3, static_cast<int64_t>(std::time(nullptr)));
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        // The extended code separates a taken name from other constraint failures. The column is
        // NOCASE, so "Anna" collides with "anna".
        error = sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE ? "the user name is taken" : sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// False covers a missing name, a database error and an unusable key alike. The comparison takes
// its case rule from the column's collation.
bool Store::FindAccount(const char* name, Account& out) {
    Statement s(db_, "SELECT id, name, pass_key, banned_until FROM accounts WHERE name = ?");
    if (!s)
        return false;
    sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_ROW && ReadAccount(s.get(), out);
}

bool Store::FindAccountById(uint32_t id, Account& out) {
    Statement s(db_, "SELECT id, name, pass_key, banned_until FROM accounts WHERE id = ?");
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, id);
    return sqlite3_step(s.get()) == SQLITE_ROW && ReadAccount(s.get(), out);
}

bool Store::SetBan(const char* name, int64_t bannedUntil) {
    Statement s(db_, "UPDATE accounts SET banned_until = ? WHERE name = ?");
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, bannedUntil);
    sqlite3_bind_text(s.get(), 2, name, -1, SQLITE_TRANSIENT);
    // Names are unique, so 0 or 1 rows change. SQLite counts matched rows, so setting the same ban
    // again still succeeds.
    return sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool Store::AddUpdateFile(uint32_t versionHead, const uint8_t record[136]) {
    Statement s(db_, "INSERT INTO update_files(version_head, record) VALUES(?, ?)");
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, versionHead);
    // The array size in the signature is not enforced; 136 bytes are read whatever the caller
    // passes.
    sqlite3_bind_blob(s.get(), 2, record, 136, SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

// Deleting nothing is also success, so it can be called before the first offer.
bool Store::ClearUpdateFiles(uint32_t versionHead) {
    Statement s(db_, "DELETE FROM update_files WHERE version_head = ?");
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, versionHead);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool Store::AddMirror(const uint8_t record[144]) {
    Statement s(db_, "INSERT INTO mirrors(record) VALUES(?)");
    if (!s)
        return false;
    sqlite3_bind_blob(s.get(), 1, record, 144, SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

std::vector<std::vector<uint8_t>> Store::UpdateFiles(uint32_t versionHead) {
    // Ids rise with insertion, so the 25 oldest offers are returned and later ones are left out.
    Statement s(db_, "SELECT record FROM update_files WHERE version_head = ? ORDER BY id LIMIT 25");
    if (!s)
        return {};
    sqlite3_bind_int64(s.get(), 1, versionHead);
    return ReadBlobs(s.get(), 136);
}

std::vector<std::vector<uint8_t>> Store::Mirrors() {
    Statement s(db_, "SELECT record FROM mirrors ORDER BY id LIMIT 25");
    if (!s)
        return {};
    return ReadBlobs(s.get(), 144);
}

bool Store::AddUpdateReport(uint32_t userId, const char* address, const uint8_t record[128]) {
    Statement s(db_, "INSERT INTO update_reports(user_id, address, received, record) VALUES(?, ?, ?, ?)");
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, userId);
    sqlite3_bind_text(s.get(), 2, address, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 3, static_cast<int64_t>(std::time(nullptr)));
    sqlite3_bind_blob(s.get(), 4, record, 128, SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool Store::AddOrder(const char* hostName, const uint8_t* message, size_t length) {
    Statement s(db_, "INSERT INTO orders(host, message) VALUES(?, ?)");
    // The wire has a single length byte, so a message must have 1 to 255 bytes.
    if (!s || length == 0 || length > MaxMessage)
        return false;
    sqlite3_bind_text(s.get(), 1, hostName, -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s.get(), 2, message, int(length), SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_DONE;
}

// Removes orders as it hands them out, so the caller then holds them alone. With 250 waiting,
// successive calls return 100, 100 and 50.
std::vector<Order> Store::TakeOrders() {
    std::vector<Order> orders;
    {
        Statement s(db_, "SELECT id, host, message FROM orders ORDER BY id LIMIT 100");
        if (!s)
            return orders;
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const uint8_t* blob = static_cast<const uint8_t*>(sqlite3_column_blob(s.get(), 2));
            const int size = sqlite3_column_bytes(s.get(), 2);
            Order order;
            order.id = sqlite3_column_int64(s.get(), 0);
            order.host = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
            // An unusable message leaves order.message empty, yet the order is still returned and
            // deleted, so it cannot block the head of the queue.
            if (blob && size > 0 && size <= MaxMessage)
                order.message.assign(blob, blob + size);
            orders.push_back(std::move(order));
        }
    }
    for (const Order& order : orders) {
        Statement s(db_, "DELETE FROM orders WHERE id = ?");
        if (s) {
            sqlite3_bind_int64(s.get(), 1, order.id);
            sqlite3_step(s.get());
        }
    }
    return orders;
}

// A failed query also gives 0.
int Store::CountUpdateReports() {
    Statement s(db_, "SELECT count(*) FROM update_reports");
    return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : 0;
}

}  // namespace master
