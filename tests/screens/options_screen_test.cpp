// The options screen in a screen harness: page switching and stepping, every page's rows, each kind of row
// changing its setting and the setting read back from the file it is saved in (cfg.txt, the player profile,
// the controls file), the driver's player files, and the controls page's key, button and axis assignments.
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_subsystem.h"
#include "input/calibration.h"
#include "input/controls.h"
#include "input/input_devices.h"
#include "input/controller_start.h"
#include "input/input_fixture.h"
#include "input/input_install.h"
#include "interface/char_cache.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/fake_rasteriser.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "net/net_state.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "scene/human_system.h"
#include "scene/view_files.h"
#include "screens/music_screen.h"
#include "screens/options_screen.h"
#include "screens/screens_state.h"
#include "sound/radio_playlist.h"
#include "sound/sound_system.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"
#include "close_screens.h"
#include "support/race_harness.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// A host screen that keeps the options screen as its child, as the entry screen does.
struct HostScreen {
    Screen head;
};

Screen* HostUpdate(Screen* s) {
    if (!s->alive) {
        delete reinterpret_cast<HostScreen*>(s);
        return nullptr;
    }
    RunChildScreen(s);
    return s;
}

void WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

bool FileExists(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0;
}

// A control of this frame by kind, the variable it edits and (unless -1) its first parameter.
const InterfaceControl* FindEditing(int kind, const void* variable, intptr_t p1 = -1) {
    for (int i = gInterfaceControls.count - 1; i >= 0; --i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == kind && c.value.bits == reinterpret_cast<intptr_t>(variable) && (p1 == -1 || c.p1.bits == p1))
            return &c;
    }
    return nullptr;
}

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        mkdir("data", 0755);
        mkdir("data/misc", 0755);
        mkdir("data/language", 0755);
        ResetNetState();
        ResetSessionGlobals();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        ResetPlayerProfile();
        SetPlayerDefaults();
        ResetControls();
        SetDefaultControls();
        LoadControls();  // no file yet: the built-in set, and the file the page saves to
        ResetAxisTable();
        gOptions = OptionsState{};
        std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Tester");
        InstallInput();
        host_ = new HostScreen();
        InitScreen(&host_->head, nullptr, HostUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&host_->head);
    }

    void TearDown() override {
        CloseAllScreens(h_);
        InstallGraphicsSubsystem(nullptr);
        UninstallInput();
        ResetScreensState();
        ResetNetState();
        ResetSessionGlobals();
    }

    void Open() {
        SetChildScreen(&host_->head, CreateOptionsScreen(&host_->head, 0));
        h_.Frame();
    }
    Screen* Options() const { return host_->head.child; }
    Screen* Page() const { return Options() ? Options()->child : nullptr; }
    void Frame() { StepFrame(h_, 25); }
    void ClickTab(int page) {
        const InterfaceControl* tab = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.callback == SelectOptionsPage && c.value.Int() == page) tab = &c;
        }
        h_.Click(tab);
        Frame();
        Frame();
    }
    // Closes the options screen with Esc on its page and lets it free itself.
    void CloseWithEsc() {
        h_.Key(27);
        for (int i = 0; i < 3 && Options(); ++i) Frame();
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
    HostScreen* host_ = nullptr;
};

TEST(OptionsPageSteps, NextAndPreviousPassOverHiddenPages) {
    struct Case {
        int page, direction;
        bool hidden;
        int expected;
    } cases[] = {
        {9, 1, false, 1}, {1, 0, false, 9}, {5, 1, false, 6}, {8, 0, false, 7},
        {5, 1, true, 8},  {8, 0, true, 5},  {4, 1, true, 5},  {0, 1, false, 0}, {10, 0, false, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextOptionsPage(c.page, c.direction, c.hidden), c.expected)
            << "from " << c.page << " direction " << c.direction << (c.hidden ? " hidden" : "");
}

TEST_F(OptionsTest, OpensOnTheLastPageAndSwitchesOnTheNextFrame) {
    gConfig.options = PageDisplay;
    Open();
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(gOptions.pageShown, PageDisplay);
    EXPECT_EQ(gMessages.layer, 1);
    EXPECT_NE(h_.Find("3a_tit_disp"), nullptr);
    // Each tab opens its page; the tab of the page on screen does nothing.
    for (int page = 1; page <= OptionsPageCount; ++page) {
        ClickTab(page);
        EXPECT_EQ(gConfig.options, page);
        EXPECT_EQ(gOptions.pageShown, page);
        ASSERT_NE(Page(), nullptr) << "page " << page;
    }
    Screen* shown = Page();
    ClickTab(OptionsPageCount);
    EXPECT_EQ(Page(), shown);
    // The step buttons wrap around: next from Misc is Audio, previous from Audio is Misc.
    auto step = [&](int direction) {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.callback == StepOptionsPage && c.value.Int() == direction) return &c;
        }
        return static_cast<const InterfaceControl*>(nullptr);
    };
    h_.Click(step(1));
    Frame();
    Frame();
    EXPECT_EQ(gConfig.options, PageAudio);
    EXPECT_NE(h_.Find("3a_tit_audi"), nullptr);
    h_.Click(step(0));
    Frame();
    Frame();
    EXPECT_EQ(gConfig.options, PageMisc);
}

TEST_F(OptionsTest, AReplayHidesTheDriverAndControlsPages) {
    gConfig.options = PageControls;
    gGame.gameState = 3;
    Open();
    EXPECT_EQ(gConfig.options, PageAudio);
    EXPECT_EQ(h_.FindByValue(KindPanelButton, PageDriver), nullptr);
    EXPECT_EQ(h_.FindByValue(KindPanelButton, PageControls), nullptr);
    const InterfaceControl* game = h_.Find("3a_sel_game");
    ASSERT_NE(game, nullptr);
    EXPECT_FLOAT_EQ(game->y0, -0.125f);
}

TEST_F(OptionsTest, EscOnAPageClosesTheOptionsScreenAndTheBackButtonToo) {
    Open();
    CloseWithEsc();
    EXPECT_EQ(Options(), nullptr);
    EXPECT_EQ(gOptions.pageShown, 0);
    EXPECT_EQ(gMessages.layer, 0);
    Open();
    ASSERT_NE(Options(), nullptr);
    const InterfaceControl* back = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Options() && c.callback == SelectOptionsPage && c.value.Int() == 0) back = &c;
    }
    ASSERT_NE(back, nullptr);
    h_.Click(back);
    for (int i = 0; i < 3 && Options(); ++i) Frame();
    EXPECT_EQ(Options(), nullptr);
}

TEST_F(OptionsTest, APageWithADialogHidesTheTabs) {
    gConfig.options = PageDriver;
    Open();
    ASSERT_TRUE(h_.ClickText("3g_adnewply"));
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        EXPECT_FALSE(c.callback == SelectOptionsPage || c.callback == StepOptionsPage) << "a tab or step button";
    }
}

