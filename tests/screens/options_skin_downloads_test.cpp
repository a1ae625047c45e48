// The skin download rows of the misc options page: a high-resolution choice asks first and a declined answer
// restores the old choice; a new car (or helmet) choice drops the queued car (or helmet) skins but the first,
// which may be running; the right of the page lists the queued downloads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "screens/options_screen.h"
#include "screens/screens_state.h"
#include "close_screens.h"
#include "support/http_rig.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

class OptionsSkinDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        savedConfig_ = gConfig;
        SetConfigDefaults();
        ResetScreensState();
        gMainLoop.dedicatedMode = DedicatedNone;
        gMainLoop.graphicsOn = true;
        gMaster.masterFlags = 0;
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        // Queued only: nothing here starts a download.
        SetSkinServer(("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
        gConfig.autoGetSkins = gConfig.helmetSkins = 1;
        for (const auto& [car, skin] : std::vector<std::pair<const char*, const char*>>{
                 {"XRT", "first"}, {"HEL", "stripes"}, {"FBM", "red"}, {"HEL", "dots"}, {"FOX", "blue"}})
            ASSERT_EQ(RequestSkinDownload(car, skin, false, false, false), 1);
        h_.Start(CreateMiscPage(nullptr));
        h_.Frame();
    }
    void TearDown() override {
        CloseAllScreens(h_);
        ResetDownloads();
        SetSkinServer("");
        gConfig = savedConfig_;
    }
    static std::vector<std::string> Queued() {
        std::vector<std::string> names;
        QueuedSkinNames(names);
        return names;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    Config savedConfig_;
    ScreenHarness h_;
};

TEST_F(OptionsSkinDownloads, TheQueuedDownloadsAreListed) {
    for (const char* name : {"XRT_first", "HEL_stripes", "FBM_red", "HEL_dots", "FOX_blue"})
        EXPECT_NE(h_.Find(name), nullptr) << name;
}

TEST_F(OptionsSkinDownloads, ANewChoiceDropsTheQueuedSkinsOfItsKindButTheFirst) {
    gConfig.autoGetSkins = 0;
    h_.Frame();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"XRT_first", "HEL_stripes", "HEL_dots"}));
    ASSERT_TRUE(h_.ClickText("256"));  // helmets at the lower resolution: asks nothing
    h_.Frame();
    EXPECT_EQ(gConfig.helmetSkins, 1);
    gConfig.helmetSkins = 0;
    h_.Frame();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"XRT_first"}));
}

TEST_F(OptionsSkinDownloads, HighResolutionAsksFirstAndADeclinedAnswerRestoresTheChoice) {
    struct Case {
        int key;  // the answer: Enter confirms, Esc declines
        int carAfter;
        std::vector<std::string> queuedAfter;
    };
    const Case cases[] = {
        {27, 1, {"XRT_first", "HEL_stripes", "FBM_red", "HEL_dots", "FOX_blue"}},
        {13, 2, {"XRT_first", "HEL_stripes", "HEL_dots"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(h_.ClickText("1024"));
        h_.Frame();
        ASSERT_NE(h_.top->child, nullptr) << "the high-resolution question";
        EXPECT_EQ(Queued().size(), 5u) << "nothing changes before the answer";
        h_.Key(c.key);
        h_.Frame();
        h_.Frame();
        EXPECT_EQ(h_.top->child, nullptr);
        EXPECT_EQ(gConfig.autoGetSkins, c.carAfter);
        EXPECT_EQ(Queued(), c.queuedAfter);
        EXPECT_EQ(HighResAllowed(), c.carAfter == 2);
    }
}

}  // namespace
