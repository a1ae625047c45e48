// The update report against the real korvane-master: the game list takes an update the master offers, the files
// come from nginx, and before the program restarts it reports every file's outcome on a master session of its
// own (one record per prompt), which the master keeps in its database; a failed update is reported too, and a
// record that is not a well-formed report is refused and not kept.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "interface/dialogs.h"
#include "master/master_wire.h"
#include "master_fixture.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/self_update.h"
#include "platform/system/instance_socket.h"
#include "screens/game_list_screen.h"
#include "screens/multiplayer_screen.h"
#include "screens/screens_state.h"
#include "screens/self_update_screen.h"
#include "support/http_rig.h"
#include "support/screen_harness.h"
#include "support/working_folder.h"

namespace {

// Shifts bind tighter than the bitwise or, so the value is 2 + 6 * 256 + 69 * 65536 = 4523522.
// Publish hands it to the master in that decimal form after --for.
constexpr uint32_t VersionHead = 2 | 6 << 8 | 69 << 16;  // the game's head: 2, 6, version letter E, 0

// One argument list for each restart asked for. SetUp's replacement for the restarter appends here
// and starts nothing, so an empty vector means that no handover took place. It sits at namespace
// scope because that lambda captures nothing.
std::vector<std::vector<std::string>> gRestarts;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : "<none>";
}

// The stream is a temporary, so the file is flushed and closed before chmod runs. The explicit
// chmod makes the mode exact, since a newly created file would otherwise have its bits cut by the
// umask.
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// A kept report as the master's database holds it, read with SQLite directly.
struct KeptReport {
    std::string root, name;
    // A stored result is one unsigned byte, 0 to 255, so -1 can't be mistaken for an outcome that
    // was read.
    int result = -1;
    bool padded = false;  // bytes 125..127 zero
};

// A database that can't be opened, or a table that isn't there, gives an empty list and no error,
// so WaitForReports can simply call this again.
std::vector<KeptReport> KeptReports(const std::string& database) {
    std::vector<KeptReport> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be closed
        // as well; closing a null one does nothing.
        sqlite3_close(db);
        return out;
    }
    // The master may be writing to the same database at this moment. The statement then waits up
    // to two seconds for the lock before it gives up.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT record FROM update_reports ORDER BY id", -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* r = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
            // Rows of another size are left out, so they don't count towards the totals the tests
            // expect. The check also keeps the fixed offsets below inside the blob.
            if (!r || sqlite3_column_bytes(s, 0) != 128) continue;
            KeptReport k;
            // A record is a 4-byte tag, 80 bytes of root from 4, 40 bytes of name from 84, the
            // result at 124 and three bytes of padding: 4 + 80 + 40 + 1 + 3 = 128. strnlen stops
            // at the end of a field even if the field holds no zero.
            k.root.assign(reinterpret_cast<const char*>(r + 4), strnlen(reinterpret_cast<const char*>(r + 4), 80));
            k.name.assign(reinterpret_cast<const char*>(r + 84), strnlen(reinterpret_cast<const char*>(r + 84), 40));
            k.result = r[124];
            k.padded = r[125] == 0 && r[126] == 0 && r[127] == 0;
            out.push_back(k);
        }
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has one
    // open. If preparing failed, s is null and this call does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The master stores a record when it reads it: wait (bounded) until it holds the number expected.
std::vector<KeptReport> WaitForReports(const std::string& database, size_t count) {
    std::vector<KeptReport> kept;
    // 300 pauses of 10 ms make about three seconds, plus the time of the reads. When the time runs
    // out the caller gets what was last read, so its own size check reports the shortfall.
    for (int i = 0; i < 300 && (kept = KeptReports(database)).size() < count; ++i) usleep(10000);
    return kept;
}

