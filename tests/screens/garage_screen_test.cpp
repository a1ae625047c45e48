// The garage in a screen harness over the roster's car definitions: built-in setups and colours refuse edits,
// personal setups and colours are made, renamed, deleted, edited and saved at the right moments, names are
// checked, and the setup pages keep gear ratios to what is stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/car_tables.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "interface/dialogs.h"
#include "interface/file_list.h"
#include "interface/screen_records.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "screens/garage_screen.h"
#include "screens/screens_state.h"
#include "screens/setup_pages.h"
#include "screens/setup_scene.h"
#include "screens/setup_screen.h"
#include "race/car_info_file.h"
#include "race/race.h"
#include "race/raf_file.h"
#include "support/race_harness.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "scene/car_forces.h"
#include "scene/skins.h"
#include "vehicle/car.h"
#include "vehicle/car_choice_files.h"
#include "close_screens.h"

namespace {

constexpr int FinalDriveUp = 100 + 16 * 7 + 1, FinalDriveDown = 100 + 16 * 7;

class Garage : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        std::string error;
        ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), 2, error)) << error;
        ResetConfig();
        SetConfigDefaults();
        ResetScreensState();
        ResetDialogs();
        gConfig.welcomeB5 = 0;
        gGame.gameState = GameNone;
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
        code_ = CarModels[0].code;
        gSetupPages.page = PageInfo;
        messages_.clear();
        gMessageSink = [](MessageKind, const char* text) { messages_.push_back(text); };
    }
    void TearDown() override {
        CloseAllScreens(h_);
        gMessageSink = nullptr;
        ResetDialogs();
    }

    GarageScreen* Open(int wizard = 0) {
        h_.Start(CreateGarageScreen(nullptr, wizard));
        Frame();
        return gGarage.open;
    }
    bool Frame() { return StepFrame(h_, 25); }
    // The message box over the garage: its text, then answered.
    std::string TakeMessageBox() {
        GarageScreen* g = gGarage.open;
        if (!g || !g->head.child) return "";
        std::string text = gDialogs.messageBox.first;
        h_.Key(13);
        Frame();
        return text;
    }
    // A button of the view panel (left of x -0.75) with that value.
    const InterfaceControl* ViewPanelButton(int value) const {
        for (int i = gInterfaceControls.count - 1; i >= 0; --i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindButton && c.value.Int() == value && c.x1 <= -0.75f && c.y0 > 0) return &c;
        }
        return nullptr;
    }
    std::string SetupPath(const char* name) const { return "data/setups/" + code_ + "_" + name + ".set"; }
    std::string ColourPath(const char* name) const { return "data/colours/" + code_ + "_" + name + ".col"; }
    bool Exists(const std::string& path) const { return platform::IsRegularFile(dir_.File(path)); }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
    std::string code_;
    static std::vector<std::string> messages_;
};
std::vector<std::string> Garage::messages_;

TEST_F(Garage, OpensOnTheSelectedCarWithItsFirstBuiltInSetup) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->car, nullptr);
    EXPECT_EQ(g->carCode, code_);
    EXPECT_EQ(gConfig.setupIndex, 0);
    EXPECT_FALSE(g->workingSetup.Differs(g->car->ownSetup));
    EXPECT_NE(h_.Find("New setup"), nullptr);
    EXPECT_NE(h_.Find("Info"), nullptr);
    EXPECT_EQ(h_.Find("Delete"), nullptr) << "nothing personal to delete";
}

