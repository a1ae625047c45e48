// Publishing a signed update with korvane-master and installing it with korvane-restart: the master offers the
// signed list first and every file with its size and checksum; the restarter installs only files that match the
// signed list and starts the new version; a tampered file, a list signed with another key and a name that
// leaves the program folder are refused with a clear message and nothing is installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "core/update_manifest.h"
#include "master/master_wire.h"
#include "master_fixture.h"
#include "support/working_folder.h"

namespace {

constexpr const char* Restarter = KORVANE_RESTART_PROGRAM;
// The bytes from the lowest up are 02 06 45 00, so the value is 4523522, which goes to --for in
// decimal. The list request below sends the same three bytes as its version.
constexpr uint32_t VersionHead = 2 | 6 << 8 | 69 << 16;  // the game's head: 2, 6, version letter E, 0

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : "<none>";
}

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // mode is set. The chmod makes the mode exact whatever the umask is.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// The public key that update-key prints on stdout.
std::string MakeKey(const std::string& keyFile) {
    FILE* p = popen((std::string(MasterTest::Program) + " update-key '" + keyFile + "'").c_str(), "r");
    char line[256] = {};
    if (!p || !std::fgets(line, sizeof line, p)) return "";
    pclose(p);
    std::string key = line;
    while (!key.empty() && key.back() == '\n') key.pop_back();
    return key;
}

// The restart data: a count, then per file its name (40 bytes) and restart name (8).
std::string RestartData(const std::vector<std::string>& names) {
    std::string out(4 + 48 * names.size(), '\0');
    const uint32_t count = uint32_t(names.size());
    std::memcpy(out.data(), &count, 4);
    // Two names give 4 + 96 = 100 bytes, the second starting at offset 52. Copying at most 39
    // bytes keeps a zero at the end of the 40-byte name, and the restart name stays all zeros.
    for (size_t i = 0; i < names.size(); ++i) std::memcpy(out.data() + 4 + 48 * i, names[i].data(), std::min<size_t>(names[i].size(), 39));
    return out;
}

// Publishing happens once per test, in SetUp. The program folder can be rebuilt from the www files
// as often as a test needs.
class UpdatePublish : public MasterTest {
protected:
    void SetUp() override {
        MasterTest::SetUp();
        publicKey_ = MakeKey(dir_.File("update.key"));
        ASSERT_EQ(publicKey_.size(), 64u);
        struct stat st {};
        ASSERT_EQ(stat(dir_.File("update.key").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << "only its owner may read the secret key";
        // The new version: a program that says it started, and a data file.
        WriteText(dir_.File("www/bin/game.sh"), "#!/bin/sh\necho new > started.txt\n", 0755);
        WriteText(dir_.File("www/data/notes.txt"), "the notes of the new version\n");
        std::string errors;
        ASSERT_EQ(mastertest::RunProgram(Program,
                                         {"publish-update", dir_.File("update.key"), dir_.File("www"), "bin/game.sh",
                                          "data/notes.txt", "--for", std::to_string(VersionHead), "--db", database_},
                                         "", &errors),
                  0)
            << errors;
        PrepareProgramFolder();
    }
    // The program folder of the running version, with the fetched files staged under update/.
    void PrepareProgramFolder() {
        prog_ = dir_.File("prog");
        // Started.txt and restart.log from an earlier run must go, or the next case would read old
        // results as its own.
        std::filesystem::remove_all(prog_);
        WriteText(prog_ + "/bin/game.sh", "#!/bin/sh\necho old > started.txt\n", 0755);
        // The restarter takes the public key from the "Update Key" line; without that line it
        // refuses the update.
        WriteText(prog_ + "/cfg.txt", "Ply Name Tester\nUpdate Key " + publicKey_ + "\n");
        for (const char* name : {"update.ksm", "bin/game.sh", "data/notes.txt"})
            WriteText(prog_ + "/update/" + name, ReadText(dir_.File(std::string("www/") + name)));
        // Only the two program files are listed for installing. The signed list is staged beside
        // them but is not itself installed.
        WriteText(prog_ + "/qzt_restart.bin", RestartData({"bin/game.sh", "data/notes.txt"}));
    }
    // Runs the restarter in the program folder; its stderr.
    std::string Restart() {
        // The restart data and the program are passed as relative names, so the restarter has to
        // run with prog_ as its working folder.
        ScopedWorkingFolder folder(prog_);
        std::string errors;
        mastertest::RunProgram(Restarter, {"qzt_restart.bin", "--program", "bin/game.sh"}, "", &errors);
        // The started program runs on its own: wait (bounded) for its mark.
        for (int i = 0; i < 200 && !std::filesystem::exists(prog_ + "/started.txt"); ++i) usleep(10000);
        // The exit code is not looked at; callers judge by this text and by the files left behind.
        // If the mark is missing after about 2 s, their check of started.txt fails.
        return errors;
    }

    std::string publicKey_;
    std::string prog_;
};

TEST_F(UpdatePublish, TheMasterOffersTheSignedListFirstAndEachFileWithItsSizeAndChecksum) {
    auto client = std::make_unique<mastertest::Client>();
    ASSERT_TRUE(client->Connect(master_.Port()));
    ASSERT_TRUE(client->Send(mastertest::FirstRequestBytes(master::JobList, "", nullptr, nullptr, 0x2345, "\x02\x06\x45", 0, 0,
                                                           master::KindProgram, 1)));
    const char* names[] = {"update.ksm", "bin/game.sh", "data/notes.txt"};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> r;
        ASSERT_TRUE(client->Receive(r)) << i;
        ASSERT_EQ(r.size(), 136u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data())), "AUI");
        EXPECT_EQ(r[9], 3) << "the number of files";
        EXPECT_EQ(r[11], i == 0 ? 0 : 1) << "the restarter installs the files, not the list";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 80)), names[i]);
        const std::string bytes = ReadText(dir_.File(std::string("www/") + names[i]));
        EXPECT_EQ(master::Get32(r.data() + 128), bytes.size());
        EXPECT_EQ(master::Get32(r.data() + 132), ComputeCrc(bytes.data(), bytes.size()));
        // Every offer but the last is answered with "AUI" and its closing zero, 4 bytes, before
        // the next one is read.
        if (i < 2) {
            ASSERT_TRUE(client->Send("AUI", 4));
        }
    }
    std::vector<UpdateManifestFile> files;
    std::string error;
    ASSERT_TRUE(ReadUpdateManifest(ReadText(dir_.File("www/update.ksm")), publicKey_, files, error)) << error;
    // The list does not name itself: three files are offered but only two are in it.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "bin/game.sh");
}

