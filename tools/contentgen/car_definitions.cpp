#include "car_definitions.h"
#include "dash_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "body_models.h"
#include "car_engines.h"
#include "core/binary_stream.h"
#include "graphics/collision_mesh.h"
#include "platform/system/files.h"
#include "skins.h"
#include "vehicle/car.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;
constexpr float Gravity = 9.81f;
constexpr float AirDensity = 1.205f;
constexpr float DriverMass = 70.0f;       // the springs carry a driver, the roster mass does not
constexpr float MassTolerance = 0.02f;
// The tyre model's friction: the surface grip of the tyre type, scaled by GripPressureScale / (gauge pressure +
// GripPressureOffset) (Pa), times the curve's peak: 0.95 sideways and when sliding, 1.15 along the tyre.
constexpr float GripPressureScale = 960000.0f, GripPressureOffset = 700000.0f;
constexpr float SideCurvePeak = 0.95f, AlongCurvePeak = 1.15f;
constexpr float MinTyrePressure = 80.0f, MaxTyrePressure = 320.0f;  // kPa, cold
// At rest a tyre is pressed in by this share of its width, so its side zones carry load along with the middle.
constexpr float TyreDeflectionShare = 0.06f;
// ... unless rolling that far in costs more than MaxRollingLoss of its load for a slick (IsSlickTyre; two to
// three times a road tyre's heating factor), MaxRoadRollingLoss for a road tyre (see
// RollingLoss; the slicks lose up to 4.4 % there, the road tyres 0.4 to 1.1 %): then it is pressed in less, down
// to MinDeflectionShare of its width. (The road tyres keep theirs unless they lose more than HLV's front tyres:
// pressed in less, the road cars drove differently, and the lessons' ORB took 14 % longer through the tight
// slalom.) Pressed in less than that, a tyre's side zones carried too little of the load: at 3 to 3.25 % HLQ
// launched in 1.53 x what its grip allows and TSQ held 0.65 of its grip on the skid pad.
constexpr float MaxRollingLoss = 0.007f, MaxRoadRollingLoss = 0.01f;
constexpr float MinDeflectionShare = 0.035f;
// How the tyre model heats a rolling tyre: each tread zone by its load (how far it is pressed in) times the tread's
// thickness (a new tread is this share of the radius), the width and the type's heating factor; each sidewall by
// its side zone's load times the radius and the heating factor. The side zones take load once the tyre is pressed
// in by more than SideZoneStart of its width, SideZoneGain as fast.
constexpr float TreadHeatRate = 260.0f, WallHeatRate = 0.015f * 280.0f, TreadThicknessShare = 0.03f;
constexpr float SideZoneStart = 0.02f, SideZoneGain = 1.6f;
// The brakes lock the wheels at full pedal in a stop from BrakeSizingSpeed with the driver aboard and half a tank
// of fuel (as a race starts): each axle's brakes hold BrakeMargin times the most its tyres grip in that stop (with
// a slighter margin the rear wheel under the seated driver kept rolling), as far as the car's limits allow. The
// balance leads the axles' shares of the grip, so a rising pedal finds the fronts' peak first. (Brakes sized
// within the tyres' static grip never locked, and left every stop a quarter to a half longer than the tyres
// allow: the load moving forward is grip the front brakes could not use.)
constexpr float BrakeMargin = 1.15f;
constexpr float BrakeSizingSpeed = 100.0f / 3.6f;  // m/s
// The brake balance gives the fronts this much more than their share of the grip at the peak: the estimate leaves
// out the body's dive and how each tyre takes its load, and at their share itself TSQ's and TSJ's rear wheels
// locked a step before the fronts with the pedal rising over a second from 100 km/h, HLQ's with them (with 0.035
// more, a car held to its limits kept its rears locked through less of a full-pedal stop: ORT 49 %, CDM and MRS
// 67 %).
constexpr float FrontLead = 0.02f;
// Where the estimate misses further, measured the same way: the lead these cars' balances take. With more,
// their front slicks overheated under the AI (CDR at its share and the common lead, 0.862: 115 degrees C on an 85
// degree slick; MRE at 0.757: 121 on a 100 degree slick, its laps from 44 to 83 s; HLQ at 0.683: 112, and at
// 0.673, with the AI's steering meeting the body's yaw, 119, its laps 6 % longer over 15 laps; now 80, 104 and
// 107, HLQ's rears locking together with its fronts) or, held by their limits, their rears rolled through the
// stop (ORC at its share, 0.859: 15 % of it with every wheel locked; at 0.845, 94 %). TSQ and CDF take more:
// with the pedal rising over 2 to 4 s, and with no driver aboard, their rears locked first at the common lead
// (TSQ at 0.67 with the driver over 4 s: rears at 0.49 of the pedal, fronts at 0.52).
struct BalanceLead {
    const char* code;
    float lead;
};
constexpr BalanceLead BalanceLeads[] = {{"CDR", -0.042f}, {"MRE", -0.017f}, {"ORC", -0.014f},
                                         {"HLQ", 0.0f},     {"TSQ", 0.05f},   {"CDF", 0.04f}};
constexpr float FuelDensity = 0.74f;               // kg per litre
constexpr float RaceFuelShare = 0.5f;              // of the tank, at a race's start
constexpr float KartPatchPressure = 110.0f;  // kPa
// A kart's solid rear axle scrubs through every bend, its outer wheel dragged and its inner one pushed. Its rear
// axle holds its roll at the most the setup allows, so the bend's load leaves the inner rear wheel as a kart's
// chassis lets it lift; and its rear tyres get a slightly softer patch than the fronts (of this share), so the
// scrub's moment does not push it straight on under power. Much softer (0.45), the rear tyres made the kart
// oversteer: at speed it yawed away from a straight line and spun on the power out of slow bends.
constexpr float KartRearPatchShare = 0.85f;
// Winged cars: wings at this angle (degrees, in the default setup) give the figures' downforce and drag.
constexpr float DesignWingAngle = 10.0f;
// The share of its clearance a car's floor keeps above the road at the top speed (see SetAxle).
constexpr float FloorKeptAtTopSpeed = 0.1f;
// Cars whose downforce needs wings; the others carry it on the body.
constexpr float WingedDownforceArea = 0.3f;  // m^2

// How a car is set up: the kinds differ in springs, tyres, steering and gearing.
enum class CarKind { Road, OffRoad, Race, Formula, Kart };

