// A racing car on slicks keeps its pace over a long run: its treads settle where the slip work and the air balance,
// not past the temperature their compound grips best at. A tread over its optimum grips less, slides more and heats
// further, so a slick chosen too soft for the car runs away: the car's laps grow lap after lap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "race/race.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "vehicle/tyre_type.h"

namespace {

GeneratedContent gContent;

constexpr int Laps = 15;

// The mean temperature (degrees C) of an axle's tread cores.
double AxleTread(const Car& car, int axle) {
    double sum = 0;
    int n = 0;
    for (int w = 0; w < car.wheelCount; ++w) {
        if ((car.wheels[w].axleIndex == 1 ? 1 : 0) != axle) continue;
        for (int s = 0; s < TreadSegmentCount; ++s)
            for (int z = 0; z < TreadZoneCount; ++z) {
                sum += car.wheels[w].ZoneCoreTemperature(car.axles[axle], s, z) - 273.15;
                ++n;
            }
    }
    return n > 0 ? sum / n : 0;
}

// Every roster car on slicks, alone on Quarrymere with the program's AI for 15 laps: from the third lap on, neither
// axle's tread runs more than 10 K past its compound's optimum, and no lap takes 5 % longer than the best. (HLQ and
// MRE on the slick whose optimum lay nearest a plain estimate, 85 degrees C: HLQ's treads reached 116 and its laps
// grew from 41.7 to 46.7 s; MRE's reached 99, and over 20 laps its laps grew from 44 to 96 s.)
TEST(SlickHeat, ARacingCarOnSlicksKeepsItsPaceOverALongRun) {
    ASSERT_TRUE(gContent.Ok());
    int slickCars = 0;
    for (int model = 0; model < CarModelCount; ++model) {
        HeadlessRace harness(gContent.Root());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        setup.laps = Laps;
        setup.realAI = true;
        setup.carModels = &model;
        setup.worldName = "Quarrymere";
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        ASSERT_NE(gRace->slots[0].car, nullptr);
        const int type = gRace->slots[0].car->axles[0].tyreType;
        ASSERT_GE(type, 0);
        ASSERT_LT(type, TyreTypeCount);
        if (!IsSlickTyre(type)) continue;
        ++slickCars;
        SCOPED_TRACE(CarModels[model].code);
        const double optimum = TyreTypes[type].optimumTemperature;
        std::vector<double> lapTimes;
        double hottest = 0;
        int lastLap = 0;
        uint32_t lapStart = gRace->step;
        for (int f = 0; f < 100 * (60 + Laps * 240) && !harness.AllResultsConfirmed(); ++f) {
            harness.Frame();
            ASSERT_NE(gRace->slots[0].car, nullptr);
            const Car& car = *gRace->slots[0].car;
            if (car.timing.laps == lastLap) continue;
            lastLap = car.timing.laps;
            if (lastLap >= 2) lapTimes.push_back((gRace->step - lapStart) / 100.0);
            lapStart = gRace->step;
            if (lastLap >= 3) hottest = std::max({hottest, AxleTread(car, 0), AxleTread(car, 1)});
        }
        ASSERT_GE(int(lapTimes.size()), Laps - 2) << "the car did not finish its laps";
        std::printf("%s on %s: treads at most %.0f C (optimum %.0f), laps %.1f to %.1f s\n", CarModels[model].code,
                    TyreTypes[type].name, hottest, optimum, *std::min_element(lapTimes.begin(), lapTimes.end()),
                    *std::max_element(lapTimes.begin(), lapTimes.end()));
        EXPECT_LE(hottest, optimum + 10);
        EXPECT_LE(*std::max_element(lapTimes.begin(), lapTimes.end()),
                  1.05 * *std::min_element(lapTimes.begin(), lapTimes.end()));
    }
    EXPECT_GT(slickCars, 0) << "no roster car races on slicks";
}

}  // namespace
