// Flat, untextured marks on the track for the layout editor: an arrow for a heading, a bar with two legs
// spanning a width, and a ring around a point. Positions are 16.16 fixed-point metres (x, y across the
// ground, z the height); sizes are metres; headings are radians with 0 pointing along +y.
#pragma once

#include <cstdint>

struct InterfaceColour;

void DrawMarkerArrow(const int32_t position[3], float heading, float a, float b, const InterfaceColour& colour);
void DrawMarkerSpan(const int32_t position[3], float heading, float a, float b, const InterfaceColour& colour);
void DrawMarkerPost(const int32_t position[3], float radius, const InterfaceColour& colour);
