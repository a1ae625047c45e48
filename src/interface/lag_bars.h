// The lag bars of the multiplayer setup screen: one thin bar per connection rising with its lag code.
#pragma once

#include <cstdint>

constexpr int MaxLagBars = 48;
constexpr uint32_t LagFirstColour = 0xFFFFFFFFu, LagOwnColour = 0xFF30FF30u, LagOtherColour = 0xFF30A0FFu;
constexpr uint32_t LagSlowColour = 0xFFFFC030u, LagVerySlowColour = 0xFFFF3030u;

struct LagBar {
    float x = 0;
    int code = 0;
    uint32_t colour = 0;
};

struct LagBarsInput {
    int displayMode = 0;   // 2 or more: hidden
    int firstCode = 0;     // the own delay behind the host's stamp
    int count = 0;         // entries after the first of the sorted connection order
    int codes[MaxLagBars] = {};
    bool own[MaxLagBars] = {};
};

// The bars the input gives (placement only); returns their count.
int LayoutLagBars(const LagBarsInput& in, LagBar* out, int capacity, float& baseY);
void DrawLagBarsFrom(const LagBarsInput& in);
// From the network state: the own delay and every connection of the sorted order.
void DrawLagBars(int displayMode);
