// What simple physics lets a roster car do, from its design figures alone: the mass it races with, the grip of its
// tyres (sliding and at their peak), its drag and downforce per kg, and the share of its grip its driven or braked
// wheels carry. The roster test bands the cars with these, and the AI's reference lap is bounded by them.
#pragma once

#include <algorithm>
#include <cmath>

#include "car_figures.h"

namespace design_bound {

constexpr double G = 9.81;
constexpr double AirDensity = 1.205;
constexpr double FuelDensity = 0.74;     // kg per litre
constexpr double RaceFuelPercent = 50;   // of the tank: what a race starts with unless told otherwise
constexpr double DriverMass = 70;        // kg
// The tyre's friction along its rolling direction peaks at 1.15 / 0.95 of its sideways (and sliding) figure.
constexpr double PeakOverSliding = 1.15 / 0.95;

// The tyres' rolling loss is at most this share of the car's weight (a real tyre's is 1 to 1.5 %): the roster
// test holds every car to it, and it helps the brakes.
constexpr double RollingLossHigh = 0.015;

// Where the loaded car (driver and race fuel aboard) carries its weight: the front axle's share, and the centre of
// mass's height over the wheelbase.
struct Balance {
    double front, pitch;
};

struct Figures {
    double mass;   // kg with the driver and the race fuel
    double lift;   // downforce per kg, times v^2
    double drag;   // drag per kg, times v^2
    double grip;   // sideways (and sliding) friction coefficient
    double peak;   // friction coefficient along the rolling direction at the tyre's peak
    double power;  // W
    double topSpeed;  // m/s where the power meets the drag, or where a single ratio meets the rev limit first
};

inline double RaceFuelMass(const CarFigures& car) { return FuelDensity * car.tankLitres * RaceFuelPercent / 100; }

inline Figures FiguresOf(const CarFigures& car) {
    Figures f;
    f.mass = car.mass + DriverMass + RaceFuelMass(car);
    f.lift = 0.5 * AirDensity * std::max(0.0f, car.downforceArea) / f.mass;
    f.drag = 0.5 * AirDensity * car.dragArea / f.mass;
    f.grip = car.tyreGrip;
    f.peak = f.grip * PeakOverSliding;
    f.power = car.engine.power * 1000.0;
    f.topSpeed = std::cbrt(f.power / (0.5 * AirDensity * car.dragArea));
    // A kart's one ratio is chosen for the pull out of slow bends: its engine reaches the rev limit, and the kart
    // its top speed, before the power meets the drag.
    if (car.revLimitSpeed > 0) f.topSpeed = std::min(f.topSpeed, car.revLimitSpeed / 3.6);
    return f;
}

// The driven wheels' share of the car's grip at friction u (their load growing as the car squats).
inline double TractionShare(const CarFigures& car, const Balance& b, double u) {
    if (car.drive == DriveLayout::Four) return 1;
    if (car.drive == DriveLayout::Rear) return (1 - b.front) / (1 - u * b.pitch);
    return b.front / (1 + u * b.pitch);
}

// The rear wheels' share of the car's grip at friction u when they alone brake (the load moving forward).
inline double RearBrakedShare(const Balance& b, double u) { return (1 - b.front) / (1 + u * b.pitch); }

// Stopping distance from v with deceleration mu g + k v^2 (k from downforce and drag per kg).
inline double StopDistance(double mu, double k, double v) {
    return k > 0 ? std::log(1 + k * v * v / (mu * G)) / (2 * k) : v * v / (2 * mu * G);
}

}  // namespace design_bound
