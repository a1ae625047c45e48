// The player's own setup and colour files, the car blocks made from the profile for the local human and AI
// players, and the check of the race's players against a newly loaded track (grid places, AI packets, tyres).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "net/net_state.h"
#include "race/ai_names.h"
#include "race/car_blocks.h"
#include "race_content.h"
#include "race_fixture.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car_choice_files.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_services.h"

using namespace racetest;

namespace {

// Little-endian bytes as the documented file layouts give them; the stream header's version is high byte first.
struct Bytes {
    std::string b;
    void Raw(const char* text, size_t n) { b.append(text, n); }
    void U8(int v) { b.push_back(char(uint8_t(v))); }
    void U16(int v) { U8(v & 255), U8((v >> 8) & 255); }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) U8(int(bits >> (8 * i)));
    }
    void Header(const char* id, int version) {
        Raw(id, 6);
        U8(version >> 8), U8(version & 255);
    }
    void Text(const char* text, size_t n) {
        std::string t(text);
        t.resize(n, '\0');
        b += t;
    }
};

// A setup file written byte by byte from its documented layout (sub-version 2): rear axle on tyre type
// rearTyre, front axle on frontTyre; every value inside its allowed range.
std::string SetupFile(const char* id = "VQSETT", int version = 251, int rearTyre = 2, int frontTyre = 2) {
    Bytes w;
    w.Header(id, version);
    w.U8(2), w.U8(0), w.U8(0), w.U8(0);       // sub-version
    w.U8(0x80), w.U8(0), w.U8(50), w.U8(0);   // current format, A1, added-mass position, A3
    w.F32(2400.0f);                           // brake torque
    for (int v : {5, 7, 20, 10, 30, 60, 62, 0, 0, 8, 0, 50}) w.U8(v);  // bytes 8 to 19
    w.U16(0);                                 // gear 7
    w.U16(9000);                              // final drive
    for (int g : {30000, 22000, 17000, 14000, 12000, 0}) w.U16(g);
    w.U8(0), w.U8(0), w.U8(80), w.U8(10);     // driver animation, body option, traction control
    for (int tyre : {rearTyre, frontTyre}) {
        for (float f : {-0.05f, 50000.0f, 3000.0f, 4000.0f, 20000.0f, 0.0f}) w.F32(f);
        for (int v : {9, 0, tyre, 70, 40, 41, 0, 0, 1, 10, 25, 25}) w.U8(v);  // bytes 24 to 35
        w.U16(200), w.U16(190);               // pressures, kPa
    }
    return w.b;
}

// A colour file from its documented layout: ID, version, the name, eight colours of four bytes.
std::string ColourFile(const char* name, const char* id = "QZTCFG", int version = 251) {
    Bytes w;
    w.Header(id, version);
    w.Text(name, 16);
    for (int i = 0; i < 8; ++i) w.U8(20 + i), w.U8(40), w.U8(i == 0 ? 200 : 60), w.U8(7);
    return w.b;
}

void ExpectTheWrittenSetup(const CarSetup& s) {
    EXPECT_EQ(s.rearWingAngle, 5);
    EXPECT_EQ(s.frontWingAngle, 7);
    EXPECT_EQ(s.addedMass, 20);
    EXPECT_EQ(s.brakeBalance, 62);
    EXPECT_FLOAT_EQ(s.brakeTorque, 2400.0f);
    EXPECT_EQ(s.finalDriveCode, 9000);
    EXPECT_EQ(s.gearCodes[0], 30000);
    EXPECT_EQ(s.gearCodes[4], 12000);
    EXPECT_FLOAT_EQ(s.axles[1].springRate, 50000.0f);
    EXPECT_EQ(s.axles[0].camberRight, 41);
    EXPECT_EQ(s.axles[1].pressureRight, 190);
}

bool IsCleared(const void* record, size_t size) {
    const auto* p = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < size; ++i)
        if (p[i]) return false;
    return true;
}

