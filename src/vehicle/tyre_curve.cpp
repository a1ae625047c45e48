/*
 * Builds the friction curves that the tyre step looks up, turning each row of constants into a
 * sampled table and its scale factors. BuildTyreCurves has to run before the first lookup, because
 * the step that slips are divided by is zero until then. It may be run again, since each build
 * overwrites the whole curve.
 */
#include "vehicle/tyre_curve.h"

#include <cmath>

#include "core/fixed_math.h"

TyreCurve gTyreCurves[TyreCurveCount];

namespace {

struct Hermite {
    float c3, c2, c1, c0;

    // Runs from p0 to p1 as the parameter goes from 0 to 1, with slopes d0 and d1 at the ends.
    Hermite(float p0, float p1, float d0, float d1)
        : c3(2 * p0 - 2 * p1 + d0 + d1), c2(3 * p1 - 3 * p0 - 2 * d0 - d1), c1(d0), c0(p0) {}
    float At(float o) const { return ((c3 * o + c2) * o + c1) * o + c0; }
};

// The peak slips come from the tuning block as quotients (1.8 / 1.5 on firm and 4.0 / 1.5 on loose ground);
// every curve ends at twice the longitudinal peak of its surface.
constexpr float FirmPeak = 1.8f / 1.5f;
constexpr float LoosePeak = 4.0f / 1.5f;
constexpr float LateralFirmPeakScale = 0.95f;

struct CurveConstants {
    float a, b, c, d, e, f;
};

constexpr CurveConstants CurveTable[TyreCurveCount] = {
    {1.5f, FirmPeak, 0.0f, 1.15f, 2.0f * FirmPeak, 0.95f},
    {1.5f, LoosePeak, 0.15f, 0.85f, 2.0f * LoosePeak, 1.0f},
    {1.5f, LateralFirmPeakScale * FirmPeak, 0.0f, 0.95f, 2.0f * FirmPeak, 0.95f},
    {1.5f, LoosePeak, 0.2f, 0.9f, 2.0f * LoosePeak, 1.1f},
};

}  // namespace

void TyreCurve::Build(float a, float b, float c, float d, float e, float f) {
    peakSlip = b;
    endSlip = e;
    initialSlope = a * b;
    Hermite rise(0.0f, d, a, b * c);
    Hermite fall(d, f, c * (e - b), 0.0f);
    for (int i = 0; i < TyreCurveSamples; ++i) {
        // Slip 0 is not stored. For an end of 2.4 the step is 0.0375, and samples[31] falls on the
        // peak at 1.2, where both pieces give d.
        float s = float(i + 1) * e / float(TyreCurveSamples);
        samples[i] = s <= b ? rise.At(s / b) : fall.At((s - b) / (e - b));
    }
    step = e / float(TyreCurveSamples);
    inverseStep = float(TyreCurveSamples) / e;
    initialRatio = samples[0] / step;
}

void BuildTyreCurves() {
    for (int i = 0; i < TyreCurveCount; ++i) {
        const CurveConstants& k = CurveTable[i];
        gTyreCurves[i].Build(k.a, k.b, k.c, k.d, k.e, k.f);
    }
}
