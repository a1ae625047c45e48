/*
 * Exercises the file helpers on real files inside a temporary folder that each test makes for
 * itself. Much of it concerns names: paths are matched without regard to case, and the tests check
 * that reading, writing and listing all find the existing entry. The rest checks that failed
 * writes and refused renames leave the old files untouched. ReadAll and ListFolder are used to
 * look at the outcome on disk.
 */
#include "platform/system/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Returns a marker instead of an empty string on failure, so an unreadable file cannot pass for an
// empty one.
std::string ReadAll(const std::string& path) {
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(path, data)) return "<unreadable>";
    return std::string(data.begin(), data.end());
}

bool SetModificationTime(const std::string& path, time_t seconds) {
    // The first entry is the access time and the second the modification time; both are set to
    // whole seconds.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Makes writes past a few bytes fail (EFBIG) for the lifetime of the object.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // SIGXFSZ would by default end the process. With it ignored, the write fails with an error
        // that the code under test can handle, so this must come before the limit is lowered.
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, because an ordinary process could
        // not raise it again in the destructor.
        struct rlimit limit = {bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        // The limit goes back first, while the signal is still ignored. Both settings hold for the
        // whole process, so the object should live no longer than the write it is meant to stop.
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    struct rlimit old_;
    sighandler_t oldHandler_;
};

}  // namespace

TEST(Files, ResolvePathPrefersTheExactNameThenMatchesEachComponent) {
    TempDir dir;
    dir.Write("Data/Wld/Track.WLD", "w");
    dir.Write("Data/Wld/TRACK.wld", "W");  // differs only in case: the exact name must win
    const std::string root = dir.Path();

    EXPECT_EQ(platform::ResolvePath(root + "/Data/Wld/TRACK.wld"), root + "/Data/Wld/TRACK.wld");
    EXPECT_EQ(platform::ResolvePath(root + "/Data/Wld/Track.WLD"), root + "/Data/Wld/Track.WLD");
    std::string resolved = platform::ResolvePath(root + "/data/wld/track.wld");
    // With two names that differ only in case and neither one exact, either is a correct match.
    EXPECT_TRUE(resolved == root + "/Data/Wld/Track.WLD" || resolved == root + "/Data/Wld/TRACK.wld") << resolved;
    EXPECT_EQ(platform::ResolvePath(root + "/DATA/wld"), root + "/Data/Wld");
    // Nothing matches: the path comes back as it was given.
    EXPECT_EQ(platform::ResolvePath(root + "/data/missing/track.wld"), root + "/data/missing/track.wld");

    FILE* f = platform::OpenForRead(root + "/DATA/WLD/track.wld");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // On Linux fopen can open a folder for reading, so a null result here needs a check of its
    // own.
    EXPECT_EQ(platform::OpenForRead(root + "/data/wld"), nullptr);  // a folder is not a file
    EXPECT_TRUE(platform::IsRegularFile(root + "/data/WLD/track.WLD"));
    EXPECT_FALSE(platform::IsRegularFile(root + "/data/wld"));
    EXPECT_TRUE(platform::IsFolder(root + "/data/wld"));
}

TEST(Files, AtomicWriteReplacesTheFileAndKeepsItsMode) {
    TempDir dir;
    std::string path = dir.Write("cfg.txt", "old contents");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(platform::AtomicWriteFile(path, "new", 3));
    EXPECT_EQ(ReadAll(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. A newly created file would get its mode from the umask,
    // so the 0600 has to be carried over.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A file written under another case of its name replaces the existing file.
    ASSERT_TRUE(platform::AtomicWriteFile(dir.File("CFG.TXT"), "newer", 5));
    EXPECT_EQ(ReadAll(path), "newer");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFolder(dir.Path(), names));
    // One entry under the old spelling shows that the existing name was kept and no second file
    // appeared.
    EXPECT_EQ(names, std::vector<std::string>{"cfg.txt"});
}

TEST(Files, FailedAtomicWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir.Write("profile.ply", "keep me");
    std::string big(4096, 'x');
    {
        ScopedFileSizeLimit limit(64);
        EXPECT_FALSE(platform::AtomicWriteFile(path, big.data(), big.size()));
    }
    EXPECT_EQ(ReadAll(path), "keep me");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFolder(dir.Path(), names));
    EXPECT_EQ(names, std::vector<std::string>{"profile.ply"});

    // Missing parent folders are not created by a write; it fails.
    EXPECT_FALSE(platform::AtomicWriteFile(dir.File("no/such/folder/x.txt"), "x", 1));
}

