// Procedural track textures: value noise over a hashed lattice, so every picture tiles and comes out the same
// in every build.
#include "track_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/system/files.h"
#include "world/track_builder.h"

namespace {

constexpr int Side = TrackTextureSide;

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// 0..1 noise on a lattice of `cells` per side, wrapping at the picture's edge so the texture tiles.
float Noise(int x, int y, int cells, uint32_t seed, int side = Side) {
    const float fx = float(x) * cells / side, fy = float(y) * cells / side;
    const int x0 = int(fx), y0 = int(fy);
    const float tx = fx - x0, ty = fy - y0;
    auto at = [&](int i, int j) { return float(Hash(uint32_t(i % cells), uint32_t(j % cells), seed) & 0xFFFF) / 65535.0f; };
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Fine grain per pixel, -0.5..0.5.
float Grain(int x, int y, uint32_t seed) { return float(Hash(uint32_t(x), uint32_t(y), seed) & 0xFF) / 255.0f - 0.5f; }

void Put(std::vector<uint8_t>& rgb, int x, int y, float r, float g, float b) {
    uint8_t* p = &rgb[(size_t(y) * Side + x) * 3];
    p[0] = uint8_t(std::clamp(r, 0.0f, 255.0f));
    p[1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
    p[2] = uint8_t(std::clamp(b, 0.0f, 255.0f));
}

}  // namespace

const std::vector<TrackTextureInfo>& TrackTextureTable() {
    static const std::vector<TrackTextureInfo> table = {
        {TrackSurface::Asphalt, "asphalt", "TRK_ASPHALT", 0, 84, 84, 88},
        {TrackSurface::Paint, "paint", "TRK_PAINT", 0, 228, 228, 222},
        {TrackSurface::Kerb, "kerb", "TRK_KERB", 1, 205, 60, 50},
        {TrackSurface::Grass, "grass", "TRK_GRASS", 3, 72, 128, 58},
        {TrackSurface::Gravel, "gravel", "TRK_GRAVEL", 8, 176, 160, 128},
        {TrackSurface::Sand, "sand", "TRK_SAND", 4, 214, 196, 142},
        {TrackSurface::Concrete, "concrete", "TRK_CONCRETE", 6, 168, 166, 158},
        {TrackSurface::Wall, "wall", "TRK_WALL", 9, 196, 196, 190},
        {TrackSurface::TyreWall, "tyre wall", "TRK_TYRES", 9, 52, 52, 54},
    };
    return table;
}

std::vector<uint8_t> PaintTrackTexture(TrackSurface surface) {
    std::vector<uint8_t> rgb(size_t(Side) * Side * 3);
    const uint32_t seed = uint32_t(surface) + 17;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const float coarse = Noise(x, y, 8, seed) - 0.5f, fine = Noise(x, y, 32, seed + 5) - 0.5f;
            const float grain = Grain(x, y, seed);
            switch (surface) {
                case TrackSurface::Asphalt: {
                    // Dark binder with light stones.
                    float v = 84 + 10 * coarse + 8 * fine + 26 * grain;
                    if ((Hash(uint32_t(x), uint32_t(y), seed + 9) & 31) == 0) v += 40;
                    Put(rgb, x, y, v, v, v + 4);
                    break;
                }
                case TrackSurface::Paint: {
                    float v = 228 + 8 * fine + 10 * grain;
                    Put(rgb, x, y, v, v, v - 6);
                    break;
                }
                case TrackSurface::Kerb: {
                    // Red and white blocks along the road: four blocks down the picture.
                    const bool red = (y / (Side / 4)) % 2 == 0;
                    const float shade = 10 * fine + 8 * grain;
                    if (red)
                        Put(rgb, x, y, 205 + shade, 50 + shade, 42 + shade);
                    else
                        Put(rgb, x, y, 235 + shade, 235 + shade, 230 + shade);
                    break;
                }
                case TrackSurface::Grass: {
                    // Mown stripes and clumps.
                    const float stripe = (y / (Side / 8)) % 2 == 0 ? 8.0f : -8.0f;
                    Put(rgb, x, y, 70 + 18 * coarse + 14 * grain, 128 + stripe + 30 * coarse + 24 * fine + 20 * grain,
                        56 + 12 * coarse + 10 * grain);
                    break;
                }
                case TrackSurface::Gravel: {
                    const float stone = 60 * grain + 20 * fine;
                    Put(rgb, x, y, 176 + stone + 10 * coarse, 160 + stone + 8 * coarse, 128 + stone);
                    break;
                }
                case TrackSurface::Sand: {
                    const float ripple = 8 * std::sin((x + 6 * coarse * Side / 16) * 6.2831853f * 6 / Side);
                    Put(rgb, x, y, 214 + ripple + 10 * coarse + 10 * grain, 196 + ripple + 10 * coarse + 10 * grain,
                        142 + ripple + 8 * coarse + 8 * grain);
                    break;
                }
                case TrackSurface::Concrete:
                case TrackSurface::Wall: {
                    // Slabs with dark joints; the wall adds a painted band along its foot.
                    float v = 168 + 10 * coarse + 8 * fine + 12 * grain;
                    if (x % (Side / 2) == 0 || y % (Side / 2) == 0) v -= 50;
                    if (surface == TrackSurface::Wall && y < Side / 8)
                        Put(rgb, x, y, 40 + v * 0.2f, 90 + v * 0.2f, 170 + v * 0.2f);
                    else
                        Put(rgb, x, y, v, v, v - 6);
                    break;
                }
                case TrackSurface::TyreWall: {
                    // The picture covers 4 m each way, along the path down it: rows of tyres 0.25 m high across
                    // it, 0.5 m wide down it, with dark gaps between them; every fourth row wears painted bands,
                    // red and white in turn.
                    const int row = x / 8, inRow = x % 8, column = y / 16, inColumn = y % 16;
                    const float round = 1.0f - std::fabs((inRow + 0.5f) / 4.0f - 1.0f);  // 0 at a tyre's edges
                    if (inRow == 0 || inColumn == 0) {
                        const float v = 12 + 6 * grain;
                        Put(rgb, x, y, v, v, v);
                    } else if (row % 4 == 3) {
                        const float lift = 30 * round + 8 * grain;
                        if (column % 2 == 0) Put(rgb, x, y, 170 + lift, 30 + lift / 3, 28 + lift / 3);
                        else Put(rgb, x, y, 190 + lift, 190 + lift, 186 + lift);
                    } else {
                        const float v = 26 + 38 * round + 10 * fine + 12 * grain;
                        Put(rgb, x, y, v, v, v + 2);
                    }
                    break;
                }
                case TrackSurface::Count: break;
            }
        }
    return rgb;
}

std::vector<uint8_t> PaintSkyEnvironment(int row) {
    // Zenith, horizon and ground colours of the day, evening, overcast and night rows.
    struct Light {
        float top[3], horizon[3], ground[3];
    } const lights[TrackConditionsRows] = {
        {{70, 120, 210}, {200, 215, 230}, {90, 110, 70}},
        {{60, 70, 140}, {240, 160, 90}, {70, 60, 50}},
        {{130, 135, 140}, {190, 192, 195}, {85, 90, 80}},
        {{8, 10, 24}, {30, 34, 50}, {12, 12, 14}},
    };
    const Light& l = lights[std::clamp(row, 0, TrackConditionsRows - 1)];
    const int n = SkyEnvironmentSide;
    std::vector<uint8_t> rgb(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y) {
        // 0 at the top edge, 1 at the horizon across the middle; below it the ground darkens away from it.
        const float t = float(y) / float(n / 2);
        for (int x = 0; x < n; ++x) {
            uint8_t* p = &rgb[(size_t(y) * n + x) * 3];
            for (int k = 0; k < 3; ++k) {
                const float v = t <= 1 ? l.top[k] + (l.horizon[k] - l.top[k]) * t * t
                                       : l.ground[k] * (1.2f - 0.4f * (t - 1));
                p[k] = uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return rgb;
}

namespace {

// Cloud cover at a point of the sky picture: fractal value noise in 0..1, the same in every build.
float CloudField(int x, int y, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0; octave < 4; ++octave) {
        const int cells = 4 << octave;
        sum += amplitude * Noise(x, y, cells, seed + uint32_t(octave), SkyPictureSide);
        weight += amplitude;
        amplitude *= 0.5f;
    }
    return sum / weight;
}

}  // namespace

std::vector<uint8_t> PaintSkyPicture(int row) {
    // Zenith and horizon of the day, evening, overcast and night rows; how much of the sky the clouds take, and
    // their lit and shaded colours.
    struct Sky {
        float top[3], horizon[3];
        float cover;
        float lit[3], shade[3];
    } const skies[TrackConditionsRows] = {
        {{55, 105, 205}, {185, 208, 235}, 0.30f, {250, 250, 250}, {175, 182, 198}},
        {{50, 60, 130}, {245, 165, 95}, 0.25f, {255, 205, 160}, {120, 90, 110}},
        {{118, 124, 134}, {172, 176, 182}, 0.85f, {200, 202, 206}, {108, 112, 120}},
        {{6, 8, 22}, {26, 30, 46}, 0.20f, {40, 42, 56}, {18, 20, 30}},
    };
    const int clamped = std::clamp(row, 0, TrackConditionsRows - 1);
    const Sky& s = skies[clamped];
    const int n = SkyPictureSide;
    std::vector<uint8_t> rgb(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // t: 0 at the zenith (the middle), 1 on the horizon circle.
            const float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
            const float t = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            const float field = CloudField(x, y, 101u + uint32_t(clamped));
            // The views look mostly low over the horizon (the outer ring of the picture): clouds keep their
            // strength down to the last tenth, where the haze takes them; the edge of each is soft.
            const float haze = 1.0f - std::clamp((t - 0.9f) * 6.0f, 0.0f, 0.6f);
            const float density = std::clamp((field - (1.0f - s.cover) * 0.8f) * 7.0f, 0.0f, 1.0f) * haze;
            const float body = std::clamp((field - 0.45f) * 3.0f, 0.0f, 1.0f);  // thick middles are darker
            uint8_t* p = &rgb[(size_t(y) * n + x) * 3];
            for (int k = 0; k < 3; ++k) {
                const float sky = s.top[k] + (s.horizon[k] - s.top[k]) * t * t * t;
                const float cloud = s.lit[k] + (s.shade[k] - s.lit[k]) * body;
                const float v = sky + (cloud - sky) * density + 6 * Grain(x, y, 77u);
                p[k] = uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    return rgb;
}

bool GenerateTrackTextures(const std::string& outDir) {
    const std::string folder = outDir + "/data/pic";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "track textures: cannot create %s\n", folder.c_str());
        return false;
    }
    auto write = [&](const std::string& name, const std::vector<uint8_t>& rgb) {
        const std::string path = folder + "/" + name + ".raw";
        if (platform::AtomicWriteFile(path, rgb.data(), rgb.size())) return true;
        std::fprintf(stderr, "track textures: cannot write %s\n", path.c_str());
        return false;
    };
    for (const TrackTextureInfo& t : TrackTextureTable())
        if (!write(t.textureName, PaintTrackTexture(t.surface))) return false;
    for (int row = 0; row < TrackConditionsRows; ++row) {
        char sky[16];
        TrackSkyName(row, sky, int(sizeof sky));
        if (!write(std::string(sky) + "_E", PaintSkyEnvironment(row))) return false;
        if (!write(sky, PaintSkyPicture(row))) return false;
    }
    return true;
}