TEST_F(Garage, ABuiltInSetupRefusesEveryEditAndSaysWhy) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    const CarSetup before = g->workingSetup;
    ASSERT_TRUE(h_.ClickText("Final Drive"));
    Frame();
    const InterfaceControl* up = h_.FindByValue(KindButton, FinalDriveUp);
    ASSERT_NE(up, nullptr);
    h_.Click(up);
    Frame();
    EXPECT_FALSE(g->workingSetup.Differs(before)) << "the edit is undone";
    EXPECT_EQ(g->setupChanged, 0);
    EXPECT_EQ(TakeMessageBox(), "To create a personal setup, press 'New setup' button");
    // With a personal file present the message points at it instead.
    ASSERT_TRUE(CreateNamedSetup(g, "spare"));
    SelectBuiltInSetupIndex(g, 0);
    Frame();
    ASSERT_TRUE(h_.ClickText("Brakes"));
    Frame();
    const InterfaceControl* abs = h_.FindByValue(KindButton, 5);
    ASSERT_NE(abs, nullptr);
    h_.Click(abs);
    Frame();
    EXPECT_EQ(g->workingSetup.flags & 4, before.flags & 4);
    EXPECT_EQ(TakeMessageBox(), "Can't change [default] - select a personal setup");
}

TEST_F(Garage, NewSetupNamesAreCheckedBeforeAFileIsMade) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(CreateNamedSetup(g, "taken"));
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "Can't create unnamed setup"},
        {"../up", "Invalid characters"},
        {"a/b", "Invalid characters"},
        {"tab\there", "Invalid characters"},
        {"abcdefghijklmnop", "Name is too long"},
        {"taken", "Name is already used"},
        {"TAKEN", "Name is already used"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CreateNamedSetup(g, c.name)) << c.name;
        EXPECT_EQ(TakeMessageBox(), c.message) << c.name;
    }
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFolder(dir_.File("data/setups"), names));
    EXPECT_EQ(names.size(), 1u) << "only the first setup was made";
}

TEST_F(Garage, ANewSetupThroughItsDialogIsSelectedAndTheBrakesPageShows) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(h_.ClickText("New setup"));
    Frame();
    h_.Type("wet");
    h_.Key(13);
    Frame();
    EXPECT_TRUE(Exists(SetupPath("wet")));
    EXPECT_EQ(gConfig.setupIndex, -1);
    EXPECT_STREQ(gConfig.setupName, "wet");
    if (g->car->bodyOptionCount <= 1) { EXPECT_EQ(gSetupPages.page, PageBrakes); }
    EXPECT_NE(h_.Find("Delete"), nullptr);
    EXPECT_NE(h_.Find("Rename"), nullptr);
    // The new file holds the setup the car had.
    CarSetup read;
    ASSERT_TRUE(read.Load(SetupPath("wet").c_str()));
    CarSetup expected = g->workingSetup;
    expected.Clamp();
    EXPECT_FALSE(read.Differs(expected));
}

// The Brakes page's "ABS" and "Traction Control" choices switch the aids of the car the setup is applied to: it
// brakes with anti-lock, and drives with traction control where the car has it.
TEST_F(Garage, TheBrakesPagesAidChoicesSwitchTheCarsAids) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(CreateNamedSetup(g, "aids"));
    gSetupPages.page = PageBrakes;
    Frame();
    struct Case {
        int value;      // the choice clicked: 2/3 traction control off/on, 4/5 ABS off/on
        bool abs, tc;   // the car's aids afterwards
    };
    const bool hasTc = (g->car->definitionFlags2 & 1) != 0;
    auto choice = [](int value) -> const InterfaceControl* {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.callback == SetSetupFlag && c.value.Int() == value) return &c;
        }
        return nullptr;
    };
    for (const Case& c : {Case{5, true, false}, Case{3, true, hasTc}, Case{4, false, hasTc}, Case{2, false, false}}) {
        ASSERT_NE(choice(c.value), nullptr) << "no choice " << c.value;
        h_.Click(choice(c.value));
        Frame();
        EXPECT_EQ(g->car->absEnabled != 0, c.abs) << "after choice " << c.value;
        EXPECT_EQ((g->car->aidFlags & 1) != 0, c.tc) << "after choice " << c.value;
    }
}

