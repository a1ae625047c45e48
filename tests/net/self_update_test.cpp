// Self-update on loopback: an offer of signed files arrives through the game list's master messages, the files
// come from nginx into update/, every file is checked against the update's signed list, and the real
// korvane-restart installs them and starts the new version. A file that does not match the signed list, a list
// signed with another key and a name that would leave the program folder are refused with a clear message,
// and nothing is handed to the restarter.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/checksums.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/update_manifest.h"
#include "net/downloads.h"
#include "net/game_list.h"
#include "net/master_link.h"
#include "net/self_update.h"
#include "platform/system/files.h"
#include "platform/system/instance_socket.h"
#include "support/http_rig.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

std::vector<std::vector<std::string>> gRestarts;
std::vector<std::string> gLines;

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return "<none>";
    return std::string(bytes.begin(), bytes.end());
}

struct OfferedFile {
    std::string name;
    std::string bytes;     // what the server holds
    bool install = true;
};

// The 136-byte record the master sends for a file: the size and checksum of what the server holds.
std::vector<uint8_t> Record(const OfferedFile& f, int count) {
    std::vector<uint8_t> r(136, 0);
    std::memcpy(r.data(), "AUI", 4);
    r[9] = uint8_t(count);
    r[11] = f.install ? 1 : 0;
    std::memcpy(r.data() + 20, "new", 3);
    std::memcpy(r.data() + 80, f.name.data(), std::min<size_t>(f.name.size(), 39));
    const uint32_t size = uint32_t(f.bytes.size());
    const uint32_t crc = ComputeCrc(f.bytes.data(), f.bytes.size());
    std::memcpy(r.data() + 128, &size, 4);
    std::memcpy(r.data() + 132, &crc, 4);
    return r;
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Running()) GTEST_SKIP() << server_.Why();
        ASSERT_TRUE(folder_.Ok());
        savedConfig_ = gConfig;
        savedLoop_ = gMainLoop;
        SetConfigDefaults();
        gMainLoop = MainLoopState{};
        gLines.clear();
        gRestarts.clear();
        gMessageSink = [](MessageKind, const char* text) { gLines.emplace_back(text); };
        gStartRestarter = [](const std::vector<std::string>& argv) {
            gRestarts.push_back(argv);
            return true;
        };
        // Instances of the program that other people run on this machine are none of this test's business.
        std::filesystem::create_directories(dir_.File("sockets"));
        chmod(dir_.File("sockets").c_str(), 0700);
        platform::SetHandOffFolderOverride(dir_.File("sockets").c_str());
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        ResetSelfUpdate();
        ASSERT_TRUE(NewUpdateKeys(publicKey_, secretKey_));
        std::snprintf(gConfig.updateKey, sizeof gConfig.updateKey, "%s", publicKey_.c_str());
        std::snprintf(gConfig.updateRoot, sizeof gConfig.updateRoot, "%s/upd/", server_.Address().c_str());
        // The version now installed.
        WriteFile("bin/tool.sh", "#!/bin/sh\necho old > started.txt\n", 0755);
    }
    void TearDown() override {
        ResetDownloads();
        ResetSelfUpdate();
        gMessageSink = nullptr;
        if (!server_.Running()) return;
        platform::SetHandOffFolderOverride(nullptr);
        gConfig = savedConfig_;
        gMainLoop = savedLoop_;
    }
    static void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        ASSERT_TRUE(platform::AtomicWriteFile(path, text.data(), text.size(), mode));
        chmod(path.c_str(), mode);
    }
    // The published update: the signed list of `signedFiles`, served with `served` (what the server holds).
    std::vector<OfferedFile> Publish(const std::vector<OfferedFile>& signedFiles, const std::vector<OfferedFile>& served,
                                     const std::string& secret) {
        std::vector<UpdateManifestFile> listed;
        for (const OfferedFile& f : signedFiles)
            listed.push_back(DescribeUpdateFile(f.name, reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size()));
        std::string manifest, error;
        EXPECT_TRUE(SignUpdateManifest(listed, secret, manifest, error)) << error;
        std::vector<OfferedFile> offer = {{UpdateManifestName, manifest, false}};
        for (const OfferedFile& f : served) offer.push_back(f);
        for (const OfferedFile& f : offer)
            if (IsUpdateFileName(f.name)) server_.Serve("upd/" + f.name, f.bytes);
        return offer;
    }
    // The records go through the game list's master messages; its replies ask for the next.
    void Offer(const std::vector<OfferedFile>& offer, const char* mirrorRoot = nullptr) {
        GameListSession session;
        for (const OfferedFile& f : offer) {
            std::vector<uint8_t> r = Record(f, int(offer.size()));
            if (mirrorRoot) r[10] = 1;
            HandleGameListMasterMessage(session, int(r.size()), r.data());
        }
        if (mirrorRoot) {
            ASSERT_EQ(session.outgoing.back(), std::vector<uint8_t>({'M', 'I', 'R', 0}));
            session.outgoing.pop_back();
            std::vector<uint8_t> m(144, 0);
            std::memcpy(m.data(), "MIR", 4);
            std::memcpy(m.data() + 4, mirrorRoot, std::strlen(mirrorRoot));
            std::memcpy(m.data() + 84, "Far Mirror", 10);
            std::memcpy(m.data() + 124, "Nowhere", 7);
            HandleGameListMasterMessage(session, int(m.size()), m.data());
        }
        EXPECT_TRUE(session.updateOffered);
        // One "AUI" with its zero byte for each record after the first.
        EXPECT_EQ(session.outgoing.size(), gSelfUpdate.phase == UpdateFailed ? session.outgoing.size() : offer.size() - 1);
        for (const auto& m : session.outgoing) EXPECT_EQ(m, std::vector<uint8_t>({'A', 'U', 'I', 0}));
    }
    // Fetches the update; the report to the master is taken from it as the game list's session would send it,
    // and only then does the restart go ahead.
    void RunUpdate() {
        reported_.clear();
        const char* error = StartSelfUpdate(-1);
        for (int i = 0; i < 100 && !error && gSelfUpdate.phase == UpdateDownloading; ++i) {
            ASSERT_TRUE(WaitForDownloadIdle(30000));
            StepSelfUpdate();
        }
        if (gUpdateReport.state == UpdateReportNone) return;
        EXPECT_EQ(gUpdateReport.state, UpdateReportWanted);
        StepSelfUpdate();
        EXPECT_TRUE(gRestarts.empty()) << "the restart waits for the report";
        uint8_t record[UpdateReportBytes];
        while (NextUpdateReportRecord(record)) reported_.emplace_back(record, record + UpdateReportBytes);
        FreeUpdateReport();
        StepSelfUpdate();
    }
    // The reported records as (root, file name, result byte).
    std::vector<std::tuple<std::string, std::string, int>> Reported() const {
        std::vector<std::tuple<std::string, std::string, int>> out;
        for (const std::vector<uint8_t>& r : reported_) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 4), std::string("URP", 4));
            EXPECT_EQ(r[125] | r[126] | r[127], 0);
            out.emplace_back(reinterpret_cast<const char*>(r.data() + 4), reinterpret_cast<const char*>(r.data() + 84), r[124]);
        }
        return out;
    }
    bool NothingHandedOver() const {
        return gRestarts.empty() && !platform::IsRegularFile(RestartDataFile) &&
               !platform::IsRegularFile(std::string(UpdateStagingFolder) + "bin/tool.sh") &&
               !platform::IsRegularFile(std::string(UpdateStagingFolder) + "data/notes.txt");
    }

    NginxServer server_;
    TempDir dir_;
    ScopedWorkingFolder folder_{dir_.Path()};
    Config savedConfig_;
    MainLoopState savedLoop_;
    std::string publicKey_, secretKey_;
    std::vector<std::vector<uint8_t>> reported_;
};

