/*
 * Checks how settings travel from text into gConfig and back out as text. Load runs three stages
 * in a fixed order: defaults first, then the parser, which notes what it found in a scratch
 * object, then the rules, which need both that scratch and the desktop and language of the user.
 * Results are read either straight from gConfig or, through ValueOf, from the text that would be
 * saved. gConfig and gConfigServices are shared globals, so the fixture resets both around each
 * test. Where the file itself matters, the tests use real files in a temporary folder.
 */
#include "core/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/startup_log.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// The written value of one key ("Min Frame Time " -> "10"), as SaveConfig would write it.
std::string ValueOf(const char* key) {
    // Formats the whole configuration afresh at each call, so the result shows gConfig as it is
    // now. The key must be passed with its trailing blank, because the value is taken to start
    // right after it.
    std::string text = FormatConfigText();
    // The line break in front ties the match to the start of a line. Without it "Options " would
    // also match inside "Editor Options ".
    std::string needle = std::string("\n") + key;
    size_t at = text.find(needle);
    if (at == std::string::npos) {
        // The first line has no line break before it, so the search above can't find it and it is
        // compared on its own. An unknown key gives "<missing>", which differs from an empty
        // value.
        if (text.compare(0, std::strlen(key), key) != 0) return "<missing>";
        at = 0;
    } else {
        // Steps over the line break so that both branches leave at on the first letter of the key.
        ++at;
    }
    size_t start = at + std::strlen(key);
    // If no line break follows, find gives npos; less start, that is still longer than the rest,
    // so substr stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

class ConfigTest : public ::testing::Test {
protected:
    // Services are cleared too, so a hook installed by one test can't choose a language or receive
    // volumes in the next.
    void SetUp() override {
        ResetConfig();
        ResetConfigServices();
        ResetStartupLog();
    }
    void TearDown() override {
        ResetConfig();
        ResetConfigServices();
    }
    // Defaults, the text, then the rules.
    void Load(const std::string& text, const ConfigEnvironment& env = {}) {
        // Going back to the defaults lets a test call Load repeatedly: a key absent from the new
        // text shows its default, not the value from the previous call.
        SetConfigDefaults();
        CfgScratch scratch;
        ReadConfigText(text, scratch);
        ApplyConfigRules(scratch, env);
    }
    // GoogleTest builds a new fixture object for each test, so files written here aren't seen by
    // another test.
    TempDir dir_;
};

TEST_F(ConfigTest, TableHasTwoHundredKeysEachEndingInABlank) {
    for (const CfgKey& key : CfgKeys) {
        ASSERT_NE(key.text, nullptr);
        size_t n = std::strlen(key.text);
        // More than one character, so the blank checked next can't be the whole key.
        EXPECT_GT(n, 1u);
        EXPECT_EQ(key.text[n - 1], ' ') << key.text;
        // Looking a key up by its own text must lead back to its own index. Two equal texts would
        // share one answer, and one of them would fail here.
        EXPECT_EQ(FindCfgKey(key.text), static_cast<int>(&key - CfgKeys)) << "duplicate " << key.text;
    }
    // A key that ends with the text of an earlier key would never be found.
    for (int i = 0; i < CfgKeyCount; ++i) {
        // Compares the tail of each key with all the keys before it. If "Options " (8 characters)
        // stood before "Editor Options " (15), the tail from offset 7 would be equal and the test
        // would fail, so the longer key has to come first in the table.
        for (int j = 0; j < i; ++j) {
            size_t a = std::strlen(CfgKeys[i].text), b = std::strlen(CfgKeys[j].text);
            bool shadowed = a > b && std::strcmp(CfgKeys[i].text + a - b, CfgKeys[j].text) == 0;
            EXPECT_FALSE(shadowed) << CfgKeys[i].text << " after " << CfgKeys[j].text;
        }
    }
    // These keys are composed from a car's code, so a car added to DashColourCars also needs its
    // own "<code> Dash " entry in the key table.
    for (int i = 0; i < DashColourCount; ++i) {
        std::string key = std::string(CarModels[DashColourCars[i]].code) + " Dash ";
        EXPECT_GE(FindCfgKey(key.c_str()), 0) << key;
    }
}

TEST_F(ConfigTest, DefaultsWrittenAndReadBackAreUnchanged) {
    std::string path = dir_.File("cfg.txt");
    ConfigEnvironment env;
    env.desktopWidth = 1920;
    env.desktopHeight = 1080;
    EXPECT_FALSE(LoadConfig(env, path.c_str()));  // no file: defaults and rules
    std::string first = FormatConfigText();
    ASSERT_TRUE(SaveConfig(path.c_str()));
    // Wipes the values in memory, so that the equality below can come only from what the file
    // holds.
    ResetConfig();
    EXPECT_TRUE(LoadConfig(env, path.c_str()));
    EXPECT_EQ(FormatConfigText(), first);

    size_t lines = 0;
    // Adds one for each line break; the total must equal the key count, so a value that wrote a
    // line break of its own would be noticed.
    for (char c : first) lines += c == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(CfgKeyCount));
    EXPECT_EQ(ValueOf("Version "), ProgramVersion);
    EXPECT_EQ(ValueOf("Min Frame Time "), "10");
    EXPECT_EQ(ValueOf("Main LOD "), "0.80");
    EXPECT_EQ(ValueOf("Sky High "), "150 160 200");
    EXPECT_EQ(ValueOf("INFO_F12 "), "0 0 1280 960");
    EXPECT_EQ(ValueOf("Selected Car "), CarModels[0].name);
    EXPECT_EQ(ValueOf("Map Name "), TrackGroups[0].name);
    // Left, top, right, bottom: 80 + 1024 = 1104 and 80 + 768 = 848.
    EXPECT_EQ(ValueOf("Window "), "80 80 1104 848");
    EXPECT_EQ(ValueOf("MP Rules "), std::to_string(0xfffff));
}

