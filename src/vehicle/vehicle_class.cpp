/*
 * Holds the constant figures of the vehicle classes and copies them into the table that other code
 * reads. InitVehicleClasses has to run before that table is used, since until then its entries are
 * zeroed, with null names and zero bounds. A row's position is its class index, so moving a row
 * changes the class of cars that store that index.
 */
#include "vehicle/vehicle_class.h"

VehicleClass gVehicleClasses[VehicleClassCount];

namespace {

// About 1000 rpm; every class idles at a multiple of it.
constexpr float BaseIdleSpeed = 104.71f;

// The idle speed in each row is left 0 and given here as a multiple, so the base speed is stated
// only once.
struct ClassRow {
    VehicleClass row;
    float idleMultiple;
};

// clang-format off
constexpr ClassRow ClassRows[VehicleClassCount] = {
    {{"bike",        0.15f, 1, 0, 1, 3, 8, 0, 1, 1, 6,  100,  2000, 1.6f,   1.417e-10f, 8e-07f,   0.143f, 0.2f, 2,     1,    0}, 1},
    {{"touring car", 0.15f, 4, 0, 1, 3, 8, 0, 0, 1, 12, 1000, 12000, 1.6f,  1.417e-10f, 1.2e-06f, 0.143f, 0.6f, 2,     1,    0}, 1},
    {{"saloon",      0.15f, 4, 0, 1, 3, 7, 0, 0, 1, 4,  1000, 2000, 1.6f,   1.417e-10f, 1.2e-06f, 0.143f, 0.4f, 2,     1,    0}, 1},
    {{"buggy",       0.15f, 4, 0, 1, 3, 8, 0, 0, 1, 4,  400,  2000, 1.6f,   1.417e-10f, 1.2e-06f, 0.143f, 0.4f, 2,     1,    0}, 1},
    {{"formula",     0.1f,  1, 0, 1, 3, 8, 0, 0, 1, 12, 1000, 3000, 2.225f, 1.209e-10f, 8e-07f,   0.19f,  0.6f, 8,     1.1f, 0}, 2},
    {{"GT",          0.15f, 4, 0, 1, 3, 8, 0, 0, 1, 12, 1000, 8000, 2.225f, 1.209e-10f, 8e-07f,   0.19f,  0.6f, 6,     1.1f, 0}, 1.5f},
    {{"hire kart",   0,     1, 1, 0, 3, 3, 0, 1, 1, 1,  50,   250,  1.6f,   1.417e-10f, 1e-06f,   0.1f,   0.2f, 2,     1,    0}, 1},
    {{"100cc kart",  0,     1, 1, 0, 3, 3, 1, 1, 1, 1,  50,   100,  1.6f,   1.667e-10f, 6e-07f,   0.16f,  0.2f, 2,     1,    0}, 1.5f},
    {{"125cc kart",  0,     1, 1, 1, 3, 8, 1, 1, 1, 1,  50,   125,  1.6f,   1.667e-10f, 6e-07f,   0.16f,  0.2f, 2,     1,    0}, 1.5f},
    {{"250cc kart",  0,     1, 1, 1, 3, 8, 1, 1, 1, 2,  50,   250,  1.6f,   1.667e-10f, 6e-07f,   0.16f,  0.2f, 2,     1,    0}, 1.5f},
    {{"F1",          0.1f,  1, 0, 1, 3, 9, 0, 0, 8, 8,  2000, 2400, 2.225f, 7.5e-11f,   4e-07f,   0.19f,  0.6f, 12.1f, 1.1f, 0}, 4},
    {{"fsae",        0.15f, 1, 0, 1, 3, 8, 0, 1, 1, 4,  400,  1000, 1.6f,   1.417e-10f, 8e-07f,   0.143f, 0.2f, 2,     1,    0}, 1},
};
// clang-format on

}  // namespace

// Overwrites each entry whole, so a repeated call restores the table.
void InitVehicleClasses() {
    for (int i = 0; i < VehicleClassCount; ++i) {
        gVehicleClasses[i] = ClassRows[i].row;
        // Has to follow the row copy, which sets idleSpeed to 0. The F1 row gives 4 x 104.71 =
        // 418.84 rad/s, about 4000 rpm.
        gVehicleClasses[i].idleSpeed = BaseIdleSpeed * ClassRows[i].idleMultiple;
    }
}
