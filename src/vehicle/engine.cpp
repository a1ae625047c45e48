/*
 * Simulates the engine of a car: a torque curve with friction, a turbo, over-rev damage and a
 * clutch modelled as a torsion spring. InitForCarType derives the curve, inertia and coupling
 * figures, so it has to run before any stepping, with revLimit and turboLag already set. Step
 * integrates the speed against loadTorque; the drivetrain advances drivenAngle by the wheels'
 * rotation, and UpdateCoupling turns the gap between crankAngle and drivenAngle into the next
 * loadTorque. StepLocked replaces Step when the wheels dictate the speed.
 */
#include "vehicle/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fixed_math.h"
#include "vehicle/vehicle_class.h"
#include "vehicle/vehicle_services.h"

namespace {

// Sixteen whole turns. Angles past it move by 32 turns, landing near the opposite end of the
// range.
constexpr float AngleWrap = 32.0f * PiFloat;
// Converts the shaft power into the turbo's driving term.
constexpr float TurboPowerFactor = 6.711e-7f;

// A NaN figure falls to the bottom of its range rather than poisoning every derived figure.
float ClampFigure(float v, float low, float high) {
    // Both comparisons inside std::clamp are false for NaN, which would pass through, so this test
    // comes first.
    if (std::isnan(v)) return low;
    return std::clamp(v, low, high);
}

}  // namespace

void EngineSpec::SetDefaults() {
    // In the order of EngineSoundValue: a new or moved enumerator needs the same change here,
    // since a short list is silently filled with zeros.
    static constexpr float Defaults[EngineSoundValueCount] = {
        40.0f, 0.5f, 0.2f, 0.05f, 2.0f, 0.1f, 0.1f, 0.0f, 150000.0f, 1.0f, 0.8f, 0.6f, 0.8f, 6000.0f, 1.0f,
        0.8f,  0.6f, 0.6f, 0.3f,  0.6f, 1.0f, 0.6f, 0.9f, 0.9f,      0.9f, 0.9f, 0.02f, 0.08f, 1.0f};
    std::memset(name, 0, sizeof name);
    std::memcpy(values, Defaults, sizeof values);
    pipeTones[0] = 6;
    pipeTones[1] = 12;
    pipeTones[2] = 0;
    spare = 0;
}

// Resets the input figures and the state, but not the derived figures, revLimit or turboLag.
void Engine::Init() {
    flags = 0;
    spec.SetDefaults();
    inertiaFactor = peakSpeedFactor = coupled = maxBoost = torqueFactor = widthFactor = 1.0f;
    displacement = 2800.0f;
    cylinders = 4;
    layout = 0;
    torqueCap = 0;
    ResetState();
    Repair();
}

// Leaves health and clutchWear to Repair. Both angles go to zero together, so the coupling starts
// without twist.
void Engine::ResetState() {
    running = 0;
    speed = smoothedSpeed = crankAngle = drivenAngle = 0;
    turboSpeed = boost = manifoldPressure = smoothedLoad = 0;
    clutchPedal = 0;
    slipping = 0;
    loadTorque = 0;
    soundWork = 0;
    throttle = 0.05f;
}

void Engine::Repair() {
    health = 1.0f;
    clutchWear = 0;
}

void Engine::Start() {
    running = 1;
    speed = idleSpeed;
}

// Ends combustion only; friction and load then slow the engine through Step.
void Engine::Stop() { running = 0; }

bool Engine::Restart() {
    running = 1;
    if (speed < idleSpeed * 0.25f) {
        speed = idleSpeed * 0.25f;
        return true;
    }
    return false;
}

float Engine::TorqueAt(float w) const {
    // A bell curve: full peakTorque at peakTorqueSpeed, half of it one curveWidth to either side.
    float x = (w - peakTorqueSpeed) / curveWidth;
    float t = peakTorque / (1.0f + x * x);
    if (w < 1.5f * idleSpeed) {
        if (w <= 0) return 0;
        // A smoothstep reaching 1 with no slope at 1.5 x idle, so the curve has no kink there. At
        // idle c is 0.667 and about 74% of the torque remains.
        float c = 0.667f * w / idleSpeed;
        t *= c * c * (3.0f - 2.0f * c);
    }
    // The cap applies to net torque at full boost, so it is solved back for the unboosted t. With
    // a cap of 300, friction -20 and m = 2, t becomes 160, and 2 x 160 - 20 = 300.
    if (torqueCap != 0) {
        float f = FrictionTorqueAt(w);
        float m = IsTurbocharged() ? maxBoost + 1.0f : 1.0f;
        if (f + m * t > torqueCap) t = (torqueCap - f) / m;
    }
    return t;
}

