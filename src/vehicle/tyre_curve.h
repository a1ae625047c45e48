// Tyre force curves: friction coefficient against normalised slip, two cubic Hermite pieces sampled into a
// table once at start-up so that the tyre step does no transcendental work per wheel.
#pragma once

constexpr int TyreCurveSamples = 64;

struct TyreCurve {
    float peakSlip;                        // b: the slip at the curve's peak
    float endSlip;                         // e: the slip at the curve's end
    float initialSlope;                    // a x b
    float samples[TyreCurveSamples];       // the curve at slips (i + 1) x e / 64
    float step;                            // e / 64

    // From 0 (slope a) to d (slope b x c) over slips 0..b, then from d (slope c x (e - b)) to f (slope 0)
    // over b..e; slopes are per unit of each piece's own parameter.
    void Build(float a, float b, float c, float d, float e, float f);
    // Linear between samples, proportional below the first one, the last sample beyond the end.
    float Lookup(float x) const;
};

enum TyreCurveIndex : int {
    CurveLongitudinalFirm = 0,
    CurveLongitudinalLoose = 1,
    CurveLateralFirm = 2,
    CurveLateralLoose = 3,
    TyreCurveCount = 4
};

extern TyreCurve gTyreCurves[TyreCurveCount];  // built at start-up, never changed afterwards

void BuildTyreCurves();  // also the reset used by tests