const OfferedFile NewTool = {"bin/tool.sh", "#!/bin/sh\necho new > started.txt\n"};
const OfferedFile NewNotes = {"data/notes.txt", "the notes of the new version\n"};

TEST_F(SelfUpdateTest, ASignedUpdateIsFetchedCheckedAndInstalledByTheRestarterWhichStartsTheNewVersion) {
    Offer(Publish({NewTool, NewNotes}, {NewTool, NewNotes}, secretKey_));
    ASSERT_EQ(gSelfUpdate.phase, UpdateChoosing);
    ASSERT_EQ(gSelfUpdate.files.size(), 3u);
    RunUpdate();
    ASSERT_EQ(gSelfUpdate.phase, UpdateRestarting) << gSelfUpdate.message;
    ASSERT_EQ(gRestarts.size(), 1u);
    const std::string root = gConfig.updateRoot;
    using R = std::tuple<std::string, std::string, int>;
    EXPECT_EQ(Reported(), (std::vector<R>{{root, UpdateManifestName, 0}, {root, "bin/tool.sh", 0}, {root, "data/notes.txt", 0}}));
    const std::vector<std::string>& argv = gRestarts[0];
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], RestarterPath());
    EXPECT_EQ(argv[1], RestartDataFile);
    EXPECT_EQ(argv[3], std::to_string(getpid()));
    EXPECT_NE(gMainLoop.quitFlag, 0) << "the program ends so that the restarter may install";

    // The real restarter, as the program would have started it, with the new tool as the program to start.
    WriteFile("cfg.txt", std::string("Update Key ") + publicKey_ + "\n");
    const pid_t pid = fork();
    if (pid == 0) {
        execl(argv[0].c_str(), argv[0].c_str(), RestartDataFile, "--program", "bin/tool.sh", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    for (int i = 0; i < 200 && ReadText("started.txt") == "<none>"; ++i) usleep(10000);
    EXPECT_EQ(ReadText("started.txt"), "new\n") << ReadText("restart.log");
    EXPECT_EQ(ReadText("data/notes.txt"), NewNotes.bytes);
    EXPECT_FALSE(platform::IsRegularFile(RestartDataFile));
}

TEST_F(SelfUpdateTest, AnUpdateThatFailsItsChecksIsRefusedAndNothingIsHandedOver) {
    const OfferedFile tampered = {"data/notes.txt", "the notes of the new versioN\n"};
    std::string otherPublic, otherSecret;
    ASSERT_TRUE(NewUpdateKeys(otherPublic, otherSecret));
    struct Case {
        const char* name;
        std::vector<OfferedFile> signedFiles, served;
        bool otherKey;
        const char* message;
    };
    const Case cases[] = {
        // The master and the server agree on the tampered file; only the signed list knows better.
        {"tampered file", {NewTool, NewNotes}, {NewTool, tampered}, false,
         "Update refused: data/notes.txt does not match its signed list"},
        {"list signed with another key", {NewTool, NewNotes}, {NewTool, NewNotes}, true,
         "Update refused: the signature of the update does not match its key"},
        {"file outside the signed list", {NewTool}, {NewTool, NewNotes}, false,
         "Update refused: data/notes.txt is not in its signed list"},
        {"name leaving the program folder", {NewTool}, {NewTool, {"../escaped.sh", "#!/bin/sh\n"}}, false,
         "Update refused: the offer names a file it may not write: ../escaped.sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSelfUpdate();
        gRestarts.clear();
        gLines.clear();
        Offer(Publish(c.signedFiles, c.served, c.otherKey ? otherSecret : secretKey_));
        if (gSelfUpdate.phase == UpdateChoosing) RunUpdate();
        EXPECT_EQ(gSelfUpdate.phase, UpdateFailed);
        EXPECT_EQ(gSelfUpdate.message, c.message);
        EXPECT_NE(std::find(gLines.begin(), gLines.end(), c.message), gLines.end());
        EXPECT_TRUE(NothingHandedOver());
        EXPECT_EQ(ReadText("bin/tool.sh"), "#!/bin/sh\necho old > started.txt\n");
        EXPECT_FALSE(platform::IsRegularFile("../escaped.sh"));
    }
}

TEST_F(SelfUpdateTest, AMirrorThatFailsIsTriedOnceMoreFromTheDefaultRootAndPresentFilesAreNotFetched) {
    // The notes are already the new ones: only the tool is fetched and handed over.
    WriteFile("data/notes.txt", NewNotes.bytes);
    const std::string mirror = server_.Address() + "/no-such-mirror/";
    Offer(Publish({NewTool, NewNotes}, {NewTool, NewNotes}, secretKey_), mirror.c_str());
    ASSERT_EQ(gSelfUpdate.phase, UpdateChoosing);
    ASSERT_EQ(gSelfUpdate.mirrors.size(), 1u);
    EXPECT_STREQ(gSelfUpdate.mirrors[0].name, "Far Mirror");
    RunUpdate();
    ASSERT_EQ(gSelfUpdate.phase, UpdateRestarting) << gSelfUpdate.message;
    EXPECT_NE(std::find(gLines.begin(), gLines.end(), "DOWNLOAD : Not found : ^LFar Mirror"), gLines.end());
    EXPECT_NE(std::find(gLines.begin(), gLines.end(), "Trying the default download server"), gLines.end());
    EXPECT_EQ(gSelfUpdate.files[2].result, FileAlreadyPresent);
    // Each file fails once on the mirror (404: download state 13) and comes from the default root; the notes
    // were there already.
    const std::string root = gConfig.updateRoot;
    using R = std::tuple<std::string, std::string, int>;
    EXPECT_EQ(Reported(), (std::vector<R>{{mirror, UpdateManifestName, 13}, {root, UpdateManifestName, 0},
                                          {mirror, "bin/tool.sh", 13}, {root, "bin/tool.sh", 0},
                                          {mirror, "data/notes.txt", FileAlreadyPresent}}));
    const std::string data = ReadText(RestartDataFile);
    ASSERT_EQ(data.size(), 4u + RestartRecordBytes);
    EXPECT_EQ(data[0], 1);
    EXPECT_STREQ(data.c_str() + 4, "bin/tool.sh");
    EXPECT_EQ(ReadText(std::string(UpdateStagingFolder) + "bin/tool.sh"), NewTool.bytes);
}

TEST_F(SelfUpdateTest, WhileAnotherInstanceRunsTheUpdateDoesNotStart) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", dir_.File("sockets/instance-1.sock").c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 4), 0);
    Offer(Publish({NewTool}, {NewTool}, secretKey_));
    const char* error = StartSelfUpdate(-1);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "Another instance of Korvane is running");
    EXPECT_EQ(gSelfUpdate.phase, UpdateChoosing);
    EXPECT_TRUE(NothingHandedOver());
    close(s);
}

