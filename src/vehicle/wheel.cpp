/*
 * Loads a wheel's base geometry, clears and repairs its state, and turns stored heat and wear into
 * temperatures and levels. The state is split in two: Reset clears motion, contact and display
 * values, while Repair clears damage and copies the base geometry into the working one. Geometry
 * read from a stream therefore takes effect only at the next Repair.
 */
#include "vehicle/wheel.h"

#include <cmath>

#include "core/binary_stream.h"
#include "core/fixed_math.h"

Wheel::Wheel() {
    Reset();
    Repair();
}

// All three values are read into locals first, so a short stream or a non-finite value leaves
// baseGeometry as it was.
bool Wheel::ReadGeometry(BinaryStream& s) {
    float x = s.ReadFloat();
    float y = s.ReadFloat();
    float z = s.ReadFloat();
    if (!s.Ok() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    baseGeometry = {x, y, z};
    return true;
}

// Leaves heat, tread, damage and the suspension constants alone.
void Wheel::Reset() {
    peakSlip = loosePeakSlip = slipFactor = 1.0f;
    pressure = AtmosphericPressure;  // recomputed by the first tyre step
    for (float& l : zoneLoads) l = 0;
    for (uint8_t& l : displayLevels) l = 0;
    for (uint8_t& l : wearLevels) l = 0;
    dirtLevel = 0;
    frictionLimit = 0;
    probeHit = {0, 0, 0};
    hitCount = 0;
    surfaceKind = 0;
    particleCounter = 0;
    steerAngle = 0;
    spinSpeed = 0;
    angleIncrement = 0;
    compression = 0;
    suspensionVelocity = 0;
    force = rollingDirection = centreMemory = forcePoint = patch = dragAnchor = {0, 0, 0};
    patchDeflection[0] = patchDeflection[1] = 0;
    slip = cappedSlip = load = contactWidth = contactLength = frictionCoefficient = deflection = 0;
    camberCosine = pressureGrip = 0;
    onGround = groundValid = bodyContact = bodyProbeValid = 0;
    groundProbeStart = groundProbeEnd = bodyProbeStart = bodyProbeEnd = particleAnchor = {0, 0, 0};
    ground = {};
    bodyProbe = {};
    skidMarkIndex = -1;
    // Half a turn, which ContactSegment maps to tread segment 8.
    angle = PiFloat;
}

// Tread wear, heat and newTyreMark are kept, and the rates zeroed by Break are not restored here.
void Wheel::Repair() {
    bend = 0;
    armBends[0] = armBends[1] = 0;
    for (uint8_t& d : damage) d = 0;
    punctured = 0;
    geometry = baseGeometry;
}

void Wheel::Break() {
    damage[DamageBend] = DamageBroken;
    springRate = bumpDamping = reboundDamping = 0;
}

bool Wheel::IsWorn(int percent) const {
    // A punctured tyre counts as worn at any percentage; at 100 nothing but a puncture does.
    if (percent == 100 || punctured) return punctured != 0;
    // Scales the percentage to the levels 7 (new) to 0: 40 gives 60 x 0.07 = 4.2, so one zone at
    // level 4 or below is enough.
    int32_t threshold = RoundToInt32((100.0 - percent) * 0.07);
    for (uint8_t level : wearLevels)
        if (level <= threshold) return true;
    return false;
}

float Wheel::ZoneCoreTemperature(const Axle& axle, int segment, int zone) const {
    const TreadZone& z = segments[segment].zones[zone];
    // Capacity shrinks with the tread, so the same heat reads hotter in a thinner zone; a zone
    // worn to nothing reads 0 K.
    float capacity = z.thickness * axle.heatWidth * TreadHeatCapacity;
    return capacity > 0 ? z.coreHeat / capacity : 0.0f;
}

float Wheel::ZoneSurfaceTemperature(const Axle& axle, int segment, int zone) const {
    // The surface layer's capacity ignores zone thickness, so wear does not alter this reading.
    float capacity = 0.001f * axle.tyreRadius * axle.heatWidth * TreadHeatCapacity;
    return capacity > 0 ? segments[segment].zones[zone].surfaceHeat / capacity : 0.0f;
}

float Wheel::BrakeTemperature(const Axle& axle) const {
    float capacity = axle.brakeMass * BrakeHeatCapacity;
    return capacity > 0 ? brakeHeat / capacity : AmbientTemperature;
}

uint8_t TemperatureDisplayLevel(float kelvin) {
    // 353.15 K gives 60 x 63 / 180 = 21.
    int32_t level = RoundToInt32((double(kelvin) - AmbientTemperature) * 63.0 /
                                 (double(PunctureTemperature) - AmbientTemperature));
    // Clamped before the cast, as a negative level would wrap to a large byte.
    return uint8_t(level < 0 ? 0 : level > 63 ? 63 : level);
}