// Each kind of row on its page: a click changes the setting, which is in cfg.txt after the page closes and
// comes back when the file is read at the next start.
TEST_F(OptionsTest, EveryRowKindChangesItsSettingAndTheSettingIsReadBack) {
    struct Case {
        const char* what;
        int page;
        int kind;
        void* variable;
        intptr_t p1;
        std::function<bool()> changed;
    } cases[] = {
        {"music volume plus", PageAudio, KindFloatPlus, &gConfig.music, -1,
         [] { return std::fabs(gConfig.music - 10.1f) < 1e-4f; }},
        {"music while racing", PageAudio, KindCycle, &gConfig.musicGame, -1, [] { return gConfig.musicGame == 1; }},
        {"wide screen flag", PageScreen, KindFlag, &gConfig.screenFlags, 0x4,
         [] { return gConfig.screenFlags == (0xD200 | 0x4); }},
        {"shadows off", PageGraphics, KindChoice, &gConfig.shadowMode, 0, [] { return gConfig.shadowMode == 0; }},
        {"default view custom", PageView, KindChoice, &gConfig.driverPosView, 1,
         [] { return gConfig.driverPosView == 1; }},
        {"rotate small map", PageDisplay, KindFlag, &gConfig.screenFlags, 0x40000,
         [] { return gConfig.screenFlags == (0xD200 | 0x40000); }},
        {"frame rate right", PageDisplay, KindChoice, &gConfig.showFps, 2, [] { return gConfig.showFps == 2; }},
        {"race start order", PageGame, KindCycle, &gConfig.raceStart, -1, [] { return gConfig.raceStart == 2; }},
        {"vertical sync", PageMisc, KindCycle, &gConfig.verticalSync, -1, [] { return gConfig.verticalSync == 1; }},
        {"keyboard steer", PageControls, KindCycle, &gConfig.steerKb, -1, [] { return gConfig.steerKb == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetConfig();
        SetConfigDefaults();
        std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Tester");
        gConfig.options = c.page;
        Open();
        const InterfaceControl* control = FindEditing(c.kind, c.variable, c.p1);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(c.changed());
        h_.Click(control);
        EXPECT_TRUE(c.changed());
        CloseWithEsc();
        ASSERT_EQ(Options(), nullptr);
        ResetConfig();
        ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
        EXPECT_TRUE(c.changed()) << "after reading cfg.txt again";
        EXPECT_EQ(gConfig.options, c.page) << "the page opened last";
    }
}

TEST_F(OptionsTest, DisplayColoursAreEditedAsBytesAndSavedAsColours) {
    gConfig.options = PageDisplay;
    Open();
    std::vector<const InterfaceControl*> parts;
    for (int i = 0; i < gInterfaceControls.count; ++i)
        if (gInterfaceControls.controls[i].kind == KindByteSlider) parts.push_back(&gInterfaceControls.controls[i]);
    ASSERT_EQ(parts.size(), 8u * 3u);
    // The first two dashboards stop at 128, the others at 255.
    const int expectedMaximum[8] = {255, 128, 128, 255, 255, 255, 255, 255};
    for (int row = 0; row < 8; ++row)
        for (int part = 0; part < 3; ++part) EXPECT_EQ(parts[row * 3 + part]->p1.Int(), expectedMaximum[row]) << row;
    // The central text's bytes as shown: 200, 200, 200; a drag on the red part to 10.
    EXPECT_EQ(*parts[0]->value.Ptr<uint8_t>(), 200);
    *parts[0]->value.Ptr<uint8_t>() = 10;
    *parts[3 * 6 + 2]->value.Ptr<uint8_t>() = 99;  // the clock needle's blue
    Frame();
    EXPECT_EQ(gConfig.splitText, 0x0AC8C8u);
    CloseWithEsc();
    ResetConfig();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_EQ(gConfig.splitText, 0x0AC8C8u);
    EXPECT_EQ(gConfig.clockNeedle, 0xC82063u);
}

TEST(InterfaceAreaEntry, RangesCommaAndRounding) {
    struct Case {
        const char* text;
        int which;
        bool accepted;
        float value, low, high;
    } cases[] = {
        {"0,25", 0, true, 0.25f, -0.5f, 0.5f}, {"0.6", 1, false, 0, -0.5f, 0.5f}, {"-0.5", 0, true, -0.5f, -0.5f, 0.5f},
        {"0.456", 3, false, 0, 0.5f, 1.0f},    {"0.777", 4, true, 0.78f, 0.5f, 1.0f}, {"1", 3, true, 1.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        float value = -9, low = 0, high = 0;
        EXPECT_EQ(ParseInterfaceAreaValue(c.text, c.which, value, low, high), c.accepted) << c.text;
        if (c.accepted) { EXPECT_NEAR(value, c.value, 1e-6f) << c.text; }
        EXPECT_FLOAT_EQ(low, c.low) << c.text;
        EXPECT_FLOAT_EQ(high, c.high) << c.text;
    }
}

TEST_F(OptionsTest, TheInterfaceColoursScreenSetsTheInterfaceArea) {
    float x0, y0, x1, y1;
    InterfaceButtonPosition(x0, y0, x1, y1);
    EXPECT_FLOAT_EQ(x0, 0.6f);
    EXPECT_FLOAT_EQ(y0, 0.85f);
    EXPECT_FLOAT_EQ(x1, 0.95f);
    EXPECT_FLOAT_EQ(y1, 0.95f);
    gConfig.options = PageDisplay;
    Open();
    ASSERT_TRUE(h_.ClickText("3g_interfac"));
    Frame();
    Screen* colours = Page()->child;
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(h_.Find("3h_in_title"), nullptr);
    // Centre X typed with a comma.
    const InterfaceControl* centreX = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindFloatButton && c.p1.Int() == 0) centreX = &c;
    }
    ASSERT_NE(centreX, nullptr);
    h_.Click(centreX);
    Frame();
    ASSERT_NE(colours->child, nullptr);
    h_.Type("0,25");
    h_.Key(13);
    Frame();
    EXPECT_FLOAT_EQ(gConfig.screenCx, 0.25f);
    // Out of range: the message and nothing stored.
    h_.Click(centreX);
    Frame();
    h_.Type("0.6");
    h_.Key(13);
    Frame();
    EXPECT_FLOAT_EQ(gConfig.screenCx, 0.25f);
    ASSERT_EQ(gDialogs.messageBox.head.alive, 1);
    EXPECT_NE(std::strstr(gDialogs.messageBox.first, "-0.5 and 0.5"), nullptr) << gDialogs.messageBox.first;
    h_.Key(13);
    Frame();
    // Back on the display page, then the options screen closes and the interface area is in cfg.txt.
    h_.Key(27);
    Frame();
    EXPECT_EQ(Page()->child, nullptr);
    CloseWithEsc();
    ResetConfig();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_FLOAT_EQ(gConfig.screenCx, 0.25f);
}

TEST_F(OptionsTest, MusicVolumeReachesTheMixer) {
    gConfig.options = PageAudio;
    Open();
    const InterfaceControl* minus = FindEditing(KindFloatMinus, &gConfig.music);
    ASSERT_NE(minus, nullptr);
    for (int i = 0; i < 50; ++i) {
        h_.Click(minus);
        Frame();
        minus = FindEditing(KindFloatMinus, &gConfig.music);
    }
    EXPECT_NEAR(gConfig.music, 5.0f, 1e-3f);
    // Five steps of the 1.15 volume curve below the default of 10.
    EXPECT_NEAR(gSoundSystem.musicVolume, 0.06109855 * std::pow(1.15, 5.0), 1e-5);
}

TEST_F(OptionsTest, EveryPageShowsItsTitle) {
    const char* titles[OptionsPageCount] = {"3a_tit_audi", "3a_tit_scrn", "3a_tit_grfx", "3a_tit_view", "3a_tit_disp",
                                            "3a_tit_plyr", "3a_tit_cont", "3a_tit_game", "3a_tit_misc"};
    gConfig.options = PageAudio;
    Open();
    for (int page = 1; page <= OptionsPageCount; ++page) {
        if (page != PageAudio) ClickTab(page);
        EXPECT_NE(h_.Find(titles[page - 1]), nullptr) << titles[page - 1];
    }
}

// Driver page: the profile's fields go to the player file, player files are created, renamed and deleted.
TEST_F(OptionsTest, DriverRowsAreSavedInThePlayerProfile) {
    gConfig.options = PageDriver;
    Open();
    DriverPage* p = gDriverPage;
    ASSERT_NE(p, nullptr);
    const InterfaceControl* speed = FindEditing(KindCycle, &p->speedDisplay);
    ASSERT_NE(speed, nullptr);
    const int before = gProfile.speedDisplay;
    h_.Click(speed);
    Frame();
    EXPECT_EQ(gProfile.speedDisplay, 1 - before);
    CloseWithEsc();
    ResetPlayerProfile();
    ASSERT_TRUE(LoadPlayerProfile(false));
    EXPECT_EQ(gProfile.speedDisplay, 1 - before);
}

// The driver page's figure buttons: the arrows step the profile's model over the driver models, the kind button
// names the figure, and the model is in the player file after the page closes.
TEST_F(OptionsTest, TheDriverFigureStepsThroughTheDriverModels) {
    ResetHumanSystem();
    const struct {
        uint32_t flags;
        int kind;
    } models[] = {{HumanDriverModel, 0}, {HumanCrowdModel, 0}, {HumanDriverModel, 1}};
    for (const auto& m : models) {
        FigureEntry e;
        e.flags = m.flags;
        e.kind = m.kind;
        gHumanSystem.figures.push_back(std::move(e));
    }
    gHumanSystem.loaded = true;
    gProfile.appearance = 0;
    gConfig.options = PageDriver;
    Open();
    EXPECT_NE(h_.Find("3a_smallman"), nullptr);
    auto arrow = [&](const char* glyph) {
        const InterfaceControl* found = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.owner == Page() && c.kind == KindButton && c.x0 >= 0.5f &&
                std::strcmp(c.text.Ptr<const char>(), glyph) == 0)
                found = &c;
        }
        return found;
    };
    ASSERT_NE(arrow("\x9B"), nullptr);
    h_.Click(arrow("\x9B"));
    Frame();
    EXPECT_EQ(gProfile.appearance, 2) << "past the crowd model";
    EXPECT_NE(h_.Find("3a_smallwmn"), nullptr);
    EXPECT_EQ(h_.Find("3a_smallman"), nullptr);
    h_.Click(arrow("\x9B"));
    Frame();
    EXPECT_EQ(gProfile.appearance, 0) << "round to the first";
    h_.Click(arrow("\x8B"));
    Frame();
    EXPECT_EQ(gProfile.appearance, 2);
    CloseWithEsc();
    ResetPlayerProfile();
    ASSERT_TRUE(LoadPlayerProfile(false));
    EXPECT_EQ(gProfile.appearance, 2);
    ResetHumanSystem();
}

TEST_F(OptionsTest, AutoClutchOfTheSelectedCarsGearboxAndTheHelmet) {
    int car = -1;
    for (int i = 0; i < CarModelCount && car < 0; ++i)
        if (CarModels[i].controlCode == 1) car = i;
    ASSERT_GE(car, 0);
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[car].name);
    gConfig.controlType = 0;
    gProfile.gearShift[1] = 0;  // gears by hand: the clutch row shows
    gProfile.gearShift[3] = 0;
    mkdir("data/skins_dds", 0755);
    WriteFile("data/skins_dds/HEL_STRIPES.dds", "DDS ");
    gConfig.options = PageDriver;
    Open();
    const InterfaceControl* clutch = FindEditing(KindCycle, &gDriverPage->autoClutch);
    ASSERT_NE(clutch, nullptr);
    h_.Click(clutch);
    Frame();
    EXPECT_EQ(gProfile.gearShift[3], 1) << "sequential operation of an H-pattern gearbox";
    // With automatic gears there is nothing to set.
    h_.Click(FindEditing(KindCycle, &gDriverPage->gearShift));
    Frame();
    EXPECT_EQ(FindEditing(KindCycle, &gDriverPage->autoClutch), nullptr);
    // The helmet: the chooser lists the helmet skins; the chosen one's name without "HEL_".
    ASSERT_TRUE(h_.ClickText(DefaultHelmetSkin));
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    ASSERT_TRUE(h_.ClickText("HEL_STRIPES")) << "the chooser lists the skin";
    Frame();
    if (Page()->child) {
        h_.Key(13);
        Frame();
    }
    EXPECT_STREQ(gProfile.helmetSkin, "STRIPES");
    CloseWithEsc();
    ResetPlayerProfile();
    ASSERT_TRUE(LoadPlayerProfile(false));
    EXPECT_EQ(gProfile.gearShift[3], 1);
    EXPECT_EQ(gProfile.gearShift[1], 1);
    EXPECT_STREQ(gProfile.helmetSkin, "STRIPES");
}

TEST_F(OptionsTest, NumberPlateEntryStoresEightCharacters) {
    gConfig.options = PageDriver;
    Open();
    const InterfaceControl* plate = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Page() && c.text.Ptr<const char>() == gDriverPage->plate) plate = &c;
    }
    ASSERT_NE(plate, nullptr);
    h_.Click(plate);
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    for (int i = 0; i < 10; ++i) h_.Key(8);
    h_.Type("KV 42");
    h_.Key(13);
    Frame();
    EXPECT_EQ(std::string(gProfile.shortName, 5), "KV 42");
    CloseWithEsc();
    ResetPlayerProfile();
    ASSERT_TRUE(LoadPlayerProfile(false));
    EXPECT_EQ(std::string(gProfile.shortName, 5), "KV 42");
}

