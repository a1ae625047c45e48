/*
 * These tests cover the path between picture files, encoded texel levels and textures. The early
 * ones work on memory: a generated picture is encoded, written or damaged, then read back, and the
 * result is compared exactly where the format stores the values exactly and within a tolerance
 * where it rounds them. The last test runs the same steps through a null device, from JPEG bytes
 * to a texture, out to a DDS file and back. Gradient and MakeJpeg build the inputs, so no picture
 * files are needed beside the tests. On refused input the readers must return InvalidData and also
 * leave their output empty.
 */
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>

#include "platform/gfx/image_files.h"
#include "platform/gfx/null_device.h"
#include "platform/gfx/texel_convert.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"

namespace gfx {
namespace {

// Red rises with x and green with y while blue stays at 0x40, so neighbouring pixels differ. With
// alpha set, pixels where x + y is even get alpha 0 and the others 255, which is a pattern that
// one-bit alpha can hold.
Image Gradient(uint32_t w, uint32_t h, bool alpha = false) {
    Image im;
    im.width = w;
    im.height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t a = alpha ? ((x + y) % 2 ? 255u : 0u) : 255u;
            // Dividing by the last index makes the ramp end at 255: a width of 3 gives reds 0, 127
            // and 255. A side of one pixel has last index 0, so 1 is used instead to avoid a
            // division by zero.
            im.argb.push_back(a << 24 | (x * 255 / (w > 1 ? w - 1 : 1)) << 16 | (y * 255 / (h > 1 ? h - 1 : 1)) << 8 | 0x40);
        }
    return im;
}

// The stb writer hands over its output in pieces, so each call appends to the vector behind ctx
// and must not replace what is there.
void Collect(void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// One colour throughout keeps JPEG loss small and makes the position of a sampled pixel
// unimportant. The rows are packed without padding, three bytes per pixel in R, G, B order, as the
// writer expects for 3 components.
std::vector<uint8_t> MakeJpeg(uint32_t w, uint32_t h, uint32_t colour) {
    std::vector<uint8_t> rgb;
    for (uint32_t i = 0; i < w * h; ++i) {
        rgb.push_back(uint8_t(colour >> 16));
        rgb.push_back(uint8_t(colour >> 8));
        rgb.push_back(uint8_t(colour));
    }
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(Collect, &out, int(w), int(h), 3, rgb.data(), 95);
    return out;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }

TEST(ImageFiles, DdsRoundTripKeepsEveryLevelExactly) {
    const uint32_t formats[] = {FmtR5G6B5, FmtA1R5G5B5, FmtX1R5G5B5, FmtA4R4G4B4, FmtA8R8G8B8, FmtX8R8G8B8, FmtL8,
                                FmtDXT1, FmtDXT3};
    for (uint32_t format : formats) {
        DdsFile file;
        file.format = format;
        file.width = 16;
        file.height = 8;
        Image level = Gradient(16, 8, true);
        // 16x8 halves through 8x4, 4x2 and 2x1 to 1x1, which makes five levels. The last three are
        // smaller than a DXT block in at least one direction, so partly filled blocks are covered
        // too.
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(EncodeLevel(format, level, bytes));
            file.levels.push_back(bytes);
            level = HalveImage(level);
        }
        std::vector<uint8_t> out;
        ASSERT_TRUE(WriteDds(file, out)) << format;
        DdsFile back;
        ASSERT_EQ(ReadDds(out.data(), out.size(), back), Result::Ok) << format;
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.width, 16u);
        EXPECT_EQ(back.height, 8u);
        // The encoded bytes are compared, not pixels, so the equality can be exact even for the
        // DXT formats: their loss happened in EncodeLevel, before the file was written.
        EXPECT_EQ(back.levels, file.levels) << format;
    }
}

