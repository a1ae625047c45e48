// What a car's drawing leaves for after the world, on the null device: the pending label drawn once and cleared,
// the rim faces the wheels mark for the face the eye sees (placed where the car's own figures put them) drawn and
// unmarked, and the caller's override textures standing in for the car's skin during its drawing only. Then a rim
// face through the GL backend on the software rasteriser: the car beside the eye with and without a rim-face size;
// the pictures differ inside the square a pinhole projection of the wheel's own figures predicts (on the disc's
// ring) and nowhere outside it. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/builtin_textures.h"
#include "graphics/engine_fixture.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "scene/car_drawing.h"
#include "scene/car_model.h"
#include "scene/tyre_profile.h"
#include "support/drawn_car.h"
#include "support/engine_text.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/working_folder.h"

namespace {

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// One recorded indexed draw: its vertices (position, colour, texture) by the indices it drew, the texture bound
// and the depth comparison in force.
struct Seen {
    std::string texture;
    uint32_t zFunc = gfx::CmpLessEqual;
    bool blend = false;
    std::vector<Vec> corners;  // three per triangle
    std::vector<float> u, v;
    bool identityView = false;
};

// The built-in pictures (the rim-face discs among them) of the build's game folder, read only.
void CreateGameBuiltIns(GeneratedContent& content) {
    ASSERT_TRUE(content.Ok());
    ScopedWorkingFolder game(content.Root());
    ASSERT_TRUE(game.Ok());
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    ASSERT_NE(gBuiltIn.discSolid, nullptr);
    ASSERT_NE(gBuiltIn.discSolid->texture, nullptr);
}

class LateParts : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        gCarCulling = true;
        gCarDetailSuppressed = false;
        gCarTextureOverrides = CarTextureOverrides{};
    }
    void TearDown() override {
        gCarTextureOverrides = CarTextureOverrides{};
        NullEngine::TearDown();
    }
    void Prepare() {
        MakeDevice(320, 240);
        CreateGameBuiltIns(content_);
    }
    std::vector<Seen> Draws() const {
        std::vector<Seen> out;
        Seen now;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetTexture && e.a == 0) now.texture = e.name;
            if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsZFunc) now.zFunc = e.value;
            if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsAlphaBlendEnable) now.blend = e.value != 0;
            if (e.call == gfx::NullCall::SetTransform && e.a == gfx::TransformView && e.floats.size() == 16) {
                const gfx::Matrix identity;
                now.identityView = std::memcmp(e.floats.data(), identity.m, sizeof identity.m) == 0;
            }
            if (e.call != gfx::NullCall::DrawIndexedPrimitive) continue;
            Seen s = now;
            const gfx::NullDrawInfo& d = e.draw;
            for (uint32_t i : d.indices) {
                const size_t at = size_t(i - d.minIndex) * d.stride;
                if (d.stride < 24 || at + 24 > d.vertices.size()) continue;
                float f[6];
                std::memcpy(f, d.vertices.data() + at, 12);
                std::memcpy(f + 4, d.vertices.data() + at + 16, 8);
                s.corners.push_back({f[0], f[1], f[2]});
                s.u.push_back(f[4]);
                s.v.push_back(f[5]);
            }
            out.push_back(s);
        }
        return out;
    }

    GeneratedContent content_;
};

