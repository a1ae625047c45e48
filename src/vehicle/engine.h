// The car's engine and its torsion-spring coupling to the drivetrain.
// Units: speeds in rad/s, torques in N m, power in W, displacement in cc, angles in radians, time in seconds.
// The torque curve is bell-shaped around peakTorqueSpeed, faded in below 1.5 x idle speed; InitForCarType derives
// every curve figure from the few file figures and the car's vehicle class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BinaryStream;

// The engine's sound figures (read by the sound mixer and the engine-sound editor), stored in engine files.
enum EngineSoundValue : int {
    ExhaustPipeTone, ToneVariation, Silencers, Unevenness, ExhaustPulseTone, OffPowerTone, OffPowerVolume,
    IdleVolumeBoost, TurboRecordedRpm, TurboVolume, TurboMuffler, DumpValveVolume, DumpValveMuffler,
    GearWhineRecordedRpm, GearWhineVolume, GearWhineMuffler, AirIntakeVolume, AirIntakeMuffler, GearShiftVolume,
    GearShiftMuffler, StarterVolume, StarterMuffler, ExhaustVolume, CockpitMuffling, WindVolume, SkidVolume,
    HeaderMix, CollectorMix, TailMix,
    EngineSoundValueCount
};

struct EngineSpec {
    char name[32];                        // the engine choice it came from; cleared when a file is read
    float values[EngineSoundValueCount];  // indexed by EngineSoundValue
    int8_t pipeTones[3];                  // semitones of the header, collector and tail resonators
    uint8_t spare;

    void SetDefaults();
};
static_assert(sizeof(EngineSpec) == 152);

// Recorded sound of one engine slot: 0 exhaust pulse, 1 turbo, 2 unused, 3 gear whine, 4 air intake, 5 dump
// valve, 6 gear shift, 7 starter.
constexpr int EngineWaveCount = 8;
constexpr int EngineWaveLimits[EngineWaveCount] = {4096, 32768, 32768, 32768, 32768, 32768, 8192, 32768};

struct EngineWave {
    uint8_t flag = 0;  // kept with the wave
    std::vector<float> samples;
};

struct RevCounterScale {
    int top;    // thousands of rpm
    int step;   // 1 or 2
    int marks;
};

// 150000 rpm: the turbo speed at which boost reaches maxBoost.
constexpr float TurboReferenceSpeed = float(150000.0 * 2.0 * 3.14159265358979323846 / 60.0);

struct Engine {
    // Figures (from the engine file and the car definition; derived by InitForCarType)
    int32_t flags = 0;  // bit 0 turbocharged, bit 1 second V8 firing order, bits 2-3 file contents
    int32_t index = -1;
    float frictionCoefficient = 0, inertia = 0, idleSpeed = 0;  // N m s^2, kg m^2, rad/s
    float displacement = 2800.0f;                              // cc
    int32_t cylinders = 4;
    int32_t layout = 0;                                        // 0 inline, 1 flat, 2 V
    float maxBoost = 1.0f, turboLag = 0, torqueFactor = 1.0f, widthFactor = 1.0f;
    float torqueCap = 0;                                       // N m, 0 no cap
    float couplingStiffness = 0;                               // N m per radian of twist
    float coupled = 1.0f;                                      // the engine drives the drivetrain while non-zero
    int32_t slipping = 0;
    float loadTorque = 0;                                      // what the coupling takes from the engine
    float peakTorque = 0, revLimit = 0, peakSpeedFactor = 1.0f, inertiaFactor = 1.0f;
    float peakTorqueSpeed = 0, curveWidth = 0;
    float turboPower = 0, turboInertia = 0, turboDrag = 0;
    float maxPower = 0, maxPowerSpeed = 0, maxNetTorque = 0, maxNetTorqueSpeed = 0, couplingLimit = 0;
    // Changing state
    float health = 1.0f;       // 1 new
    float clutchWear = 0;      // 0 new
    float clutchPedal = 0;     // 0 released, 1 pressed
    float drivenAngle = 0;
    float speed = 0, smoothedSpeed = 0, throttle = 0.05f, crankAngle = 0;
    int32_t running = 0;
    float soundWork = 0;       // kept for the sound code
    float turboSpeed = 0, manifoldPressure = 0, smoothedLoad = 0, boost = 0;
    int32_t soundWords[2] = {};
    uint8_t firingOrder[12] = {};  // cylinder numbers from 1
    EngineSpec spec{};
    EngineWave waves[EngineWaveCount];

    void Init();
    void ResetState();
    void Repair();
    void Start();
    void Stop();
    bool Restart();  // true when the speed had to be raised to a quarter of the idle speed

    bool IsTurbocharged() const { return (flags & 1) != 0; }
    float TorqueAt(float w) const;          // full-throttle torque
    float FrictionTorqueAt(float w) const;  // negative

    // One sub-step of an engine turning by its own net torque; returns the net torque.
    float Step(float dt, float& powerOut, float& limiterOut);
    // The same figures when the drivetrain imposes the speed.
    void StepLocked(float& powerOut, float& limiterOut);
    void UpdateCoupling();
    void RestingUpdate();  // clutch cooling of a parked car

    // Derived figures for a vehicle class; false (nothing changed) for an index outside the class table.
    bool InitForCarType(int vehicleClass);

    RevCounterScale GetRevCounterScale() const;
    void GetBlockSize(float out[3], bool turned) const;  // metres: length, width, height
    float GetMass() const { return displacement * 0.05f; }
    void FormatDescription(std::string& engineText, std::string& torqueText, std::string& powerText) const;

    // Engine file body after the header. With figuresOnly, a sub-version above 7 carries no sound part (the
    // form inside car definitions). Nothing changes unless the whole body reads.
    bool ReadBody(BinaryStream& s, bool figuresOnly);
    void WriteBody(BinaryStream& s, bool figuresOnly) const;

private:
    float CombustionTorque(float fullTorque, float& limiterOut) const;
    void WrapCrankAngle();
    void SetFiringOrder();
};

// data/engine/<name>.eng files. Failures show one message and change nothing.
bool ReadEngineFile(const char* path, Engine& engine);
bool WriteEngineFile(const char* path, const Engine& engine);