// A game folder with one car definition from the race content, and the player's files written by the tests.
class ChoiceFiles : public ::testing::Test {
protected:
    static constexpr const char* Code = "ORB";
    void SetUp() override {
        ResetRaceTestState();
        content_ = RaceContentFolder();
        ASSERT_FALSE(content_.empty());
        std::filesystem::create_directories(dir_.File("data/veh"));
        std::filesystem::copy_file(content_ + "/data/veh/ORB.veh", dir_.File("data/veh/ORB.veh"));
        cwd_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(cwd_->Ok());
        SetDefaultAINames();
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
    }
    void TearDown() override {
        cwd_.reset();
        gWorldPtr = nullptr;
        ResetRaceTestState();
    }
    void ChooseSetup(int index, const char* name) {
        gConfig.setupIndex = index;
        std::snprintf(gConfig.setupName, sizeof gConfig.setupName, "%s", name);
    }
    void ChooseColours(int index, const char* name) {
        gConfig.coloursIndex = index;
        std::snprintf(gConfig.coloursName, sizeof gConfig.coloursName, "%s", name);
    }
    TempDir dir_;
    std::string content_;
    std::unique_ptr<ScopedWorkingFolder> cwd_;
};

TEST_F(ChoiceFiles, ANamedSetupFileIsReadAndTheChoiceKept) {
    dir_.Write("data/setups/ORB_Quick.set", SetupFile());
    ChooseSetup(-1, "Quick");
    CarSetup setup;
    std::memset(&setup, 0x5A, sizeof setup);
    EXPECT_EQ(LoadSetupFile(setup, Code), 0);
    ExpectTheWrittenSetup(setup);
    EXPECT_EQ(gConfig.setupIndex, -1);
    EXPECT_STREQ(gConfig.setupName, "Quick");
}

TEST_F(ChoiceFiles, ANamedColourFileIsReadWithItsChannelsKeptInRange) {
    dir_.Write("data/colours/ORB_Red.col", ColourFile("Red"));
    ChooseColours(-1, "Red");
    ColourConfig colours;
    EXPECT_EQ(LoadColourFile(colours, Code), 0);
    EXPECT_STREQ(colours.name, "Red");
    EXPECT_EQ(colours.colours[3][0], 23);
    EXPECT_EQ(colours.colours[3][2], 60);
    EXPECT_EQ(colours.colours[0][2], 160);  // 200 is above the 160 a colour file may hold
    EXPECT_EQ(colours.colours[5][3], 7);    // the fourth byte as it was
    EXPECT_EQ(gConfig.coloursIndex, -1);
}

TEST_F(ChoiceFiles, SetupFilesThatCannotBeUsedTurnTheChoiceIntoBuiltInSetupZero) {
    // Files a bad name would reach if it were put into the path as it stands.
    std::filesystem::create_directories(dir_.File("data/setups/ORB_x"));
    std::filesystem::create_directories(dir_.File("data/setups/ORB_.."));
    dir_.Write("data/setups/ORB_x/y.set", SetupFile());
    dir_.Write("data/setups/ORB_../Good.set", SetupFile());
    dir_.Write("data/setups/ORB_Foreign.set", SetupFile("QZTCFG"));
    dir_.Write("data/setups/ORB_Old.set", SetupFile("VQSETT", 247));
    dir_.Write("data/setups/ORB_Later.set", SetupFile("VQSETT", 252));
    dir_.Write("data/setups/ORB_Cut.set", SetupFile().substr(0, 100));
    for (const char* name : {"Missing", "x/y", "../Good", "Foreign", "Old", "Later", "Cut"}) {
        SCOPED_TRACE(name);
        ChooseSetup(-1, name);
        CarSetup setup;
        std::memset(&setup, 0x5A, sizeof setup);
        EXPECT_EQ(LoadSetupFile(setup, Code), 1);
        EXPECT_TRUE(IsCleared(&setup, sizeof setup));
        EXPECT_EQ(gConfig.setupIndex, 0);
        EXPECT_STREQ(gConfig.setupName, "");
    }
}

TEST_F(ChoiceFiles, ColourFilesThatCannotBeUsedTurnTheChoiceIntoBuiltInColoursZero) {
    std::filesystem::create_directories(dir_.File("data/colours/ORB_x"));
    dir_.Write("data/colours/ORB_x/y.col", ColourFile("y"));
    dir_.Write("data/colours/ORB_Foreign.col", ColourFile("Foreign", "VQSETT"));
    dir_.Write("data/colours/ORB_Later.col", ColourFile("Later", "QZTCFG", 252));
    dir_.Write("data/colours/ORB_Cut.col", ColourFile("Cut").substr(0, 30));
    for (const char* name : {"Missing", "x/y", "..", "Foreign", "Later", "Cut"}) {
        SCOPED_TRACE(name);
        ChooseColours(-1, name);
        ColourConfig colours;
        std::memset(static_cast<void*>(&colours), 0x5A, sizeof colours);
        EXPECT_EQ(LoadColourFile(colours, Code), 1);
        EXPECT_TRUE(IsCleared(&colours, sizeof colours));
        EXPECT_EQ(gConfig.coloursIndex, 0);
        EXPECT_STREQ(gConfig.coloursName, "");
    }
}

