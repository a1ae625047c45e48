/*
 * Converts between image files, Image pixels held as 0xAARRGGBB, and the byte layouts of texture
 * levels. Loading checks the data as DDS or JPEG, creates a texture, and fills its levels from the
 * file where size allows and by box filtering otherwise. Saving locks the levels and writes them
 * as DDS, or reads a surface and writes a BMP. The DDS reader and writer share one table of masked
 * formats, and both walk the mip chain by halving each side down to 1, so a change to either rule
 * affects both directions.
 */
#include "platform/gfx/image_files.h"

#include <stb_dxt.h>
#include <stb_image_write.h>
// libjpeg's header needs the standard types declared first.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/texel_convert.h"
#include "platform/system/files.h"

namespace gfx {
namespace {

// Assembles a little-endian value whatever the host order. The top byte is cast first because
// shifting it as an int could reach the sign bit. The caller must have four readable bytes.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Below the limit, 5 gives 8, 8 stays 8 and 0 gives 1. The search stops once MaxImageSide is
// reached, which also keeps the doubling from overflowing.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < MaxImageSide) p *= 2;
    return p;
}

// Counts levels down to 1x1 by halving the longer side: 16x4 goes 16, 8, 4, 2, 1 and gives 5.
uint32_t FullChain(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    for (uint32_t s = std::max(w, h); s > 1; s /= 2) ++n;
    return n;
}

// ---- DDS layout ----

constexpr uint32_t DdsMagic = 0x20534444;  // "DDS "
// Excludes the four magic bytes, so level data starts at byte 128.
constexpr uint32_t DdsHeaderSize = 124;
constexpr uint32_t DdsFlagsCaps = 1, DdsFlagsHeight = 2, DdsFlagsWidth = 4, DdsFlagsPitch = 8,
                   DdsFlagsPixelFormat = 0x1000, DdsFlagsMipCount = 0x20000, DdsFlagsLinearSize = 0x80000;
constexpr uint32_t PfAlphaPixels = 1, PfFourCc = 4, PfRgb = 0x40, PfLuminance = 0x20000;
constexpr uint32_t CapsComplex = 8, CapsTexture = 0x1000, CapsMipmap = 0x400000;
constexpr uint32_t Caps2Cubemap = 0x200, Caps2Volume = 0x200000;

// Describes an uncompressed format by its bit count and channel masks. A zero alpha mask marks
// formats whose spare bits carry no alpha.
struct MaskedFormat {
    uint32_t format, flags, bits, r, g, b, a;
};
constexpr MaskedFormat MaskedFormats[] = {
    {FmtA8R8G8B8, PfRgb | PfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {FmtX8R8G8B8, PfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {FmtR5G6B5, PfRgb, 16, 0xF800, 0x07E0, 0x001F, 0},
    {FmtA1R5G5B5, PfRgb | PfAlphaPixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {FmtX1R5G5B5, PfRgb, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {FmtA4R4G4B4, PfRgb | PfAlphaPixels, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {FmtL8, PfLuminance, 8, 0xFF, 0, 0, 0},
};

// ---- DXT encoding ----

void EncodeDxt1Block(const uint8_t rgba[64], uint8_t out[8]) {
    // DXT1 has room for one transparent index, so alpha is reduced to a yes or no: 127 counts as
    // transparent and 128 as opaque.
    bool transparent[16];
    int firstOpaque = -1, clear = 0;
    for (int i = 0; i < 16; ++i) {
        transparent[i] = rgba[i * 4 + 3] < 128;
        if (transparent[i]) ++clear;
        else if (firstOpaque < 0) firstOpaque = i;
    }
    if (clear == 0) {
        uint8_t tmp[64];
        std::memcpy(tmp, rgba, 64);
        // Alpha was settled by the threshold above, so the compressor is given a fully opaque
        // block.
        for (int i = 0; i < 16; ++i) tmp[i * 4 + 3] = 255;
        stb_compress_dxt_block(out, tmp, 0, STB_DXT_HIGHQUAL);
        // Equal end colours select three-colour mode on decoding, where index 3 would turn an
        // opaque texel transparent. Index 0 gives the same colour everywhere.
        if (out[0] == out[2] && out[1] == out[3]) std::memset(out + 4, 0, 4);  // one colour: avoid index 3
        return;
    }
    std::memset(out, 0, 8);
    if (firstOpaque < 0) {
        std::memset(out + 4, 0xFF, 4);  // every texel index 3: transparent black
        return;
    }
    // Three-colour mode (c0 <= c1): the darkest and brightest opaque texels are the ends, index 3 is transparent.
    int lo = firstOpaque, hi = firstOpaque, loLum = 0x7FFFFFFF, hiLum = -1;
    for (int i = 0; i < 16; ++i) {
        if (transparent[i]) continue;
        // The weights add up to 256, so white gives 65280 and the sum stays well inside an int.
        int lum = rgba[i * 4] * 77 + rgba[i * 4 + 1] * 150 + rgba[i * 4 + 2] * 29;
        if (lum < loLum) loLum = lum, lo = i;
        if (lum > hiLum) hiLum = lum, hi = i;
    }
    // Builds 0x00RRGGBB from the RGBA bytes; alpha can stay zero because R5G6B5 does not store it.
    auto pack565 = [&](int i) {
        uint32_t argb = uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
        return static_cast<uint16_t>(PackTexel(FmtR5G6B5, argb));
    };
    uint16_t c0 = pack565(lo), c1 = pack565(hi);
    // The mode depends on the numeric order of the packed ends, not on brightness. Pure red is
    // darker than pure green here, yet packs to 0xF800 against 0x07E0, so the two must be swapped.
    if (c0 > c1) std::swap(c0, c1);
    // The ends are expanded again so that distances are measured against the reduced colours, not
    // the source texels.
    uint32_t e0 = UnpackTexel(FmtR5G6B5, reinterpret_cast<const uint8_t*>(&c0));
    uint32_t e1 = UnpackTexel(FmtR5G6B5, reinterpret_cast<const uint8_t*>(&c1));
    uint32_t pal[3] = {e0, e1, 0};
    // The third colour is the rounded midpoint of each channel: 10 and 13 give 12.
    for (int s = 0; s < 24; s += 8) pal[2] |= ((((e0 >> s) & 255) + ((e1 >> s) & 255) + 1) / 2) << s;
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t index = 3;
        if (!transparent[i]) {
            int best = 0x7FFFFFFF;
            for (uint32_t k = 0; k < 3; ++k) {
                int d = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    int diff = int(rgba[i * 4 + ch]) - int((pal[k] >> (16 - 8 * ch)) & 255);
                    d += diff * diff;
                }
                // The strict comparison keeps the lowest index when two palette colours are
                // equally near.
                if (d < best) best = d, index = k;
            }
        }
        // Texel i takes bits 2i and 2i + 1, so texel 5 lands in bits 10 and 11.
        bits |= index << (2 * i);
    }
    out[0] = static_cast<uint8_t>(c0);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The first eight bytes hold explicit 4-bit alpha and the last eight a colour block, so colour and
// alpha are encoded independently.
void EncodeDxt3Block(const uint8_t rgba[64], uint8_t out[16]) {
    for (int i = 0; i < 8; ++i) {
        // Scales alpha to 0..15 with rounding: 128 gives (1920 + 127) / 255 = 8 and 255 gives 15.
        // The even texel goes in the low half of the byte.
        uint32_t lo = (rgba[(2 * i) * 4 + 3] * 15u + 127) / 255, hi = (rgba[(2 * i + 1) * 4 + 3] * 15u + 127) / 255;
        out[i] = static_cast<uint8_t>(lo | hi << 4);
    }
    uint8_t tmp[64];
    std::memcpy(tmp, rgba, 64);
    // Alpha is already stored above, so the colour half is compressed as opaque.
    for (int i = 0; i < 16; ++i) tmp[i * 4 + 3] = 255;
    stb_compress_dxt_block(out + 8, tmp, 0, STB_DXT_HIGHQUAL);
}

// Needs a non-empty image, which EncodeLevel checks first; the edge clamp subtracts 1 from each
// side and would wrap at zero. Formats other than DXT1 take the 16-byte DXT3 path.
bool EncodeDxt(uint32_t format, const Image& image, std::vector<uint8_t>& out) {
    // Rounds up to whole blocks, so a width of 5 takes two.
    uint32_t bw = (image.width + 3) / 4, bh = (image.height + 3) / 4;
    uint32_t blockBytes = format == FmtDXT1 ? 8 : 16;
    out.assign(size_t(bw) * bh * blockBytes, 0);
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            uint8_t rgba[64];
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    // Pad partial blocks by repeating the edge texel.
                    uint32_t sx = std::min(bx * 4 + x, image.width - 1), sy = std::min(by * 4 + y, image.height - 1);
                    uint32_t p = image.argb[size_t(sy) * image.width + sx];
                    uint8_t* d = rgba + (y * 4 + x) * 4;
                    // The block encoders take bytes in R, G, B, A order, so the packed pixel is
                    // split up here.
                    d[0] = static_cast<uint8_t>(p >> 16);
                    d[1] = static_cast<uint8_t>(p >> 8);
                    d[2] = static_cast<uint8_t>(p);
                    d[3] = static_cast<uint8_t>(p >> 24);
                }
            }
            uint8_t* dst = out.data() + (size_t(by) * bw + bx) * blockBytes;
            if (format == FmtDXT1) EncodeDxt1Block(rgba, dst);
            else EncodeDxt3Block(rgba, dst);
        }
    }
    return true;
}

// Appends rather than assigns, because the image writer may deliver its output in several pieces.
void WriteToVector(void* context, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The size is checked before reading so that an oversized file is not loaded, and again afterwards
// in case the file grew in between.
bool ReadBoundedFile(std::string_view path, std::vector<uint8_t>& data) {
    uint64_t size = 0;
    if (!platform::GetFileSize(platform::ResolvePath(path), size) || size > MaxImageFileBytes) return false;
    return platform::ReadWholeFile(path, data) && data.size() <= MaxImageFileBytes;
}

}  // namespace

// ---- JPEG, BMP ----

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the decoder.
struct JpegError {
    // Has to stay the first member: JpegFatal turns a pointer to it back into a pointer to the
    // whole struct.
    jpeg_error_mgr manager;
    jmp_buf back;
};

// Valid only while DecodeJpegRgb is still running, since the jump returns into its stack frame.
void JpegFatal(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1); }
// Warnings (level -1) are counted, not printed; the library's own handler, replaced here, is what counts them.
void JpegQuiet(j_common_ptr info, int level) {
    // Messages at level 0 and above are trace output and are dropped.
    if (level < 0) ++info->err->num_warnings;
}

