// A roster car as the content generator defines it, with its family's body model made in code, for the tests
// that build and draw cars.
#pragma once

#include <cmath>
#include <memory>
#include <utility>

#include "body_models.h"
#include "car_definitions.h"
#include "car_figures.h"
#include "core/car_tables.h"
#include "graphics/object_model.h"
#include "graphics/transforms.h"
#include "scene/world_drawing.h"
#include "support/car_world.h"
#include "vehicle/car.h"

struct DrawnCar {
    ObjectModel body;
    std::unique_ptr<Car> car;

    DrawnCar() { body.Init(); }
    ~DrawnCar() {
        car.reset();
        body.Free();
    }
};

// False when the definition or the body cannot be made.
inline bool MakeDrawnCar(int index, DrawnCar& out) {
    InitCarTables();
    CarDefinition d;
    if (!MakeCarDefinition(index, d)) return false;
    out.car = std::make_unique<Car>();
    CarLoadRequest request;
    request.carCode = CarModels[index].code;
    out.car->UseDefinition(std::move(d), CarDefinitionVersion, request, false);
    if (!out.car->definitionLoaded) return false;
    if (!BuildBodyModel(CarFiguresTable[index].family, out.body)) return false;
    return out.car->BuildBodyHull(&out.body);
}

// The device's projection and view transform for a level eye at (x, y, z) travelling along `heading` (rad; the
// travel direction is (-sin, cos)); the view is returned.
inline WorldView SetCarView(float x, float y, float z, float heading) {
    WorldView v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.heading = heading;
    v.zoom = 1.0f;
    v.nearZ = 0.5f;
    v.farZ = 5000.0f;
    SetProjection(v.zoom, v.nearZ, v.farZ, 0, 0);
    gfx::Matrix vm;
    MakeWorldViewMatrix(v, vm.m);
    SetViewTransform(vm);
    return v;
}

// The car at the origin seen from the side at `metres`, level with its middle, travelling towards -x; the
// device's projection and view transform are set for that view.
inline WorldView SetCarSideView(float metres) { return SetCarView(metres, 0, 0.6f, float(M_PI / 2)); }

// An eye `distance` from the origin towards `heading` (0 behind a car at the origin unturned, pi/2 on its right)
// at `height`, looking along the travel direction (-sin h, cos h) and down or up at the point `targetZ` over the
// origin.
inline WorldView OrbitView(double heading, double distance, double height, double targetZ) {
    WorldView v;
    v.position[0] = float(std::sin(heading) * distance);
    v.position[1] = float(-std::cos(heading) * distance);
    v.position[2] = float(height);
    v.heading = float(heading);
    v.pitch = float(std::atan2(targetZ - height, distance));
    v.zoom = 1.0f;
    v.nearZ = 0.5f;
    v.farZ = 500.0f;
    return v;
}

// A wheel's hub in car axes from the physics' own figures: the attachment, the offset to the tyre's lowest point,
// up one tyre radius of its axle.
inline FloatVec3 WheelHub(const Car& car, const Wheel& w) {
    const float r = car.axles[w.axleIndex == 1 ? 1 : 0].tyreRadius;
    return {w.attachmentOffset.x + w.centreOffset.x, w.attachmentOffset.y + w.centreOffset.y,
            w.attachmentOffset.z + w.centreOffset.z + r};
}

// Looking along -x at a hub (car axes, the car at the origin unturned) from `metres` beside it, level with it.
inline WorldView ViewBesideHub(const FloatVec3& hub, float metres) {
    WorldView v;
    v.position[0] = hub.x + metres;
    v.position[1] = hub.y;
    v.position[2] = hub.z;
    v.heading = float(M_PI / 2);
    v.pitch = 0;
    v.zoom = 1.0f;
    v.nearZ = 0.3f;
    v.farZ = 100.0f;
    return v;
}
