// What start-up, the frame loop and shut-down need of the interface framework: the font, the translations, the
// colour palette, interface_cfg.txt, message lines, and the per-frame interface pass with the values the loop
// writes for it. The font file and the translations are real here; the rest comes with the interface
// framework, which installs its implementation. Until then those operations are absent: one that can fail
// reports failure, the others do nothing.
#pragma once

#include <cstdint>

// Colours as 0xRRGGBB.
constexpr uint32_t ColourLightRed = 0xFA8C78;     // 250 140 120
constexpr uint32_t ColourLightGrey = 0xC8C8C8;    // 200 200 200
constexpr uint32_t ColourLightYellow = 0xFFFFA0;  // 255 255 160
constexpr uint32_t ColourLightGreen = 0xA0FFA0;   // 160 255 160
constexpr uint32_t ColourRed = 0xFF0000;

// Written by the main loop every frame, read by the interface; reset each frame by the loop.
struct InterfaceFrameState {
    uint32_t blinkColours[2] = {ColourRed, ColourLightGreen};
    int blinkRecord = 0;              // which of the two shared blink records is in use
    float messageAnchor = -1.0f;      // vertical anchor of the message lines, screen units
    bool raceHudDrawn = false;
};
extern InterfaceFrameState gInterfaceFrame;
void ResetInterfaceFrameState();

class InterfaceSubsystem {
public:
    virtual ~InterfaceSubsystem() = default;
    // Real: the font file and the translations.
    virtual bool LoadFontFile(const char* path);
    virtual void FreeFonts();
    virtual void ResetTranslations();  // every text back to its English default
    virtual bool WriteEnglishFile();
    virtual bool LoadLanguage(const char* name);
    virtual void FreeLanguageText();
    // The current text of a message given by its English default; the default itself while the table has no
    // row for it.
    virtual const char* Translate(const char* english) { return english; }

    virtual void SetDefaultFontWeights() {}
    virtual void ReadInterfaceConfig() {}
    virtual bool WriteInterfaceConfig() { return false; }
    virtual void InitColourPalette() {}
    virtual void SelectTranslationCodepage() {}
    virtual void ReadKeyboardLayoutText() {}
    virtual void ShowMessage(const char*, uint32_t /*colour*/) {}  // a message line
    virtual void ResetInterfaceFrame() {}
    virtual void DrawInterface() {}
    virtual void ResetImeIfRequested() {}
};

// Not owned; null uninstalls.
void InstallInterfaceSubsystem(InterfaceSubsystem* services);
InterfaceSubsystem& Interface();  // the installed services, or the ones with the real font and texts
