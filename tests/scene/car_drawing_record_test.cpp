// Car and wheel drawing as the null device records it: which kinds at which distances draw the body, the wheels
// and the additive lamps, the low-detail tyre's triangle count, and the late queue's limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/engine_fixture.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/car_drawing.h"
#include "scene/car_forces.h"
#include "scene/car_model.h"
#include "scene/world_drawing.h"
#include "support/drawn_car.h"

namespace {

class CarRecord : public NullEngine {
protected:
    // These tables pin the immediate batches; the meshes' sequence has its own tables (tests/cars_gl).
    void SetUp() override {
        NullEngine::SetUp();
        gCarDetailSuppressed = true;
    }
    void TearDown() override {
        gCarDetailSuppressed = false;
        NullEngine::TearDown();
    }
    struct Seen {
        bool drawn = false;
        int draws = 0;            // indexed draws
        int wheelTriangles = -1;  // the last draw's triangles (the wheel batch is drawn last)
        int triangles = 0;        // of every draw
        bool additive = false;    // destination blend ONE, then back to INVSRCALPHA
        int32_t distance = -1;
        CarDrawOutcome outcome;
    };

    // The car at the origin seen from the side at `metres`, level with its middle.
    Seen Draw(Car& car, int kind, float metres) {
        const WorldView v = SetCarSideView(metres);
        state_->ClearRecord();
        Seen s;
        s.outcome = DrawCar(car, kind, MakeCarView(v), &s.distance);
        bool one = false;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) {
                ++s.draws;
                s.wheelTriangles = int(e.draw.primitiveCount);
                s.triangles += int(e.draw.primitiveCount);
            }
            if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsDestBlend) {
                if (e.value == gfx::BlendOne) one = true;
                if (e.value == gfx::BlendInvSrcAlpha && one) s.additive = true;
            }
        }
        s.drawn = s.outcome.drawn;
        return s;
    }

    // The device with its built-in textures, and the first roster car at the origin.
    void Prepare(DrawnCar& d) {
        MakeDevice(320, 240);
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        ASSERT_TRUE(MakeDrawnCar(0, d));
        d.car->position = {0, 0, 0};
    }
};

TEST_F(CarRecord, KindsAndDistances) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    car.drivetrain.brake = 1.0f;  // brake lamps lit
    struct Case {
        int kind;
        float metres;
        bool drawn;
        int level;
        bool wheels, lamps;
    };
    // The body's switch distances are 20 m, 80 m and 2000 m (the content's); lamps are lit over kinds 2 to 4 on
    // every level but the coarsest.
    const Case cases[] = {
        {DrawBodyOnly, 10, true, 0, false, false},  {DrawPlain, 10, true, 0, true, false},
        {DrawOrdinary, 10, true, 0, true, true},    {DrawOrdinary, 19, true, 0, true, true},
        {DrawOrdinary, 79, true, 1, true, true},
        {DrawOrdinary, 150, true, 2, false, false}, {DrawPlain, 150, true, 2, true, false},
        {DrawOrdinary, 2500, false, -1, false, false}, {DrawInCar, 150, true, 0, true, true},
    };
    for (const Case& c : cases) {
        const Seen s = Draw(car, c.kind, c.metres);
        EXPECT_EQ(s.drawn, c.drawn) << c.kind << " at " << c.metres;
        EXPECT_EQ(s.outcome.level, c.level) << c.kind << " at " << c.metres;
        EXPECT_EQ(s.outcome.wheels > 0, c.wheels) << c.kind << " at " << c.metres;
        EXPECT_EQ(s.additive, c.lamps) << c.kind << " at " << c.metres;
        EXPECT_NEAR(s.distance / 65536.0, std::hypot(c.metres, 0.6), 0.01) << "the distance is written even unseen";
        if (!c.drawn) {
            EXPECT_EQ(s.draws, 0);
        }
    }
    // Lamps off: nothing additive.
    car.drivetrain.brake = 0;
    EXPECT_FALSE(Draw(car, DrawOrdinary, 10).additive);
}

