#include "body_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "car_figures.h"
#include "graphics/object_model_file.h"
#include "platform/system/files.h"

namespace {

// Cross-section kinds: plain bodywork, a glazed cabin, an open cockpit or load bed (dark top).
enum StationKind : uint8_t { Body, Cabin, Open };

// One key cross-section: t from the rear end (0) to the front end (1); heights as shares of the family height,
// widths as shares of its half width.
struct ProfileStation {
    float t, belt, roof, width, roofWidth;
    StationKind kind;
};

// A solid block as shares: t range along the body, z range of the height, x range of the half width (x
// beyond 1 reaches past the body, as wings do); mirrored to both sides when it does not cross the centre. Part 1
// is the race kit, which only the family's racing cars show.
struct ProfileBlock {
    float t0, t1, z0, z1, x0, x1;
    int group;
    uint8_t part = 0;
};

struct FamilyProfile {
    float rearShare;  // share of the overhangs behind the rear axle
    std::vector<ProfileStation> stations;  // the body's outline: its hull, cabin, seats and mirrors follow it
    std::vector<ProfileBlock> blocks;
    std::vector<ProfileStation> shell = {};  // the drawn body's sections where they differ from the outline
};

constexpr uint8_t RaceKitPart = 1;

// Group table columns.
enum Group : uint8_t {
    PaintSide, PaintTop, PaintEnd, Glass, Trim, HeadLamp, TailLamp, BrakeLamp, FrontIndicator, RearIndicator,
    ReverseLamp, Wing, RearPlate, FrontPlate, PaintLeft, GroupCount
};

struct GroupInfo {
    const char* name;
    uint8_t red, green, blue;
    uint16_t mapping;
};

// Paint groups share the name C1 (the first body colour); wings take the second. The left side has a group of its
// own: its skin band runs front to back, so that the number on it reads left to right as it does on the right.
constexpr GroupInfo Groups[GroupCount] = {
    {"C1", 255, 255, 255, 0},     {"C1", 255, 255, 255, 1},     {"C1", 255, 255, 255, 2},
    {"glass", 28, 36, 46, 3},     {"trim", 36, 36, 38, 3},      {"l_head", 250, 248, 225, 3},
    {"l_tail", 150, 10, 10, 3},   {"l_brk", 210, 20, 20, 3},    {"l_find", 255, 150, 20, 3},
    {"l_rind", 255, 150, 20, 3},  {"l_rev", 235, 235, 235, 3},  {"C2", 200, 200, 200, 3},
    {"plate", 255, 255, 255, 4},  {"plate", 255, 255, 255, 5},  {"C1", 255, 255, 255, 6},
};

// The near level's sections stand no farther apart than this, m; the middle level keeps the key sections and the
// arch steps alone.
constexpr float NearSectionGap = 0.30f, KeySectionsOnly = 1000.0f;
// Where the near level gives way to the middle one, and the middle one to the hull, m.
constexpr int NearLevelReach = 20, BodyLevelReach = 80;

// Number plates: the plate texture's bands are four times as wide as they are high.
constexpr float PlateHalfWidth = 0.22f, PlateHeight = 0.11f;

// clang-format off
FamilyProfile Profile(int family) {
    switch (family) {
    case 0:  // hatchback
        return {0.38f, {{0, .55f, .56f, .90f, .85f, Body}, {.02f, .66f, .95f, .97f, .80f, Cabin},
                        {.12f, .67f, 1, 1, .82f, Cabin}, {.55f, .67f, 1, 1, .82f, Cabin},
                        {.72f, .64f, .66f, 1, .90f, Body}, {.97f, .55f, .56f, .96f, .85f, Body},
                        {1, .45f, .46f, .90f, .80f, Body}}, {}};
    case 1:  // saloon
        return {0.45f, {{0, .50f, .51f, .92f, .85f, Body}, {.03f, .62f, .63f, .98f, .90f, Body},
                        {.20f, .64f, .65f, 1, .90f, Body}, {.30f, .66f, .96f, 1, .80f, Cabin},
                        {.55f, .66f, 1, 1, .82f, Cabin}, {.70f, .64f, .66f, 1, .90f, Body},
                        {.96f, .56f, .57f, .97f, .85f, Body}, {1, .46f, .47f, .90f, .80f, Body}}, {}};
    case 2:  // raised estate
        return {0.45f, {{0, .52f, .53f, .92f, .85f, Body}, {.02f, .66f, .97f, .97f, .85f, Cabin},
                        {.10f, .67f, 1, 1, .86f, Cabin}, {.62f, .67f, 1, 1, .86f, Cabin},
                        {.76f, .62f, .64f, 1, .90f, Body}, {.97f, .55f, .56f, .96f, .85f, Body},
                        {1, .46f, .47f, .90f, .80f, Body}},
                {{.55f, .60f, 1.0f, 1.04f, .55f, .60f, Trim}}};  // roof rails
    case 3:  // coupe
        return {0.45f, {{0, .52f, .53f, .92f, .85f, Body}, {.03f, .64f, .65f, .98f, .90f, Body},
                        {.18f, .66f, .67f, 1, .90f, Body}, {.34f, .67f, .96f, 1, .78f, Cabin},
                        {.55f, .67f, 1, 1, .80f, Cabin}, {.70f, .64f, .66f, 1, .90f, Body},
                        {.97f, .55f, .56f, .96f, .85f, Body}, {1, .45f, .46f, .90f, .80f, Body}},
                {{.02f, .08f, .68f, .72f, 0, .90f, Wing}}};  // boot spoiler
    case 4:  // short off-roader
        return {0.35f, {{0, .60f, .61f, .95f, .90f, Body}, {.02f, .62f, .98f, .98f, .90f, Cabin},
                        {.60f, .62f, 1, 1, .90f, Cabin}, {.68f, .60f, .62f, 1, .92f, Body},
                        {.98f, .58f, .59f, .98f, .90f, Body}, {1, .45f, .46f, .92f, .85f, Body}},
                {{-.02f, .0f, .35f, .55f, .20f, .50f, Trim}}};  // spare wheel on the tail
    case 5:  // roadster
        return {0.38f, {{0, .55f, .56f, .90f, .85f, Body}, {.04f, .68f, .69f, .98f, .90f, Body},
                        {.28f, .72f, .73f, 1, .90f, Body}, {.30f, .70f, .71f, 1, .85f, Open},
                        {.55f, .70f, .71f, 1, .85f, Open}, {.57f, .72f, .73f, 1, .90f, Body},
                        {.97f, .58f, .59f, .96f, .85f, Body}, {1, .46f, .47f, .90f, .80f, Body}},
                {{.57f, .59f, .72f, 1.0f, 0, .82f, Glass}}};  // windscreen
    case 6:  // hill-climb single-seater
        return {0.30f, {{0, .30f, .31f, .60f, .50f, Body}, {.10f, .55f, .56f, .85f, .70f, Body},
                        {.35f, .70f, .71f, 1, .60f, Body}, {.45f, .60f, .61f, 1, .80f, Open},
                        {.65f, .55f, .56f, 1, .80f, Open}, {.68f, .50f, .51f, .95f, .80f, Body},
                        {1, .22f, .23f, .35f, .30f, Body}},
                {{.38f, .42f, .60f, 1.0f, 0, .45f, Trim},        // roll hoop
                 {0, .08f, .75f, .80f, 0, 1.10f, Wing},          // rear wing
                 {.92f, 1.0f, .04f, .10f, 0, 1.40f, Wing}}};     // front wing
    case 7:  // pickup
        return {0.30f, {{0, .50f, .51f, .98f, .90f, Body}, {.01f, .55f, .56f, 1, .92f, Body},
                        {.02f, .55f, .56f, 1, .92f, Open}, {.40f, .55f, .56f, 1, .92f, Open},
                        {.42f, .55f, .56f, 1, .92f, Body}, {.44f, .57f, .98f, 1, .88f, Cabin},
                        {.62f, .57f, 1, 1, .88f, Cabin}, {.68f, .55f, .57f, 1, .92f, Body},
                        {.97f, .52f, .53f, .98f, .90f, Body}, {1, .42f, .43f, .92f, .85f, Body}},
                {{.99f, 1.01f, .14f, .24f, 0, .95f, Trim}}};  // front bumper bar
    case 8:  // mid-engined coupe
        return {0.50f, {{0, .55f, .56f, .90f, .85f, Body}, {.04f, .68f, .69f, .98f, .90f, Body},
                        {.25f, .72f, .73f, 1, .88f, Body}, {.40f, .70f, .95f, 1, .75f, Cabin},
                        {.55f, .68f, 1, 1, .76f, Cabin}, {.75f, .58f, .60f, 1, .90f, Body},
                        {.97f, .45f, .46f, .96f, .85f, Body}, {1, .38f, .39f, .90f, .80f, Body}}, {}};
    case 9:  // grand tourer
        return {0.40f, {{0, .55f, .56f, .90f, .85f, Body}, {.04f, .66f, .67f, .98f, .90f, Body},
                        {.15f, .68f, .69f, 1, .90f, Body}, {.25f, .68f, .95f, 1, .78f, Cabin},
                        {.45f, .67f, 1, 1, .80f, Cabin}, {.58f, .64f, .66f, 1, .90f, Body},
                        {.97f, .55f, .56f, .96f, .85f, Body}, {1, .45f, .46f, .90f, .80f, Body}},
                // The endurance racer's kit: a rear wing on pylons over the boot, a splitter and canards.
                {{.01f, .07f, .90f, .93f, 0, .92f, Wing, RaceKitPart},
                 {0, .08f, .80f, .97f, .92f, .96f, Wing, RaceKitPart},            // wing end plates
                 {.03f, .06f, .67f, .90f, .34f, .40f, Trim, RaceKitPart},         // pylons
                 {.97f, 1.02f, .10f, .13f, 0, .92f, Trim, RaceKitPart},          // splitter
                 {.93f, .97f, .33f, .35f, .86f, 1.01f, Wing, RaceKitPart}}};     // canards
    case 10:  // closed-wheel prototype
        return {0.50f, {{0, .70f, .71f, 1, .95f, Body}, {.30f, .72f, .73f, 1, .90f, Body},
                        {.42f, .70f, .96f, 1, .45f, Cabin}, {.55f, .70f, 1, 1, .45f, Cabin},
                        {.68f, .55f, .56f, 1, .90f, Body}, {.90f, .35f, .36f, 1, .90f, Body},
                        {1, .25f, .26f, .95f, .85f, Body}},
                {{0, .08f, .88f, .94f, 0, .95f, Wing},              // rear wing: main plane and flap
                 {0, .03f, .94f, 1.0f, 0, .95f, Wing},
                 {-.005f, .09f, .60f, 1.0f, .95f, 1.0f, Wing},        // end plates
                 {.03f, .07f, .70f, .88f, .30f, .36f, Trim},         // pylons
                 {.06f, .40f, .70f, .93f, 0, .02f, PaintSide},       // fin along the engine cover
                 {.38f, .45f, .92f, 1.06f, 0, .14f, Wing},           // roof intake and its mouth
                 {.45f, .455f, .95f, 1.04f, 0, .10f, Trim},
                 {.30f, .33f, .30f, .62f, .98f, 1.015f, Trim},       // side intakes ahead of the rear wheels
                 {.96f, 1.02f, .055f, .09f, 0, .92f, Trim},          // splitter
                 {.90f, .96f, .26f, .29f, .80f, 1.04f, Wing}}};      // dive planes
    case 11:  // formula car
        return {0.25f, {{0, .35f, .36f, .50f, .40f, Body}, {.08f, .55f, .56f, .70f, .50f, Body},
                        {.25f, .80f, .81f, .90f, .40f, Body}, {.35f, .75f, .76f, 1, .60f, Body},
                        {.40f, .60f, .61f, 1, .80f, Open}, {.55f, .58f, .59f, 1, .80f, Open},
                        {.58f, .55f, .56f, .80f, .70f, Body}, {.85f, .40f, .41f, .50f, .40f, Body},
                        {1, .25f, .26f, .25f, .20f, Body}},
                {{.25f, .45f, .10f, .45f, .90f, 1.65f, PaintSide},  // side pods and their intakes
                 {.445f, .455f, .14f, .42f, .95f, 1.60f, Trim},
                 {.31f, .35f, .78f, 1.0f, 0, .30f, PaintSide},      // roll hoop behind the helmet, with the air
                 {.35f, .355f, .84f, .97f, 0, .18f, Trim},          // box's intake
                 {.02f, .08f, .80f, .85f, 0, 1.20f, Wing},          // rear wing: main plane and flap
                 {0, .035f, .86f, .96f, 0, 1.20f, Wing},
                 {-.005f, .085f, .55f, .98f, 1.20f, 1.27f, Wing},   // end plates
                 {.03f, .07f, .33f, .80f, 0, .06f, Trim},           // pylon
                 {.93f, 1.0f, .04f, .10f, 0, 1.45f, Wing},          // front wing: main plane and flaps
                 {.93f, .955f, .10f, .16f, .35f, 1.45f, Wing},
                 {.915f, 1.0f, .03f, .24f, 1.45f, 1.52f, Wing}}};   // end plates
    default:  // kart
        return {0.30f, {{0, .30f, .31f, .80f, .70f, Body}, {.60f, .30f, .31f, 1, .90f, Body},
                        {.85f, .45f, .46f, .80f, .70f, Body}, {1, .55f, .56f, .70f, .60f, Body}},
                // An open frame: tube rails, axle tubes, bumpers and nerf bars, a floor plate, the seat, the engine
                // beside it, the steering's front panel and the nose fairing and side pods in paint.
                {{.06f, .92f, .06f, .14f, .52f, .62f, Trim},          // rails
                 {.685f, .715f, .10f, .22f, .60f, 1.42f, Trim},       // front stub axles
                 {.11f, .145f, .21f, .30f, 0, 1.80f, Trim},           // rear axle
                 {0, .05f, .15f, .40f, 0, 1.70f, PaintSide},          // rear bumper fairing
                 {.30f, .58f, .16f, .24f, 1.0f, 1.65f, Trim},         // nerf bars
                 {.30f, .55f, .20f, .40f, 1.05f, 1.55f, PaintSide},  // side pods
                 {.20f, .70f, .045f, .07f, 0, .52f, Trim},            // floor plate
                 {.14f, .50f, .12f, .30f, 0, .50f, Trim},             // seat and its back
                 {.12f, .20f, .12f, .80f, 0, .50f, Trim},
                 {.18f, .34f, .25f, .75f, .62f, .98f, Trim},          // engine
                 {.68f, .71f, .40f, .75f, 0, .55f, PaintSide}},      // front panel
                {{.74f, .30f, .31f, .55f, .45f, Body}, {.86f, .50f, .52f, .90f, .75f, Body},
                 {1, .36f, .37f, .80f, .65f, Body}}};  // nose fairing
    }
}
// clang-format on

int32_t Fixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }

struct Vec {
    float x, y, z;
};

Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class MeshWriter {
public:
    // With skinProjection the body's paint groups take the skin projection that faces each triangle best.
    MeshWriter(ObjectModel& model, int8_t level, bool skinProjection = true)
        : model_(model), level_(level), skinProjection_(skinProjection) {}

    // The model part the following triangles belong to.
    void SetPart(uint8_t part) { part_ = part; }

    uint16_t Point(Vec p) {
        model_.points.push_back(ObjectPoint{0, 0, Fixed(p.x), Fixed(p.y), Fixed(p.z)});
        return uint16_t(model_.points.size() - 1);
    }

    // A triangle wound counter-clockwise seen from outside; degenerate ones are left out.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, uint8_t group) {
        Vec n = Cross(Sub(At(b), At(a)), Sub(At(c), At(a)));
        if (Dot(n, n) < 1e-10f) return;
        const uint8_t g = skinProjection_ ? Paint(group, n) : group;
        model_.triangles.push_back(ObjectTriangle{0, part_, g, 0, level_, 0, {a, b, c}});
    }

    // A quad wound counter-clockwise seen from outside.
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint8_t group) {
        Triangle(a, b, c, group);
        Triangle(a, c, d, group);
    }

    // A flat quad turned to face the given direction.
    void FacingQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, Vec facing, uint8_t group) {
        if (Dot(Cross(Sub(At(b), At(a)), Sub(At(c), At(a))), facing) < 0) std::swap(b, d);
        Quad(a, b, c, d, group);
    }

    void Box(Vec lo, Vec hi, uint8_t group) {
        uint16_t p[8];  // bit 0 high x, bit 1 high y, bit 2 high z
        for (int i = 0; i < 8; ++i)
            p[i] = Point({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
        Quad(p[0], p[2], p[3], p[1], group);  // bottom
        Quad(p[4], p[5], p[7], p[6], group);  // top
        Quad(p[0], p[1], p[5], p[4], group);  // rear
        Quad(p[2], p[6], p[7], p[3], group);  // front
        Quad(p[0], p[4], p[6], p[2], group);  // left
        Quad(p[1], p[3], p[7], p[5], group);  // right
    }

    Vec At(uint16_t i) const {
        const ObjectPoint& p = model_.points[i];
        return {float(p.x) / 65536.0f, float(p.y) / 65536.0f, float(p.z) / 65536.0f};
    }

private:
    // Paint takes the skin projection that faces the triangle best.
    static uint8_t Paint(uint8_t group, Vec n) {
        if (group != PaintSide) return group;
        float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        if (az >= ax && az >= ay) return PaintTop;
        if (ax < ay) return PaintEnd;
        return n.x < 0 ? PaintLeft : PaintSide;
    }

    ObjectModel& model_;
    int8_t level_;
    bool skinProjection_;
    uint8_t part_ = 0;
};

// A cross-section at one place along the body, in metres.
struct Section {
    float y, inner, width, sill, mid, belt, roof, roofWidth;
    StationKind kind;
};

struct BodyFrame {
    const BodyFamilyFigures* f;
    float yRear, yFront;
};

// The slope of one profile value at key section k for a monotone cubic through the key sections (zero where the
// value turns, so that the curve never overshoots its key values).
float MonotoneSlope(const std::vector<ProfileStation>& st, float ProfileStation::*field, size_t k) {
    auto secant = [&](size_t i) {
        const float h = st[i + 1].t - st[i].t;
        return h > 0 ? (st[i + 1].*field - st[i].*field) / h : 0.0f;
    };
    if (k == 0) return secant(0);
    if (k + 1 == st.size()) return secant(k - 1);
    const float d0 = secant(k - 1), d1 = secant(k);
    if (d0 * d1 <= 0) return 0;
    const float h0 = st[k].t - st[k - 1].t, h1 = st[k + 1].t - st[k].t;
    return 3 * (h0 + h1) / ((2 * h1 + h0) / d0 + (h1 + 2 * h0) / d1);
}

// One profile value between key sections i and i + 1 at share u: straight, or on the monotone cubic.
float ProfileValue(const std::vector<ProfileStation>& st, float ProfileStation::*field, size_t i, float u,
                   bool smooth) {
    const float a = st[i].*field, c = st[i + 1].*field;
    if (!smooth) return a + (c - a) * u;
    const float h = st[i + 1].t - st[i].t;
    const float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * a + (u3 - 2 * u2 + u) * h * MonotoneSlope(st, field, i) +
           (-2 * u3 + 3 * u2) * c + (u3 - u2) * h * MonotoneSlope(st, field, i + 1);
}

// The section at y. Straight between the key sections for the hull and what is fitted inside the body; the drawn
// body takes the smooth form, which meets the key sections alike.
Section Interpolate(const FamilyProfile& p, const BodyFrame& b, float y, bool smooth = false) {
    const BodyFamilyFigures& f = *b.f;
    float t = std::clamp((y - b.yRear) / (b.yFront - b.yRear), 0.0f, 1.0f);
    size_t i = 0;
    while (i + 2 < p.stations.size() && p.stations[i + 1].t <= t) ++i;
    const ProfileStation& s0 = p.stations[i];
    const ProfileStation& s1 = p.stations[i + 1];
    float span = s1.t - s0.t;
    float u = span > 0 ? std::clamp((t - s0.t) / span, 0.0f, 1.0f) : 0.0f;
    auto value = [&](float ProfileStation::*field) { return ProfileValue(p.stations, field, i, u, smooth); };
    Section s{};
    s.y = y;
    s.width = 0.5f * f.width * value(&ProfileStation::width);
    s.belt = f.height * value(&ProfileStation::belt);
    s.roof = f.height * value(&ProfileStation::roof);
    s.roofWidth = 0.5f * f.width * value(&ProfileStation::roofWidth);
    // Between two key sections of different kinds: glazed while the roof still stands clear of the belt.
    if (u == 0 || s0.kind == s1.kind) s.kind = s0.kind;
    else if (u == 1) s.kind = s1.kind;
    else if (s0.kind != Open && s1.kind != Open && s.roof - s.belt > 0.15f) s.kind = Cabin;
    else s.kind = Body;
    float innerWheel = 0.5f * std::min(f.frontTrack, f.rearTrack) - 0.16f;
    s.inner = f.openWheels ? 0.8f * s.width : std::clamp(innerWheel, 0.3f * s.width, 0.85f * s.width);
    s.sill = f.clearance + 0.06f;
    s.mid = s.sill + 0.45f * (s.belt - s.sill);
    return s;
}

// Where the drawn body's sections stand: the key sections, the steps of the wheel arches and, between them, as many
// more as keep them `gap` apart at most, so that the bonnet, the screen, the roof and the tail show their curves.
std::vector<float> SectionPlaces(const FamilyProfile& p, const BodyFrame& b, float gap) {
    const BodyFamilyFigures& f = *b.f;
    std::vector<float> keys;
    for (const ProfileStation& s : p.stations) keys.push_back(b.yRear + s.t * (b.yFront - b.yRear));
    // Wheel arches: the outer sill rises over each axle in a few steps.
    constexpr float ArchSteps[] = {-1.15f, -0.75f, 0.0f, 0.75f, 1.15f};
    if (!f.openWheels)
        for (float axle : {-0.5f * f.wheelbase, 0.5f * f.wheelbase})
            for (float k : ArchSteps) {
                float y = axle + k * f.wheelRadius;
                if (y > b.yRear + 0.02f && y < b.yFront - 0.02f) keys.push_back(y);
            }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end(), [](float a, float c) { return std::fabs(a - c) < 0.01f; }),
               keys.end());
    std::vector<float> ys;
    for (size_t i = 0; i < keys.size(); ++i) {
        const float from = i > 0 ? keys[i - 1] : keys[i], span = keys[i] - from;
        const int pieces = int(std::ceil(span / gap - 1e-3f));
        for (int k = 1; k < pieces; ++k) ys.push_back(from + span * float(k) / float(pieces));
        ys.push_back(keys[i]);
    }
    return ys;
}

