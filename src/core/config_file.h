// Reading and writing cfg.txt and update_cfg.txt.
// Key files are read character by character: the last characters read are kept in a window, and whenever the
// window ends with a key's text (the newest character is then the key's trailing blank) that key's value is
// read from what follows. Line breaks, order and unknown text do not matter; a key split by a line break is
// not recognised. Values outside their range are clamped or masked silently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/config_keys.h"
#include "platform/system/locale.h"

// What the rules after reading need to know of the machine.
struct ConfigEnvironment {
    int desktopWidth = 0;   // 0 when unknown (no display): the saved window is then kept as it is
    int desktopHeight = 0;
    platform::LanguageId language = platform::EnglishUnitedStates;
};

// Where the rules after reading hand values on; each may be null, and that hand-over is then skipped.
// Installed by the sound and interface subsystems.
struct ConfigServices {
    void (*setMusicVolume)(float volume) = nullptr;
    void (*setInterfaceVolume)(float volume) = nullptr;
    void (*setCarSoundVolume)(float volume) = nullptr;
    // The translated language for a user language (not Spanish); null or "" for English.
    const char* (*defaultLanguage)(int primary, int sub) = nullptr;
};
extern ConfigServices gConfigServices;
void ResetConfigServices();

// The window of the last characters read, newest last.
struct KeyWindow {
    static constexpr int Size = 64;
    char chars[Size] = {};
    int count = 0;  // characters held, at most Size
    void Push(char c);
    bool EndsWith(const char* text) const;
};

// Index of the first key (in list order) whose whole text the window ends with, or count when none.
// Only a window whose newest character is a blank can match.
int MatchCfgKey(const KeyWindow& window, const CfgKey* keys, int count);

// What a key file holds besides the values taken straight into their fields.
struct CfgScratch {
    char version[8] = {};
    bool hadVersion = false;
    char selectedCar[32] = {};
    char mapName[32] = {};
    char setupName[16] = {};
    char coloursName[16] = {};
    bool hadMpFilter = false;
};

// Every default of the table, the default car and track, and no full-screen modes chosen.
void SetConfigDefaults();
// Reads cfg.txt text into gConfig (the names and version into the scratch).
void ReadConfigText(std::string_view text, CfgScratch& scratch);
// Takes over the saved names when allowed, then applies the rules after reading.
void ApplyConfigRules(const CfgScratch& scratch, const ConfigEnvironment& env);
// Defaults, the file when it can be read, then the rules. True when the file was read.
bool LoadConfig(const ConfigEnvironment& env, const char* path = "cfg.txt");

// The whole file: each key in table order, its text and value, one line per key.
std::string FormatConfigText();
// Writes cfg.txt atomically; a new file is readable by its owner only (it holds passwords). False, leaving
// the old file as it was, when it cannot be written.
bool SaveConfig(const char* path = "cfg.txt");

// update_cfg.txt: "Update " starts as 1 and stays 1 unless the file's "Version " is this program's.
void LoadUpdateConfig(const char* path = "update_cfg.txt");

void SetDefaultCar();
void SetDefaultFuelOptions();
void SetDefaultTrackSetting();  // first track group, configuration 1, not reversed