struct KindFigures {
    float rideFrequency;    // Hz, sprung corner on its spring
    float bumpRatio, reboundRatio;  // of the critical damping
    float antiRoll;         // of the spring rate
    int steeringLock;       // degrees
    float gearSpread;       // first gear over top gear
    float wakeStrength;
};

constexpr KindFigures KindTable[] = {
    {1.4f, 0.25f, 0.45f, 0.5f, 35, 3.6f, 0.3f},   // road
    {1.1f, 0.25f, 0.40f, 0.25f, 38, 3.8f, 0.3f},  // off-road
    {2.2f, 0.35f, 0.60f, 1.0f, 28, 2.7f, 0.35f},  // race
    {3.5f, 0.35f, 0.60f, 0.8f, 20, 2.5f, 0.5f},   // formula
    {4.0f, 0.25f, 0.45f, 0.0f, 30, 1.0f, 0.2f},    // kart
};

CarKind KindOf(int index, const CarFigures& car) {
    const BodyFamilyFigures& f = BodyFamilies[car.family];
    if (car.forwardGears == 0) return CarKind::Kart;
    if (f.openWheels) return CarKind::Formula;
    if ((RaceCarsMask >> index) & 1) return CarKind::Race;
    if (CarModels[index].offRoad && (car.drive == DriveLayout::Four || std::strcmp(f.code, "BG") == 0))
        return CarKind::OffRoad;
    return CarKind::Road;
}

void CopyName(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    std::memcpy(out, text, strnlen(text, size - 1));
}

// The cold pressure that gives the tyre type the figures' grip at its working temperature (the air in the tyre
// warms with it).
float PressureForGrip(int tyreType, float grip, float& working) {
    working = gTyreSurfaceGrip[tyreType][0] * SideCurvePeak * GripPressureScale / grip - GripPressureOffset;
    float hot = TyreTypes[tyreType].optimumTemperature + 273.15f;
    float cold = (working + AtmosphericPressure) * AmbientTemperature / hot - AtmosphericPressure;
    return std::round(cold * 0.001f);
}

// The slicks differ little in grip (the pressure makes up the difference) but much in the temperature they
// grip best at (70 to 115 degrees C), so a car whose class races on slicks gets the one that works at the
// temperature its tyres reach. The tread warms with the slip work the engine's power asks of it (the type's heating
// factor is the share of that work it keeps) and gives the heat to the air through its surface, the width times
// the circumference: over AI laps on Quarrymere the roster's slick cars settled at the ambient 20 degrees C plus
// 0.8e-4 to 1.6e-4 x the heating factor x the power per tread area (kW/m^2), most near 1.15e-4.
constexpr float SlickWarmth = 1.15e-4f;

float WorkingTemperature(int tyreType, const CarFigures& car) {
    const float treadArea = 2.0f * Pi * car.wheelRadius * car.tyreWidth;
    return 20.0f + SlickWarmth * TyreTypes[tyreType].heatingFactor * car.engine.power / treadArea;
}

// The tyre type of the class's range. Among slicks (types in order of their optimum, softest first), of those a
// pressure within the setup's limits gives the figures' grip: the softest whose optimum lies at or above the
// temperature it works at on the car, else the hardest. A tread below its optimum that slides more warms towards
// it, but one above it grips less, slides more and heats further: HLQ and MRE on the slick whose optimum lay
// nearest their estimate (85 degrees C, 2 and 6 K below it) ran their rears to 101-120 and their laps from 42 to
// 46 s and from 44 to 96 s over 20 laps; on the next harder one (100) they settle at 88-99 and hold their pace.
// Otherwise the type whose tarmac grip comes nearest the figures' (the lower type on a tie).
int ChooseTyreType(const CarFigures& car) {
    int lo = 0, hi = 3;  // classes that centre the range on the setup's own slick
    switch (car.vehicleClass) {
        case 0: lo = 0; hi = 7; break;
        case 1: lo = 4; hi = 7; break;
        case 2: lo = 5; hi = 7; break;
        case 3: lo = 6; hi = 7; break;
        case 5: lo = 1; hi = 3; break;
        default: break;
    }
    if (IsSlickTyre(hi)) {
        int hardest = lo;  // none the pressure allows: PlanLayout reports the type's pressure
        for (int t = lo; t <= hi; ++t) {
            float working;
            const float pressure = PressureForGrip(t, car.tyreGrip, working);
            if (pressure < MinTyrePressure || pressure > MaxTyrePressure) continue;
            if (TyreTypes[t].optimumTemperature >= WorkingTemperature(t, car)) return t;
            hardest = t;
        }
        return hardest;
    }
    int best = lo;
    for (int t = lo; t <= hi; ++t)
        if (std::fabs(gTyreSurfaceGrip[t][0] - car.tyreGrip) < std::fabs(gTyreSurfaceGrip[best][0] - car.tyreGrip))
            best = t;
    return best;
}

// Rounded up strictly above to the next multiple.
float NextMultiple(float v, float step) { return (std::floor(v / step) + 1.0f) * step; }

// What the car's setup limits allow: spring and damper rates within a tenth of their largest value and it.
struct SpringLimits {
    float springMin, springMax, damperMin, damperMax;
};

SpringLimits LimitsFor(float mass, bool passengerRow) {
    float load = ((passengerRow ? 5.0f : 2.0f) * DriverMass + mass) * Gravity;
    float springMax = NextMultiple(load * 11.0f, 10000.0f), damperMax = NextMultiple(load * 1.1f, 1000.0f);
    return {0.1f * springMax, springMax, 0.1f * damperMax, damperMax};
}

float Within(float v, float lo, float hi) { return std::min(std::max(v, lo * 1.05f), hi * 0.95f); }

// One wheel's share of the car's weight with its driver aboard (N), and of the downforce at the top speed.
float CornerLoad(const CarFigures& car, int axle) {
    float share = axle == 1 ? car.frontWeight : 1.0f - car.frontWeight;
    return (car.mass + DriverMass) * share * 0.5f * Gravity;
}
float CornerDownforce(const CarFigures& car, float topSpeed, int axle) {
    float share = axle == 1 ? car.frontDownforce : 1.0f - car.frontDownforce;
    return std::max(0.0f, 0.5f * AirDensity * car.downforceArea * topSpeed * topSpeed * share * 0.5f);
}

// The load a tyre is sized for: its share of the weight and a quarter of the downforce at the top speed (see
// MakeAxlePhysics).
float TyreDesignLoad(const CarFigures& car, float topSpeed, int axle) {
    return CornerLoad(car, axle) + 0.25f * CornerDownforce(car, topSpeed, axle);
}

