// Wind turbines: an object type's model that faces the base wind direction and spins its rotor at a rate
// proportional to the square root of the base wind speed. The graphics engine builds and draws the model.
#include <cmath>

#include "world/scenery.h"
#include "world/world.h"
#include "world/world_services.h"

TurbineServices gTurbineServices;

WindTurbine::~WindTurbine() { FreeRenderObject(); }

void WindTurbine::FreeRenderObject() {
    if (renderObject && gTurbineServices.freeRenderObject) gTurbineServices.freeRenderObject(renderObject);
    renderObject = nullptr;
}

uint16_t WindTurbine::HeadingAngle(float baseWindDirection) {
    return uint16_t(RoundToInt32(double(baseWindDirection) * 10430.0));
}

void WindTurbine::Place() {
    WorldObject::Place();
    sphereRadius = 0;
    sphereCentre = {0, 0, 0};
    if (typeIndex == -1 || !gWorldPtr || typeIndex < 0 || typeIndex >= int(gWorldPtr->types.size())) return;
    const ObjectType& type = gWorldPtr->types[size_t(typeIndex)];
    if (type.modelKind != 0 || !type.model) return;
    MakeFixedPlacement(placement, ScaledIdentityFixed(FixedOne), {x, y, RoundToInt32(double(height) * 65536.0)});
    FloatVec3 centre{0, 0, 0};
    float radius = 0;
    if (gTurbineServices.modelBounds && gTurbineServices.modelBounds(type.model, centre, radius)) {
        sphereRadius = RoundToInt32(double(radius) * 65536.0);
        const FixedVec3 local = {RoundToInt32(centre.x * 65536.0), RoundToInt32(centre.y * 65536.0),
                                 RoundToInt32(centre.z * 65536.0)};
        TransformPoint(placement, local, sphereCentre);
    }
    rotorAngle = gWorldServices.nextGeneralRandom ? gWorldServices.nextGeneralRandom() : 0;
}

void WindTurbine::AdvanceRotor(uint32_t stepCounter, float baseWindSpeedRoot) {
    const uint8_t now = uint8_t(stepCounter & 0xFF);
    int n = uint8_t(now - lastStep);
    if (n > 4) n = 4;
    lastStep = now;
    rotorAngle = uint16_t(rotorAngle - RoundToInt32(0.01 * 6956.81 * double(baseWindSpeedRoot) * n));
}
