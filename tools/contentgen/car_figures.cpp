#include "car_figures.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

// clang-format off
const BodyFamilyFigures BodyFamilies[CarFamilyCount] = {
    // code length width height wheelbase frontTrack rearTrack wheelRadius clearance openWheels
    {"OB", 3.85f, 1.66f, 1.42f, 2.45f, 1.42f, 1.40f, 0.29f, 0.14f,  false},  // three-door hatchback
    {"VL", 4.40f, 1.70f, 1.40f, 2.60f, 1.45f, 1.45f, 0.30f, 0.13f,  false},  // four-door saloon
    {"VT", 4.55f, 1.75f, 1.60f, 2.65f, 1.50f, 1.50f, 0.33f, 0.20f,  false},  // raised estate
    {"CM", 4.35f, 1.74f, 1.38f, 2.55f, 1.50f, 1.50f, 0.31f, 0.15f,  false},  // two-door coupe
    {"CF", 3.55f, 1.60f, 1.70f, 2.25f, 1.38f, 1.38f, 0.34f, 0.22f,  false},  // short off-roader
    {"HN", 3.95f, 1.70f, 1.25f, 2.30f, 1.45f, 1.45f, 0.30f, 0.12f,  false},  // open roadster
    {"PS", 3.40f, 0.90f, 1.00f, 2.30f, 1.45f, 1.40f, 0.28f, 0.06f,  true},   // hill-climb single-seater
    {"BG", 5.30f, 1.95f, 1.85f, 3.30f, 1.70f, 1.70f, 0.40f, 0.28f,  false},  // pickup
    {"HV", 4.30f, 1.85f, 1.20f, 2.45f, 1.55f, 1.55f, 0.32f, 0.11f,  false},  // mid-engined coupe
    {"MS", 4.70f, 1.92f, 1.30f, 2.75f, 1.60f, 1.60f, 0.33f, 0.12f,  false},  // long-bonnet grand tourer
    {"HQ", 4.65f, 2.00f, 1.05f, 2.75f, 1.65f, 1.60f, 0.33f, 0.06f,  false},  // closed-wheel prototype
    {"TS", 4.20f, 0.85f, 0.95f, 2.90f, 1.50f, 1.45f, 0.30f, 0.04f,  true},   // formula car
    {"KK", 1.82f, 0.70f, 0.55f, 1.05f, 1.05f, 1.30f, 0.14f, 0.025f, true},   // kart
};

