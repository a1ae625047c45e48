// Procedural built-in pictures.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/system/files.h"

namespace {

// Paints a fixed table of square textures pixel by pixel and stores them as headerless .raw files.
// GeneratePictures walks the table from BuiltInPictures, calls each entry's paint function with
// its variant, and passes the resulting image to WriteRaw up to twice, once for the colour bytes
// and once for the alpha bytes, so the two files of a picture agree pixel for pixel. The painters
// share no state: each fills a Canvas of its own and returns its image. The patterns come from
// pixel coordinates alone, without random numbers, so a repeated run paints the same pictures.
struct Canvas {
    PictureImage image;
    explicit Canvas(int side) {
        image.side = side;
        image.rgba.assign(size_t(side) * side * 4, 0);
    }
    // Pixels lie row by row, four bytes each. There is no range check, so x and y must stay within
    // 0 to side - 1.
    uint8_t* At(int x, int y) { return &image.rgba[(size_t(y) * image.side + x) * 4]; }
    // Clamping lets the painters add veins, shading and grain freely: a sum of 260 is stored as
    // 255, where a bare cast to a byte would wrap it to 4.
    void Set(int x, int y, int r, int g, int b, int a) {
        uint8_t* p = At(x, y);
        p[0] = uint8_t(std::clamp(r, 0, 255));
        p[1] = uint8_t(std::clamp(g, 0, 255));
        p[2] = uint8_t(std::clamp(b, 0, 255));
        p[3] = uint8_t(std::clamp(a, 0, 255));
    }
};

// Distance of a pixel centre from the picture centre, in units of the half side.
float Radius(int x, int y, int side) {
    // The half pixel makes the result symmetric about the middle. The middle of a side lies near 1
    // and the corners near 1.41, so shapes that end at 1 leave the corners empty.
    const float h = side * 0.5f;
    const float dx = (x + 0.5f - h) / h, dy = (y + 0.5f - h) / h;
    return std::sqrt(dx * dx + dy * dy);
}

// An alpha ramp that is 255 up to edge - width, falls linearly and reaches 0 at edge. With edge
// 0.98 and width 0.03, r = 0.95 gives 255, r = 0.965 about 127 and r = 0.98 gives 0. Swapping edge
// and r turns the ramp round, so that it rises with the radius.
int Smooth(float edge, float r, float width) { return int(255 * std::clamp((edge - r) / width, 0.0f, 1.0f)); }

// The variant picks the row of greens and so must be 0 to 3; it also shifts the phase of the
// shading, so the leaves differ in pattern as well as in colour.
PictureImage PaintLeaf(int variant) {
    const int side = 64;
    Canvas c(side);
    const int greens[4][3] = {{60, 120, 40}, {90, 140, 50}, {110, 110, 40}, {50, 100, 60}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // A pointed leaf along the diagonal, with a lighter middle vein.
            const float u = (x + y) / float(2 * side), v = (x - y) / float(side);
            // The sine closes the leaf to a point at both ends of the diagonal. Halfway along, u =
            // 0.5 gives 0.45, so pixels with x and y less than 28.8 apart are inside.
            const float halfWidth = 0.45f * std::sin(u * 3.14159f);
            const bool inside = std::fabs(v) < halfWidth;
            const int vein = std::fabs(v) < 0.03f ? 40 : 0;
            const int shade = int(20 * std::sin(x * 0.7f + variant) * std::cos(y * 0.5f));
            // The green is stored outside the outline too; only the alpha cuts the leaf out.
            c.Set(x, y, greens[variant][0] + vein + shade, greens[variant][1] + vein + shade,
                  greens[variant][2] + shade, inside ? 255 : 0);
        }
    return c.image;
}

PictureImage PaintRaceLine(int) {
    const int side = 64;
    Canvas c(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float across = std::fabs((x + 0.5f) / side - 0.5f) * 2.0f;  // 0 in the middle, 1 at the edges
            const int grain = ((x * 7 + y * 13) % 5) * 6;
            // Alpha falls linearly from 196 in the two middle columns to 3 in the outermost ones,
            // the same in each row, so the band can repeat along its length without a seam.
            c.Set(x, y, 40 + grain, 40 + grain, 40 + grain, int(200 * std::clamp(1.0f - across, 0.0f, 1.0f)));
        }
    return c.image;
}

PictureImage PaintDisc(int drilled) {
    const int side = 128;
    Canvas c(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float r = Radius(x, y, side);
            const float angle = std::atan2(y + 0.5f - side / 2.0f, x + 0.5f - side / 2.0f);
            int alpha = Smooth(0.98f, r, 0.03f);
            // The swapped arguments make alpha rise outwards, from 0 at r = 0.3 to 255 at 0.33. It
            // is already full where this branch ends at 0.35, so no step shows there.
            if (r < 0.35f) alpha = Smooth(r, 0.3f, 0.03f);  // the hub opening
            if (drilled) {
                // Three rings of holes.
                for (float ring : {0.5f, 0.65f, 0.8f}) {
                    const float step = 6.28318f / 18.0f;
                    // Adding a full turn keeps the argument of fmod positive, since atan2 can
                    // return down to minus pi. The result is the angle from the middle of the
                    // nearest of 18 equal sectors, within half a step either way. Adding ring
                    // turns each ring by a different angle, so the holes are staggered.
                    const float a = std::fmod(angle + 6.28318f + ring, step) - step / 2;
                    // Multiplying the angle by the ring's radius gives a length along the arc, in
                    // the same unit as dr, which keeps the holes round and equally large on all
                    // three rings.
                    const float dx = a * ring, dr = r - ring;
                    if (dx * dx + dr * dr < 0.035f * 0.035f) alpha = 0;
                }
            }
            const int grey = 150 + int(30 * std::cos(r * 40.0f));
            c.Set(x, y, grey, grey, grey + 5, alpha);
        }
    return c.image;
}

PictureImage PaintTyre(int) {
    // Eight bands from the top, one per tyre type: road, road super, road normal, slicks (hard to soft)... each
    // with its own tread.
    const int side = 256, band = side / 8;
    Canvas c(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int kind = y / band, row = y % band;
            int g = 32;
            switch (kind) {
                case 0: g += ((x / 8 + row / 4) % 2) * 18; break;         // blocks
                // Each row moves the groove two pixels sideways, so the 16-pixel pattern repeats
                // after 8 rows.
                case 1: g += ((x + row * 2) % 16 < 3) ? 22 : 0; break;    // diagonal grooves
                case 2: g += (x % 32 < 4) ? 20 : 0; break;                // straight grooves
                case 3: g += (x % 12 < 2 || row % 8 < 1) ? 18 : 0; break; // fine grid
                case 4: g += 4; break;                                    // slick hard
                case 5: g += 8; break;
                case 6: g += 12; break;
                default: g += ((x * 3 + row * 5) % 7) * 4; break;         // knobbly
            }
            // The first and last row of each band are darker than the base grey of 32 and override
            // the tread, which marks off neighbouring bands.
            if (row == 0 || row == band - 1) g = 20;
            c.Set(x, y, g, g, g + 2, 255);
        }
    return c.image;
}

PictureImage PaintLogo(int) {
    const int side = 128;
    Canvas c(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float r = Radius(x, y, side);
            const float fx = (x + 0.5f) / side, fy = (y + 0.5f) / side;
            // A ring with a letter K of three strokes inside.
            const bool ring = r > 0.8f && r < 0.95f;
            const bool stem = fx > 0.33f && fx < 0.43f && fy > 0.25f && fy < 0.75f;
            // Distances from two diagonals that start at the stem's right edge at mid height, d1
            // for the one going up and d2 for the one going down. At fx = 0.6 they pass through fy
            // = 0.33 and fy = 0.67.
            const float d1 = std::fabs((fx - 0.43f) - (0.5f - fy)), d2 = std::fabs((fx - 0.43f) - (fy - 0.5f));
            // The arms start at 0.4, inside the stem that ends at 0.43, so no gap opens between
            // them.
            const bool arms = fx > 0.4f && fx < 0.7f && fy > 0.25f && fy < 0.75f && (d1 < 0.05f || d2 < 0.05f);
            const bool on = ring || stem || arms;
            c.Set(x, y, on ? 240 : 0, on ? 200 : 0, on ? 40 : 0, on ? 255 : 0);
        }
    return c.image;
}

PictureImage PaintGlow(int kind) {
    // 0 dust, 1 needle centre, 2 light, 3 start light, 4 button, 5 small button.
    const int sides[6] = {64, 32, 64, 64, 64, 32};
    // The kind indexes the table unchecked, so it must be 0 to 5.
    const int side = sides[kind];
    Canvas c(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float r = Radius(x, y, side);
            switch (kind) {
                case 0: {
                    const int noise = ((x * 31 + y * 17) % 11) * 3;
                    // The squared falloff fades faster than a straight one: alpha is 160 at the
                    // centre, 40 at r = 0.5 and 0 from r = 1.
                    c.Set(x, y, 170 + noise, 150 + noise, 120 + noise,
                          int(160 * std::clamp(1.0f - r, 0.0f, 1.0f) * std::clamp(1.0f - r, 0.0f, 1.0f)));
                    break;
                }
                case 1: c.Set(x, y, 220, 220, 220, Smooth(0.9f, r, 0.15f)); break;
                case 2: c.Set(x, y, 255, 250, 230, int(255 * std::exp(-4.0f * r * r))); break;
                case 3: c.Set(x, y, 255, 255, 255, r < 0.8f ? 255 - int(r * 120) : Smooth(1.0f, r, 0.2f)); break;
                default: {
                    const float fx = std::fabs((x + 0.5f) / side - 0.5f) * 2, fy = std::fabs((y + 0.5f) / side - 0.5f) * 2;
                    // Distance outside a central square of half side 0.7, and 0 within it.
                    // Limiting it below gives straight sides with rounded corners.
                    const float corner = std::sqrt(std::max(fx - 0.7f, 0.0f) * std::max(fx - 0.7f, 0.0f) +
                                                   std::max(fy - 0.7f, 0.0f) * std::max(fy - 0.7f, 0.0f));
                    // Since fy is measured from the middle row, the shade is lightest there and
                    // darkens equally towards top and bottom.
                    const int shade = 200 - int(fy * 40);
                    c.Set(x, y, shade, shade, shade, Smooth(0.28f, corner, 0.04f));
                    break;
                }
            }
        }
    return c.image;
}

PictureImage PaintFlags(int) {
    // 4 x 4 flags of 64 pixels: green, yellow, blue, white, chequered, black, red, black-orange and eight spares.
    const int side = 256, cell = 64;
    Canvas c(side);
    const int colours[16][3] = {{0, 170, 60},   {250, 220, 0},  {20, 80, 220},   {245, 245, 245},
                                {0, 0, 0},      {10, 10, 10},   {220, 20, 20},   {10, 10, 10},
                                {250, 120, 0},  {120, 0, 160},  {0, 160, 170},   {140, 140, 140},
                                {250, 220, 0},  {20, 80, 220},  {0, 170, 60},    {220, 20, 20}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Cells count left to right, then down: pixel (70, 130) lies in column 1 of row 2, so
            // k is 9.
            const int k = (y / cell) * 4 + x / cell, fx = x % cell, fy = y % cell;
            // The margins leave 8 transparent columns and 20 transparent rows between neighbouring
            // flags, which keeps one flag's edge from running into the next.
            const bool inside = fx >= 4 && fx < cell - 4 && fy >= 10 && fy < cell - 10;
            int r = colours[k][0], g = colours[k][1], b = colours[k][2];
            if (k == 4 && ((fx / 8 + fy / 8) % 2)) r = g = b = 245;                       // chequered
            if (k == 7 && fx * fx + (fy - 32) * (fy - 32) < 400) r = 250, g = 120, b = 0;  // black with a disc
            c.Set(x, y, r, g, b, inside ? 255 : 0);
        }
    return c.image;
}

// The logo: the word KORVANE in block letters across the top 0.32 of the picture (the part the title shows),
// gold on a transparent ground.
PictureImage PaintSign(int) {
    static const char* const Letters[7][7] = {
        {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"},  // K
        {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},  // O
        {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"},  // R
        {"X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."},  // V
        {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"},  // A
        {"X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"},  // N
        {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"},  // E
    };
    const int side = 256, cell = 5;
    // A letter takes five cells and a gap of one; the gap after the last letter is taken off so
    // that the word is centred. This gives 205 by 35 pixels, starting at column 25 and row 23.
    const int width = 7 * 6 * cell - cell, height = 7 * cell;
    const int left = (side - width) / 2, top = (int(side * 0.32f) - height) / 2;
    Canvas c(side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) c.Set(x, y, 30, 60, 120, 0);
    for (int letter = 0; letter < 7; ++letter)
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                if (Letters[letter][row][column] != 'X') continue;
                const int x0 = left + (letter * 6 + column) * cell, y0 = top + row * cell;
                for (int y = y0; y < y0 + cell; ++y)
                    for (int x = x0; x < x0 + cell; ++x) {
                        // The right and bottom pixel lines of each cell are darker, which gives
                        // the letters a bevelled, tiled look.
                        const bool edge = y == y0 + cell - 1 || x == x0 + cell - 1;
                        c.Set(x, y, edge ? 160 : 240, edge ? 120 : 200, edge ? 20 : 40, 255);
                    }
            }
    return c.image;
}

// Writes one byte per pixel for alpha, otherwise three. The side is not stored in the file, so a
// reader must know it or derive it from the length: a side of 64 gives 4096 or 12288 bytes.
bool WriteRaw(const std::string& path, const PictureImage& image, bool alpha) {
    std::vector<uint8_t> bytes;
    const size_t n = size_t(image.side) * image.side;
    bytes.reserve(n * (alpha ? 1 : 3));
    for (size_t i = 0; i < n; ++i) {
        if (alpha) {
            bytes.push_back(image.rgba[i * 4 + 3]);
        } else {
            bytes.insert(bytes.end(), image.rgba.begin() + long(i * 4), image.rgba.begin() + long(i * 4 + 3));
        }
    }
    return platform::AtomicWriteFile(path, bytes.data(), bytes.size());
}

}  // namespace

const std::vector<PictureFile>& BuiltInPictures() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new entry's variant must suit its paint function, as PaintLeaf and PaintGlow use it
    // as an index.
    static const std::vector<PictureFile> pictures = {
        {"LEAF0", "LEAF0ATEST", PaintLeaf, 0},
        {"LEAF1", "LEAF1ATEST", PaintLeaf, 1},
        {"LEAF2", "LEAF2ATEST", PaintLeaf, 2},
        {"LEAF3", "LEAF3ATEST", PaintLeaf, 3},
        {"RACELINE", "RACELINEALPHA", PaintRaceLine, 0},
        {"DISCSOLID", "DISCSOLIDALP24", PaintDisc, 0},
        {"DISCDRILL", "DISCDRILLALP24", PaintDisc, 1},
        {"TYRE", "", PaintTyre, 0},
        {"LOGO", "LOGOALPHA", PaintLogo, 0},
        {"DUST", "DUSTALPHA", PaintGlow, 0},
        {"NDLCTR", "NDLCTRALPHA", PaintGlow, 1},
        {"LIGHT", "LIGHTALPHA", PaintGlow, 2},
        {"START", "STARTALPHA", PaintGlow, 3},
        {"BUTT", "BUTTALPHA", PaintGlow, 4},
        {"SMLB", "SMLBALPHA", PaintGlow, 5},
        {"QZTFLAGS", "QZTFLAGSALPHA", PaintFlags, 0},
        {"SIGN", "SIGNALP24", PaintSign, 0},
    };
    return pictures;
}

bool GeneratePictures(const std::string& outDir) {
    const std::string folder = outDir + "/data/pic";
    if (!platform::CreateFolder(folder)) return false;
    for (const PictureFile& p : BuiltInPictures()) {
        const PictureImage image = p.paint(p.variant);
        // An empty name skips that file, as with TYRE, which has no alpha file. The first failed
        // write ends the run, and files written before it stay in the folder.
        if (p.colourName[0] && !WriteRaw(folder + "/" + p.colourName + ".raw", image, false)) return false;
        if (p.alphaName[0] && !WriteRaw(folder + "/" + p.alphaName + ".raw", image, true)) return false;
    }
    return true;
}