// The final drive steps by one thousandth of the shown ratio, and the shown ratio is the one saved: after the
// edits, leaving the garage writes the file, and its ratio reads as shown.
TEST_F(Garage, PersonalEditsAreSavedWhenTheGarageIsLeft) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(CreateNamedSetup(g, "long"));
    gSetupPages.page = PageFinalDrive;
    Frame();
    const long shown = std::lround(GearCodeToRatio(g->workingSetup.finalDriveCode) * 1000.0);
    for (int i = 0; i < 3; ++i) {
        h_.Click(h_.FindByValue(KindButton, FinalDriveDown));
        Frame();
    }
    h_.Click(h_.FindByValue(KindButton, FinalDriveUp), 2);  // the right button: ten steps
    Frame();
    EXPECT_EQ(g->setupChanged, 1);
    const uint16_t edited = g->workingSetup.finalDriveCode;
    EXPECT_EQ(std::lround(GearCodeToRatio(edited) * 1000.0), shown + 7);
    EXPECT_EQ(g->car->ownSetup.finalDriveCode, edited) << "the display car takes the edit";
    h_.Key(27);
    Frame();
    EXPECT_EQ(gGarage.open, nullptr);
    CarSetup read;
    ASSERT_TRUE(read.Load(SetupPath("long").c_str()));
    EXPECT_EQ(read.finalDriveCode, edited);
    EXPECT_TRUE(std::find(messages_.begin(), messages_.end(), "Saved setup") != messages_.end());
}

TEST_F(Garage, GearStepsKeepTheShownRatioWithinItsLimits) {
    struct Case {
        float ratio;
        int step;
        float expected;
    } cases[] = {
        {3.0f, 1, 3.001f}, {3.0f, -1, 2.999f}, {3.0f, 10, 3.010f}, {1.234f, -10, 1.224f},
        {7.5f, 1, 7.5f},   {0.5f, -1, 0.5f},   {7.495f, 10, 7.5f}, {0.504f, -10, 0.5f},
    };
    for (const Case& c : cases) {
        const uint16_t code = StepGearCode(RatioToGearCode(c.ratio), c.step);
        EXPECT_NEAR(GearCodeToRatio(code), c.expected, 0.0002) << c.ratio << " " << c.step;
        EXPECT_EQ(std::lround(GearCodeToRatio(code) * 1000.0), std::lround(c.expected * 1000.0))
            << "the shown ratio is the kept one";
    }
}

TEST_F(Garage, RenameAndDeleteWorkOnPersonalFilesOnly) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(CreateNamedSetup(g, "other"));
    ASSERT_TRUE(CreateNamedSetup(g, "first"));
    EXPECT_FALSE(RenameGarageSetup(g, "other"));
    EXPECT_EQ(TakeMessageBox(), "Name is already used");
    EXPECT_FALSE(RenameGarageSetup(g, "x:y"));
    EXPECT_EQ(TakeMessageBox(), "Invalid characters");
    ASSERT_TRUE(RenameGarageSetup(g, "second"));
    EXPECT_FALSE(Exists(SetupPath("first")));
    EXPECT_TRUE(Exists(SetupPath("second")));
    EXPECT_STREQ(gConfig.setupName, "second");
    ASSERT_TRUE(DeleteGarageSetup(g));
    EXPECT_FALSE(Exists(SetupPath("second")));
    EXPECT_TRUE(Exists(SetupPath("other")));
    EXPECT_EQ(gConfig.setupIndex, 0);
    EXPECT_FALSE(DeleteGarageSetup(g)) << "a built-in setup is not a file";
    EXPECT_TRUE(Exists(SetupPath("other")));
}

// A damaged personal file is refused when selected: the built-in setup stands in and the file stays as it was.
TEST_F(Garage, ADamagedPersonalSetupIsRefusedAndKept) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(CreateNamedSetup(g, "bent"));
    SelectBuiltInSetupIndex(g, 0);
    const std::string path = dir_.File(SetupPath("bent"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    bytes[bytes.size() - 14] = 250;  // the front tyre type, far past the last type
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    messages_.clear();
    SelectPersonalSetupName(g, "bent");
    EXPECT_EQ(gConfig.setupIndex, 0) << "the built-in setup stands in";
    EXPECT_EQ(gConfig.setupName[0], 0);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "Could not load file " + SetupPath("bent"));
    std::vector<uint8_t> after;
    ASSERT_TRUE(platform::ReadWholeFile(path, after));
    EXPECT_EQ(after, bytes);
}