TEST_F(OptionsTest, PlayerFilesAreCreatedRenamedAndDeleted) {
    gProfile.speedDisplay = 1;
    ASSERT_TRUE(SavePlayerProfile(ProfileSave::OnPurpose));
    gConfig.options = PageDriver;
    Open();
    Screen* page = Page();
    // A new driver: the old one is saved, the new one starts from the defaults and becomes current.
    NewPlayerNameEntered(page, "Second", 0);
    EXPECT_STREQ(gConfig.plyName, "Second");
    EXPECT_TRUE(FileExists("data/misc/Second.ply"));
    ASSERT_EQ(gDriverPage->players.count, 1);
    EXPECT_STREQ(gDriverPage->players.entries[0].name, "Tester");
    // An existing name is refused with a message and changes nothing.
    NewPlayerNameEntered(page, "tester", 0);
    EXPECT_STREQ(gConfig.plyName, "Second");
    ASSERT_NE(page->child, nullptr);
    page->child->alive = 0;
    Frame();
    // Switching back loads the first file's fields.
    SelectPlayerFile(page, 0, 0);
    EXPECT_STREQ(gConfig.plyName, "Tester");
    EXPECT_EQ(gProfile.speedDisplay, 1);
    // Rename: the new file is there and the old one gone; the same name in other letter case is accepted.
    RenamePlayerEntered(page, "Third", 0);
    EXPECT_TRUE(FileExists("data/misc/Third.ply"));
    EXPECT_FALSE(FileExists("data/misc/Tester.ply"));
    RenamePlayerEntered(page, "THIRD", 0);
    EXPECT_STREQ(gConfig.plyName, "THIRD");
    EXPECT_EQ(page->child, nullptr) << "no refusal for a change of letter case";
    ResetPlayerProfile();
    ASSERT_TRUE(LoadPlayerProfile(false));
    EXPECT_EQ(gProfile.speedDisplay, 1);
    // Renaming onto another driver's file is refused.
    RenamePlayerEntered(page, "Second", 0);
    EXPECT_STREQ(gConfig.plyName, "THIRD");
}

TEST_F(OptionsTest, DeletingTheDriverLoadsTheFirstOtherOne) {
    ASSERT_TRUE(SavePlayerProfile(ProfileSave::OnPurpose));
    std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Another");
    gProfile.pressureDisplay = 1;
    ASSERT_TRUE(SavePlayerProfile(ProfileSave::OnPurpose));
    std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Tester");
    ASSERT_TRUE(LoadPlayerProfile(false));
    gConfig.options = PageDriver;
    Open();
    ASSERT_TRUE(h_.ClickText("3a_del_butt"));
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    h_.Key(13);  // yes
    Frame();
    EXPECT_FALSE(FileExists("data/misc/Tester.ply"));
    EXPECT_STREQ(gConfig.plyName, "Another");
    EXPECT_EQ(gProfile.pressureDisplay, 1);
}

TEST_F(OptionsTest, ChoosingALanguageChangesTheMenusAndIsSaved) {
    WriteFile("data/language/Deutsch.txt",
              "tx_langname Deutsch\n3a_tit_game Optionen - Spiel\n3a_sel_audi Klang\n");
    gConfig.options = PageGame;
    Open();
    const InterfaceControl* german = h_.Find("Deutsch", KindButton);
    ASSERT_NE(german, nullptr);
    h_.Click(german);
    Frame();
    EXPECT_NE(h_.Find("Optionen - Spiel"), nullptr);
    EXPECT_NE(h_.Find("Klang"), nullptr);
    CloseWithEsc();
    ResetConfig();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_STREQ(gConfig.language, "Deutsch");
    SetLanguage("English");
}

TEST_F(OptionsTest, GamePageEditsTheAIDriversAndTheFunctionKeyTexts) {
    SetDefaultAINames();
    SetDefaultKeyMessages();
    gConfig.options = PageGame;
    Open();
    // The AI drivers: the sex button and the plate.
    const int sexBefore = gAINames[2].figureKey;
    const InterfaceControl* sex = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Page() && c.kind == KindButton && c.value.Int() == 2 && c.text.Ptr<const char>() &&
            (std::strcmp(c.text.Ptr<const char>(), "man") == 0 || std::strcmp(c.text.Ptr<const char>(), "woman") == 0))
            sex = &c;
    }
    ASSERT_NE(sex, nullptr);
    h_.Click(sex);
    Frame();
    EXPECT_EQ(gAINames[2].figureKey, sexBefore ^ 1);
    // The selector: eight F-key rows, then twelve for CTRL +.
    auto messageFields = [] {
        int n = 0;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            for (int m = 0; m < KeyMessageCount; ++m)
                if (c.kind == KindTextField && c.value.Ptr<char>() == gKeyMessages[m]) ++n;
        }
        return n;
    };
    EXPECT_EQ(messageFields(), 0);
    ASSERT_TRUE(h_.ClickText("3g_ogm_fkey"));
    Frame();
    EXPECT_EQ(messageFields(), 8);
    ASSERT_TRUE(h_.ClickText("3g_ogm_ctrl"));
    Frame();
    EXPECT_EQ(messageFields(), 12);
    // The text of CTRL + F3 (message 10) typed into its field.
    const InterfaceControl* field = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i)
        if (gInterfaceControls.controls[i].value.Ptr<char>() == gKeyMessages[10]) field = &gInterfaceControls.controls[i];
    ASSERT_NE(field, nullptr);
    h_.Click(field);
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    for (int i = 0; i < 70; ++i) h_.Key(8);
    h_.Type("good luck");
    h_.Key(13);
    Frame();
    EXPECT_STREQ(gKeyMessages[10], "good luck");
    CloseWithEsc();
    SetDefaultAINames();
    SetDefaultKeyMessages();
    LoadAINames();
    LoadKeyMessages();
    EXPECT_EQ(gAINames[2].figureKey, sexBefore ^ 1);
    EXPECT_STREQ(gKeyMessages[10], "good luck");
}

// Controls page.

TEST(ControlsPageRules, AssignableAndReservedKeys) {
    struct Case {
        int code;
        bool assignable;
        bool reserved;
    } cases[] = {
        {1, true, false},    {5, true, false},    {6, false, false},   {32, true, false},  {'0', true, false},
        {'1', true, true},   {'4', true, true},   {'J', true, false},  {'P', true, true},  {9, false, true},
        {188, false, false}, {256, true, false},  {261, true, false},  {262, false, false}, {'Z', true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAssignableKey(c.code), c.assignable) << c.code;
        EXPECT_EQ(ReservedKeyIndex(c.code) >= 0, c.reserved) << c.code;
    }
}

TEST(ControlsPageRules, CentringAnAxisKeepsTheSmallerHalfRange) {
    struct Case {
        int16_t reading, minimum, maximum, newMinimum, newMaximum;
    } cases[] = {
        {0, -1000, 1000, -1000, 1000}, {200, -1000, 1000, -600, 1000}, {-300, -500, 900, -500, -100},
        {1000, -1000, 1000, 1000, 1000}, {-1000, -1000, 1000, -1000, -1000},
    };
    for (const Case& c : cases) {
        int16_t a = c.minimum, b = c.maximum;
        CentreAxisRange(c.reading, a, b);
        EXPECT_EQ(a, c.newMinimum) << c.reading;
        EXPECT_EQ(b, c.newMaximum) << c.reading;
    }
}

TEST(ControlsPageRules, LookSpeedStepsStayWithinOneAndTwenty) {
    EXPECT_FLOAT_EQ(StepLookSpeed(19.95f, true, false), 20.0f);
    EXPECT_FLOAT_EQ(StepLookSpeed(1.05f, false, false), 1.0f);
    EXPECT_NEAR(StepLookSpeed(5.0f, true, false), 5.1f, 1e-5f);
    EXPECT_FLOAT_EQ(StepLookSpeed(5.0f, false, true), 4.0f);
    EXPECT_FLOAT_EQ(StepLookSpeed(19.5f, true, true), 20.0f);
}

class ControlsPageTest : public OptionsTest {
protected:
    void OpenControls() {
        gConfig.options = PageControls;
        Open();
        ASSERT_NE(Page(), nullptr);
    }
    ControlsPage* Controls() const { return reinterpret_cast<ControlsPage*>(Page()); }
    // A key goes down in the key-state table, as the window records it, and a frame runs.
    void PressKey(int code) {
        gMainWindow.keys.down[code] = 1;
        Frame();
        gMainWindow.keys.down[code] = 0;
        Frame();
    }
    const InterfaceControl* KeyButton(int control) {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.owner == Page() && c.kind == KindButton && c.value.Int() == control &&
                c.text.Ptr<const char>() == Controls()->keyTexts[control])
                return &c;
        }
        return nullptr;
    }
};

TEST_F(ControlsPageTest, AKeyAssignedToAccelerateIsSavedInTheControlsFileAndTakenFromOtherControls) {
    OpenControls();
    // 'J' on Accelerate.
    ASSERT_NE(KeyButton(CtlAccelerate), nullptr);
    h_.Click(KeyButton(CtlAccelerate));
    EXPECT_EQ(Controls()->pendingKey, CtlAccelerate);
    Frame();
    EXPECT_NE(h_.Find(Controls()->prompt), nullptr);
    PressKey('J');
    EXPECT_EQ(Controls()->pendingKey, -1);
    EXPECT_EQ(gControls.buttons[CtlAccelerate].key, 'J');
    // The same key on Brake takes it from Accelerate.
    h_.Click(KeyButton(CtlBrake));
    PressKey('J');
    EXPECT_EQ(gControls.buttons[CtlBrake].key, 'J');
    EXPECT_EQ(gControls.buttons[CtlAccelerate].key, -1);
    h_.Click(KeyButton(CtlAccelerate));
    PressKey('K');
    CloseWithEsc();
    ASSERT_EQ(Options(), nullptr);
    ResetControls();
    SetDefaultControls();
    LoadControls();
    EXPECT_EQ(gControls.buttons[CtlAccelerate].key, 'K');
    EXPECT_EQ(gControls.buttons[CtlBrake].key, 'J');
}

TEST_F(ControlsPageTest, AReservedKeyIsRefusedWithItsTextAndDeleteClears) {
    OpenControls();
    const int before = gControls.buttons[CtlClutch].key;
    h_.Click(KeyButton(CtlClutch));
    PressKey('P');
    EXPECT_EQ(gControls.buttons[CtlClutch].key, before);
    ASSERT_NE(Page()->child, nullptr);
    EXPECT_EQ(gDialogs.messageBox.head.alive, 1);
    EXPECT_NE(std::strstr(gDialogs.messageBox.first, "P - pause"), nullptr) << gDialogs.messageBox.first;
    h_.Key(13);
    Frame();
    // Delete during the wait leaves the control without a key.
    h_.Click(KeyButton(CtlClutch));
    h_.Key(KeyDelete);
    Frame();
    EXPECT_EQ(gControls.buttons[CtlClutch].key, -1);
    EXPECT_EQ(Controls()->pendingKey, -1);
}

