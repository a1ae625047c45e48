/*
 * Builds one complete demo car in memory and carries it through the definition format for tests.
 * DemoDefinition fills the structure with the help of small record builders, DefinitionFile turns
 * a definition into the bytes of a file, and LoadDefinition feeds such bytes to a Car. Because the
 * bytes pass through the caller, a test can alter the definition before writing or the bytes
 * before loading.
 */
#include "vehicle/definition_fixtures.h"

#include <cstring>

#include "core/binary_stream.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"

namespace {

// Copies at most size - 1 characters into a zeroed field, so the name always ends in a zero: ten
// characters into a field of eight keep the first seven. The cleared tail makes equal names equal
// byte for byte.
void Name(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    std::memcpy(out, text, strnlen(text, size - 1));
}

ModelPointRecord Point(float x, float y, float z) {
    ModelPointRecord p{};
    p.x = int32_t(x * 65536.0f);
    p.y = int32_t(y * 65536.0f);
    p.z = int32_t(z * 65536.0f);
    return p;
}

ModelSurfaceRecord Rod(int16_t a, int16_t b, float massPerMetre) {
    ModelSurfaceRecord r{};
    r.point[0] = a;
    r.point[1] = b;
    r.flags = ModelSurfaceSecondValue;
    r.value[1] = massPerMetre;
    return r;
}

NamedSetup DemoSetup() {
    NamedSetup n{};
    Name(n.name, sizeof n.name, "Base");
    CarSetup& s = n.setup;
    // Bit 0 marks the setup as symmetric, so the cambers and pressures below must be equal on both
    // sides.
    s.flags = 0x81;
    s.addedMassPosition = 50;
    s.brakeTorque = 1500;
    s.maxSteeringLock = 30;
    s.brakeBalance = 60;
    s.centreViscousFactor = 8;
    s.centreTorqueSplit = 50;
    const uint16_t gears[7] = {30000, 20000, 14000, 10000, 8000, 6000, 5000};
    std::memcpy(s.gearCodes, gears, sizeof gears);
    s.finalDriveCode = 30000;
    s.tcSlipTarget = 80;
    s.tcMinSpeed = 10;
    for (SetupAxle& a : s.axles) {
        a.baseHeight = 0.2f;
        a.springRate = 40000;
        a.bumpDamping = 3000;
        a.reboundDamping = 4000;
        a.antiRollStiffness = 10000;
        a.toe = 9;
        a.tyreType = 5;
        a.tyreTemperature = 50;
        a.camberLeft = a.camberRight = 45;
        a.diffViscousFactor = 5;
        a.diffPowerLocking = a.diffCoastLocking = 25;
        a.pressureLeft = a.pressureRight = 200;
    }
    return n;
}

}  // namespace

