// Car lights: lamp groups by name, and the lamps a car's state lights.
#include "scene/car_lights.h"

#include <cstring>
#include <strings.h>

#include "graphics/object_model.h"
#include "vehicle/car.h"

namespace {

// Names left null are unused slots. The kind goes unchanged into CarLightGroup, where
// LightSideKeeps reads it.
struct LampNames {
    const char* names[4];
    uint8_t kind;
};

// Rows stand in CarLamp order, because FindLights uses one index for both. The two indicator rows
// share their names and differ only in kind, which splits the same groups by the sign of x.
constexpr LampNames Lamps[CarLightGroupCount] = {
    {{"l_brk", "l_sbrk", "l_tbrk", "l_cbrk"}, 0},  {{"l_head", "l_side", nullptr, nullptr}, 0},
    {{"l_tail", nullptr, nullptr, nullptr}, 0},     {{"l_rind", "l_find", "l_rsind", "l_fsind"}, 1},
    {{"l_rind", "l_find", "l_rsind", "l_fsind"}, 2}, {{"l_rfog", nullptr, nullptr, nullptr}, 0},
    {{"l_ffog", nullptr, nullptr, nullptr}, 0},     {{"l_rev", nullptr, nullptr, nullptr}, 0},
};
constexpr LampNames TailFromBrake = {{"l_brk", "l_sbrk", "l_tbrk", nullptr}, 0};

// An object group name may fill its field without a terminator, so the comparison stops at the
// field's size. The length test then rejects a longer name that agrees only as far as the field
// reaches.
bool NameIs(const ObjectGroup& g, const char* name) {
    return name && strncasecmp(g.name, name, sizeof g.name) == 0 && std::strlen(name) <= sizeof g.name;
}

void SetUpLightGroup(const ObjectModel& model, CarLightGroup& out, const LampNames& lamp) {
    out = CarLightGroup{};
    out.kind = lamp.kind;
    for (const ObjectGroup& g : model.groups)
        for (int i = 0; i < 4; ++i)
            if (NameIs(g, lamp.names[i])) {
                out.groups[i] = &g;  // a later group of the same name replaces an earlier one
                // The colour stays that of the first match in model order, even when a later group
                // takes over the pointer.
                if (!out.found) {
                    out.colour[0] = g.red, out.colour[1] = g.green, out.colour[2] = g.blue;
                    out.found = true;
                }
            }
}

}  // namespace

void FindLights(const ObjectModel& model, CarLightGroup groups[CarLightGroupCount]) {
    for (int i = 0; i < CarLightGroupCount; ++i) SetUpLightGroup(model, groups[i], Lamps[i]);
    if (!groups[LampTail].found) SetUpLightGroup(model, groups[LampTail], TailFromBrake);
}

void GetLitLightGroups(const Car& car, bool lit[CarLightGroupCount]) {
    const bool lightsOn = car.lightState[0] != 255;
    // The lit phase is 0 to 499 ms; at 500 the lamp is dark.
    const bool blinkOn = car.progress.blinkTimerMs < 500;
    lit[LampBrake] = car.drivetrain.brake >= 0.05f;
    lit[LampHead] = lightsOn || car.lightState[1] != 255;
    lit[LampTail] = lightsOn;
    // The two sides are separate bits, so a blinkLamp of 6 lights both.
    lit[LampLeftIndicator] = (car.progress.blinkLamp & 2) && blinkOn;
    lit[LampRightIndicator] = (car.progress.blinkLamp & 4) && blinkOn;
    lit[LampRearFog] = lit[LampFrontFog] = false;
    lit[LampReverse] = car.drivetrain.gear == 0;
}
