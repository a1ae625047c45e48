// Tyre force curves: friction coefficient against normalised slip, two cubic Hermite pieces sampled into a
// table once at start-up so that the tyre step does no transcendental work per wheel.
#pragma once

#include "core/vector_maths.h"

constexpr int TyreCurveSamples = 64;

struct TyreCurve {
    float peakSlip;                        // b: the slip at the curve's peak
    float endSlip;                         // e: the slip at the curve's end
    float initialSlope;                    // a x b
    float samples[TyreCurveSamples];       // the curve at slips (i + 1) x e / 64
    float step;                            // e / 64
    float inverseStep;                     // 64 / e
    float initialRatio;                    // first sample / step: the curve's slope below the first sample

    // From 0 (slope a) to d (slope b x c) over slips 0..b, then from d (slope c x (e - b)) to f (slope 0)
    // over b..e; slopes are per unit of each piece's own parameter.
    void Build(float a, float b, float c, float d, float e, float f);
    // Linear between samples, proportional below the first one, the last sample beyond the end.
    float Lookup(float x) const { return LookupSteps(x / step); }
    // The same for a slip already divided by the step.
    float LookupSteps(float u) const;
};

// Inline: the tyre step looks up two curves per wheel and sub-step.
inline float TyreCurve::LookupSteps(float u) const {
    if (!(u > 1.0f)) return std::isnan(u) ? 0.0f : u * samples[0];
    if (!(u < float(TyreCurveSamples))) return samples[TyreCurveSamples - 1];
    // The sample at or below u, but the next one within a millionth of a step of it: truncation after that
    // nudge picks for every float in 1..64 the sample rounding u - 0.499999 to the nearest would pick.
    int32_t i = int32_t(double(u) + 0.000001);
    // Sample i (from 1) lies at i x step; between it and the next one.
    float low = samples[i - 1];
    float high = samples[i];
    return low + (high - low) * (u - float(i));
}

enum TyreCurveIndex : int {
    CurveLongitudinalFirm = 0,
    CurveLongitudinalLoose = 1,
    CurveLateralFirm = 2,
    CurveLateralLoose = 3,
    TyreCurveCount = 4
};

extern TyreCurve gTyreCurves[TyreCurveCount];  // built at start-up, never changed afterwards

void BuildTyreCurves();  // also the reset used by tests
