// Axle differentials: open and locked axles halve the torque (a locked axle's wheels are joined afterwards),
// a viscous one moves torque towards the slower wheel by the speed difference, and a clutch pack locks a share
// of the half torque (power or coast side) plus its preload towards the slower wheel.
#include <cmath>

#include "vehicle/drivetrain.h"

AxleTorques SplitAxleTorque(const SetupAxle& diff, float axleTorque, float spinLeft, float spinRight,
                            float inertiaLeft, float inertiaRight, float h) {
    float half = axleTorque * 0.5f;
    if (diff.diffType == 2) {
        float d = (spinRight - spinLeft) * float(diff.diffViscousFactor);
        return {half + d, half - d};
    }
    if (diff.diffType != 3) return {half, half};
    float lock = half >= 0 ? float(diff.diffPowerLocking) * half * 0.01f
                           : float(diff.diffCoastLocking) * half * -0.01f;
    bool leftSlower = spinLeft <= spinRight;  // equal speeds: the left wheel counts as slower
    if (diff.diffPreload != 0) {
        lock += float(diff.diffPreload) * 5.0f;
        // Never more than would bring the two wheels to one speed within this sub-step.
        float fasterInertia = leftSlower ? inertiaRight : inertiaLeft;
        float equalising = h > 0 ? std::fabs(spinRight - spinLeft) * fasterInertia * 0.5f / h : 0.0f;
        lock = std::fmin(lock, equalising);
    }
    return leftSlower ? AxleTorques{half + lock, half - lock} : AxleTorques{half - lock, half + lock};
}
