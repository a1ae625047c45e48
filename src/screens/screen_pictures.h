// Pictures on the menu screens (the logo, track previews and thumbnails, the car atlas): loaded as picture
// materials while a device exists, drawn as quads in screen units. Without a device nothing loads and nothing
// is drawn; a test may watch the quads through the hook.
#pragma once

#include <cstdint>

struct Material;

struct PictureQuad {
    const Material* material;
    float x0, y0, x1, y1;  // screen units, y downwards
    float u0, v0, u1, v1;
    uint32_t colour;       // 0xAARRGGBB
};
// Called for every picture quad drawn (also without a device); none by default.
extern void (*gPictureQuadHook)(const PictureQuad& quad);

Material* LoadScreenPicture(const char* name);  // none without a device or when the file is missing
void FreeScreenPicture(Material*& picture);
void DrawPictureQuad(const PictureQuad& quad);
Material* SignPicture();  // the logo's texture, loaded once by the graphics start-up
// The background picture of the menus (data/pic/bkg_<name>.jpg); none drops it.
void SetMenuBackground(const char* name);