TEST_F(UpdatePublish, TheRestarterInstallsTheCheckedFilesAndStartsTheNewVersion) {
    const std::string errors = Restart();
    EXPECT_EQ(ReadText(prog_ + "/started.txt"), "new\n") << errors;
    EXPECT_EQ(ReadText(prog_ + "/data/notes.txt"), "the notes of the new version\n");
    // A finished install uses up the restart data and moves the staged program out of update/.
    EXPECT_FALSE(std::filesystem::exists(prog_ + "/qzt_restart.bin"));
    EXPECT_FALSE(std::filesystem::exists(prog_ + "/update/bin/game.sh"));
}

TEST_F(UpdatePublish, ARefusedUpdateInstallsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& prog, const std::string& dir);
        const char* says;
    };
    const Case cases[] = {
        {"tampered file",
         [](const std::string& prog, const std::string&) {
             // Only the last letter differs, so the length stays 29 bytes and a size check alone
             // would not notice.
             WriteText(prog + "/update/data/notes.txt", "the notes of the new versioN\n");
         },
         "update refused: data/notes.txt does not match its signed list"},
        {"list signed with another key",
         [](const std::string& prog, const std::string& dir) {
             // The key in the settings is swapped rather than the list signed anew; either way the
             // signature and the key disagree.
             const std::string other = MakeKey(dir + "/other.key");
             WriteText(prog + "/cfg.txt", "Update Key " + other + "\n");
         },
         "update refused: the signature of the update does not match its key"},
        {"name leaving the program folder",
         [](const std::string& prog, const std::string&) {
             WriteText(prog + "/qzt_restart.bin", RestartData({"bin/game.sh", "../escaped.txt"}));
             // This lands in the program folder as escaped.txt, where the listed name leads from
             // update/. The file exists, so the refusal is about its name and not about a missing
             // file.
             WriteText(prog + "/update/../escaped.txt", "out");
         },
         "update refused: a file would leave the program folder: ../escaped.txt"},
        {"no key set",
         [](const std::string& prog, const std::string&) { WriteText(prog + "/cfg.txt", "Ply Name Tester\n"); },
         "update refused: no update key is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the folder is rebuilt whole, then spoilt in one way, so each refusal
        // has a single cause.
        PrepareProgramFolder();
        c.spoil(prog_, dir_.Path());
        const std::string errors = Restart();
        EXPECT_NE(ReadText(prog_ + "/restart.log").find(c.says), std::string::npos) << ReadText(prog_ + "/restart.log");
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        // The old version starts again, with none of the new files.
        EXPECT_EQ(ReadText(prog_ + "/started.txt"), "old\n");
        EXPECT_FALSE(std::filesystem::exists(prog_ + "/data/notes.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir_.File("escaped.txt")));
        // Only one case makes this key; removing a file that is not there is no error.
        std::filesystem::remove(dir_.File("other.key"));
    }
}

TEST_F(UpdatePublish, ANameLeavingTheFolderIsNeverPublished) {
    // The file really exists one level above www, so publishing can't fail merely because there is
    // nothing to read.
    WriteText(dir_.File("escape.txt"), "outside");
    std::string errors;
    EXPECT_EQ(mastertest::RunProgram(Program,
                                     {"publish-update", dir_.File("update.key"), dir_.File("www"), "../escape.txt",
                                      "--for", std::to_string(VersionHead), "--db", database_},
                                     "", &errors),
              1);
    EXPECT_NE(errors.find("../escape.txt is no file name inside the program folder"), std::string::npos) << errors;
}

}  // namespace
