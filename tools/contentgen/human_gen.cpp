// The human content: skeletons of boxes, box-built body models skinned over them, the standing poses and the
// driver's seated moves, posed by a small forward-kinematics pass over the body hierarchy.
#include "human_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/system/files.h"

namespace {


// Colour groups of the models (columns of the group table).
enum Group : uint8_t { Skin, Top, Legs, Shoes, Hands, GroupCount };

// Level-of-detail membership of a body's box: bit n drawn at level n.
constexpr uint8_t AllLevels = 0x3, Level0 = 0x1;

struct BoneDef {
    const char* name;
    int parent;         // body record index, -1 the root
    bool mirrored;      // the record is at +x; its twin at -x
    float half[3];      // m
    float pos[3];       // m, rest (standing, feet at z 0, facing +y)
    float pivot[3];     // m, where it turns against its parent
    uint8_t group;
    uint8_t levels;     // levels 0 and 1 (2 and 3 are the coarse shapes below)
    int32_t jointKind;  // 1 hinge
};

// clang-format off
// Record 0 is the head: its position is the point the driver's head follows. Where boxes of different colours
// overlap, their faces are kept apart so that neither shows through the other.
constexpr BoneDef Bones[] = {
    {"head",      2, false, {.09f, .10f, .12f}, {0, 0, 1.63f},      {0, 0, 1.51f},      Skin,  AllLevels, 0},
    {"jaw",       0, false, {.06f, .05f, .03f}, {0, .04f, 1.50f},   {0, .02f, 1.55f},   Skin,  Level0,    1},
    {"neck",      3, false, {.05f, .05f, .05f}, {0, 0, 1.46f},      {0, 0, 1.41f},      Skin,  Level0,    0},
    {"chest",     4, false, {.17f, .10f, .13f}, {0, 0, 1.28f},      {0, 0, 1.15f},      Top,   AllLevels, 0},
    {"belly",     5, false, {.15f, .09f, .09f}, {0, 0, 1.07f},      {0, 0, 1.00f},      Top,   AllLevels, 0},
    {"waist",     6, false, {.14f, .085f, .06f}, {0, 0, .94f},       {0, 0, .90f},       Legs,  Level0,    0},
    {"pelvis",   -1, false, {.17f, .10f, .07f}, {0, 0, .86f},       {0, 0, .86f},       Legs,  AllLevels, 0},
    {"shoulder",  3, true,  {.06f, .07f, .05f}, {.19f, 0, 1.36f},   {.12f, 0, 1.36f},   Top,   Level0,    0},
    {"upperarm",  7, true,  {.05f, .05f, .14f}, {.24f, 0, 1.19f},   {.24f, 0, 1.33f},   Top,   AllLevels, 0},
    {"elbow",     8, true,  {.045f, .045f, .03f}, {.24f, 0, 1.04f}, {.24f, 0, 1.05f},   Top,   Level0,    1},
    {"forearm",   9, true,  {.04f, .04f, .12f}, {.24f, 0, .90f},    {.24f, 0, 1.03f},   Top,   AllLevels, 1},
    {"hand",     10, true,  {.02f, .045f, .06f}, {.24f, 0, .72f},   {.24f, 0, .78f},    Hands, AllLevels, 0},
    {"thumb",    11, true,  {.015f, .015f, .03f}, {.22f, .04f, .74f}, {.23f, .03f, .77f}, Hands, Level0,  1},
    {"fingers",  11, true,  {.02f, .04f, .035f}, {.24f, 0, .63f},   {.24f, 0, .67f},    Hands, Level0,    1},
    {"hip",       6, true,  {.08f, .08f, .05f}, {.09f, 0, .82f},    {.09f, 0, .86f},    Legs,  Level0,    0},
    {"thigh",    14, true,  {.07f, .08f, .19f}, {.10f, 0, .58f},    {.10f, 0, .78f},    Legs,  AllLevels, 0},
    {"knee",     15, true,  {.06f, .06f, .04f}, {.10f, 0, .40f},    {.10f, 0, .41f},    Legs,  Level0,    1},
    {"shin",     16, true,  {.05f, .06f, .17f}, {.10f, 0, .22f},    {.10f, 0, .39f},    Legs,  AllLevels, 1},
    {"foot",     17, true,  {.045f, .10f, .03f}, {.10f, .04f, .03f}, {.10f, 0, .06f},    Shoes, AllLevels, 1},
    {"toes",     18, true,  {.045f, .04f, .02f}, {.10f, .16f, .02f}, {.10f, .13f, .02f}, Shoes, Level0,   1},
};
// clang-format on
constexpr int BoneCount = int(sizeof Bones / sizeof Bones[0]);
constexpr int Head = 0, Jaw = 1, Neck = 2, Chest = 3, Belly = 4, Waist = 5, Pelvis = 6, UpperArm = 8, Forearm = 10,
              Hand = 11, Thigh = 15, Shin = 17, Foot = 18;

struct Proportions {
    float scale;  // height
    float width;  // x against height
};
constexpr Proportions SkeletonShapes[2] = {{1.0f, 1.0f}, {0.935f, 0.9f}};

struct Vec {
    float x, y, z;
};

Vec Scaled(const float v[3], const Proportions& p) { return {v[0] * p.scale * p.width, v[1] * p.scale, v[2] * p.scale}; }

int32_t Fixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }
FixedVec3 FixedOf(Vec v) { return {Fixed(v.x), Fixed(v.y), Fixed(v.z)}; }

