// Conversion of typed text into the 8-bit Windows code pages the program's texts use (1252, 1250, 1254, 1257,
// 932, 1251, 1253, 950, 936, 949). A character becomes one byte, or two (lead byte first) in the double-byte
// code pages.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Splits UTF-8 into code points; a malformed sequence yields U+FFFD for its first byte. Returns the count
// written (at most max).
int DecodeUtf8(std::string_view utf8, uint32_t* codePoints, int max);

// The character in the code page: 1 or 2 bytes in out, or 0 when the code page cannot hold it or is unknown.
int EncodeInCodePage(uint32_t codePoint, int codePage, uint8_t out[2]);

bool IsKnownCodePage(int codePage);

}  // namespace platform
