// The racing line shown over the track while the AI line display is on: the viewed car's knowledge of the track,
// planned for display, drawn as a coloured ribbon around the car.
#pragma once

#include <cstdint>
#include <vector>

class AIKnowledge;
class Car;
class World;

// One cross-line of the ribbon: its left and right edge (metres, world axes) and its colour (ARGB).
struct RibbonPoint {
    float left[3], right[3];
    uint32_t colour;
};

constexpr float RibbonHalfWidth = 0.25f;  // m
constexpr uint32_t RibbonAlpha = 0x60000000u;

// The colour of a knowledge node on the display: braking red (less green the harder), accelerating green (less
// red the harder), otherwise yellow.
uint32_t RacingLineColour(uint8_t brakeLevel, uint8_t throttleLevel);

// The ribbon from node first to node last (wrapping on a closed line, stopping at the end of an open one), with
// blended points between nodes: round((|curvature| + |next curvature|) x length x 0.5 x 33.333336) of them.
void BuildRacingLineRibbon(const AIKnowledge& k, int first, int last, bool closed, std::vector<RibbonPoint>& out);

// Draws the viewed car's racing line over nodes first to last of the race path. The knowledge is loaded, bound
// and planned when the car's code differs from the one it was made for; a file that cannot be loaded or bound
// switches the display off (the load shows why).
void DrawViewedRacingLine(const Car& viewed, World& world, int first, int last);
// Forgets the display knowledge (the session ended).
void FreeDisplayKnowledge();
