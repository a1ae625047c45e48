/*
 * Checks how player profiles are read, refused, saved and given defaults. ProfileBytes builds file
 * images byte by byte, tests damage or alter them at fixed offsets, and the loader's result is
 * read from the global gProfile. The player is chosen by gConfig.plyName, which becomes the file
 * name under data/misc. The fixture runs each test in a temporary working folder and resets the
 * global profile and configuration around it.
 */
#include "core/player_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/config_file.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// A profile file of the given version written field by field, as older programs wrote them.
std::string ProfileBytes(int version, int choices, uint32_t contentFlags) {
    // The version is stored high byte first, unlike the 32-bit values, which put32 writes low byte
    // first. Byte 7 is therefore the one to change for another version below 256.
    std::string b = std::string("QZTPLY") + char(version >> 8) + char(version & 255);
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i) & 255); };
    // Writes a field of fixed width filled up with zeros. The text must not be longer than n, or
    // the field would grow and shift everything behind it.
    auto text = [&](const char* t, size_t n) { std::string f(n, '\0'); f.replace(0, std::strlen(t), t); b += f; };
    put32(7);                        // reserved
    put32(40);                       // appearance
    b += char(1);                    // option byte
    b += char(1);                    // driver position
    b += std::string("\x02\x00\x00\x00\x05", 5);  // gear-shift settings
    b += std::string(5, '\0');
    b += char(1);                    // brake help 1
    b += char(0);
    b += char(1);                    // km/h
    b += char(0);                    // psi
    b += std::string(256, '\x09');   // lesson results
    put32(contentFlags);
    text("MYHELMET", 16);
    // Exactly 8 characters without a terminator, so tests compare this field with memcmp.
    b += "ShortNam";
    // The number of choices sits at offset 316, and with the 3 filler bytes the first choice
    // starts at 320.
    b += char(choices);
    b += std::string(3, '\0');
    for (int i = 0; i < choices; ++i) {
        // Car 3 is the odd one out, with a skin, an engine and the colour index -1. The other cars
        // carry their own number as index, so a shifted record shows at once.
        put32(static_cast<uint32_t>(i == 3 ? -1 : i));
        text(i == 3 ? "SKIN3" : "", 16);
        if (version >= 6) {
            text(i == 3 ? "ENGINE3" : "", 32);
        } else {
            // Version 5 has 28 other bytes in place of the 32-byte engine name, so its records are
            // 48 bytes long instead of 52.
            b += std::string(28, '\0');
        }
    }
    return b;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cwd_.Ok());
        ResetPlayerProfile();
        SetConfigDefaults();
        platform::CreateFolder("data/misc");
    }
    void TearDown() override {
        ResetPlayerProfile();
        ResetConfig();
    }
    TempDir dir_;
    // Declared after dir_ because it needs the path, and so also destroyed before the folder it
    // points to.
    ScopedWorkingFolder cwd_{dir_.Path()};
};

TEST_F(ProfileTest, FileSizesOfEachVersion) {
    // The part before the choices is 320 bytes. 20 records of 48 bytes make 1280 in all, and 20 of
    // 52 make 1360.
    EXPECT_EQ(ProfileBytes(5, 20, 0).size(), 1280u);
    EXPECT_EQ(ProfileBytes(6, 20, 3).size(), 1360u);
    EXPECT_EQ(ProfileBytes(7, 20, 3).size(), 1360u);
}

TEST_F(ProfileTest, VersionsFiveSixAndSevenLoad) {
    // Bit 0 of the flags admits the engine names and bit 1 the lesson results. Without its bit the
    // data is in the file but is not taken over. The last three gear-shift bytes in the file are
    // 0, 0, 5; versions 5 and 6 end up with 1, 1, 0 instead.
    struct Case { int version; uint32_t flags; bool lessons; bool engines; int gear3, gear4, gear5; } cases[] = {
        {5, 3, false, false, 1, 1, 0},  // the flags word of version 5 counts as 0
        {6, 3, true, true, 1, 1, 0},
        {6, 1, false, true, 1, 1, 0},
        {7, 2, true, false, 0, 0, 5},
        {7, 3, true, true, 0, 0, 5},
    };
    for (const Case& c : cases) {
        dir_.Write("data/misc/Tester.ply", ProfileBytes(c.version, 20, c.flags));
        std::strcpy(gConfig.plyName, "Tester");
        ResetPlayerProfile();
        ASSERT_TRUE(LoadPlayerProfile(false)) << c.version;
        const PlayerProfile& p = gProfile;
        EXPECT_EQ(p.appearance, 40);
        EXPECT_EQ(p.driverPosition, 1);
        EXPECT_EQ(p.gearShift[0], 2);
        EXPECT_EQ(p.gearShift[2], c.gear3) << c.version;
        EXPECT_EQ(p.gearShift[3], c.gear4) << c.version;
        EXPECT_EQ(p.gearShift[4], c.gear5) << c.version;
        EXPECT_EQ(p.lessonResults[100], c.lessons ? 9 : 0) << c.version << " " << c.flags;
        EXPECT_STREQ(p.helmetSkin, "MYHELMET");
        EXPECT_EQ(std::memcmp(p.shortName, "ShortNam", 8), 0);
        EXPECT_EQ(p.cars[3].coloursIndex, -1);
        EXPECT_STREQ(p.cars[3].skinName, "SKIN3");
        EXPECT_STREQ(p.cars[3].engineName, c.engines ? "ENGINE3" : "") << c.version << " " << c.flags;
        EXPECT_EQ(p.cars[19].coloursIndex, 19);
    }
}