// Negative, so callers add it. It is zero at rest, where friction must not turn the engine
// backwards.
float Engine::FrictionTorqueAt(float w) const {
    if (w <= 0) return 0;
    return -frictionCoefficient * w * w - 0.015f * peakTorque;
}

float Engine::CombustionTorque(float fullTorque, float& limiterOut) const {
    if (!running || speed >= revLimit) {
        limiterOut = 0;
        return 0;
    }
    float limiter = 1.0f;
    // Fades linearly over the last 1% below revLimit: at 99.5% of it the limiter is 0.5.
    if (speed > 0.99f * revLimit) limiter = 1.0f - (speed - 0.99f * revLimit) * 100.0f / revLimit;
    limiterOut = limiter;
    return fullTorque * limiter * (health + 1.0f) * 0.5f * health;
}

// Both angles shift by the same amount, which keeps their difference, and with it the coupling
// torque, unchanged.
void Engine::WrapCrankAngle() {
    if (crankAngle > AngleWrap) {
        crankAngle -= 2.0f * AngleWrap;
        drivenAngle -= 2.0f * AngleWrap;
    } else if (crankAngle < -AngleWrap) {
        crankAngle += 2.0f * AngleWrap;
        drivenAngle += 2.0f * AngleWrap;
    }
}

float Engine::Step(float dt, float& powerOut, float& limiterOut) {
    // Relative to the outside pressure: -1 with the throttle shut, 0 at full throttle without
    // boost. The boost is the one left by the previous sub-step.
    manifoldPressure = (boost + 1.0f) * throttle - 1.0f;
    float full = TorqueAt(speed) * (boost + 1.0f) * throttle * (health + 1.0f) * 0.5f;
    powerOut = full * speed;
    float combustion = CombustionTorque(full, limiterOut);

    float net = FrictionTorqueAt(speed) + combustion - loadTorque;
    speed += net / inertia * dt;
    // Also catches a negative speed, so the engine comes to rest instead of running backwards.
    if (speed < 1.0f) {
        speed = smoothedSpeed = manifoldPressure = 0;
    } else {
        // Follows the speed with a time constant of 0.05 s; a dt above that would overshoot.
        smoothedSpeed += (speed - smoothedSpeed) * dt * 20.0f;
    }
    if (speed > revLimit) {
        // Damage grows with the square of the excess: 10% over the limit for one second costs 0.01
        // health.
        float over = (speed - revLimit) / revLimit;
        health = std::max(0.0f, health - dt * over * over);
    }
    crankAngle += dt * speed;
    WrapCrankAngle();

    if (IsTurbocharged()) {
        boost = turboSpeed * maxBoost / TurboReferenceSpeed;
        float gate = 0;
        // Closes off the turbo's drive between 95% and 100% of maxBoost; at 97.5% the gate is 0.5.
        // Testing this case first also keeps a zero maxBoost out of the division below.
        if (boost >= maxBoost)
            gate = 1.0f;
        else if (boost > 0.95f * maxBoost)
            gate = (boost - 0.95f * maxBoost) / (0.05f * maxBoost);
        // A turbo without inertia (no lag, or no power to drive it) cannot be integrated; it keeps its speed.
        if (turboInertia > 0) {
            float drive = (powerOut * TurboPowerFactor - turboSpeed * turboDrag) * (1.0f - gate);
            turboSpeed += dt * ((drive - turboSpeed * turboDrag) * 3000.0f / turboInertia);
        }
    }
    return net;
}

// The caller has already set speed and crankAngle. The turbo follows the throttle without lag.
void Engine::StepLocked(float& powerOut, float& limiterOut) {
    if (IsTurbocharged()) {
        turboSpeed = TurboReferenceSpeed * throttle;
        boost = maxBoost * throttle;
    }
    manifoldPressure = (boost + 1.0f) * throttle - 1.0f;
    float full = TorqueAt(speed) * (boost + 1.0f) * throttle * (health + 1.0f) * 0.5f;
    powerOut = full * speed;
    float combustion = CombustionTorque(full, limiterOut);
    smoothedSpeed = speed;
    WrapCrankAngle();
    // With no spring (an engine without net torque) there is no twist to show.
    float twist = couplingStiffness > 0 ? (FrictionTorqueAt(speed) + combustion) / couplingStiffness : 0;
    // Places the driven side so that the twist matches the engine's net torque, ready for
    // UpdateCoupling to read as a spring.
    drivenAngle = crankAngle - twist;
}