TEST_F(LateParts, TheLabelIsDrawnOnceAtItsPlaceThenCleared) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    std::string error;
    ASSERT_TRUE(StartEngineText(content_.Root() + "/data/abc/qzt.abc", error)) << error;
    Car car;
    struct Case {
        uint32_t flags;
        bool mirrored;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        std::snprintf(car.label.text, sizeof car.label.text, "%s", "Pat");
        car.label.flags = c.flags;
        car.label.colour = 0xFFA0F050u;
        car.label.position[0] = 1.0f, car.label.position[1] = 2.0f, car.label.position[2] = 12.0f;
        state_->ClearRecord();
        DrawCarLateParts(car, true);
        const std::vector<Seen> drawn = Draws();
        ASSERT_FALSE(drawn.empty()) << c.flags;
        size_t corners = 0;
        for (const Seen& s : drawn) {
            EXPECT_TRUE(s.identityView) << "camera space";
            for (const Vec& p : s.corners) {
                ++corners;
                EXPECT_FLOAT_EQ(float(p.z), 12.0f);
                // Three characters of 0.3 m at most from the anchor, one way or the other; 0.45 m high below it.
                if (c.mirrored) {
                    EXPECT_LE(p.x, 1.0 + 1e-4);
                    EXPECT_GE(p.x, 1.0 - 1.0);
                } else {
                    EXPECT_GE(p.x, 1.0 - 1e-4);
                    EXPECT_LE(p.x, 1.0 + 1.0);
                }
                EXPECT_LE(p.y, 2.0 + 1e-4);
                EXPECT_GE(p.y, 2.0 - 0.45 - 1e-4);
            }
        }
        EXPECT_EQ(corners, 3u * 2u * 3u) << "two triangles a character";
        EXPECT_EQ(car.label.text[0], 0) << "cleared";
        EXPECT_EQ(car.label.flags, 0u);
        EXPECT_EQ(RequestedRenderState(gfx::RsAlphaBlendEnable), 0u);
        state_->ClearRecord();
        DrawCarLateParts(car, true);
        EXPECT_TRUE(Draws().empty()) << "drawn once";
    }
    // A text filling its whole field is drawn within it.
    std::memset(car.label.text, 'A', sizeof car.label.text);
    state_->ClearRecord();
    DrawCarLateParts(car, false);
    EXPECT_FALSE(Draws().empty());
    EXPECT_EQ(car.label.text[0], 0);
    StopEngineText();
}

// A point of the car (at the origin, unturned) in the axes of an eye at `eye` travelling along `heading`: x right,
// y up, z ahead.
Vec InView(Vec p, Vec eye, double heading) {
    const Vec d = p - eye;
    const Vec right{std::cos(heading), std::sin(heading), 0}, ahead{-std::sin(heading), std::cos(heading), 0};
    return {Dot(d, right), d.z, Dot(d, ahead)};
}

WorldView ViewFrom(Vec eye, double heading) { return SetCarView(float(eye.x), float(eye.y), float(eye.z), float(heading)); }

