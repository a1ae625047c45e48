// Tyre and brake temperatures: heat flows between tread surface, tread core, sidewalls, tyre air, brake and the
// ambient air at 293.15 K. Each store keeps joules; its temperature is heat over its capacity.
#include <cmath>

#include "vehicle/tyre_type.h"
#include "core/fixed_math.h"
#include "vehicle/wheel.h"

namespace {

constexpr float NewTreadShare = 0.03f;     // new tread thickness per metre of tyre radius
// Wear is shown between these two thicknesses: at a radius of 0.3 m new tread is 0.009 m and the
// floor is 0.0027 m.
constexpr float WornTreadShare = 0.3f;     // the floor, as a share of the new thickness
constexpr float SurfaceLayerShare = 0.001f;
constexpr float SidewallShare = 0.015f;

// Rounds first and clamps after, so 7.4 gives 7 and -0.6 gives 0. The clamp comes before the
// narrowing to uint8_t, where a negative level would wrap to a large one.
uint8_t ClampedLevel(double value, int top) {
    int32_t level = RoundToInt32(value);
    return uint8_t(level < 0 ? 0 : level > top ? top : level);
}

}  // namespace

// Puts every store it fills at the one temperature t by setting heat to t times capacity, so no
// heat flows between them at first. airMass must already be set, as airHeat is derived from it.
// The capacities must match those in UpdateThermal, or the first step would read back other
// temperatures.
void Wheel::InitThermal(const Axle& axle, bool singleSegment, bool hotLap, int32_t simulationRevision) {
    punctured = 0;
    int type = axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0;
    // The result is in kelvin: an optimum of 100 °C starts the tyre at 80 °C, which is 353.15 K.
    float t = hotLap && simulationRevision >= 16 ? float(axle.startTemperature) + 273.15f
                                                 : TyreTypes[type].optimumTemperature - 20.0f + 273.15f;
    // Only the displayed level is held at ambient or above; the heats below use t as it is.
    uint8_t level = TemperatureDisplayLevel(t > AmbientTemperature ? t : AmbientTemperature);
    for (uint8_t& l : displayLevels) l = level;
    for (uint8_t& l : wearLevels) l = 7;
    dirtLevel = 0;
    brakeHeat = t * axle.brakeMass * BrakeHeatCapacity;
    airHeat = t * airMass * AirHeatCapacity;
    float r = axle.tyreRadius;
    int count = singleSegment ? 1 : TreadSegmentCount;
    // With a single segment only the first is filled, and the others keep whatever they held.
    for (int i = 0; i < count; ++i) {
        TreadSegment& s = segments[i];
        for (TreadZone& z : s.zones) {
            z.thickness = NewTreadShare * r;
            z.coreHeat = t * axle.heatWidth * z.thickness * TreadHeatCapacity;
            // The surface layer has a fixed depth taken from the radius, so unlike the core its
            // capacity does not shrink as the tread wears.
            z.surfaceHeat = t * SurfaceLayerShare * r * axle.heatWidth * TreadHeatCapacity;
        }
        s.innerWallHeat = s.outerWallHeat = t * SidewallShare * r * axle.sidewallFactor * TreadHeatCapacity;
        s.dirt = 0;
    }
}

namespace {

// Thickness and dirt are left alone, as they are not amounts of heat.
void ScaleSegmentHeat(TreadSegment& s, float factor) {
    for (TreadZone& z : s.zones) {
        z.coreHeat *= factor;
        z.surfaceHeat *= factor;
    }
    s.innerWallHeat *= factor;
    s.outerWallHeat *= factor;
}

// Copies whole segments, wear and dirt included, so what the others held is lost.
void CopyFirstSegment(TreadSegment (&segments)[TreadSegmentCount]) {
    for (int i = 1; i < TreadSegmentCount; ++i) segments[i] = segments[0];
}

}  // namespace

// The factors here and in ToSixteenSegments are powers of two, so going there and back restores
// the first segment's heats exactly, barring underflow.
void Wheel::ToSingleSegment() {
    ScaleSegmentHeat(segments[0], 1.0f / 16.0f);
    CopyFirstSegment(segments);
}

