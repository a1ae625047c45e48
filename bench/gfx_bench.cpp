// Draw calls per second through the GL backend: one small textured quad per call, as the 2D interface draws;
// and the cost of presenting a 1280 x 720 back buffer to the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "frame_cpu.h"
#include "platform/gfx/gfx_device.h"

namespace {

struct QuadVertex {  // FVF 0x144: screen position, colour, one texture pair
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// An offscreen GL device with the given back buffer; false (the bench skipped with why) when there is none.
bool OpenDevice(benchmark::State& state, gfx::PresentParams pp, std::unique_ptr<gfx::System>& system,
                std::unique_ptr<gfx::Device>& device) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    system = gfx::CreateGlSystem();
    if (!system) {
        state.SkipWithError("no OpenGL 3.3 context");
        return false;
    }
    if (system->CreateDevice(0, 0, pp, device) != gfx::Result::Ok) {
        state.SkipWithError("device set-up failed");
        return false;
    }
    return true;
}

void BM_GlTexturedQuadDraws(benchmark::State& state) {
    gfx::PresentParams pp;
    pp.backBufferWidth = 256;
    pp.backBufferHeight = 256;
    std::unique_ptr<gfx::System> system;
    std::unique_ptr<gfx::Device> device;
    if (!OpenDevice(state, pp, system, device)) return;
    std::unique_ptr<gfx::Texture> tex;
    std::unique_ptr<gfx::VertexBuffer> vb;
    if (device->CreateTexture(16, 16, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, tex) != gfx::Result::Ok ||
        device->CreateVertexBuffer(6 * sizeof(QuadVertex) * 64, gfx::UsageDynamic, 0x144, gfx::PoolDefault, vb) !=
            gfx::Result::Ok) {
        state.SkipWithError("device set-up failed");
        return;
    }
    uint8_t* p = nullptr;
    vb->Lock(0, 0, p, gfx::LockDiscard);
    for (int q = 0; q < 64; ++q) {
        float x = float(q % 8) * 32, y = float(q / 8) * 32;
        QuadVertex v[6] = {{x, y, 0.5f, 1, 0xFFFFFFFFu, 0, 0},           {x + 16, y, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                           {x, y + 16, 0.5f, 1, 0xFFFFFFFFu, 0, 1},      {x, y + 16, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                           {x + 16, y, 0.5f, 1, 0xFFFFFFFFu, 1, 0},      {x + 16, y + 16, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
        std::memcpy(p + q * sizeof v, v, sizeof v);
    }
    vb->Unlock();
    device->SetRenderState(gfx::RsZEnable, 0);
    device->SetTexture(0, tex.get());
    device->SetVertexShader(0x144);
    device->SetStreamSource(0, vb.get(), sizeof(QuadVertex));
    for (auto _ : state) {
        device->Clear(gfx::ClearTarget, 0xFF000000u, 1.0f, 0);
        for (uint32_t q = 0; q < 64; ++q) device->DrawPrimitive(gfx::PrimTriangleList, q * 6, 2);
        std::vector<uint32_t> px;  // waits for the frame to be drawn
        device->GetBackBuffer()->ReadPixels(px);
        benchmark::DoNotOptimize(px.data());
    }
    state.SetItemsProcessed(state.iterations() * 64);  // draw calls
}
BENCHMARK(BM_GlTexturedQuadDraws)->Unit(benchmark::kMillisecond);

// A clear and a present of a race view sized back buffer: CPU per frame of this thread and of the rasteriser's
// threads. The rasteriser's part grows with the back buffer's area and hardly with what is drawn.
void BM_GlPresent(benchmark::State& state) {
    gfx::PresentParams pp;
    pp.backBufferWidth = 1280;
    pp.backBufferHeight = 720;
    pp.presentInterval = gfx::PresentIntervalImmediate;
    std::unique_ptr<gfx::System> system;
    std::unique_ptr<gfx::Device> device;
    if (!OpenDevice(state, pp, system, device)) return;
    int frames = 0;
    const FrameCpu start = FrameCpu::Now();
    for (auto _ : state) {
        device->Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0xFF203040u, 1.0f, 0);
        device->Present();
        ++frames;
    }
    std::vector<uint32_t> px;  // waits for the last frame
    device->GetBackBuffer()->ReadPixels(px);
    FrameCpu::Report(state, start, frames);
}
BENCHMARK(BM_GlPresent)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