TEST(ImageFiles, CorruptOrOversizeDdsIsRefused) {
    DdsFile file;
    file.format = FmtDXT1;
    file.width = file.height = 8;
    // DXT1 takes 8 bytes per 4x4 block, so 8x8 needs four blocks (32 bytes) and 4x4 needs one (8
    // bytes). The chain stops at 4x4, so a file without its smallest levels has to be accepted.
    file.levels = {std::vector<uint8_t>(32, 0x11), std::vector<uint8_t>(8, 0x22)};
    std::vector<uint8_t> good;
    ASSERT_TRUE(WriteDds(file, good));
    // Overwrites four bytes in a fresh copy of the good file, so a case carries just one defect.
    // Offsets count from the start of the file, including the 4-byte magic: the header size is at
    // 4, height at 12 and width at 16.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> v = good;
        std::memcpy(v.data() + offset, &value, 4);
        return v;
    };
    struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"bad magic", patched(0, 0x12345678)},
        {"bad header size", patched(4, 100)},
        {"huge height", patched(12, 65536)},
        {"zero width", patched(16, 0)},
        {"too many levels", patched(28, 40)},
        {"unknown fourcc", patched(84, 0x35545844)},
        {"cube map", patched(112, 0x200)},
    };
    for (const Case& c : cases) {
        DdsFile out;
        EXPECT_EQ(ReadDds(c.bytes.data(), c.bytes.size(), out), Result::InvalidData) << c.what;
        EXPECT_TRUE(out.levels.empty()) << c.what;
    }
    // The undamaged bytes must still load; otherwise the refusals above could come from a fault
    // common to all the cases.
    DdsFile ok;
    EXPECT_EQ(ReadDds(good.data(), good.size(), ok), Result::Ok);
}

TEST(ImageFiles, JpegDecodesAndBadOnesAreRefused) {
    std::vector<uint8_t> jpeg = MakeJpeg(24, 16, 0x3080C0);
    Image im;
    ASSERT_EQ(DecodeJpeg(jpeg.data(), jpeg.size(), im), Result::Ok);
    EXPECT_EQ(im.width, 24u);
    EXPECT_EQ(im.height, 16u);
    // Pixel 100 is x = 4, y = 4 in rows of 24. JPEG is lossy, hence the margin of 3, but it
    // carries no alpha, so the alpha must be exactly 255.
    EXPECT_NEAR(Channel(im.argb[100], 16), 0x30, 3);
    EXPECT_NEAR(Channel(im.argb[100], 8), 0x80, 3);
    EXPECT_NEAR(Channel(im.argb[100], 0), 0xC0, 3);
    EXPECT_EQ(im.argb[100] >> 24, 255u);

    // The frame header carries the size: make it claim 5000 x 5000.
    std::vector<uint8_t> huge = jpeg;
    bool patched = false;
    // FF C0 and FF C2 begin a baseline and a progressive frame header. After the marker come two
    // length bytes and one precision byte, so the height is at i + 5 and the width at i + 7, high
    // byte first: 5000 is stored as 0x13, 0x88. The loop bound keeps i + 8 inside the data.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = 5000 >> 8; huge[i + 6] = 5000 & 255;
            huge[i + 7] = 5000 >> 8; huge[i + 8] = 5000 & 255;
            patched = true;
            break;
        }
    ASSERT_TRUE(patched);
    // A larger picture cut half-way through its scan: the tables are whole, and the decoder only warns that the
    // data ended early (it would fill the rest with grey).
    const std::vector<uint8_t> large = MakeJpeg(256, 256, 0x3080C0);
    struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"oversize", huge},
        {"truncated", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40)},
        {"cut inside the scan", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 40)},
        {"cut half-way through a large scan", std::vector<uint8_t>(large.begin(), large.begin() + large.size() / 2)},
        // A Huffman table whose code counts pass 256 (the rest of the table runs past the end).
        {"overfull Huffman table", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0xFF}},
        {"not a jpeg", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        Image out;
        EXPECT_EQ(DecodeJpeg(c.bytes.data(), c.bytes.size(), out), Result::InvalidData) << c.what;
        // A refused picture must not leave partly decoded pixels behind, which matters most for
        // the cases cut inside the scan.
        EXPECT_TRUE(out.argb.empty()) << c.what;
    }
}