TEST_F(LateParts, TheWheelsMarkTheRimFaceTheEyeSeesAndTheLatePartsDrawIt) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    const int sizeMm = 120, offsetMm = 100;
    for (WheelDescription& w : car.wheelRecords) {
        w.rimFaceSize = uint8_t(sizeMm);
        w.rimFaceOffset = uint8_t(offsetMm);
    }
    for (int i = 0; i < car.wheelCount; ++i) car.wheels[i].angle = float(M_PI);  // no spin: the quad stands square
    const uint32_t bit5 = 1u << 5;
    struct Case {
        const char* name;
        Vec eye;
        double heading;
        bool option, flag5;
        uint8_t right, left;  // the marks of the right and the left wheels
        const char* texture;
    };
    // From the right every wheel shows the face towards +x: the outer face of a right wheel and the inner face
    // of a left one, both wound the first way; from the left the other way. Flag bit 5 hides inner faces.
    const Case cases[] = {
        {"from the right", {10, 0, 0.6}, M_PI / 2, false, false, 1, 1, "DISCSOLIDALP24"},
        {"from the left", {-10, 0, 0.6}, -M_PI / 2, true, false, 2, 2, "DISCDRILLALP24"},
        {"from the right, no inner faces", {10, 0, 0.6}, M_PI / 2, false, true, 1, 0, "DISCSOLIDALP24"},
    };
    for (const Case& c : cases) {
        car.carOption = c.option;
        car.definitionFlags = c.flag5 ? car.definitionFlags | bit5 : car.definitionFlags & ~bit5;
        const WorldView v = ViewFrom(c.eye, c.heading);
        const CarDrawOutcome out = DrawCar(car, DrawOrdinary, MakeCarView(v));
        ASSERT_TRUE(out.drawn) << c.name;
        int expected = 0;
        for (int i = 0; i < car.wheelCount; ++i) {
            const Wheel& w = car.wheels[i];
            const uint8_t want = w.side > 0.5f ? c.right : c.left;
            EXPECT_EQ(car.rimFaceMarks[i], want) << c.name << ", wheel " << i;
            expected += want != 0;
        }
        state_->ClearRecord();
        DrawCarLateParts(car, true);
        for (uint8_t m : car.rimFaceMarks) EXPECT_EQ(m, 0) << c.name << ": unmarked";
        const std::vector<Seen> drawn = Draws();
        ASSERT_EQ(drawn.size(), 1u) << c.name << ": one batch for every rim face";
        const Seen& s = drawn[0];
        EXPECT_EQ(s.texture, c.texture) << c.name;
        EXPECT_EQ(s.zFunc, uint32_t(gfx::CmpLess)) << c.name;
        EXPECT_TRUE(s.identityView) << c.name;
        EXPECT_TRUE(s.blend) << c.name;
        ASSERT_EQ(int(s.corners.size()), expected * 6) << c.name;
        EXPECT_EQ(RequestedRenderState(gfx::RsZFunc), uint32_t(gfx::CmpLessEqual)) << c.name << ": put back";
        // Every triangle faces the eye (its view corners' determinant is negative).
        for (size_t t = 0; t < s.corners.size(); t += 3)
            EXPECT_LT(Dot(s.corners[t], Cross(s.corners[t + 1], s.corners[t + 2])), 0) << c.name << ", " << t;
        // Each marked wheel's square: the rim-face size either side of the hub, on the plane (offset + 10) mm
        // outwards from the tyre's middle when the eye is beyond it, else on the plane (offset - 10) mm outwards;
        // the texture's corners at the square's corners.
        const double a = sizeMm * 66 / 65536.0, beyond = (offsetMm + 10) * 66 / 65536.0,
                     within = (offsetMm - 10) * 66 / 65536.0;
        int matched = 0;
        for (int i = 0; i < car.wheelCount; ++i) {
            const Wheel& w = car.wheels[i];
            if ((w.side > 0.5f ? c.right : c.left) == 0) continue;
            const FloatVec3 h = WheelHub(car, w);
            const Vec hub{h.x, h.y, h.z};
            // A left wheel negates both its axle and its lateral offset: the offset moves every tyre along +x.
            const double mid = hub.x + car.wheelRecords[w.axleIndex == 1].lateralOffset;
            const double outwards = w.side > 0.5f ? 1 : -1;
            const double plane = mid + outwards * (c.eye.x * outwards > 0 ? beyond : within);
            const Vec corner[4] = {{plane, hub.y + a, hub.z + a}, {plane, hub.y - a, hub.z + a},
                                   {plane, hub.y - a, hub.z - a}, {plane, hub.y + a, hub.z - a}};
            int found = 0;
            for (const Vec& q : corner) {
                const Vec want = InView(q, c.eye, c.heading);
                for (size_t k = 0; k < s.corners.size(); ++k)
                    if (std::fabs(s.corners[k].x - want.x) < 2e-3 && std::fabs(s.corners[k].y - want.y) < 2e-3 &&
                        std::fabs(s.corners[k].z - want.z) < 2e-3) {
                        ++found;
                        // The texture's corners: u 1 at the forward corners (+y) seen from the right.
                        EXPECT_EQ(s.u[k], q.y > hub.y ? 1.0f : 0.0f) << c.name;
                        EXPECT_EQ(s.v[k], q.z > hub.z ? 0.0f : 1.0f) << c.name;
                        break;
                    }
            }
            EXPECT_EQ(found, 4) << c.name << ", wheel " << i;
            matched += found == 4;
        }
        EXPECT_EQ(matched, expected) << c.name;
    }
    // Without a rim-face size, or far enough for the eight-sided tyres, nothing is marked.
    const WorldView far = ViewFrom({120, 0, 0.6}, M_PI / 2);
    DrawCar(car, DrawOrdinary, MakeCarView(far));
    for (int i = 0; i < car.wheelCount; ++i) EXPECT_EQ(car.rimFaceMarks[i], 0) << "far: wheel " << i;
    for (WheelDescription& w : car.wheelRecords) w.rimFaceSize = 0;
    const WorldView near = ViewFrom({10, 0, 0.6}, M_PI / 2);
    DrawCar(car, DrawOrdinary, MakeCarView(near));
    for (int i = 0; i < car.wheelCount; ++i) EXPECT_EQ(car.rimFaceMarks[i], 0) << "no size: wheel " << i;
    state_->ClearRecord();
    DrawCarLateParts(car, true);
    EXPECT_TRUE(Draws().empty());
}

