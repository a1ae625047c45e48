// A car's shadow on what lies under it: the probe that finds the ground below the car each time it is drawn, the
// world objects that receive its shadow and its contact shadow, the projector records of the frame's shadow
// slots, and the plain mesh of the car's body that the projectors render as its silhouette.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
class CarDisplayModel;
class World;
class WorldObject;
struct Mesh;
struct ShadowCaster;

constexpr int MaxCarReceivers = 16;

// Whether the car drawing probes for shadows: set by whoever hands the scene pass RenderCarShadows as its shadow
// hook (off until then, so that nothing is probed for a pass that would not draw it).
extern bool gCarShadowsOn;

struct ReceiverList {
    int count = 0;
    WorldObject* objects[MaxCarReceivers] = {};
    bool Holds(const WorldObject* o) const;
    // Appends while fewer than 16 are held, and only an object whose lowest point lies below `reach` (16.16 z).
    bool Add(WorldObject* o, int32_t reach);
};

struct CarShadowState {
    bool projected = false, contact = false;  // the two shadow flags of this frame
    float groundHeight = 0;                    // m, under the car
    FloatVec3 lightPoint = {0, 0, 0};          // m, the projected shadow's light
    FloatVec3 contactPoint = {0, 0, 0};        // m, the contact shadow's light
    float tone = 1;                            // the contact shadow's grey, 0..1
    uint8_t bodyCasts = 0, wheelsCast = 0;
    ReceiverList light, shadow;                // light receivers, shadow receivers
    Mesh* caster = nullptr;                    // the body's silhouette (the mesh cache owns it)
};

// What the probe needs of the car and the scene.
struct ShadowProbe {
    FixedVec3 point = {0, 0, 0};      // the car's ground point under the middle of its body, world
    float height = 0;                 // K: the body's height, m
    FloatVec3 light = {0, 0, 1};      // towards the light, world, unit
    int lightingMode = 0;             // 2: no projected shadows, darker contact shadows
    const uint8_t* objectMask = nullptr;  // by object kind; none: every object
    uint8_t maskBit = 0;
    int32_t reach = 0;                // 16.16 z: objects must reach below it
    int32_t radius = 0;               // 16.16: the car's radius for gathering receivers
};

bool PassesObjectMask(const WorldObject& o, const uint8_t* mask, uint8_t bit);

// The ray from K above the probe point to K below meets the nearby objects whose ground rectangle holds the
// point. With nothing hit the car casts nothing this frame (its lists stay as they were) and false is returned.
// Otherwise: the projected shadow (unless lighting mode 2) with its light 100 m along the light from the hit; the
// contact shadow while the probe is less than K / 3 (0.333 K) above the hit, its tone g close to the ground and
// fading to 1 from T / 2 up; the receivers: the nearby objects that pass the mask, and for the projected shadow
// also the objects where it falls (gathered from the world's grid when there is one).
bool ProbeCarShadow(CarShadowState& s, WorldObject* const* nearby, int count, const ShadowProbe& p, const World* world);
// Objects of the world's grid cells around (x, y) +- r that overlap that square, pass the mask and say they may
// touch a body there, added to the list.
void GatherShadowReceivers(ReceiverList& list, const World& world, int32_t x, int32_t y, int32_t r,
                           const uint8_t* mask, uint8_t bit, int32_t reach);
// The probe of a car drawn now: its ground point, body height and reach from its placement and extents.
ShadowProbe MakeShadowProbe(const Car& car, const float lightDirection[3]);

// Gives shadow slot `slot` (0..31) to the car: bit 1 << slot in every receiver of the list of that kind (0
// projected: shadow receivers, 1 contact: light receivers) and the slot's projector record with the car's
// silhouette as its caster. False when the slot is out of range.
bool SetLightBit(Car& car, CarShadowState& s, int slot, int kind, bool allPoints);
// The shadow kinds a car drawn this frame casts (the scene pass's ShadowKindBits).
uint8_t CarShadowKinds(const Car& car);
// The scene pass's shadow hook: the slots given to the chosen cars, then the shadow textures rendered.
int RenderCarShadows(const ShadowCaster* casters, int count, int size, bool mirror);
// The body's silhouette mesh of a display model (built once from the coarse level with a built-in material; made
// again when the mesh cache let it go), and its release with the display model.
Mesh* EnsureShadowCaster(CarDisplayModel& display);
void FreeShadowCaster(CarDisplayModel& display);
