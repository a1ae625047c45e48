#include "core/value_interpolator.h"

void ValueInterpolator::Clear() { *this = ValueInterpolator{}; }

void ValueInterpolator::Init(float v, float r) {
    Clear();
    value = targetValue = startValue = v;
    rate = targetRate = startRate = r;
}

void ValueInterpolator::Start(float V, float R, float T) {
    startValue = value;
    startRate = rate;
    targetValue = V;
    targetRate = R;
    time = 0.0f;
    duration = T;
    if (!(T > 0.0f)) {  // no time to move: Advance goes straight to the target
        d = e = f = 0.0f;
        return;
    }
    // Value and rate still to be gained beyond the straight run at the start rate.
    float a = V - startValue - startRate * T;
    float b = R - startRate;
    float t2 = T * T;
    d = (12.0f * a - 6.0f * b * T) / t2;
    e = (30.0f * b * T - 48.0f * a) / (t2 * T);
    f = (72.0f * a - 48.0f * b * T) / (t2 * t2);
}

void ValueInterpolator::Advance(float dt) {
    time += dt;
    if (time >= duration) {
        value = targetValue;
        rate = targetRate;
        spare = 0.0f;
        time = duration;
        return;
    }
    float t = time, t2 = t * t, t3 = t2 * t;
    value = startValue + startRate * t + d * t2 / 2.0f + e * t3 / 6.0f + f * t2 * t2 / 24.0f;
    rate = startRate + d * t + e * t2 / 2.0f + f * t3 / 6.0f;
}