void Wheel::ToSixteenSegments() {
    ScaleSegmentHeat(segments[0], 16.0f);
    CopyFirstSegment(segments);
}

// Advances all stores by one explicit step: flows come from the temperatures before the step, and
// what one store loses to another is added there unchanged. Only the exchange with the ambient
// air, scaled by c, changes the total.
void Wheel::UpdateThermal(const Axle& axle, float dt, float c, bool singleSegment) {
    float r = axle.tyreRadius;
    float w = axle.heatWidth;
    float surfaceCapacity = SurfaceLayerShare * r * w * TreadHeatCapacity;
    float wallCapacity = SidewallShare * r * axle.sidewallFactor * TreadHeatCapacity;
    float airTemperature = AirTemperature();
    // Pressure counts from atmospheric: 0 gives a factor of 1, and a pressure equal to atmospheric
    // gives 2, doubling the flows into the tyre air.
    float pr = (AtmosphericPressure + pressure) / AtmosphericPressure;

    float gSurfaceAmbient = dt * w * 10.0f * c;
    float gSurfaceAir = dt * w * 10.0f * pr;
    // Conduction through the thin layer grows as its depth shrinks: at a radius of 0.5 m the
    // factor is 0.15 / 0.0005 = 300 per unit of width, against 10 for the surface to ambient at c
    // = 1.
    float gSurfaceCore = surfaceCapacity > 0 ? dt * (w / (SurfaceLayerShare * r)) * 0.15f : 0.0f;
    float gWallAmbient = dt * axle.sidewallFactor * 10.0f * c;
    float gWallAir = dt * axle.sidewallFactor * 10.0f * pr;

    // The zones and walls of every segment side by side, so that their independent updates vectorise; the sums
    // follow in a second pass in the segments' order. Means use the values before this update.
    constexpr int ZoneSlots = TreadSegmentCount * TreadZoneCount, WallSlots = TreadSegmentCount * 2;
    float thickness[ZoneSlots], coreHeat[ZoneSlots], surfaceHeat[ZoneSlots], wallHeat[WallSlots];
    const int count = singleSegment ? 1 : TreadSegmentCount;
    // Segments past the count are worked too (as copies of the first) and thrown away: the loops keep one length.
    const TreadSegment* source = segments;
    TreadSegment single[TreadSegmentCount];
    if (count != TreadSegmentCount) {
        for (TreadSegment& s : single) s = segments[0];
        source = single;
    }
    for (int i = 0; i < TreadSegmentCount; ++i) {
        const TreadSegment& s = source[i];
        for (int k = 0; k < TreadZoneCount; ++k) {
            thickness[i * TreadZoneCount + k] = s.zones[k].thickness;
            coreHeat[i * TreadZoneCount + k] = s.zones[k].coreHeat;
            surfaceHeat[i * TreadZoneCount + k] = s.zones[k].surfaceHeat;
        }
        wallHeat[2 * i] = s.innerWallHeat;
        wallHeat[2 * i + 1] = s.outerWallHeat;
    }
    float zoneCore[ZoneSlots], zoneToAir[ZoneSlots], wallTemperature[WallSlots], wallToAir[WallSlots];
    for (int j = 0; j < ZoneSlots; ++j) {
        const float coreCapacity = thickness[j] * w * TreadHeatCapacity;  // as ZoneCoreTemperature rounds it
        // The division runs even for a zero capacity and the selects below drop its result, which
        // keeps the loop free of branches. An empty core then takes the air temperature, so it
        // exchanges nothing with the air.
        const float core = coreHeat[j] / coreCapacity, surface = surfaceHeat[j] / surfaceCapacity;
        const float tCore = coreCapacity > 0 ? core : airTemperature;
        const float tSurface = surfaceCapacity > 0 ? surface : tCore;
        // Positive when the surface is hotter: the same amount leaves the surface and enters the
        // core.
        const float qSurfaceCore = (tSurface - tCore) * gSurfaceCore;
        surfaceHeat[j] += (AmbientTemperature - tSurface) * gSurfaceAmbient - qSurfaceCore;
        const float qCoreAir = (tCore - airTemperature) * gSurfaceAir;
        coreHeat[j] += qSurfaceCore - qCoreAir;
        zoneCore[j] = tCore;
        zoneToAir[j] = qCoreAir;
    }
    for (int j = 0; j < WallSlots; ++j) {
        const float heat = wallHeat[j] / wallCapacity;
        const float tWall = wallCapacity > 0 ? heat : airTemperature;
        const float q = (tWall - airTemperature) * gWallAir;
        wallHeat[j] += (AmbientTemperature - tWall) * gWallAmbient - q;
        wallTemperature[j] = tWall;
        wallToAir[j] = q;
    }

    // Double sums keep 16 equal values exact.
    double coreSum[TreadZoneCount] = {}, thicknessSum[TreadZoneCount] = {}, wallSum[2] = {}, dirtSum = 0;
    float toAir = 0;
    // Stops at count, so the padding copies add nothing to the sums or to the air.
    for (int i = 0; i < count; ++i) {
        TreadSegment& s = segments[i];
        for (int k = 0; k < TreadZoneCount; ++k) {
            const int j = i * TreadZoneCount + k;
            coreSum[k] += zoneCore[j];
            thicknessSum[k] += thickness[j];
            toAir += zoneToAir[j];
            s.zones[k].surfaceHeat = surfaceHeat[j];
            s.zones[k].coreHeat = coreHeat[j];
        }
        for (int k = 0; k < 2; ++k) {
            wallSum[k] += wallTemperature[2 * i + k];
            toAir += wallToAir[2 * i + k];
        }
        s.innerWallHeat = wallHeat[2 * i];
        s.outerWallHeat = wallHeat[2 * i + 1];
        dirtSum += s.dirt;
    }
    airHeat += toAir;

    float floor = WornTreadShare * NewTreadShare * r;
    float span = NewTreadShare * r - floor;
    for (int k = 0; k < TreadZoneCount; ++k) {
        float meanCore = float(coreSum[k] / count);
        // Tests the mean round the tyre, so one hot segment need not puncture it. The flag is
        // never cleared here, only in InitThermal.
        if (meanCore > PunctureTemperature) punctured = 1;
        displayLevels[k] = TemperatureDisplayLevel(meanCore);
        double meanThickness = thicknessSum[k] / count;
        // At a radius of 0.3 m the span is 0.0063 m, so a mean of 0.0072 m gives 0.0045 * 7 /
        // 0.0063 = 5. Tread below the floor shows 0.
        wearLevels[k] = span > 0 ? ClampedLevel((meanThickness - floor) * 7.0 / span, 7) : 0;
    }
    // Still the air temperature from before this step, although airHeat has already taken the
    // tread and wall flows.
    displayLevels[3] = TemperatureDisplayLevel(airTemperature);
    displayLevels[4] = TemperatureDisplayLevel(float(wallSum[0] / count));
    displayLevels[5] = TemperatureDisplayLevel(float(wallSum[1] / count));
    float brakeTemperature = BrakeTemperature(axle);
    displayLevels[6] = TemperatureDisplayLevel(brakeTemperature);
    // The scale reaches the top level at a mean dirt of 0.16, as 0.16 * 43.75 = 7.
    dirtLevel = ClampedLevel(dirtSum / count * 43.75, 7);

    // The rim's cylindrical area, circumference times width, is the surface through which the
    // brake gives off heat.
    float d = dt * axle.rimWidth * axle.rimRadius * 2.0f * PiFloat * 10.0f;
    float q = d * pr * (brakeTemperature - airTemperature);
    // The ambient path has a tenth of the coefficient of the path to the tyre air, and only the
    // latter grows with pressure.
    brakeHeat += c * d * 0.1f * (AmbientTemperature - brakeTemperature) - q;
    airHeat += q;
}
