// Damage records: the packed direction, the replay onto hull points, wheels and meshes, repair.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/vector_maths.h"
#include "support/car_world.h"
#include "vehicle/car.h"
#include "vehicle/car_damage.h"

using namespace vecmath;

namespace {

TEST(DamageDirection, PacksTopFiveBitsOfEachComponent) {
    struct Case {
        FloatVec3 direction;
        uint16_t code;
    };
    // 1.0 x 30720 = 0x7800 -> top five bits 01111 (15); -1.0 -> 0x8800 -> 10001 (-15); 0.5 -> 0x3C00 -> 00111.
    const Case cases[] = {
        {{0, 0, 0}, 0x0000},
        {{1, 0, 0}, 15 << 11},
        {{0, 1, 0}, 15 << 6},
        {{0, 0, 1}, 15 << 1},
        {{-1, 0, 0}, 17 << 11},
        {{0, 0, -1}, 17 << 1},
        {{0.5f, -0.5f, 0}, (7 << 11) | (24 << 6)},  // -0.5 x 30720 = -15360 = 0xC400 -> 11000
    };
    for (const Case& c : cases) {
        uint16_t code = PackDamageDirection(c.direction);
        EXPECT_EQ(code, c.code) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
        EXPECT_EQ(code & 1, 0);
    }
    // Unpacking gives value / 15: whole units come back exactly, halves to within one step of 1/15.
    FloatVec3 u = UnpackDamageDirection(PackDamageDirection({0, -1, 0}));
    EXPECT_FLOAT_EQ(u.y, -1.0f);
    EXPECT_FLOAT_EQ(u.x, 0.0f);
    FloatVec3 h = UnpackDamageDirection(PackDamageDirection({0.5f, -0.5f, 0}));
    EXPECT_NEAR(h.x, 0.5f, 1.0f / 15);
    EXPECT_NEAR(h.y, -0.5f, 1.0f / 15);
}

// A flat sheet of vertices in the plane y = 0 (x and z from -1 to 1 m in 0.25 m steps), triangulated.
struct Sheet {
    static constexpr int N = 9;
    std::vector<FixedVec3> positions, normals;
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<FixedVec3> children;
    std::vector<uint8_t> moved;
    Sheet() {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                positions.push_back({int32_t((i - 4) * 16384), 0, int32_t((j - 4) * 16384)});
                normals.push_back({0, -65536, 0});
            }
        for (int i = 0; i + 1 < N; ++i)
            for (int j = 0; j + 1 < N; ++j) {
                int a = i * N + j, b = (i + 1) * N + j, c = a + 1, d = b + 1;
                triangles.push_back({a, b, c});
                triangles.push_back({c, b, d});
            }
        children = {{0, 0, 0}, {int32_t(3 * 65536), 0, 0}};
        moved.assign(positions.size(), 0);
    }
    DamageMeshView View() {
        DamageMeshView v;
        v.positions = positions.data();
        v.normals = normals.data();
        v.vertexCount = int(positions.size());
        v.triangles = reinterpret_cast<const int32_t(*)[3]>(triangles.data());
        v.triangleCount = int(triangles.size());
        v.childPositions = children.data();
        v.childCount = int(children.size());
        v.moved = moved.data();
        return v;
    }
};

struct Replay {
    Sheet sheet;
    FloatVec3 points[2] = {{0, 0, 0}, {5, 0, 0}};
    FloatVec3 wheels[2] = {{0.3f, -0.2f, 0}, {0, 2.0f, 0}};
    void Run(const std::vector<CarEvent>& records, float R) {
        DamageMeshView view = sheet.View();
        DamageTargets t;
        t.points = points;
        t.pointCount = 2;
        t.attachments = wheels;
        t.wheelCount = 2;
        t.meshes = &view;
        t.meshCount = 1;
        ReplayDamage(records.data(), int(records.size()), R, t);
    }
};

TEST(DamageReplay, DentsWithinReachAlongThePushOnly) {
    // Point 0 at the sheet's centre pushed towards +y (into the sheet's back) by 0.2 m with R = 1 m.
    const float R = 1.0f;
    const uint8_t strength = 51;  // 51 / 255 x R = 0.2 m
    Replay r;
    Sheet rest;
    r.Run({{0, strength, PackDamageDirection({0, 1, 0})}}, R);
    for (size_t v = 0; v < rest.positions.size(); ++v) {
        FloatVec3 p = ToMetres(rest.positions[v]);
        FloatVec3 q = ToMetres(r.sheet.positions[v]);
        float o2 = LengthSquared(p);
        float moveY = q.y - p.y;
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.z, p.z);
        if (o2 >= R * R) {
            EXPECT_EQ(moveY, 0.0f) << v;
        } else {
            // (1 - |o|^2 / R^2) x 0.2 m, times the vertex's own factor between a half and one.
            float full = (1.0f - o2 / (R * R)) * 0.2f;
            EXPECT_GE(moveY, 0.5f * full - 2e-5f) << v;
            EXPECT_LE(moveY, full + 2e-5f) << v;
        }
    }
    // The hit point itself moves the whole push; a wheel within reach moves by its falloff, one beyond does not.
    EXPECT_FLOAT_EQ(r.points[0].y, 0.2f);
    EXPECT_EQ(r.points[1].y, 0.0f);
    EXPECT_NEAR(r.wheels[0].y, -0.2f + (1 - 0.13f) * 0.2f, 1e-5f);
    EXPECT_EQ(r.wheels[1].y, 2.0f);
    // The child at the centre moves the whole push; the one 3 m away stays.
    EXPECT_EQ(r.sheet.children[0].y, RoundToInt32(0.2 * 65536));
    EXPECT_EQ(r.sheet.children[1].y, 0);
    // Moved vertices have unit normals again and their moved marks are cleared.
    for (size_t v = 0; v < rest.positions.size(); ++v) {
        const FixedVec3& n = r.sheet.normals[v];
        double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        EXPECT_NEAR(len, 65536.0, 64.0) << v;
        EXPECT_EQ(r.sheet.moved[v], 0);
    }
}

