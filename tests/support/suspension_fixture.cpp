// Arm suspension for the fixture car, laid out so that its angles are known in closed form.
#include "support/suspension_fixture.h"

#include "vehicle/car.h"

// Works on both axles first, then on the wheels, where axle 1 is the front.
void MakeArmSuspension(Car& car) {
    for (int a = 0; a < 2; ++a) {
        Axle& axle = car.axles[a];
        axle.armLength = 0.45f;
        axle.secondArmLength = 0.40f;
        axle.uprightLength = a == 1 ? 0.14f : 0.2f;
        axle.uprightLean = 0;
        axle.uprightOffset = ArmFixtureHubOffset;
    }
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
        Wheel& w = car.wheels[i];
        // The side factor mirrors the x coordinates between left and right.
        const float s = w.side;
        w.suspensionType = w.axleIndex == 1 ? 4 : 3;
        w.geometry.x = 0.70f * s;
        // With level arms, 0.25 + 0.45 and 0.30 + 0.40 both reach x = 0.70, which puts the two
        // front ball joints on one vertical line.
        w.lowerArmPivot = {0.25f * s, w.geometry.y, 0};
        w.upperArmPivot = {0.30f * s, w.geometry.y, 0.28f};
        w.upperMount = w.axleIndex == 1 ? FloatVec3{0, 0, 0} : FloatVec3{0.60f * s, w.geometry.y - 0.05f, 0.60f};
        w.baseArmAngle = 0;
        w.baseSpinAngle = 0;
        w.compression = 0;
    }
}
