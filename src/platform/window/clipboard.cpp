// Clipboard text through SDL, code pages through iconv.
#include "platform/window/clipboard.h"

#include <SDL.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/system/code_page.h"

namespace platform {

bool SetClipboardUtf8(const std::string& utf8) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

bool GetClipboardUtf8(std::string& utf8) {
    // Cleared first, so a failure leaves no old text behind.
    utf8.clear();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    utf8 = text;
    // SDL hands over an allocated copy, which must go back through SDL_free.
    SDL_free(text);
    // SDL also returns an empty string on an error, so empty counts as no text.
    return !utf8.empty();
}

bool CodePageToUtf8(std::string_view bytes, int codePage, std::string& utf8) {
    utf8.clear();
    if (!IsKnownCodePage(codePage)) return false;
    char name[16];
    // Code page 1252 becomes "CP1252", the name iconv knows it by.
    std::snprintf(name, sizeof name, "CP%d", codePage);
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv wants a pointer to non-const input, hence the copy.
    std::string in(bytes);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    while (inLeft > 0) {
        // The output is collected in pieces of up to 64 bytes. E2BIG only means that the piece is
        // full, and the loop goes on from where inPtr stopped.
        char out[64];
        char* outPtr = out;
        size_t outLeft = sizeof out;
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        utf8.append(out, static_cast<size_t>(outPtr - out));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the code page does not define: skip it and go on.
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return true;
}

void SetTextInputArea(int x, int y, int width, int height) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
}

}  // namespace platform