TEST_F(ProfileTest, ExtraChoicesAreReadAndDroppedMissingOnesAreDefaults) {
    // The file holds five choices more than the 20 the profile keeps.
    dir_.Write("data/misc/Many.ply", ProfileBytes(7, 25, 3));
    ASSERT_TRUE(LoadPlayerProfileFile("data/misc/Many.ply", gProfile));
    EXPECT_EQ(gProfile.cars[19].coloursIndex, 19);

    // A file with fewer choices leaves the rest at the defaults, not at the previous player's values.
    gProfile.cars[15].coloursIndex = 9;
    gProfile.cars[19].coloursIndex = 9;
    dir_.Write("data/misc/Few.ply", ProfileBytes(7, 10, 3));
    ASSERT_TRUE(LoadPlayerProfileFile("data/misc/Few.ply", gProfile));
    EXPECT_EQ(gProfile.cars[9].coloursIndex, 9);
    EXPECT_EQ(gProfile.cars[15].coloursIndex, 0);
    EXPECT_EQ(gProfile.cars[19].coloursIndex, -1);  // a car with a built-in default skin
}

TEST_F(ProfileTest, BadFilesChangeNothing) {
    std::string good = ProfileBytes(7, 20, 3);
    std::string claimsMore = good;
    claimsMore[316] = char(25);  // 25 choices announced, 20 present
    std::string v4 = ProfileBytes(7, 20, 3);
    v4[7] = 4;
    std::string v8 = ProfileBytes(7, 20, 3);
    v8[7] = 8;
    std::string wrongId = good;
    wrongId[0] = 'X';
    // The first file stops after 700 bytes, in the middle of the eighth choice.
    for (const std::string& bytes : {good.substr(0, 700), claimsMore, v4, v8, wrongId}) {
        dir_.Write("data/misc/Bad.ply", bytes);
        std::strcpy(gConfig.plyName, "Bad");
        ResetPlayerProfile();
        // A value the files do not contain. It has to survive a failed load when the argument is
        // false, while with true the defaults replace it, though the load still reports failure.
        gProfile.appearance = 77;
        EXPECT_FALSE(LoadPlayerProfile(false));
        EXPECT_EQ(gProfile.appearance, 77);
        EXPECT_TRUE(!LoadPlayerProfile(true) && gProfile.appearance == DefaultDriverFigure);
    }
}

// Returned as a string so that whole files can be compared, zero bytes included, and the log can
// be searched.
std::string ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A file the program cannot read may be the player's only copy: saving with the configuration leaves it, the
// log says why it was refused, and only a save the player asks for replaces it.
TEST_F(ProfileTest, RefusedFileIsKeptUntilSavedOnPurpose) {
    std::string later = ProfileBytes(7, 20, 3);
    later[7] = 8;
    std::string cut = ProfileBytes(7, 20, 3).substr(0, 700);
    std::string old = ProfileBytes(7, 20, 3);
    old[7] = 4;
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {{later, "File was created by a later version :"},
                 {cut, "File is damaged :"},
                 {old, "File was created by an earlier version :"}};
    std::strcpy(gConfig.plyName, "Keeper");
    const std::string path = "data/misc/Keeper.ply";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir_.Write(path, c.bytes);
        // Starts each case with an empty log, so the reason found belongs to this case.
        platform::DeletePath("deb.log");
        ResetPlayerProfile();
        EXPECT_FALSE(LoadPlayerProfile(true));
        EXPECT_EQ(gProfile.appearance, DefaultDriverFigure);  // the defaults are used meanwhile
        EXPECT_TRUE(gProfileFile.refused);
        EXPECT_NE(ReadFile("deb.log").find(std::string(c.reason) + " " + path), std::string::npos);

        gProfile.appearance = 50;
        // The save reports success although it leaves the refused file as it was, byte for byte.
        EXPECT_TRUE(SavePlayerProfile());
        EXPECT_EQ(ReadFile(path), c.bytes);

        ASSERT_TRUE(SavePlayerProfile(ProfileSave::OnPurpose));
        EXPECT_FALSE(gProfileFile.refused);
        EXPECT_EQ(ReadFile(path).size(), 1360u);
        ResetPlayerProfile();
        ASSERT_TRUE(LoadPlayerProfile(false));
        EXPECT_EQ(gProfile.appearance, 50);
    }
    // A player without a file is not refused: the defaults are saved at the next save.
    std::strcpy(gConfig.plyName, "Newcomer");
    // The load fails here as well, but there is no file to protect, so the ordinary save may
    // write.
    EXPECT_FALSE(LoadPlayerProfile(true));
    EXPECT_FALSE(gProfileFile.refused);
    EXPECT_TRUE(SavePlayerProfile());
    EXPECT_TRUE(PlayerProfileExists("Newcomer"));
}