TEST_F(ControlsPageTest, AControllerButtonAndAnAxisAreAssignedOnTheWheelTabs) {
    gConfig.controlType = 1;
    gAxes.count = 2;
    gAxes.records[0].Init(0);
    gAxes.records[1].Init(1);
    OpenControls();
    // A button: the next controller button that goes down.
    const InterfaceControl* button = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Page() && c.value.Int() == CtlShiftUp && c.text.Ptr<const char>() == Controls()->buttonTexts[CtlShiftUp])
            button = &c;
    }
    ASSERT_NE(button, nullptr);
    h_.Click(button);
    EXPECT_EQ(Controls()->pendingButton, CtlShiftUp);
    gInputDevices.buttons[7] = 1;
    Frame();
    gInputDevices.buttons[7] = 0;
    EXPECT_EQ(gControls.buttons[CtlShiftUp].button, 7);
    EXPECT_EQ(Controls()->pendingButton, -1);
    // The axes tab: Steer gets axis 1, then Clutch takes it from Steer.
    const InterfaceControl* axesTab = h_.Find("3a_mdaxesff");
    ASSERT_NE(axesTab, nullptr);
    h_.Click(axesTab);
    Frame();
    ASSERT_EQ(Controls()->tab, 4);
    ASSERT_TRUE(h_.ClickText("3a_aasteera"));
    Frame();
    EXPECT_EQ(Controls()->pendingAxis, AxSteer);
    const InterfaceControl* axis = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Page() && c.value.Int() == 1 && c.kind == KindButton && c.x0 == 0.55f) axis = &c;
    }
    ASSERT_NE(axis, nullptr);
    h_.Click(axis);
    Frame();
    EXPECT_EQ(gControls.axes[AxSteer].axis, 1);
    ASSERT_TRUE(h_.ClickText("3a_aaclutch"));
    Frame();
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Page() && c.value.Int() == 1 && c.kind == KindButton && c.x0 == 0.55f) axis = &c;
    }
    h_.Click(axis);
    Frame();
    EXPECT_EQ(gControls.axes[AxClutch].axis, 1);
    EXPECT_EQ(gControls.axes[AxSteer].axis, -1);
    CloseWithEsc();
    ResetControls();
    SetDefaultControls();
    LoadControls();
    EXPECT_EQ(gControls.axes[AxClutch].axis, 1);
    EXPECT_EQ(gControls.buttons[CtlShiftUp].button, 7);
}

TEST_F(ControlsPageTest, WheelSettingsAreSavedInTheControlsFile) {
    gConfig.controlType = 1;
    OpenControls();
    const InterfaceControl* separate = FindEditing(KindChoice, &gControls.settings.pedalMode, PedalsSeparate);
    ASSERT_NE(separate, nullptr);
    h_.Click(separate);
    Frame();
    EXPECT_EQ(gControls.settings.pedalMode, PedalsSeparate);
    const InterfaceControl* turnPlus = FindEditing(KindFloatPlus, &gControls.settings.wheelTurn);
    ASSERT_NE(turnPlus, nullptr);
    h_.Click(turnPlus);
    Frame();
    EXPECT_FLOAT_EQ(gControls.settings.wheelTurn, 271.0f);
    // Force feedback on the axes tab.
    h_.Click(h_.Find("3a_mdaxesff"));
    Frame();
    const InterfaceControl* ffOn = FindEditing(KindChoice, &gControls.settings.forceFeedback, 1);
    ASSERT_NE(ffOn, nullptr);
    h_.Click(ffOn);
    Frame();
    EXPECT_TRUE(gMainLoop.controllerRestartRequest) << "the controllers are set up again";
    CloseWithEsc();
    ResetControls();
    SetDefaultControls();
    LoadControls();
    EXPECT_EQ(gControls.settings.pedalMode, PedalsSeparate);
    EXPECT_FLOAT_EQ(gControls.settings.wheelTurn, 271.0f);
    EXPECT_EQ(gControls.settings.forceFeedback, 1);
}

TEST_F(ControlsPageTest, MouseSteeringHidesTheSteeringKeys) {
    gConfig.steerKb = 0;
    OpenControls();
    EXPECT_EQ(KeyButton(CtlSteerLeft), nullptr);
    EXPECT_NE(KeyButton(CtlAccelerate), nullptr);
    h_.Click(FindEditing(KindCycle, &gConfig.steerKb));
    Frame();
    EXPECT_NE(KeyButton(CtlSteerLeft), nullptr);
}

// The pedal bars as drawn this frame: per bar (handbrake, clutch, brake, throttle from the left) the top of its
// coloured box and whether it has the white cap; -1 for a bar that was not drawn.
struct PedalBar {
    float top = -1;
    bool cap = false;
};
void ReadPedalBars(const RecordingDrawSink& sink, PedalBar bars[4]) {
    // The bars' colours, light green (throttle) to grey (handbrake), right to left.
    const uint32_t colours[4] = {0xFF949494u, 0xFFA0A0FFu, 0xFFFA8C78u, 0xFFA0FFA0u};
    for (int i = 0; i < 4; ++i) bars[i] = PedalBar{};
    for (const RecordedInterfaceBatch& b : sink.batches) {
        for (const auto& q : b.quads) {
            const float x0 = std::min(q[0].x, q[2].x), y0 = std::min(q[0].y, q[2].y);
            const float y1 = std::max(q[0].y, q[2].y);
            // Slot i spans 0.92 + 0.02 i .. 0.94 + 0.02 i; the bars end at y 0.95.
            const int slot = int(std::lround((x0 - 0.92f) / 0.02f));
            if (slot < 0 || slot > 3 || std::fabs(x0 - (0.92f + 0.02f * float(slot))) > 1e-4f) continue;
            if (q[0].colour == colours[slot] && std::fabs(y1 - 0.95f) < 1e-4f) bars[slot].top = y0;
            if (q[0].colour == 0xFFFFFFFFu && std::fabs(y1 - y0 - 0.006f) < 1e-4f) bars[slot].cap = true;
        }
    }
}

// A wheel with a combined pedal on its second axis and the clutch and handbrake on buttons 0 and 1: the page's
// bars follow the pedal and the held button, and its dial the steering, as they change between frames.
TEST_F(ControlsPageTest, TheDialAndThePedalBarsShowTheControllerLive) {
    FakeJoysticks fake;
    fake.Add("Wheel", 2, 2, false, 0);
    platform::InstallJoystickBackend(&fake);
    ASSERT_EQ(InitDirectInput(), 0);
    gAxes.calibrationMode = CalibrationLocked;
    for (int i = 0; i < gAxes.count; ++i) {
        gAxes.records[i].minimum = -1000;
        gAxes.records[i].maximum = 1000;
    }
    gConfig.controlType = 1;
    gControls.settings.pedalMode = PedalsCombined;
    gControls.settings.clutchByButton = 1;
    gControls.settings.handbrakeByButton = 1;
    AssignAxis(AxSteer, 0);
    AssignAxis(AxCombined, 1);
    AssignButton(CtlClutch, 0);
    AssignButton(CtlHandbrake, 1);
    OpenControls();
    struct Case {
        int steer, pedal;
        uint8_t clutchButton;
        float handbrakeTop, clutchTop, brakeTop, throttleTop;  // the bars end at 0.95 and are 0.15 high when full
        bool clutchCap, throttleCap;
        float dialAngle;  // radians, positive to the left: the steering's share of a quarter turn
    } cases[] = {
        {0, -1000, 0x80, 0.95f, 0.80f, 0.95f, 0.80f, true, true, 0.0f},        // full throttle, clutch held
        {-500, 500, 0, 0.95f, 0.95f, 0.875f, 0.95f, false, false, 0.3926991f},  // half brake, half left
        {1000, 0, 0, 0.95f, 0.95f, 0.95f, 0.95f, false, false, -0.7853982f},  // full right, nothing pressed
    };
    for (const Case& c : cases) {
        fake.controllers[0].state.axes[0] = c.steer;
        fake.controllers[0].state.axes[1] = c.pedal;
        fake.controllers[0].state.buttons[0] = c.clutchButton;
        PollControls();  // the main loop reads the controllers between the menu frames
        h_.sink.batches.clear();
        Frame();
        PedalBar bars[4];
        ReadPedalBars(h_.sink, bars);
        const float tops[4] = {c.handbrakeTop, c.clutchTop, c.brakeTop, c.throttleTop};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(bars[i].top, tops[i], 1e-4f) << "bar " << i << " steer " << c.steer;
        EXPECT_EQ(bars[1].cap, c.clutchCap);
        EXPECT_EQ(bars[3].cap, c.throttleCap);
        EXPECT_FALSE(bars[0].cap);
        EXPECT_NEAR(Controls()->steerAngle, c.dialAngle, 1e-5f) << c.steer;
    }
    // Mouse steering: the pointer's distance from the window's middle, with the centre reduction 0.8 (x becomes
    // 0.2 x + 0.8 x^3), makes the dial's angle; no pedal bars.
    h_.Click(h_.Find("3a_mouse_kb"));
    gConfig.mouseNonLinear = 0.8f;
    gMainLoop.displayWidth = 800;
    const struct {
        int pointerX;
        float angle;
    } pointer[] = {{0, 0.7853982f}, {400, 0.0f}, {600, -0.1570796f}, {800, -0.7853982f}};
    for (const auto& m : pointer) {
        gMainWindow.lastX = m.pointerX;
        h_.sink.batches.clear();
        Frame();
        EXPECT_NEAR(Controls()->steerAngle, m.angle, 1e-5f) << m.pointerX;
        PedalBar bars[4];
        ReadPedalBars(h_.sink, bars);
        EXPECT_EQ(bars[3].top, -1.0f) << "no bars without a wheel";
    }
    CloseWithEsc();
    FreeDirectInput();
    platform::InstallJoystickBackend(nullptr);
}

