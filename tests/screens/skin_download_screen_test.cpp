// The replay skins download screen in a screen harness: the question and its four answers, the remembered
// "always" that skips the question, and the downloads it starts for the missing skins, which end the screen when
// the skin server cannot be reached; after the Misc page's high-resolution confirmation they go out in the checked
// form that a skin server of the test's own accepts.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/keyed_hash.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "screens/options_screen.h"
#include "screens/skin_download_screen.h"
#include "close_screens.h"
#include "support/http_rig.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/skin_files.h"

namespace {

class SkinDownloadScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        savedConfig_ = gConfig;
        SetConfigDefaults();
        gMainLoop.dedicatedMode = DedicatedNone;
        gMainLoop.graphicsOn = true;
        gMaster.masterFlags = 0;
        Lines().clear();
        gMessageSink = [](MessageKind, const char* text) { Lines().emplace_back(text); };
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        // Nothing listens on the port: every download fails at once with "Could not connect".
        SetSkinServer(("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
        ClearMissingSkins();
        AddMissingSkin("XRT", "blue");
        AddMissingSkin("FBM", "red");
    }
    void TearDown() override {
        CloseAllScreens(h_);
        ResetDownloads();
        ClearMissingSkins();
        SetSkinServer("");
        gConfig = savedConfig_;
        gMessageSink = nullptr;
    }
    bool QuestionShown() const { return h_.Find("3a_smallyes") != nullptr; }
    // Runs frames until the screen has gone (bounded); false when it is still open.
    bool RunUntilClosed() {
        for (int i = 0; i < 400 && h_.top; ++i) {
            h_.Frame();
            if (h_.top) WaitForDownloadIdle(50);
        }
        return h_.top == nullptr;
    }
    static bool MessageShown(const std::string& text) {
        return std::find(Lines().begin(), Lines().end(), text) != Lines().end();
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    Config savedConfig_;
    ScreenHarness h_;
};

TEST_F(SkinDownloadScreenTest, TheAnswersCloseOrStartAndNeverAndAlwaysAreRemembered) {
    struct Case {
        const char* answer;  // a button's key, or a key press
        int key;
        int replaySkinsAfter;
        bool downloads;
    };
    const Case cases[] = {
        {"3a_small_no", 0, 1, false},
        {"3h_smallnev", 0, 0, false},
        {"3a_smallyes", 0, 1, true},
        {"3h_smallalw", 0, 2, true},
        {nullptr, 'N', 1, false},
        {nullptr, 27, 1, false},
        {nullptr, 'Y', 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : std::string(1, char(c.key)));
        gConfig.replaySkins = 1;
        ResetDownloads();
        Lines().clear();
        h_.Start(CreateSkinDownloadScreen(nullptr));
        h_.Frame();
        ASSERT_TRUE(QuestionShown());
        EXPECT_NE(h_.Find("3g_sev_notf"), nullptr) << "two skins are missing";
        if (c.answer) { ASSERT_TRUE(h_.ClickText(c.answer)); }
        else h_.Key(c.key);
        EXPECT_TRUE(RunUntilClosed());
        EXPECT_EQ(gConfig.replaySkins, c.replaySkinsAfter);
        // A download that was started failed on the closed port, and the screen ended on it.
        EXPECT_EQ(MessageShown("SKIN : Could not connect - XRT_blue"), c.downloads);
        EXPECT_EQ(DownloadStopMark(), c.downloads);
    }
}

TEST_F(SkinDownloadScreenTest, WithAlwaysRememberedTheQuestionIsSkipped) {
    gConfig.replaySkins = 2;
    h_.Start(CreateSkinDownloadScreen(nullptr));
    h_.Frame();
    EXPECT_FALSE(QuestionShown());
    EXPECT_TRUE(RunUntilClosed());
    EXPECT_TRUE(MessageShown("SKIN : Could not connect - XRT_blue"));
}

TEST_F(SkinDownloadScreenTest, AHelmetSkinAsksForHighResolutionWhenThatIsChosen) {
    ClearMissingSkins();
    AddMissingSkin("HEL", "stripes");
    gConfig.helmetSkins = 2;
    gConfig.replaySkins = 2;
    h_.Start(CreateSkinDownloadScreen(nullptr));
    EXPECT_TRUE(RunUntilClosed());
    // High-resolution skins need an account that allows them, which this one does not.
    EXPECT_TRUE(MessageShown(std::string(DownloadStateText(DownloadNoCredit)) + " - HEL_stripes"));
}

TEST_F(SkinDownloadScreenTest, AfterTheMiscPageConfirmsHighResolutionASkinIsAskedForWithTheAccountsCheck) {
    // The skin server's side: the account key it holds, HMAC-SHA-256 of the upper-cased name under it.
    AccountKey key;
    ASSERT_TRUE(DeriveAccountKey("Racer", "s3cret pass", key));
    uint8_t mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const uint8_t*>("RACER"), 5, key.bytes);
    char expected[64];
    std::snprintf(expected, sizeof expected, "/skin.php?s=%02X%02X%02X%02XRACER%%26XRT_BLUE", mac[0], mac[1], mac[2],
                  mac[3]);
    const std::string target = expected;
    ScriptedHttpServer server([&target](const std::string& asked) {
        return asked == target ? ScriptedHttpServer::Reply("200 OK", std::string(1500, 'j'))
                               : ScriptedHttpServer::Reply("451 No Credit", "");
    });
    // The page takes the server from the settings again when the choice changes.
    std::snprintf(gConfig.skinServer, sizeof gConfig.skinServer, "%s", server.Address().c_str());
    SetSkinServer(gConfig.skinServer);
    const HostOptions savedHost = gHostOptions;
    std::snprintf(gConfig.masterUser, sizeof gConfig.masterUser, "Racer");
    std::snprintf(gHostOptions.accountPassword, sizeof gHostOptions.accountPassword, "s3cret pass");
    SetMasterAccount("", "");

    h_.Start(CreateMiscPage(nullptr));
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("1024"));
    h_.Frame();
    h_.Key(13);  // yes to the high-resolution question
    h_.Frame();
    h_.Frame();
    ASSERT_EQ(gConfig.autoGetSkins, 2);
    ASSERT_TRUE(HighResAllowed());
    CloseAllScreens(h_);

    ClearMissingSkins();
    AddMissingSkin("XRT", "blue");
    gConfig.replaySkins = 2;
    h_.Start(CreateSkinDownloadScreen(nullptr));
    EXPECT_TRUE(RunUntilClosed());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET " + target + " HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_TRUE(MessageShown("Downloaded Skin : XRT_blue"));
    EXPECT_TRUE(HighResAllowed());

    SetMasterAccount("", "");
    gHostOptions = savedHost;
}

}  // namespace
