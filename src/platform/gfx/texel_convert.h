// Conversion between the device's texel formats and 0xAARRGGBB pixels, and DXT block decoding.
#pragma once

#include <cstdint>

namespace gfx {

// The packing of one texel of a 16-bit or 8-bit format from 0xAARRGGBB (alpha-less formats ignore alpha).
uint32_t PackTexel(uint32_t format, uint32_t argb);
// A texel of an uncompressed format read back as 0xAARRGGBB; formats without alpha read alpha 255,
// L8 reads as grey. Bits widen by repeating their high bits (31 -> 255).
uint32_t UnpackTexel(uint32_t format, const uint8_t* texel);

// One row of width texels to and from 0xAARRGGBB. False for compressed or unknown formats.
bool PackRow(uint32_t format, const uint32_t* argb, uint32_t width, uint8_t* out);
bool UnpackRow(uint32_t format, const uint8_t* row, uint32_t width, uint32_t* argb);

// Decodes one 4 x 4 block of DXT1 (8 bytes) or DXT3 (16 bytes) into 16 pixels, rows first.
void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]);
// Decodes a whole compressed level (pitch = bytes per row of blocks) into width x height pixels.
void DecodeDxtLevel(uint32_t format, const uint8_t* data, uint32_t pitch, uint32_t width, uint32_t height,
                    uint32_t* argb);

}  // namespace gfx
