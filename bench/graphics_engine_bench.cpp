// Frames per second of the graphics engine on GL: 1000 textured, vertex-lit batches per 1280 x 720 frame, each
// opened, filled and flushed through the immediate 3D batch as the scene code draws.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"

namespace {

// Sets the engine up once on an offscreen GL system, then times whole frames from clear to
// present. Configuration and system factory come first, then the device, then the material and
// light, all outside the timed loop. Vertex lighting runs inside it, so its cost counts towards
// the frame rate. The engine's global state is written directly.
constexpr int BatchesPerFrame = 1000;

void BM_EngineLitTexturedBatches(benchmark::State& state) {
    // The final 0 keeps a value already in the environment, so another video driver can be chosen
    // from outside.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetConfigDefaults();
    gConfig.lagPrevent = 0;
    SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
    if (PreinitGraphics(1, -1, 0) != 0) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    gDeviceState.width = 1280;
    gDeviceState.height = 720;
    if (CreateGraphicsDevice(nullptr, 0, 0) != 0) {
        state.SkipWithError("device creation failed");
        return;
    }
    Texture* t = nullptr;
    CreateTextureEntry("BENCH", 64, 64, gfx::FmtR5G6B5, t, false, 0, 0, 0);
    Material* material = CreateMaterial(t, 1, 0, 1, 0, 0);
    for (int k = 0; k < 3; ++k) {
        gLighting.ambientBase[k] = 96;
        gLighting.sunColour[k] = 120;
    }
    gLighting.sunDirection[1] = -65536;
    // Fixed-point normals where 65536 is 1.0; 46341 is 65536 / sqrt(2), which keeps the diagonal
    // ones at unit length.
    const int32_t normals[4][3] = {{0, -65536, 0}, {0, 0, -65536}, {46341, -46341, 0}, {0, -46341, -46341}};
    int frames = 0;
    for (auto _ : state) {
        BeginFrame();
        ClearBackBuffer(0xFF000000u, gfx::ClearTarget | gfx::ClearZBuffer);
        SetProjection(2.0f, 1.0f, 1000.0f, 0.0f, 0.0f);
        for (int i = 0; i < BatchesPerFrame; ++i) {
            // Lays the batches out as 40 columns by 25 rows: i = 999 gives x = 19 and y = 24 -
            // 12.5 = 11.5.
            const float x = float(i % 40) - 20.0f, y = float(i / 40) - 12.5f, z = 30.0f;
            uint32_t lit[4];
            for (int v = 0; v < 4; ++v) lit[v] = LightVertex(normals[v], ColourRecord{200, 180, 160, 0}, 0);
            Begin3DBatch(material, 0, 0);
            // The corners go round the quad's edge, and the returned indices must reach Add3DQuad
            // in that order; the 0.9 side leaves a 0.1 gap between neighbours.
            const int a = Add3DVertex(x, y + 0.9f, z, 0, 0, lit[0]);
            const int b = Add3DVertex(x + 0.9f, y + 0.9f, z, 1, 0, lit[1]);
            const int c = Add3DVertex(x + 0.9f, y, z, 1, 1, lit[2]);
            const int d = Add3DVertex(x, y, z, 0, 1, lit[3]);
            Add3DQuad(a, b, c, d);
            Flush3DBatch();
        }
        EndFrame();
        PresentBackBuffer();
        ++frames;
    }
    // kIsRate divides by elapsed time, wall-clock here because of UseRealTime: 180 frames in 3 s
    // give 60.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    ShutdownGraphics();
    gDeviceState = DeviceState{};
}
BENCHMARK(BM_EngineLitTexturedBatches)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