class UpdateReportTest : public MasterTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, but GoogleTest still calls TearDown afterwards,
        // which is why TearDown begins with the same question.
        if (!server_.Running()) GTEST_SKIP() << server_.Why();
        MasterTest::SetUp();
        // From here on relative paths such as "data/notes.txt" lie in the test's temporary folder,
        // where each test can lay out an installation of its own.
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        ClearGameListHosts();
        gMainLoop = MainLoopState{};
        gMainLoop.startMode = StartPlain;
        gMainLoop.gameTime = 1000;
        std::strcpy(gConfig.masterHost, "127.0.0.1");
        gConfig.masterPort = master_.Port();
        gConfig.update = 1;
        gMultiplayerServices = MultiplayerServices{};
        gMultiplayerServices.createGameListScreen = CreateGameListScreen;
        ResetMasterRecord();
        // Instances of the program that other people run on this machine are none of this test's business.
        std::filesystem::create_directories(dir_.File("sockets"));
        chmod(dir_.File("sockets").c_str(), 0700);
        platform::SetHandOffFolderOverride(dir_.File("sockets").c_str());
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        ResetSelfUpdate();
        FreeUpdateReport();
        gUpdateListRequest = ListRequestNone;
        gRestarts.clear();
        // Answering true tells the updater that the restarter was started, so its success path
        // runs to the end while the test process stays as it is.
        gStartRestarter = [](const std::vector<std::string>& argv) {
            gRestarts.push_back(argv);
            return true;
        };
        // This has to come before the two settings below: it fills publicKey_ and puts the files
        // under "upd/", the path that updateRoot ends in.
        Publish();
        std::snprintf(gConfig.updateKey, sizeof gConfig.updateKey, "%s", publicKey_.c_str());
        std::snprintf(gConfig.updateRoot, sizeof gConfig.updateRoot, "%s/upd/", server_.Address().c_str());
    }
    void TearDown() override {
        if (!server_.Running()) return;
        // Screens are closed while the download, update and network state they may still use
        // exists; the resets below take that state away.
        CloseAll();
        ResetDownloads();
        ResetSelfUpdate();
        FreeUpdateReport();
        gUpdateListRequest = ListRequestNone;
        platform::SetHandOffFolderOverride(nullptr);
        ResetMasterRecord();
        CloseNetwork();
        ClearGameListHosts();
        gMultiplayerServices = MultiplayerServices{};
        ResetScreensState();
        ResetNetState();
        gMainLoop = MainLoopState{};
    }

    // korvane-master signs and offers an update of two files; nginx serves the folder it was published from.
    void Publish() {
        // The first line the command prints is taken as the public key. The same key file is given
        // to publish-update below, so the signature belongs to the key that SetUp puts into the
        // settings.
        FILE* p = popen((std::string(Program) + " update-key '" + dir_.File("update.key") + "'").c_str(), "r");
        char line[256] = {};
        ASSERT_TRUE(p && std::fgets(line, sizeof line, p));
        pclose(p);
        publicKey_ = line;
        while (!publicKey_.empty() && publicKey_.back() == '\n') publicKey_.pop_back();
        WriteText(dir_.File("www/bin/game.sh"), NewGame, 0755);
        WriteText(dir_.File("www/data/notes.txt"), NewNotes);
        std::string errors;
        ASSERT_EQ(mastertest::RunProgram(Program,
                                         {"publish-update", dir_.File("update.key"), dir_.File("www"), "bin/game.sh",
                                          "data/notes.txt", "--for", std::to_string(VersionHead), "--db", database_},
                                         "", &errors),
                  0)
            << errors;
        for (const char* name : {"update.ksm", "bin/game.sh", "data/notes.txt"})
            server_.Serve(std::string("upd/") + name, ReadText(dir_.File(std::string("www/") + name)));
    }

    // Each round takes the deepest screen, marks it dead and runs its update once. A screen that
    // returns itself is dropped, and another result takes its place under the parent or at the
    // top. With the multiplayer screen, the list and the update screen open, that is at least
    // three rounds; the limit of 50 stops a chain that keeps producing screens.
    void CloseAll() {
        for (int i = 0; i < 50 && h_.top; ++i) {
            Screen* parent = nullptr;
            Screen* s = h_.top;
            while (s->child) {
                parent = s;
                s = s->child;
            }
            s->alive = 0;
            Screen* next = s->update ? s->update(s) : nullptr;
            if (parent) parent->child = next == s ? nullptr : next;
            else h_.top = next == s ? nullptr : next;
        }
    }

    // Frames of 25 ms of game time until the condition holds (or 2000 frames).
    template <typename Done>
    bool FramesUntil(Done done) {
        // 2000 frames are 50 seconds of game time but only some six seconds of sleeping. The
        // pauses give the master and nginx, which run in real time, a chance to answer. The
        // condition is asked after a frame, so at least one frame runs even if it already holds.
        for (int i = 0; i < 2000; ++i) {
            gMainLoop.frameTime = 25;
            gMainLoop.stepTime = 25;
            gMainLoop.gameTime += 25;
            h_.Frame();
            if (done()) return true;
            usleep(3000);
        }
        return false;
    }

    // The child of the top screen counts as the list only if its update function is the list's
    // own; the cast is made after that check. The result is null once the list is closed or
    // replaced, so callers ask anew each time and don't keep the pointer.
    GameListScreen* List() const {
        Screen* s = h_.top ? h_.top->child : nullptr;
        return s && s->update == UpdateGameListScreen ? reinterpret_cast<GameListScreen*>(s) : nullptr;
    }
    // The update screen is looked for only as the direct child of the list, so null can also mean
    // that the list itself is gone.
    Screen* UpdateScreen() const {
        Screen* s = List() ? List()->head.child : nullptr;
        return s && s->update == UpdateSelfUpdateScreen ? s : nullptr;
    }

    // The multiplayer screen's game list, with the offer read to its end and the update screen over the list.
    void OpenListUntilTheOfferIsComplete() {
        h_.Start(CreateMultiplayerScreen(nullptr));
        h_.Frame();
        ASSERT_TRUE(h_.ClickText("Display list of hosts"));
        ASSERT_NE(List(), nullptr);
        // Both conditions are needed: the screen must be there to take the key that follows, and
        // the phase must have reached the choice.
        ASSERT_TRUE(FramesUntil([&] { return UpdateScreen() && gSelfUpdate.phase == UpdateChoosing; }))
            << "phase " << gSelfUpdate.phase << ", " << gSelfUpdate.message;
        // The two published files and the signed list itself, which is fetched and reported like
        // the others.
        EXPECT_EQ(gSelfUpdate.files.size(), 3u);
    }

    static inline const std::string NewGame = "#!/bin/sh\necho new > started.txt\n";
    static inline const std::string NewNotes = "the notes of the new version\n";

    NginxServer server_;
    std::string publicKey_;
    ScreenHarness h_;
    // Filled in SetUp only after the check for nginx, so a skipped test never changes its working
    // folder.
    std::unique_ptr<ScopedWorkingFolder> folder_;
};