// ---- The car's layout ----

struct Layout {
    int index;
    const CarFigures* car;
    const BodyFamilyFigures* body;
    CarKind kind;
    const KindFigures* k;
    Engine engine;            // the file figures, derived for the class
    float block[3];           // engine block half sizes: x, y, z
    float engineMass;         // kg, the engine block's (the gearbox block weighs GearboxMassShare of it)
    float rimRadius;
    float wheelMass;
    float topSpeed;           // m/s
    float aeroLoadFactor;     // downforce at top speed over the weight
    bool passengerRow;
    int tyreType;
    float pressure;           // kPa, cold, as the setup holds it
    float workingPressure;    // Pa gauge at the tyres' working temperature
};

bool PlanLayout(int index, Layout& l) {
    const CarFigures& car = CarFiguresTable[index];
    l.index = index;
    l.car = &car;
    l.body = &BodyFamilies[car.family];
    l.kind = KindOf(index, car);
    l.k = &KindTable[int(l.kind)];
    if (!MakeCarEngine(car, l.engine)) return false;
    Engine derived = l.engine;
    if (!derived.InitForCarType(car.vehicleClass)) return false;
    bool transverse = car.drive == DriveLayout::Front;
    derived.GetBlockSize(l.block, !transverse);
    l.engineMass = derived.GetMass();
    l.rimRadius = 0.62f * car.wheelRadius;
    l.wheelMass = 1.0f + 600.0f * car.wheelRadius * car.wheelRadius * car.tyreWidth;
    l.topSpeed = std::cbrt(car.engine.power * 1000.0f / (0.5f * AirDensity * car.dragArea));
    l.aeroLoadFactor =
        std::max(0.0f, 0.5f * AirDensity * car.downforceArea * l.topSpeed * l.topSpeed / (car.mass * Gravity));
    l.passengerRow = ((RoadCarsMask >> index) & 1) && !l.body->openWheels &&
                     (std::strcmp(l.body->code, "OB") == 0 || std::strcmp(l.body->code, "VL") == 0 ||
                      std::strcmp(l.body->code, "VT") == 0);
    // The class decides the gear slots and the tyres a car may have; figures outside them cannot be built.
    const VehicleClass& k = gVehicleClasses[car.vehicleClass];
    int slots = std::max(1, car.forwardGears) + 2;
    if (slots < k.minGearSlots || slots > k.maxGearSlots) {
        std::fprintf(stderr, "car definitions: %s has %d gear slots, its class allows %d..%d\n", car.code, slots,
                     k.minGearSlots, k.maxGearSlots);
        return false;
    }
    l.tyreType = ChooseTyreType(car);
    l.pressure = PressureForGrip(l.tyreType, car.tyreGrip, l.workingPressure);
    if (l.pressure < MinTyrePressure || l.pressure > MaxTyrePressure) {
        std::fprintf(stderr, "car definitions: the tyres %s may have cannot give it a grip of %.2f\n", car.code,
                     double(car.tyreGrip));
        return false;
    }
    float hot = TyreTypes[l.tyreType].optimumTemperature + 273.15f;
    l.workingPressure = (l.pressure * 1000.0f + AtmosphericPressure) * hot / AmbientTemperature - AtmosphericPressure;
    return true;
}

// ---- Item 10 ----

// A driver off the centre line puts the laden car's centre of mass to that side, and the drag, acting on the centre
// line, turns the car away from that side (CDF's, 2.8 cm off the line, strayed 42 m coasting down from 100 km/h with
// the wheel straight; the heavier side's rolling loss turns it back by a tenth as much). Engine and gearbox move
// together to the other side by as much as balances the driver across the car, as the one blocks a maker can place
// there; a front-wheel drive's gearbox beside its engine is balanced with them.
void BalanceAcross(const Layout& l, CarDefinitionFigures& f) {
    const float engine = l.engineMass, gearbox = GearboxMassShare * engine;
    if (!(engine > 0)) return;
    const float moment = DriverMass * f.driverSeat.x + engine * f.enginePosition.x + gearbox * f.gearboxPosition.x;
    const float shift = -moment / (engine + gearbox);
    f.enginePosition.x += shift;
    f.gearboxPosition.x += shift;
}

CarDefinitionFigures MakeFigures(const Layout& l, uint32_t flags) {
    const BodyFamilyFigures& b = *l.body;
    float wb = b.wheelbase;
    CarDefinitionFigures f;
    bool mid = MidEngined(b);
    float engineZ = b.clearance + l.block[2] + 0.05f;
    if (l.kind == CarKind::Kart) {
        // On the centre line, as its driver is: a kart balanced across coasts straight (an engine 0.2 m to the
        // side put the centre of mass 9 mm off the line, and the light kart pulled 15 m aside over a coast).
        f.enginePosition = {0, -0.3f * wb, engineZ};
        f.gearboxPosition = {0, -0.3f * wb + l.block[1] + 0.05f, engineZ};
    } else if (mid) {
        f.enginePosition = {0, -0.28f * wb, engineZ};
        f.gearboxPosition = {0, f.enginePosition.y - l.block[1] - 0.25f, engineZ};
    } else {
        f.enginePosition = {0, 0.42f * wb, engineZ};
        if (l.car->drive == DriveLayout::Front)
            f.gearboxPosition = {l.block[0] + 0.2f, f.enginePosition.y, engineZ - 0.05f};
        else
            f.gearboxPosition = {0, f.enginePosition.y - l.block[1] - 0.3f, b.clearance + 0.15f};
    }
    const SeatPoint seat = FamilySeatPoint(b);
    f.driverSeat = {seat.x, seat.y, seat.z};
    BalanceAcross(l, f);
    if (flags & DefinitionPassengerRow) f.passengerRow = {0.42f, f.driverSeat.y - 0.8f, f.driverSeat.z + 0.05f};
    f.ballastFront = {0, 0.25f * wb, b.clearance + 0.1f};
    f.ballastRear = {0, -0.25f * wb, b.clearance + 0.1f};
    f.steeringConstant = l.car->mass;  // the car's reference mass, kg
    f.tankFigure = l.car->tankLitres;
    // The loader puts the control mode's rate here; the file says the same.
    int mode = CarModels[l.index].controlCode;
    float rate = mode == 1 ? 0.2f : (mode == 5 ? 0.05f : 0.1f);
    for (float& r : f.steerRates) r = rate;
    return f;
}

// ---- Setups ----