std::vector<Section> Sections(const FamilyProfile& p, const BodyFrame& b, float gap) {
    const BodyFamilyFigures& f = *b.f;
    const std::vector<float> ys = SectionPlaces(p, b, gap);
    std::vector<Section> out;
    for (float y : ys) {
        Section s = Interpolate(p, b, y, true);
        if (!f.openWheels)
            for (float axle : {-0.5f * f.wheelbase, 0.5f * f.wheelbase}) {
                float d = std::fabs(y - axle) / (1.15f * f.wheelRadius);
                if (d >= 1) continue;
                float top = 2.0f * f.wheelRadius + 0.04f;
                float raised = s.sill + (top - s.sill) * std::sqrt(1 - d * d);
                s.sill = std::min(std::max(s.sill, raised), s.mid - 0.03f);
            }
        out.push_back(s);
    }
    return out;
}

// Ring points of a section: inner bottom, sill, widest point, belt, roof edge on the right, the crown on the
// centre line, then the left side back down: counter-clockwise seen from behind.
constexpr int RingSize = 11;

// How far the centre line stands over the roof's edges: a cabin's roof is crowned within the body's height, a
// bonnet or boot lid bulges over its edges; an open cockpit's rim is level.
void CrownedTop(const Section& s, float& edge, float& centre) {
    edge = centre = s.roof;
    if (s.kind == Cabin) edge = std::max(s.roof - std::min(0.05f, 0.10f * s.roofWidth), s.belt + 0.01f);
    if (s.kind == Body) centre = s.roof + std::min(0.03f, 0.06f * s.roofWidth);
}