FloatMat3 Identity() { return FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
// The cosine and sine of a turn, worked out in double and rounded to float. The poses' angles are constants: an
// optimised build folds float sines and cosines of them exactly, while the maths library's float functions (which
// an unoptimised or sanitized build calls) may differ in the last bit, and the two builds wrote different poses.
// In double both agree far below a float's last bit.
void CosSin(float degrees, float& c, float& s) {
    const double radians = double(degrees) * (3.14159265358979323846 / 180.0);
    c = float(std::cos(radians));
    s = float(std::sin(radians));
}
FloatMat3 Rx(float degrees) {
    float c, s;
    CosSin(degrees, c, s);
    return FloatMat3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
FloatMat3 Ry(float degrees) {
    float c, s;
    CosSin(degrees, c, s);
    return FloatMat3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
FloatMat3 Rz(float degrees) {
    float c, s;
    CosSin(degrees, c, s);
    return FloatMat3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}
FloatMat3 Mul(const FloatMat3& a, const FloatMat3& b) {
    FloatMat3 out;
    MultiplyMat3(a, b, out);
    return out;
}
// The same turn seen in the mirror at x = 0.
FloatMat3 Mirror(const FloatMat3& m) {
    FloatMat3 out = m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if ((r == 0) != (c == 0)) out.m[r][c] = -m.m[r][c];
    return out;
}
Vec Apply(const FloatMat3& m, Vec v) {
    FloatVec3 out;
    MultiplyMat3Vec(m, FloatVec3{v.x, v.y, v.z}, out);
    return {out.x, out.y, out.z};
}

// A pose: each body's turn against its parent (for the +x side; the -x side takes its own or the mirror), and
// where the root goes.
struct Pose {
    FloatMat3 turn[BoneCount][2];
    Vec offset = {0, 0, 0};

    Pose() {
        for (auto& t : turn) t[0] = t[1] = Identity();
    }
    void Both(int bone, const FloatMat3& m) { turn[bone][0] = m, turn[bone][1] = Mirror(m); }
    void Same(int bone, const FloatMat3& m) { turn[bone][0] = turn[bone][1] = m; }  // one turn in the world
};

// Rigid placement of a body: v -> L v + t.
struct Rigid {
    FloatMat3 l = Identity();
    Vec t = {0, 0, 0};
};

Rigid Compose(const Rigid& a, const Rigid& b) {
    Rigid r;
    r.l = Mul(a.l, b.l);
    const Vec bt = Apply(a.l, b.t);
    r.t = {bt.x + a.t.x, bt.y + a.t.y, bt.z + a.t.z};
    return r;
}

Vec Place(const Rigid& r, Vec v) {
    const Vec lv = Apply(r.l, v);
    return {lv.x + r.t.x, lv.y + r.t.y, lv.z + r.t.z};
}

// One key per box (the records' own order, a mirrored record's twin straight after it).
std::vector<AnimationKey> PoseKeys(const Pose& pose, const Proportions& p) {
    Rigid placed[BoneCount][2];
    // A body is placed once its parent is: passes over the table until every body is.
    std::vector<bool> done(BoneCount, false);
    for (int pass = 0; pass < BoneCount; ++pass)
        for (int b = 0; b < BoneCount; ++b) {
            const BoneDef& d = Bones[b];
            if (done[size_t(b)] || (d.parent >= 0 && !done[size_t(d.parent)])) continue;
            for (int side = 0; side < 2; ++side) {
                Vec pivot = Scaled(d.pivot, p);
                if (side) pivot.x = -pivot.x;
                Rigid local;
                local.l = pose.turn[b][side];
                const Vec turned = Apply(local.l, pivot);
                local.t = {pivot.x - turned.x, pivot.y - turned.y, pivot.z - turned.z};
                Rigid parent;
                if (d.parent >= 0) parent = placed[d.parent][Bones[d.parent].mirrored ? side : 0];
                else parent.t = {pose.offset.x * p.scale, pose.offset.y * p.scale, pose.offset.z * p.scale};
                placed[b][side] = Compose(parent, local);
            }
            done[size_t(b)] = true;
        }
    std::vector<AnimationKey> keys;
    for (int b = 0; b < BoneCount; ++b)
        for (int side = 0; side < (Bones[b].mirrored ? 2 : 1); ++side) {
            Vec rest = Scaled(Bones[b].pos, p);
            if (side) rest.x = -rest.x;
            AnimationKey key{placed[b][side].l, FixedOf(Place(placed[b][side], rest))};
            // Negative zeros become zeros: a key blended at its own frame then matches the file byte for byte.
            for (auto& row : key.matrix.m)
                for (float& v : row) v += 0.0f;
            keys.push_back(key);
        }
    return keys;
}

Animation OneFrame(const Pose& pose, const Proportions& p) {
    Animation a;
    a.frames.resize(1);
    a.frames[0].keys = PoseKeys(pose, p);
    return a;
}

// Seated at the seat point (the figure's origin), as in a low racing seat: knees up, shins reaching forward and a
// little down, heels a few centimetres below the seat, toes turned a little up onto the pedals, the back leaning a
// little. One pose serves every car, and the kart's seat stands only 8 cm over its floor: the heels stay above it.
Pose Seated() {
    Pose pose;
    pose.offset = {0, 0, -0.80f};
    pose.Both(Thigh, Rx(110));
    pose.Both(Shin, Rx(-35));
    pose.Both(Foot, Rx(-50));
    pose.Same(Waist, Rx(18));
    return pose;
}

// Hands on the wheel; the wheel turned by `wheel` degrees (positive anticlockwise as the driver sees it).
Pose Steering(float wheel) {
    Pose pose = Seated();
    pose.Both(Forearm, Rx(28));
    pose.Both(Hand, Rx(-10));
    // Both arms turn the same way about the forward axis, as the wheel rim does.
    pose.Same(UpperArm, Mul(Ry(-0.45f * wheel), Rx(58)));
    pose.Same(Head, Rz(0.15f * wheel));
    return pose;
}

Pose HandsOnLap(float lean) {
    Pose pose = Seated();
    pose.Both(UpperArm, Rx(22));
    pose.Both(Forearm, Rx(62));
    pose.Same(Waist, Mul(Ry(lean), Rx(14)));
    return pose;
}

Pose Standing() {
    Pose pose;
    pose.Both(UpperArm, Ry(-6));
    pose.Both(Forearm, Rx(8));
    return pose;
}

Pose Waving() {
    Pose pose = Standing();
    pose.turn[UpperArm][0] = Ry(-150);
    pose.turn[Forearm][0] = Ry(-20);
    pose.Same(Head, Rz(-10));
    return pose;
}

Pose Cheering() {
    Pose pose;
    pose.Both(UpperArm, Ry(-160));
    pose.Both(Forearm, Ry(-15));
    pose.Same(Head, Rx(-12));
    return pose;
}

Pose Leaning() {
    Pose pose = Standing();
    pose.Same(Waist, Rx(-14));
    pose.Same(Neck, Rx(10));
    return pose;
}

constexpr int SteeringKeys = 9;
constexpr float SteeringWheelTurn = 90.0f;  // degrees of the rim at full lock

// Key set 0 is the full lock to one side (steer = +lock), the last the other; the middle is straight ahead.
Animation SteeringAnimation(const Proportions& p) {
    Animation a;
    for (int k = 0; k < SteeringKeys; ++k) {
        const float wheel = SteeringWheelTurn * (1.0f - 2.0f * float(k) / float(SteeringKeys - 1));
        a.frames.push_back(AnimationFrame{float(k), PoseKeys(Steering(wheel), p)});
    }
    return a;
}

// The driver's moves, in skeleton slots 0 to 4 and in the move files.
struct DriverMoveDef {
    const char* name;
    Animation (*make)(const Proportions&);
};
const DriverMoveDef DriverMoveDefs[] = {
    {"steer", SteeringAnimation},
    {"front_sit", [](const Proportions& p) { return OneFrame(HandsOnLap(0), p); }},
    {"front_lean", [](const Proportions& p) { return OneFrame(HandsOnLap(-12), p); }},
    {"rear_sit", [](const Proportions& p) { return OneFrame(HandsOnLap(0), p); }},
    {"rear_lean", [](const Proportions& p) { return OneFrame(HandsOnLap(12), p); }},
};

void SetName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size - 1, std::strlen(text)));
}

