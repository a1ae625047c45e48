// The join's skin step: the host's skin list against the skin files here (fine, missing, out of date, and the
// car's DEFAULT when the host allows no downloads), and the missing skins fetched from a real nginx on 127.0.0.1
// before the join goes on to the welcome pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "graphics/engine_fixture.h"
#include "net/downloads.h"
#include "net/join_client.h"
#include "net/master_link.h"
#include "net/net_state.h"
#include "net_fixture.h"
#include "platform/system/files.h"
#include "support/http_rig.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/skin_files.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(platform::AtomicWriteFile(path, bytes.data(), bytes.size()));
}

// Sets a file's time the given number of minutes into the past.
void Age(const std::string& path, int minutes) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

struct ListedSkin {
    std::string name;
    uint32_t stamp = 0;  // the host's file time in minutes
};

// The host's skin information: one 196-byte message of up to eight records, the last of the list.
std::vector<uint8_t> SkinInfo(const std::vector<ListedSkin>& skins) {
    std::vector<uint8_t> m(196, 0);
    m[1] = 1;
    for (size_t i = 0; i < skins.size() && i < 8; ++i) {
        uint8_t* r = m.data() + 4 + 24 * i;
        std::memcpy(r, &skins[i].stamp, 4);
        std::memcpy(r + 4, skins[i].name.data(), std::min<size_t>(skins[i].name.size(), 20));
    }
    return m;
}

class JoinSkins : public NullEngine {
protected:
    void SetUp() override {
        savedNet_ = gNet;
        if (!server_.Running()) GTEST_SKIP() << server_.Why();
        savedConfig_ = gConfig;
        savedLoop_ = gMainLoop;
        savedMasterFlags_ = gMaster.masterFlags;
        gMaster.masterFlags = 0;
        NullEngine::SetUp();
        ASSERT_TRUE(folder_.Ok());
        MakeDevice();
        gMainLoop = MainLoopState{};
        gConfig.autoGetSkins = 1;
        gConfig.helmetSkins = -1;
        std::snprintf(gConfig.skinServer, sizeof gConfig.skinServer, "%s", server_.Address().c_str());
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        ApplyDownloadSettings();
        net_.Use();
        ResetMultiplayerState(1, 0);
        gNet->hostFlag = 0;
        gNet->clientCount = 1;  // the host's record, without a socket: no alive message falls due here
        gJoinServices = JoinServices{};
        gJoin = &join_;
        red_ = MakeJpeg(dir_, "32x32", "#E02020");
        blue_ = MakeJpeg(dir_, "32x32", "#2040E0");
        ASSERT_FALSE(red_.empty() || blue_.empty()) << "ImageMagick's convert is needed";
    }
    void TearDown() override {
        gJoin = nullptr;
        gJoinServices = JoinServices{};
        gNet = savedNet_;  // the other suites of this program find the network record they had
        ResetDownloads();
        gSkinSettings = SkinSettings{};
        if (!server_.Running()) return;
        NullEngine::TearDown();
        gConfig = savedConfig_;
        gMainLoop = savedLoop_;
        gMaster.masterFlags = savedMasterFlags_;
    }
    // The join waiting for the skin list, with the track flags of the host's track information.
    void ReceiveSkinList(int trackFlags, const std::vector<ListedSkin>& skins) {
        join_ = JoinSession{};
        join_.state = JoinWaitSkins;
        join_.trackFlags = uint8_t(trackFlags);
        const std::vector<uint8_t> m = SkinInfo(skins);
        HandleJoinReply(0, int(m.size()), m.data());
    }
    std::string NameAt(int i) const { return reinterpret_cast<const char*>(join_.skins[i] + 4); }

    NginxServer server_;
    Config savedConfig_;
    MainLoopState savedLoop_;
    uint32_t savedMasterFlags_ = 0;
    TempDir dir_;
    ScopedWorkingFolder folder_{dir_.Path()};
    NetState* savedNet_ = nullptr;
    NetInstance net_;
    JoinSession join_;
    std::string red_, blue_;
};