TEST_F(UpdateReportTest, EveryFileIsReportedToTheMasterBeforeTheProgramRestarts) {
    WriteText("data/notes.txt", NewNotes);  // already the new version: not fetched, reported as present
    OpenListUntilTheOfferIsComplete();
    EXPECT_FALSE(IsMasterOpen()) << "the whole offer is in: its session ends";
    h_.Key(13);  // the default root is the only choice
    // Waiting for the failure phase too ends the loop at once when the update breaks, and the next
    // assertion then prints its message.
    ASSERT_TRUE(FramesUntil([&] { return !gRestarts.empty() || gSelfUpdate.phase == UpdateFailed; }))
        << "phase " << gSelfUpdate.phase;
    ASSERT_EQ(gSelfUpdate.phase, UpdateRestarting) << gSelfUpdate.message;
    EXPECT_EQ(gUpdateReport.state, UpdateReportNone) << "the report ended before the restart";
    EXPECT_NE(gMainLoop.quitFlag, 0);

    // The updater can be done before the last record shows up in the database, so the rows are
    // polled for and not read once.
    const std::vector<KeptReport> kept = WaitForReports(database_, 3);
    ASSERT_EQ(kept.size(), 3u);
    const std::string root = gConfig.updateRoot;
    // The order matters, as rows come back by id: the signed list first, then the files as they
    // were named to publish-update. Result 0 stands for a file that was fetched.
    const KeptReport expected[] = {{root, "update.ksm", 0, true}, {root, "bin/game.sh", 0, true},
                                   {root, "data/notes.txt", FileAlreadyPresent, true}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i].root, expected[i].root);
        EXPECT_EQ(kept[i].name, expected[i].name);
        EXPECT_EQ(kept[i].result, expected[i].result);
        EXPECT_TRUE(kept[i].padded);
    }
    EXPECT_EQ(ReadText(std::string(UpdateStagingFolder) + "bin/game.sh"), NewGame);
}

// SetUp has already served the right program of 33 bytes; the test puts one of 10 bytes in its
// place. The signed list still describes the longer one, so the mismatch appears only when the
// file is downloaded.
TEST_F(UpdateReportTest, AFailedUpdateIsReportedAndNothingIsHandedOver) {
    // The server holds another program than the one offered: its size is wrong (download state 18), the update
    // ends there and the signed list fetched before it is reported too.
    server_.Serve("upd/bin/game.sh", "#!/bin/sh\n");
    OpenListUntilTheOfferIsComplete();
    h_.Key(13);
    ASSERT_TRUE(FramesUntil([&] { return gSelfUpdate.phase == UpdateFailed || !UpdateScreen(); }));
    // The report runs on after the update has failed, so its end needs a wait of its own before
    // the restarts and rows are checked.
    ASSERT_TRUE(FramesUntil([&] { return gUpdateReport.state == UpdateReportNone; }));
    EXPECT_TRUE(gRestarts.empty());
    const std::vector<KeptReport> kept = WaitForReports(database_, 2);
    // Two and not three: the update stops at bin/game.sh, so data/notes.txt has no outcome to
    // report.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "update.ksm");
    EXPECT_EQ(kept[0].result, 0);
    EXPECT_EQ(kept[1].name, "bin/game.sh");
    EXPECT_EQ(kept[1].result, DownloadWrongSize);
    EXPECT_FALSE(std::filesystem::exists(std::string(UpdateStagingFolder) + "bin/game.sh"));
    EXPECT_FALSE(std::filesystem::exists(RestartDataFile));
    // The list stays for the driver; its next fetch may use the master again.
    EXPECT_NE(List(), nullptr);
    EXPECT_FALSE(IsMasterOpen());
}