void RingPoints(MeshWriter& w, const Section& s, float clearance, uint16_t out[RingSize]) {
    float edge = 0, centre = 0;
    CrownedTop(s, edge, centre);
    const Vec right[5] = {{s.inner, s.y, clearance}, {s.width * 0.98f, s.y, s.sill}, {s.width, s.y, s.mid},
                          {s.width * 0.97f, s.y, s.belt}, {s.roofWidth, s.y, edge}};
    for (int i = 0; i < 5; ++i) out[i] = w.Point(right[i]);
    out[5] = w.Point({0, s.y, centre});
    for (int i = 0; i < 5; ++i) out[6 + i] = w.Point({-right[4 - i].x, s.y, right[4 - i].z});
}

uint8_t SegmentGroup(int edge, const Section& a, const Section& b) {
    bool cabin = a.kind == Cabin && b.kind == Cabin;
    bool windscreen = (a.kind == Cabin) != (b.kind == Cabin);
    if (edge == RingSize - 1) return Trim;  // underside
    if (edge == 0 || edge == RingSize - 2) return Trim;  // arch liners
    if (edge == 3 || edge == 6) return cabin ? Glass : PaintSide;  // side windows
    if (edge == 4 || edge == 5) {                                    // roof, screens, cockpit
        if (windscreen) return Glass;
        if (a.kind == Open && b.kind == Open) return Trim;
        if (cabin && std::fabs(b.roof - a.roof) > 0.8f * std::fabs(b.y - a.y)) return Glass;
    }
    return PaintSide;
}