uint16_t Code(float ratio) { return RatioToGearCode(ratio); }

// Gears geometric from first to top; the top gear reaches the top speed just past the power peak. A single ratio
// whose figures name the speed of its rev limit is geared for that instead (the kart's sprocket: geared like a top
// gear, its one ratio left it too little torque at the wheels to pull out of a slow bend).
void SetGears(const Layout& l, CarSetup& s) {
    const CarFigures& car = *l.car;
    Engine derived = l.engine;
    derived.InitForCarType(car.vehicleClass);
    float wheelTop = std::min(derived.revLimit * 0.97f, derived.maxPowerSpeed * 1.08f);
    float overall = wheelTop * car.wheelRadius / l.topSpeed;
    if (car.revLimitSpeed > 0) overall = derived.revLimit * car.wheelRadius / (car.revLimitSpeed / 3.6f);
    int gears = std::max(1, car.forwardGears);
    float top = gears >= 6 ? 0.8f : 1.0f;
    float finalDrive = std::min(std::max(overall / top, 0.55f), 7.4f);
    top = overall / finalDrive;
    for (int g = 0; g < 7; ++g) {
        float share = gears > 1 ? float(std::min(g, gears - 1)) / float(gears - 1) : 1.0f;
        float spread = car.gearSpread > 0 ? car.gearSpread : l.k->gearSpread;
        float ratio = top * std::pow(spread, 1.0f - share);
        s.gearCodes[g] = Code(std::min(ratio, 7.4f));
    }
    s.finalDriveCode = Code(finalDrive);
}

float DesignDeflection(const Layout& l, float load);

void SetAxle(const Layout& l, int axle, int tyreType, SetupAxle& a) {
    const CarFigures& car = *l.car;
    float share = axle == 1 ? car.frontWeight : 1.0f - car.frontWeight;
    float corner = (car.mass + DriverMass) * share * 0.5f - l.wheelMass;
    float w = 2.0f * Pi * l.k->rideFrequency;
    SpringLimits lim = LimitsFor(car.mass, l.passengerRow);
    // Downforce squashes the springs as the car speeds up: a spring that gives the ride frequency at rest may let
    // the floor onto the road long before the top speed (the most downforce is several times the car's weight).
    // The spring then takes the downforce within half the floor's clearance, as far as the setup's range allows.
    float down = CornerDownforce(car, l.topSpeed, axle);
    float spring = Within(std::max(corner * w * w, down / (0.5f * l.body->clearance)), lim.springMin, lim.springMax);
    float critical = 2.0f * std::sqrt(spring * corner);
    float staticCompression = corner * Gravity / spring;
    // Where even the stiffest spring lets the top speed's downforce squash it by more than the floor's clearance
    // less FloorKeptAtTopSpeed of it (TSQ's, by half as much again as the clearance), the car rides higher at rest
    // by the difference: on the road the floor dragged along it and held the car to 0.79 of its top speed. (Kept
    // clear by half its clearance, TSQ rode so high in slow bends that it held only 0.70 of the grip its tyres and
    // downforce allow on the skid pad.)
    // The tyres give under the downforce too, in proportion to their load (by 2 cm on TSQ's, whose floor still
    // dragged along the road at 290 km/h with 1.3 kN, held to 0.90 of its top speed).
    const float tyreLoad = TyreDesignLoad(car, l.topSpeed, axle);
    const float tyreGives = DesignDeflection(l, tyreLoad) * down / tyreLoad;
    float raise = std::max(0.0f, down / spring + tyreGives - (1.0f - FloorKeptAtTopSpeed) * l.body->clearance);
    a.baseHeight = car.wheelRadius - staticCompression - raise;
    a.springRate = spring;
    a.bumpDamping = Within(critical * l.k->bumpRatio, lim.damperMin, lim.damperMax);
    a.reboundDamping = Within(critical * l.k->reboundRatio, lim.damperMin, lim.damperMax);
    a.antiRollStiffness = std::min(spring * l.k->antiRoll, lim.springMax);
    if (l.kind == CarKind::Kart && axle == 0) a.antiRollStiffness = lim.springMax;  // see KartRearPatchShare
    a.toe = 9;
    a.steeringAxisLean = axle == 1 ? 80 : 0;
    a.tyreType = uint8_t(tyreType);
    a.tyreTemperature = uint8_t(TyreTypes[tyreType].optimumTemperature);
    bool race = l.kind == CarKind::Race || l.kind == CarKind::Formula;
    a.camberLeft = a.camberRight = race ? (axle == 1 ? 33 : 39) : 45;
    bool driven = car.drive == DriveLayout::Four || (axle == 0) == (car.drive == DriveLayout::Rear);
    a.diffType = !driven ? 0 : (l.kind == CarKind::Kart ? 1 : (race ? 3 : (car.drive == DriveLayout::Four ? 2 : 0)));
    a.diffPreload = race && driven ? 10 : 0;
    a.diffViscousFactor = 5;
    a.diffPowerLocking = a.diffCoastLocking = 25;
    a.pressureLeft = a.pressureRight = int16_t(l.pressure);
}

// What the brakes are sized on: the car as a race loads it, its weight (N) with the driver and the race's fuel,
// the share of that on the front axle at rest, its centre of mass's height above the road and its wheelbase (m).
struct BrakingLoad {
    float weight = 0, front = 0, height = 0, wheelbase = 0;
};

// From the design figures alone, before the car is built (they leave out where the driver and the fuel sit).
BrakingLoad DesignBrakingLoad(const Layout& l) {
    const CarFigures& car = *l.car;
    return {(car.mass + DriverMass + RaceFuelShare * car.tankLitres * FuelDensity) * Gravity, car.frontWeight,
            car.centreHeight, l.body->wheelbase};
}

