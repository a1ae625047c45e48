/*
 * Decodes UTF-8 text into code points and encodes single code points as the one or two bytes of a
 * Windows code page. The two steps are independent, so a string is decoded first and its code
 * points are then encoded one at a time. Nothing is kept between calls: the iconv descriptor is
 * opened and closed within each encoding.
 */
#include "platform/system/code_page.h"

#include <iconv.h>

#include <cstdio>

namespace platform {
namespace {

constexpr int KnownCodePages[] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};

uint32_t Replacement() { return 0xFFFD; }

}  // namespace

bool IsKnownCodePage(int codePage) {
    for (int cp : KnownCodePages) {
        if (cp == codePage) return true;
    }
    return false;
}

int DecodeUtf8(std::string_view s, uint32_t* out, int max) {
    int count = 0;
    size_t i = 0;
    while (i < s.size() && count < max) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is malformed.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            uint8_t c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms and surrogates are not characters.
        constexpr uint32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
        // ok comes first because extra is -1 for a bad lead byte and must not index the table. C0
        // 80 decodes to 0, below 0x80, and is refused.
        if (ok && (cp < Smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out[count++] = cp;
            i += static_cast<size_t>(extra) + 1;
        } else {
            out[count++] = Replacement();
            // Skips one byte only, so the bytes after a bad lead are read again: E2 41 gives
            // U+FFFD and then 'A'.
            ++i;
        }
    }
    return count;
}

int EncodeInCodePage(uint32_t codePoint, int codePage, uint8_t out[2]) {
    if (!IsKnownCodePage(codePage) || codePoint == 0 || codePoint > 0x10FFFF) return 0;
    if (codePoint < 0x80) {
        out[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    char name[16];
    std::snprintf(name, sizeof name, "CP%d", codePage);
    iconv_t cd = iconv_open(name, "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    uint8_t in[4] = {static_cast<uint8_t>(codePoint), static_cast<uint8_t>(codePoint >> 8),
                     static_cast<uint8_t>(codePoint >> 16), 0};
    char* inPtr = reinterpret_cast<char*>(in);
    size_t inLeft = sizeof in;
    char buffer[8];
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    size_t written = sizeof buffer - outLeft;
    // A positive result from iconv counts characters converted irreversibly, so an approximate
    // substitute is refused just like an error.
    if (r == static_cast<size_t>(-1) || r != 0 || written == 0 || written > 2) return 0;
    out[0] = static_cast<uint8_t>(buffer[0]);
    if (written == 2) out[1] = static_cast<uint8_t>(buffer[1]);
    return static_cast<int>(written);
}

}  // namespace platform