const CarFigures CarFiguresTable[CarModelCount] = {
    // code family class drive gears mass frontWeight centreHeight
    //   {displacement cylinders layout boost lag power torquePeakRpm width revLimitRpm}
    //   grip tyreWidth wheelRadius dragArea downforceArea frontDownforce bodyColour stripeColour tankLitres
    {"ORB", 0, 2, DriveLayout::Front, 5, 980, 0.62f, 0.52f,
        {1390, 4, 0, 0, 0, 66, 4000, 1.0f, 6500},
        1.00f, 0.175f, 0.29f, 0.68f, -0.10f, 0.50f, 0xC8281E, 0xF0F0F0, 45},
    {"ORT", 0, 2, DriveLayout::Front, 5, 1120, 0.63f, 0.50f,
        {1598, 4, 0, 0.8f, 0.2f, 147, 3200, 1.3f, 6800},
        1.05f, 0.205f, 0.30f, 0.66f, -0.05f, 0.50f, 0xF2F2F2, 0x1E3C96, 50},
    {"VKL", 1, 2, DriveLayout::Rear, 5, 1150, 0.53f, 0.52f,
        {1796, 4, 0, 0, 0, 100, 4400, 1.0f, 7000},
        1.00f, 0.195f, 0.30f, 0.65f, -0.08f, 0.50f, 0x2E6AB8, 0xE8E8E8, 55},
    {"VKT", 2, 2, DriveLayout::Four, 5, 1420, 0.55f, 0.62f,
        {1995, 4, 0, 0, 0, 107, 4000, 1.1f, 6500},
        0.95f, 0.205f, 0.33f, 0.85f, -0.12f, 0.50f, 0x3C6E3C, 0xD8D0B0, 65},
    // The turbocharged four-wheel-drive cars (CDM, CDR) spread their gears wider still (first gear 4.5 x the top):
    // launched near 3000 rpm, where the turbo gives half its boost, a taller first gear ran to 80 km/h and more,
    // and 0-100 km/h took 1.5 and 1.7 x what grip and power allow.
    {"CDM", 3, 2, DriveLayout::Four, 5, 1300, 0.58f, 0.52f,
        {1994, 4, 0, 1.0f, 0.3f, 206, 3500, 1.2f, 7000},
        1.05f, 0.215f, 0.31f, 0.72f, -0.02f, 0.50f, 0x1A3A8C, 0xF0C020, 60, 4.5f},
    {"CDF", 4, 3, DriveLayout::Four, 5, 850, 0.52f, 0.58f,
        {1298, 4, 0, 0, 0, 62, 3800, 1.1f, 6200},
        0.95f, 0.195f, 0.34f, 0.90f, -0.10f, 0.50f, 0xD87A1E, 0x2A2A2A, 40},
    {"HLN", 5, 2, DriveLayout::Rear, 5, 1050, 0.51f, 0.46f,
        {1998, 4, 0, 0, 0, 118, 5000, 1.0f, 7200},
        1.05f, 0.205f, 0.30f, 0.62f, -0.10f, 0.50f, 0xB01E2A, 0xF0E8D8, 50},
    // Slicks 21 cm wide: at 24 cm, pressed in as little as a slick may be, they lost 1.5 % of the light car's
    // weight rolling and held it to 0.9696 of its top speed.
    {"PQS", 6, 11, DriveLayout::Rear, 6, 420, 0.42f, 0.32f,
        {998, 4, 0, 0, 0, 130, 9500, 0.8f, 13000},
        1.35f, 0.200f, 0.28f, 0.55f, 0.60f, 0.40f, 0xE8C81E, 0x202020, 20},
    {"BRG", 7, 1, DriveLayout::Rear, 5, 2050, 0.56f, 0.72f,
        {5700, 8, 2, 0, 0, 280, 3800, 1.4f, 5800},
        0.95f, 0.265f, 0.40f, 1.20f, -0.15f, 0.50f, 0xA0783C, 0x3A2A1A, 140},
    {"HLV", 8, 1, DriveLayout::Rear, 6, 1350, 0.42f, 0.46f,
        {2996, 6, 1, 0, 0, 220, 5200, 1.1f, 7800},
        1.10f, 0.255f, 0.32f, 0.66f, 0.05f, 0.45f, 0xF0B41E, 0x1E1E1E, 65},
    {"MRS", 9, 1, DriveLayout::Rear, 6, 1650, 0.52f, 0.50f,
        {4990, 8, 2, 0, 0, 340, 4500, 1.3f, 7000},
        1.10f, 0.275f, 0.33f, 0.75f, 0.02f, 0.50f, 0x14505A, 0xC8C8C8, 90},
    // The two race saloons spread their six gears at least as widely as road cars: with a race car's first gear
    // (2.7 x the top gear) first ran to 115 km/h, and a standing start slipped the clutch to 50 km/h (0-100 km/h in
    // 1.54 and 2.38 x what grip and power allow). The cars with more power for their grip launch no faster on a lower
    // first gear, only with more wheelspin.
    {"VKC", 1, 5, DriveLayout::Rear, 6, 1050, 0.52f, 0.48f,
        {1796, 4, 0, 0, 0, 140, 6000, 0.9f, 8000},
        1.35f, 0.225f, 0.30f, 0.68f, 0.15f, 0.45f, 0xF0F0F0, 0x2E6AB8, 55, 3.6f},
    // CDR's race engine spools its turbo twice as fast as the road car's and revs to 8000 rpm: with the road car's
    // 0.3 s lag and 7500 rpm it launched on a quarter of its boost and waited at the limiter in second gear for the
    // automatic gearbox's second between changes up (0-100 km/h in 1.56 x the bound; now 1.45 x).
    {"CDR", 3, 5, DriveLayout::Four, 6, 1200, 0.56f, 0.46f,
        {1998, 4, 0, 1.2f, 0.15f, 280, 4500, 1.1f, 8000},
        1.40f, 0.255f, 0.32f, 0.78f, 0.60f, 0.45f, 0x1A3A8C, 0xE0E0E0, 70, 4.5f},
    {"ORC", 0, 2, DriveLayout::Front, 5, 900, 0.62f, 0.48f,
        {1598, 4, 0, 0, 0, 100, 5500, 0.9f, 7500},
        1.15f, 0.195f, 0.29f, 0.68f, -0.02f, 0.50f, 0x1E9650, 0xF0F0F0, 45},
    // Slicks 30 cm wide: at its top speed its downforce more than doubles their load, and at 32 cm their rolling
    // held it to 0.967 of its top speed.
    {"HLQ", 10, 5, DriveLayout::Rear, 6, 900, 0.44f, 0.30f,
        {3400, 8, 2, 0, 0, 400, 7000, 1.0f, 9500},
        1.60f, 0.300f, 0.33f, 0.95f, 3.00f, 0.42f, 0x202830, 0xE04010, 90},
    {"MRE", 9, 5, DriveLayout::Rear, 6, 1250, 0.48f, 0.42f,
        {5500, 8, 2, 0, 0, 450, 5500, 1.2f, 8000},
        1.50f, 0.310f, 0.34f, 0.85f, 1.20f, 0.42f, 0x14505A, 0xF0C020, 110},
    {"TSJ", 11, 4, DriveLayout::Rear, 5, 480, 0.42f, 0.28f,
        {1598, 4, 0, 0, 0, 100, 6000, 0.9f, 7500},
        1.40f, 0.220f, 0.27f, 0.65f, 0.50f, 0.40f, 0x1E64C8, 0xF0F0F0, 40},
    {"VKH", 1, 2, DriveLayout::Rear, 4, 950, 0.52f, 0.50f,
        {1598, 4, 0, 0, 0, 110, 5500, 0.9f, 7600},
        1.05f, 0.165f, 0.29f, 0.70f, -0.10f, 0.50f, 0xE8DCC0, 0x8C1E1E, 50},
    // A single ratio pulls away on the clutch alone, which grips fully once the engine turns at two thirds of its
    // best torque's speed: the kart's engine gives its most torque, broad, about 3800 rpm and its power at 12400,
    // and still 0.8 of it at its 17000 rpm limit (a narrow band at 11000 rpm left it a few N m to start on and
    // slipping 20 s; with its best torque at 3200 rpm or below the clutch gripped barely above idle and the engine
    // bogged down at the start). Its sprocket sets its top speed: the ratio brings the engine to its limit at 116
    // km/h, short of the 131 its power and drag allow, and 0-100 km/h takes 1.44 x what grip and power allow. (Geared
    // like a top gear, 1.08 x its power peak at 131 km/h, it took 1.85 x: its best torque through that ratio pushed
    // with 520 N, and through such a ratio the best curve of the engine's shape, its torque peaking at idle, takes
    // 1.48 x even without the losses of the wheels' turning and the tyres' slip and rolling, which add a fifth.)
    // Two thirds of its own mass on the front axle: the driver sits far back, and the kart with its driver aboard
    // carries 0.43 of it on the front tyres, as a racing kart does (with 0.34 its fronts reached their peak at
    // 0.65 g and it ran wide of every bend). Narrow tyres for their rolling: at 14 cm they lost 1.4 % of its weight
    // rolling, at 10 cm 1.2 %.
    {"KSK", 12, 7, DriveLayout::Rear, 0, 75, 0.66f, 0.20f,
        {100, 1, 0, 0, 0, 13, 6000, 2.5f, 17000},
        1.25f, 0.090f, 0.13f, 0.45f, 0.00f, 0.50f, 0xE01E1E, 0xF0F0F0, 8, 0, 116},
    // Slicks 28 cm wide on a 30 cm radius and a torque curve wide enough that its power holds just past its peak,
    // where the gearing puts its top speed. (On 34 cm slicks of 33 cm radius, pressed in as little as a slick may
    // be, the light car lost 1.8 % of its weight rolling and 36 kW to its tyres at its top speed under the
    // downforce; with a narrow curve (1.0) its engine gave 2 % less than its peak there: 0.963 of its top speed.)
    {"TSQ", 11, 10, DriveLayout::Rear, 7, 605, 0.45f, 0.28f,
        {2400, 8, 2, 0, 0, 560, 13500, 1.4f, 19000},
        1.58f, 0.280f, 0.30f, 1.30f, 4.20f, 0.44f, 0x1E1E28, 0xC81E1E, 105},
};
// clang-format on