// Brakes that lock the front wheels first and, where the car's limits leave the torque, every wheel (see
// BrakeMargin). `total`, when above 0, is the setup value the car's limits leave (they may ask for stronger or
// allow only weaker brakes).
void SetBrakes(const Layout& l, float total, const BrakingLoad& load, CarSetup& s) {
    const CarFigures& car = *l.car;
    float peak = car.tyreGrip * AlongCurvePeak / SideCurvePeak;
    const float weight = load.weight;
    float downforce = 0.5f * AirDensity * std::max(0.0f, car.downforceArea) * BrakeSizingSpeed * BrakeSizingSpeed;
    // The axles' grip where the wheels lock: at the tyres' peak, with the load that deceleration moves forward.
    float pitch = load.height / load.wheelbase * weight;
    const float frontStill = peak * (load.front * weight + peak * pitch);
    const float rearStill = peak * ((1.0f - load.front) * weight - peak * pitch);
    const float front = frontStill + peak * car.frontDownforce * downforce;
    const float rear = rearStill + peak * (1.0f - car.frontDownforce) * downforce;
    // A locked wheel slides on one patch of its tread, which the stop heats by 50 K and more, and the tread's grip
    // falls as it passes its working temperature: the further the more of the sliding work the type keeps (its
    // heating factor), to half for the type that keeps the most. The car then slows less, and less of its load
    // moves forward: the rear brakes hold the rear wheels locked down to that share of the sliding deceleration.
    // (Sized for the full deceleration alone, the rear wheels of a car whose front tyres had overheated in the stop
    // rolled again as the load came back onto them: VKC's full pedal kept them locked for 43 % of its stop.)
    float hottest = 0;
    for (const TyreType& t : TyreTypes) hottest = std::max(hottest, t.heatingFactor);
    const float kept = 1.0f - 0.5f * TyreTypes[l.tyreType].heatingFactor / hottest;
    float rearHeld = peak * ((1.0f - load.front) * weight - kept * car.tyreGrip * pitch +
                             (1.0f - car.frontDownforce) * downforce);
    // A class without a brake balance brakes the rear wheels only (the program takes its balance as 0).
    const bool rearOnly = gVehicleClasses[car.vehicleClass].brakeBalance == 0;
    // The balance gives the fronts at least their share of the grip at the peak, so that a rising pedal finds the
    // fronts' limit first: a car whose rear wheels lock first turns about its sliding rear axle. (Shared with the
    // rears' grip at half the deceleration, most cars locked their rears first, and a tall pickup braking hard on
    // a straight slid its rear wheels with its fronts locked, swung from side to side and rolled over.) Downforce
    // mostly on the rear axle makes the rears' share larger at speed, and it is gone at the end of a stop: the
    // share takes the larger of the two. More torque in all, not a larger share of it, holds the rears locked;
    // where the car's limits leave too little for that, the full pedal locks the fronts and leaves the rears
    // braking just short of their limit. (Given what kept them locked, the fronts the rest, ten cars' rears
    // locked first.)
    auto within = [](float share) { return std::min(std::max(share, 0.05f), 0.95f); };  // a setup's range
    const float still = frontStill / (frontStill + std::max(rearStill, 0.0f));
    float lead = FrontLead;
    for (const BalanceLead& b : BalanceLeads)
        if (std::strcmp(b.code, car.code) == 0) lead = b.lead;
    float share = rearOnly ? 0.05f : within(std::max(still, front / (front + std::max(rear, 0.0f))) + lead);
    float axles = rearOnly ? rearHeld : std::max(front / share, rearHeld / (1.0f - share));
    float wanted = BrakeMargin * axles * car.wheelRadius * 0.25f;  // a quarter of the four wheels' total
    s.brakeTorque = total > 0 ? total : wanted;
    s.brakeBalance = uint8_t(std::lround(100.0f * share));
}

NamedSetup MakeSetup(const Layout& l, int tyreType) {
    const CarFigures& car = *l.car;
    NamedSetup n{};
    CopyName(n.name, sizeof n.name, "Default");
    CarSetup& s = n.setup;
    s.flags = 0x81;  // symmetric, current format
    s.addedMassPosition = 50;
    SetBrakes(l, 0, DesignBrakingLoad(l), s);
    s.centreDiffType = car.drive == DriveLayout::Four ? 1 : 0;
    s.centreViscousFactor = 8;
    s.centreTorqueSplit = car.drive == DriveLayout::Four ? 40 : 50;
    SetGears(l, s);
    s.tcSlipTarget = 80;
    s.tcMinSpeed = 10;
    s.maxSteeringLock = uint8_t(l.k->steeringLock);
    if (car.downforceArea > WingedDownforceArea)
        s.rearWingAngle = s.frontWingAngle = uint8_t(DesignWingAngle);
    for (int a = 0; a < 2; ++a) SetAxle(l, a, tyreType, s.axles[a]);
    s.Clamp();
    return n;
}

// ---- Wheels, rims and physics ----

WheelDescription MakeRim(const Layout& l) {
    const CarFigures& car = *l.car;
    WheelDescription d;
    d.tyreWidth = car.tyreWidth;
    d.rimRadius = l.rimRadius;
    d.aspectRatio = (car.wheelRadius - l.rimRadius) / car.tyreWidth;
    d.rimWidth = 0.9f * car.tyreWidth;
    d.rimEdgeWidening = 5;
    d.rimLipDepth = 6;
    d.noBulge = d.aspectRatio < 0.355f ? 1 : 0;
    d.rimInset = 2;
    d.rimShading = 3;
    return d;
}

// The force (N) one tyre loses rolling, pressed in by `deflection` (m): the model takes the heat it puts into the
// tread and sidewalls from the wheel's turn, per metre rolled. It grows with the width, the radius and the heating
// factor, not with the load: a slick (two to three times a road tyre's heating factor) on a light car pressed in by
// a share of its width lost 1.4 to 3 % of the car's weight, against 0.2 to 0.6 % for the road tyres.
float RollingLoss(const Layout& l, float deflection) {
    const CarFigures& car = *l.car;
    float w = car.tyreWidth, r = car.wheelRadius, c = TyreTypes[l.tyreType].heatingFactor;
    float side = std::max(0.0f, (deflection - SideZoneStart * w) * SideZoneGain);
    float tread = (deflection + 2.0f * side) * TreadThicknessShare * r * w * c * TreadHeatRate;
    return tread + 2.0f * side * r * c * WallHeatRate;
}

// How far the tyre is pressed in under `load` (N): TyreDeflectionShare of its width, or less where that would lose
// more than MaxRollingLoss (a road tyre MaxRoadRollingLoss) of the load rolling (found by halving: the loss grows
// with the deflection). (The kart's tyres, pressed in by the full share, lost 3.2 % of its weight rolling.)
float DesignDeflection(const Layout& l, float load) {
    float w = l.car->tyreWidth;
    const float most = (IsSlickTyre(l.tyreType) ? MaxRollingLoss : MaxRoadRollingLoss) * load;
    float lo = MinDeflectionShare * w, hi = TyreDeflectionShare * w;
    if (RollingLoss(l, hi) <= most) return hi;
    if (RollingLoss(l, lo) >= most) return lo;
    for (int i = 0; i < 30; ++i) {
        float mid = 0.5f * (lo + hi);
        (RollingLoss(l, mid) <= most ? lo : hi) = mid;
    }
    return lo;
}

