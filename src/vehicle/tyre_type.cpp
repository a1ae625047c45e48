/*
 * Holds the grip of each tyre type on each surface kind as a constant table and copies it into a
 * writable global one, which other code can read or change.
 */
#include "vehicle/tyre_type.h"

#include <cstring>

// Being a global without an initialiser it starts as all zeros, so InitTyreSurfaceGrip must run
// before grip is read.
float gTyreSurfaceGrip[TyreTypeCount][SurfaceKindCount];

namespace {

// clang-format off
constexpr float GripRows[TyreTypeCount][SurfaceKindCount] = {
    {1.52f, 1.48f, 0.6f,  0.5f,  0.55f, 0.55f, 1.36f, 1.36f, 0.6f,  1.36f, 1.36f, 0.6f,  1.52f, 0.1f, 1.52f, 1.52f, 1.52f},
    {1.50f, 1.46f, 0.6f,  0.5f,  0.55f, 0.55f, 1.34f, 1.34f, 0.6f,  1.34f, 1.34f, 0.6f,  1.50f, 0.1f, 1.50f, 1.50f, 1.50f},
    {1.48f, 1.44f, 0.6f,  0.5f,  0.55f, 0.55f, 1.32f, 1.32f, 0.6f,  1.32f, 1.32f, 0.6f,  1.48f, 0.1f, 1.48f, 1.48f, 1.48f},
    {1.46f, 1.42f, 0.6f,  0.5f,  0.55f, 0.55f, 1.30f, 1.30f, 0.6f,  1.30f, 1.30f, 0.6f,  1.46f, 0.1f, 1.46f, 1.46f, 1.46f},
    {1.15f, 1.1f,  0.7f,  0.6f,  0.65f, 0.65f, 1.05f, 1.05f, 0.7f,  1.05f, 1.05f, 0.7f,  1.15f, 0.1f, 1.15f, 1.15f, 1.15f},
    {1.05f, 1.0f,  0.7f,  0.6f,  0.65f, 0.65f, 0.95f, 0.95f, 0.7f,  0.95f, 0.95f, 0.7f,  1.05f, 0.1f, 1.05f, 1.05f, 1.05f},
    {1.05f, 1.0f,  0.85f, 0.75f, 0.8f,  0.8f,  0.95f, 0.95f, 0.85f, 0.95f, 0.95f, 0.85f, 1.05f, 0.1f, 1.05f, 1.05f, 1.05f},
    {0.9f,  0.9f,  0.95f, 0.85f, 0.9f,  0.9f,  0.8f,  0.8f,  0.95f, 0.8f,  0.8f,  0.95f, 0.9f,  0.1f, 0.9f,  0.9f,  0.9f},
};
// clang-format on

}  // namespace

// Both tables have the same element type and dimensions, so one copy fills every entry; calling it
// again undoes any changes made since.
void InitTyreSurfaceGrip() { std::memcpy(gTyreSurfaceGrip, GripRows, sizeof gTyreSurfaceGrip); }
