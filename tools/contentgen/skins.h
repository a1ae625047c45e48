// Default skins: data/skins_dds/<CODE>_DEFAULT.dds for every roster car, the helmet's HEL_DEFAULT.dds and the
// two named skins a new player starts with (ORB_TWOTONE, TSQ_WHITEFLASH). DXT1 with a full mip chain.
// Skin layout (rows from the top): the upper half is the top view, front at the top row, x across; the lower
// half is the side view, rear at the left, the top of the body at the middle row.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/image_files.h"

constexpr uint32_t SkinSide = 256;

enum class LiveryStyle { Plain, Stripes, SideBand, TwoTone, Roundel, Flash };

struct Livery {
    uint32_t base, accent;  // 0xRRGGBB
    LiveryStyle style;
};

gfx::Image PaintCarSkin(const Livery& livery);
gfx::Image PaintHelmetSkin();

// Writes the skins under <outDir>/data/skins_dds.
bool GenerateSkins(const std::string& outDir);