TEST(ImageFiles, DxtEncodingKeepsTransparencyAndAlpha) {
    // A grey ramp with alternating alpha 0 and 255: DXT1 keeps the ramp and makes the clear texels transparent.
    Image im{8, 8, {}};
    // The grey value peaks at 7 * 24 + 7 * 6 = 210, so multiplying by 0x010101 copies it into the
    // three colour channels without a carry between them.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            im.argb.push_back(((x + y) % 2 ? 0xFF000000u : 0u) | (x * 24 + y * 6) * 0x010101u);
    std::vector<uint8_t> bytes;
    Image back;
    ASSERT_TRUE(EncodeLevel(FmtDXT1, im, bytes));
    ASSERT_EQ(bytes.size(), 32u);
    ASSERT_TRUE(DecodeLevel(FmtDXT1, 8, 8, bytes, back));
    for (size_t i = 0; i < im.argb.size(); ++i) {
        if ((im.argb[i] >> 24) == 0) {
            EXPECT_EQ(back.argb[i], 0u) << i;  // transparent black
        } else {
            EXPECT_EQ(back.argb[i] >> 24, 255u) << i;
            // Within a 4x4 block the opaque greys span 78, from 6 to 84 above the block's first
            // texel. Two end colours and their midpoint then lie 39 apart, so a texel is about 20
            // from the nearest one, and the margin of 24 leaves room for 565 rounding.
            EXPECT_NEAR(Channel(back.argb[i], 16), Channel(im.argb[i], 16), 24) << i;  // three colours over the ramp
        }
    }
    // A uniform opaque block decodes to its colour within 565 precision and stays opaque.
    Image flat{4, 4, std::vector<uint32_t>(16, 0xFF808080u)};
    ASSERT_TRUE(EncodeLevel(FmtDXT1, flat, bytes));
    ASSERT_TRUE(DecodeLevel(FmtDXT1, 4, 4, bytes, back));
    for (uint32_t p : back.argb) {
        EXPECT_EQ(p >> 24, 255u);
        EXPECT_NEAR(Channel(p, 8), 0x80, 4);
    }
    Image ramp{4, 4, {}};
    // Alphas 0, 17, 34 up to 255 are the sixteen values that four bits give when widened by
    // repeating the digit. DXT3 stores four alpha bits per texel, so they must come back exactly,
    // while the red is still compared with a margin.
    for (uint32_t i = 0; i < 16; ++i) ramp.argb.push_back((i * 17) << 24 | 0x00FF0000u);
    ASSERT_TRUE(EncodeLevel(FmtDXT3, ramp, bytes));
    ASSERT_EQ(bytes.size(), 16u);
    ASSERT_TRUE(DecodeLevel(FmtDXT3, 4, 4, bytes, back));
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(back.argb[i] >> 24, i * 17) << i;
        EXPECT_NEAR(Channel(back.argb[i], 16), 255, 4);
    }
}

TEST(ImageFiles, PackedTexelsFollowTheFormatBits) {
    // The two A1R5G5B5 rows differ only in alpha, 0x80 against 0x7F, and fix the threshold at
    // which the single alpha bit is set. In the first row 0x80 >> 2 is 32 because green has six
    // bits there, one more than red and blue.
    struct Case { uint32_t format; uint32_t argb; uint32_t packed; } cases[] = {
        {FmtR5G6B5, 0xFFFF8040u, (0xFFu >> 3) << 11 | (0x80u >> 2) << 5 | (0x40u >> 3)},
        {FmtA1R5G5B5, 0x80FF0000u, 0x8000u | 0x1Fu << 10},
        {FmtA1R5G5B5, 0x7FFF0000u, 0x1Fu << 10},
        {FmtA4R4G4B4, 0xF0102030u, 0xFu << 12 | 0x1u << 8 | 0x2u << 4 | 0x3u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackTexel(c.format, c.argb), c.packed) << c.format;
        // UnpackTexel reads texels as they lie in memory, low byte first.
        uint8_t bytes[2] = {uint8_t(c.packed), uint8_t(c.packed >> 8)};
        uint32_t back = UnpackTexel(c.format, bytes);
        EXPECT_EQ(PackTexel(c.format, back), c.packed) << c.format;  // widening keeps the stored bits
    }
    uint8_t white[2] = {0xFF, 0xFF};
    // Full five- and six-bit channels must widen to 255, where a plain shift would give 248 and
    // 252. A format without alpha reads as opaque.
    EXPECT_EQ(UnpackTexel(FmtR5G6B5, white), 0xFFFFFFFFu);
}

