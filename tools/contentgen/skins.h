// Car liveries and skins: data/skins_dds/<CODE>_DEFAULT.dds and <CODE>_AI01..AI20.dds for every roster car, the
// helmet's HEL_DEFAULT.dds and the two named skins a new player starts with; the AI drivers' colour files
// data/colours/<CODE>_<AI name>.col that choose those skins. DXT1 with a full mip chain.
// Skin layout (rows from the top): rows 0-127 the top view, front at row 0, x across from the left; rows 128-191
// the right side, rear at the left; rows 192-255 the left side, front at the left; in both side bands the top of
// the body at the band's first row.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/colour_config.h"
#include "platform/gfx/image_files.h"

constexpr uint32_t SkinSide = 256;
constexpr uint32_t SkinRightRow = 128, SkinLeftRow = 192, SkinSideRows = 64;

// The AI drivers each roster car has a livery for, and how many of them the car's own colour list offers too.
constexpr int AILiveryCount = 20;
constexpr int BuiltInColourSets = 15;

enum class LiveryStyle { Plain, Stripes, SideBand, TwoTone, Roundel, Flash, Panel, Hoop };

struct Livery {
    uint32_t base, accent;  // 0xRRGGBB
    LiveryStyle style;
    int number = 0;         // the racing number, 1..99; 0 carries none
};

// The body a skin is painted for, metres: the numbers keep their shape however the skin is stretched over it.
struct SkinBody {
    float length, width, height;
};

// The livery of a roster car's DEFAULT skin, and of the AI driver `driver` (1..AILiveryCount) in that car.
Livery DefaultLivery(int car);
Livery AILivery(int car, int driver);
// The skin (and colour set) name of AI driver `driver`: "AI01".."AI20".
std::string AILiveryName(int driver);
// The colour set that goes with a livery: its name is the skin's, the paint a pale tint of the base colour (the
// skin carries the colours), the wings in the accent.
ColourConfig LiveryColours(const char* name, const Livery& livery);

gfx::Image PaintCarSkin(const Livery& livery, const SkinBody& body);
gfx::Image PaintHelmetSkin();

// Writes the skins under <outDir>/data/skins_dds and the AI drivers' colour files under <outDir>/data/colours.
bool GenerateSkins(const std::string& outDir);