// An instance of this user that runs from another game folder (another working folder) on another display uses
// files of its own: it does not hold the update back. The same instance moved into this folder does.
TEST_F(SelfUpdateTest, AnInstanceOfAnotherGameFolderDoesNotHoldTheUpdateBack) {
    std::filesystem::create_directories(dir_.File("other_game"));
    const std::string socketPath = dir_.File("sockets/instance-2.sock");
    auto runInstance = [&socketPath](const std::string& folder, int pipes[2][2]) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // The other program: its own working folder, listening on its instance socket until told to end.
        if (chdir(folder.c_str()) != 0) _exit(1);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
        unlink(socketPath.c_str());
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) _exit(1);
        char byte = 'r';
        if (write(pipes[0][1], &byte, 1) != 1) _exit(1);
        if (read(pipes[1][0], &byte, 1) < 0) _exit(1);
        _exit(0);
    };
    auto check = [&](const std::string& folder, bool blocks) {
        int pipes[2][2];
        ASSERT_EQ(pipe(pipes[0]), 0);
        ASSERT_EQ(pipe(pipes[1]), 0);
        const pid_t pid = runInstance(folder, pipes);
        ASSERT_GT(pid, 0);
        char byte = 0;
        ASSERT_EQ(read(pipes[0][0], &byte, 1), 1) << "the other instance did not start";
        ResetSelfUpdate();
        Offer(Publish({NewTool}, {NewTool}, secretKey_));
        const char* error = StartSelfUpdate(-1);
        if (blocks) {
            ASSERT_NE(error, nullptr);
            EXPECT_STREQ(error, "Another instance of Korvane is running");
        } else {
            EXPECT_EQ(error, nullptr) << error;
            EXPECT_EQ(gSelfUpdate.phase, UpdateDownloading) << "the download began";
            EXPECT_TRUE(WaitForDownloadIdle(30000));
        }
        ASSERT_EQ(write(pipes[1][1], &byte, 1), 1);
        waitpid(pid, nullptr, 0);
        for (int* p : {pipes[0], pipes[1]}) {
            close(p[0]);
            close(p[1]);
        }
        ResetDownloads();
        ResetSelfUpdate();
    };
    check(dir_.File("other_game"), false);
    check(dir_.Path(), true);
}

TEST(SelfUpdateSizes, FileSizesReadAsTheUpdateScreenShowsThem) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {300 * 1024, "300 KB"},
        {471859, "461 KB"},                      // just under 0.45 MB
        {471859 + 1024, "0.5 MB"},               // just over
        {5190451, "4.9 MB"},                     // just under 4.95 MB: one decimal
        {5190451 + 2048, "5 MB"},
        {100 * 1024 * 1024, "100 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ShortUpdateName("bin/korvane.tar.gz"), "bin/korvane.tar");
    EXPECT_EQ(ShortUpdateName("data/notes"), "data/notes");
}

}  // namespace