CarDefinition DemoDefinition() {
    CarDefinition d;
    d.flags = DefinitionOption | DefinitionDriverSeat;
    d.vehicleClass = 2;
    d.controlMode = 1;
    d.driveMask = 1;
    d.engine.Init();
    d.engine.displacement = 2000;
    d.engine.cylinders = 4;
    d.engine.revLimit = 785;
    d.setups.push_back(DemoSetup());
    ColourConfig colours;
    Name(colours.name, sizeof colours.name, "DEFAULT");
    // Each colour byte gets its own value, for example 32 for colour 1, channel 2, so swapped
    // entries or channels show up.
    for (int i = 0; i < ColourConfigColours; ++i)
        for (int c = 0; c < 3; ++c) colours.colours[i][c] = uint8_t(20 + 10 * i + c);
    d.colourConfigs.push_back(colours);
    CarBodyOption option;
    Name(option.name, sizeof option.name, "STANDARD");
    option.value = -1;
    d.bodyOptions.push_back(option);
    CarDefinitionFigures& f = d.figures;
    f.enginePosition = {0, 1.1f, 0.4f};
    f.driverSeat = {-0.37f, -0.2f, 0.3f};
    f.gearboxPosition = {0, 0.5f, 0.3f};
    f.ballastFront = {0, 0.6f, 0.2f};
    f.ballastRear = {0, -0.6f, 0.2f};
    f.steeringConstant = 1100;
    Name(d.code, sizeof d.code, "VKL");
    Name(d.familyCode, sizeof d.familyCode, "VL");
    // Two rods across the car and a mirrored pair of rails: 1.2 m + 1.2 m + 2 x 2.4 m.
    d.modelPoints = {Point(0.6f, 1.2f, 0.3f), Point(0.6f, -1.2f, 0.3f)};
    // Equal indices make a rod from a point to its mirror image. The masses are 1.2 * 100 for each
    // cross rod and 4.8 * 50 for the rails, 480 in all.
    d.modelLinks = {Rod(0, 0, 100), Rod(1, 1, 100), Rod(0, 1, 50)};
    for (int a = 0; a < 2; ++a) {
        // The rear axle comes first, then the front, each with its left wheel at negative x before
        // the right. This gives four positions for the four wheels assigned below.
        float y = a == 1 ? 1.25f : -1.25f;
        d.wheelGeometry.push_back({-0.75f, y, 0});
        d.wheelGeometry.push_back({0.75f, y, 0});
    }
    for (WheelDescription& rim : d.rims) {
        rim.tyreWidth = 0.2f;
        rim.aspectRatio = 0.55f;
        rim.rimRadius = 0.2f;
        rim.rimWidth = 0.18f;
        rim.rimEdgeWidening = 5;
        rim.rimLipDepth = 6;
        rim.rimInset = 2;
    }
    d.rimBytes[0] = 16;
    d.aeroPositions[2] = {0, 1.2f, 0.5f};
    d.aeroPositions[3] = {0, -1.2f, 0.5f};
    PhysicsBlock& p = d.physics;
    p.gearSlotCount = 7;
    p.steerInertia = 0.1f;
    p.steerStiffness = 2000;
    p.steerDamping = 28;
    p.bodyStiffness = 100000;
    p.bodyDamping = 1000;
    p.bodyFriction = 1;
    p.boundingRadius = 2.5f;
    const float extents[5] = {2.2f, -2.2f, 0.9f, -0.9f, 1.4f};
    std::memcpy(p.extents, extents, sizeof extents);
    p.wakeStrength = 0.3f;
    p.tankPosition = {0, -1.2f, 0.3f};
    p.referenceUp = 0.5f;
    p.aero[3].flags = 1;
    p.aero[3].fixedDrag = p.aero[3].baseDrag = 0.4f;
    for (PhysicsAxle& a : p.axles) {
        a.camberRadius = 0.1f;
        a.brakeMass = 5;
        a.probeLift = -0.5f;
        a.probeLength = 1;
        a.heatWidth = 0.2f;
        a.sidewallFactor = 0.05f;
        a.patchFactor = 1;
        a.contactStiffness = 1.5f;
        a.tyreDamping = 50;
    }
    PhysicsWheel w;
    w.suspensionType = 1;
    w.travel = 0.25f;
    w.wheelMass = 15;
    w.spinInertia = 1;
    w.airMass = 0.02f;
    p.wheels.assign(4, w);
    return d;
}

// Goes through a real file, so the bytes include the header with the given version. An empty
// vector reports failure. `dir` is declared before the stream and therefore outlives it.
std::vector<uint8_t> DefinitionFile(const CarDefinition& definition, int version) {
    TempDir dir;
    std::string path = dir.File("car.veh");
    BinaryStream s;
    std::vector<uint8_t> bytes;
    if (!s.Create(nullptr, path.c_str(), CarDefinitionId, version)) return bytes;
    if (!WriteCarDefinition(s, definition)) {
        s.Discard();
        return bytes;
    }
    // Reading waits for a successful Close, so a file that was not finished is never returned.
    if (s.Close()) platform::ReadWholeFile(path, bytes);
    return bytes;
}

bool LoadDefinition(Car& car, const std::vector<uint8_t>& file, const CarLoadRequest& request, bool definitionOnly) {
    BinaryStream s;
    int version = 0;
    s.OpenMemory(file.data(), file.size(), version);
    return car.ReadDefinition(s, version, request, definitionOnly);
}
