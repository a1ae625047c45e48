// Car and wheel drawing as the null device records it: which kinds at which distances draw the body, the wheels
// and the additive lamps, the low-detail tyre's triangle count, and the late queue's limit.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/engine_fixture.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/car_drawing.h"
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
    // The body's switch distances are 80 m and 2000 m (the content's); lamps are lit over kinds 2 to 4.
    const Case cases[] = {
        {DrawBodyOnly, 10, true, 0, false, false},  {DrawPlain, 10, true, 0, true, false},
        {DrawOrdinary, 10, true, 0, true, true},    {DrawOrdinary, 79, true, 0, true, true},
        {DrawOrdinary, 150, true, 1, false, false}, {DrawPlain, 150, true, 1, true, false},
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
