// The device life cycle (adapters, modes, depth formats, card_cfg.txt, creation and shut-down) and the mode
// changes and resets the device must survive.
#pragma once

#include <cstdint>

#include "graphics/device_state.h"

struct CardConfig;

int PreinitGraphics(int mixedWish, int depthClass, int adapterIndex);
int EnumerateAdapters(int requestedAdapter);
int ChooseDepthFormat(int ordinal, uint32_t displayFormat);
int CannotGoToWindow();
int InitialiseGraphics();
int CreateGraphicsDevice(void* window, int lockable, int modeIndex);
void BuildPresentParameters(int lockable);
void ReleaseGraphicsResources(int recreateBatches);
void ShutdownGraphics();
void KillGraphics();
bool LoadCardConfigFile(CardConfig& card, const char* path = "card_cfg.txt");
bool SaveCardConfigFile(const CardConfig& card, const char* path = "card_cfg.txt");

// Mode changes and resets.
void ChangeDisplayMode(int width, int height, int modeIndex, int windowed, int multisample);
void ResetGraphicsDevice();
int GoFullScreen(int modeIndex);
int GoToWindow();
int ResizeWindow();
bool TestDeviceLost();
void ReportScreenSize(const char* step);
void ReleaseForReset();
void RestoreAfterReset();

// What the device layer needs of the program around it; the program fills these, tests leave them empty.
struct GraphicsServices {
    bool (*clientSize)(int& width, int& height) = nullptr;  // the main window's client area
    void (*applyWindowStyle)(bool windowed, int width, int height, int refresh) = nullptr;
    void (*raiseWindow)() = nullptr;
    void (*releaseInputDevices)() = nullptr;
    void (*requestDisplayReset)() = nullptr;
    void (*rebuildWorldMeshes)() = nullptr;
    void (*layOutScreens)() = nullptr;
    void (*updateCursorClip)() = nullptr;
    void (*sleepMs)(int ms) = nullptr;
    void (*log)(const char* text) = nullptr;
    void (*prepareTextRenderer)() = nullptr;  // when the built-in textures are made: the text's pages
};
extern GraphicsServices gGraphicsServices;

// Owned by the main loop's side: held while the device is made, killed or changed.
struct ModeChangeState {
    int flag = 0;
    int savedWidth = 0, savedHeight = 0;  // the saved window size
    int textureRebuild = 0;               // 2 after a display-mode change
};
extern ModeChangeState gModeChange;

void GfxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