TEST(ImageFiles, HalvingAndResizingAverageBoxes) {
    Image im{2, 2, {0xFF000000u, 0xFF0000FFu, 0x00000000u, 0xFF0000FFu}};
    Image half = HalveImage(im);
    ASSERT_EQ(half.width, 1u);
    ASSERT_EQ(half.argb.size(), 1u);
    // Adding 2 before dividing by 4 rounds to nearest: alpha is 767 / 4 = 191 and blue 512 / 4 =
    // 128. The clear pixel counts fully in the colour mean; weighting by alpha would give a blue
    // of 170.
    EXPECT_EQ(half.argb[0], uint32_t((3 * 255 + 2) / 4) << 24 | uint32_t((2 * 255 + 2) / 4));  // plain mean
    // The three source pixels have reds 0, 127 and 255. At width 6 each covers two columns, so
    // indices 0 and 1 match and 2 starts the next source pixel; index 6 is the start of the second
    // row.
    Image wide = ResizeImage(Gradient(3, 1), 6, 2);
    ASSERT_EQ(wide.argb.size(), 12u);
    EXPECT_EQ(wide.argb[0], wide.argb[1]);   // upsizing repeats source pixels
    EXPECT_EQ(wide.argb[0], wide.argb[6]);
    EXPECT_NE(wide.argb[1], wide.argb[2]);
    // A side already at 1 stays at 1, so only vertical pairs are averaged: (0 + 2) / 2 = 1 and (4
    // + 8) / 2 = 6.
    Image tall = HalveImage(Image{1, 4, {0xFF000000u, 0xFF000002u, 0xFF000004u, 0xFF000008u}});
    ASSERT_EQ(tall.width, 1u);
    ASSERT_EQ(tall.height, 2u);
    EXPECT_EQ(tall.argb[0] & 0xFF, 1u);
    EXPECT_EQ(tall.argb[1] & 0xFF, 6u);
}

TEST(ImageFiles, BmpHoldsThePixelsBottomUp) {
    Image im{2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}};
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(EncodeBmp(im, bmp));
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // A BMP stores the offset of its pixel data at byte 10, low byte first. The two low bytes are
    // enough for a file this small.
    uint32_t offset = bmp[10] | bmp[11] << 8;
    // First stored row is the bottom one (blue, white), bytes B, G, R.
    EXPECT_EQ(bmp[offset + 0], 0xFF);
    EXPECT_EQ(bmp[offset + 1], 0x00);
    EXPECT_EQ(bmp[offset + 2], 0x00);
    EXPECT_EQ(bmp[offset + 3], 0xFF);
    EXPECT_EQ(bmp[offset + 5], 0xFF);
}

