#include "car_engines.h"

#include <cmath>
#include <cstdio>

#include "platform/system/files.h"
#include "vehicle/vehicle_class.h"

namespace {

constexpr float MinTorqueFactor = 0.2f, MaxTorqueFactor = 5.0f;
constexpr float TurboLagPerSecond = 6000.0f / TurboReferenceSpeed;

float PowerWith(Engine engine, int vehicleClass, float torqueFactor) {
    engine.torqueFactor = torqueFactor;
    engine.InitForCarType(vehicleClass);
    return engine.maxPower;
}

}  // namespace

bool MakeCarEngine(const CarFigures& car, Engine& engine) {
    if (car.vehicleClass < 0 || car.vehicleClass >= VehicleClassCount) return false;
    const VehicleClass& k = gVehicleClasses[car.vehicleClass];
    const EngineFigures& f = car.engine;
    engine = Engine{};
    engine.Init();
    engine.flags = f.maxBoost > 0 ? 1 : 0;
    engine.displacement = f.displacement;
    engine.cylinders = f.cylinders;
    engine.layout = f.layout;
    if (f.maxBoost > 0) engine.maxBoost = f.maxBoost;
    // The file's lag is a factor, not a time: the turbo's speed settles towards what the exhaust drives it at with
    // a time constant of TurboReferenceSpeed / 6000 (2.6) times it. Written as the figure stood, the turbos took
    // 2.6 times their lag to spool (0.8 s for 0.3 s): a standing start held CDR and CDM near 3000 rpm with a
    // quarter of their boost for a second and a half.
    engine.turboLag = f.turboLag * TurboLagPerSecond;
    engine.widthFactor = f.widthFactor;
    engine.revLimit = f.revLimitRpm * RpmToRadPerSecond;
    // The curve's natural speed scale grows as the cylinders get smaller; the factor puts the peak where asked.
    float base = 4654.0f / std::cbrt(f.displacement / float(f.cylinders)) * k.engineSpeedFactor;
    engine.peakSpeedFactor = f.torquePeakRpm * RpmToRadPerSecond / base;

    // Power rises with the torque factor (friction does not scale with it), so halving the interval finds it.
    float target = f.power * 1000.0f;
    float low = MinTorqueFactor, high = MaxTorqueFactor;
    if (PowerWith(engine, car.vehicleClass, low) > target || PowerWith(engine, car.vehicleClass, high) < target)
        return false;
    for (int i = 0; i < 40; ++i) {
        float mid = 0.5f * (low + high);
        (PowerWith(engine, car.vehicleClass, mid) < target ? low : high) = mid;
    }
    engine.torqueFactor = 0.5f * (low + high);
    return std::fabs(PowerWith(engine, car.vehicleClass, engine.torqueFactor) - target) <= 0.005f * target;
}

bool GenerateEngines(const std::string& outDir) {
    const std::string folder = outDir + "/data/engine";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "engines: cannot create %s\n", folder.c_str());
        return false;
    }
    for (const CarFigures& car : CarFiguresTable) {
        Engine engine;
        if (!MakeCarEngine(car, engine)) {
            std::fprintf(stderr, "engines: no torque curve gives %s its power\n", car.code);
            return false;
        }
        const std::string path = folder + "/" + car.code + "_default.eng";
        if (!WriteEngineFile(path.c_str(), engine)) {
            std::fprintf(stderr, "engines: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