TEST(Files, SafeNames) {
    struct Case {
        const char* name;
        size_t field;
        bool safe;
    };
    // field is the size of a fixed buffer including its terminator, and 0 means no limit. So abc
    // fits in 4 and abcd does not, and 31 characters fit in 32 but 32 do not. Two dots in a row
    // are refused anywhere in a name, as are separators, colons and control characters, while
    // UTF-8 bytes are accepted.
    const Case cases[] = {
        {"track", 0, true},         {"My Layout_2.lyt", 0, true}, {"caf\xc3\xa9", 0, true},
        {"", 0, false},             {".", 0, false},              {"..", 0, false},
        {"a..b", 0, false},         {"../cfg.txt", 0, false},     {"a/b", 0, false},
        {"a\\b", 0, false},         {"c:x", 0, false},            {"tab\there", 0, false},
        {"bell\x07", 0, false},     {"del\x7f", 0, false},        {"abc", 4, true},
        {"abcd", 4, false},         {"abcdefghijklmnopqrstuvwxyz12345", 32, true},
        {"abcdefghijklmnopqrstuvwxyz123456", 32, false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::IsSafeName(c.name, c.field), c.safe) << c.name;
}

TEST(Files, FileMinutesCountFrom1601) {
    TempDir dir;
    std::string path = dir.Write("a.txt", "a");
    ASSERT_TRUE(SetModificationTime(path, 0));
    // 11644473600 is the number of seconds from 1601 to 1970. It does not fit in 32 bits, so the
    // division has to come before any narrowing; the result, 194074560, fits.
    EXPECT_EQ(platform::GetFileMinutes(path), 11644473600u / 60);  // 1970-01-01
    ASSERT_TRUE(SetModificationTime(path, 1700000000));
    EXPECT_EQ(platform::GetFileMinutes(path), 222407893u);  // (1700000000 + 11644473600) / 60, rounded down
    // 0 stands for no time, so a caller can't tell a missing file from a folder by it.
    EXPECT_EQ(platform::GetFileMinutes(dir.File("missing.txt")), 0u);
    EXPECT_EQ(platform::GetFileMinutes(dir.Path()), 0u);  // a folder has no file minutes
}

TEST(Files, RenameNeverOverwrites) {
    TempDir dir;
    std::string a = dir.Write("a.spr", "A");
    std::string b = dir.Write("b.spr", "B");
    // A plain POSIX rename would silently replace b, so both files are read back to show that
    // neither changed.
    EXPECT_FALSE(platform::RenameNoOverwrite(a, b));
    EXPECT_EQ(ReadAll(a), "A");
    EXPECT_EQ(ReadAll(b), "B");

    EXPECT_TRUE(platform::RenameNoOverwrite(a, dir.File("c.spr")));
    EXPECT_FALSE(platform::IsRegularFile(a));
    EXPECT_EQ(ReadAll(dir.File("c.spr")), "A");

    EXPECT_FALSE(platform::RenameNoOverwrite(dir.File("missing.spr"), dir.File("d.spr")));
    EXPECT_FALSE(platform::IsRegularFile(dir.File("d.spr")));
}

TEST(Files, ListFolderGivesEntriesWithoutDots) {
    TempDir dir;
    dir.Write("one.txt", "1");
    dir.Write("Two.TXT", "2");
    dir.Write("sub/three.txt", "3");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFolder(dir.Path(), names));
    // Folder order is not defined, so the names are sorted. The comparison is by bytes, which puts
    // the capital T before the small o.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Two.TXT", "one.txt", "sub"}));
    ASSERT_TRUE(platform::ListFolder(dir.Path() + "/SUB", names));  // found case-insensitively
    // The earlier three names are gone: the list is replaced, not added to. It also isn't
    // recursive, as the first listing gave sub but not the file in it.
    EXPECT_EQ(names, std::vector<std::string>{"three.txt"});
    EXPECT_FALSE(platform::ListFolder(dir.File("missing"), names));
    // names still held three.txt before the call, so a failed listing must clear it.
    EXPECT_TRUE(names.empty());
}

TEST(Files, CreateFolderMakesParentsAndAcceptsExistingFolders) {
    TempDir dir;
    std::string deep = dir.File("data/spr/old");
    EXPECT_TRUE(platform::CreateFolder(deep));
    EXPECT_TRUE(platform::IsFolder(deep));
    EXPECT_TRUE(platform::CreateFolder(deep));  // already there
    std::string file = dir.Write("data/file.fl", "x");
    EXPECT_FALSE(platform::CreateFolder(file));           // a file is in the way
    // A file blocks the path as a parent too, not only as the last component.
    EXPECT_FALSE(platform::CreateFolder(file + "/below"));
    EXPECT_FALSE(platform::CreateFolder(""));
}
