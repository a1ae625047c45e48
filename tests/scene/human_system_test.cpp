// The human model file and system: the byte layout, the round trip through our writer and reader, refusals
// that keep nothing, the skeleton's body set, the figure table, the look-ups and posed figures.
#include "scene/human_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "graphics/render_object.h"
#include "interface/screen.h"
#include "physics/box_body.h"
#include "platform/system/files.h"
#include "scene/human_figure.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

std::string FileBytes(const std::string& path) {
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(path, data)) return "(unreadable)";
    return std::string(data.begin(), data.end());
}

int32_t IntAt(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return int32_t(v);
}

float FloatAt(const std::string& b, size_t at) {
    int32_t v = IntAt(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// An animation of `frames` key sets over `boxes` boxes; key k of set f sits at x = 1000 f + k (16.16 units).
Animation MakeAnimation(int frames, int boxes, int32_t value = 0) {
    Animation a;
    a.value = value;
    a.factor = 0.5f;
    for (int f = 0; f < frames; ++f) {
        AnimationFrame frame;
        frame.value = float(f);
        for (int k = 0; k < boxes; ++k) {
            AnimationKey key = IdentityKey();
            key.position = {1000 * f + k, k, -f};
            frame.keys.push_back(key);
        }
        a.frames.push_back(frame);
    }
    return a;
}

constexpr float Angle0 = 0.3f;  // rad, the first body's turn about z

// One plain body and `mirrored` mirrored ones (31 boxes with 15), joints, two animations and two moves.
std::unique_ptr<Skeleton> MakeSkeleton(int mirrored = 15) {
    auto k = std::make_unique<Skeleton>();
    k->density = 500.0f;
    HumanBody first;
    first.half[0] = 0.1f, first.half[1] = 0.2f, first.half[2] = 0.3f;
    first.position = {0, 0, 65536};
    first.angles[0] = Angle0;
    std::memcpy(first.colour, "\x01\x02\x03\x04", 4);
    k->bodies.push_back(first);
    for (int i = 0; i < mirrored; ++i) {
        HumanBody b;
        b.flags = BodyMirrored;
        b.half[0] = b.half[1] = b.half[2] = 0.05f;
        b.position = {13107 + 655 * i, 6554 * i, 32768};  // (0.2 + 0.01 i, 0.1 i, 0.5) m
        b.angles[0] = 0.2f;
        b.angles[1] = 0.1f;
        b.angles[2] = -0.3f;
        k->bodies.push_back(b);
    }
    HumanJoint hinge;
    hinge.kind = JointHinge;
    hinge.flags = BodyMirrored;
    hinge.position = {13107, 0, 65536};
    hinge.angles[1] = 0.5f;
    hinge.limits[0] = 90.0f;
    hinge.limits[1] = -30.0f;
    hinge.bodies[0] = 0;
    hinge.bodies[1] = 1;
    k->joints.push_back(hinge);
    HumanJoint ball;
    ball.flags = BodyMirrored;
    ball.position = {13107, 3277, 32768};
    ball.angles[0] = 0.1f;
    ball.bodies[0] = 1;
    ball.bodies[1] = 2;
    k->joints.push_back(ball);
    const int boxes = 1 + 2 * mirrored;
    k->animationCount = 2;
    k->animations[0] = MakeAnimation(3, boxes, 5);
    k->animations[1] = MakeAnimation(1, boxes);
    HumanMove stand;
    std::strcpy(stand.name, "stand");
    stand.value = 1;
    stand.first = MakeAnimation(1, boxes);
    k->moves.push_back(std::move(stand));
    HumanMove lean;
    std::strcpy(lean.name, "lean");
    lean.flags = MoveHasSecond;
    lean.value = 2;
    lean.first = MakeAnimation(1, boxes);
    lean.second = MakeAnimation(2, boxes);
    lean.lower = 0.9f;
    lean.upper = 1.2f;
    k->moves.push_back(std::move(lean));
    return k;
}

// A box on bone `bone` at level 0 and a smaller one at level 1, with `rows` colour rows (row r red = 10 r).
ObjectModel MakeModel(const char* name, int rows, uint8_t bone = 0) {
    ObjectModel m;
    m.Init();
    std::strcpy(m.name, name);
    m.flags = int16_t(m.flags | 0xC0);
    m.sectionCount = 1;
    m.lodCount = 2;
    m.lodDistances[0] = 20 << 16;
    m.lodDistances[1] = 100 << 16;
    m.groupRows = uint16_t(rows);
    m.groupColumns = 1;
    for (int r = 0; r < rows; ++r) {
        ObjectGroup g{};
        g.red = uint8_t(10 * r);
        std::strcpy(g.name, "suit");
        m.groups.push_back(g);
    }
    ObjectTexture t{};
    std::strcpy(t.name, "PLAIN~W");
    m.textures = {t};
    ObjectSurface s{};
    std::strcpy(s.name, "plain");
    s.uScale = s.vScale = 64;
    m.surfaces = {s};
    TextureMapping map{};
    std::strcpy(map.name, "plain");
    m.mappings = {map};
    for (int level = 0; level < 2; ++level) {
        const uint16_t base = uint16_t(m.points.size());
        const int32_t h = level ? 3000 : 6000;
        for (int i = 0; i < 8; ++i)
            m.points.push_back(ObjectPoint{0, bone, (i & 1) ? h : -h, (i & 2) ? h : -h, 65536 + ((i & 4) ? h : -h)});
        constexpr int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& f : faces) {
            m.triangles.push_back(ObjectTriangle{0, 0, 0, 0, int8_t(level), 0,
                                                 {uint16_t(base + f[0]), uint16_t(base + f[1]), uint16_t(base + f[2])}});
            m.triangles.push_back(ObjectTriangle{0, 0, 0, 0, int8_t(level), 0,
                                                 {uint16_t(base + f[0]), uint16_t(base + f[2]), uint16_t(base + f[3])}});
        }
    }
    return m;
}

HumanModel Model(const char* name, uint32_t flags, int kind, int rows, float size = 1.8f) {
    HumanModel m;
    m.flags = flags;
    m.kind = kind;
    m.value = size;
    m.model = MakeModel(name, rows);
    return m;
}

// Three models over two skeletons: a marshal (default, not a driver), a driver with three colour rows, a
// second-skeleton driver.
HumanSystem MakeSystem() {
    HumanSystem s;
    s.skeletons.push_back(MakeSkeleton());
    s.skeletons.push_back(MakeSkeleton(16));
    s.models.push_back(Model("marshal", HumanDefaultModel | HumanCrowdModel, 0, 1));
    s.models.push_back(Model("suit", HumanDriverModel, 0, 3));
    s.models.push_back(Model("suit", HumanDriverModel, 1, 1, 1.65f));
    return s;
}

std::string Written(const HumanSystem& system, int version = HumanFileVersion) {
    TempDir dir;
    const std::string path = dir.File("x.hmn");
    BinaryStream s;
    if (!s.Create(nullptr, path.c_str(), HumanFileId, version)) return {};
    EXPECT_TRUE(WriteHumanSystem(s, system));
    EXPECT_TRUE(s.Close());
    return FileBytes(path);
}

std::vector<std::string> gDialogs;
void RecordDialog(Screen*, const char* text, const char* path) { gDialogs.push_back(std::string(text) + " " + path); }

class HumanFiles : public ::testing::Test {
protected:
    HumanFiles() : folder_(dir_.Path()) {
        platform::CreateFolder("data/hmn");
        ResetHumanSystem();
        gDialogs.clear();
        saved_ = gStreamErrorDialog;
        gStreamErrorDialog = RecordDialog;
    }
    ~HumanFiles() override {
        ResetHumanSystem();
        gStreamErrorDialog = saved_;
    }
    void Save(const std::string& bytes) { ASSERT_TRUE(platform::AtomicWriteFile(HumanFilePath, bytes.data(), bytes.size())); }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    StreamErrorDialog saved_ = nullptr;
    Screen screen_;
};

TEST_F(HumanFiles, TheSkeletonLayoutByteByByte) {
    HumanSystem s;
    s.skeletons.push_back(MakeSkeleton());
    s.skeletons.push_back(std::make_unique<Skeleton>());  // no bodies: the skeleton ends after its count
    const std::string b = Written(s);
    // Counted from the file table: bodies 44 bytes, joints 52, an animation body 12 + frames x (4 + 48 keys).
    const size_t boxes = 31;
    auto animation = [&](size_t frames) { return 12 + frames * (4 + 48 * boxes); };
    const size_t skeleton = 4 + 4 + 16 * 44 + 4 + 2 * 52 + 4 + animation(3) + animation(1) + 4 + (24 + animation(1)) +
                            (24 + animation(1) + animation(2) + 8);
    EXPECT_EQ(b.size(), 8 + 4 + 4 + skeleton + 8);
    EXPECT_EQ(b.substr(0, 6), "VQHSYS");
    EXPECT_EQ(uint8_t(b[6]) * 256 + uint8_t(b[7]), 251);
    EXPECT_EQ(IntAt(b, 8), 0);   // models
    EXPECT_EQ(IntAt(b, 12), 2);  // skeletons
    EXPECT_FLOAT_EQ(FloatAt(b, 16), 500.0f);
    EXPECT_EQ(IntAt(b, 20), 16);  // body records
    EXPECT_EQ(IntAt(b, 24), 0);   // first body: flags, half sizes, position, angles, colour
    EXPECT_FLOAT_EQ(FloatAt(b, 28), 0.1f);
    EXPECT_FLOAT_EQ(FloatAt(b, 36), 0.3f);
    EXPECT_EQ(IntAt(b, 48), 65536);
    EXPECT_FLOAT_EQ(FloatAt(b, 52), Angle0);
    EXPECT_EQ(b.substr(64, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(IntAt(b, 68), 1);  // second body's flags: mirrored
    const size_t joints = 24 + 16 * 44;
    EXPECT_EQ(IntAt(b, joints), 2);
    EXPECT_EQ(IntAt(b, joints + 4), JointHinge);
    EXPECT_FLOAT_EQ(FloatAt(b, joints + 4 + 32), 90.0f);  // first limit
    EXPECT_EQ(IntAt(b, joints + 4 + 44), 1);              // second body
    EXPECT_EQ(IntAt(b, joints + 4 + 104), 2);             // animations
    EXPECT_EQ(IntAt(b, joints + 4 + 48), 0);              // the joint's reserved word
    EXPECT_FLOAT_EQ(FloatAt(b, b.size() - 8), 1000.0f);   // the empty skeleton: density, no bodies
    EXPECT_EQ(IntAt(b, b.size() - 4), 0);
}

TEST_F(HumanFiles, RoundTripThroughWriterAndReader) {
    const HumanSystem original = MakeSystem();
    const std::string bytes = Written(original);
    Save(bytes);
    ASSERT_TRUE(LoadHumanSystem(&screen_));
    EXPECT_TRUE(gDialogs.empty());
    const HumanSystem& s = gHumanSystem;
    ASSERT_TRUE(s.loaded);
    ASSERT_EQ(s.models.size(), 3u);
    ASSERT_EQ(s.skeletons.size(), 2u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.models[i].flags, original.models[i].flags);
        EXPECT_EQ(s.models[i].kind, original.models[i].kind);
        EXPECT_EQ(s.models[i].value, original.models[i].value);
        EXPECT_STREQ(s.models[i].model.name, original.models[i].model.name);
        EXPECT_EQ(s.models[i].model.points, original.models[i].model.points);
        EXPECT_EQ(s.models[i].model.triangles, original.models[i].model.triangles);
        EXPECT_EQ(s.models[i].model.groups, original.models[i].model.groups);
    }
    const Skeleton& k = *s.skeletons[1];
    const Skeleton& o = *original.skeletons[1];
    EXPECT_EQ(k.density, o.density);
    ASSERT_EQ(k.bodies.size(), o.bodies.size());
    EXPECT_EQ(k.BoxCount(), 33);
    for (size_t i = 0; i < k.bodies.size(); ++i) {
        EXPECT_EQ(k.bodies[i].flags, o.bodies[i].flags);
        EXPECT_EQ(std::memcmp(k.bodies[i].half, o.bodies[i].half, sizeof o.bodies[i].half), 0);
        EXPECT_EQ(k.bodies[i].position.y, o.bodies[i].position.y);
        EXPECT_EQ(std::memcmp(k.bodies[i].angles, o.bodies[i].angles, sizeof o.bodies[i].angles), 0);
    }
    ASSERT_EQ(k.joints.size(), 2u);
    EXPECT_EQ(k.joints[0].kind, JointHinge);
    EXPECT_EQ(k.joints[1].bodies[1], 2);
    EXPECT_EQ(k.joints[0].limits[1], -30.0f);
    ASSERT_EQ(k.animationCount, 2);
    ASSERT_EQ(k.animations[0].FrameCount(), 3);
    EXPECT_EQ(k.animations[0].value, 5);
    EXPECT_EQ(k.animations[0].frames[2].keys[32].position.x, 2032);
    ASSERT_EQ(k.moves.size(), 2u);
    EXPECT_STREQ(k.moves[1].name, "lean");
    EXPECT_EQ(k.moves[1].second.FrameCount(), 2);
    EXPECT_EQ(k.moves[1].upper, 1.2f);
    EXPECT_EQ(k.moves[0].second.FrameCount(), 0);  // no second animation: the sizes stay 0 and 1
    EXPECT_EQ(k.moves[0].lower, 0.0f);
    EXPECT_EQ(k.moves[0].upper, 1.0f);
    // What was read writes the same bytes again.
    EXPECT_EQ(Written(s), bytes);
    // A second load does nothing while loaded.
    std::remove(HumanFilePath);
    EXPECT_TRUE(LoadHumanSystem(&screen_));
}

TEST_F(HumanFiles, RefusedFilesKeepNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* dialog;
    };
    std::vector<Case> cases;
    auto variant = [&](const char* name, auto change, const char* dialog = "File failed header check :") {
        HumanSystem s = MakeSystem();
        change(s);
        cases.push_back({name, Written(s), dialog});
    };
    variant("30 boxes", [](HumanSystem& s) { s.skeletons[0] = MakeSkeleton(14) ; s.skeletons[0]->bodies.push_back(HumanBody{}); });
    variant("joint body", [](HumanSystem& s) { s.skeletons[0]->joints[1].bodies[0] = 16; });
    variant("model kind", [](HumanSystem& s) { s.models[2].kind = 2; });
    variant("density", [](HumanSystem& s) { s.skeletons[1]->density = std::nanf(""); });
    {
        // Eighteen animations with the count raised to 19: no slot for the last one.
        HumanSystem s;
        s.skeletons.push_back(MakeSkeleton());
        Skeleton& k = *s.skeletons[0];
        k.animationCount = 18;
        for (Animation& a : k.animations) a = MakeAnimation(1, 31);
        std::string b = Written(s);
        const size_t count = 8 + 4 + 4 + 4 + 4 + 16 * 44 + 4 + 2 * 52;  // after the bodies and joints
        ASSERT_EQ(IntAt(b, count), 18);
        b[count] = 19;
        cases.push_back({"19 animations", b, "File failed header check :"});
    }
    const std::string good = Written(MakeSystem());
    for (size_t cut : {size_t(9), size_t(20), good.size() / 3, good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", good.substr(0, cut), "File failed header check :"});
    cases.push_back({"other ID", "VQANIM" + good.substr(6), "File failed header check :"});
    std::string later = good;
    later[7] = char(252);
    cases.push_back({"later", later, "File was created by a later version :"});
    for (const Case& c : cases) {
        gDialogs.clear();
        Save(c.bytes);
        EXPECT_FALSE(LoadHumanSystem(&screen_)) << c.name;
        EXPECT_FALSE(gHumanSystem.loaded) << c.name;
        EXPECT_TRUE(gHumanSystem.models.empty() && gHumanSystem.skeletons.empty() && gHumanSystem.figures.empty())
            << c.name;
        ASSERT_EQ(gDialogs.size(), 1u) << c.name;
        EXPECT_EQ(gDialogs[0], std::string(c.dialog) + " " + HumanFilePath) << c.name;
        EXPECT_EQ(FileBytes(HumanFilePath), c.bytes) << c.name;  // the file is left as it was
    }
    std::remove(HumanFilePath);
    gDialogs.clear();
    EXPECT_FALSE(LoadHumanSystem(&screen_));
    ASSERT_EQ(gDialogs.size(), 1u);
    EXPECT_EQ(gDialogs[0], std::string("Could not open file : ") + HumanFilePath);
    // The good file still loads after all that.
    Save(good);
    EXPECT_TRUE(LoadHumanSystem(&screen_));
}

TEST_F(HumanFiles, TheFigureTableHasAnEntryPerColourRow) {
    Save(Written(MakeSystem()));
    ASSERT_TRUE(LoadHumanSystem(nullptr));
    const auto& f = gHumanSystem.figures;
    ASSERT_EQ(f.size(), 5u);  // 1 + 3 + 1
    for (int row = 0; row < 3; ++row) {
        const FigureEntry& e = f[size_t(1 + row)];
        EXPECT_EQ(e.model, 1);
        EXPECT_EQ(e.colourRow, row);
        EXPECT_EQ(e.flags, HumanDriverModel);
        for (int level = 0; level < HumanLevels; ++level) ASSERT_TRUE(e.levels[level]) << level;
        // Levels 0 and 1 hold the model's two boxes; 2 and 3 nothing.
        EXPECT_EQ(e.levels[0]->GetTriangleCount(), 12);
        EXPECT_EQ(e.levels[1]->GetTriangleCount(), 12);
        EXPECT_EQ(e.levels[2]->GetTriangleCount(), 0);
        ASSERT_FALSE(e.levels[0]->vertices.empty());
        EXPECT_EQ(e.levels[0]->vertices[0].group->red, 10 * row);
        EXPECT_EQ(e.levels[0]->farDistance, 20 << 16);
    }
    EXPECT_EQ(f[4].kind, 1);
    EXPECT_FLOAT_EQ(f[4].value, 1.65f);
    // Skinned over the rest pose: a vertex sits in its bone's axes (bone 0 at 1 m, turned by Angle0 about z).
    const BuildVertex& v = f[0].levels[0]->vertices[0];
    const double x = v.position.x / 65536.0, y = v.position.y / 65536.0;
    EXPECT_NEAR(std::hypot(x, y), std::hypot(6000 / 65536.0, 6000 / 65536.0), 1e-4);
    EXPECT_NEAR(std::fabs(v.position.z / 65536.0), 6000 / 65536.0, 1e-4);

    // Rebuilding keeps the table's shape; freeing empties everything.
    RebuildHumanSystem();
    EXPECT_EQ(gHumanSystem.figures.size(), 5u);
    ASSERT_TRUE(gHumanSystem.skeletons[0]->set);
    FreeHumanSystem();
    EXPECT_FALSE(gHumanSystem.loaded);
    EXPECT_TRUE(gHumanSystem.figures.empty() && gHumanSystem.models.empty());
}

TEST_F(HumanFiles, LookUps) {
    // Before loading every look-up answers its "nothing".
    EXPECT_EQ(FindHumanModelByKey(0), 0);
    EXPECT_EQ(FindHumanModelIndex(0), 0);
    EXPECT_EQ(GetHumanModelKind(0), 2);
    EXPECT_EQ(FindDefaultHumanModel(), nullptr);

    HumanSystem s = MakeSystem();
    s.models[0].flags |= HumanDriverModel;  // entry 0 matches kind 0 but is never the answer
    s.models.push_back(Model("late", HumanDefaultModel, 1, 1));
    Save(Written(s));
    ASSERT_TRUE(LoadHumanSystem(nullptr));
    // Entries: 0 marshal (kind 0), 1-3 suit (kind 0), 4 suit (kind 1), 5 late (kind 1, default, no driver).
    struct Case {
        int kind, byKey, index;
    };
    for (const Case& c : {Case{0, 3, 0}, Case{1, 4, 4}, Case{7, 0, 6}}) {
        EXPECT_EQ(FindHumanModelByKey(c.kind), c.byKey) << c.kind;
        EXPECT_EQ(FindHumanModelIndex(c.kind), c.index) << c.kind;
    }
    for (const auto& [index, kind] : std::vector<std::pair<int, int>>{{-1, 2}, {0, 0}, {4, 1}, {5, 1}, {6, 2}})
        EXPECT_EQ(GetHumanModelKind(index), kind) << index;
    EXPECT_EQ(FindDefaultHumanModel(), &gHumanSystem.figures[0]);
    FreeHumanSystem();

    // Only entry 0 is a driver of kind 0: the search from the last entry down to 1 finds nothing.
    HumanSystem only = MakeSystem();
    only.models[0].flags = HumanDriverModel;
    only.models[1].flags = 0;
    Save(Written(only));
    ASSERT_TRUE(LoadHumanSystem(nullptr));
    EXPECT_EQ(FindHumanModelByKey(0), 0);
    EXPECT_EQ(FindDefaultHumanModel(), nullptr);
}

TEST_F(HumanFiles, TheBodySetPlacesBoxesAndJoints) {
    Skeleton k;
    {
        HumanSystem s;
        s.skeletons.push_back(MakeSkeleton());
        k.density = s.skeletons[0]->density;
        k.bodies = s.skeletons[0]->bodies;
        k.joints = s.skeletons[0]->joints;
    }
    BuildSkeletonBodySet(k);
    ASSERT_TRUE(k.set);
    ASSERT_EQ(k.set->bodyCount, 31);
    ASSERT_EQ(k.set->jointCount, 4);  // both joints mirrored
    EXPECT_EQ(k.bodies[1].firstBox, 1);
    EXPECT_EQ(k.bodies[2].firstBox, 3);

    const BoxBody& b0 = k.set->bodies[0];
    EXPECT_NEAR(b0.mass, 8 * 0.1 * 0.2 * 0.3 * 500, 1e-3);                  // a solid box of 24 kg
    EXPECT_NEAR(b0.inertia.m[0][0], 24.0 / 3 * (0.04 + 0.09), 1e-4);       // m / 3 (hy^2 + hz^2)
    EXPECT_NEAR(b0.inverseInertia.m[2][2], 1 / (24.0 / 3 * (0.01 + 0.04)), 1e-3);
    EXPECT_NEAR(b0.boundingRadius, std::sqrt(0.01 + 0.04 + 0.09), 1e-6);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(std::fabs(b0.points[i].local.x), 0.1, 1e-6);
        EXPECT_NEAR(std::fabs(b0.points[i].local.z), 0.3, 1e-6);
    }
    // The first angle alone turns about z; the mirror at minus x turns the other way.
    EXPECT_NEAR(b0.orientation.m[0][0], std::cos(Angle0), 1e-6);
    EXPECT_NEAR(b0.orientation.m[0][1], -std::sin(Angle0), 1e-6);
    EXPECT_NEAR(b0.orientation.m[1][0], std::sin(Angle0), 1e-6);
    EXPECT_NEAR(b0.orientation.m[2][2], 1.0, 1e-6);
    const BoxBody &right = k.set->bodies[1], &left = k.set->bodies[2];
    EXPECT_EQ(right.position.x, 13107);
    EXPECT_EQ(left.position.x, -13107);
    EXPECT_EQ(left.position.y, right.position.y);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)  // mirrored: the turn seen in a mirror at x = 0
            EXPECT_NEAR(left.orientation.m[r][c], ((r == 0) != (c == 0) ? -1 : 1) * right.orientation.m[r][c], 1e-6);
    EXPECT_EQ(k.boxColours[0][3], 4);

    BuiltJoint j[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&j[i], k.set->joints[i].data, sizeof j[i]);
    // A mirrored joint's twin uses the mirrored boxes of mirrored bodies only.
    EXPECT_EQ(j[0].boxes[0], 0);
    EXPECT_EQ(j[0].boxes[1], 1);
    EXPECT_EQ(j[1].boxes[0], 0);
    EXPECT_EQ(j[1].boxes[1], 2);
    EXPECT_EQ(j[3].boxes[0], 2);
    EXPECT_EQ(j[3].boxes[1], 4);
    EXPECT_NEAR(j[0].limits[0], std::sqrt(2.0), 1e-6);  // 2 sin(90 / 2 degrees)
    EXPECT_NEAR(j[0].limits[1], -2 * std::sin(15 * 3.14159265358979 / 180), 1e-6);
    // The hinge point (0.2, 0, 1) seen from the first box (at (0, 0, 1), turned by Angle0 about z).
    EXPECT_NEAR(j[0].pointA[0], 0.2 * std::cos(Angle0), 1e-4);
    EXPECT_NEAR(j[0].pointA[1], -0.2 * std::sin(Angle0), 1e-4);
    EXPECT_NEAR(j[0].pointA[2], 0.0, 1e-4);
    EXPECT_NEAR(j[0].reference[1][1], std::cos(0.5), 1e-6);  // a hinge: the box's axes turned about x
    EXPECT_NEAR(j[0].reference[2][1], std::sin(0.5), 1e-6);
    EXPECT_EQ(j[0].cleared[0] | j[0].cleared[1] | j[0].cleared[2], 0);
}

TEST_F(HumanFiles, FiguresArePosedFromAMoveOrTheSkeleton) {
    Save(Written(MakeSystem()));
    ASSERT_TRUE(LoadHumanSystem(nullptr));
    const Skeleton& k = *gHumanSystem.skeletons[0];
    HumanFigure figure;
    EXPECT_EQ(figure.boneCount, 0);
    EXPECT_EQ(figure.matrix.m[1][1], 1.0f);
    figure.SetPose(&k.moves[1], *k.set);
    ASSERT_EQ(figure.boneCount, 31);
    EXPECT_EQ(figure.pose[30].position.x, 30);  // the first key set of the first animation
    figure.SetPose(nullptr, *k.set);
    EXPECT_EQ(figure.pose[0].position.z, 65536);  // the skeleton's boxes as they stand
    EXPECT_NEAR(figure.pose[0].matrix.m[1][0], std::sin(Angle0), 1e-6);
    HumanMove empty;
    figure.SetPose(&empty, *k.set);
    EXPECT_EQ(figure.pose[0].position.z, 65536);

    figure.entry = &gHumanSystem.figures[1];
    EXPECT_EQ(figure.ChooseLevel(10 << 16), 0);
    EXPECT_EQ(figure.ChooseLevel(20 << 16), 0);  // a switch distance counts once exceeded
    EXPECT_EQ(figure.ChooseLevel(50 << 16), 1);
    EXPECT_EQ(figure.ChooseLevel(101 << 16), -1);
    figure.Reset();
    EXPECT_EQ(figure.entry, nullptr);
    EXPECT_TRUE(figure.pose.empty());
}

}  // namespace
