// The game font drawn through the engine's text renderer, for GL tests whose pictures carry interface text.
#pragma once

#include <string>

// Points the interface at the engine and loads the font; false with the reason.
bool StartEngineText(const std::string& fontPath, std::string& error);
void StopEngineText();
