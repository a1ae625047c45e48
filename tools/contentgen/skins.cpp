#include "skins.h"

#include <cmath>
#include <cstdio>

#include "car_figures.h"
#include "platform/system/files.h"

namespace {

uint32_t Shade(uint32_t rgb, float k) {
    auto channel = [k](uint32_t c) { return uint32_t(std::lround(std::fmin(255.0f, float(c) * k))); };
    return 0xFF000000u | channel((rgb >> 16) & 255) << 16 | channel((rgb >> 8) & 255) << 8 | channel(rgb & 255);
}

constexpr uint32_t White = 0xF4F4F4, Dark = 0x1C1C1C;

// u across (0 left .. 1 right), v along (0 rear .. 1 front).
uint32_t TopTexel(const Livery& l, float u, float v) {
    (void)v;
    float d = std::fabs(u - 0.5f);
    switch (l.style) {
    case LiveryStyle::Stripes:
    case LiveryStyle::Roundel:
        if (d > 0.03f && d < 0.11f) return l.accent;
        break;
    case LiveryStyle::Flash:
        if (d < 0.08f) return l.accent;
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
        if (h > 0.34f && h < 0.40f) return l.accent;
        break;
    case LiveryStyle::TwoTone:
        if (h < 0.30f) return l.accent;
        if (h < 0.32f) return White;
        break;
    case LiveryStyle::Roundel: {
        float du = (u - 0.5f) * 2.2f, dh = h - 0.36f;
        float r = std::sqrt(du * du + dh * dh);
        if (r < 0.12f) return White;
        if (r < 0.14f) return l.accent;
        if (h > 0.52f && h < 0.56f) return l.accent;
        break;
    }
    case LiveryStyle::Flash: {
        float edge = 0.18f + 0.35f * u;
        if (h > edge && h < edge + 0.08f) return l.accent;
        break;
    }
    case LiveryStyle::Stripes:
        if (h > 0.50f && h < 0.52f) return l.accent;
        break;
    case LiveryStyle::Plain: break;
    }
    return l.base;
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
    return index % 3 == 0 ? LiveryStyle::Plain : index % 3 == 1 ? LiveryStyle::SideBand : LiveryStyle::Stripes;
}

}  // namespace

gfx::Image PaintCarSkin(const Livery& livery) {
    gfx::Image image;
    image.width = image.height = SkinSide;
    image.argb.resize(size_t(SkinSide) * SkinSide);
    const uint32_t half = SkinSide / 2;
    for (uint32_t row = 0; row < SkinSide; ++row)
        for (uint32_t column = 0; column < SkinSide; ++column) {
            float u = (float(column) + 0.5f) / float(SkinSide);
            uint32_t colour;
            float light;
            if (row < half) {
                float v = 1.0f - (float(row) + 0.5f) / float(half);
                colour = TopTexel(livery, u, v);
                light = 1.0f;
            } else {
                float h = 1.0f - (float(row - half) + 0.5f) / float(half);
                colour = SideTexel(livery, u, h);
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
    for (int i = 0; i < CarModelCount; ++i) {
        const CarFigures& car = CarFiguresTable[i];
        Livery livery{car.bodyColour, car.stripeColour, DefaultStyle(i)};
        if (!WriteSkin(folder, std::string(car.code) + "_DEFAULT", PaintCarSkin(livery))) return false;
    }
    // The named skins a new player's car choices start with.
    if (!WriteSkin(folder, "ORB_TWOTONE", PaintCarSkin({0xF0E6C8, 0x8C1E1E, LiveryStyle::TwoTone}))) return false;
    if (!WriteSkin(folder, "TSQ_WHITEFLASH", PaintCarSkin({0xF4F4F4, 0xC81E1E, LiveryStyle::Flash}))) return false;
    return WriteSkin(folder, "HEL_DEFAULT", PaintHelmetSkin());
}
