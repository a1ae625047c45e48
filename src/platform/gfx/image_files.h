// Image files and the texture helpers built on them: JPEG decoding, DDS files of our own writing (DXT1, DXT3 and
// the uncompressed formats of the device), DXT compression, BMP screenshots, resizing and mip chains.
// Every decoder checks sizes and dimensions before it allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx_device.h"

namespace gfx {

constexpr uint32_t MaxImageSide = 4096;                 // the largest texture side the engine loads
constexpr size_t MaxImageFileBytes = 64u * 1024 * 1024;  // larger files are refused unread
constexpr uint32_t MaxMipLevels = 13;                   // a full chain of a 4096 side

// Pixels 0xAARRGGBB, top row first.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;
};

// JPEG bytes to pixels (alpha 255). InvalidData for anything else, for corrupt data and for a side above
// MaxImageSide.
Result DecodeJpeg(const uint8_t* data, size_t size, Image& out);

// A 24-bit BMP of the image.
bool EncodeBmp(const Image& image, std::vector<uint8_t>& out);

// Area-averaging resize to any size; a 2 x 2 box filter when halving.
Image ResizeImage(const Image& image, uint32_t width, uint32_t height);
// One mip step: each side halves (not below 1), 2 x 2 box average of all four channels.
Image HalveImage(const Image& image);

// A DDS file: a format of the device and the bytes of each level, rows packed without padding.
struct DdsFile {
    uint32_t format = FmtUnknown;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> levels;
};

Result ReadDds(const uint8_t* data, size_t size, DdsFile& out);
bool WriteDds(const DdsFile& file, std::vector<uint8_t>& out);
uint32_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);

// Pixels to the bytes of one level in a format (rows packed). DXT1 texels with alpha below 128 become
// transparent; DXT3 keeps 4 bits of alpha. False for unknown formats.
bool EncodeLevel(uint32_t format, const Image& image, std::vector<uint8_t>& out);
// The bytes of one level back to pixels.
bool DecodeLevel(uint32_t format, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes, Image& out);

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t format = FmtUnknown;
};

// A texture from a whole JPEG or DDS file in memory. width/height 0 take the file's size rounded up to a power
// of two; format FmtUnknown takes the file's (X8R8G8B8 for JPEG); levels 0 make the full chain. Levels a DDS file
// holds are used as they are; the others are made by halving. info gets the file's own description.
Result CreateTextureFromMemory(Device& device, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                               uint32_t levels, uint32_t usage, uint32_t format, int pool,
                               std::unique_ptr<Texture>& out, ImageInfo* info = nullptr);
// The same from a file (read whole, after a size check).
Result CreateTextureFromFile(Device& device, std::string_view path, uint32_t width, uint32_t height,
                             uint32_t levels, uint32_t usage, uint32_t format, int pool,
                             std::unique_ptr<Texture>& out, ImageInfo* info = nullptr);
// A texture with a checked size and format: FmtUnknown becomes X8R8G8B8, sides are clamped to the device's
// maximum, levels 0 make the full chain.
Result CreateTextureChecked(Device& device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, int pool, std::unique_ptr<Texture>& out);
// Writes every level as a DDS file, replacing the file only when the whole write succeeds.
Result SaveTextureToFile(std::string_view path, Texture& texture);
// Writes a surface (the back buffer for a screenshot) as a BMP file.
Result SaveSurfaceToFile(std::string_view path, Surface& surface);

}  // namespace gfx
