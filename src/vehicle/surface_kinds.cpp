/*
 * Supplies the car physics with its constant figures for each surface kind, looked up by using the
 * kind number as the row index. Moving or inserting a row therefore changes the figures of the
 * kinds after it, and the session settings hash with them.
 */
#include "vehicle/surface_kinds.h"

// clang-format off
const SurfaceKind SurfaceKinds[SurfaceKindCount] = {
    {0.12f, 0,     0, 240, 1, 0},
    {0.12f, 0,     0, 230, 1, 0},
    {0.24f, 0.05f, 1, 200, 0, 8},
    {0.18f, 0.03f, 1, 160, 0, 8},
    {0.24f, 0.3f,  1, 180, 0, 16},
    {0.2f,  0.02f, 1, 180, 0, 16},
    {0.12f, 0,     0, 220, 1, 0},
    {0.12f, 0,     0, 220, 1, 0},
    {0.24f, 0.5f,  1, 140, 0, 8},
    {0.12f, 0,     0, 220, 0, 0},
    {0.12f, 0,     0, 220, 0, 0},
    {0.24f, 0.05f, 1, 200, 0, 8},
    {0.12f, 0,     0, 240, 1, 0},
    {0.01f, 0,     0, 100, 0, 0},
    {0.12f, 0,     0, 240, 1, 0},
    {0.12f, 0,     0, 240, 1, 0},
    {0.12f, 0,     0, 240, 1, 0},
};
// clang-format on

const SurfaceKind& GetSurfaceKind(int32_t kind) {
    if (kind < 0 || kind >= SurfaceKindCount) return SurfaceKinds[SurfaceKindNoMaterial];
    return SurfaceKinds[kind];
}