void AddLamps(MeshWriter& w, const Section& front, const Section& rear, const BodyFamilyFigures& f) {
    auto lamp = [&](float x0, float x1, float z0, float z1, float y, float outward, uint8_t group) {
        for (float side : {1.0f, -1.0f}) {
            uint16_t a = w.Point({side * x0, y, z0}), b = w.Point({side * x1, y, z0});
            uint16_t c = w.Point({side * x1, y, z1}), d = w.Point({side * x0, y, z1});
            w.FacingQuad(a, b, c, d, {0, outward, 0}, group);
        }
    };
    if (f.openWheels) {
        // A single rain light on the tail.
        float z = 0.5f * (f.clearance + rear.belt);
        uint16_t a = w.Point({-0.05f, rear.y - 0.01f, z - 0.04f}), b = w.Point({0.05f, rear.y - 0.01f, z - 0.04f});
        uint16_t c = w.Point({0.05f, rear.y - 0.01f, z + 0.04f}), d = w.Point({-0.05f, rear.y - 0.01f, z + 0.04f});
        w.FacingQuad(a, b, c, d, {0, -1, 0}, BrakeLamp);
        return;
    }
    float fy = front.y + 0.005f, ry = rear.y - 0.005f;
    float fz1 = front.belt - 0.04f, fz0 = std::max(fz1 - 0.12f, front.sill + 0.02f);
    float rz1 = rear.belt - 0.04f, rz0 = std::max(rz1 - 0.12f, rear.sill + 0.02f);
    float fw = front.width * 0.9f, rw = rear.width * 0.9f;
    lamp(fw * 0.55f, fw * 0.85f, fz0, fz1, fy, 1, HeadLamp);
    lamp(fw * 0.87f, fw * 0.97f, fz0, fz1, fy, 1, FrontIndicator);
    lamp(rw * 0.60f, rw * 0.80f, rz0 + 0.5f * (rz1 - rz0), rz1, ry, -1, TailLamp);
    lamp(rw * 0.60f, rw * 0.80f, rz0, rz0 + 0.5f * (rz1 - rz0), ry, -1, BrakeLamp);
    lamp(rw * 0.82f, rw * 0.97f, rz0, rz1, ry, -1, RearIndicator);
    lamp(rw * 0.45f, rw * 0.58f, rz0, rz1, ry, -1, ReverseLamp);
}

// Where the plates sit: centred on each end of a closed body, below the lamps.
float PlateBottom(const Section& end, const BodyFamilyFigures& f) {
    const float lampBottom = std::max(end.belt - 0.16f, end.sill + 0.02f);
    return std::max(f.clearance + 0.04f, lampBottom - 0.04f - PlateHeight);
}

// The plate quads just off the body's ends (the rear one facing back); the cars' plate text is drawn on them.
void AddPlates(MeshWriter& w, const Section& front, const Section& rear, const BodyFamilyFigures& f) {
    if (f.openWheels) return;
    for (const auto& [end, y, outward, group] :
         {std::tuple{&rear, rear.y - 0.008f, -1.0f, RearPlate}, std::tuple{&front, front.y + 0.008f, 1.0f, FrontPlate}}) {
        const float z0 = PlateBottom(*end, f), z1 = z0 + PlateHeight;
        const uint16_t a = w.Point({-PlateHalfWidth, y, z0}), b = w.Point({PlateHalfWidth, y, z0});
        const uint16_t c = w.Point({PlateHalfWidth, y, z1}), d = w.Point({-PlateHalfWidth, y, z1});
        w.FacingQuad(a, b, c, d, {0, outward, 0}, group);
    }
}

// Door mirrors of a glazed cabin: a housing in the body's paint on each side, just behind the windscreen's foot
// (where the frontmost glazed stretch meets the bonnet), over the belt and standing out from the body.
void AddMirrors(MeshWriter& w, const FamilyProfile& p, const BodyFrame& b) {
    for (size_t i = p.stations.size(); i-- > 1;) {
        if (p.stations[i - 1].kind != Cabin || p.stations[i].kind == Cabin) continue;
        const float foot = b.yRear + p.stations[i].t * (b.yFront - b.yRear);
        const Section s = Interpolate(p, b, foot);
        const float x0 = 0.97f * s.width, x1 = x0 + 0.15f, z0 = s.belt + 0.04f, z1 = s.belt + 0.15f;
        w.Box({x0, foot - 0.12f, z0}, {x1, foot - 0.02f, z1}, PaintSide);
        w.Box({-x1, foot - 0.12f, z0}, {-x0, foot - 0.02f, z1}, PaintSide);
        return;
    }
}

