// Name tags over the other cars and the two view overlays of the race view: the rear-view mirror image at the
// top of the screen and the dashboard display when the cockpit does not show it.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
struct Material;
struct Texture;

constexpr uint32_t NameTagRgb = 0xA0F050u;  // (160, 240, 80)

// The camera of the pass: position, rows right / up / forward (camera space x right, y up, z depth), the view's
// distance scale and the culling test of a sphere (centre and radius 16.16; absent: everything is in view).
struct NameTagView {
    FixedVec3 position{0, 0, 0};
    FloatMat3 rows{{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    float distanceScale = 1.0f;
    bool (*sphereVisible)(const FixedVec3& centre, int32_t radius) = nullptr;
    bool multiplayerDebug = false;  // the network debug display in a multiplayer game
};

// -1 never tagged, 0 tagged with "Show Names ", 1 always tagged with its update age.
int CarTagMode(const Car& car);
// Whether the main pass gives the car in the slot a tag this frame.
bool ShouldTagCar(int slot, const Car* viewed, bool inCarView);
// Prepares the tag of the car in the slot as the car's pending label, which the late car pass draws: camera-space
// position, flags bit 0 for the mirror pass. The label is cleared when the car gets no tag.
void DrawNameTag(int slot, bool mirror, const NameTagView& view);
// Alpha of a tag at distance d of limit L: opaque to 0.8 L, fading to 0 at L.
int NameTagAlpha(float d, float limit);

// The rear-view mirror image (mirrored left to right by its texture coordinates) and its black frame.
struct OverlayQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    float borderX, borderY;
};
OverlayQuad FramedQuadPlacement(float pitch, bool narrow, float aspect, float pixelWidth, float pixelHeight);
void DrawFramedQuad(Material* mirror, float pitch);
// The upper half of the dashboard texture in the middle of the screen, framed in grey.
void DrawFramedPanel(Texture* display);
// The frame's width: 0.006 rounded up to whole pixels.
float FrameWidth(float units, float pixel);
