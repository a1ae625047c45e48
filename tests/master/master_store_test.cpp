// The master's database: created with its schema version on first open, refused when the version or the file is
// foreign; accounts by name without case; bans.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "master/master_store.h"
#include "support/temp_dir.h"

namespace {

void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(MasterStore, SchemaVersionIsWrittenAndChecked) {
    TempDir dir;
    const std::string path = dir.File("m.db");
    {
        master::Store store;
        std::string error;
        ASSERT_TRUE(store.Open(path.c_str(), error)) << error;
        AccountKey key;
        key.bytes[0] = 9;
        ASSERT_TRUE(store.AddAccount("Somebody", key, error)) << error;
        EXPECT_FALSE(store.AddAccount("SOMEBODY", key, error));
        EXPECT_EQ(error, "the user name is taken");
        EXPECT_FALSE(store.AddAccount("no", key, error));
    }
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // the account keys are the owner's alone
    chmod(path.c_str(), 0644);
    master::Store store;
    std::string error;
    ASSERT_TRUE(store.Open(path.c_str(), error)) << error;  // the second open keeps what the first made
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // and takes the others' rights away again
    master::Account account;
    ASSERT_TRUE(store.FindAccount("somebody", account));
    EXPECT_EQ(account.name, "Somebody");
    EXPECT_EQ(account.key.bytes[0], 9);
    EXPECT_TRUE(store.SetBan("Somebody", -1));
    ASSERT_TRUE(store.FindAccountById(account.id, account));
    EXPECT_EQ(account.bannedUntil, -1);
    EXPECT_FALSE(store.SetBan("Nobody", -1));
    store.Close();

    RunSql(path, "UPDATE meta SET value = 2 WHERE key = 'schema_version'");
    EXPECT_FALSE(store.Open(path.c_str(), error));
    EXPECT_EQ(error, "database schema version 2 is not 1");

    const std::string foreign = dir.File("other.db");
    RunSql(foreign, "CREATE TABLE notes(text TEXT)");
    EXPECT_FALSE(store.Open(foreign.c_str(), error));
    EXPECT_EQ(error, "not a korvane-master database (no schema version)");
}

}  // namespace
