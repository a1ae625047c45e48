/*
 * Converts texels between packed device formats and 0xAARRGGBB, and decodes DXT1 and DXT3 blocks
 * into the same pixel form. PackRow and UnpackRow turn down compressed or unknown formats first,
 * then go texel by texel through PackTexel and UnpackTexel. DecodeDxtLevel walks the blocks, lets
 * DecodeDxtBlock fill a 16-pixel scratch array and copies out the part inside the level. No state
 * is kept between calls, and the caller must size the buffers.
 */
#include "platform/gfx/texel_convert.h"

#include <cstring>

#include "platform/gfx/gfx_types.h"

namespace gfx {
namespace {

uint32_t Widen(uint32_t v, int bits) {
    // Repeat the high bits into the low ones, so full scale stays full scale.
    uint32_t x = v << (8 - bits);
    // With 5 bits, 16 gives 128 | 4 = 132 and 31 gives 248 | 7 = 255. A 3-bit value needs the
    // third copy: 7 gives 224 | 28 | 3 = 255.
    return x | (x >> bits) | (bits < 4 ? (x >> (2 * bits)) : 0);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

uint32_t From565(uint16_t c) { return Argb(255, Widen(c >> 11, 5), Widen((c >> 5) & 63, 6), Widen(c & 31, 5)); }

}  // namespace

// Channels are cut, not rounded, so a value widened by UnpackTexel packs back to the same bits.
uint32_t PackTexel(uint32_t format, uint32_t argb) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    switch (format) {
    case FmtR5G6B5: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case FmtX1R5G5B5: return 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    // Alpha keeps its top bit only: 128 and above is opaque, 127 and below is clear.
    case FmtA1R5G5B5: return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case FmtA4R4G4B4: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    // The weights add up to 256 and 128 rounds to nearest, so a grey input keeps its value: 255
    // gives 65408 >> 8 = 255.
    case FmtL8: return (r * 77 + g * 150 + b * 29 + 128) >> 8;
    case FmtX8R8G8B8: return argb | 0xFF000000u;
    default: return argb;
    }
}

uint32_t UnpackTexel(uint32_t format, const uint8_t* p) {
    switch (format) {
    case FmtR5G6B5: return From565(Read16(p));
    case FmtX1R5G5B5:
    case FmtA1R5G5B5: {
        uint16_t c = Read16(p);
        uint32_t a = format == FmtX1R5G5B5 ? 255 : ((c >> 15) ? 255 : 0);
        return Argb(a, Widen((c >> 10) & 31, 5), Widen((c >> 5) & 31, 5), Widen(c & 31, 5));
    }
    case FmtA4R4G4B4: {
        uint16_t c = Read16(p);
        return Argb(Widen(c >> 12, 4), Widen((c >> 8) & 15, 4), Widen((c >> 4) & 15, 4), Widen(c & 15, 4));
    }
    case FmtL8: return Argb(255, p[0], p[0], p[0]);
    case FmtX8R8G8B8: return Argb(255, p[2], p[1], p[0]);
    case FmtA8R8G8B8: return Argb(p[3], p[2], p[1], p[0]);
    default: return 0;
    }
}

bool PackRow(uint32_t format, const uint32_t* argb, uint32_t width, uint8_t* out) {
    int bpp = BytesPerPixel(format);
    if (bpp == 0 || IsCompressed(format)) return false;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t t = PackTexel(format, argb[x]);
        // Low byte first, the order in which UnpackTexel reads.
        for (int i = 0; i < bpp; ++i) out[x * bpp + i] = static_cast<uint8_t>(t >> (8 * i));
    }
    return true;
}

bool UnpackRow(uint32_t format, const uint8_t* row, uint32_t width, uint32_t* argb) {
    int bpp = BytesPerPixel(format);
    if (bpp == 0 || IsCompressed(format)) return false;
    for (uint32_t x = 0; x < width; ++x) argb[x] = UnpackTexel(format, row + x * bpp);
    return true;
}

void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]) {
    // A DXT3 block holds 8 bytes of alpha before its colour half.
    const uint8_t* colour = format == FmtDXT3 ? block + 8 : block;
    uint16_t c0 = Read16(colour), c1 = Read16(colour + 2);
    uint32_t p[4];
    p[0] = From565(c0);
    p[1] = From565(c1);
    auto mix = [&](int w0, int w1, int d) {
        uint32_t r = 0;
        for (int s = 0; s < 24; s += 8) {
            // Adding d / 2 rounds to nearest: 255 and 0 mixed 2:1 give (510 + 1) / 3 = 170.
            uint32_t v = (((p[0] >> s) & 255) * w0 + ((p[1] >> s) & 255) * w1 + d / 2) / d;
            r |= v << s;
        }
        return r | 0xFF000000u;
    };
    // The order of the two raw 16-bit endpoints selects the DXT1 palette; DXT3 has four colours in
    // either order.
    if (c0 > c1 || format == FmtDXT3) {
        p[2] = mix(2, 1, 3);
        p[3] = mix(1, 2, 3);
    } else {
        p[2] = mix(1, 1, 2);
        p[3] = 0;  // transparent black
    }
    // The cast keeps a top byte of 128 or more from shifting into the sign bit of an int.
    uint32_t bits = colour[4] | colour[5] << 8 | colour[6] << 16 | static_cast<uint32_t>(colour[7]) << 24;
    for (int i = 0; i < 16; ++i) out[i] = p[(bits >> (2 * i)) & 3];
    if (format == FmtDXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two pixels share a byte, the even one in the low nibble: pixel 5 is the high nibble
            // of byte 2. Times 17 widens 15 to 255.
            uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
            out[i] = (out[i] & 0x00FFFFFFu) | (a * 17) << 24;
        }
    }
}

void DecodeDxtLevel(uint32_t format, const uint8_t* data, uint32_t pitch, uint32_t width, uint32_t height,
                    uint32_t* argb) {
    uint32_t blockBytes = format == FmtDXT1 ? 8 : 16;
    // Rounds up, so a width of 5 takes two block columns; the bounds test below drops the pixels
    // past the edge.
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            uint32_t px[16];
            DecodeDxtBlock(format, data + by * pitch + bx * blockBytes, px);
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    if (by * 4 + y < height && bx * 4 + x < width)
                        argb[(by * 4 + y) * width + bx * 4 + x] = px[y * 4 + x];
        }
    }
}

}  // namespace gfx
