// The race display's GL fixtures: the engine on the software rasteriser with the game font, and plain white
// interface panel textures for the pictures.
#pragma once

#include <string>

// Starts the GL engine at the size, points the interface at it and loads the font; false with the reason.
bool StartHudDrawing(int width, int height, const std::string& fontPath, std::string& error);
void StopHudDrawing();  // fonts, built-in textures and the engine
bool MakeHudPanelTextures();
// The main loop's display figures for a window of this size and the panels' opacity the pictures use.
void SetHudDisplay(int width, int height);
