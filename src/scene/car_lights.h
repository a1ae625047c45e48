// Car lights: the eight lamp groups of a car found by the group names of its body model, and which of them a
// car's state lights this frame.
#pragma once

#include <cstdint>

struct ObjectGroup;
struct ObjectModel;
struct Material;
struct Mesh;
class Car;
class RenderObject;

constexpr int CarLightGroupCount = 8;
enum CarLamp : int { LampBrake, LampHead, LampTail, LampLeftIndicator, LampRightIndicator, LampRearFog, LampFrontFog,
                     LampReverse };

struct CarLightGroup {
    uint8_t kind = 0;         // 0 both sides, 1 left only (x < 0), 2 right only (x > 0)
    uint8_t ownMaterial = 0;  // the material came from the group's texture
    uint8_t cleared[2] = {};
    uint8_t colour[3] = {};   // the lamp's colour: its group's
    uint8_t extra = 0;
    const ObjectGroup* groups[4] = {};
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    bool found = false;       // some group matched

    bool Holds(const ObjectGroup* g) const {
        return g && (g == groups[0] || g == groups[1] || g == groups[2] || g == groups[3]);
    }
};

// Finds the eight groups in the model (the tail falls back to the brake names when the model has no tail group).
void FindLights(const ObjectModel& model, CarLightGroup groups[CarLightGroupCount]);
// Which groups the car's state lights: brake, head and tail, indicators while they blink on, reverse.
void GetLitLightGroups(const Car& car, bool lit[CarLightGroupCount]);
// Whether a vertex at lateral x belongs to a group of this kind (indicators keep one side, the centre neither).
inline bool LightSideKeeps(int kind, int32_t x) { return kind == 1 ? x < 0 : kind == 2 ? x > 0 : true; }