TEST_F(ChoiceFiles, ABuiltInChoiceOrNoCarCodeReadsNothing) {
    dir_.Write("data/setups/ORB_Quick.set", SetupFile());
    CarSetup setup;
    std::memset(&setup, 0x5A, sizeof setup);
    ChooseSetup(2, "Quick");
    EXPECT_EQ(LoadSetupFile(setup, Code), 0);
    EXPECT_TRUE(IsCleared(&setup, sizeof setup));
    EXPECT_EQ(gConfig.setupIndex, 2);
    // No car: the named choice becomes built-in 0 without counting as a failure.
    ChooseSetup(-1, "Quick");
    std::memset(&setup, 0x5A, sizeof setup);
    EXPECT_EQ(LoadSetupFile(setup, nullptr), 0);
    EXPECT_TRUE(IsCleared(&setup, sizeof setup));
    EXPECT_EQ(gConfig.setupIndex, 0);
    EXPECT_STREQ(gConfig.setupName, "");
    ChooseColours(-1, "Red");
    ColourConfig colours;
    EXPECT_EQ(LoadColourFile(colours, ""), 0);
    EXPECT_EQ(gConfig.coloursIndex, 0);
    EXPECT_STREQ(gConfig.coloursName, "");
}

TEST_F(ChoiceFiles, APlayerBlockTakesTheNamedFilesAndTheSkinFlagFollowsTheSkinPicture) {
    dir_.Write("data/setups/ORB_Quick.set", SetupFile());
    dir_.Write("data/colours/ORB_Red.col", ColourFile("Red"));
    ChooseSetup(-1, "Quick");
    ChooseColours(-1, "Red");
    PlayerCarBlock block;
    FillPlayerCarBlock(block, CarModels[0].name);
    EXPECT_STREQ(block.carName, CarModels[0].name);
    ExpectTheWrittenSetup(block.setup);
    EXPECT_STREQ(block.colours.name, "Red");
    EXPECT_EQ(block.carSkinFlag, 0u);  // no picture of that skin
    dir_.Write("data/skins/ORB_Red.jpg", "picture");
    FillPlayerCarBlock(block, CarModels[0].name);
    EXPECT_NE(block.carSkinFlag, 0u);
}

TEST_F(ChoiceFiles, APlayerBlockWithBuiltInChoicesCopiesTheCarsOwnSetupAndColours) {
    std::unique_ptr<Car> car = CreateDisplayCar(Code);
    ASSERT_TRUE(car);
    ASSERT_FALSE(car->definition.setups.empty());
    ASSERT_FALSE(car->definition.colourConfigs.empty());
    const int colourSets = int(car->definition.colourConfigs.size());
    // An index the car does not have falls back to setup 0; colour sets count round.
    ChooseSetup(int(car->definition.setups.size()), "");
    ChooseColours(colourSets + 0, "");
    PlayerCarBlock block;
    FillPlayerCarBlock(block, CarModels[0].name);
    EXPECT_EQ(std::memcmp(&block.setup, &car->definition.setups[0].setup, sizeof block.setup), 0);
    EXPECT_EQ(std::memcmp(&block.colours, &car->definition.colourConfigs[0], sizeof block.colours), 0);
    EXPECT_EQ(block.carSkinFlag, 0u);  // the built-in "DEFAULT" colours
    // A named setup that is missing falls back to the built-in one for the block as well.
    ChooseSetup(-1, "Gone");
    FillPlayerCarBlock(block, CarModels[0].name);
    EXPECT_EQ(std::memcmp(&block.setup, &car->definition.setups[0].setup, sizeof block.setup), 0);
    EXPECT_EQ(gConfig.setupIndex, 0);
}

