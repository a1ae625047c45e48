// Surface queries over a generated ring of swept surfaces: the ground under a point (with and without scenery
// beside the ring) and one segment test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "world/track_builder.h"
#include "world/world.h"

namespace {

int32_t Fx(double m) { return RoundToInt32(m * 65536.0); }

struct Ring {
    World world;
    int firstSurface = 0;

    // Trees stand outside the ring (a real world has thousands of objects beside its surfaces): the ground query
    // walks past them.
    explicit Ring(int pieces, int trees = 0) {
        gWorldPtr = &world;
        world.configCount = 1;
        world.currentConfig = 1;
        for (int kind : {0, 2}) {
            TrackMaterial m;
            m.surfaceKind = static_cast<uint8_t>(kind);
            m.flags = 2;
            world.materials.push_back(m);
        }
        const double r = 300, offsets[4] = {-6, -5, 5, 6}, heights[4] = {1, 0, 0, 1};
        for (int i = 0; i < pieces; ++i) {
            double h = 2 * M_PI * i / pieces;
            world.objects.push_back(
                MakeTrackSection(Fx(r * std::cos(h)), Fx(r * std::sin(h)), h, 0, offsets, heights, nullptr, 4));
        }
        firstSurface = pieces;
        const uint16_t materials[3] = {1, 0, 1};  // the road between two walls
        for (int i = 0; i < pieces; ++i) {
            auto w = MakeTrackPiece(i, (i + 1) % pieces, materials, 3, 0, 0);
            w->startSectionPtr = static_cast<CrossSection*>(world.objects[i].get());
            w->endSectionPtr = static_cast<CrossSection*>(world.objects[(i + 1) % pieces].get());
            world.objects.push_back(std::move(w));
        }
        for (int i = 0; i < trees; ++i) {
            double h = 2 * M_PI * i / trees;
            world.objects.push_back(std::make_unique<Tree>(Fx(330 * std::cos(h)), Fx(330 * std::sin(h))));
        }
        for (int pass = 0; pass < 2; ++pass)
            for (auto& o : world.objects)
                if (o->HasLod() == (pass == 1)) o->Place();
    }
    ~Ring() { gWorldPtr = nullptr; }
};

// Arguments: the ring's pieces, the trees beside it.
void FindSurfaceUnderRing(benchmark::State& state) {
    Ring ring(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int i = 0;
    for (auto _ : state) {
        double h = 0.001 * (i++ % 6283);
        FixedVec3 a{Fx(300 * std::cos(h)), Fx(300 * std::sin(h)), Fx(-2)};
        SurfaceHit hit;
        benchmark::DoNotOptimize(ring.world.FindSurfaceUnder(a, {0, 0, -Fx(3)}, hit));
    }
}
BENCHMARK(FindSurfaceUnderRing)->Args({32, 0})->Args({256, 0})->Args({256, 3000});

void TestSegmentOnePiece(benchmark::State& state) {
    Ring ring(64);
    const auto& piece = static_cast<const SweptSurface&>(*ring.world.objects[ring.firstSurface]);
    FixedVec3 a{Fx(300.5), Fx(10), Fx(-0.1)}, v{0, 0, -Fx(0.3)};
    for (auto _ : state) {
        SurfaceHit hit;
        benchmark::DoNotOptimize(piece.TestSegment(a, v, hit, nullptr));
    }
}
BENCHMARK(TestSegmentOnePiece);

}  // namespace
