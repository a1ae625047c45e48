// Font and HUD state for the name tags of the race view pictures.
#include "scene_text.h"

#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/hud.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_draw.h"
#include "race/session_keys.h"

bool StartSceneText(const std::string& fontPath, std::string& error) {
    gInterfaceDrawSink = &gEngineDrawSink;
    FreeFonts();
    if (LoadFontFile(fontPath.c_str()) != 1) {
        error = "the font " + fontPath + " does not load";
        return false;
    }
    ResetTextState();
    PrepareEngineTextRenderer();
    return true;
}

void StopSceneText() {
    FreeFonts();
    gTextBackend = nullptr;
    gEngineTextBackend.Clear();
}

void ShowHud(bool shown) { gSessionDisplay.displayMode = shown ? HudShown : HudHidden; }