HumanMove MakeMove(const char* name, int32_t mask, Animation first) {
    HumanMove m;
    SetName(m.name, sizeof m.name, name);
    m.value = mask;
    m.first = std::move(first);
    return m;
}

std::unique_ptr<Skeleton> BuildSkeleton(const Proportions& p) {
    auto k = std::make_unique<Skeleton>();
    k->density = 1000.0f;
    for (const BoneDef& d : Bones) {
        HumanBody b;
        b.flags = d.mirrored ? BodyMirrored : 0;
        const Vec half = Scaled(d.half, p);
        b.half[0] = half.x, b.half[1] = half.y, b.half[2] = half.z;
        b.position = FixedOf(Scaled(d.pos, p));
        b.colour[0] = b.colour[1] = b.colour[2] = 200;
        b.colour[3] = 255;
        k->bodies.push_back(b);
        if (d.parent < 0) continue;
        HumanJoint j;
        j.kind = d.jointKind;
        j.flags = d.mirrored ? BodyMirrored : 0;
        j.position = FixedOf(Scaled(d.pivot, p));
        j.limits[0] = d.jointKind == 1 ? 0.0f : -60.0f;
        j.limits[1] = d.jointKind == 1 ? 150.0f : 60.0f;
        j.bodies[0] = d.parent;
        j.bodies[1] = int32_t(&d - Bones);
        k->joints.push_back(j);
    }
    k->animationCount = int(sizeof DriverMoveDefs / sizeof DriverMoveDefs[0]);
    for (int i = 0; i < k->animationCount; ++i) k->animations[i] = DriverMoveDefs[i].make(p);
    // Standing poses: bit 0 of the mask for figures on their own, bit 1 for crowds.
    k->moves.push_back(MakeMove("stand", 3, OneFrame(Standing(), p)));
    k->moves.push_back(MakeMove("wave", 3, OneFrame(Waving(), p)));
    k->moves.push_back(MakeMove("cheer", 2, OneFrame(Cheering(), p)));
    HumanMove lean = MakeMove("lean", 2, OneFrame(Standing(), p));
    lean.flags = MoveHasSecond;
    lean.second = OneFrame(Leaning(), p);
    lean.lower = 0.9f;
    lean.upper = 1.1f;
    k->moves.push_back(std::move(lean));
    return k;
}

