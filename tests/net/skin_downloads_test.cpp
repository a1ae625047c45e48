// Skins from a real nginx on 127.0.0.1: a missing skin is asked for, fetched, turned into its texture and file,
// and then shown; skins that are too big or cannot be decoded are refused with their text and leave nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "graphics/engine_fixture.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "platform/system/files.h"
#include "scene/skins.h"
#include "support/http_rig.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/skin_files.h"

namespace {

class SkinDownloads : public NullEngine {
protected:
    void SetUp() override {
        if (!server_.Running()) GTEST_SKIP() << server_.Why();
        savedConfig_ = gConfig;
        savedLoop_ = gMainLoop;
        savedMasterFlags_ = gMaster.masterFlags;
        gMaster.masterFlags = 0;  // the master server allows downloads
        NullEngine::SetUp();
        ASSERT_TRUE(folder_.Ok());
        MakeDevice();
        gMainLoop = MainLoopState{};
        gConfig.autoGetSkins = 1;
        std::snprintf(gConfig.skinServer, sizeof gConfig.skinServer, "%s", server_.Address().c_str());
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        ApplyDownloadSettings();
        ClearMissingSkins();
    }
    void TearDown() override {
        ResetDownloads();
        ClearMissingSkins();
        gSkinSettings = SkinSettings{};
        if (!server_.Running()) return;
        NullEngine::TearDown();
        // The other suites of this program start from the settings they found.
        gConfig = savedConfig_;
        gMainLoop = savedLoop_;
        gMaster.masterFlags = savedMasterFlags_;
    }
    void RunQueue() {
        while (DownloadQueueCount() > 0) {
            StartNextSkinDownload();
            ASSERT_TRUE(WaitForDownloadIdle(30000));
        }
    }

    // A skin the server fails on: nginx answers 500 for it.
    NginxServer server_{"location = /XRT/512/XRT_E500.JPG { return 500; }"};
    Config savedConfig_;
    MainLoopState savedLoop_;
    uint32_t savedMasterFlags_ = 0;
    TempDir dir_;
    ScopedWorkingFolder folder_{dir_.Path()};
};

TEST_F(SkinDownloads, AMissingSkinIsFetchedAndThenShown) {
    const std::string jpeg = MakeJpeg(dir_, "64x32", "#2040E0");
    ASSERT_FALSE(jpeg.empty()) << "ImageMagick's convert is needed";
    server_.Serve("XRT/512/XRT_BLUE.JPG", jpeg);

    char out[SkinTextureNameSize];
    bool fellBack = false;
    ChooseSkinTexture("XRT", "blue", 0, out, fellBack);
    EXPECT_TRUE(fellBack);
    EXPECT_STREQ(out, "XRT_DEFAULT");
    EXPECT_EQ(MissingSkinCount(), 1);
    EXPECT_STREQ(MissingSkinAt(0), "XRT_blue");
    EXPECT_EQ(DownloadQueueCount(), 1);
    // Asked again while queued: still one entry.
    ChooseSkinTexture("XRT", "BLUE", 0, out, fellBack);
    EXPECT_EQ(DownloadQueueCount(), 1);
    for (const std::string& m : Messages()) EXPECT_EQ(m.find("Can't load skin"), std::string::npos) << m;

    RunQueue();
    EXPECT_EQ(LastDownloadState(), DownloadSuccess);
    EXPECT_TRUE(platform::IsRegularFile("data/skins_x/XRT_blue.dds"));
    // The next build of the car shows it, and the missing list lets it go once its file is there.
    ChooseSkinTexture("XRT", "blue", 0, out, fellBack);
    EXPECT_FALSE(fellBack);
    EXPECT_STREQ(out, "XRT_blue");
    const Texture* t = FindTexture("XRT_blue");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 32);
    EXPECT_EQ(ReloadMissingSkins(), 0);
}

TEST_F(SkinDownloads, DuringAGameSessionTheSkinWaitsUntilTheRaceTakesIt) {
    const std::string jpeg = MakeJpeg(dir_, "32x32", "#E04020");
    ASSERT_FALSE(jpeg.empty());
    server_.Serve("XRT/512/XRT_RED.JPG", jpeg);
    gMainLoop.sessionExists = true;
    ASSERT_EQ(RequestSkinDownload("XRT", "red", true, false, false), 1);
    RunQueue();
    EXPECT_EQ(FindTexture("XRT_red"), nullptr);
    char car[4], skin[16];
    ASSERT_TRUE(FirstCompletedDownload(car, skin));
    EXPECT_STREQ(car, "XRT");
    EXPECT_STREQ(skin, "red");
    EXPECT_TRUE(ProcessDownloadedSkin(car, skin));
    EXPECT_EQ(CompletedDownloadCount(), 0);
    ASSERT_NE(FindTexture("XRT_red"), nullptr);
    EXPECT_TRUE(platform::IsRegularFile("data/skins_x/XRT_red.dds"));
}