TEST_F(JoinSkins, TheSkinListIsCheckedAgainstTheFilesHere) {
    WriteBytes("data/skins/XRT_RED.jpg", red_);             // a local skin
    WriteBytes("data/skins_x/XRT_GOLD.dds", "old");         // fetched long ago, older than the host's
    Age("data/skins_x/XRT_GOLD.dds", 120);
    WriteBytes("data/skins_x/XRT_SILV.dds", "new");         // older than the host's, but fetched in this run
    const uint32_t now = platform::GetFileMinutes("data/skins_x/XRT_SILV.dds");
    gMainLoop.startupFileMinutes = now - 30;
    const std::vector<ListedSkin> list = {
        {"XRT_RED", now + 5}, {"XRT_BLUE", now}, {"XRT_GOLD", now - 60}, {"XRT_SILV", now + 5}, {"HEL_STAR", now}};
    struct Expect {
        std::string name;
        int download, kind;
    };
    struct Case {
        const char* what;
        int trackFlags;
        int helmetSkins;
        std::vector<Expect> skins;
    };
    const Case cases[] = {
        {"downloads allowed", 3, -1,
         {{"XRT_RED", 0, 2}, {"XRT_BLUE", 1, 2}, {"XRT_GOLD", 1, 2}, {"XRT_SILV", 0, 2}, {"HEL_STAR", 1, 2}}},
        {"no downloads: missing skins become the car's default, an old file is used", 1, -1,
         {{"XRT_RED", 0, 2}, {"XRT_DEFAULT", 0, 1}, {"XRT_GOLD", 0, 2}, {"XRT_SILV", 0, 2}, {"HEL_DEFAULT", 0, 1}}},
        {"large helmet skins", 3, 2,
         {{"XRT_RED", 0, 2}, {"XRT_BLUE", 1, 2}, {"XRT_GOLD", 1, 2}, {"XRT_SILV", 0, 2}, {"HEL_STAR", 1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gConfig.helmetSkins = c.helmetSkins;
        ReceiveSkinList(c.trackFlags, list);
        EXPECT_EQ(join_.state, JoinSkin);
        int downloads = 0;
        for (size_t i = 0; i < c.skins.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(NameAt(int(i)), c.skins[i].name);
            EXPECT_EQ(join_.skinDownload[i], c.skins[i].download);
            EXPECT_EQ(join_.skinKind[i], c.skins[i].kind);
            downloads += c.skins[i].download;
        }
        EXPECT_EQ(join_.skinsToDownload, downloads);
    }
}

TEST_F(JoinSkins, MissingSkinsAreFetchedBeforeTheJoinGoesOn) {
    WriteBytes("data/skins/XRT_RED.jpg", red_);
    server_.Serve("XRT/512/XRT_BLUE.JPG", blue_);
    // HEL_GONE is on no server: its failure is shown and the join goes on all the same.
    ReceiveSkinList(3, {{"XRT_RED", 0}, {"XRT_BLUE", 0}, {"HEL_GONE", 0}});
    std::vector<std::string> preloaded;
    static std::vector<std::string>* seen;
    seen = &preloaded;
    gJoinServices.preloadSkin = [](const char* name, int) {
        seen->push_back(name);
        return true;
    };
    std::vector<std::string> statuses;
    for (int i = 0; i < 200 && join_.state != JoinWelcomePause && !join_.endFlag; ++i) {
        UpdateJoin(join_);
        statuses.push_back(join_.statusText);
        if (join_.state == JoinSkinDownload) {
            ASSERT_TRUE(WaitForDownloadIdle(30000));
        }
        FinishDownload();
    }
    ASSERT_EQ(join_.state, JoinWelcomePause);
    EXPECT_EQ(preloaded, std::vector<std::string>{"XRT_RED"}) << "the fetched skins load as the cars are made";
    EXPECT_TRUE(platform::IsRegularFile("data/skins_x/XRT_BLUE.dds"));
    EXPECT_FALSE(platform::IsRegularFile("data/skins_x/HEL_GONE.dds"));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Downloading Skin : XRT_BLUE ^8(1/2)"), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Downloading Skin : HEL_GONE ^8(2/2)"), statuses.end());
    bool notFoundShown = false;
    for (const std::string& m : Messages()) notFoundShown |= m.find("Not found") != std::string::npos;
    EXPECT_TRUE(notFoundShown);
}

}  // namespace