int FindBodyFamily(const char* code) {
    for (int i = 0; i < CarFamilyCount; ++i)
        if (code && strcasecmp(code, BodyFamilies[i].code) == 0) return i;
    return -1;
}

namespace {

// A seated person's mass lies 0.3 to 0.65 m behind the seat point. A kart's seat point stands this far ahead of
// its rear axle, so that its driver's back sits over the axle and the rest between the axles, as on a kart. With
// the seat point in the middle of the seat, the driver's 70 kg sat behind the rear axle: 19 % of kart and driver
// on the front tyres, where its springs are laid out for the kart's own 42 %, and the front tyres could not turn
// it past 0.4 g in a slow bend.
constexpr float KartSeatAhead = 0.65f;  // m

}  // namespace

bool MidEngined(const BodyFamilyFigures& f) {
    for (const char* code : {"HV", "HQ", "PS", "TS", "KK"})
        if (std::strcmp(f.code, code) == 0) return true;
    return false;
}

SeatPoint FamilySeatPoint(const BodyFamilyFigures& b) {
    const float wb = b.wheelbase;
    if (std::strcmp(b.code, "KK") == 0) return {0, KartSeatAhead - 0.5f * wb, b.clearance + 0.08f};
    if (MidEngined(b)) return {b.openWheels ? 0.0f : -0.37f, 0.05f * wb, b.clearance + 0.12f};
    return {-0.37f, -0.12f * wb, b.clearance + 0.15f};
}
