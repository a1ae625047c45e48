// The options screen: a column of page tabs, step buttons and a back button around one options page at a time
// (audio, screen, graphics, view, display, driver, controls, game, misc). Each page is a screen of its own that
// writes its settings when it closes. The first-start wizard creates the driver and controls pages directly.
#pragma once

#include <cstdint>

#include "interface/file_list.h"
#include "interface/interface_controls.h"
#include "interface/screen.h"

constexpr int OptionsPageCount = 9;
enum OptionsPage : int {
    PageAudio = 1, PageScreen, PageGraphics, PageView, PageDisplay, PageDriver, PageControls, PageGame, PageMisc,
};

struct OptionsScreen {
    Screen head;
    int pageArgument = 0;  // handed to the controls page
    int pendingPage = 0;   // 0 none
};

// The page on screen, 0 while the options screen is closed (the interface overlay level of the screens' state is 1
// while it exists).
struct OptionsState {
    int pageShown = 0;
};
extern OptionsState gOptions;

// Every caller opens the options screen through this one opener and makes the result its child.
Screen* CreateOptionsScreen(Screen* parent, int pageArgument);
Screen* OptionsScreenUpdate(Screen* screen);
void SelectOptionsPage(Screen* screen, ControlWord unused, ControlWord page);
void StepOptionsPage(Screen* screen, ControlWord unused, ControlWord direction);
// True while the driver and controls pages are hidden (a replay plays).
bool OptionsDriverPagesHidden();
// The page after p in the direction (1 next, 0 previous), passing over the hidden pages; p outside 1..9 stays.
int NextOptionsPage(int page, int direction, bool hidden);

// The pages. Each is created as the options screen's child.
Screen* CreateAudioPage(Screen* parent);
Screen* CreateScreenPage(Screen* parent);
Screen* CreateGraphicsPage(Screen* parent);
Screen* CreateViewPage(Screen* parent);
Screen* CreateDisplayPage(Screen* parent);
Screen* CreateDriverPage(Screen* parent, int wizard);
Screen* CreateControlsPage(Screen* parent, int wizard);
Screen* CreateGamePage(Screen* parent);
Screen* CreateMiscPage(Screen* parent);

// Graphics page: the number of anisotropy levels offered (1x, 2x, ...) for the card's maximum.
int MipFilterLevels(int maxAnisotropy);
// Misc page: the limiter's frame time one step towards a lower (0) or higher (1) frame rate.
int StepMaxFrameTime(int frameTime, int direction);

// Interface colours screen (over the display page): the interface area's text entries accept -0.5..0.5 for the
// centre (which 0, 1) and 0.5..1 for the scale (3, 4), a comma counting as the decimal point; the value is rounded
// to hundredths. False, with the bounds, when the value is outside them.
bool ParseInterfaceAreaValue(const char* text, int which, float& value, float& low, float& high);
Screen* CreateInterfaceColoursScreen(Screen* parent);
// The display page's Interface button, moved in so that it stays reachable when the interface area is moved or
// scaled.
void InterfaceButtonPosition(float& x0, float& y0, float& x1, float& y1);

// Audio page: the interface sound buffers are rebuilt this many frames after the last change of their volume.
constexpr int EffectRebuildFrames = 8;
struct AudioPage {
    Screen head;
    int rebuildCountdown = 0;
    char soundStatus[32] = {};
    char musicStatus[32] = {};
    char bufferStatus[32] = {};
};

// Screen page: the display modes of the adapter in use, 25 rows at a time.
constexpr int ScreenPageRows = 25;
struct ScreenPage {
    Screen head;
    int scroll = 0;
    int modeTotal = 0;
    int grouped = 0;
    int entryCount = 0;
    char entryTexts[ScreenPageRows][64] = {};
    char keyTexts[4][64] = {};
    char depthTexts[2][16] = {};
};
// Counts the shown entries (width, height and depth) of the mode list and whether modes differ only in refresh.
struct DisplayModeRecord;
void CountModeGroups(const DisplayModeRecord* modes, int count, int filter, int& entries, int& grouped);
bool ModeShown(const DisplayModeRecord& mode, int filter);
void SelectDisplayMode(Screen* page, ControlWord unused, ControlWord modeNumber);

// A label and a Latin text button in the current row layout's columns.
void AddLabelLatin(Screen* owner, const char* label, float y, const char* text, int value, ControlCallback callback);

// Driver page.
struct DriverPage {
    Screen head;
    int wizard = 0;
    int profileChanged = 0;
    char plate[9] = {};
    char name[24] = {};
    FileList players;
    FileList languages;
    // The profile's byte fields as the rows edit them.
    int driverPosition = 0, speedDisplay = 0, pressureDisplay = 0, brakeHelp = 0, gearShift = 0, autoClutch = 0;
    int clutchField = -1;  // the profile's automatic-clutch field of the selected car's gearbox, -1 none
    int previewModel = -1;  // the profile's model index the preview was set up for
    char settingsTitle[64] = {};
};
extern DriverPage* gDriverPage;
void SelectPlayerFile(Screen* page, ControlWord unused, ControlWord index);
// The driver figure's model a step on (direction 1) or back (0) from index, with wrap-around, passing over the
// models whose flags lack the driver bit unless all are allowed; index (or 0 when it names no model) when no other
// model may be chosen.
int StepModelIndex(const uint32_t* flags, int count, int index, int direction, bool all);
void NewPlayerNameEntered(Screen* page, const char* text, int value);
void RenamePlayerEntered(Screen* page, const char* text, int value);

// Controls page.
constexpr int ControlsTabCount = 6;
constexpr float SteerDisplayScale = 0.78539816f;  // full lock shown as a quarter turn
constexpr float PedalBarsRight = 1.0f, PedalBarsBottom = 0.95f;
struct ControlsPage {
    Screen head;
    float steerAngle = 0;  // the live steering times the display scale, as the dial shows it
    int wizard = 0;
    int tab = 0;
    int pendingButton = -1;
    int pendingKey = -1;
    int pendingAxis = -1;
    uint8_t buttonsAtStart[384] = {};
    uint8_t keysAtStart[262] = {};
    char prompt[128] = {};
    char keyTexts[53][32] = {};
    char buttonTexts[53][32] = {};
    char axisTexts[11][32] = {};
    int gearShift = 0;  // the profile's wheel gear shift mode
    int autoGear = 0;   // the profile's mouse / keyboard auto gear shift
};
bool IsAssignableKey(int code);
// The reserved key's text index (0..12 in the reserved list) for a key code, -1 when the key is not reserved.
int ReservedKeyIndex(int code);
// Centres an axis range on the current reading, keeping the smaller half-range.
void CentreAxisRange(int16_t reading, int16_t& minimum, int16_t& maximum);
// A mouse look speed stepped by 0.1 (or 1 with the right button), kept within 1..20.
float StepLookSpeed(float speed, bool up, bool coarse);
// The function-key message a message control (29..52) edits: CTRL + F1..F12 are messages 8..19, ALT + 20..31.
int KeyMessageOfControl(int control);
