// The default routes of sound messages: the interface's message lines.
#include "sound/sound_hooks.h"

#include <cstdio>

#include "interface/interface_services.h"

namespace {

void ShowErrorLine(const char* text) { Interface().ShowMessage(text, ColourRed); }
void ShowNoticeLine(const char* text) { Interface().ShowMessage(text, ColourLightGrey); }
void ShowHudLine(const char* text) { Interface().ShowMessage(text, ColourLightYellow); }
void ShowWithDetail(const char* text, const char* detail) {
    char line[384];
    std::snprintf(line, sizeof line, "%s %s", text, detail);
    Interface().ShowMessage(line, ColourLightRed);
}
const char* TranslateText(const char* english) { return Interface().Translate(english); }

}  // namespace

SoundHooks gSoundHooks = {ShowErrorLine, ShowNoticeLine, ShowHudLine, ShowWithDetail, TranslateText};

void ResetSoundHooks() { gSoundHooks = {ShowErrorLine, ShowNoticeLine, ShowHudLine, ShowWithDetail, TranslateText}; }

void SoundError(const char* english) { gSoundHooks.showError(gSoundHooks.translate(english)); }
void SoundNotice(const char* english) { gSoundHooks.showNotice(gSoundHooks.translate(english)); }
void SoundMessageWithDetail(const char* english, const char* detail) {
    gSoundHooks.showWithDetail(gSoundHooks.translate(english), detail);
}