// Colours of one row, by group.
using RowColours = std::array<uint32_t, GroupCount>;

struct ModelDef {
    const char* name;  // also the driver's animation set
    uint32_t flags;
    int kind;
    float size;        // m
    std::vector<RowColours> rows;
};

void AddBox(ObjectModel& m, Vec lo, Vec hi, uint8_t bone, bool mirrored, uint8_t group, int8_t level) {
    const uint16_t first = uint16_t(m.points.size());
    for (int i = 0; i < 8; ++i)  // bit 0 high x, bit 1 high y, bit 2 high z
        m.points.push_back(ObjectPoint{uint8_t(mirrored ? 1 : 0), bone, Fixed((i & 1) ? hi.x : lo.x),
                                       Fixed((i & 2) ? hi.y : lo.y), Fixed((i & 4) ? hi.z : lo.z)});
    // Faces wound counter-clockwise seen from outside.
    constexpr int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const uint8_t flags = mirrored ? 1 : 0;
    for (const auto& f : faces) {
        const uint16_t c[4] = {uint16_t(first + f[0]), uint16_t(first + f[1]), uint16_t(first + f[2]),
                               uint16_t(first + f[3])};
        m.triangles.push_back(ObjectTriangle{flags, 0, group, 0, level, 0, {c[0], c[1], c[2]}});
        m.triangles.push_back(ObjectTriangle{flags, 0, group, 0, level, 0, {c[0], c[2], c[3]}});
    }
}