TEST_F(Garage, NewColoursFromASkinStartGreyAndEditsAreSavedBeforeTheNextChoice) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(CreateColoursFromSkin(g, (code_ + "_").c_str()));
    EXPECT_EQ(TakeMessageBox(), "Can't create unnamed colours");
    ASSERT_TRUE(CreateColoursFromSkin(g, (code_ + "_STRIPES").c_str()));
    EXPECT_EQ(gConfig.coloursIndex, -1);
    EXPECT_STREQ(gConfig.coloursName, "STRIPES");
    EXPECT_EQ(gSetupPages.page, PageColours);
    ColourConfig read;
    ASSERT_TRUE(LoadColourConfig(read, ColourPath("STRIPES").c_str()));
    EXPECT_STREQ(read.name, "STRIPES");
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(read.colours[k][c], 160) << k;
    // A body colour moved on the Colours page shows on the display car at once.
    gSetupPages.bodySlots[0] = 1;
    Frame();
    const InterfaceControl* red = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i)
        if (gInterfaceControls.controls[i].kind == KindByteSlider) {
            red = &gInterfaceControls.controls[i];
            break;
        }
    ASSERT_NE(red, nullptr);
    *red->value.Ptr<uint8_t>() = 20;
    red->callback(red->owner, 0, 0);
    EXPECT_EQ(g->coloursChanged, 1);
    EXPECT_EQ(g->car->colours.colours[0][0], 20);
    // Choosing a built-in scheme saves the edit first.
    SelectBuiltInColoursIndex(g, 0);
    ASSERT_TRUE(LoadColourConfig(read, ColourPath("STRIPES").c_str()));
    EXPECT_EQ(read.colours[0][0], 20);
    EXPECT_EQ(read.colours[1][0], 160);
    // Built-in colours refuse edits.
    gSetupPages.bodySlots[0] = 1;
    Frame();
    red = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i)
        if (gInterfaceControls.controls[i].kind == KindByteSlider) {
            red = &gInterfaceControls.controls[i];
            break;
        }
    ASSERT_NE(red, nullptr);
    const uint8_t shown = g->workingColours.colours[0][0];
    *red->value.Ptr<uint8_t>() = uint8_t(shown == 50 ? 60 : 50);
    red->callback(red->owner, 0, 0);
    EXPECT_EQ(g->workingColours.colours[0][0], shown);
    EXPECT_EQ(TakeMessageBox(), "Can't change [default] - select personal colours");
}

// With skins used as DDS copies, "New colours" first converts the JPEG skins that have no DDS copy as new as
// themselves, one a frame, and only then opens the chooser, over the DDS copies alone; without, it opens at once
// over both kinds.
TEST_F(Garage, JpegSkinsAreConvertedOneAFrameBeforeTheSkinChooserOpens) {
    ASSERT_TRUE(platform::CreateFolder("data/skins"));
    ASSERT_TRUE(platform::CreateFolder("data/skins_dds"));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (const std::string& path : {"data/skins/" + code_ + "_RED.jpg", "data/skins/" + code_ + "_BLUE.jpg",
                                    "data/skins/" + code_ + "_GOLD.jpg", "data/skins_dds/" + code_ + "_GOLD.dds"})
        ASSERT_TRUE(platform::AtomicWriteFile(path.c_str(), bytes, sizeof bytes));
    // The only child the garage opens here is the chooser.
    auto chooser = [] {
        return gGarage.open && gGarage.open->head.child ? reinterpret_cast<FileChooserScreen*>(gGarage.open->head.child)
                                                        : nullptr;
    };
    struct Case {
        int dds;
        int framesBeforeChooser;
        bool jpegsListed;
    };
    for (const Case& c : {Case{1, 2, false}, Case{0, 0, true}}) {
        SCOPED_TRACE(c.dds);
        CloseAllScreens(h_);
        gConfig.localSkinsDds = c.dds;
        GarageScreen* g = Open();
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(h_.ClickText("New colours"));
        int frames = 0;
        while (!chooser() && frames < 10) {
            EXPECT_EQ(g->skinsToConvert, c.dds ? 2 : 0) << "the gold skin has its copy";
            Frame();
            ++frames;
        }
        ASSERT_NE(chooser(), nullptr);
        EXPECT_STREQ(chooser()->title, "Select Skin");
        EXPECT_EQ(frames, c.framesBeforeChooser);
        EXPECT_EQ(g->skinsToConvert, 0);
        EXPECT_EQ(std::string(chooser()->secondPattern).empty(), !c.jpegsListed) << chooser()->secondPattern;
        EXPECT_STREQ(NextSkinToConvert(), "");
    }
}

