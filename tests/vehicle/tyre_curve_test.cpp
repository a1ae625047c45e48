/*
 * Checks tyre curves stored as 64 evenly spaced samples, first on one curve built by hand and then
 * on the shared gTyreCurves table. Build fills the samples from two cubic pieces that meet at the
 * peak, and Lookup interpolates between them by slip. The table is global, so each test that reads
 * it calls BuildTyreCurves first and relies on no other test having run.
 */
#include "vehicle/tyre_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TyreCurve, BuildsTwoHermitePiecesFromTheirEndValuesAndSlopes) {
    TyreCurve curve;
    curve.Build(1.5f, 1.0f, 0.0f, 1.0f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(curve.peakSlip, 1.0f);
    EXPECT_FLOAT_EQ(curve.endSlip, 2.0f);
    EXPECT_FLOAT_EQ(curve.initialSlope, 1.5f);
    // Slip zero has no sample: samples[k - 1] holds slip k * step. With a step of 0.03125, slip
    // 0.5 is k = 16, hence index 15.
    EXPECT_FLOAT_EQ(curve.step, 2.0f / 64);
    // Hand values: the rising piece at t = 0.5 is -0.5/8 + 1.5/2 = 0.6875; the falling piece (1 to 0.5, flat
    // ends) at t = 0.5 is 1/8 - 1.5/4 + 1 = 0.75.
    EXPECT_FLOAT_EQ(curve.samples[15], 0.6875f);  // slip 0.5
    EXPECT_FLOAT_EQ(curve.samples[31], 1.0f);     // slip 1.0, the peak
    EXPECT_FLOAT_EQ(curve.samples[47], 0.75f);    // slip 1.5
    EXPECT_FLOAT_EQ(curve.samples[63], 0.5f);     // the end
}

TEST(TyreCurve, SlipAtThePeakOnFirmGround) {
    BuildTyreCurves();
    // The tyre step looks both curves up at the longitudinal peak.
    float peak = gTyreCurves[CurveLongitudinalFirm].peakSlip;
    EXPECT_NEAR(gTyreCurves[CurveLongitudinalFirm].Lookup(peak), 1.15f, 1e-5f);
    EXPECT_NEAR(gTyreCurves[CurveLateralFirm].Lookup(peak), 0.95f, 1e-5f);
    EXPECT_NEAR(gTyreCurves[CurveLateralFirm].peakSlip, 1.14f, 1e-6f);
    EXPECT_NEAR(gTyreCurves[CurveLongitudinalLoose].peakSlip, 2.667f, 1e-3f);
    EXPECT_NEAR(gTyreCurves[CurveLongitudinalLoose].Lookup(gTyreCurves[CurveLongitudinalLoose].peakSlip), 0.85f,
                1e-5f);
}

TEST(TyreCurve, BeyondTheEndGivesTheLastSample) {
    BuildTyreCurves();
    // In the table's index order, so reordering the curves means reordering these values.
    const float ends[TyreCurveCount] = {0.95f, 1.0f, 0.95f, 1.1f};
    for (int i = 0; i < TyreCurveCount; ++i) {
        const TyreCurve& c = gTyreCurves[i];
        EXPECT_NEAR(c.samples[63], ends[i], 1e-5f) << i;
        // Infinity has to be caught before the slip becomes an integer index, since that
        // conversion is undefined.
        for (float x : {c.endSlip, c.endSlip * 1.01f, c.endSlip * 10.0f, std::numeric_limits<float>::infinity()})
            EXPECT_EQ(c.Lookup(x), c.samples[63]) << i << " at " << x;
    }
}

TEST(TyreCurve, LookupAtSamplesBetweenThemAndBelowTheFirst) {
    BuildTyreCurves();
    for (int i = 0; i < TyreCurveCount; ++i) {
        const TyreCurve& c = gTyreCurves[i];
        for (int k = 1; k <= 64; ++k) EXPECT_FLOAT_EQ(c.Lookup(float(k) * c.step), c.samples[k - 1]) << i << "/" << k;
        // Stops at 63 because the midpoint after sample k also reads samples[k], and index 64 is
        // past the array.
        for (int k = 1; k < 64; ++k) {
            float mid = (float(k) + 0.5f) * c.step;
            EXPECT_NEAR(c.Lookup(mid), 0.5f * (c.samples[k - 1] + c.samples[k]), 1e-5f) << i << "/" << k;
        }
        // Below one step the curve is a straight line from zero to the first sample.
        EXPECT_FLOAT_EQ(c.Lookup(0.25f * c.step), 0.25f * c.samples[0]);
        EXPECT_EQ(c.Lookup(0), 0);
    }
}

TEST(TyreCurve, NotANumberGivesNoGrip) {
    BuildTyreCurves();
    // NaN fails every ordered comparison, so a plain test against endSlip would not catch it.
    EXPECT_EQ(gTyreCurves[0].Lookup(std::numeric_limits<float>::quiet_NaN()), 0);
}
