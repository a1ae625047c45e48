// A roster car as the content generator defines it, loaded with its setup and fuel, for the vehicle tests.
#pragma once

#include <memory>
#include <utility>

#include "car_definitions.h"
#include "core/car_tables.h"
#include "vehicle/car.h"

// None when the definition cannot be made or is refused.
inline std::unique_ptr<Car> LoadRosterCar(int index, float fuel) {
    CarDefinition d;
    if (!MakeCarDefinition(index, d)) return nullptr;
    auto car = std::make_unique<Car>();
    CarLoadRequest request;
    request.carCode = CarModels[index].code;
    car->UseDefinition(std::move(d), CarDefinitionVersion, request, false);
    if (!car->definitionLoaded) return nullptr;
    car->fuel = fuel;
    car->ComputeMassProperties();
    return car;
}