// The figures the pages show beside the editable rows: the gearbox, each axle's motion range, the wheels' live
// camber, and the controller's wheel turn for a wheel controller only.
TEST_F(Garage, ThePagesShowTheGearboxTheMotionRangeTheLiveCamberAndTheControllerWheel) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    // A label whose text begins with the prefix; "" when none.
    auto labelStarting = [](const std::string& prefix) -> std::string {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const char* text = gInterfaceControls.controls[i].text.Ptr<const char>();
            if (gInterfaceControls.controls[i].kind == KindLabelLeft && text && std::string(text).rfind(prefix, 0) == 0)
                return text;
        }
        return "";
    };
    // The first car's gearbox is an H-pattern one.
    EXPECT_EQ(labelStarting("Transmission"), "Transmission : H-pattern gearbox");
    ASSERT_TRUE(h_.ClickText("Suspension"));
    Frame();
    const std::string range = labelStarting("[Motion Range ");
    ASSERT_FALSE(range.empty());
    EXPECT_GT(std::atof(range.c_str() + std::strlen("[Motion Range ")), 0.05) << range;
    ASSERT_TRUE(h_.ClickText("Tyres"));
    Frame();
    EXPECT_NE(labelStarting("live (L / R) "), "");
    for (int control : {0, 1}) {
        gConfig.controlType = control;
        ASSERT_TRUE(h_.ClickText("Steering"));
        Frame();
        EXPECT_EQ(h_.Find("Controller wheel turns %.0f\xB0") != nullptr, control == 1) << control;
    }
}

TEST_F(Garage, ChangingTheCarSavesPendingEditsThenShowsTheNewCar) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(CreateNamedSetup(g, "mine"));
    g->workingSetup.brakeBalance = uint8_t(g->workingSetup.brakeBalance == 60 ? 61 : 60);
    const uint8_t balance = g->workingSetup.brakeBalance;
    SetupEdited(&g->head, 0, 0);
    GarageCarChosen(&g->head, CarModels[1].name);
    CarSetup read;
    ASSERT_TRUE(read.Load(SetupPath("mine").c_str()));
    EXPECT_EQ(read.brakeBalance, balance);
    Frame();
    EXPECT_STREQ(g->carCode, CarModels[1].code);
    EXPECT_EQ(gConfig.setupIndex, 0);
    EXPECT_EQ(gConfig.setupName[0], 0);
    EXPECT_EQ(h_.Find("Delete"), nullptr) << "the new car has no personal setups";
}

TEST_F(Garage, TheTurnButtonsTurnAndSnapWithShiftAndCtrl) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    const InterfaceControl* right = ViewPanelButton(4);
    ASSERT_NE(right, nullptr);
    h_.Click(right);
    const uint16_t start = g->heading;
    Frame();
    EXPECT_EQ(g->rotation, 2);
    EXPECT_EQ(uint16_t(start - g->heading), 4 * 25) << "4 units per game millisecond";
    ASSERT_TRUE(h_.ClickText("Stop"));
    Frame();
    EXPECT_EQ(g->rotation, 0);
    ASSERT_NE(ViewPanelButton(3), nullptr);
    h_.Click(ViewPanelButton(3), 1, true, true);
    EXPECT_EQ(g->heading, 0x2000);
    EXPECT_EQ(g->rotation, 0);
}