TEST_F(UpdateReportTest, ADeclinedOfferFetchesTheListWithoutAnOfferAndReportsNothing) {
    auto host = RegisterHost("HostOne", "Alpha", 47611);
    gConfig.mpFilter = HostFilterHideUnchecked;  // the empty host is listed
    OpenListUntilTheOfferIsComplete();
    EXPECT_EQ(List()->session.hostCount, 0) << "the offer came instead of the list";
    // Escape declines the offer, where the other tests accept it with Enter.
    h_.Key(27);
    ASSERT_TRUE(FramesUntil([&] { return !UpdateScreen() && List() && List()->session.hostCount == 1; }))
        << "state " << (List() ? List()->session.state : -1);
    EXPECT_EQ(gConfig.update, 0) << "no offer for the rest of the run";
    EXPECT_EQ(gSelfUpdate.phase, UpdateIdle);
    // A second offer would have to show itself in these extra frames, after the list has already
    // arrived.
    for (int i = 0; i < 20; ++i) h_.Frame();
    EXPECT_EQ(UpdateScreen(), nullptr);
    EXPECT_TRUE(KeptReports(database_).empty());
    EXPECT_TRUE(gRestarts.empty());
}

TEST_F(UpdateReportTest, ARecordThatIsNoReportIsRefusedAndNotKept) {
    // Builds a well-formed record that the cases below each spoil in one place. The zero fill ends
    // both strings, and copying four bytes of "URP" takes its closing zero along as the fourth
    // byte of the tag.
    auto report = [](const char* root, const char* name, int result) {
        std::vector<uint8_t> r(128, 0);
        std::memcpy(r.data(), "URP", 4);
        std::memcpy(r.data() + 4, root, std::strlen(root));
        std::memcpy(r.data() + 84, name, std::strlen(name));
        r[124] = uint8_t(result);
        return r;
    };
    // The fill covers bytes 4 to 83, the whole root field, so no zero is left to end it; noNameEnd
    // does the same to bytes 84 to 123.
    std::vector<uint8_t> noRootEnd = report("", "bin/game.sh", 0);
    std::memset(noRootEnd.data() + 4, 'r', 80);
    std::vector<uint8_t> noNameEnd = report("127.0.0.1/upd/", "", 0);
    std::memset(noNameEnd.data() + 84, 'n', 40);
    std::vector<uint8_t> padding = report("127.0.0.1/upd/", "bin/game.sh", 0);
    padding[126] = 1;
    std::vector<uint8_t> control = report("127.0.0.1/upd/", "bin/\ngame.sh", 0);
    std::vector<uint8_t> tag = report("127.0.0.1/upd/", "bin/game.sh", 0);
    tag[3] = 'X';
    std::vector<uint8_t> longer = report("127.0.0.1/upd/", "bin/game.sh", 0);
    longer.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"root without end", noRootEnd},
        {"name without end", noNameEnd},
        {"no file name", report("127.0.0.1/upd/", "", 0)},
        {"padding not zero", padding},
        {"control in the name", control},
        {"tag without its zero", tag},
        {"one byte more", longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a new session, because the master answers a bad record by closing the
        // one it came on.
        auto reporter = Open(master::JobUpdateReport, "");
        std::vector<uint8_t> prompt;
        ASSERT_TRUE(reporter->Receive(prompt));
        ASSERT_EQ(prompt, std::vector<uint8_t>({'S', 'U', 'T', 0}));
        ASSERT_TRUE(reporter->Send(c.record));
        EXPECT_TRUE(reporter->WaitClosed());
    }
    EXPECT_TRUE(KeptReports(database_).empty());
    // A good record on the same terms is kept, and the next is asked for.
    auto reporter = Open(master::JobUpdateReport, "");
    std::vector<uint8_t> prompt;
    ASSERT_TRUE(reporter->Receive(prompt));
    ASSERT_TRUE(reporter->Send(report("127.0.0.1/upd/", "bin/game.sh", DownloadNotFound)));
    // The second prompt shows that the master accepted the record and kept the session open,
    // unlike in the cases above.
    ASSERT_TRUE(reporter->Receive(prompt));
    EXPECT_EQ(prompt, std::vector<uint8_t>({'S', 'U', 'T', 0}));
    const std::vector<KeptReport> kept = WaitForReports(database_, 1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "bin/game.sh");
    EXPECT_EQ(kept[0].result, DownloadNotFound);
}

}  // namespace