// Two force-feedback wheels: the axes tab offers both by name, and the one chosen takes the force effect once the
// controllers are set up again; with one wheel there is nothing to choose.
TEST_F(ControlsPageTest, TheForceFeedbackWheelIsChosenAmongSeveral) {
    FakeJoysticks fake;
    fake.Add("Left Wheel", 2, 2, false, 0).forceFeedback = true;
    fake.Add("Right Wheel", 2, 2, false, 0).forceFeedback = true;
    platform::InstallJoystickBackend(&fake);
    gConfig.controlType = 1;
    gControls.settings.forceFeedback = 1;
    gControls.settings.ffSteerDevice = 0;
    gStartupServices.controlsFileFlag = false;  // the controls of this test, not those of a file
    StartControllers(true);
    ASSERT_GE(gInputDevices.ff.steerEffect, 0);
    EXPECT_STREQ(fake.ControllerOfEffect(gInputDevices.ff.steerEffect).device.name, "Left Wheel");
    OpenControls();
    ASSERT_TRUE(h_.ClickText("3a_mdaxesff"));
    Frame();
    ASSERT_NE(h_.Find("3a_ffdevice"), nullptr);
    const InterfaceControl* second = FindEditing(KindChoice, &gControls.settings.ffSteerDevice, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(*second->text.Ptr<const char* const>(), "Right Wheel");
    h_.Click(second);
    Frame();
    EXPECT_EQ(gControls.settings.ffSteerDevice, 1);
    ASSERT_TRUE(gMainLoop.controllerRestartRequest);
    gMainLoop.controllerRestartRequest = false;
    StartControllers(true);  // what the main loop does at the end of the frame
    ASSERT_GE(gInputDevices.ff.steerEffect, 0);
    EXPECT_STREQ(fake.ControllerOfEffect(gInputDevices.ff.steerEffect).device.name, "Right Wheel");
    // Turning force feedback off hides the choice.
    h_.Click(FindEditing(KindChoice, &gControls.settings.forceFeedback, 0));
    Frame();
    EXPECT_EQ(h_.Find("3a_ffdevice"), nullptr);
    CloseWithEsc();
    ResetControls();
    SetDefaultControls();
    LoadControls();
    EXPECT_EQ(gControls.settings.ffSteerDevice, 1) << "saved in the controls file";
    // One wheel: no choice.
    fake.controllers[1].attached = false;
    gControls.settings.forceFeedback = 1;
    StartControllers(true);
    OpenControls();
    ASSERT_TRUE(h_.ClickText("3a_mdaxesff"));
    Frame();
    EXPECT_EQ(h_.Find("3a_ffdevice"), nullptr);
    CloseWithEsc();
    FreeDirectInput();
    platform::InstallJoystickBackend(nullptr);
    gStartupServices = StartupServices{};
}

// The car's heading on the ground, radians counter-clockwise.
float Heading(const Car& car) { return std::atan2(car.orientation.m[1][1], car.orientation.m[0][1]); }

// An SDL virtual wheel set up on the controls page alone, as a player would: wheel control and a combined pedal
// chosen, the axes recalibrated by turning the wheel and pressing the pedal to their ends and locked, the wheel's
// second axis assigned to steering and its first to the pedal (the other way round from the usual order, so that
// only the page's assignments can make the car drive). What the page saved is read back as at the next
// start, and in a race the wheel drives the player's car: the pedal gives it speed and turning the wheel to one
// side turns the car to that side.
TEST_F(ControlsPageTest, AVirtualWheelSetUpOnTheControlsPageSteersTheCarInARace) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* wheel = SDL_JoystickOpen(index);
    ASSERT_NE(wheel, nullptr);
    gStartupServices = StartupServices{};
    StartControllers(true);  // the first start also loads the wheel's controls file (none yet: the defaults)
    ASSERT_EQ(gAxes.count, 2);
    // The main loop's order: the screens, then the controllers read, then the controllers set up again on request.
    auto frame = [&] {
        Frame();
        PollControls();
        if (gMainLoop.controllerRestartRequest) {
            gMainLoop.controllerRestartRequest = false;
            StartControllers(true);
        }
    };
    auto axisButton = [&](int axis) {
        const InterfaceControl* found = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.owner == Page() && c.kind == KindButton && c.value.Int() == axis && c.x0 == 0.55f) found = &c;
        }
        return found;
    };

    OpenControls();
    ASSERT_TRUE(h_.ClickText("3a_wheel_js"));
    frame();
    ASSERT_EQ(gConfig.controlType, 1);
    h_.Click(FindEditing(KindChoice, &gControls.settings.pedalMode, PedalsCombined));
    frame();
    ASSERT_EQ(gControls.settings.pedalMode, PedalsCombined);
    ASSERT_TRUE(h_.ClickText("3a_mdaxesff"));
    frame();
    ASSERT_TRUE(h_.ClickText("3h_rec_axes"));
    frame();
    for (Sint16 v : {Sint16(-32768), Sint16(32767), Sint16(0)}) {
        SDL_JoystickSetVirtualAxis(wheel, 0, v);
        SDL_JoystickSetVirtualAxis(wheel, 1, v);
        frame();
        frame();
    }
    ASSERT_TRUE(h_.ClickText("3h_cal_lock"));
    frame();
    ASSERT_TRUE(h_.ClickText("3a_aasteera"));
    frame();
    ASSERT_NE(axisButton(1), nullptr);
    h_.Click(axisButton(1));
    frame();
    ASSERT_TRUE(h_.ClickText("3a_aacombin"));
    frame();
    h_.Click(axisButton(0));
    frame();
    CloseWithEsc();
    ASSERT_EQ(Options(), nullptr);

    // The next start reads what the page saved.
    FreeDirectInput();
    ResetControls();
    SetDefaultControls();
    ResetAxisTable();
    gStartupServices = StartupServices{};
    StartControllers(true);
    LoadCalibrations();
    ASSERT_EQ(gControls.settings.pedalMode, PedalsCombined);
    ASSERT_EQ(gControls.axes[AxSteer].axis, 1);
    ASSERT_EQ(gControls.axes[AxCombined].axis, 0);
    ASSERT_EQ(gAxes.calibrationMode, CalibrationLocked);
    for (int a = 0; a < 2; ++a) {
        EXPECT_EQ(gAxes.records[a].minimum, -1000) << a;
        EXPECT_EQ(gAxes.records[a].maximum, 1000) << a;
    }

    TempDir content;
    std::string error;
    ASSERT_TRUE(HeadlessRace::WriteContent(content.Path(), 2, error)) << error;
    // Each turn in a race of its own: from the green light on full throttle, then the wheel turned to one side.
    const struct {
        Sint16 wheelPosition;
        float turnSign;  // +1 left (counter-clockwise), -1 right
    } turns[] = {{-13000, 1.0f}, {13000, -1.0f}};
    for (const auto& t : turns) {
        SDL_JoystickSetVirtualAxis(wheel, 0, 0);
        SDL_JoystickSetVirtualAxis(wheel, 1, 0);
        HeadlessRace race(content.Path());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 1;
        setup.localHumanSlot = 0;
        ASSERT_TRUE(race.Start(setup, error)) << error;
        ASSERT_NE(gSession, nullptr);
        ASSERT_NE(gSession->localCar, nullptr);
        Car& car = *gSession->localCar;
        for (int i = 0; i < 3000 && race.world()->raceState != 4; ++i) race.Frame();
        ASSERT_EQ(race.world()->raceState, 4);
        car.drivetrain.gear = 2;
        SDL_JoystickSetVirtualAxis(wheel, 0, -32768);  // the pedal forward: full throttle
        for (int i = 0; i < 300; ++i) race.Frame();
        ASSERT_GT(car.speed, 4.0f) << "the pedal drives the car";
        const float before = Heading(car);
        SDL_JoystickSetVirtualAxis(wheel, 0, -13000);
        SDL_JoystickSetVirtualAxis(wheel, 1, t.wheelPosition);
        for (int i = 0; i < 150; ++i) race.Frame();
        const float turned = std::remainder(Heading(car) - before, 2.0f * 3.14159265f);
        EXPECT_GT(turned * t.turnSign, 0.1f) << "wheel at " << t.wheelPosition;
    }
    FreeDirectInput();
    SDL_JoystickClose(wheel);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    gStartupServices = StartupServices{};
}

// The view page in the menus: the default driver view's settings, for the selected car's views.
class ViewPageTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        gCarViews = CarViewSettings{};
        gConfig.options = PageView;
    }
    void TearDown() override {
        OptionsTest::TearDown();
        gCarViews = CarViewSettings{};
        gSessionKeys.selectDriverView = nullptr;
    }
    // The buttons of this frame showing a text.
    static int CountText(const char* text) {
        int n = 0;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind != KindButton && c.kind != KindPanelButton) continue;
            const char* t = c.text.Ptr<const char>();
            if (t && std::strcmp(t, text) == 0) ++n;
        }
        return n;
    }
};

TEST_F(ViewPageTest, WithoutASelectedCarTheCustomViewShowsOnlyThatNoCarIsSelected) {
    gConfig.driverPosView = 1;
    gConfig.selectedCar[0] = 0;
    Open();
    EXPECT_NE(h_.Find("Settings for custom view :"), nullptr);
    EXPECT_NE(h_.Find("[No car selected]"), nullptr);
    EXPECT_EQ(h_.Find("3a_lookfunc"), nullptr);
    EXPECT_EQ(h_.Find("3g_cvw_main"), nullptr);
}

// The selected car's custom view: with its acceleration shift off the four shift rows are "[off]" buttons, one of
// which turns it on (the rows become sliders and the car's views are marked for saving); the look rows follow the
// look function: none for the axis, the sensitivity for steering, both sliders and the note for the mouse.
TEST_F(ViewPageTest, TheCustomViewOfTheSelectedCar) {
    gConfig.driverPosView = 1;
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
    Open();
    const std::string header = std::string("Settings for custom view : (") + CarModels[0].code + ")";
    EXPECT_NE(h_.Find(header.c_str()), nullptr) << header;
    ASSERT_STREQ(gCarViews.code, CarModels[0].code);
    gCarViews.accelerationShift = 0;
    Frame();
    EXPECT_EQ(CountText("[off]"), 4);
    EXPECT_EQ(FindEditing(KindFloatSlider, &gConfig.lspg), nullptr);
    ASSERT_TRUE(h_.ClickText("[off]"));
    Frame();
    EXPECT_EQ(gCarViews.accelerationShift, 1);
    EXPECT_EQ(gCarViews.changed, 1);
    EXPECT_EQ(CountText("[off]"), 0);
    EXPECT_NE(FindEditing(KindFloatSlider, &gConfig.lspg), nullptr);

    const struct {
        int look;
        bool sensitivity, reduction, note;
    } looks[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, true}, {3, true, true, true}};
    for (const auto& l : looks) {
        gCarViews.lookFunction = uint8_t(l.look);
        Frame();
        EXPECT_EQ(FindEditing(KindFloatSlider, &gConfig.steerLookAmount) != nullptr, l.sensitivity) << l.look;
        EXPECT_EQ(FindEditing(KindFloatSlider, &gConfig.steerLookReduce) != nullptr, l.reduction) << l.look;
        EXPECT_EQ(h_.Find("3h_mslookav") != nullptr, l.note) << l.look;
    }
    // The draw choice "body" brings the mirror rows.
    EXPECT_EQ(FindEditing(KindFloatSlider, &gCarViews.customMirrorLateral), nullptr);
    gCarViews.customDraw = 2;
    Frame();
    EXPECT_NE(FindEditing(KindFloatSlider, &gCarViews.customMirrorLateral), nullptr);
}

