// The HUD state for the race view's name tags in the pictures.
#include "scene_text.h"

#include "interface/hud.h"
#include "race/session_keys.h"

void ShowHud(bool shown) { gSessionDisplay.displayMode = shown ? HudShown : HudHidden; }
