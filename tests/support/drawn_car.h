// A roster car as the content generator defines it, with its family's body model made in code, for the tests
// that build and draw cars.
#pragma once

#include <memory>
#include <utility>

#include "body_models.h"
#include "car_definitions.h"
#include "car_figures.h"
#include "core/car_tables.h"
#include "graphics/object_model.h"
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