// Choosing a look function switches mouse look on or off: the layout editor's camera, told, re-anchors on a car it
// follows.
TEST_F(ViewPageTest, ChoosingALookFunctionTellsTheLayoutEditorsCamera) {
    gConfig.driverPosView = 0;
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
    const int savedLook = gConfig.steerLook;
    gConfig.steerLook = 1;
    Open();
    static int told;
    told = 0;
    gRaceServices.editorCameraReset = [] { ++told; };
    ASSERT_TRUE(h_.ClickText("3a_lookms_x"));
    gRaceServices.editorCameraReset = nullptr;
    EXPECT_EQ(gConfig.steerLook, 2);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(gCarViews.changed, 1) << "the views are still marked for saving";
    gConfig.steerLook = savedLook;
}

// The in-car view of the selected car: "Default position" is chosen while its offsets are zero and puts them back;
// the per-car values are in the car's view file after the page closes.
TEST_F(ViewPageTest, TheInCarViewsDefaultPositionAndItsViewFile) {
    gConfig.driverPosView = 0;
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
    Open();
    const std::string header = std::string("Settings for in car view : (") + CarModels[0].code + ")";
    EXPECT_NE(h_.Find(header.c_str()), nullptr) << header;
    // Moving the view with the animation is the setting that disables it at 0.
    const InterfaceControl* animated = FindEditing(KindChoice, &gConfig.disableAnimView, 0);
    ASSERT_NE(animated, nullptr);
    EXPECT_STREQ(*animated->text.Ptr<const char* const>(), "yes");
    const InterfaceControl* standard = h_.Find("3g_c_defaul");
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->style, &gColours.textSelected);
    gCarViews.inCarOffset[0] = 0.02f;
    gCarViews.inCarPitch = 10;
    Frame();
    EXPECT_EQ(h_.Find("3g_c_defaul")->style, &gColours.textUnselected);
    ASSERT_TRUE(h_.ClickText("3g_c_defaul"));
    EXPECT_EQ(gCarViews.inCarOffset[0], 0.0f);
    EXPECT_EQ(gCarViews.changed, 1);
    CloseWithEsc();
    SaveCarViews();
    gCarViews = CarViewSettings{};
    std::memcpy(gCarViews.code, CarModels[0].code, 3);
    LoadCarViews();
    EXPECT_FLOAT_EQ(gCarViews.inCarPitch, 10.0f);
    EXPECT_EQ(gCarViews.inCarOffset[0], 0.0f);
}

// Over a running session a click on the default view, even the one already chosen, switches the session to it.
TEST_F(ViewPageTest, TheDefaultViewSwitchesARunningSession) {
    static int switches = 0;
    switches = 0;
    gSessionKeys.selectDriverView = [] { ++switches; };
    gSession = new GameSession();
    gConfig.driverPosView = 0;
    Open();
    const InterfaceControl* inCar = FindEditing(KindChoice, &gConfig.driverPosView, 0);
    ASSERT_NE(inCar, nullptr);
    h_.Click(inCar);
    EXPECT_EQ(switches, 1);
    Frame();
    h_.Click(FindEditing(KindChoice, &gConfig.driverPosView, 1));
    EXPECT_EQ(switches, 2);
    EXPECT_EQ(gConfig.driverPosView, 1);
    CloseWithEsc();
    delete gSession;
    gSession = nullptr;
}

// The game page's font rows, for a language whose code page a system font draws: the face list replaces the
// languages, a face chosen becomes the code page's font and cfg.txt's, and the weight steps by 100 within 100..900.
TEST_F(OptionsTest, TheFontOfALanguageDrawnWithASystemFont) {
    FakeRasteriser fonts;
    fonts.faces = {{"Plain Sans", true, false}, {"Other Gothic", true, false}};
    gCharCache.rasteriser = &fonts;
    SetDefaultFontWeights();
    gFont.tables.resize(10);
    gConfig.options = PageGame;
    gText.translationCodepage = 0;  // a code page of the font file: no font rows
    Open();
    EXPECT_EQ(h_.Find("3g_font_cln"), nullptr);
    gText.translationCodepage = SystemFontTable[0];
    Frame();
    ASSERT_NE(h_.Find("3g_font_cln"), nullptr);
    ASSERT_NE(h_.Find("3g_wght_cln"), nullptr);
    // The face button opens the list of faces.
    const InterfaceControl* face = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.owner == Page() && c.kind == KindButton && c.text.Ptr<const char>() == gCharCache.configured[0].name)
            face = &c;
    }
    ASSERT_NE(face, nullptr);
    h_.Click(face);
    Frame();
    ASSERT_NE(h_.Find("3g_lang_cln"), nullptr);
    ASSERT_TRUE(h_.ClickText("Other Gothic"));
    Frame();
    EXPECT_STREQ(gCharCache.configured[0].name, "Other Gothic");
    EXPECT_STREQ(gConfig.fnJ, "Other Gothic");
    EXPECT_EQ(gFont.tables[size_t(SystemFontTable[0])].unavailable, 0) << "the code page has its font again";
    EXPECT_EQ(h_.Find("Other Gothic")->style, &gColours.textSelected);
    // The weight: 600 up to the 900 limit, then down to the 100 limit.
    const struct {
        const char* arrow;
        int clicks, weight;
    } steps[] = {{"\x9B", 4, 900}, {"\x8B", 9, 100}, {"\x9B", 1, 200}};
    for (const auto& st : steps) {
        for (int i = 0; i < st.clicks; ++i) {
            const InterfaceControl* arrow = nullptr;
            for (int k = 0; k < gInterfaceControls.count; ++k) {
                const InterfaceControl& c = gInterfaceControls.controls[k];
                if (c.owner == Page() && c.callback && c.kind == KindButton &&
                    std::strcmp(c.text.Ptr<const char>(), st.arrow) == 0 && c.x1 < 0.95f)
                    arrow = &c;
            }
            ASSERT_NE(arrow, nullptr);
            h_.Click(arrow);
            Frame();
        }
        EXPECT_EQ(gCharCache.configured[0].weight, st.weight);
        EXPECT_EQ(gConfig.fwJ, st.weight);
    }
    CloseWithEsc();
    ResetConfig();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_STREQ(gConfig.fnJ, "Other Gothic");
    EXPECT_EQ(gConfig.fwJ, 200);
    gText.translationCodepage = 0;
    gFont.tables.clear();
    FreeFontFaceList();
    gCharCache.rasteriser = nullptr;
}

// The driver figure's steps pass over the models a driver may not have (unless all are allowed), wrap around the
// list, and stay put when no other model may be chosen.
TEST(DriverPageRules, ModelStepsPassOverModelsThatAreNotDrivers) {
    const uint32_t D = HumanDriverModel, C = HumanCrowdModel;
    const uint32_t mixed[5] = {D, C, D | C, 0, D};
    const uint32_t lone[3] = {C, D, C};
    struct Case {
        const uint32_t* flags;
        int count, index, direction;
        bool all;
        int expected;
    } cases[] = {
        {mixed, 5, 0, 1, false, 2},  // past the crowd-only model
        {mixed, 5, 2, 1, false, 4},
        {mixed, 5, 4, 1, false, 0},  // wraps to the start
        {mixed, 5, 0, 0, false, 4},  // wraps backwards
        {mixed, 5, 2, 0, false, 0},
        {mixed, 5, 0, 1, true, 1},   // CTRL and SHIFT: every model
        {mixed, 5, 9, 1, false, 2},  // an index past the list counts as the first
        {lone, 3, 1, 1, false, 1},   // the only driver model: one pass, then it stays
        {lone, 3, 1, 0, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepModelIndex(c.flags, c.count, c.index, c.direction, c.all), c.expected)
            << "from " << c.index << " direction " << c.direction << " all " << c.all;
}

TEST(OptionsPageRules, FrameLimiterStepsThroughItsTable) {
    struct Case {
        int frameTime, direction, expected;
    } cases[] = {
        {20, 1, 19}, {10, 1, 10}, {20, 0, 22}, {24, 0, 100}, {24, 1, 83}, {100, 0, 100}, {100, 1, 83},
        {22, 1, 20}, {15, 0, 16}, {55, 0, 67},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepMaxFrameTime(c.frameTime, c.direction), c.expected) << c.frameTime << " direction " << c.direction;
}

TEST(OptionsPageRules, AnisotropyLevelsFollowTheCardsMaximum) {
    const int cases[][2] = {{0, 2}, {2, 2}, {4, 3}, {7, 3}, {8, 4}, {15, 4}, {16, 5}};
    for (const auto& c : cases) EXPECT_EQ(MipFilterLevels(c[0]), c[1]) << c[0];
}

TEST_F(OptionsTest, ValueRowsStepAndStopAtTheirLimits) {
    gConfig.options = PageMisc;
    gConfig.debounce = 240;
    gConfig.minFrameTime = 20;
    Open();
    // The arrow (left or right end of the value column) on the row whose number shows `shown`.
    auto arrow = [](int shown, bool up) {
        const InterfaceControl* number = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindIntButton && c.value.Int() == shown) number = &c;
        }
        if (!number) return static_cast<const InterfaceControl*>(nullptr);
        const RowLayout& r = CurrentRowLayout();
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindButton && c.y0 == number->y0 && c.x0 == (up ? r.valueX1 - 0.1f : r.valueX0)) return &c;
        }
        return static_cast<const InterfaceControl*>(nullptr);
    };
    ASSERT_NE(arrow(240, true), nullptr);
    h_.Click(arrow(240, true));
    Frame();
    h_.Click(arrow(250, true));
    Frame();
    EXPECT_EQ(gConfig.debounce, 250);
    // The frame-rate arrows: up from 20 ms (50 fps) gives 19 ms (52 fps); with the limiter off they do nothing.
    ASSERT_NE(arrow(50, true), nullptr);
    h_.Click(arrow(50, true));
    Frame();
    EXPECT_EQ(gConfig.minFrameTime, 19);
    gConfig.gameLimitFps = 0;
    Frame();
    ASSERT_NE(arrow(52, true), nullptr);
    EXPECT_FALSE(ScreenHarness::Enabled(arrow(52, true)));
    EXPECT_FALSE(ScreenHarness::Enabled(arrow(52, false)));
}