PhysicsAxle MakeAxlePhysics(const Layout& l, int axle) {
    const CarFigures& car = *l.car;
    float share = axle == 1 ? car.frontWeight : 1.0f - car.frontWeight;
    PhysicsAxle a;
    a.camberRadius = 0.5f * car.tyreWidth;
    a.brakeMass = 0.4f * l.wheelMass;
    a.probeLift = -0.5f;  // the probe starts half a metre above the tyre's lowest point
    a.probeLength = 1.0f;
    // The thermal model works each tread zone of each of the 16 segments as a slab of rubber: its heat capacity
    // is the tread's thickness x this area x rubber's volumetric heat, and it exchanges heat with the air outside
    // and inside through this area (the sidewall likewise through its factor, 0.015 x the radius thick). So these
    // are the areas of one zone of one segment (a third of the width by a sixteenth of the circumference) and of
    // one segment's sidewall ring. (Set to the whole width, each zone held a metre-long strip of the full width:
    // 27 times a tyre's tread rubber, so the slip work warmed it a 27th as much, and every tyre raced within a few
    // degrees of the ambient air, the slicks at 0.65 to 0.8 of their grip.)
    a.heatWidth = car.tyreWidth * 2.0f * Pi * car.wheelRadius / 48.0f;
    a.sidewallFactor = Pi * (car.wheelRadius * car.wheelRadius - l.rimRadius * l.rimRadius) / 16.0f;
    // The patch stiffness follows the pressure, not the load: a kart's light tyres need a softer patch to peak
    // at a road tyre's slip, or its locked rear axle overpowers the front in every bend.
    // The pressure the kart's grip asks for would stiffen the patch with it: the factor keeps it at 0.3 of a 110 kPa
    // tyre's.
    a.patchFactor = l.kind == CarKind::Kart ? 0.3f * KartPatchPressure / l.pressure : 1.0f;
    if (l.kind == CarKind::Kart && axle == 0) a.patchFactor *= KartRearPatchShare;
    // A car with more of its mass behind the middle gets rear tyres as much stiffer as its rear axle carries more,
    // as such a car gets wider rear tyres: with the patch following the pressure alone, both axles turned alike
    // and the mass behind made the car oversteer (the mid-engined HLV weaved up to 3 m either side of a
    // straight at 270 km/h, scrubbing off a twelfth of its top speed).
    if (l.kind != CarKind::Kart && axle == 0 && car.frontWeight < 0.5f)
        a.patchFactor *= (1.0f - car.frontWeight) / car.frontWeight;
    // The tyre's load is the working pressure (less where the patch is small) times this stiffness times the
    // deflection: chosen so the tyre is pressed in by DesignDeflection under its weight and a quarter of the
    // downforce at the top speed. (Sized for the weight alone, a car with several times its weight in downforce
    // pressed its tyres onto the rims at speed; sized for all of it, its tyres stood on their middle zones in slow
    // bends and lost grip.)
    float load = TyreDesignLoad(car, l.topSpeed, axle);
    float d = DesignDeflection(l, load);
    float pressure = l.workingPressure / (a.camberRadius * car.wheelRadius / (d * d) * 0.001f + 1.0f);
    a.contactStiffness = load / (pressure * d);
    a.tyreDamping = std::max(10.0f, 0.2f * (car.mass + DriverMass) * share * 0.5f);
    return a;
}

PhysicsWheel MakeWheelPhysics(const Layout& l) {
    const CarFigures& car = *l.car;
    PhysicsWheel w;
    w.suspensionType = 1;
    float f = 2.0f * Pi * l.k->rideFrequency;
    float staticCompression = Gravity / (f * f);
    w.travel = staticCompression * (1.0f + l.aeroLoadFactor) * 1.5f + 0.03f;
    w.wheelMass = l.wheelMass;
    w.spinInertia = 0.6f * l.wheelMass * car.wheelRadius * car.wheelRadius;
    float air = Pi * (car.wheelRadius * car.wheelRadius - l.rimRadius * l.rimRadius) * car.tyreWidth;
    w.airMass = AirDensity * air * (101.387f + l.pressure) / 101.387f;
    w.axialStrength = w.lateralStrength = 8.0f * car.mass * Gravity * 0.25f;
    w.bendRate = w.armBendRate = 1.0f;
    return w;
}

void SetBodyReach(const Layout& l, PhysicsBlock& p) {
    const BodyFamilyFigures& b = *l.body;
    ObjectModel model;
    model.Init();
    CollisionHull hull;
    float e[5] = {0.5f * b.length, -0.5f * b.length, 0.5f * b.width, -0.5f * b.width, b.height};
    if (BuildBodyModel(l.car->family, model) && std::strcmp(BuildCollisionMesh(model, hull, 1.0f, ~0u), ": OK") == 0 &&
        hull.pointCount > 0) {
        e[0] = e[2] = e[4] = -1000.0f;
        e[1] = e[3] = 1000.0f;
        for (int i = 0; i < hull.pointCount; ++i) {
            const HullPoint& q = hull.points[i];
            e[0] = std::max(e[0], q.y);
            e[1] = std::min(e[1], q.y);
            e[2] = std::max(e[2], q.x);
            e[3] = std::min(e[3], q.x);
            e[4] = std::max(e[4], q.z);
        }
    }
    model.Free();
    // Open wheels stand outside the body.
    float wheelsOut = 0.5f * std::max(b.frontTrack, b.rearTrack) + 0.5f * l.car->tyreWidth;
    e[2] = std::max(e[2], wheelsOut);
    e[3] = std::min(e[3], -wheelsOut);
    for (int i = 0; i < 5; ++i) p.extents[i] = e[i];
    float x = std::max(e[2], -e[3]), y = std::max(e[0], -e[1]);
    p.boundingRadius = std::sqrt(x * x + y * y + e[4] * e[4]);
}