// The decoder proper; pixels gets width x height RGB triples. False for a file libjpeg refuses or warns about
// (a corrupt or truncated file decodes to grey with warnings; such a picture is refused too).
bool DecodeJpegRgb(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, uint32_t& width,
                   uint32_t& height) {
    // A jump back skips destructors, so the growing pixel vector belongs to the caller and the
    // locals here are plain structs.
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFatal;
    error.manager.emit_message = JpegQuiet;
    // The jump target is set before the first library call that can fail. A fatal error arrives
    // here a second time with a nonzero value.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // The sides are checked from the header alone, before any pixel memory is sized from them.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > MaxImageSide || info.image_height > MaxImageSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The output colour space has to be chosen after the header is read and before decompression
    // starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    pixels.resize(size_t(width) * height * 3);
    while (info.output_scanline < info.output_height) {
        // The library advances output_scanline as it delivers rows, so the target row is worked
        // out afresh on each pass.
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // Taken after finishing, so that warnings raised at the end of the data count too.
    const bool clean = error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

}  // namespace

// The three leading bytes are checked before the library is called. Pixels go to a local buffer
// first, so out stays empty on failure; alpha is set to 255 because JPEG has none.
Result DecodeJpeg(const uint8_t* data, size_t size, Image& out) {
    out = Image{};
    if (!data || size < 4 || size > MaxImageFileBytes || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return Result::InvalidData;
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    if (!DecodeJpegRgb(data, size, rgb, w, h)) return Result::InvalidData;
    out.width = w;
    out.height = h;
    out.argb.resize(size_t(w) * h);
    for (size_t i = 0; i < out.argb.size(); ++i) {
        const uint8_t* p = rgb.data() + i * 3;
        out.argb[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return Result::Ok;
}

// The pixel count must match the sides exactly, since the writer walks the buffer by them. Alpha
// is dropped and three bytes per pixel are passed on.
bool EncodeBmp(const Image& image, std::vector<uint8_t>& out) {
    out.clear();
    if (image.width == 0 || image.height == 0 || image.argb.size() != size_t(image.width) * image.height) return false;
    std::vector<uint8_t> rgb(image.argb.size() * 3);
    for (size_t i = 0; i < image.argb.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(image.argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(image.argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(image.argb[i]);
    }
    return stbi_write_bmp_to_func(WriteToVector, &out, int(image.width), int(image.height), 3, rgb.data()) != 0;
}

// ---- resizing ----

Image ResizeImage(const Image& image, uint32_t width, uint32_t height) {
    // Each target pixel is the average of the source rectangle it covers. A zero side on either
    // image gives an empty result.
    Image out;
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
    out.width = width;
    out.height = height;
    out.argb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // The product is formed in 64 bits so that it cannot overflow before the division.
        uint32_t y0 = uint32_t(uint64_t(y) * image.height / height);
        // At least one source row is taken, which is what makes enlarging work: 2 rows to 4 reads
        // rows 0, 0, 1, 1. Shrinking 4 rows to 2 averages rows 0 to 1 and 2 to 3.
        uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * image.height / height));
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t x0 = uint32_t(uint64_t(x) * image.width / width);
            uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * image.width / width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    uint32_t p = image.argb[size_t(sy) * image.width + sx];
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 255;
                }
            uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            uint32_t p = 0;
            // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4
            // = 2. Channels are averaged separately, alpha included.
            for (int c = 0; c < 4; ++c) p |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
            out.argb[size_t(y) * width + x] = p;
        }
    }
    return out;
}

Image HalveImage(const Image& image) {
    // Sides stop at 1, so 5x1 becomes 2x1.
    return ResizeImage(image, std::max(1u, image.width / 2), std::max(1u, image.height / 2));
}

// ---- levels ----

uint32_t LevelBytes(uint32_t format, uint32_t width, uint32_t height) {
    return RowBytes(format, width) * RowCount(format, height);
}

// Uncompressed rows are packed without padding, the layout WriteDds and the texture upload expect.
// A format with no row size is refused.
bool EncodeLevel(uint32_t format, const Image& image, std::vector<uint8_t>& out) {
    if (image.width == 0 || image.height == 0 || image.argb.size() != size_t(image.width) * image.height) return false;
    if (IsCompressed(format)) return EncodeDxt(format, image, out);
    uint32_t row = RowBytes(format, image.width);
    if (row == 0) return false;
    out.assign(size_t(row) * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y)
        PackRow(format, image.argb.data() + size_t(y) * image.width, image.width, out.data() + size_t(y) * row);
    return true;
}

bool DecodeLevel(uint32_t format, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes, Image& out) {
    uint32_t need = LevelBytes(format, width, height);
    // A zero size means the format or sides cannot be used. Surplus bytes are accepted and
    // ignored.
    if (need == 0 || bytes.size() < need) return false;
    out.width = width;
    out.height = height;
    out.argb.assign(size_t(width) * height, 0);
    if (IsCompressed(format)) {
        DecodeDxtLevel(format, bytes.data(), RowBytes(format, width), width, height, out.argb.data());
        return true;
    }
    uint32_t row = RowBytes(format, width);
    for (uint32_t y = 0; y < height; ++y)
        UnpackRow(format, bytes.data() + size_t(y) * row, width, out.argb.data() + size_t(y) * width);
    return true;
}

// ---- DDS ----

Result ReadDds(const uint8_t* data, size_t size, DdsFile& out) {
    // The result is cleared first and again if a level is cut short, so a failure leaves no
    // partial file behind.
    out = DdsFile{};
    if (!data || size < 128 || size > MaxImageFileBytes || Get32(data) != DdsMagic) return Result::InvalidData;
    // Offsets below count from the header, after the magic.
    const uint8_t* h = data + 4;
    // The field at 72 is the size of the pixel format block, which is 32 bytes.
    if (Get32(h) != DdsHeaderSize || Get32(h + 72) != 32) return Result::InvalidData;
    uint32_t flags = Get32(h + 4), height = Get32(h + 8), width = Get32(h + 12), mips = Get32(h + 24);
    uint32_t pfFlags = Get32(h + 76), fourCc = Get32(h + 80), bits = Get32(h + 84);
    uint32_t caps2 = Get32(h + 108);
    if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide) return Result::InvalidData;
    // Cube maps and volumes hold more than one image per level, which the single chain below
    // cannot represent.
    if (caps2 & (Caps2Cubemap | Caps2Volume)) return Result::InvalidData;
    uint32_t format = FmtUnknown;
    if (pfFlags & PfFourCc) {
        if (fourCc == FmtDXT1 || fourCc == FmtDXT3) format = fourCc;
    } else {
        for (const MaskedFormat& m : MaskedFormats) {
            // The alpha mask counts only when the alpha flag is set, so leftover bits in that
            // field do not stop a match with an X format.
            bool alpha = (pfFlags & PfAlphaPixels) != 0;
            if ((pfFlags & (PfRgb | PfLuminance)) == (m.flags & (PfRgb | PfLuminance)) && bits == m.bits &&
                Get32(h + 88) == m.r && Get32(h + 92) == m.g && Get32(h + 96) == m.b &&
                (alpha ? Get32(h + 100) : 0) == m.a)
                format = m.format;
        }
    }
    if (format == FmtUnknown) return Result::InvalidData;
    // A missing flag or a zero count both mean just the top level.
    uint32_t count = (flags & DdsFlagsMipCount) && mips > 0 ? mips : 1;
    // Bounds the loop below by the real chain length, whatever count the header claims.
    if (count > FullChain(width, height)) return Result::InvalidData;
    size_t offset = 128;
    uint32_t w = width, hgt = height;
    for (uint32_t i = 0; i < count; ++i) {
        size_t bytes = LevelBytes(format, w, hgt);
        // offset starts at 128 and grows only by amounts that passed this test, so it never passes
        // size and the subtraction cannot wrap.
        if (bytes > size - offset) {
            out = DdsFile{};
            return Result::InvalidData;
        }
        out.levels.emplace_back(data + offset, data + offset + bytes);
        offset += bytes;
        w = std::max(1u, w / 2);
        hgt = std::max(1u, hgt / 2);
    }
    out.format = format;
    out.width = width;
    out.height = height;
    return Result::Ok;
}