TEST(DamageReplay, PlacesAheadOfThePushBeyondAThirdOfTheReachStay) {
    Replay r;
    Sheet rest;
    // Pushed towards -y: the sheet lies ahead at p = 0 for all, so everything within R moves; move the
    // hit point 0.5 m behind the sheet (y = +0.5) so that the sheet lies 0.5 m ahead of it: more than R / 3.
    r.points[0] = {0, 0.5f, 0};
    r.Run({{0, 255, PackDamageDirection({0, -1, 0})}}, 1.0f);
    for (size_t v = 0; v < rest.positions.size(); ++v) EXPECT_EQ(r.sheet.positions[v].y, rest.positions[v].y) << v;
    EXPECT_FLOAT_EQ(r.points[0].y, -0.5f);
}

TEST(DamageReplay, DirectionZeroAndBadIndicesMoveNothing) {
    Replay r;
    Sheet rest;
    r.Run({{0, 255, 0}, {2, 255, PackDamageDirection({0, 1, 0})}, {200, 255, PackDamageDirection({1, 0, 0})}}, 1.0f);
    for (size_t v = 0; v < rest.positions.size(); ++v) {
        EXPECT_EQ(r.sheet.positions[v].x, rest.positions[v].x);
        EXPECT_EQ(r.sheet.positions[v].y, rest.positions[v].y);
        EXPECT_EQ(r.sheet.positions[v].z, rest.positions[v].z);
    }
    EXPECT_EQ(r.points[0].y, 0.0f);
    EXPECT_EQ(r.wheels[0].y, -0.2f);
}

TEST(DamageReplay, SameRecordsGiveTheSameWords) {
    std::vector<CarEvent> records = {{0, 120, PackDamageDirection({0.3f, 0.9f, -0.2f})},
                                     {0, 40, PackDamageDirection({-1, 0, 0})},
                                     {1, 200, PackDamageDirection({-1, 0, 0})}};
    Replay a, b;
    a.Run(records, 1.3f);
    b.Run(records, 1.3f);
    for (size_t v = 0; v < a.sheet.positions.size(); ++v) {
        EXPECT_EQ(a.sheet.positions[v].x, b.sheet.positions[v].x);
        EXPECT_EQ(a.sheet.positions[v].y, b.sheet.positions[v].y);
        EXPECT_EQ(a.sheet.positions[v].z, b.sheet.positions[v].z);
        EXPECT_EQ(a.sheet.normals[v].x, b.sheet.normals[v].x);
        EXPECT_EQ(a.sheet.normals[v].y, b.sheet.normals[v].y);
        EXPECT_EQ(a.sheet.normals[v].z, b.sheet.normals[v].z);
    }
    // Something did move.
    Sheet rest;
    bool any = false;
    for (size_t v = 0; v < rest.positions.size(); ++v) any = any || a.sheet.positions[v].y != rest.positions[v].y;
    EXPECT_TRUE(any);
}

// A car with a small box hull: records deform it in PrepareStep, repair puts it back.
TEST(CarDamage, QueuedRecordsDeformTheHullAndRepairRestoresIt) {
    ResetCarTestState();
    Car car;
    car.drivetrain.wheelbase = 2.0f;  // R = 1 m
    ASSERT_TRUE(car.AllocatePoints(2, 0));
    car.points[0].local = {0, 2, 0};
    car.points[1].local = {0, -2, 0};
    car.restPoints = {car.points[0].local, car.points[1].local};
    car.enabled = 1;
    EXPECT_FALSE(car.RepairBody());  // nothing to repair
    ASSERT_EQ(car.QueueEvent({0, 255, PackDamageDirection({0, -1, 0})}), 1);
    EXPECT_EQ(car.rebuildRequest, 1u);
    car.PrepareStep(0.01f);
    EXPECT_FLOAT_EQ(car.points[0].local.y, 1.0f);
    EXPECT_FLOAT_EQ(car.points[1].local.y, -2.0f);
    // A second record adds to the replay from the rest pose, not to the moved pose twice.
    ASSERT_EQ(car.QueueEvent({0, 51, PackDamageDirection({0, -1, 0})}), 1);
    car.PrepareStep(0.01f);
    EXPECT_NEAR(car.points[0].local.y, 0.8f, 1e-6f);
    EXPECT_TRUE(car.RepairBody());
    EXPECT_EQ(car.eventCount, 0);
    EXPECT_FLOAT_EQ(car.points[0].local.y, 2.0f);
}

TEST(CarDamage, SeventeenRisingImpactsKeepTheSixteenStrongest) {
    Car car;
    for (int i = 1; i <= 17; ++i) ASSERT_EQ(car.QueueEvent({0, uint8_t(i * 10), 0}), 1);
    ASSERT_EQ(car.eventCount, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(car.events[i].priority, (i + 2) * 10);
    EXPECT_EQ(car.QueueEvent({0, 15, 0}), 0);  // weaker than all: the list stays
    EXPECT_EQ(car.events[0].priority, 20);
}

}  // namespace