void SetAero(const Layout& l, CarDefinition& d) {
    const CarFigures& car = *l.car;
    const BodyFamilyFigures& b = *l.body;
    PhysicsBlock& p = d.physics;
    float dragK = 0.5f * AirDensity * car.dragArea;
    float liftK = 0.5f * AirDensity * car.downforceArea;  // positive presses the car down
    float height = car.centreHeight;
    d.aeroPositions[0] = {0, -0.5f * b.wheelbase - 0.4f, 0.9f * b.height};
    d.aeroPositions[1] = {0, 0.5f * b.wheelbase + 0.5f, b.clearance + 0.1f};
    d.aeroPositions[2] = {0, 0.5f * b.wheelbase, height};
    d.aeroPositions[3] = {0, -0.5f * b.wheelbase, height};
    for (PhysicsAero& a : p.aero) a.wakeFactor = 1.0f;
    float wingDrag = 0;
    if (car.downforceArea > WingedDownforceArea) {
        // Wings at the setup's design angle give the figures' downforce; they lift less as the angle shrinks.
        float x = 2.0f * DesignWingAngle * Pi / 180.0f;
        float liftAt = std::sin(x) * 1.03923f + 0.1f, dragAt = (1.0f - std::cos(x)) * 1.8f + 0.1f;
        float shares[2] = {1.0f - car.frontDownforce, car.frontDownforce};
        for (int k = 0; k < 2; ++k) {
            PhysicsAero& a = p.aero[k];
            float want = liftK * shares[k];
            a.flags = 1;
            a.liftScale = -want / liftAt;
            a.dragScale = 0.2f * want / dragAt;  // a lift to drag ratio of five
            a.baseDrag = 0.2f * want;
            wingDrag += 0.2f * want;
        }
    } else {
        p.aero[2].flags = 1;
        p.aero[2].fixedLift = -liftK * car.frontDownforce;
        p.aero[3].fixedLift = -liftK * (1.0f - car.frontDownforce);
    }
    PhysicsAero& body = p.aero[3];
    body.flags = 1;
    body.fixedDrag = std::max(0.05f * dragK, dragK - wingDrag);
    body.baseDrag = body.fixedDrag;
}

void SetPhysics(int index, const Layout& l, CarDefinition& d) {
    const CarFigures& car = *l.car;
    const BodyFamilyFigures& b = *l.body;
    PhysicsBlock& p = d.physics;
    p.gearSlotCount = std::max(1, car.forwardGears) + 2;
    p.reverseRatio = l.kind == CarKind::Kart ? -1.0f : -3.4f;
    p.driveFactor = 1.0f;  // the wheels take the whole torque of the overall ratio
    static constexpr float ShiftTimes[] = {0.1f, 0.25f, 0.12f, 0.06f, 0.1f, 0.1f};
    p.shiftTime = p.blipTime = ShiftTimes[CarModels[index].controlCode];
    // A stiff, nearly critically damped steering column.
    p.steerInertia = 0.1f;
    p.steerStiffness = 2000.0f;
    p.steerDamping = 28.0f;
    p.bodyStiffness = 300.0f * car.mass;
    p.bodyDamping = 15.0f * car.mass;
    p.bodyFriction = 1.0f;
    SetBodyReach(l, p);
    p.wakeStrength = l.k->wakeStrength;
    bool mid = MidEngined(b);
    p.tankPosition = mid ? FloatVec3{0, 0.15f * b.wheelbase, b.clearance + 0.15f}
                         : FloatVec3{0, -0.38f * b.wheelbase, b.clearance + 0.2f};
    p.referenceForward = 0;
    p.referenceUp = car.centreHeight;
    for (int a = 0; a < 2; ++a) p.axles[a] = MakeAxlePhysics(l, a);
    p.wheels.assign(d.wheelGeometry.size(), MakeWheelPhysics(l));
    SetAero(l, d);
}

// ---- The mass frame ----

// Four rods across the car (each from a point to its mirror image) at the corners of a box; their masses put
// the frame's centre of mass where the whole car's must be.
void SetFrame(const Layout& l, float frameMass, float centreY, float centreZ, CarDefinition& d) {
    const BodyFamilyFigures& b = *l.body;
    float yF = 0.5f * b.wheelbase + 0.2f, yR = -yF;
    float zL = b.clearance + 0.05f, zH = std::max(zL + 0.1f, 0.75f * b.height);
    yF = std::max(yF, centreY + 0.1f);
    yR = std::min(yR, centreY - 0.1f);
    zL = std::min(zL, centreZ - 0.05f);
    zH = std::max(zH, centreZ + 0.05f);
    float sy = (centreY - yR) / (yF - yR), sz = (centreZ - zL) / (zH - zL);
    float halfWidth = 0.4f * std::max(b.width, 0.8f * std::min(b.frontTrack, b.rearTrack));
    struct Corner {
        float y, z, share;
    };
    const Corner corners[4] = {{yF, zL, sy * (1 - sz)}, {yF, zH, sy * sz}, {yR, zL, (1 - sy) * (1 - sz)},
                               {yR, zH, (1 - sy) * sz}};
    d.modelPoints.clear();
    d.modelLinks.clear();
    for (int i = 0; i < 4; ++i) {
        ModelPointRecord p{};
        p.x = RoundToInt32(double(halfWidth) * 65536.0);
        p.y = RoundToInt32(double(corners[i].y) * 65536.0);
        p.z = RoundToInt32(double(corners[i].z) * 65536.0);
        p.number = int16_t(i);
        d.modelPoints.push_back(p);
        ModelSurfaceRecord link{};
        link.point[0] = link.point[1] = int16_t(i);
        link.flags = ModelSurfaceSecondValue;  // the mass per metre as written
        link.value[1] = frameMass * corners[i].share / (2.0f * float(p.x) / 65536.0f);
        d.modelLinks.push_back(link);
    }
}

// Loads a definition as the program does: empty, or `raced` with its driver aboard and the race's fuel.
void LoadProbe(Car& car, CarDefinition&& d, bool raced) {
    CarLoadRequest request;
    request.carCode = d.code;
    request.driverModel = raced ? 0 : -1;
    car.UseDefinition(std::move(d), CarDefinitionVersion, request, false);
    if (!raced) return;
    car.SetFuelPercent(100.0f * RaceFuelShare);
    car.ComputeMassProperties();
}

// The mass model of a definition, as the loaded car computes it (without driver or fuel).
CarMassBase MassOf(CarDefinition&& d) {
    Car car;
    LoadProbe(car, std::move(d), false);
    return car.massWithoutBallast;
}

// The brake value of a definition's first setup as the loaded car applies it, within the car's limits.
float AppliedBrakeTorque(CarDefinition&& d) {
    Car car;
    LoadProbe(car, std::move(d), false);
    return car.setup ? car.setup->brakeTorque : 0.0f;
}

