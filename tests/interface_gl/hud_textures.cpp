// The race display's GL fixtures (kept apart from the race headers, whose names clash with the built-in textures').
#include "hud_textures.h"

#include <cstring>

#include "core/main_loop.h"
#include "graphics/builtin_textures.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "interface/interface_colours.h"
#include "support/engine_text.h"
#include "support/gl_engine.h"

namespace {

// Fills a square texture with opaque white texel by texel and wraps it in a material; null if the
// texture cannot be created or locked.
Material* SolidTexture(const char* name, int side) {
    Texture* t = nullptr;
    if (CreateTextureEntry(name, side, side, gfx::FmtA8R8G8B8, t, false, 0, 1, 0) != 0 || !t) return nullptr;
    gfx::LockedRect r;
    if (t->texture->LockRect(0, r, nullptr, 0) != gfx::Result::Ok) return nullptr;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint32_t v = 0xFFFFFFFFu;
            // Rows are stepped by the locked pitch, since it may be larger than side * 4 bytes.
            std::memcpy(r.bits + size_t(y) * r.pitch + size_t(x) * 4, &v, 4);
        }
    t->texture->UnlockRect(0);
    return CreateMaterial(t, 0, 0, 1, 0, 0);
}

}  // namespace

bool StartHudDrawing(int width, int height, const std::string& fontPath, std::string& error) {
    // The font is loaded only once the engine has started; if the font fails, the engine stays up
    // until StopHudDrawing.
    return StartGlEngine(width, height, &error) && StartEngineText(fontPath, error);
}

void StopHudDrawing() {
    StopEngineText();
    ForgetBuiltIns();
    // The engine goes last, after the text and textures made on it.
    StopGlEngine();
}

bool MakeHudPanelTextures() {
    gBuiltIn.button = SolidTexture("BUTTALPHA", 16);
    gBuiltIn.smallButton = SolidTexture("SMLBALPHA", 16);
    return gBuiltIn.button && gBuiltIn.smallButton;
}

void SetHudDisplay(int width, int height) {
    gMainLoop.displayWidth = width;
    gMainLoop.displayHeight = height;
    // Screen coordinates run from -1 to 1, so one pixel of a 1280-wide window is 2 / 1280 =
    // 0.0015625.
    gMainLoop.pixelWidth = 2.0f / float(width);
    gMainLoop.pixelHeight = 2.0f / float(height);
    gMainLoop.heightToWidth = float(height) / float(width);
    gMainLoop.aspect = float(width) / float(height);
    // Alpha sits in the top byte: 0xC0 is 192 of 255, about three quarters opaque.
    gColours.buttonAlpha = 0xC0000000u;
    gColours.bigAlpha = 0xC0000000u;
}