TEST(ImageFiles, TexturesLoadFromFilesIntoTheAskedFormat) {
    auto system = CreateNullSystem();
    std::unique_ptr<Device> device;
    PresentParams pp;
    ASSERT_EQ(system->CreateDevice(0, 0, pp, device), Result::Ok);

    std::vector<uint8_t> jpeg = MakeJpeg(20, 12, 0x20A040);
    std::unique_ptr<Texture> tex;
    ImageInfo info;
    // Zero for the size and level count takes them from the picture: 20x12 is rounded up to 32x16,
    // and the chain runs down to 1x1. The info structure still reports the size of the source, not
    // that of the texture.
    ASSERT_EQ(CreateTextureFromMemory(*device, jpeg.data(), jpeg.size(), 0, 0, 0, 0, FmtDXT1, PoolManaged, tex, &info),
              Result::Ok);
    EXPECT_EQ(info.width, 20u);
    EXPECT_EQ(info.height, 12u);
    SurfaceDesc d;
    tex->GetLevelDesc(0, d);
    EXPECT_EQ(d.width, 32u);  // next power of two
    EXPECT_EQ(d.height, 16u);
    EXPECT_EQ(d.format, uint32_t(FmtDXT1));
    EXPECT_EQ(tex->GetLevelCount(), 6u);
    std::vector<uint32_t> px;
    // Level 5 is the 1x1 end of the chain 32x16, 16x8, 8x4, 4x2, 2x1, 1x1. Its colour shows that
    // the smaller levels were filled as well.
    ASSERT_EQ(tex->GetSurfaceLevel(5)->ReadPixels(px), Result::Ok);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_NEAR(Channel(px[0], 8), 0xA0, 8);

    // Saved as DDS and read back with all its levels, the bytes are those of the texture.
    TempDir dir;
    std::string path = platform::JoinPath(dir.Path(), "skin.dds");
    ASSERT_EQ(SaveTextureToFile(path, *tex), Result::Ok);
    std::unique_ptr<Texture> again;
    ASSERT_EQ(CreateTextureFromFile(*device, path, 0, 0, 0, 0, FmtDXT1, PoolManaged, again, &info), Result::Ok);
    EXPECT_EQ(info.levels, 6u);
    EXPECT_EQ(info.format, uint32_t(FmtDXT1));
    for (uint32_t level = 0; level < 6; ++level) {
        std::vector<uint32_t> a, b;
        tex->GetSurfaceLevel(level)->ReadPixels(a);
        again->GetSurfaceLevel(level)->ReadPixels(b);
        EXPECT_EQ(a, b) << level;
    }
    // Asked at a smaller size and as 565, it is converted.
    std::unique_ptr<Texture> small;
    ASSERT_EQ(CreateTextureFromFile(*device, path, 8, 8, 1, 0, FmtR5G6B5, PoolManaged, small), Result::Ok);
    small->GetLevelDesc(0, d);
    EXPECT_EQ(d.width, 8u);
    EXPECT_EQ(d.format, uint32_t(FmtR5G6B5));
    EXPECT_EQ(small->GetLevelCount(), 1u);

    EXPECT_EQ(CreateTextureFromFile(*device, platform::JoinPath(dir.Path(), "missing.dds"), 0, 0, 0, 0, FmtDXT1,
                                    PoolManaged, again),
              Result::InvalidData);
    // The pointer held a valid texture before the call, so a failed load must empty it and not
    // leave the old one in place.
    EXPECT_EQ(again, nullptr);

    ASSERT_EQ(device->Clear(ClearTarget, 0xFF123456u, 1.0f, 0), Result::Ok);
    std::string shot = platform::JoinPath(dir.Path(), "shot.bmp");
    ASSERT_EQ(SaveSurfaceToFile(shot, *device->GetBackBuffer()), Result::Ok);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(platform::ReadWholeFile(shot, bmp));
    uint32_t offset = bmp[10] | bmp[11] << 8;
    ASSERT_GT(bmp.size(), offset + 3);
    // The back buffer was cleared to a single colour, so the row order does not matter here and
    // the first stored pixel is 0x123456 as B, G, R.
    EXPECT_EQ(bmp[offset], 0x56);
    EXPECT_EQ(bmp[offset + 1], 0x34);
    EXPECT_EQ(bmp[offset + 2], 0x12);
}

}  // namespace
}  // namespace gfx