// The load the brakes work against, from the car loaded as a race loads it (its body's axes: y forward, z up from
// the road the car is built to stand on). A weight of 0 where the car has no two axles.
BrakingLoad RacedBrakingLoad(CarDefinition&& d) {
    Car car;
    LoadProbe(car, std::move(d), true);
    const float wheelbase = car.drivetrain.wheelbase;
    if (!car.definitionLoaded || !(wheelbase > 0.1f) || !(car.mass > 0)) return {};
    return {car.mass * Gravity, (car.centreOfMass.y - MeanAxleY(car, 0)) / wheelbase, car.centreOfMass.z, wheelbase};
}

void BuildDefinition(int index, const Layout& l, CarDefinition& d) {
    const CarFigures& car = *l.car;
    const BodyFamilyFigures& b = *l.body;
    int tyreType = l.tyreType;
    d.flags = 0;
    if (!IsOpenBodyFamily(b.code)) d.flags |= DefinitionOption;
    if (!b.openWheels) d.flags |= DefinitionDriverSeat;  // the driver sits off the centre line
    if (l.passengerRow) d.flags |= DefinitionPassengerRow;
    if (car.drive == DriveLayout::Front) d.flags |= 0x40;  // transverse engine
    d.flags |= DefinitionTankFigure;
    d.vehicleClass = car.vehicleClass;
    d.controlMode = CarModels[index].controlCode;
    d.driveMask = car.drive == DriveLayout::Front ? 2 : (car.drive == DriveLayout::Rear ? 1 : 3);
    d.engine = l.engine;
    d.setups.push_back(MakeSetup(l, tyreType));
    // The default colours, then the liveries of the AI drivers after the first: an AI driver without a colour
    // file of his own takes the set of his place in the driver list.
    d.colourConfigs.push_back(LiveryColours("DEFAULT", DefaultLivery(index)));
    for (int set = 1; set < BuiltInColourSets; ++set)
        d.colourConfigs.push_back(LiveryColours(AILiveryName(set + 1).c_str(), AILivery(index, set + 1)));
    CarBodyOption option;
    CopyName(option.name, sizeof option.name, "STANDARD");
    option.value = BodyPartMask(((RaceCarsMask >> index) & 1) != 0);
    d.bodyOptions.push_back(option);
    d.figures = MakeFigures(l, d.flags);
    CopyName(d.code, sizeof d.code, car.code);
    const uint32_t palette[CarColourSlots] = {car.bodyColour, car.stripeColour, car.bodyColour, 0x202020,
                                              0xB4B4B4,       0x303030,         0xB4B4B4,       0x303030};
    for (int i = 0; i < CarColourSlots; ++i)
        for (int c = 0; c < 3; ++c) d.colours[i][c] = uint8_t((palette[i] >> (16 - 8 * c)) & 255);
    CopyName(d.familyCode, sizeof d.familyCode, b.code);
    // Rear axle first, left wheel first.
    for (int a = 0; a < 2; ++a) {
        float track = a == 1 ? b.frontTrack : b.rearTrack;
        float y = (a == 1 ? 0.5f : -0.5f) * b.wheelbase;
        d.wheelGeometry.push_back({-0.5f * track, y, 0});
        d.wheelGeometry.push_back({0.5f * track, y, 0});
    }
    for (WheelDescription& rim : d.rims) static_cast<WheelDescriptionData&>(rim) = MakeRim(l);
    d.rimBytes[0] = 16;
    SetPhysics(index, l, d);
    MakeDashboard(car.code, index, d);
}

}  // namespace

bool MakeCarDefinition(int index, CarDefinition& out) {
    if (index < 0 || index >= CarModelCount) return false;
    InitTyreSurfaceGrip();
    Layout l;
    if (!PlanLayout(index, l)) return false;
    const CarFigures& car = *l.car;
    const BodyFamilyFigures& b = *l.body;

    // The fixed parts first (a frame of no mass), then the frame that makes up the rest.
    CarDefinition fixed;
    BuildDefinition(index, l, fixed);
    SetFrame(l, 0, 0, b.clearance + 0.2f, fixed);
    CarMassBase parts = MassOf(std::move(fixed));
    float frameMass = car.mass - parts.mass;
    if (!(frameMass > 0)) return false;
    float wantY = -0.5f * b.wheelbase + car.frontWeight * b.wheelbase;
    float frameY = (car.mass * wantY - parts.mass * parts.centre.y) / frameMass;
    float frameZ = (car.mass * car.centreHeight - parts.mass * parts.centre.z) / frameMass;

    CarDefinition d, check;
    for (CarDefinition* built : {&d, &check}) {
        BuildDefinition(index, l, *built);
        SetFrame(l, frameMass, frameY, frameZ, *built);
    }
    if (std::fabs(MassOf(std::move(check)).mass - car.mass) > MassTolerance * car.mass) return false;
    // The brakes work against the car as a race loads it; the car's setup limits may ask for stronger brakes than
    // the tyres hold, or allow only weaker ones.
    CarDefinition raced, probe;
    for (CarDefinition* built : {&raced, &probe}) {
        BuildDefinition(index, l, *built);
        SetFrame(l, frameMass, frameY, frameZ, *built);
    }
    const BrakingLoad load = RacedBrakingLoad(std::move(raced));
    if (!(load.weight > 0)) return false;
    SetBrakes(l, 0, load, probe.setups.front().setup);
    float applied = AppliedBrakeTorque(std::move(probe));
    if (!(applied > 0)) return false;
    SetBrakes(l, applied, load, d.setups.front().setup);
    out = std::move(d);
    return true;
}

bool GenerateCarDefinitions(const std::string& outDir) {
    const std::string folder = outDir + "/data/veh";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "car definitions: cannot create %s\n", folder.c_str());
        return false;
    }
    for (int i = 0; i < CarModelCount; ++i) {
        const CarFigures& car = CarFiguresTable[i];
        CarDefinition d;
        if (!MakeCarDefinition(i, d)) {
            std::fprintf(stderr, "car definitions: the figures of %s cannot be met\n", car.code);
            return false;
        }
        const std::string path = folder + "/" + car.code + ".veh";
        BinaryStream s;
        if (!s.Create(nullptr, path.c_str(), CarDefinitionId, CarDefinitionVersion)) return false;
        Car writer;
        writer.definition = std::move(d);
        if (!writer.WriteDefinition(s)) {
            s.Discard();
            std::fprintf(stderr, "car definitions: %s does not fit the format\n", car.code);
            return false;
        }
        if (!s.Close()) {
            std::fprintf(stderr, "car definitions: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