// A drawn level of the body: its sections no farther apart than `gap`, with the lamps, plates, mirrors and blocks.
void AddBodyLevel(ObjectModel& m, const FamilyProfile& p, const BodyFrame& b, int8_t level, float gap) {
    const BodyFamilyFigures& f = *b.f;
    MeshWriter w(m, level);
    FamilyProfile drawn = p;
    if (!p.shell.empty()) drawn.stations = p.shell;
    std::vector<Section> sections = Sections(drawn, b, gap);
    std::vector<std::array<uint16_t, RingSize>> rings(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) RingPoints(w, sections[i], f.clearance, rings[i].data());
    for (size_t i = 0; i + 1 < sections.size(); ++i) {
        // Rings run counter-clockwise seen from behind.
        for (int e = 0; e < RingSize; ++e) {
            int n = (e + 1) % RingSize;
            w.Quad(rings[i][e], rings[i + 1][e], rings[i + 1][n], rings[i][n],
                   SegmentGroup(e, sections[i], sections[i + 1]));
        }
    }
    // End caps: a fan from a point inside each end section, the rear one facing back.
    for (size_t end : {size_t(0), sections.size() - 1}) {
        const Section& s = sections[end];
        uint16_t hub = w.Point({0, s.y, 0.5f * (f.clearance + s.belt)});
        for (int e = 0; e < RingSize; ++e) {
            int n = (e + 1) % RingSize;
            if (end == 0)
                w.Triangle(hub, rings[end][e], rings[end][n], PaintSide);
            else
                w.Triangle(hub, rings[end][n], rings[end][e], PaintSide);
        }
    }
    // Lamps and plates at the ends of the outline (a kart's shell is its nose alone).
    const Section front = Interpolate(p, b, b.yFront), rear = Interpolate(p, b, b.yRear);
    AddLamps(w, front, rear, f);
    AddPlates(w, front, rear, f);
    AddMirrors(w, p, b);
    float length = b.yFront - b.yRear;
    for (const ProfileBlock& k : p.blocks) {
        w.SetPart(k.part);
        float y0 = b.yRear + k.t0 * length, y1 = b.yRear + k.t1 * length;
        float z0 = k.z0 * f.height, z1 = k.z1 * f.height;
        float x0 = k.x0 * 0.5f * f.width, x1 = k.x1 * 0.5f * f.width;
        if (x0 == 0) {
            w.Box({-x1, y0, z0}, {x1, y1, z1}, k.group);
        } else {
            w.Box({x0, y0, z0}, {x1, y1, z1}, k.group);
            w.Box({-x1, y0, z0}, {-x0, y1, z1}, k.group);
        }
    }
    w.SetPart(0);
}

// The collision hull: five sections (ends, axles, middle), four corners each.
void AddHullLevel(ObjectModel& m, const FamilyProfile& p, const BodyFrame& b, int8_t level) {
    const BodyFamilyFigures& f = *b.f;
    MeshWriter w(m, level);
    const float ys[5] = {b.yRear, -0.5f * f.wheelbase, 0, 0.5f * f.wheelbase, b.yFront};
    uint16_t ring[5][4];
    for (int i = 0; i < 5; ++i) {
        Section s = Interpolate(p, b, ys[i]);
        float top = std::max(s.roof, s.belt);
        float bottom = f.clearance;
        ring[i][0] = w.Point({s.inner, ys[i], bottom});
        ring[i][1] = w.Point({0.95f * s.width, ys[i], top});
        ring[i][2] = w.Point({-0.95f * s.width, ys[i], top});
        ring[i][3] = w.Point({-s.inner, ys[i], bottom});
    }
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < 4; ++e) {
            int n = (e + 1) % 4;
            w.Quad(ring[i][e], ring[i + 1][e], ring[i + 1][n], ring[i][n], e == 3 ? Trim : PaintSide);
        }
    w.Quad(ring[0][0], ring[0][1], ring[0][2], ring[0][3], PaintSide);
    w.Quad(ring[4][3], ring[4][2], ring[4][1], ring[4][0], PaintSide);
}

void SetName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size - 1, std::strlen(text)));
}

// The steering wheel: a child of kind 2 whose place is measured from the driver's seat point, since the seat
// differs between the cars of one family. A rim in its x-z plane (the column along y), a spoke bar and a hub, both
// windings so it shows from either side; its pitch leans the rim's top back towards the driver.
ObjectModel SteeringWheelModel() {
    constexpr float Outer = 0.19f, Inner = 0.16f, Spoke = 0.018f, Hub = 0.045f;
    constexpr int Around = 16;
    ObjectModel w;
    w.Init();
    SetName(w.name, sizeof w.name, "wheel");
    w.kind = 2;
    w.flags = int16_t(w.flags | 0xC0);
    w.sectionCount = 1;
    w.lodCount = 1;
    w.lodDistances[0] = 80 << 16;
    w.angles[0] = int16_t(20 * 65536 / 360);
    w.position[0] = 0;
    w.position[1] = Fixed(0.46f);
    w.position[2] = Fixed(0.50f);
    w.groupRows = 1;
    w.groupColumns = 1;
    ObjectGroup g{};
    g.red = 30, g.green = 30, g.blue = 32;
    SetName(g.name, sizeof g.name, "rim");
    w.groups = {g};
    ObjectTexture plain{};
    SetName(plain.name, sizeof plain.name, "PLAIN~W");
    w.textures = {plain};
    ObjectSurface s{};
    SetName(s.name, sizeof s.name, "plain");
    s.uScale = s.vScale = 64;
    w.surfaces = {s};
    TextureMapping map{};
    SetName(map.name, sizeof map.name, "plain");
    w.mappings = {map};
    std::memset(w.partNames, 0, sizeof w.partNames);
    SetName(w.partNames[0], ModelPartNameLength, "main");
    auto point = [&](float x, float z) {
        w.points.push_back(ObjectPoint{0, 0, Fixed(x), 0, Fixed(z)});
        return uint16_t(w.points.size() - 1);
    };
    auto quad = [&](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        for (const std::array<uint16_t, 3>& t : {std::array<uint16_t, 3>{a, b, c}, {a, c, d}, {a, c, b}, {a, d, c}})
            w.triangles.push_back(ObjectTriangle{0, 0, 0, 0, 0, 0, {t[0], t[1], t[2]}});
    };
    for (int i = 0; i < Around; ++i) {
        const float a0 = 2 * 3.14159265f * float(i) / Around, a1 = 2 * 3.14159265f * float(i + 1) / Around;
        quad(point(Outer * std::cos(a0), Outer * std::sin(a0)), point(Outer * std::cos(a1), Outer * std::sin(a1)),
             point(Inner * std::cos(a1), Inner * std::sin(a1)), point(Inner * std::cos(a0), Inner * std::sin(a0)));
    }
    quad(point(-Inner, -Spoke), point(Inner, -Spoke), point(Inner, Spoke), point(-Inner, Spoke));
    quad(point(-Spoke, -Inner), point(Spoke, -Inner), point(Spoke, -Hub), point(-Spoke, -Hub));
    return w;
}