TEST_F(OptionsTest, TextureFilteringButtonsAndTheirHelpTopic) {
    gConfig.options = PageGraphics;
    Open();
    const InterfaceControl* four = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindIntButton && c.value.Int() == 4 && c.owner) four = &c;
    }
    ASSERT_NE(four, nullptr);
    const float row = four->y0;
    h_.Click(four);
    EXPECT_EQ(gConfig.mipFilter, 4);
    Frame();
    // The "?" beside the row opens its topic of the help file.
    std::string topic;
    gInterfaceServices.openHelpTopic = [&](Screen*, const char* t, const char*) { topic = t ? t : ""; };
    const InterfaceControl* help = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindHelp && c.y0 == row) help = &c;
    }
    ASSERT_NE(help, nullptr);
    h_.Click(help);
    EXPECT_EQ(topic, "tex_filter");
    gInterfaceServices.openHelpTopic = nullptr;
}

// Music screen: the radio list edited in memory, written by "save" and read again by "undo".

class MusicScreenTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        mkdir("data/ogg", 0755);
        ResetRadio();
        gRadio.channelCount = 2;
        std::snprintf(gRadio.channels[0], RadioNameBytes, "Setup");
        std::snprintf(gRadio.channels[1], RadioNameBytes, "Racing");
        gRadio.trackCount = 2;
        std::snprintf(gRadio.tracks[0].name, RadioTrackNameBytes, "first");
        std::snprintf(gRadio.tracks[1].name, RadioTrackNameBytes, "second");
        gRadio.tracks[1].weights[1] = 3;
        gConfig.options = PageAudio;
        Open();
        ASSERT_TRUE(h_.ClickText("3a_channels"));
        Frame();
        ASSERT_NE(Page()->child, nullptr);
        music_ = reinterpret_cast<MusicScreen*>(Page()->child);
    }
    void TearDown() override {
        OptionsTest::TearDown();
        ResetRadio();
    }
    MusicScreen* music_ = nullptr;
};

TEST_F(MusicScreenTest, ChannelAndTrackLimitsAndDeletes) {
    for (int i = 0; i < 10; ++i) AddMusicChannel(music_);
    EXPECT_EQ(gRadio.channelCount, MaxRadioChannels);
    EXPECT_STREQ(gRadio.channels[7], "Channel 7");
    // Deleting the last channel moves nothing; deleting another moves the last one into its place.
    music_->selectedChannel = 7;
    DeleteMusicChannel(music_);
    EXPECT_EQ(gRadio.channelCount, 7);
    EXPECT_EQ(music_->selectedChannel, 0);
    music_->selectedChannel = 1;
    DeleteMusicChannel(music_);
    EXPECT_STREQ(gRadio.channels[1], "Channel 6");
    EXPECT_EQ(gRadio.tracks[1].weights[1], 0) << "the moved channel's levels came along";
    // The setup channel stays.
    music_->selectedChannel = 0;
    DeleteMusicChannel(music_);
    EXPECT_STREQ(gRadio.channels[0], "Setup");
    for (int i = 0; i < 70; ++i) AddMusicTrack(music_);
    EXPECT_EQ(gRadio.trackCount, MaxRadioTracks);
    EXPECT_EQ(music_->pageStart, 48);
    music_->selectedTrack = 0;
    DeleteMusicTrack(music_);
    EXPECT_EQ(gRadio.trackCount, MaxRadioTracks - 1);
    EXPECT_STREQ(gRadio.tracks[0].name, "Track 63");
}

TEST_F(MusicScreenTest, LevelsStopAtThreeAndZeroAndSaveUndoRoundTrip) {
    music_->changed = 0;
    StepTrackLevel(music_, 1, 1, true);
    EXPECT_EQ(gRadio.tracks[1].weights[1], 3);
    EXPECT_EQ(music_->changed, 1) << "changed all the same";
    StepTrackLevel(music_, 0, 1, false);
    EXPECT_EQ(gRadio.tracks[0].weights[1], 0);
    StepTrackLevel(music_, 0, 1, true);
    StepTrackLevel(music_, 0, 1, true);
    EXPECT_EQ(gRadio.tracks[0].weights[1], 2);
    Frame();
    ASSERT_TRUE(h_.ClickText("save"));
    Frame();
    EXPECT_EQ(music_->changed, 0);
    ASSERT_NE(music_->head.child, nullptr);
    h_.Key(13);
    Frame();
    StepTrackLevel(music_, 0, 1, false);
    EXPECT_EQ(gRadio.tracks[0].weights[1], 1);
    Frame();
    ASSERT_TRUE(h_.ClickText("undo"));
    EXPECT_EQ(gRadio.tracks[0].weights[1], 2) << "read again from radio.rad";
    EXPECT_EQ(music_->changed, 0);
}

TEST_F(MusicScreenTest, LeavingWithChangesAsksFirst) {
    AddMusicTrack(music_);
    h_.Key(27);
    Frame();
    ASSERT_NE(music_->head.child, nullptr) << "the question";
    h_.Key(13);  // yes
    Frame();
    Frame();
    EXPECT_EQ(Page()->child, nullptr);
    EXPECT_EQ(gRadio.trackCount, 3) << "the list in memory keeps the change";
}

// Screen page: the display modes from the adapter.

TEST(ScreenPageModes, CountingGroupsRefreshRatesAndFiltersDepths) {
    auto mode = [](int w, int hgt, bool is16, int refresh) {
        DisplayModeRecord m;
        m.width = w;
        m.height = hgt;
        m.is16Bit = is16;
        m.refresh = uint8_t(refresh);
        m.format = is16 ? FormatR5G6B5 : FormatX8R8G8B8;
        return m;
    };
    const DisplayModeRecord modes[] = {mode(640, 480, true, 60), mode(640, 480, false, 60), mode(640, 480, false, 75),
                                       mode(800, 600, false, 60), mode(1024, 768, true, 60)};
    struct Case {
        int filter, entries, grouped;
    } cases[] = {{1, 2, 0}, {2, 2, 1}, {3, 4, 1}};
    for (const Case& c : cases) {
        int entries = -1, grouped = -1;
        CountModeGroups(modes, 5, c.filter, entries, grouped);
        EXPECT_EQ(entries, c.entries) << c.filter;
        EXPECT_EQ(grouped, c.grouped) << c.filter;
    }
}

// An adapter with 640 x 480 at 60 and 75 Hz and 800 x 600 at 60 Hz (32 bit), and 640 x 480 in 16 bit, shown in
// full screen on its first mode.
class FakeAdapterGraphics : public GraphicsSubsystem {
public:
    FakeAdapterGraphics() {
        const int modes[4][4] = {{640, 480, 60, 0}, {640, 480, 75, 0}, {800, 600, 60, 0}, {640, 480, 60, 1}};
        for (const auto& m : modes) {
            DisplayModeRecord& r = adapter.modes[adapter.modeCount++];
            r.width = m[0];
            r.height = m[1];
            r.refresh = uint8_t(m[2]);
            r.is16Bit = m[3] != 0;
            r.format = m[3] ? FormatR5G6B5 : FormatX8R8G8B8;
        }
    }
    const AdapterRecord* GetCurrentAdapter() override { return &adapter; }
    bool DeviceWindowed() override { return false; }
    AdapterRecord adapter;
};

TEST_F(OptionsTest, ScreenPageListsModesGroupedByRefreshAndStoresModeKeys) {
    FakeAdapterGraphics graphics;
    InstallGraphicsSubsystem(&graphics);
    gConfig.fullScreenModeIndex = 0;
    gConfig.showModes = 3;
    gMainLoop.fullScreenRequest = -1;
    gConfig.options = PageScreen;
    Open();
    ScreenPage* page = reinterpret_cast<ScreenPage*>(Page());
    EXPECT_EQ(page->entryCount, 3);
    EXPECT_EQ(page->grouped, 1);
    EXPECT_NE(h_.Find("640 x 480 (32 bit)"), nullptr);
    EXPECT_NE(h_.Find("800 x 600 (32 bit)"), nullptr);
    // The 75 Hz button carries the second mode; the current mode's click does nothing.
    const InterfaceControl* hz75 = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindIntButton && c.value.Int() == 75) hz75 = &c;
    }
    ASSERT_NE(hz75, nullptr);
    EXPECT_EQ(hz75->p1.Int(), 2);
    h_.ClickText("640 x 480 (32 bit)");
    EXPECT_EQ(gMainLoop.fullScreenRequest, -1);
    Frame();
    h_.Click(hz75);
    EXPECT_EQ(gMainLoop.fullScreenRequest, 1);
    Frame();
    // The 16-bit filter lists the one 16-bit mode.
    ASSERT_TRUE(h_.ClickText("16 bit"));
    Frame();
    EXPECT_EQ(page->entryCount, 1);
    EXPECT_EQ(h_.Find("800 x 600 (32 bit)"), nullptr);
    EXPECT_NE(h_.Find("640 x 480 (16 bit)"), nullptr);
    // SHIFT + F9 takes the current mode after the question; asked again, it says so.
    ASSERT_TRUE(h_.ClickText("3a_resky_f9"));
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    h_.Key(13);  // yes
    Frame();
    EXPECT_EQ(gConfig.presetModeIndex[0], 0);
    EXPECT_EQ(gConfig.infoF9[0], 0);
    EXPECT_EQ(gConfig.infoF9[1], 60);
    EXPECT_EQ(gConfig.infoF9[2], 640);
    EXPECT_EQ(gConfig.infoF9[3], 480);
    ASSERT_TRUE(h_.ClickText("3a_resky_f9"));
    Frame();
    ASSERT_EQ(gDialogs.messageBox.head.alive, 1);
    EXPECT_NE(std::strstr(gDialogs.messageBox.first, "F9"), nullptr) << gDialogs.messageBox.first;
    h_.Key(13);
    Frame();
    CloseWithEsc();
    ResetConfig();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_EQ(gConfig.showModes, 1);
    EXPECT_EQ(gConfig.infoF9[2], 640);
}