TEST_F(SkinDownloads, BadSkinsAreRefusedWithTheirTextAndLeaveNothing) {
    const std::string wide = MakeJpeg(dir_, "4100x8", "#808080");
    ASSERT_FALSE(wide.empty());
    std::string big = MakeJpeg(dir_, "16x16", "#808080");
    big.resize(1048577, '\0');
    server_.Serve("XRT/512/XRT_BIG.JPG", big);
    server_.Serve("XRT/512/XRT_BAD.JPG", std::string(3000, 'x'));
    server_.Serve("XRT/512/XRT_WIDE.JPG", wide);
    struct Case {
        const char* skin;
        const char* text;  // the result text, or the message line of a skin that cannot become a texture
    };
    const Case cases[] = {
        {"BIG", "SKIN : File is too big - XRT_BIG"},
        {"BAD", "Could not save file : ^LXRT_BAD"},
        {"WIDE", "Could not save file : ^LXRT_WIDE"},
        {"NONE", "SKIN : Not found - XRT_NONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        Messages().clear();
        ASSERT_EQ(RequestSkinDownload("XRT", c.skin, true, false, false), 1);
        RunQueue();
        char text[DownloadResultTextSize] = {};
        std::vector<std::string> seen = Messages();
        if (TakeDownloadResultText(text)) seen.push_back(text);
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.text), seen.end()) << (seen.empty() ? "" : seen.back());
        const std::string name = std::string("XRT_") + c.skin;
        EXPECT_EQ(FindTexture(name.c_str()), nullptr);
        EXPECT_FALSE(platform::IsRegularFile("data/skins_x/" + name + ".dds"));
    }
}

// A server error, a skin file cut short on the server and a transfer dropped twice in a row (the second time
// before any byte of the rest came, so there is nothing to resume from) each end with their line, and nothing is
// left where skins are read; a transfer dropped once resumes and gives the whole skin.
TEST_F(SkinDownloads, ServerErrorsAndCutSkinsAreToldAndLeaveNothingWhereSkinsAreRead) {
    const std::string jpeg = MakeJpeg(dir_, "128x128", "#20A0E0", true);
    ASSERT_GT(jpeg.size(), 2000u);
    server_.Serve("XRT/512/XRT_HALF.JPG", jpeg.substr(0, jpeg.size() / 2));
    server_.Serve("XRT/512/XRT_TWICE.JPG", jpeg);
    server_.Serve("XRT/512/XRT_ONCE.JPG", jpeg);
    struct Case {
        const char* skin;
        std::vector<long> cuts;  // empty: straight to nginx, else through a proxy that cuts its connections
        const char* text;        // the result text, or the line of a skin that cannot become a texture
    };
    const Case cases[] = {
        {"E500", {}, "SKIN : Unknown file transfer error - XRT_E500"},
        {"HALF", {}, "Could not save file : ^LXRT_HALF"},
        {"TWICE", {600, 0}, "SKIN : Socket closed - XRT_TWICE"},
        {"ONCE", {600}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        Messages().clear();
        std::unique_ptr<CuttingProxy> proxy;
        if (!c.cuts.empty()) proxy = std::make_unique<CuttingProxy>(server_.Port(), c.cuts);
        SetSkinServer(proxy ? proxy->Address().c_str() : server_.Address().c_str());
        ASSERT_EQ(RequestSkinDownload("XRT", c.skin, true, false, false), 1);
        RunQueue();
        char text[DownloadResultTextSize] = {};
        std::vector<std::string> seen = Messages();
        if (TakeDownloadResultText(text)) seen.push_back(text);
        const std::string name = std::string("XRT_") + c.skin;
        if (!c.text) {
            EXPECT_EQ(LastDownloadState(), DownloadSuccess);
            EXPECT_EQ(proxy->Requests().size(), 2u);
            EXPECT_NE(proxy->Requests()[1].find("Range: bytes=600-"), std::string::npos) << proxy->Requests()[1];
            const Texture* t = FindTexture(name.c_str());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width, 128);
            EXPECT_TRUE(platform::IsRegularFile("data/skins_x/" + name + ".dds"));
            continue;
        }
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.text), seen.end()) << (seen.empty() ? "" : seen.back());
        EXPECT_EQ(FindTexture(name.c_str()), nullptr);
        std::vector<std::string> kept;
        platform::ListFolder("data/skins_x", kept);
        EXPECT_EQ(kept, std::vector<std::string>{}) << "where downloaded skins are read";
    }
}

TEST_F(SkinDownloads, AHeadRequestForAMissingHelmetMarksItNotOnTheServerWithoutAText) {
    ASSERT_EQ(RequestSkinDownload("HEL", "stripes", false, false, true), 1);
    RunQueue();
    char text[DownloadResultTextSize];
    EXPECT_FALSE(TakeDownloadResultText(text));
    Messages().clear();
    FollowUpSkinDownloads();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Helmet skin was not found on the skin server"});
}

TEST_F(SkinDownloads, TheSixtyFifthSkinFindsTheQueueFull) {
    for (int i = 0; i < DownloadQueueSize; ++i)
        ASSERT_EQ(RequestSkinDownload("XRT", ("s" + std::to_string(i)).c_str(), true, false, false), 1);
    Messages().clear();
    EXPECT_EQ(RequestSkinDownload("XRT", "s64", true, false, false), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can't download skin - queue is full : XRT_s64"});
    EXPECT_EQ(DownloadQueueCount(), DownloadQueueSize);
}

TEST_F(SkinDownloads, RequestsAreRefusedWhereNoDownloadMayRun) {
    struct Case {
        const char* name;
        void (*change)();
    };
    const Case cases[] = {
        {"downloads switched off", [] { gConfig.autoGetSkins = 0; }},
        {"dedicated host", [] { gMainLoop.dedicatedMode = DedicatedNoGfx; }},
        {"no graphics", [] { gMainLoop.graphicsOn = false; }},
        {"no skin server", [] { SetSkinServer(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConfig.autoGetSkins = 1;
        gMainLoop = MainLoopState{};
        SetSkinServer(server_.Address().c_str());
        c.change();
        EXPECT_EQ(RequestSkinDownload("XRT", "blue", true, false, false), 0);
        EXPECT_EQ(DownloadQueueCount(), 0);
    }
    SetSkinServer(server_.Address().c_str());
    gConfig.autoGetSkins = 1;
    gMainLoop = MainLoopState{};
    EXPECT_EQ(RequestSkinDownload("XRT", "../x", true, false, false), 0);
}

}  // namespace