// The cockpit the driver looks at: a child of kind 3 placed at the driver's seat point, drawn in the driver's
// views (and seen through the windows). The instrument panel in front of the driver shows the dashboard texture that the game paints every
// frame ("s_clock"); closed bodies add the dashboard across the cabin, the door trims, the windscreen pillars and
// the front seats.
// Heights follow the driver's eye, 0.65 m over the seat point where the driver's view puts it, so that the road
// ahead stays in view over the dashboard.
ObjectModel CockpitModel(const FamilyProfile& p, const BodyFrame& b, SeatPoint seat) {
    const BodyFamilyFigures& f = *b.f;
    enum : uint8_t { Dash, DoorTrim, Dials, Seat };
    ObjectModel m;
    m.Init();
    SetName(m.name, sizeof m.name, "cockpit");
    m.kind = 3;
    m.flags = int16_t(m.flags | 0xC0);
    m.sectionCount = 1;
    m.lodCount = 1;
    m.lodDistances[0] = 80 << 16;
    m.position[0] = Fixed(seat.x);
    m.position[1] = Fixed(seat.y);
    m.position[2] = Fixed(seat.z);
    m.groupRows = 1;
    m.groupColumns = 4;
    m.groups.assign(4, ObjectGroup{});
    const struct {
        const char* name;
        uint8_t grey;
        uint16_t mapping;
    } groups[4] = {{"dash", 30, 0}, {"door", 58, 0}, {"dials", 255, 1}, {"seat", 44, 0}};
    for (int i = 0; i < 4; ++i) {
        ObjectGroup& g = m.groups[size_t(i)];
        g.red = g.green = g.blue = groups[i].grey;
        SetName(g.name, sizeof g.name, groups[i].name);
        g.mappingIndex = groups[i].mapping;
    }
    ObjectTexture plain{}, dials{};
    SetName(plain.name, sizeof plain.name, "PLAIN~W");
    SetName(dials.name, sizeof dials.name, "s_clock");
    m.textures = {plain, dials};
    ObjectSurface plainSurface{}, dialSurface{};
    SetName(plainSurface.name, sizeof plainSurface.name, "plain");
    plainSurface.uScale = plainSurface.vScale = 64;
    SetName(dialSurface.name, sizeof dialSurface.name, "dials");
    dialSurface.textureIndex = 1;
    dialSurface.uScale = dialSurface.vScale = 64;
    m.surfaces = {plainSurface, dialSurface};

    const float eye = seat.z + 0.65f;
    const float facia = seat.y + (f.openWheels ? 0.58f : 0.68f);  // the dashboard's face, beyond the wheel
    // Seen through the upper half of the steering wheel's rim, over its spoke.
    const float half = f.openWheels ? 0.09f : 0.12f;
    const float top = eye - 0.07f, bottom = top - (f.openWheels ? 0.15f : 0.19f);
    // The whole dashboard texture across the panel, its top edge at the panel's top (x and z projected).
    TextureMapping plainMap{}, dialMap{};
    SetName(plainMap.name, sizeof plainMap.name, "plain");
    SetName(dialMap.name, sizeof dialMap.name, "dials");
    dialMap.projection = 2;
    dialMap.uMin = Fixed(-half);
    dialMap.uMax = Fixed(half);
    dialMap.vMin = Fixed(bottom - seat.z);
    dialMap.vMax = Fixed(top - seat.z);
    dialMap.firstSurface = dialMap.secondSurface = 1;
    m.mappings = {plainMap, dialMap};
    std::memset(m.partNames, 0, sizeof m.partNames);
    SetName(m.partNames[0], ModelPartNameLength, "main");

    MeshWriter w(m, 0, false);
    // Points are worked out in body axes and kept from the seat point.
    auto point = [&](float x, float y, float z) { return w.Point({x - seat.x, y - seat.y, z - seat.z}); };
    auto box = [&](Vec lo, Vec hi, uint8_t group) {
        w.Box({lo.x - seat.x, lo.y - seat.y, lo.z - seat.z}, {hi.x - seat.x, hi.y - seat.y, hi.z - seat.z}, group);
    };
    const Vec towardsDriver{0, -1, 0};
    // The panel 1 cm in front of its housing, which stands on the dashboard with a visor over the panel.
    w.FacingQuad(point(seat.x - half, facia - 0.02f, bottom), point(seat.x + half, facia - 0.02f, bottom),
                 point(seat.x + half, facia - 0.02f, top), point(seat.x - half, facia - 0.02f, top),
                 towardsDriver, Dials);
    box({seat.x - half - 0.02f, facia - 0.01f, bottom - 0.02f}, {seat.x + half + 0.02f, facia + 0.06f, top + 0.015f},
        Dash);
    box({seat.x - half - 0.02f, facia - 0.07f, top + 0.015f}, {seat.x + half + 0.02f, facia - 0.01f, top + 0.03f},
        Dash);
    if (f.openWheels) return m;

    // The windscreen's foot: the first key section ahead of the seat that is bodywork again.
    const float length = b.yFront - b.yRear;
    float screenFoot = facia + 0.5f, screenTop = 0;
    for (size_t i = 1; i < p.stations.size(); ++i) {
        const float y = b.yRear + p.stations[i].t * length;
        if (y > facia + 0.1f && p.stations[i].kind == Body && p.stations[i - 1].kind != Body) {
            screenFoot = y;
            if (p.stations[i - 1].kind == Cabin) screenTop = b.yRear + p.stations[i - 1].t * length;
            break;
        }
    }
    const Section atFacia = Interpolate(p, b, facia);
    const float across = 0.94f * atFacia.width, floor = f.clearance + 0.08f, dashTop = eye - 0.16f;
    // The dashboard: its face towards the driver, down to the floor, and its top up to the windscreen.
    w.FacingQuad(point(-across, facia, floor), point(across, facia, floor), point(across, facia, dashTop),
                 point(-across, facia, dashTop), towardsDriver, Dash);
    w.FacingQuad(point(-across, facia, dashTop), point(across, facia, dashTop),
                 point(across, screenFoot, dashTop), point(-across, screenFoot, dashTop), {0, 0, 1}, Dash);
    // Door trims from behind the seat to the dashboard, up to a shoulder's height below the eye (or the window).
    const float rear = seat.y - 0.55f;
    float doorTop = eye - 0.25f, inside = 10;
    for (float y = rear; y <= facia; y += 0.05f) {
        const Section s = Interpolate(p, b, y);
        doorTop = std::min(doorTop, s.belt);
        inside = std::min(inside, 0.96f * s.width);
    }
    for (float side : {-1.0f, 1.0f})
        w.FacingQuad(point(side * inside, rear, floor), point(side * inside, facia, floor),
                     point(side * inside, facia, doorTop), point(side * inside, rear, doorTop),
                     {-side, 0, 0}, DoorTrim);
    // The front seats, the driver's and the one beside it: a cushion on the floor and a backrest behind the
    // driver's back, leaving him his room.
    for (float x : {seat.x, -seat.x}) {
        box({x - 0.25f, seat.y - 0.38f, floor}, {x + 0.25f, seat.y + 0.12f, seat.z + 0.03f}, Seat);
        box({x - 0.24f, seat.y - 0.52f, floor}, {x + 0.24f, seat.y - 0.40f, seat.z + 0.60f}, Seat);
    }
    // The windscreen pillars along the glass's side edges, seen from inside and out.
    if (screenTop != 0) {
        const Section foot = Interpolate(p, b, screenFoot - 0.001f), head = Interpolate(p, b, screenTop + 0.001f);
        for (float side : {-1.0f, 1.0f}) {
            const uint16_t a = point(side * foot.roofWidth, screenFoot, foot.roof);
            const uint16_t c = point(side * (foot.roofWidth - 0.07f), screenFoot, foot.roof);
            const uint16_t d = point(side * (head.roofWidth - 0.07f), screenTop, head.roof);
            const uint16_t e = point(side * head.roofWidth, screenTop, head.roof);
            w.Quad(a, c, d, e, DoorTrim);
            w.Quad(a, e, d, c, DoorTrim);
        }
    }
    return m;
}

}  // namespace

