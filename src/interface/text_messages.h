// Message lines raised by the font, text and translation code. They go to the message list once it is wired
// in; until then (and in tests) the installed hook sees them.
#pragma once

#include <cstdint>

enum class TextMessageKind { Error, Notice, Warning, Log };

using TextMessageHook = void (*)(TextMessageKind kind, const char* first, const char* second);
extern TextMessageHook gTextMessageHook;  // nullptr: messages go to stderr

void ReportTextMessage(TextMessageKind kind, const char* first, const char* second = nullptr);
