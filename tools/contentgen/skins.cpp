// Car liveries painted into skins (design, two colours and a racing number), the helmet skin and the AI drivers'
// colour files.
#include "skins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "car_figures.h"
#include "platform/system/files.h"
#include "race/ai_names.h"

namespace {

uint32_t Shade(uint32_t rgb, float k) {
    auto channel = [k](uint32_t c) { return uint32_t(std::lround(std::fmin(255.0f, float(c) * k))); };
    return 0xFF000000u | channel((rgb >> 16) & 255) << 16 | channel((rgb >> 8) & 255) << 8 | channel(rgb & 255);
}

constexpr uint32_t White = 0xF4F4F4, Dark = 0x1C1C1C;

float Distance(uint32_t a, uint32_t b) {
    float sum = 0;
    for (int shift : {16, 8, 0}) {
        const float d = float(int((a >> shift) & 255) - int((b >> shift) & 255));
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The AI liveries' base colours, each at least 76 from every other, and the accents they are paired with.
constexpr uint32_t BasePalette[] = {
    0xC82020, 0x203C96, 0xF0C820, 0x208C3C, 0xF0F0F0, 0x202020, 0xF07820, 0xF020F0, 0x20F0F0, 0x969696,
    0x5AF05A, 0x962096, 0x5A5AF0, 0xF05A96, 0x96C8F0, 0xC8F096, 0x969620, 0x2096C8, 0xF096F0, 0x20F096,
    0x9620F0, 0x965A5A, 0x96F020, 0x2020F0, 0x20F020, 0x5A205A, 0x5A5A20, 0xC8965A,
};
constexpr int BaseCount = int(sizeof BasePalette / sizeof BasePalette[0]);
constexpr uint32_t AccentPalette[] = {0xF4F4F4, 0x1C1C1C, 0xF0C814, 0xC81E1E, 0x1E3C96, 0xF07814, 0x1E8C3C, 0xA0A0A8};
constexpr int AccentCount = int(sizeof AccentPalette / sizeof AccentPalette[0]);
constexpr LiveryStyle AIStyles[] = {LiveryStyle::Stripes, LiveryStyle::Panel, LiveryStyle::SideBand,
                                    LiveryStyle::Hoop,    LiveryStyle::Roundel, LiveryStyle::TwoTone,
                                    LiveryStyle::Flash};
constexpr int AIStyleCount = int(sizeof AIStyles / sizeof AIStyles[0]);
constexpr float FarApart = 110.0f, AccentContrast = 150.0f;

// u across (0 left .. 1 right), v along (0 rear .. 1 front).
uint32_t TopTexel(const Livery& l, float u, float v) {
    float d = std::fabs(u - 0.5f);
    switch (l.style) {
    case LiveryStyle::Stripes:
    case LiveryStyle::Roundel:
        if (d > 0.03f && d < 0.11f) return l.accent;
        break;
    case LiveryStyle::Flash:
        if (d < 0.08f) return l.accent;
        break;
    case LiveryStyle::Panel:
        if (v > 0.68f) return l.accent;
        break;
    case LiveryStyle::Hoop:
        if (v > 0.50f && v < 0.62f) return l.accent;
        break;
    default: break;
    }
    return l.base;
}

// u along (0 rear .. 1 front), h height (0 ground .. 1 top of the body).
uint32_t SideTexel(const Livery& l, float u, float h) {
    if (h < 0.08f) return Dark;  // sill
    switch (l.style) {
    case LiveryStyle::SideBand:
        if (h > 0.55f && h < 0.63f) return l.accent;
        break;
    case LiveryStyle::TwoTone:
        if (h < 0.30f) return l.accent;
        if (h < 0.32f) return White;
        break;
    case LiveryStyle::Roundel:
        if (h > 0.54f && h < 0.58f) return l.accent;
        break;
    case LiveryStyle::Flash: {
        float edge = 0.10f + 0.45f * u;
        if (h > edge && h < edge + 0.08f && u > 0.62f) return l.accent;
        break;
    }
    case LiveryStyle::Stripes:
        if (h > 0.58f && h < 0.61f) return l.accent;
        break;
    case LiveryStyle::Panel:
        if (u > 0.68f) return l.accent;
        break;
    case LiveryStyle::Hoop:
        if (u > 0.50f && u < 0.62f) return l.accent;
        break;
    case LiveryStyle::Plain: break;
    }
    return l.base;
}

// Seven bars of a digit, bit 0 the top one, then clockwise, the middle one last.
constexpr uint8_t DigitBars[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Whether a point (from the digit's lower left corner, in shares of its height) lies on one of the digit's bars.
bool OnDigit(int digit, float x, float y, float width) {
    constexpr float bar = 0.19f;
    const uint8_t bars = DigitBars[digit];
    if (x < 0 || x > width || y < 0 || y > 1) return false;
    const bool left = x < bar, right = x > width - bar, upper = y >= 0.5f;
    if ((bars & 1) && y > 1 - bar) return true;
    if ((bars & 2) && right && upper) return true;
    if ((bars & 4) && right && !upper) return true;
    if ((bars & 8) && y < bar) return true;
    if ((bars & 16) && left && !upper) return true;
    if ((bars & 32) && left && upper) return true;
    return (bars & 64) && std::fabs(y - 0.5f) < bar / 2;
}

// The racing number as a reader sees it: x to the right, y up, metres from its middle; digits `height` tall on a
// white panel (a disc for the roundel livery) edged in the accent. `under` where the number does not reach.
uint32_t NumberTexel(const Livery& l, float x, float y, float height, uint32_t under) {
    if (l.number <= 0) return under;
    const int digits = l.number >= 10 ? 2 : 1;
    const float width = 0.58f, gap = 0.16f, pad = 0.16f * height, edge = 0.07f * height;
    const float halfW = 0.5f * height * (float(digits) * width + float(digits - 1) * gap) + pad;
    const float halfH = 0.5f * height + pad;
    const bool round = l.style == LiveryStyle::Roundel;
    const float radius = std::max(halfW, halfH);
    const float reach = round ? std::sqrt(x * x + y * y) - radius
                              : std::max(std::fabs(x) - halfW, std::fabs(y) - halfH);
    if (reach > edge) return under;
    if (reach > 0) return Distance(l.accent, White) < 60 ? Dark : l.accent;
    const float left = -(halfW - pad) / height, gx = x / height - left, gy = y / height + 0.5f;
    for (int i = 0; i < digits; ++i) {
        const int digit = digits == 2 && i == 0 ? (l.number / 10) % 10 : l.number % 10;
        if (OnDigit(digit, gx - float(i) * (width + gap), gy, width)) return Dark;
    }
    return White;
}

// Where the numbers sit: on the doors (side u from the rear, height share) and on the bonnet (v from the rear).
constexpr float SideNumberU = 0.5f, SideNumberH = 0.36f, BonnetNumberV = 0.80f;

float SideNumberHeight(const SkinBody& b) { return std::min(0.42f, 0.30f * b.height); }
float TopNumberHeight(const SkinBody& b) { return std::min(0.45f, 0.34f * b.width); }

uint32_t TopRow(const Livery& l, const SkinBody& b, float u, float v) {
    const uint32_t design = TopTexel(l, u, v);
    // The bonnet's number reads from in front of the car: turned half a turn from the top view.
    const float x = -(u - 0.5f) * b.width, y = -(v - BonnetNumberV) * b.length;
    return NumberTexel(l, x, y, TopNumberHeight(b), design);
}

// One side band: `along` from the band's left column (0) to its right (1), the rear on the left for the right
// side and the front on the left for the left side; the number reads left to right on both.
uint32_t SideRow(const Livery& l, const SkinBody& b, float along, float h, bool leftSide) {
    const float u = leftSide ? 1 - along : along;
    const uint32_t design = SideTexel(l, u, h);
    const float centre = leftSide ? 1 - SideNumberU : SideNumberU;
    return NumberTexel(l, (along - centre) * b.length, (h - SideNumberH) * b.height, SideNumberHeight(b), design);
}

bool WriteSkin(const std::string& folder, const std::string& name, const gfx::Image& image) {
    gfx::DdsFile dds;
    dds.format = gfx::FmtDXT1;
    dds.width = image.width;
    dds.height = image.height;
    gfx::Image level = image;
    while (true) {
        std::vector<uint8_t> bytes;
        if (!gfx::EncodeLevel(dds.format, level, bytes)) return false;
        dds.levels.push_back(std::move(bytes));
        if (level.width == 1 && level.height == 1) break;
        level = gfx::HalveImage(level);
    }
    std::vector<uint8_t> out;
    const std::string path = folder + "/" + name + ".dds";
    if (!gfx::WriteDds(dds, out) || !platform::AtomicWriteFile(path, out.data(), out.size())) {
        std::fprintf(stderr, "skins: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

LiveryStyle DefaultStyle(int index) {
    if ((RaceCarsMask >> index) & 1) return index % 2 ? LiveryStyle::Roundel : LiveryStyle::Stripes;
    return index % 3 == 0 ? LiveryStyle::Panel : index % 3 == 1 ? LiveryStyle::SideBand : LiveryStyle::Stripes;
}

SkinBody BodyOf(int car) {
    const BodyFamilyFigures& f = BodyFamilies[CarFiguresTable[car].family];
    return {f.length, f.width, f.height};
}

SkinBody BodyOf(const char* code) {
    for (int car = 0; car < CarModelCount; ++car)
        if (std::strcmp(CarFiguresTable[car].code, code) == 0) return BodyOf(car);
    return BodyOf(0);
}

bool WriteCarSkins(const std::string& folder, int car) {
    const std::string code = CarFiguresTable[car].code;
    const SkinBody body = BodyOf(car);
    if (!WriteSkin(folder, code + "_DEFAULT", PaintCarSkin(DefaultLivery(car), body))) return false;
    for (int driver = 1; driver <= AILiveryCount; ++driver)
        if (!WriteSkin(folder, code + "_" + AILiveryName(driver), PaintCarSkin(AILivery(car, driver), body)))
            return false;
    return true;
}

// Each AI driver of the default list in each car: a colour file named after the driver, choosing his own skin.
bool WriteAIColourFiles(const std::string& outDir) {
    const std::string folder = outDir + "/data/colours";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "skins: cannot create %s\n", folder.c_str());
        return false;
    }
    SetDefaultAINames();
    for (int car = 0; car < CarModelCount; ++car)
        for (int driver = 1; driver <= AILiveryCount && driver <= AINameCount; ++driver) {
            const ColourConfig colours = LiveryColours(AILiveryName(driver).c_str(), AILivery(car, driver));
            const std::string path =
                folder + "/" + CarFiguresTable[car].code + "_" + gAINames[driver - 1].name + ".col";
            if (!SaveColourConfig(colours, path.c_str())) {
                std::fprintf(stderr, "skins: cannot write %s\n", path.c_str());
                return false;
            }
        }
    return true;
}

}  // namespace

Livery DefaultLivery(int car) {
    const CarFigures& f = CarFiguresTable[car];
    return {f.bodyColour, f.stripeColour, DefaultStyle(car), 1};
}

Livery AILivery(int car, int driver) {
    // The bases in a turn of the palette that starts at a place of the car's own, leaving out the ones that look
    // like the car's default colour; every driver of one car has a base of his own.
    const uint32_t own = CarFiguresTable[car].bodyColour;
    int found = 0, index = car * 5;
    uint32_t base = BasePalette[0];
    for (int tries = 0; tries < BaseCount && found < driver; ++tries, ++index) {
        const uint32_t c = BasePalette[index % BaseCount];
        if (Distance(c, own) < FarApart) continue;
        base = c;
        ++found;
    }
    uint32_t accent = AccentPalette[0];
    for (int k = 0; k < AccentCount; ++k) {
        accent = AccentPalette[(driver * 3 + car + k) % AccentCount];
        if (Distance(accent, base) >= AccentContrast) break;
    }
    return {base, accent, AIStyles[(driver - 1 + car) % AIStyleCount], driver + 1};
}

std::string AILiveryName(int driver) {
    char name[8];
    std::snprintf(name, sizeof name, "AI%02d", std::clamp(driver, 0, 99));
    return name;
}

ColourConfig LiveryColours(const char* name, const Livery& livery) {
    ColourConfig c;
    std::snprintf(c.name, sizeof c.name, "%s", name);
    // A pale tint of the base: the skin's own colours show, a garage swatch still reads as the base colour.
    auto pale = [](uint32_t rgb) {
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) out |= uint32_t(std::lround(0.2 * ((rgb >> shift) & 255) + 0.8 * 255)) << shift;
        return out;
    };
    const uint32_t palette[ColourConfigColours] = {pale(livery.base), livery.accent, livery.base, 0x202020,
                                                   0xB4B4B4,          0x303030,      0xB4B4B4,    0x303030};
    for (int i = 0; i < ColourConfigColours; ++i)
        for (int k = 0; k < 3; ++k) c.colours[i][k] = uint8_t(10 + ((palette[i] >> (16 - 8 * k)) & 255) * 150 / 255);
    return c;
}

gfx::Image PaintCarSkin(const Livery& livery, const SkinBody& body) {
    gfx::Image image;
    image.width = image.height = SkinSide;
    image.argb.resize(size_t(SkinSide) * SkinSide);
    for (uint32_t row = 0; row < SkinSide; ++row)
        for (uint32_t column = 0; column < SkinSide; ++column) {
            const float u = (float(column) + 0.5f) / float(SkinSide);
            uint32_t colour;
            float light = 1.0f;
            if (row < SkinRightRow) {
                colour = TopRow(livery, body, u, 1.0f - (float(row) + 0.5f) / float(SkinRightRow));
            } else {
                const bool left = row >= SkinLeftRow;
                const uint32_t first = left ? SkinLeftRow : SkinRightRow;
                const float h = 1.0f - (float(row - first) + 0.5f) / float(SkinSideRows);
                colour = SideRow(livery, body, u, h, left);
                light = 0.85f + 0.15f * h;  // a little darker towards the sills
            }
            image.argb[size_t(row) * SkinSide + column] = Shade(colour, light);
        }
    return image;
}

gfx::Image PaintHelmetSkin() {
    gfx::Image image;
    image.width = image.height = SkinSide;
    image.argb.resize(size_t(SkinSide) * SkinSide);
    for (uint32_t row = 0; row < SkinSide; ++row)
        for (uint32_t column = 0; column < SkinSide; ++column) {
            float v = (float(row) + 0.5f) / float(SkinSide), u = (float(column) + 0.5f) / float(SkinSide);
            uint32_t colour = White;
            if (v > 0.44f && v < 0.54f) colour = 0xC81E1E;
            else if (std::fabs(u - 0.5f) < 0.05f) colour = 0x1E3C96;
            image.argb[size_t(row) * SkinSide + column] = Shade(colour, 1.0f);
        }
    return image;
}

bool GenerateSkins(const std::string& outDir) {
    const std::string folder = outDir + "/data/skins_dds";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "skins: cannot create %s\n", folder.c_str());
        return false;
    }
    for (int car = 0; car < CarModelCount; ++car)
        if (!WriteCarSkins(folder, car)) return false;
    // The named skins a new player's car choices start with.
    const SkinBody orb = BodyOf("ORB"), tsq = BodyOf("TSQ");
    if (!WriteSkin(folder, "ORB_TWOTONE", PaintCarSkin({0xF0E6C8, 0x8C1E1E, LiveryStyle::TwoTone, 1}, orb)))
        return false;
    if (!WriteSkin(folder, "TSQ_WHITEFLASH", PaintCarSkin({0xF4F4F4, 0xC81E1E, LiveryStyle::Flash, 1}, tsq)))
        return false;
    return WriteSkin(folder, "HEL_DEFAULT", PaintHelmetSkin()) && WriteAIColourFiles(outDir);
}