TEST_F(Garage, TheWizardShowsNoPagesNorFileButtonsAndIgnoresKeys) {
    GarageScreen* g = Open(1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(h_.Find("Info"), nullptr);
    EXPECT_EQ(h_.Find("New setup"), nullptr);
    EXPECT_EQ(h_.Find("New colours"), nullptr);
    EXPECT_EQ(h_.Find("Car"), nullptr);
    h_.Key(27);
    Frame();
    EXPECT_EQ(gGarage.open, g);
}

}  // namespace

namespace {

// The setup screen's display car: the player's own choice until a local driver is on the grid, then that
// driver's car; built again when the car, its setup or its colours change, and only then.
TEST_F(Garage, TheSetupScreensDisplayCarFollowsTheLocalDriver) {
    FreeSetupScene();
    CreateRace();
    SetupScreen setup;
    DrawSetupScene(&setup);
    const Car* own = SetupSceneCar();
    ASSERT_NE(own, nullptr) << "the player's own choice";
    EXPECT_STREQ(own->code, CarModels[0].code);
    // A mark on the built car tells a rebuild (a new car may well come at the same address).
    const_cast<Car*>(own)->retired = 77;
    DrawSetupScene(&setup);
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_EQ(SetupSceneCar()->retired, 77) << "nothing changed: no rebuild";

    PlayerRecord record{};
    record.kind = LocalHuman;
    const int slot = AddPlayerSlot(*gRace, record);
    ASSERT_GE(slot, 0);
    std::snprintf(gRace->slots[slot].carBlock.carName, sizeof gRace->slots[slot].carBlock.carName, "%s",
                  CarModels[1].name);
    DrawSetupScene(&setup);
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_STREQ(SetupSceneCar()->code, CarModels[1].code);
    const_cast<Car*>(SetupSceneCar())->retired = 77;
    std::snprintf(gRace->slots[slot].carBlock.colours.name, sizeof gRace->slots[slot].carBlock.colours.name, "X");
    gRace->slots[slot].carBlock.colours.colours[0][0] = 99;
    DrawSetupScene(&setup);
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_NE(SetupSceneCar()->retired, 77) << "new colours: built again";
    EXPECT_EQ(SetupSceneCar()->colours.colours[0][0], 99);
    FreeSetupScene();
    FreeRace();
}

}  // namespace

namespace {

// O writes the display car's information file for the analysis files, the same bytes as the car's own build of
// it, and says so.
TEST_F(Garage, OWritesTheCarInformationFileOfTheDisplayCar) {
    GarageScreen* g = Open();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(platform::CreateFolder(dir_.File(gRafFolder)));
    messages_.clear();
    h_.Key('O');
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File(std::string(gRafFolder) + "/" + code_ + "_info.bin"), bytes));
    EXPECT_EQ(bytes, BuildCarInfo(*g->car));
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "Car info output to RAF folder");
}

// The view panel's "Force" switch and the F key turn the car drawing's force display on and off; it goes off
// with the garage.
TEST_F(Garage, TheForceSwitchAndTheFKeyTurnTheCarDrawingsForceDisplayOnAndOff) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(gForceDisplay, 0);
    h_.Key('F');
    EXPECT_EQ(gForceDisplay, 1);
    h_.Key('F');
    EXPECT_EQ(gForceDisplay, 0);
    Frame();
    const InterfaceControl* on = ViewPanelButton(15);
    ASSERT_NE(on, nullptr);
    h_.Click(on);
    EXPECT_EQ(gForceDisplay, 1);
    h_.Key(27);
    Frame();
    EXPECT_EQ(gGarage.open, nullptr);
    EXPECT_EQ(gForceDisplay, 0);
}

}  // namespace
