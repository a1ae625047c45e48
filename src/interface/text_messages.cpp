/*
 * Passes each message to the installed hook or, when none is set, writes its texts to stderr,
 * separated by a blank.
 */
#include "interface/text_messages.h"

#include <cstdio>

#include "interface/text_backend.h"

TextMessageHook gTextMessageHook = nullptr;
TextBackend* gTextBackend = nullptr;

void ReportTextMessage(TextMessageKind kind, const char* first, const char* second) {
    if (gTextMessageHook) {
        gTextMessageHook(kind, first, second);
        return;
    }
    std::fprintf(stderr, "%s%s%s\n", first ? first : "", second ? " " : "", second ? second : "");
}