TEST_F(ChoiceFiles, AnAIBlockUsesBuiltInSetupsAndItsOwnColourFileAndLeavesTheProfileAlone) {
    std::unique_ptr<Car> car = CreateDisplayCar(Code);
    ASSERT_TRUE(car);
    const int ai = 3;
    const std::string aiName = gAINames[ai].name;
    ASSERT_LT(aiName.size(), 16u);
    dir_.Write("data/setups/ORB_Quick.set", SetupFile());
    dir_.Write("data/colours/ORB_Red.col", ColourFile("Red"));
    dir_.Write("data/colours/ORB_" + aiName + ".col", ColourFile("AIColours"));
    struct Case {
        const char* what;
        bool usePlayerSetup, usePlayerColours, selectedCar, aiFile;
        bool wantPlayerSetup;
        const char* wantColours;  // name of the colours taken; "" for the car's built-in set of the AI's place
    } cases[] = {
        {"another car", true, true, false, true, false, "AIColours"},
        {"the selected car with the player's choices", true, true, true, false, true, "Red"},
        {"the AI's own colour file wins", true, true, true, true, true, "AIColours"},
        {"player's choices off", false, false, true, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gConfig.aiUsePlySetup = c.usePlayerSetup;
        gConfig.aiUsePlyColours = c.usePlayerColours;
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", c.selectedCar ? CarModels[0].name : "");
        const std::string aiFile = dir_.File("data/colours/ORB_" + aiName + ".col");
        if (!c.aiFile) std::filesystem::remove(aiFile);
        ChooseSetup(-1, "Quick");
        ChooseColours(-1, "Red");
        PlayerCarBlock block;
        FillAICarBlock(block, ai, CarModels[0].name);
        if (c.wantPlayerSetup)
            ExpectTheWrittenSetup(block.setup);
        else
            EXPECT_EQ(std::memcmp(&block.setup, &car->definition.setups[0].setup, sizeof block.setup), 0);
        if (c.wantColours[0])
            EXPECT_STREQ(block.colours.name, c.wantColours);
        else  // the car's built-in set of the AI's place, the last one when the car has fewer
            EXPECT_EQ(std::memcmp(&block.colours,
                                  &car->definition.colourConfigs[std::min<size_t>(ai, car->definition.colourConfigs.size() - 1)],
                                  sizeof block.colours),
                      0);
        EXPECT_EQ(gConfig.setupIndex, -1);
        EXPECT_STREQ(gConfig.setupName, "Quick");
        EXPECT_EQ(gConfig.coloursIndex, -1);
        EXPECT_STREQ(gConfig.coloursName, "Red");
        dir_.Write("data/colours/ORB_" + aiName + ".col", ColourFile("AIColours"));
    }
}

TEST_F(ChoiceFiles, AnAIOnATrackWithAPathTakesTheWingsOfItsKnowledgeOrSaysItHasNone) {
    World world;
    TrackPath path;
    path.nodes.resize(40);
    path.roadFraction = 1.0f;
    world.racePath = world.pathWithNodes = world.lapPath = &path;
    gWorldPtr = &world;
    gConfig.aiUsePlySetup = 0;
    PlayerCarBlock block;
    FillAICarBlock(block, 0, CarModels[0].name);
    bool reported = false;
    for (const std::string& m : gRecorder.messages) reported |= m.rfind("Could not load AI path info : data/knw/", 0) == 0;
    EXPECT_TRUE(reported);
    world.racePath = world.pathWithNodes = world.lapPath = nullptr;
}

// What the check queued to the packet loop.
class PacketLog : public RaceNet {
public:
    void QueueGamePacket(const uint8_t* packet, int length) override {
        packets.emplace_back(packet, packet + length);
    }
    std::vector<std::vector<uint8_t>> packets;
};

class TrackCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        InstallRaceNet(&net_);
        path_.nodes.resize(100);
        world_.racePath = world_.pathWithNodes = world_.lapPath = &path_;
        world_.startPositionCount = 8;
        gWorldPtr = &world_;
        CreateRace();
    }
    void TearDown() override {
        world_.racePath = world_.pathWithNodes = world_.lapPath = nullptr;
        gWorldPtr = nullptr;
        InstallRaceNet(nullptr);
        ResetRaceTestState();
    }
    int Add(uint8_t kind, int car, int rearTyre, int frontTyre) {
        PlayerRecord r = {};
        std::snprintf(r.name, sizeof r.name, "P%d", gRace->playerCount + 1);
        r.kind = kind;
        r.playerId = uint8_t(gRace->playerCount + 1);
        const int slot = AddPlayerSlot(*gRace, r);
        PlayerCarBlock& b = gRace->slots[slot].carBlock;
        std::snprintf(b.carName, sizeof b.carName, "%s", CarModels[car].name);
        b.setup.axles[0].tyreType = uint8_t(rearTyre);
        b.setup.axles[1].tyreType = uint8_t(frontTyre);
        return slot;
    }
    World world_;
    TrackPath path_;
    PacketLog net_;
};

