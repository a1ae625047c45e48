// Tyre types and the grip of each tyre type on each surface kind. Temperatures in degrees C.
#pragma once

#include "world/track_material.h"  // SurfaceKindCount

constexpr int TyreTypeCount = 8;
constexpr int SurfaceKindNoMaterial = 13;  // a wheel whose probe hit no material
constexpr int SurfaceKindMovableBody = 7;  // a wheel standing on a movable body

struct TyreType {
    const char* name;          // interface text
    float gripScale;
    float optimumTemperature;  // degrees C
    float heatingFactor;
    float wearRate;            // per joule of sliding work
};

constexpr TyreType TyreTypes[TyreTypeCount] = {
    {"SLICK_R1", 1.0f, 70, 980, 4.1e-08f},   {"SLICK_R2", 1.0f, 85, 910, 2.6e-08f},
    {"SLICK_R3", 1.0f, 100, 840, 1.6e-08f},  {"SLICK_R4", 1.0f, 115, 780, 1.0e-08f},
    {"ROAD_SUPER", 0.6f, 60, 450, 1.2e-08f}, {"ROAD_NORMAL", 0.5f, 50, 300, 9.0e-09f},
    {"HYBRID", 0.6f, 50, 450, 1.5e-08f},     {"KNOBBLY", 0.5f, 40, 300, 9.0e-09f},
};

constexpr bool IsSlickTyre(int type) { return type >= 0 && type < 4; }  // the four slicks come first
constexpr bool IsOffRoadTyre(int type) { return type == 6 || type == 7; }

// Grip factor by tyre type and surface kind; filled at start-up, never changed afterwards.
extern float gTyreSurfaceGrip[TyreTypeCount][SurfaceKindCount];

void InitTyreSurfaceGrip();  // also the reset used by tests