// The force display: the drawing becomes plain drawing (no lamps over an ordinary view), a disc marks every
// wheel's contact point, and each wheel's and each suspension's force is drawn as four lines in one line list: a
// cross and the force's horizontal and vertical parts. A vertical line is as long as the impulse of one 0.5 ms
// sub-step over 1.6 x sqrt(1000 / mass).
TEST_F(CarRecord, TheForceDisplayDrawsEveryWheelsAndSuspensionsForce) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    car.drivetrain.brake = 1.0f;  // brake lamps lit
    const int wheels = car.wheelCount;
    ASSERT_GT(wheels, 0);
    for (int i = 0; i < wheels; ++i) {
        Wheel& w = car.wheels[i];
        w.onGround = 1;
        w.forcePoint = w.attachmentOffset;  // the car stands unturned at the origin: world axes are car axes
        w.force = {0, 0, 2500};
        w.slip = w.cappedSlip = 0;
    }
    struct Lines {
        int draws = 0, lines = 0;
        std::vector<uint8_t> vertices;
    };
    auto lines = [&] {
        Lines out;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::DrawPrimitive && e.draw.primitive == gfx::PrimLineList) {
                ++out.draws;
                out.lines += int(e.draw.primitiveCount);
                out.vertices = e.draw.vertices;
            }
        return out;
    };
    Seen plain = Draw(car, DrawOrdinary, 10);
    EXPECT_EQ(plain.outcome.forces, 0);
    EXPECT_EQ(lines().draws, 0);
    ASSERT_TRUE(plain.additive) << "an ordinary view lights the lamps";

    gForceDisplay = 1;
    const Seen s = Draw(car, DrawOrdinary, 10);
    gForceDisplay = 0;
    EXPECT_FALSE(s.additive) << "plain drawing lights no lamps";
    EXPECT_EQ(s.outcome.forces, 2 * wheels);
    const Lines l = lines();
    ASSERT_EQ(l.draws, 1);
    EXPECT_EQ(l.lines, 4 * 2 * wheels);
    // The first wheel's vertical line: its fourth line, from the contact point upwards, red at no slip.
    ASSERT_GE(l.vertices.size(), size_t(8 * 24));
    auto vertex = [&](int i, float xyz[3], uint32_t& colour) {
        std::memcpy(xyz, l.vertices.data() + size_t(i) * 24, 12);
        std::memcpy(&colour, l.vertices.data() + size_t(i) * 24 + 12, 4);
    };
    float a[3], b[3], first[3];
    uint32_t ca, cb, horizontal;
    vertex(6, a, ca);
    vertex(7, b, cb);
    vertex(0, first, horizontal);
    const double expected = 2500 * 0.0005 / (1.6 * std::sqrt(1000.0 / car.massBase.mass));
    EXPECT_NEAR(std::sqrt(double(b[0] - a[0]) * (b[0] - a[0]) + double(b[1] - a[1]) * (b[1] - a[1]) +
                          double(b[2] - a[2]) * (b[2] - a[2])),
                expected, 1e-3);
    EXPECT_EQ(ca, 0xFFFF0000u);
    EXPECT_EQ(horizontal, 0xFF0000FFu) << "no slip: blue";
    // A disc of eight triangles at each contact point.
    bool discs = false;
    for (const gfx::NullEvent& e : state_->record)
        discs = discs || (e.call == gfx::NullCall::DrawIndexedPrimitive && int(e.draw.primitiveCount) == 8 * wheels);
    EXPECT_TRUE(discs);
}

TEST_F(CarRecord, FarTyresTakeTheEightSidedForm) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    // Plain drawing at 150 m: S = 8 m x (1 + 1) from the side, n = floor(24 x 16 / 150) = 2 -> 8, low detail.
    const Seen s = Draw(car, DrawPlain, 150);
    ASSERT_EQ(s.outcome.wheels, car.wheelCount);
    // Per tyre 8 steps of one quad (two triangles) and two hub triangles.
    EXPECT_EQ(s.wheelTriangles, car.wheelCount * 8 * 4);
}

// A car with a tyre band draws the sidewalls its tyres kept once more, in one more batch drawn last;
// with definition flag bit 5 only the outer sidewall gets the band.
TEST_F(CarRecord, TyreBandRepeatsTheKeptSidewallsInABatchOfItsOwn) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    car.rimBytes[1] = 0;
    const Seen plain = Draw(car, DrawPlain, 10);
    car.rimBytes[1] = 3;
    const Seen banded = Draw(car, DrawPlain, 10);
    EXPECT_EQ(banded.draws, plain.draws + 1);
    const int band = banded.triangles - plain.triangles;
    EXPECT_GT(band, 0);
    // Seen from the side the inner sidewalls hide behind the tyres: the outer band alone is what shows.
    car.definitionFlags |= 1u << 5;
    const Seen outer = Draw(car, DrawPlain, 10);
    car.definitionFlags &= ~(1u << 5);
    EXPECT_EQ(outer.draws, banded.draws);
    EXPECT_GT(outer.triangles - plain.triangles, 0);
    EXPECT_LE(outer.triangles - plain.triangles, band);
    car.rimBytes[1] = 0;
    EXPECT_EQ(Draw(car, DrawPlain, 10).draws, plain.draws);
}

TEST_F(CarRecord, TheLateQueueHoldsSixteen) {
    RenderObject object;
    FixedPlacement p{};
    ClearCarQueues();
    int taken = 0;
    for (int i = 0; i < LateQueueSize + 3; ++i) taken += QueueLateInstance(p, &object, false);
    EXPECT_EQ(taken, LateQueueSize);
    EXPECT_EQ(LateQueueCount(), LateQueueSize);
    EXPECT_FALSE(QueueLateInstance(p, nullptr, false));
    ClearCarQueues();
    EXPECT_EQ(LateQueueCount(), 0);
}

}  // namespace

namespace {

TEST_F(CarRecord, NearCarsDrawTheirTubesAndMirrors) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    car.definitionFlags |= DefinitionDrawnLines;
    car.modelPoints.assign(2, ModelPointRecord{});
    car.modelPoints[0].x = 20000, car.modelPoints[0].z = 30000;
    car.modelPoints[1].x = 20000, car.modelPoints[1].y = 65536, car.modelPoints[1].z = 30000;
    CarMassLine drawn, hidden, bar;
    drawn.first = 0, drawn.second = 1, drawn.radius = 0.02f, drawn.flags = 1;
    hidden = drawn;
    hidden.flags = 0;
    bar = drawn;
    bar.second = 0;  // the same point twice: one cross bar to its mirror image
    car.massLines = {drawn, hidden, bar};
    // 10 m: within 1800 x r = 36 m, and the car within 28 m.
    EXPECT_EQ(Draw(car, DrawOrdinary, 10).outcome.tubes, 3);
    EXPECT_EQ(Draw(car, DrawPlain, 10).outcome.tubes, 0) << "plain drawing has no tubes";
    EXPECT_EQ(Draw(car, DrawOrdinary, 30).outcome.tubes, 0) << "beyond 28 m";
    car.definitionFlags &= ~uint32_t(DefinitionDrawnLines);
    EXPECT_EQ(Draw(car, DrawOrdinary, 10).outcome.tubes, 0);
}

}  // namespace