void Engine::UpdateCoupling() {
    if (coupled != 0) {
        float spring = (crankAngle - drivenAngle) * couplingStiffness;
        // Pedal and wear both reduce the grip: a half-pressed pedal with wear 0.2 leaves 0.4 of
        // couplingLimit.
        float limit = (1.0f - clutchPedal) * (1.0f - clutchWear) * couplingLimit;
        // A slipping clutch grips again only below 90% of the limit, which stops it flickering
        // between the two states.
        if (slipping) limit *= 0.9f;
        if (spring > limit || spring < -limit) {
            float carried = spring > limit ? limit : -limit;
            // Drags the driven side along until the twist is just what the clutch can carry;
            // otherwise twist would pile up while slipping.
            float newDriven = crankAngle - carried / couplingStiffness;
            float slipAngle = std::fabs(newDriven - drivenAngle);
            drivenAngle = newDriven;
            loadTorque = carried;
            slipping = 1;
            // Scaled by the grip still left, so wear slows as it nears 1. Ten radians of slip on a
            // new clutch with the pedal released add 0.002.
            clutchWear += (1.0f - clutchPedal) * (1.0f - clutchWear) * slipAngle * 0.0002f;
        } else {
            loadTorque = spring;
            slipping = 0;
        }
    } else {
        loadTorque = 0;
        slipping = 0;
    }
    // Recovery is per call, not per second, so it depends on the sub-step rate. Tiny wear snaps to
    // zero.
    if (!slipping) clutchWear = clutchWear > 0.0002f ? clutchWear * 0.999998f : 0;
}

// Sheds wear about twenty times faster per call than a gripping clutch does in UpdateCoupling.
void Engine::RestingUpdate() { clutchWear = clutchWear > 0.0002f ? clutchWear * 0.99996f : 0; }

// The order matters: inputs are clamped first, TorqueAt needs the idle speed and curve figures,
// and the coupling needs the peaks found by the sweep.
bool Engine::InitForCarType(int vehicleClass) {
    if (vehicleClass < 0 || vehicleClass >= VehicleClassCount) return false;
    const VehicleClass& k = gVehicleClasses[vehicleClass];

    idleSpeed = k.idleSpeed;
    maxBoost = ClampFigure(maxBoost, 0.0f, 3.0f);
    displacement = ClampFigure(displacement, k.minDisplacement, k.maxDisplacement);
    cylinders = std::clamp<int32_t>(cylinders, k.minCylinders, k.maxCylinders);

    float v = displacement;
    float share = v / float(cylinders);
    // Stands for cylinder size: 2000 cc in four cylinders gives 500 cc each and c of about 7.94.
    // Smaller cylinders raise the base speed below.
    float c = std::cbrt(share);
    frictionCoefficient = v * share * k.engineFrictionFactor;
    inertia = v * c * c * k.engineInertiaFactor * inertiaFactor;
    peakTorque = v * k.engineTorqueFactor * torqueFactor;

    float base = 4654.0f / c * k.engineSpeedFactor;
    curveWidth = base * widthFactor * 0.55f;
    peakTorqueSpeed = base * peakSpeedFactor;

    float turboCheck = 0.4f * base;
    float p = TorqueAt(turboCheck) * TurboPowerFactor * turboCheck;
    turboPower = p;
    // Zero when turboLag is zero; Step then leaves the turbo speed alone.
    turboInertia = p * turboLag;
    turboDrag = p / TurboReferenceSpeed;

    maxPower = maxPowerSpeed = maxNetTorque = maxNetTorqueSpeed = 0;
    float m = IsTurbocharged() ? maxBoost + 1.0f : 1.0f;
    // Samples net torque at full boost below revLimit. Should it never be positive, the peaks stay
    // zero, and so does couplingStiffness.
    for (int i = 1; i <= 255; ++i) {
        float s = float(i) * revLimit / 256.0f;
        float net = TorqueAt(s) * m + FrictionTorqueAt(s);
        if (net > maxNetTorque) {
            maxNetTorque = net;
            maxNetTorqueSpeed = s;
        }
        if (net * s > maxPower) {
            maxPower = net * s;
            maxPowerSpeed = s;
        }
    }
    couplingLimit = std::max(1.4f * maxNetTorque, 2800.0f * inertia);
    // Peak net torque twists the coupling by a quarter of a radian.
    couplingStiffness = 4.0f * maxNetTorque;
    SetFiringOrder();
    return true;
}

