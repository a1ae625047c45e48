// Text for the race view's name tags in the pictures: the generated font through the engine's text renderer
// (kept apart from the race headers, whose names clash with the interface's).
#pragma once

#include <string>

bool StartSceneText(const std::string& fontPath, std::string& error);
void StopSceneText();
// The HUD state that lets cars carry name tags.
void ShowHud(bool shown);