// A card as the graphics page sees it: sample counts, adapters, depth formats and capabilities set by the test,
// the device resets and texture reloads it is asked for counted, and card_cfg.txt written through the file code.
class FakeCardGraphics : public GraphicsSubsystem {
public:
    bool GetCardChoices(CardChoices& out) override {
        out = card;
        return true;
    }
    bool GetDeviceCaps(DeviceCaps& out) override {
        out = caps;
        return true;
    }
    void ApplyDeviceSettings() override {
        ++resets;
        hazeAtReset = gConfig.hazeEffect;
        syncAtReset = gConfig.verticalSync;
    }
    bool ReloadTextures() override {
        ++reloads;
        halfAtReload = gConfig.halfTexRes;
        return true;
    }
    void LoadCardConfig(CardConfig& c) override { LoadCardConfigFile(c); }
    bool SaveCardConfig(const CardConfig& c) override { return SaveCardConfigFile(c); }
    CardChoices card;
    DeviceCaps caps;
    int resets = 0, reloads = 0, hazeAtReset = -1, syncAtReset = -1, halfAtReload = -1;
};

class GraphicsPageTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        gCardSelection = CardSelection{};
        graphics.card.adapterCount = 1;
        std::snprintf(graphics.card.adapterNames[0], CardAdapterNameSize, "First Card");
        std::snprintf(graphics.card.adapterNames[1], CardAdapterNameSize, "Second Card");
        graphics.card.depthAvailable[1] = graphics.card.depthAvailable[2] = true;  // 16 and 24 bits
        graphics.card.depthBitsInUse = 24;
        graphics.caps.maxAnisotropy = 16;
        InstallGraphicsSubsystem(&graphics);
    }
    void TearDown() override {
        OptionsTest::TearDown();
        gCardSelection = CardSelection{};
    }
    void OpenGraphics() {
        gConfig.options = PageGraphics;
        Open();
        ASSERT_NE(Page(), nullptr);
    }
    // A number button of this frame by the number it shows and the value its click hands on, on the row of a
    // label when one is given.
    const InterfaceControl* Number(int shown, int handed, const char* rowLabel = nullptr) const {
        const InterfaceControl* label = rowLabel ? h_.Find(rowLabel) : nullptr;
        if (rowLabel && !label) return nullptr;
        const InterfaceControl* found = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindIntButton && c.value.Int() == shown && c.p1.Int() == handed &&
                (!label || c.y0 == label->y0))
                found = &c;
        }
        return found;
    }
    bool MessageShown(const char* text) const {
        return Page() && Page()->child && gDialogs.messageBox.head.alive &&
               std::strstr(gDialogs.messageBox.first, text) != nullptr;
    }
    void DismissMessage() {
        h_.Key(13);
        Frame();
    }
    FakeCardGraphics graphics;
};

// The antialiasing row lists the card's sample counts after "none"; a card without any shows neither the row nor
// its gap, so the texture filtering row moves up by one and a half rows.
TEST_F(GraphicsPageTest, AntialiasingOffersTheCardsSampleCountsOrNothing) {
    graphics.card.multisampleCount = 2;
    graphics.card.multisampleTypes[0] = 2;
    graphics.card.multisampleTypes[1] = 4;
    OpenGraphics();
    ASSERT_NE(h_.Find("3h_fsaa_txt"), nullptr);
    ASSERT_NE(Number(2, 2, "3h_fsaa_txt"), nullptr);
    ASSERT_NE(Number(4, 4, "3h_fsaa_txt"), nullptr);
    EXPECT_EQ(Number(8, 8, "3h_fsaa_txt"), nullptr);
    const float filterWithRow = h_.Find("3h_mip_type")->y0;
    h_.Click(Number(4, 4, "3h_fsaa_txt"));
    EXPECT_EQ(gConfig.antialiasing, 4);
    Frame();
    h_.Click(FindEditing(KindChoice, &gConfig.antialiasing, 0));
    EXPECT_EQ(gConfig.antialiasing, 0);
    graphics.card.multisampleCount = 0;
    Frame();
    EXPECT_EQ(h_.Find("3h_fsaa_txt"), nullptr);
    ASSERT_NE(h_.Find("3h_mip_type"), nullptr);
    EXPECT_NEAR(filterWithRow - h_.Find("3h_mip_type")->y0, 1.5f * CurrentRowLayout().height, 1e-5f);
}

// Haze resets the device at once; shadows and full-size textures are refused with their messages by a card that
// cannot have them, and are kept (the textures read again) by one that can.
TEST_F(GraphicsPageTest, ChangesApplyAtOnceOrAreRefusedByTheCard) {
    gConfig.hazeEffect = 1;
    gConfig.shadowMode = 0;
    gConfig.halfTexRes = 1;
    OpenGraphics();
    h_.Click(FindEditing(KindChoice, &gConfig.hazeEffect, 0));
    Frame();
    EXPECT_EQ(graphics.resets, 1);
    EXPECT_EQ(graphics.hazeAtReset, 0) << "the reset sees the new setting";

    struct Case {
        bool capable;
        int* setting;
        int chosen, kept;
        const char* refusal;
        int reloads;
    } cases[] = {
        {false, &gConfig.shadowMode, 2, 0, "can't draw shadows", 0},
        {true, &gConfig.shadowMode, 2, 2, nullptr, 0},
        {false, &gConfig.halfTexRes, 0, 1, "can't use full size textures", 0},
        {true, &gConfig.halfTexRes, 0, 0, nullptr, 1},
    };
    for (const Case& c : cases) {
        graphics.caps.stencilOps = graphics.caps.texOpSelect = graphics.caps.texOpModulate = c.capable;
        graphics.caps.dxt1 = graphics.caps.dxt3 = c.capable;
        const int reloadsBefore = graphics.reloads;
        const int undo = c.setting == &gConfig.shadowMode ? 0 : 1;
        *c.setting = undo;
        Frame();
        const InterfaceControl* choice = FindEditing(KindChoice, c.setting, c.chosen);
        ASSERT_NE(choice, nullptr);
        h_.Click(choice);
        Frame();
        EXPECT_EQ(*c.setting, c.kept) << "capable " << c.capable;
        if (c.refusal) {
            EXPECT_TRUE(MessageShown(c.refusal)) << c.refusal;
            DismissMessage();
        } else {
            EXPECT_EQ(Page()->child, nullptr) << "no message";
        }
        EXPECT_EQ(graphics.reloads - reloadsBefore, c.reloads);
    }
    EXPECT_EQ(graphics.halfAtReload, 0) << "the reload reads the full-size textures";
}

// "Draw sky" reads the loaded track's sky again at the depth chosen (the world's sky reload).
TEST_F(GraphicsPageTest, DrawSkyReadsTheTracksSkyAgain) {
    static int reloads;
    reloads = 0;
    gWorldServices.graphicsOn = true;
    gWorldServices.reloadSkyTextures = [](World&) { ++reloads; };
    World world;
    gWorldPtr = &world;
    gConfig.skyRes = 2;
    OpenGraphics();
    const InterfaceControl* sixteen = FindEditing(KindChoice, &gConfig.skyRes, 1);
    ASSERT_NE(sixteen, nullptr);
    h_.Click(sixteen);
    Frame();
    EXPECT_EQ(gConfig.skyRes, 1);
    EXPECT_EQ(reloads, 1);
    gWorldPtr = nullptr;
    ResetWorldServices();
}

// The Z-buffer depths the card cannot use are shown but not offered; another depth than the one in use asks for a
// restart. The adapter menu lists the adapters; both choices are in card_cfg.txt after the page closes. With one
// adapter its name is plain text.
TEST_F(GraphicsPageTest, DepthAndAdapterChoicesAreKeptForTheNextStart) {
    graphics.card.adapterCount = 2;
    graphics.card.hardwareVertexShading = false;
    OpenGraphics();
    EXPECT_NE(h_.Find("Z-buffer depth (24) :"), nullptr);
    EXPECT_NE(h_.Find("3h_hvsnotav"), nullptr);
    ASSERT_NE(Number(15, 0), nullptr);
    EXPECT_FALSE(ScreenHarness::Enabled(Number(15, 0)));
    EXPECT_FALSE(ScreenHarness::Enabled(Number(32, 3)));
    ASSERT_TRUE(ScreenHarness::Enabled(Number(24, 2)));
    h_.Click(Number(24, 2));
    Frame();
    EXPECT_EQ(Page()->child, nullptr) << "the depth in use needs no restart";
    h_.Click(Number(16, 1));
    Frame();
    EXPECT_TRUE(MessageShown("You must restart"));
    DismissMessage();
    EXPECT_EQ(Number(16, 1)->style, &gColours.textSelected);

    EXPECT_NE(h_.Find("3g_gadapter"), nullptr);
    const InterfaceControl* adapter = h_.Find("First Card");
    ASSERT_TRUE(ScreenHarness::Enabled(adapter));
    h_.Click(adapter);
    Frame();
    ASSERT_NE(Page()->child, nullptr);
    EXPECT_EQ(gDialogs.choiceMenu.count, 2);
    ASSERT_TRUE(h_.ClickText("Second Card"));
    Frame();
    EXPECT_EQ(gCardSelection.adapter, 1);
    CloseWithEsc();
    CardConfig saved;
    ASSERT_TRUE(LoadCardConfigFile(saved));
    EXPECT_EQ(saved.adapter, 1);
    EXPECT_EQ(saved.mode, 1);

    graphics.card.adapterCount = 1;
    OpenGraphics();
    const InterfaceControl* only = h_.Find("First Card");
    ASSERT_NE(only, nullptr);
    EXPECT_FALSE(ScreenHarness::Enabled(only));
    EXPECT_EQ(h_.Find("3g_gadapter"), nullptr);
}

// Vertical sync on the misc page is the device's presentation: the device is reset with the new setting.
TEST_F(GraphicsPageTest, VerticalSyncResetsTheDevice) {
    gConfig.verticalSync = 0;
    gConfig.options = PageMisc;
    Open();
    h_.Click(FindEditing(KindCycle, &gConfig.verticalSync));
    Frame();
    EXPECT_EQ(gConfig.verticalSync, 1);
    EXPECT_EQ(graphics.resets, 1);
    EXPECT_EQ(graphics.syncAtReset, 1);
}

TEST_F(OptionsTest, ClickingAModeWhileWindowedRequestsFullScreenAtThatMode) {
    gMainLoop.fullScreenRequest = -1;
    SelectDisplayMode(nullptr, 0, 3);
    EXPECT_EQ(gMainLoop.fullScreenRequest, 2);
}

}  // namespace
