// The host's welcome text, read through the shared text reader.
#include "net/welcome_text.h"

#include <cstring>

#include "core/text_buffer.h"

WelcomeText gWelcome;

bool LoadWelcomeFile(const char* path) {
    gWelcome = WelcomeText{};
    if (!path || !LoadTextFile(path)) return false;
    std::strncpy(gWelcome.text, gTextBuffer.text, WelcomeTextSize - 1);
    FreeTextFile();
    return true;
}