bool BuildBodyModel(int family, ObjectModel& m) {
    if (family < 0 || family >= CarFamilyCount) return false;
    const BodyFamilyFigures& f = BodyFamilies[family];
    FamilyProfile profile = Profile(family);
    BodyFrame frame{&f, 0, 0};
    float overhangs = f.length - f.wheelbase;
    frame.yRear = -0.5f * f.wheelbase - profile.rearShare * overhangs;
    frame.yFront = frame.yRear + f.length;

    m.Free();
    m.Init();
    SetName(m.name, sizeof m.name, f.code);
    m.flags = int16_t(m.flags | 0xC0);  // no section words; lamp names already in our form
    m.sectionCount = 1;
    m.lodCount = 3;
    m.lodDistances[0] = NearLevelReach << 16;
    m.lodDistances[1] = BodyLevelReach << 16;
    m.lodDistances[2] = 2000 << 16;
    m.groupRows = 1;
    m.groupColumns = GroupCount;
    m.groups.assign(GroupCount, ObjectGroup{});
    for (int i = 0; i < GroupCount; ++i) {
        ObjectGroup& g = m.groups[size_t(i)];
        g.red = Groups[i].red;
        g.green = Groups[i].green;
        g.blue = Groups[i].blue;
        SetName(g.name, sizeof g.name, Groups[i].name);
        g.mappingIndex = Groups[i].mapping;
    }

    ObjectTexture skin{}, plain{}, plate{};
    skin.flags = 1;  // named after the car and its skin when loaded
    SetName(skin.name, sizeof skin.name, "DEFAULT");
    SetName(plain.name, sizeof plain.name, "PLAIN~W");
    SetName(plate.name, sizeof plate.name, "s_plate");
    m.textures = {skin, plain, plate};

    // The top into the upper half of the skin, the right side and the left side into a quarter each; the ends
    // take the front edge of the top view, drawn out over their height.
    auto surface = [](const char* name, uint8_t texture, uint8_t vScale, uint8_t vOffset) {
        ObjectSurface s{};
        SetName(s.name, sizeof s.name, name);
        s.textureIndex = texture;
        s.uScale = 64;
        s.vScale = vScale;
        s.vOffset = vOffset;
        return s;
    };
    m.surfaces = {surface("paint side", 0, 16, 16), surface("paint top", 0, 32, 32), surface("paint end", 0, 2, 62),
                  surface("plain", 1, 64, 0),       surface("plate", 2, 16, 48),     surface("paint left", 0, 16, 0)};
    auto mapping = [](const char* name, uint8_t projection, float u0, float u1, float v0, float v1, int32_t surf) {
        TextureMapping t{};
        SetName(t.name, sizeof t.name, name);
        t.projection = projection;
        t.uMin = Fixed(u0);
        t.uMax = Fixed(u1);
        t.vMin = Fixed(v0);
        t.vMax = Fixed(v1);
        t.firstSurface = t.secondSurface = surf;
        return t;
    };
    float half = 0.5f * f.width;
    m.mappings = {mapping("side", 3, frame.yRear, frame.yFront, 0, f.height, 0),
                  mapping("top", 5, -half, half, frame.yRear, frame.yFront, 1),
                  mapping("ends", 2, -half, half, 0, f.height, 2), mapping("plain", 0, 0, 0, 0, 0, 3)};
    // Each plate reads left to right from where it is seen: x across the rear one, -x across the front one.
    const Section rearEnd = Interpolate(profile, frame, frame.yRear), frontEnd = Interpolate(profile, frame, frame.yFront);
    const float rearBottom = PlateBottom(rearEnd, f), frontBottom = PlateBottom(frontEnd, f);
    m.mappings.push_back(mapping("plate rear", 2, -PlateHalfWidth, PlateHalfWidth, rearBottom,
                                 rearBottom + PlateHeight, 4));
    m.mappings.push_back(mapping("plate front", 1, -PlateHalfWidth, PlateHalfWidth, frontBottom,
                                 frontBottom + PlateHeight, 4));
    m.mappings.push_back(mapping("side left", 4, -frame.yFront, -frame.yRear, 0, f.height, 5));
    std::memset(m.partNames, 0, sizeof m.partNames);
    SetName(m.partNames[0], ModelPartNameLength, "main");
    SetName(m.partNames[RaceKitPart], ModelPartNameLength, "racekit");

    AddBodyLevel(m, profile, frame, 0, NearSectionGap);
    AddBodyLevel(m, profile, frame, 1, KeySectionsOnly);
    AddHullLevel(m, profile, frame, 2);
    m.children.push_back(SteeringWheelModel());
    m.children.push_back(CockpitModel(profile, frame, FamilySeatPoint(f)));
    TidyObjectModel(m);
    return true;
}

int32_t BodyPartMask(bool racing) { return racing ? -1 : int32_t(~(1u << RaceKitPart)); }

bool GenerateBodyModels(const std::string& outDir) {
    const std::string folder = outDir + "/data/veh";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "body models: cannot create %s\n", folder.c_str());
        return false;
    }
    for (int i = 0; i < CarFamilyCount; ++i) {
        ObjectModel model;
        model.Init();
        bool ok = BuildBodyModel(i, model);
        const std::string path = folder + "/" + BodyFamilies[i].code + ".vob";
        ok = ok && SaveObjectModel(model, nullptr, path.c_str());
        model.Free();
        if (!ok) {
            std::fprintf(stderr, "body models: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