constexpr int RoadTyre = 2, RoughTyre = 6;

TEST_F(TrackCheck, TyresThatDoNotSuitTheSurfaceAreWarnedOf) {
    struct Case {
        float roadFraction;  // below 0.7: a rough track
        int variant;
        int rear, front;
        const char* want;    // nullptr: no warning
    } cases[] = {
        {0.3f, 0, RoadTyre, RoadTyre, RoadTyresOnRoughText},
        {0.3f, 0, RoughTyre, RoadTyre, nullptr},
        {0.3f, 0, RoughTyre, 7, nullptr},
        {0.9f, 0, RoughTyre, 7, RoughTyresOnRoadText},
        {0.9f, 0, RoughTyre, RoadTyre, nullptr},
        {0.9f, 0, RoadTyre, RoadTyre, nullptr},
        {0.3f, 2, RoadTyre, RoadTyre, nullptr},  // the open variant is not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roadFraction << " " << c.variant << " " << c.rear << c.front);
        gRecorder.messages.clear();
        while (gRace->playerCount) RemovePlayer(*gRace, 0);
        path_.roadFraction = c.roadFraction;
        world_.variantFlags = c.variant;
        Add(LocalHuman, 0, c.rear, c.front);
        CheckPlayersForTrack(*gRace);
        if (c.want)
            EXPECT_EQ(gRecorder.messages, std::vector<std::string>{c.want});
        else
            EXPECT_TRUE(gRecorder.messages.empty());
    }
}

TEST_F(TrackCheck, OnlyCarsOnThePlayersSetupAreCheckedAndTheLastWarningCounts) {
    path_.roadFraction = 0.3f;
    gConfig.aiUsePlySetup = 1;
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[1].name);
    Add(LocalAI, 0, RoadTyre, RoadTyre);     // another car: its own setup, not checked
    Add(RemoteHuman, 0, RoadTyre, RoadTyre); // not this computer's
    CheckPlayersForTrack(*gRace);
    EXPECT_TRUE(gRecorder.messages.empty());
    Add(LocalAI, 1, RoadTyre, RoadTyre);     // the selected car on the player's setup
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRecorder.messages, std::vector<std::string>{RoadTyresOnRoughText});
}

TEST_F(TrackCheck, LocalAIsAreTakenOutOfARoughTrackTheirCarCannotDriveOrHaveTheirBlockRenewed) {
    ASSERT_TRUE(CarModels[0].offRoad);
    ASSERT_FALSE(CarModels[6].offRoad);
    path_.roadFraction = 0.3f;
    gConfig.aiUsePlySetup = 0;
    Add(LocalAI, 6, RoughTyre, RoughTyre);   // id 1: a road car on a rough track
    Add(LocalAI, 0, RoughTyre, RoughTyre);   // id 2: may go off road
    Add(LocalHuman, 6, RoughTyre, RoughTyre);
    Add(RemoteAI, 6, RoughTyre, RoughTyre);
    CheckPlayersForTrack(*gRace);
    const std::vector<std::vector<uint8_t>> want = {{11, 0, 1, 0}, {86, 2, 0, 0}};
    EXPECT_EQ(net_.packets, want);
    // On a road track nobody is taken out; with the player's setup in use nothing is renewed.
    net_.packets.clear();
    path_.roadFraction = 0.9f;
    gConfig.aiUsePlySetup = 1;
    CheckPlayersForTrack(*gRace);
    EXPECT_TRUE(net_.packets.empty());
    EXPECT_EQ(gRace->playerCount, 4);
}

TEST_F(TrackCheck, MorePlayersThanGridPlacesRemovesEveryPlayer) {
    path_.roadFraction = 0.9f;
    for (int i = 0; i < 8; ++i) Add(LocalAI, 0, RoadTyre, RoadTyre);
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRace->playerCount, 8);
    // A layout with its own start position has one place.
    world_.layoutRoute.definesStart = true;
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRace->playerCount, 0);
    EXPECT_EQ(gRace->ownPlayerIndex, -1);
    world_.layoutRoute.definesStart = false;
    Add(LocalHuman, 0, RoadTyre, RoadTyre);
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRace->playerCount, 1);
}