// The caller's skin texture stands in for the car's own on the body while the car is drawn, through its meshes or
// at once; the parts (the steering wheel, made to wear the skin here) keep the car's own, and the car's materials
// hold their own textures again afterwards.
TEST_F(LateParts, AnOverrideSkinShowsOnTheBodyForTheDrawingOnly) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // The car's own skin from the game folder (read only: no texture cache is written without the DDS mode).
    ScopedWorkingFolder game(content_.Root());
    ASSERT_TRUE(game.Ok());
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    CarDisplayModel* display = EnsureCarDisplayModel(car);
    ASSERT_NE(display, nullptr);
    // The skin batches (surface flag bit 7) of the finest level, with their own textures.
    std::vector<std::pair<Material*, Texture*>> skin;
    for (const RenderBatch& b : display->lods[0]->batches)
        if ((b.flags & 128) && b.material && b.material->texture) skin.emplace_back(b.material, b.material->texture);
    ASSERT_FALSE(skin.empty()) << "the body wears a skin";
    const std::string own = skin[0].second->name;
    RenderObject* wheel = nullptr;
    for (auto& child : display->lods[0]->children)
        if (child->kind == 2) wheel = child.get();
    ASSERT_NE(wheel, nullptr);
    ASSERT_FALSE(wheel->batches.empty());
    for (RenderBatch& b : wheel->batches) {
        b.flags |= 128;
        b.material = skin[0].first;
    }
    Texture* stand = nullptr;
    ASSERT_EQ(CreateTextureEntry("STAND~IN", 16, 16, gfx::FmtR5G6B5, stand, false, 0, 1, 0), 0);
    ASSERT_NE(stand, nullptr);
    const WorldView v = ViewFrom({10, 0, 0.6}, M_PI / 2);
    // Per draw: the texture on stage 0 and whether it is the body's (at the car's own world matrix).
    struct Bound {
        std::string texture;
        bool body;
    };
    auto bound = [&] {
        std::vector<Bound> out;
        std::string texture;
        gfx::Matrix world;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetTexture && e.a == 0) texture = e.name;
            if (e.call == gfx::NullCall::SetTransform && e.a == gfx::TransformWorld && e.floats.size() == 16)
                std::memcpy(world.m, e.floats.data(), sizeof world.m);
            if (e.call != gfx::NullCall::DrawIndexedPrimitive) continue;
            bool body = true;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) body = body && std::fabs(world.m[i][j] - display->worldMatrix.m[i][j]) < 2e-3f;
            out.push_back({texture, body});
        }
        return out;
    };
    for (const bool meshes : {true, false}) {
        gCarDetailSuppressed = !meshes;
        const char* path = meshes ? "meshes" : "at once";
        state_->ClearRecord();
        ASSERT_TRUE(DrawCar(car, DrawOrdinary, MakeCarView(v)).drawn);
        int stood = 0, ownDraws = 0;
        for (const Bound& b : bound()) stood += b.texture == "STAND~IN";
        EXPECT_EQ(stood, 0) << path << ": no override set";
        gCarTextureOverrides.skin = stand;
        state_->ClearRecord();
        ASSERT_TRUE(DrawCar(car, DrawOrdinary, MakeCarView(v)).meshes == meshes);
        const std::vector<Bound> drawn = bound();
        for (const Bound& b : drawn) {
            stood += b.texture == "STAND~IN";
            ownDraws += b.texture == own;
            // The body's skin stands in on the mesh path's body draws alone (the immediate path draws everything
            // in view axes: no matrix tells the body).
            if (meshes && b.texture == "STAND~IN") {
                EXPECT_TRUE(b.body) << path;
            }
        }
        EXPECT_GT(stood, 0) << path;
        EXPECT_GT(ownDraws, 0) << path << ": the steering wheel in the car's own skin";
        for (const auto& [material, texture] : skin) EXPECT_EQ(material->texture, texture) << path << ": given back";
        gCarTextureOverrides = CarTextureOverrides{};
        state_->ClearRecord();
        DrawCar(car, DrawOrdinary, MakeCarView(v));
        stood = 0;
        for (const Bound& b : bound()) stood += b.texture == "STAND~IN";
        EXPECT_EQ(stood, 0) << path << ": the override cleared";
    }
    gCarDetailSuppressed = false;
}

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF203040u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

