// What the car physics knows of each surface kind (the byte of a track material): the drag that holds a wheel
// back, whether the ground is loose (loose tyre curves, dirt pick-up), whether skid marks are laid, and how much
// dirt the surface puts on a tread (percent). The 204 bytes of the table are hashed into the session settings.
#pragma once

#include <cstdint>

#include "vehicle/tyre_type.h"

struct SurfaceKind {
    float valueA;       // not read by the car physics
    float drag;         // share of the wheel load that holds the wheel back
    uint8_t loose;      // 1 loose ground
    uint8_t valueC;     // not read by the car physics
    uint8_t takesMarks; // 1 skid marks are laid
    uint8_t dirtAmount; // percent
};
static_assert(sizeof(SurfaceKind) == 12);

extern const SurfaceKind SurfaceKinds[SurfaceKindCount];
static_assert(sizeof(SurfaceKinds) == 204);

// The row of a kind; a kind outside 0..16 reads as the kind of a wheel that hit no material. Inline: the tyre step
// asks it for every wheel and sub-step.
inline const SurfaceKind& GetSurfaceKind(int32_t kind) {
    if (kind < 0 || kind >= SurfaceKindCount) return SurfaceKinds[SurfaceKindNoMaterial];
    return SurfaceKinds[kind];
}