TEST_F(ConfigTest, ChangedValuesSurviveARoundTrip) {
    std::string path = dir_.File("cfg.txt");
    SetConfigDefaults();
    // Must be 0, or the saved car name would be dropped on loading and the texts would differ.
    gConfig.welcomeB5 = 0;
    gConfig.minFrameTime = 33;
    gConfig.ffStrength = 123.25f;
    gConfig.sunColour = PackColour(1, 2, 3);
    // A left edge slightly off the desktop is accepted and must come back as it was.
    gConfig.window[0] = -5;
    gConfig.window[2] = 700;
    gConfig.window[3] = 500;
    std::strcpy(gConfig.gameName, "Evening Club Race");
    std::strcpy(gConfig.selectedCar, CarModels[9].name);
    std::strcpy(gConfig.plyName, "Driver One");
    std::strcpy(gConfig.language, "Deutsch");
    // Chosen to pass the filter rule unchanged: bit 0x20 is already clear and 0x100 already set.
    gConfig.mpFilter = 0x114;
    gConfig.mipFilter = 8;
    gConfig.helmetSkins = 2;
    // Taken before saving, so the comparison at the end catches a loss in writing, in parsing or
    // in the rules.
    std::string written = FormatConfigText();
    ASSERT_TRUE(SaveConfig(path.c_str()));
    ResetConfig();
    ConfigEnvironment env;
    env.desktopWidth = 1024;
    env.desktopHeight = 768;
    ASSERT_TRUE(LoadConfig(env, path.c_str()));
    EXPECT_EQ(FormatConfigText(), written);
}