class GlRimFace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        CreateGameBuiltIns(content_);
        gCarCulling = true;
        gCarDetailSuppressed = false;
    }
    void TearDown() override {
        FreeAllMeshes();
        StopGlEngine();
    }
    GeneratedContent content_;
};

TEST_F(GlRimFace, TheRimFaceShowsWhereItsSquareProjects) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    const Wheel* right = nullptr;
    for (int i = 0; i < car.wheelCount; ++i) {
        car.wheels[i].angle = float(M_PI);  // no spin: the square stands upright
        if (car.wheels[i].side > 0.5f && car.wheels[i].axleIndex == 0) right = &car.wheels[i];
    }
    ASSERT_NE(right, nullptr);
    const FloatVec3 hub = WheelHub(car, *right);
    const int sizeMm = 120, offsetMm = 100;
    const double a = sizeMm * 66 / 65536.0;
    const double plane = hub.x + car.wheelRecords[0].lateralOffset + (offsetMm + 10) * 66 / 65536.0;
    const WorldView v = ViewBesideHub(hub, 1.5f);
    auto shoot = [&](int size) {
        for (WheelDescription& w : car.wheelRecords) {
            w.rimFaceSize = uint8_t(size);
            w.rimFaceOffset = uint8_t(offsetMm);
        }
        EXPECT_TRUE(BeginWorldViewFrame(v, Sky));
        CarView view = MakeCarView(v);
        view.lightDirection[0] = 0.6f;
        view.lightDirection[1] = 0.0f;
        view.lightDirection[2] = 0.8f;
        EXPECT_TRUE(DrawCar(car, DrawOrdinary, view).drawn);
        DrawCarLateParts(car, true);
        EndFrame();
        return ReadGlBackBuffer();
    };
    const std::vector<uint32_t> bare = shoot(0);
    const std::vector<uint32_t> faced = shoot(sizeMm);
    ASSERT_EQ(bare.size(), size_t(W * H));
    ASSERT_EQ(faced.size(), size_t(W * H));
    SaveArgbPng("car_gl_rim_face_bare.png", bare, W, H);
    SaveArgbPng("car_gl_rim_face.png", faced, W, H);
    // A pinhole of the view: the picture is zoom x depth wide; x to the right is -y of the car seen from +x.
    const double depth = v.position[0] - plane, perMetre = W / (v.zoom * depth);
    int ring = 0, ringChanged = 0, outside = 0, outsideChanged = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double sx = (x + 0.5 - W / 2.0) / perMetre / a, sy = (y + 0.5 - H / 2.0) / perMetre / a;
            const uint32_t p = faced[size_t(y) * W + x], q = bare[size_t(y) * W + x];
            bool changed = false;
            for (int k = 0; k < 3; ++k) changed = changed || std::abs(Ch(p, k) - Ch(q, k)) > 6;
            const double r = std::sqrt(sx * sx + sy * sy);
            if (r > 0.45 && r < 0.9) {
                ++ring;
                ringChanged += changed;
            }
            const double margin = 2.5 / perMetre / a;
            if (std::fabs(sx) > 1 + margin || std::fabs(sy) > 1 + margin) {
                ++outside;
                outsideChanged += changed;
            }
        }
    ASSERT_GT(ring, 200) << "the disc's ring covers a good part of the picture";
    EXPECT_GT(ringChanged, ring * 8 / 10) << "the disc shows over the wheel";
    EXPECT_LT(outsideChanged, outside / 200 + 2) << "and nothing outside its square";
    for (uint8_t m : car.rimFaceMarks) EXPECT_EQ(m, 0);
}

}  // namespace