// All checks come before the first byte is written, so out is empty whenever the result is false.
bool WriteDds(const DdsFile& file, std::vector<uint8_t>& out) {
    out.clear();
    if (file.width == 0 || file.height == 0 || file.levels.empty() || file.levels.size() > MaxMipLevels) return false;
    const MaskedFormat* masked = nullptr;
    for (const MaskedFormat& m : MaskedFormats)
        if (m.format == file.format) masked = &m;
    if (!masked && !IsCompressed(file.format)) return false;
    uint32_t w = file.width, h = file.height;
    for (const auto& level : file.levels) {
        // Levels must be tightly packed and follow the halving rule exactly, because the file
        // stores no offsets and a reader derives them from these sizes.
        if (level.size() != LevelBytes(file.format, w, h)) return false;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    uint32_t count = static_cast<uint32_t>(file.levels.size());
    Put32(out, DdsMagic);
    Put32(out, DdsHeaderSize);
    uint32_t flags = DdsFlagsCaps | DdsFlagsHeight | DdsFlagsWidth | DdsFlagsPixelFormat |
                     (count > 1 ? DdsFlagsMipCount : 0) |
                     (IsCompressed(file.format) ? DdsFlagsLinearSize : DdsFlagsPitch);
    Put32(out, flags);
    Put32(out, file.height);
    Put32(out, file.width);
    // Compressed files state the size of the whole top level here, others the bytes in one row,
    // matching the flag chosen above.
    Put32(out, IsCompressed(file.format) ? LevelBytes(file.format, file.width, file.height)
                                         : RowBytes(file.format, file.width));
    Put32(out, 0);                       // depth
    // A single level is written as count 0 without the mip flag, which ReadDds takes as 1.
    Put32(out, count > 1 ? count : 0);
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    // With this size word both branches below fill the 32-byte pixel format block: seven more
    // words each. The header then comes to 18 + 8 + 5 = 31 words, or 124 bytes.
    Put32(out, 32);
    if (masked) {
        Put32(out, masked->flags);
        Put32(out, 0);
        Put32(out, masked->bits);
        Put32(out, masked->r);
        Put32(out, masked->g);
        Put32(out, masked->b);
        Put32(out, masked->a);
    } else {
        Put32(out, PfFourCc);
        Put32(out, file.format);
        for (int i = 0; i < 5; ++i) Put32(out, 0);
    }
    Put32(out, CapsTexture | (count > 1 ? CapsComplex | CapsMipmap : 0));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (const auto& level : file.levels) out.insert(out.end(), level.begin(), level.end());
    return true;
}

// ---- textures ----

Result CreateTextureChecked(Device& device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, int pool, std::unique_ptr<Texture>& out) {
    // Adjusts the request to what the device can take before creating the texture, so the result
    // may differ in size and level count from what was asked.
    out.reset();
    if (width == 0 || height == 0) return Result::InvalidCall;
    if (format == FmtUnknown) format = FmtX8R8G8B8;
    Caps caps = device.GetCaps();
    // A zero in the caps is taken as no stated limit and replaced by MaxImageSide.
    uint32_t maxW = caps.maxTextureWidth ? caps.maxTextureWidth : MaxImageSide;
    uint32_t maxH = caps.maxTextureHeight ? caps.maxTextureHeight : MaxImageSide;
    // Both sides are halved together to keep the proportions: 4096x1024 under a limit of 2048
    // becomes 2048x512.
    while (width > maxW || height > maxH) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    if (IsCompressed(format)) {  // compressed levels need whole blocks at the top
        // Rounds up to a multiple of four, so 5 becomes 8 and 2 becomes 4. This comes before the
        // chain length is worked out, which depends on the final sides.
        width = std::max(4u, (width + 3) & ~3u);
        height = std::max(4u, (height + 3) & ~3u);
    }
    uint32_t full = FullChain(width, height);
    // Zero asks for the full chain, and a larger request is cut down to it.
    if (levels == 0 || levels > full) levels = full;
    return device.CreateTexture(width, height, levels, usage, format, pool, out);
}

// Runs in three steps: decode the source, create the texture, then fill its levels from the top
// down. Data without the DDS magic is tried as JPEG.
Result CreateTextureFromMemory(Device& device, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                               uint32_t levels, uint32_t usage, uint32_t format, int pool,
                               std::unique_ptr<Texture>& out, ImageInfo* info) {
    out.reset();
    DdsFile dds;
    Image top;
    bool isDds = size >= 4 && Get32(data) == DdsMagic;
    if (isDds) {
        if (Result r = ReadDds(data, size, dds); r != Result::Ok) return r;
    } else {
        if (Result r = DecodeJpeg(data, size, top); r != Result::Ok) return r;
    }
    uint32_t srcW = isDds ? dds.width : top.width, srcH = isDds ? dds.height : top.height;
    uint32_t srcFormat = isDds ? dds.format : FmtX8R8G8B8;
    // Describes the source, not the texture, and is filled in before creation, so it is set even
    // if a later step fails.
    if (info) *info = ImageInfo{srcW, srcH, isDds ? uint32_t(dds.levels.size()) : 1u, srcFormat};
    // A zero side means the source side rounded up to a power of two, so by default such an image
    // may be enlarged.
    if (width == 0) width = NextPowerOfTwo(srcW);
    if (height == 0) height = NextPowerOfTwo(srcH);
    if (format == FmtUnknown) format = srcFormat;
    if (Result r = CreateTextureChecked(device, width, height, levels, usage, format, pool, out); r != Result::Ok)
        return r;

    // The top level is decoded even if its bytes will be copied as they are, because resizing
    // starts from it when the sizes differ.
    if (isDds && !DecodeLevel(dds.format, srcW, srcH, dds.levels[0], top)) {
        out.reset();
        return Result::InvalidData;
    }
    Image current;
    for (uint32_t level = 0; level < out->GetLevelCount(); ++level) {
        SurfaceDesc desc;
        // Sizes and format are read back from the texture, since creation may have adjusted the
        // request.
        out->GetLevelDesc(level, desc);
        // A level the file holds at this size is taken from the file; the others are made by box filtering.
        uint32_t fileW = std::max(1u, srcW >> level), fileH = std::max(1u, srcH >> level);
        // A 256x256 file with three levels fills levels 0 to 2 of a full chain of that size; level
        // 3 is then filtered from level 2.
        bool fromFile = isDds && level < dds.levels.size() && fileW == desc.width && fileH == desc.height;
        // Decoded even when the bytes are copied below, because current is the source for the next
        // level.
        if (fromFile) DecodeLevel(dds.format, fileW, fileH, dds.levels[level], current);
        else current = ResizeImage(level == 0 ? top : current, desc.width, desc.height);
        std::vector<uint8_t> bytes;
        // Equal formats copy the stored bytes, which avoids a second lossy pass for compressed
        // data.
        if (fromFile && dds.format == desc.format) bytes = dds.levels[level];
        else if (!EncodeLevel(desc.format, current, bytes)) {
            out.reset();
            return Result::InvalidCall;
        }
        LockedRect lr;
        if (out->LockRect(level, lr, nullptr, 0) != Result::Ok) continue;  // a level that cannot be locked stays
        uint32_t row = RowBytes(desc.format, desc.width), rows = RowCount(desc.format, desc.height);
        // Copied row by row because the locked pitch can differ from the packed row size.
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(lr.bits + size_t(y) * lr.pitch, bytes.data() + size_t(y) * row, row);
        out->UnlockRect(level);
    }
    return Result::Ok;
}

// A file that is missing, unreadable or too large gives InvalidData, the same as one with bad
// contents. In that case info is not written.
Result CreateTextureFromFile(Device& device, std::string_view path, uint32_t width, uint32_t height,
                             uint32_t levels, uint32_t usage, uint32_t format, int pool,
                             std::unique_ptr<Texture>& out, ImageInfo* info) {
    out.reset();
    std::vector<uint8_t> data;
    if (!ReadBoundedFile(path, data)) return Result::InvalidData;
    return CreateTextureFromMemory(device, data.data(), data.size(), width, height, levels, usage, format, pool,
                                   out, info);
}

// Gathers all levels in memory and encodes them before touching the disk, so a failed lock leaves
// an existing file as it was. Unknown is returned when the write itself fails.
Result SaveTextureToFile(std::string_view path, Texture& texture) {
    DdsFile file;
    SurfaceDesc desc;
    if (texture.GetLevelDesc(0, desc) != Result::Ok) return Result::InvalidCall;
    file.format = desc.format;
    file.width = desc.width;
    file.height = desc.height;
    // The format is checked before any level is locked, against the same table WriteDds uses.
    bool writable = IsCompressed(desc.format);
    for (const MaskedFormat& m : MaskedFormats) writable = writable || m.format == desc.format;
    if (!writable) return Result::InvalidCall;
    // Stops at MaxMipLevels because WriteDds refuses a longer chain.
    for (uint32_t level = 0; level < texture.GetLevelCount() && level < MaxMipLevels; ++level) {
        texture.GetLevelDesc(level, desc);
        LockedRect lr;
        if (Result r = texture.LockRect(level, lr, nullptr, LockReadOnly); r != Result::Ok) return r;
        uint32_t row = RowBytes(desc.format, desc.width), rows = RowCount(desc.format, desc.height);
        std::vector<uint8_t> bytes(size_t(row) * rows);
        // Drops any padding in the pitch, since WriteDds requires packed levels of the exact size.
        for (uint32_t y = 0; y < rows; ++y) std::memcpy(bytes.data() + size_t(y) * row, lr.bits + size_t(y) * lr.pitch, row);
        texture.UnlockRect(level);
        file.levels.push_back(std::move(bytes));
    }
    std::vector<uint8_t> out;
    if (!WriteDds(file, out)) return Result::InvalidCall;
    return platform::AtomicWriteFile(path, out.data(), out.size()) ? Result::Ok : Result::Unknown;
}

// The pixels come back as packed colours whatever the surface format, and EncodeBmp then checks
// their number against the sides. Alpha is lost in the BMP.
Result SaveSurfaceToFile(std::string_view path, Surface& surface) {
    Image image;
    SurfaceDesc desc = surface.GetDesc();
    if (Result r = surface.ReadPixels(image.argb); r != Result::Ok) return r;
    image.width = desc.width;
    image.height = desc.height;
    std::vector<uint8_t> bmp;
    if (!EncodeBmp(image, bmp)) return Result::InvalidCall;
    return platform::AtomicWriteFile(path, bmp.data(), bmp.size()) ? Result::Ok : Result::Unknown;
}

}  // namespace gfx
