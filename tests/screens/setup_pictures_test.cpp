// The pictures of the setup screen, on the null device with the pictures and skins of the build's game folder:
// the menu background, which a race lets go while the hosting screen is called "garage" and which comes back with
// the screen's name; and the skins of the grid's players, loaded for the display car one a frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/car_tables.h"
#include "core/main_window.h"
#include "graphics/engine_fixture.h"
#include "interface/interface_install.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "graphics/textures.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "platform/system/files.h"
#include "screens/screens_install.h"
#include "screens/setup_scene.h"
#include "vehicle/skin_files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

Screen* StillScreen(Screen* s) { return s; }

class SetupPictures : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        platform::CreateFolder(dir_.Path() + "/data");
        for (const char* folder : {"pic", "skins_dds"}) {
            const std::string target = std::string(KORVANE_GAME_FOLDER "/data/") + folder;
            ASSERT_EQ(0, symlink(target.c_str(), (dir_.Path() + "/data/" + folder).c_str())) << folder;
        }
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(folder_->Ok());
        ResetSessionGlobals();
        InstallInterface();
        InstallScreens();
        MakeDevice();
    }
    void TearDown() override {
        ResetSessionGlobals();
        SetBackgroundPicture(nullptr);
        gBackgroundUnloaded = false;
        ResetMainWindow();
        ResetRaceServices();
        ResetInterfaceServices();
        NullEngine::TearDown();
    }
    static const char* Shown() { return gBackgroundMaterial ? BackgroundName() : "none"; }
    static PlayerSlot& Player(Race& race, const char* skin, const char* helmet) {
        PlayerRecord record{};
        record.playerId = uint8_t(race.playerCount + 1);
        std::snprintf(record.helmetSkin, sizeof record.helmetSkin, "%s", helmet);
        PlayerSlot& slot = race.slots[AddPlayerSlot(race, record)];
        std::snprintf(slot.carBlock.carName, sizeof slot.carBlock.carName, "%s", CarModels[0].name);
        std::snprintf(slot.carBlock.colours.name, sizeof slot.carBlock.colours.name, "%s", skin);
        return slot;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
};

TEST_F(SetupPictures, TheRaceLetsTheMenuPictureGoAndTheMenuTakesItBack) {
    Screen setup;
    InitScreen(&setup, nullptr, StillScreen, nullptr, nullptr, "setup", 1, 0);
    FocusScreen(&setup);
    ASSERT_STREQ(Shown(), "setup") << "the screen's picture";

    gGame.gameState = GameLive;
    GameSession* session = StartGameSession(&setup, 0, 0);
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(setup.name, "garage");
    EXPECT_STREQ(Shown(), "none") << "no menu picture in memory while the race runs";
    LoadBackgroundPicture();  // as a device made again loads the picture it had
    EXPECT_STREQ(Shown(), "none") << "nor does a new device bring it back";
    Screen options;
    InitScreen(&options, &setup, StillScreen, nullptr, nullptr, "options", 1, 0);
    FocusScreen(&options);
    EXPECT_STREQ(Shown(), "options") << "a screen opened over the race shows its own picture";
    FocusScreen(&setup);

    EndGameSession(*session);
    delete session;
    EXPECT_STREQ(setup.name, "setup");
    EXPECT_STREQ(Shown(), "setup") << "the menu's picture again";
}

// Every player's car skin, then every helmet skin, one a call: a skin that is not here shows the default, and
// nothing is said about it.
TEST_F(SetupPictures, ThePlayersSkinsLoadForTheViewOneAFrame) {
    gSkinSettings.jpegSkins = false;
    Race& race = *CreateRace();
    PlayerSlot& named = Player(race, "TWOTONE", "DEFAULT");
    PlayerSlot& missing = Player(race, "NOSUCH", "");
    const std::string code = CarModels[0].code;
    ASSERT_EQ(FindTexture((code + "_TWOTONE").c_str()), nullptr);
    ResetMessageList();
    LoadMissingPlayerSkins();
    EXPECT_NE(FindTexture((code + "_TWOTONE").c_str()), nullptr) << "the first player's skin";
    EXPECT_EQ(FindTexture((code + "_DEFAULT").c_str()), nullptr) << "one skin a frame";
    LoadMissingPlayerSkins();
    EXPECT_NE(FindTexture((code + "_DEFAULT").c_str()), nullptr) << "the missing skin's default";
    LoadMissingPlayerSkins();
    EXPECT_NE(FindTexture("HEL_DEFAULT"), nullptr) << "then the helmets";
    EXPECT_EQ(named.viewSkinMarks, 3);
    EXPECT_EQ(missing.viewSkinMarks, 1) << "no helmet skin to load";
    EXPECT_EQ(gMessages.count, 0) << "a missing skin is no error";
    FreeRace();
    gSkinSettings = SkinSettings{};
}

}  // namespace