void Engine::SetFiringOrder() {
    static constexpr uint8_t Flat4[] = {1, 3, 2, 4}, Inline4[] = {1, 3, 4, 2};
    static constexpr uint8_t Flat6[] = {1, 6, 3, 2, 5, 4}, Inline6[] = {1, 5, 3, 6, 2, 4};
    static constexpr uint8_t V8Second[] = {1, 8, 4, 3, 6, 5, 7, 2}, V8First[] = {1, 8, 5, 4, 7, 2, 3, 6};
    static constexpr uint8_t Inline8[] = {1, 6, 2, 5, 8, 3, 7, 4};
    static constexpr uint8_t Twelve[] = {1, 7, 5, 11, 3, 9, 6, 12, 2, 8, 4, 10};
    static constexpr uint8_t Plain[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

    const uint8_t* order = Plain;
    if (cylinders == 4)
        order = layout == 1 ? Flat4 : Inline4;
    else if (cylinders == 6)
        order = layout == 1 ? Flat6 : Inline6;
    else if (cylinders == 8)
        order = layout == 2 ? ((flags & 2) ? V8Second : V8First) : Inline8;
    else if (cylinders == 12)
        order = Twelve;
    // Counts without an order of their own fire in cylinder order. Every entry names one of the engine's own
    // cylinders: the order repeats to fill the twelve places.
    int n = std::clamp<int32_t>(cylinders, 1, 12);
    // With five cylinders the last two places hold 1 and 2 again, so cycling through all twelve
    // would favour those.
    for (int i = 0; i < 12; ++i) firingOrder[i] = order[i % n];
}

RevCounterScale Engine::GetRevCounterScale() const {
    float x = revLimit * 0.009549305f;
    RevCounterScale out;
    out.step = revLimit > 2000.0f ? 2 : 1;
    out.top = RoundToInt32(x) + out.step;
    // Subtracting almost a half makes rounding act as a floor: a limit of 700 rad/s is 6.68
    // thousand rpm, giving step 1, top 8 and 13 half-thousand marks.
    out.marks = out.step == 1 ? RoundToInt32(2.0f * x - 0.499999f) : RoundToInt32(x - 0.499999f);
    return out;
}

void Engine::GetBlockSize(float out[3], bool turned) const {
    // Lengths grow with the cube root of displacement, so eight times the volume doubles each
    // side.
    float a = std::cbrt(displacement);
    if (layout == 1) {
        out[0] = 0.032f * a, out[1] = 0.026f * a, out[2] = 0.012f * a;
    } else if (layout == 2) {
        out[0] = 0.024f * a, out[1] = 0.026f * a, out[2] = 0.016f * a;
    } else {
        out[0] = 0.016f * a, out[1] = 0.034f * a, out[2] = 0.018f * a;
    }
    if (turned) std::swap(out[0], out[1]);
}

void Engine::FormatDescription(std::string& engineText, std::string& torqueText, std::string& powerText) const {
    // Indexed by cylinder count, so the unnamed counts need their placeholders.
    static const char* const CylinderWords[13] = {" ?", " single", " twin", " triple", " 4", " 5", " 6",
                                                  " ?", " 8",      " ?",    " 10",     " ?", " 12"};
    const char* turbo = IsTurbocharged() ? " turbocharged" : "";
    const char* layoutWord = cylinders == 1 ? "" : layout == 1 ? " flat" : layout == 2 ? " V" : " inline";
    const char* cylinderWord = cylinders >= 0 && cylinders <= 12 ? CylinderWords[cylinders] : "";
    constexpr float RpmPerRadS = 60.0f / (2.0f * PiFloat);

    char line[128];
    // Translations must keep the same conversions in the same order, as the arguments are fixed.
    // Text beyond 127 characters is cut.
    if (displacement < 1000.0f)
        std::snprintf(line, sizeof line, gVehicleServices.translate("Engine : %.0f cc%s%s%s"), displacement, turbo,
                      layoutWord, cylinderWord);
    else
        std::snprintf(line, sizeof line, gVehicleServices.translate("Engine : %.1f litre%s%s%s"),
                      displacement * 0.001f, turbo, layoutWord, cylinderWord);
    engineText = line;
    std::snprintf(line, sizeof line, gVehicleServices.translate("Torque : %.0f Nm (%.0f lbft) @ %.0f rpm"),
                  maxNetTorque, maxNetTorque / 1.35582f, maxNetTorqueSpeed * RpmPerRadS);
    torqueText = line;
    std::snprintf(line, sizeof line, gVehicleServices.translate("Power : %.0f kW (%.0f bhp) @ %.0f rpm"),
                  maxPower * 0.001f, maxPower * 0.0013413f, maxPowerSpeed * RpmPerRadS);
    powerText = line;
}