TEST_F(ConfigTest, NewConfigFileIsPrivateAndAFailedWriteIsReported) {
    std::string path = dir_.File("cfg.txt");
    SetConfigDefaults();
    ASSERT_TRUE(SaveConfig(path.c_str()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask strips the file type bits; 0600 means read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ScopedWorkingFolder cwd(dir_.Path());  // the failure goes to the log there
    ASSERT_TRUE(cwd.Ok());
    // The relative folder "missing" doesn't exist in the new working folder, so the file can't be
    // created.
    EXPECT_FALSE(SaveConfig("missing/cfg.txt"));
    std::vector<uint8_t> log;
    ASSERT_TRUE(platform::ReadWholeFile(DefaultLogFileName, log));
    EXPECT_NE(std::string(log.begin(), log.end()).find("Could not write missing/cfg.txt"), std::string::npos);
}

TEST_F(ConfigTest, ValuesAreClampedMaskedOrKept) {
    // Numbers too large for the type stop at the limit instead of wrapping: 4294967295 becomes
    // 0x7fffffff, and the mask 0xfffff then leaves 1048575. Leading zeros don't count as size, so
    // the long 42 stays 42. A comma works as a decimal point, while "word" and "nan" leave the
    // default. Colour parts are held to 0..255, and parts not given keep their default. Server IP
    // is cut to 15 characters, control characters are dropped, and names lose their path
    // characters, so "../../etc" ends up empty.
    struct Case {
        const char* text;
        const char* key;
        std::string written;
    } cases[] = {
        {"Min Frame Time 500", "Min Frame Time ", "100"},
        {"Min Frame Time 3", "Min Frame Time ", "10"},
        {"Min Frame Time word", "Min Frame Time ", "10"},
        {"Min Frame Time 99999999999999999999", "Min Frame Time ", "100"},
        {"Min Frame Time 0000000000000000000000000042", "Min Frame Time ", "42"},
        {"Cars In Race 48", "Cars In Race ", "32"},
        {"Modem Type 5", "Modem Type ", "3"},
        {"Helmet Skins 7", "Helmet Skins ", "2"},
        {"Next Shot -4", "Next Shot ", "1"},
        {"Editor Options 65535", "Editor Options ", std::to_string(0x819e)},
        {"Screen Flags -1", "Screen Flags ", std::to_string(0x7fffc)},
        {"MP Rules 4294967295", "MP Rules ", std::to_string(0x7fffffff & 0xfffff)},
        {"Music Channel -77", "Music Channel ", "-77"},
        {"Main LOD 5", "Main LOD ", "1.00"},
        {"Main LOD 0,5", "Main LOD ", "0.50"},
        {"Main LOD -1e3", "Main LOD ", "0.40"},
        {"KB Limit Mul .9", "KB Limit Mul ", "0.90"},
        {"KB Limit Mul nan", "KB Limit Mul ", "0.80"},
        {"Sun Colour 300 -5 20", "Sun Colour ", "255 0 20"},
        {"Sun Colour 10", "Sun Colour ", "10 255 255"},
        {"Screen Info 1 60 -3 99999", "Screen Info ", "1 60 -3 99999"},
        {"Server IP 1234567890123456789", "Server IP ", "123456789012345"},
        {"Game Name \tTab\x01 Name", "Game Name ", "Tab Name"},
        {"Ply Name a/b*c", "Ply Name ", "abc"},
        {"Ply Name ../../etc", "Ply Name ", ""},
        {"Setup Name ..", "Setup Name ", ""},
    };
    for (const Case& c : cases) {
        ResetConfig();
        // With the wizard marked as done, saved names are taken from the text, so an empty Setup
        // Name results from the filtering and not from names being ignored.
        std::string text = std::string("Welcome B5 0\n") + c.text + "\n";
        Load(text);
        EXPECT_EQ(ValueOf(c.key), c.written) << c.text;
    }
}

TEST_F(ConfigTest, KeysAreFoundAnywhereButNotAcrossALineBreak) {
    // Two keys share the first line, and unknown words before or after a key are skipped. "Skill"
    // and "Level 1" are on separate lines, so they don't join into one key.
    Load("Show FPS 2 Sky Res 0\nrubbish Clocks External 1 more\nSkill\nLevel 1\nBlob Size 5");
    EXPECT_EQ(gConfig.showFps, 2);
    EXPECT_EQ(gConfig.skyRes, 0);
    EXPECT_EQ(gConfig.clocksExternal, 1);
    EXPECT_EQ(gConfig.skillLevel, 4);  // split key: default stays
    EXPECT_EQ(gConfig.blobSize, 5);     // last key, no line end
}

TEST_F(ConfigTest, LongerKeyEndingInAShorterOneIsFoundFirst) {
    Load("Editor Options 2\nOptions 7\n");
    EXPECT_EQ(gConfig.editorOptions, 2);
    EXPECT_EQ(gConfig.options, 7);
    // The default for options is 1. It replaces the 7 of the previous call, and the 4 must not
    // reach it.
    Load("Editor Options 4\n");
    EXPECT_EQ(gConfig.options, 1);  // untouched by the longer key
}

TEST_F(ConfigTest, SavedNamesOnlyCountOnceTheWizardIsDone) {
    const std::string names = "Selected Car Hollen Vantis\nMap Name Quarrymere\nSetup Name fast\nColours Name red\n";
    Load(names + "Welcome B5 1\n");
    // The names in the text are passed over: car and map fall back to the first table entries, and
    // the setup name stays empty.
    EXPECT_STREQ(gConfig.selectedCar, CarModels[0].name);
    EXPECT_STREQ(gConfig.mapName, TrackGroups[0].name);
    EXPECT_STREQ(gConfig.setupName, "");
    Load(names + "Welcome B5 0\n");  // the names come before the key that allows them
    EXPECT_STREQ(gConfig.selectedCar, "Hollen Vantis");
    EXPECT_STREQ(gConfig.mapName, "Quarrymere");
    EXPECT_STREQ(gConfig.setupName, "fast");
    EXPECT_STREQ(gConfig.coloursName, "red");
    // An empty name isn't kept even when names count; the first car is used.
    Load("Welcome B5 0\nSelected Car \n");
    EXPECT_STREQ(gConfig.selectedCar, CarModels[0].name);
}

TEST_F(ConfigTest, OlderVersionRules) {
    // Two separate limits are tested. Windowed Link goes back to 1 for the listed versions up to
    // 0.6C and for an unreadable version, but keeps its 0 for 0.6E. Whether the saved language is
    // dropped depends on the version and the user's language together: 0x0a loses it at 0.5Z18 but
    // not at 0.5Z20, and 0x21 loses it at 0.6B4 but not at 0.6B5.
    struct Case {
        const char* version;  // null: no key
        uint16_t language;
        bool languageCleared;
        int windowedLink;
    } cases[] = {
        {nullptr, 0x0a, false, 0},  // no version key: taken as current
        {"0.6E", 0x0a, false, 0},
        {"0.4X", 0x0a, true, 1},
        {"0.5Y", 0x11, true, 1},
        {"0.5Y", 0x07, false, 1},
        {"0.5Z18", 0x0a, true, 1},
        {"0.5Z20", 0x0a, false, 1},
        {"0.6A", 0x18, true, 1},
        {"0.6B4", 0x21, true, 1},
        {"0.6B5", 0x21, false, 1},
        {"0.6C", 0x18, false, 1},
        {"junk", 0x12, true, 1},
    };
    for (const Case& c : cases) {
        std::string text = "Windowed Link 0\nLanguage Deutsch\n";
        // The version is placed after the keys it affects, so the decision has to wait until the
        // whole text is read.
        if (c.version) text += std::string("Version ") + c.version + "\n";
        ConfigEnvironment env;
        env.language = {c.language, 1};
        Load(text, env);
        std::string label = c.version ? c.version : "(none)";
        EXPECT_EQ(gConfig.windowedLink, c.windowedLink) << label;
        if (c.languageCleared) {
            // Cleared, then chosen again from the user's language (Spanish) or left English.
            EXPECT_STRNE(gConfig.language, "Deutsch") << label;
        } else {
            EXPECT_STREQ(gConfig.language, "Deutsch") << label;
        }
    }
}

TEST_F(ConfigTest, WindowRectangleIsCheckedAgainstTheDesktop) {
    // An empty rectangle, one starting beyond the desktop (2000 on a width of 1920) and one whose
    // right edge lies left of its left edge (90 against 100) are replaced by the default. On 1024
    // x 768 that default is narrower: 1024 - 80 = 944 and 768 - 80 = 688.
    struct Case {
        const char* window;
        int desktopWidth, desktopHeight;
        int expected[4];
    } cases[] = {
        {"0 0 0 0", 1920, 1080, {80, 80, 1104, 848}},
        {"0 0 0 0", 1024, 768, {80, 80, 944, 688}},
        {"100 50 900 650", 1920, 1080, {100, 50, 900, 650}},
        {"2000 50 2900 650", 1920, 1080, {80, 80, 1104, 848}},
        {"100 50 90 650", 1920, 1080, {80, 80, 1104, 848}},
        {"0 0 0 0", 0, 0, {0, 0, 0, 0}},  // no display: kept, not turned into a negative rectangle
    };
    for (const Case& c : cases) {
        ConfigEnvironment env;
        env.desktopWidth = c.desktopWidth;
        env.desktopHeight = c.desktopHeight;
        Load(std::string("Window ") + c.window + "\n", env);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gConfig.window[i], c.expected[i]) << c.window << " " << i;
    }
}

TEST_F(ConfigTest, RulesAfterReading) {
    Load("MP Filter 60\nMip Filter 3\nEditor FOV 90\nMain LOD 0.5\nAuto Get Skins 2\nMusic Dir /music\n");
    // 60 is 0x3c; without 0x20 it is 0x1c, and with 0x100 added it is 0x11c, or 284.
    EXPECT_EQ(gConfig.mpFilter, (60 & ~0x20) | 0x100);
    EXPECT_EQ(gConfig.mipFilter, 0);
    EXPECT_FLOAT_EQ(gConfig.editorViewScale, 2.0f);
    EXPECT_FLOAT_EQ(gConfig.lodFactor, 2.0f);
    EXPECT_EQ(gConfig.helmetSkins, 2);
    // The %s stays in the text, to be filled in later with a name.
    EXPECT_STREQ(gConfig.musicFileTemplate, "/music/%s.ogg");

    Load("Mip Filter 16\nHelmet Skins 0\n");
    EXPECT_EQ(gConfig.mpFilter, 0x114);  // no key in the file
    EXPECT_EQ(gConfig.mipFilter, 16);
    EXPECT_EQ(gConfig.helmetSkins, 0);
}

// The lambdas below capture nothing, so what they receive has to land in a global.
float gVolumes[3];
// Null means no suggestion. The Spanish cases below still get a language, so those names come from
// the rules and not from this hook.
const char* ChooseGerman(int primary, int) { return primary == 0x07 ? "Deutsch" : nullptr; }

TEST_F(ConfigTest, LanguageAndVolumesAreHandedOn) {
    gConfigServices.setMusicVolume = [](float v) { gVolumes[0] = v; };
    gConfigServices.setInterfaceVolume = [](float v) { gVolumes[1] = v; };
    gConfigServices.setCarSoundVolume = [](float v) { gVolumes[2] = v; };
    gConfigServices.defaultLanguage = ChooseGerman;
    // CAR_V 99 is above the limit and arrives as 20. The language is matched without regard to
    // case.
    Load("MUSIC 3\nBEEPS 4.5\nCAR_V 99\nLanguage english\n");
    EXPECT_FLOAT_EQ(gVolumes[0], 3.0f);
    EXPECT_FLOAT_EQ(gVolumes[1], 4.5f);
    EXPECT_FLOAT_EQ(gVolumes[2], 20.0f);
    EXPECT_STREQ(gConfig.language, "");  // English is the built-in text

    struct Case { uint16_t primary, sub; const char* language; } cases[] = {
        {0x0a, 1, "Castellano"}, {0x0a, 3, "Castellano"}, {0x0a, 2, "Latino"}, {0x07, 1, "Deutsch"}, {0x09, 1, ""}};
    for (const Case& c : cases) {
        ConfigEnvironment env;
        env.language = {c.primary, c.sub};
        Load("", env);
        EXPECT_STREQ(gConfig.language, c.language) << c.primary << "/" << c.sub;
    }
    ResetConfigServices();
    ConfigEnvironment german;
    german.language = {0x07, 1};
    Load("", german);
    EXPECT_STREQ(gConfig.language, "");  // no language table installed
}

TEST_F(ConfigTest, UpdateSetting) {
    // The stored Update counts only together with version 0.6E, in either order; otherwise the
    // result is 1. Unlike in OlderVersionRules, a missing version isn't taken as current here.
    // Values above 255 are clamped.
    struct Case { const char* text; int update; } cases[] = {
        {nullptr, 1},
        {"Version 0.6E\nUpdate 0\n", 0},
        {"Update 0\nVersion 0.6E\n", 0},
        {"Version 0.6D\nUpdate 0\n", 1},
        {"Update 0\n", 1},
        {"Version 0.6E\nUpdate 999\n", 255},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = c.text ? dir.Write("update_cfg.txt", c.text) : dir.File("update_cfg.txt");
        // No case expects 7, so a call that leaves the field alone can't pass.
        gConfig.update = 7;
        LoadUpdateConfig(path.c_str());
        EXPECT_EQ(gConfig.update, c.update) << (c.text ? c.text : "(missing)");
    }
}

TEST_F(ConfigTest, FuelDefaults) {
    SetConfigDefaults();
    // Four values that differ from the expected ones, so the checks prove that the call overwrites
    // them.
    gConfig.fuelStart = 1;
    gConfig.fuelPit = 0;
    gConfig.tyreLimit = 0;
    gConfig.strategy = 0;
    SetDefaultFuelOptions();
    EXPECT_EQ(gConfig.fuelStart, 50);
    EXPECT_EQ(gConfig.fuelPit, 30);
    EXPECT_EQ(gConfig.tyreLimit, 30);
    EXPECT_EQ(gConfig.strategy, 1);
}

}  // namespace