void AddBodyBox(ObjectModel& m, int bone, int firstBox, const Proportions& p, float grow, int8_t level) {
    const BoneDef& d = Bones[bone];
    const Vec c = Scaled(d.pos, p), h = Scaled(d.half, p);
    AddBox(m, {c.x - h.x * grow, c.y - h.y * grow, c.z - h.z * grow}, {c.x + h.x * grow, c.y + h.y * grow, c.z + h.z * grow},
           uint8_t(firstBox), d.mirrored, d.group, level);
}

ObjectModel BuildModel(const ModelDef& def, const Proportions& p) {
    ObjectModel m;
    m.Init();
    SetName(m.name, sizeof m.name, def.name);
    m.flags = int16_t(m.flags | 0xC0);
    m.sectionCount = 1;
    m.lodCount = HumanLevels;
    const int32_t distances[HumanLevels] = {15 << 16, 40 << 16, 120 << 16, 400 << 16};
    std::memcpy(m.lodDistances, distances, sizeof distances);
    m.groupRows = uint16_t(def.rows.size());
    m.groupColumns = GroupCount;
    constexpr const char* groupNames[GroupCount] = {"skin", "top", "legs", "shoes", "hands"};
    for (const RowColours& row : def.rows)
        for (int g = 0; g < GroupCount; ++g) {
            ObjectGroup group{};
            group.red = uint8_t(row[size_t(g)] >> 16);
            group.green = uint8_t(row[size_t(g)] >> 8);
            group.blue = uint8_t(row[size_t(g)]);
            SetName(group.name, sizeof group.name, groupNames[g]);
            m.groups.push_back(group);
        }
    ObjectTexture plain{};
    SetName(plain.name, sizeof plain.name, "PLAIN~W");
    m.textures = {plain};
    ObjectSurface surface{};
    SetName(surface.name, sizeof surface.name, "plain");
    surface.uScale = surface.vScale = 64;
    m.surfaces = {surface};
    TextureMapping mapping{};
    SetName(mapping.name, sizeof mapping.name, "plain");
    m.mappings = {mapping};
    std::memset(m.partNames, 0, sizeof m.partNames);
    SetName(m.partNames[0], ModelPartNameLength, "body");

    int firstBox[BoneCount];
    for (int b = 0, box = 0; b < BoneCount; box += Bones[b].mirrored ? 2 : 1, ++b) firstBox[b] = box;
    // Levels 0 and 1: the bodies themselves (level 1 without the small ones, the rest grown to close the gaps);
    // level 2: head, trunk and limbs; level 3: head, trunk and legs.
    for (int b = 0; b < BoneCount; ++b) {
        AddBodyBox(m, b, firstBox[b], p, 1.0f, 0);
        if (Bones[b].levels & 2) AddBodyBox(m, b, firstBox[b], p, 1.15f, 1);
    }
    for (int b : {Head, Chest, Belly, Pelvis, UpperArm, Forearm, Thigh, Shin}) AddBodyBox(m, b, firstBox[b], p, 1.2f, 2);
    for (int b : {Head, Chest, Thigh, Shin}) AddBodyBox(m, b, firstBox[b], p, 1.3f, 3);
    TidyObjectModel(m);
    return m;
}

