// Number-plate pictures.
#include "interface/number_plates.h"

#include <cstring>
#include <vector>

#include "graphics/builtin_textures.h"
#include "graphics/materials.h"
#include "graphics/soft_fill.h"
#include "graphics/textures.h"
#include "interface/text_draw.h"

namespace {

// Renders flagged plate textures in software and uploads them. RefreshNumberPlates first looks for
// work, then points the global soft target at its own 16-bit image, lets DrawPlateTexts write four
// texts into it, and widens the pixels to RGBA for an opaque colour fill and an alpha fill. The
// caller's soft target is put back at the end.
Texture* TextureOf(const Material* m) { return m && m->texture && m->texture->texture ? m->texture : nullptr; }

// Five or six bits widened to a byte, so that white stays 255.
uint8_t Widen5(int v) { return uint8_t(v << 3 | v >> 2); }
uint8_t Widen6(int v) { return uint8_t(v << 2 | v >> 4); }

void DrawPlateTexts(int k) {
    SoftFillScreen(0xFFFF);
    for (int band = 0; band < 4; ++band) {
        const PlateSlot& slot = gPlateSlots[4 * k + band];
        char text[sizeof slot.text + 1] = {};
        std::memcpy(text, slot.text, sizeof slot.text);  // eight bytes, not terminated
        float scaleX = PlateTextScale;
        float width = GetTextureTextWidth(text, scaleX, 0);
        // Only the horizontal scale shrinks, so long texts keep their height: width 2.375 gives a
        // factor of 0.8. The width is updated too, or the centring below would be off.
        if (width > PlateMaxTextWidth) {
            scaleX *= PlateMaxTextWidth / width;
            width = PlateMaxTextWidth;
        }
        DrawTextureText(text, -width / 2, -0.93f + 0.5f * float(band), scaleX, PlateTextScale, PlateTextColour, 0);
    }
}

}  // namespace

void RefreshNumberPlates() {
    bool any = false;
    for (int k = 0; k < PlateTextures; ++k) {
        if (!gPlateRedraw[k]) continue;
        // With neither texture present the flag is dropped, so the slot does not cause the large
        // buffers to be allocated.
        if (!TextureOf(gBuiltIn.plateColour[k]) && !TextureOf(gBuiltIn.plateAlpha[k]))
            gPlateRedraw[k] = false;
        else
            any = true;
    }
    if (!any) return;

    const SoftTarget saved = gSoftTarget;
    std::vector<uint16_t> target(size_t(PlateTargetSide) * PlateTargetSide);
    gSoftTarget = SoftTarget{reinterpret_cast<uint8_t*>(target.data()), PlateTargetSide * 2, PlateTargetSide,
                             PlateTargetSide, 16, 0, PlateTargetSide};
    std::vector<uint8_t> rgba(target.size() * 4);
    for (int k = 0; k < PlateTextures; ++k) {
        if (!gPlateRedraw[k]) continue;
        gPlateRedraw[k] = false;
        DrawPlateTexts(k);
        for (size_t i = 0; i < target.size(); ++i) {
            const uint16_t p = target[i];
            uint8_t* o = &rgba[i * 4];
            o[0] = Widen5(p >> 11);
            o[1] = Widen6(p >> 5 & 63);
            o[2] = Widen5(p & 31);
            o[3] = 255;
        }
        if (Texture* colour = TextureOf(gBuiltIn.plateColour[k]))
            FillPlateLevels(colour, rgba.data(), PlateTargetSide, 128, RawOpaque, 4);
        // Any pixel that is not background white counts as text, so the text colour must never be
        // 0xFFFF. Only the alpha bytes change; the colours stay from the loop above.
        for (size_t i = 0; i < target.size(); ++i) rgba[i * 4 + 3] = target[i] != 0xFFFF ? 255 : 0;
        if (Texture* alpha = TextureOf(gBuiltIn.plateAlpha[k]))
            FillPlateLevels(alpha, rgba.data(), PlateTargetSide, 128, RawAlphaOnly, 4);
    }
    gSoftTarget = saved;
}