TEST_F(ProfileTest, UnsafeNamesInAFileAreDropped) {
    std::string bytes = ProfileBytes(7, 20, 3);
    std::memcpy(&bytes[292], "../../x\0", 8);          // helmet skin
    // The skin name follows the 4-byte colour index: 320 + 3 * 52 + 4 = 480. The zero copied with
    // it ends the name before the rest of the old one. A bad name costs only that name, and the
    // file still loads.
    std::memcpy(&bytes[320 + 3 * 52 + 4], "a/b\0", 4);  // skin of car 3
    dir_.Write("data/misc/Odd.ply", bytes);
    ASSERT_TRUE(LoadPlayerProfileFile("data/misc/Odd.ply", gProfile));
    EXPECT_STREQ(gProfile.helmetSkin, DefaultHelmetSkin);
    EXPECT_STREQ(gProfile.cars[3].skinName, "");
}

TEST_F(ProfileTest, SaveAndLoadBack) {
    EXPECT_FALSE(SavePlayerProfile());  // no player: nothing written
    std::strcpy(gConfig.plyName, "Saver");
    SetPlayerDefaults();
    gProfile.gearShift[4] = 3;
    gProfile.lessonResults[5] = 2;
    std::memcpy(gProfile.shortName, "ABCDEFGH", 8);
    std::strcpy(gProfile.cars[7].engineName, "PQS_tuned");
    ASSERT_TRUE(SavePlayerProfile());
    // The player is found although the name is given in another case than the file's.
    EXPECT_TRUE(PlayerProfileExists("saver"));
    uint64_t size = 0;
    ASSERT_TRUE(platform::GetFileSize("data/misc/Saver.ply", size));
    EXPECT_EQ(size, 1360u);
    PlayerProfile saved = gProfile;
    ResetPlayerProfile();
    ASSERT_TRUE(LoadPlayerProfile(false));
    // Compares the whole structure, so a field lost on the way is noticed even if this test did
    // not set it.
    EXPECT_EQ(std::memcmp(&saved, &gProfile, sizeof(saved)), 0);
    EXPECT_TRUE(DeletePlayerProfile());
    EXPECT_FALSE(PlayerProfileExists("Saver"));
    EXPECT_FALSE(PlayerProfileExists("../Saver"));
}

TEST_F(ProfileTest, DefaultsAndRegionalDefaults) {
    SetPlayerDefaults();
    EXPECT_EQ(gProfile.appearance, DefaultDriverFigure);
    EXPECT_STREQ(gProfile.helmetSkin, DefaultHelmetSkin);
    for (const DefaultCarSkin& d : DefaultCarSkins) {
        EXPECT_EQ(gProfile.cars[d.car].coloursIndex, -1);
        EXPECT_STREQ(gProfile.cars[d.car].skinName, d.skin);
    }
    SetRegionalDefaults({0x07, 1});  // German: driver on the left, km/h, bar
    EXPECT_EQ(gProfile.driverPosition, 1);
    EXPECT_EQ(gProfile.speedDisplay, 1);
    EXPECT_EQ(gProfile.pressureDisplay, 1);
    SetRegionalDefaults({0x09, 2});
    EXPECT_EQ(gProfile.speedDisplay, 0);
}

TEST_F(ProfileTest, CarChoices) {
    std::strcpy(gConfig.selectedCar, "tessaly quorra");
    gProfile.cars[19].coloursIndex = 4;
    std::strcpy(gProfile.cars[19].skinName, "x");
    std::strcpy(gProfile.cars[19].engineName, "y");
    ASSERT_EQ(GetCurrentCarChoice(), &gProfile.cars[19]);
    // The short code finds the same entry as the full name of the selected car.
    EXPECT_EQ(GetCarChoiceByCode("tsq"), &gProfile.cars[19]);
    EXPECT_EQ(GetCarChoiceByCode("ABC"), nullptr);
    // Clears the colour and the skin but leaves the engine, which has a function of its own. The
    // index becomes 0 and not the -1 that this car has by default.
    ClearCarChoice(gProfile.cars[19]);
    EXPECT_EQ(gProfile.cars[19].coloursIndex, 0);
    EXPECT_STREQ(gProfile.cars[19].skinName, "");
    EXPECT_STREQ(gProfile.cars[19].engineName, "y");
    ClearCarChoiceEngine(gProfile.cars[19]);
    EXPECT_STREQ(gProfile.cars[19].engineName, "");
    std::strcpy(gConfig.selectedCar, "unknown");
    EXPECT_EQ(GetCurrentCarChoice(), nullptr);
}

}  // namespace