TEST_F(TrackCheck, TheRaceLengthFollowsThePath) {
    gRace->raceLength = 250;
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRace->raceLength, MaxRaceLengthCode);
    world_.lapPath = nullptr;  // an open path: one run from end to end
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRace->raceLength, 1);
    // Without a track nothing changes.
    gWorldPtr = nullptr;
    gRace->raceLength = 7;
    CheckPlayersForTrack(*gRace);
    EXPECT_EQ(gRace->raceLength, 7);
}

// The session's default length (what the setup screen shows and the next race takes) follows every change the
// race's length takes, and is left alone when there is no track to judge the value by.
TEST_F(TrackCheck, TheSessionDefaultLengthFollowsTheRaceLength) {
    const uint8_t kept = gNet->settings.raceLengthCode;
    struct Case {
        bool lapPath;
        int value;
        int want;  // race length code in both places
    } cases[] = {
        {true, 0, 0},      // practice
        {true, 37, 37},    // laps
        {true, 150, 150},  // 600 laps
        {true, 238, 238},  // 48 hours
        {true, 239, 238},  // beyond the last code
        {true, 255, 238},
        {false, 20, 1},    // an open path runs once
        {false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lapPath << " " << c.value);
        world_.lapPath = c.lapPath ? &path_ : nullptr;
        gNet->settings.raceLengthCode = 99;
        SetRaceLength(*gRace, c.value);
        EXPECT_EQ(gRace->raceLength, c.want);
        EXPECT_EQ(gNet->settings.raceLengthCode, c.want);
    }
    gWorldPtr = nullptr;
    gNet->settings.raceLengthCode = 12;
    SetRaceLength(*gRace, 40);
    EXPECT_EQ(gNet->settings.raceLengthCode, 12);
    EXPECT_NE(gRace->raceLength, 40);
    gNet->settings.raceLengthCode = kept;
}


// A race path that is no lap path is driven once: when the world takes such a configuration's path, the hook the
// race installs makes the session's default length and the race's one lap; any other path leaves both alone.
TEST(OneLapPaths, ARacePathWithoutLapsMakesTheRaceOneLap) {
    ResetRaceTestState();
    ResetWorldServices();
    const uint8_t kept = gNet->settings.raceLengthCode;
    struct Case {
        const char* what;
        int configs;
        uint8_t pathFlags;  // 4 race path, 1 lap path
        int variant;        // 2: the open variant
        bool race;
        int raceLength, session;  // after the paths are set (both start at 7)
    } cases[] = {
        {"a race path without laps", 1, 4, 0, true, 1, 1},
        {"the same without a race: the session's default alone", 1, 4, 0, false, -1, 1},
        {"a lap path", 1, 5, 0, true, 7, 7},
        {"a reversible lap path", 1, 4 | 8 | 1, 0, true, 7, 7},
        {"no race path", 1, 0, 0, true, 7, 7},
        {"the open variant has no current paths", 1, 4, 2, true, 7, 7},
        {"no configurations", 0, 4, 0, true, 7, 7},
    };
    InstallOneLapRaceLength();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeRace();
        if (c.race) CreateRace()->raceLength = 7;
        gNet->settings.raceLengthCode = 7;
        World world;
        world.configCount = c.configs;
        world.configs[0].path.flags = c.pathFlags;
        world.variantFlags = c.variant;
        world.SetCurrentPaths();
        if (c.race) {
            EXPECT_EQ(gRace->raceLength, c.raceLength);
        }
        EXPECT_EQ(gNet->settings.raceLengthCode, c.session);
        EXPECT_EQ(world.HasOpenPath(), c.session == 1);
    }
    // Without the race's hook (a world on its own, the track tools) the paths are set and nothing else changes.
    ResetWorldServices();
    CreateRace()->raceLength = 7;
    gNet->settings.raceLengthCode = 7;
    World world;
    world.configCount = 1;
    world.configs[0].path.flags = 4;
    world.SetCurrentPaths();
    EXPECT_TRUE(world.HasOpenPath());
    EXPECT_EQ(gRace->raceLength, 7);
    EXPECT_EQ(gNet->settings.raceLengthCode, 7);
    gNet->settings.raceLengthCode = kept;
    ResetRaceTestState();
}

}  // namespace
