// The GL engine harness of the pixel tests.
#include "support/gl_engine.h"

#include <stb_image_write.h>
#include <unistd.h>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "scene/world_drawing.h"

// Brings the engine up on the GL backend, prepares a cleared frame for a world view, reads the
// picture back and writes it out as PNG. The functions work on the engine's global device and
// state, so StartGlEngine must succeed before a frame is begun or read back, and StopGlEngine ends
// that use.
bool StartGlEngine(int width, int height, std::string* error) {
    SetConfigDefaults();
    gConfig.lagPrevent = 0;
    gTextureLoad = TextureLoadControl{};
    gGraphicsServices = GraphicsServices{};
    ResetFrameState();
    ResetFogState();
    SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
    if (PreinitGraphics(1, -1, 0) != 0) {
        if (error) *error = "no OpenGL 3.3 context";
        return false;
    }
    // Width and height reach the engine only through gDeviceState, so they are stored before the
    // device is made.
    gDeviceState.width = width;
    gDeviceState.height = height;
    gDeviceState.windowed = 1;
    if (CreateGraphicsDevice(nullptr, 0, 0) != 0) {
        if (error) *error = "the device could not be made";
        return false;
    }
    Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
    return true;
}

void StopGlEngine() {
    ShutdownGraphics();
    gDeviceState = DeviceState{};
}

std::vector<uint32_t> ReadGlBackBuffer() {
    std::vector<uint32_t> px;
    // A failed read clears the vector, so a caller never gets a partly filled picture.
    if (!Dev() || !Dev()->GetBackBuffer() || Dev()->GetBackBuffer()->ReadPixels(px) != gfx::Result::Ok) px.clear();
    return px;
}

void SaveArgbPng(const std::string& name, const std::vector<uint32_t>& argb, int width, int height) {
    // The loops below trust width x height, so a mismatch, such as the empty result of a failed
    // read, writes no file.
    if (argb.size() != size_t(width) * size_t(height)) return;
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Alpha is dropped: 0xFF204060 becomes the bytes 0x20, 0x40, 0x60.
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    char cwd[4096];
    const std::string folder = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
    stbi_write_png((folder + name).c_str(), width, height, 3, rgb.data(), width * 3);
}

bool BeginWorldViewFrame(const WorldView& view, uint32_t clear) {
    if (BeginFrame() != 0) return false;
    ClearBackBuffer(clear, gfx::ClearTarget | gfx::ClearZBuffer);
    ResetTextureStages();
    SetFogEnabled(false);
    SetProjection(view.zoom, view.nearZ, view.farZ, 0, 0);
    gfx::Matrix vm;
    MakeWorldViewMatrix(view, vm.m);
    SetViewTransform(vm);
    ResetWorldTransform();
    return true;
}