const std::vector<ModelDef>& ModelDefs() {
    static const std::vector<ModelDef> defs = {
        // The first model is no driver: a driver figure look-up that finds nothing answers 0.
        {"marshal", HumanDefaultModel | HumanCrowdModel, 0, 1.78f,
         {{0xD8A07E, 0xF07010, 0xF07010, 0x302820, 0xE8E8E8}, {0xC89070, 0xF0F0F0, 0xF0F0F0, 0x202020, 0xF07010}}},
        {"suit", HumanDriverModel, 0, 1.78f,
         {{0xD8A07E, 0xC81E1E, 0xC81E1E, 0x181818, 0x181818},
          {0xB07850, 0x1E3CC8, 0x1E3CC8, 0x181818, 0xE0E0E0},
          {0xE0B090, 0x1E9640, 0x1E9640, 0xF0F0F0, 0x181818}}},
        {"suit", HumanDriverModel, 1, 1.66f,
         {{0xE8B898, 0xE8C020, 0xE8C020, 0x181818, 0x181818},
          {0x986040, 0x8030B0, 0x8030B0, 0xF0F0F0, 0xF0F0F0},
          {0xD8A07E, 0x202020, 0x202020, 0xC81E1E, 0xC81E1E}}},
        {"crowd", HumanCrowdModel, 0, 1.76f,
         {{0xD8A07E, 0x4070A0, 0x303848, 0x503020, 0xD8A07E},
          {0x986040, 0xE0E0D0, 0x506040, 0x202020, 0x986040},
          {0xE0B090, 0xA02828, 0x282828, 0x604830, 0xE0B090}}},
        {"crowd", HumanCrowdModel, 1, 1.64f,
         {{0xE8B898, 0xE070A0, 0x303848, 0xF0F0F0, 0xE8B898},
          {0xB07850, 0x40A080, 0x806040, 0x202020, 0xB07850},
          {0xD8A07E, 0xF0D060, 0x2850A0, 0x604830, 0xD8A07E}}},
    };
    return defs;
}

}  // namespace

void BuildHumanSystemContent(HumanSystem& system) {
    system = HumanSystem{};
    for (const Proportions& p : SkeletonShapes) system.skeletons.push_back(BuildSkeleton(p));
    for (const ModelDef& def : ModelDefs()) {
        HumanModel model;
        model.flags = def.flags;
        model.kind = def.kind;
        model.value = def.size;
        model.model = BuildModel(def, SkeletonShapes[def.kind]);
        system.models.push_back(std::move(model));
    }
}

bool GenerateHumans(const std::string& outDir) {
    const std::string hmn = outDir + "/data/hmn", move = outDir + "/data/move";
    if (!platform::CreateFolder(hmn) || !platform::CreateFolder(move)) {
        std::fprintf(stderr, "humans: cannot create %s or %s\n", hmn.c_str(), move.c_str());
        return false;
    }
    HumanSystem system;
    BuildHumanSystemContent(system);
    const std::string path = hmn + "/hmn.hmn";
    if (!SaveHumanSystem(system, path.c_str())) {
        std::fprintf(stderr, "humans: cannot write %s\n", path.c_str());
        return false;
    }
    // Every animation set (model name, and "_F" for the second skeleton) gets the driver's move files.
    for (const HumanModel& model : system.models)
        for (int slot = 0; slot < system.skeletons[size_t(model.kind)]->animationCount; ++slot) {
            const std::string file = move + "/" + DriverMoveDefs[slot].name + "_" + model.model.name +
                                     (model.kind == 1 ? "_F" : "") + ".ban";
            if (!system.skeletons[size_t(model.kind)]->animations[slot].Save(file.c_str(), nullptr)) {
                std::fprintf(stderr, "humans: cannot write %s\n", file.c_str());
                return false;
            }
        }
    return true;
}
