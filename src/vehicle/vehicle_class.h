// Vehicle classes: what kind of vehicle a car is, the bounds of its engine figures, its idle speed, default turbo
// lag and pit-stop work rate. Speeds in rad/s, displacement in cc.
#pragma once

#include <cstdint>

constexpr int VehicleClassCount = 12;  // a car's class index must be below this

struct VehicleClass {
    const char* name;
    float extraMassFactor;        // share of the engine mass for a further item of the mass distribution
    int32_t driveValue;           // 1 or 4: 4 keeps the car's drive mask, another value replaces it
    uint8_t kart;                 // 1: applying a setup fixes the rear toe, cambers and a locked differential
    uint8_t brakeBalance;         // 1 when the setup pages offer the brake balance
    uint8_t minGearSlots;         // least and most gear slots of a car of the class
    uint8_t maxGearSlots;
    uint8_t firesEveryRevolution; // read by the car's sound source
    uint8_t c17;
    uint8_t minCylinders, maxCylinders;
    float minDisplacement, maxDisplacement;  // cc
    float engineSpeedFactor;     // base speed factor of the torque curve
    float engineFrictionFactor;  // friction coefficient per cc^2 per cylinder share
    float engineInertiaFactor;
    float engineTorqueFactor;    // peak torque per cc, N m
    float defaultTurboLag;       // used when a car definition's engine gives 0
    float pitWorkRate;
    float massBoxFactor;
    float idleSpeed;             // rad/s
};

extern VehicleClass gVehicleClasses[VehicleClassCount];  // filled at start-up, never changed afterwards

void InitVehicleClasses();  // also the reset used by tests
