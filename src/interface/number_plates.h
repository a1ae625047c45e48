// The pictures of the number-plate textures: plate texts rendered with the font into a software target and
// copied into the colour and alpha-tested plate textures.
#pragma once

#include <cstdint>

constexpr int PlateTargetSide = 512;
constexpr uint16_t PlateTextColour = 7;  // a 5-6-5 pixel: a very dark blue
constexpr float PlateTextScale = 116.0f / 256.0f;
constexpr float PlateMaxTextWidth = 1.9f;

// Redraws every plate texture whose redraw flag is set (once per frame). Plate texture k holds the texts of slots
// 4k to 4k + 3, one per 128-pixel band from the top.
void RefreshNumberPlates();
