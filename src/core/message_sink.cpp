// The message sink slot and the two ways of handing it a line.
#include "core/message_sink.h"

#include <cstdarg>
#include <cstdio>

MessageSink gMessageSink = nullptr;

namespace {

constexpr int TextReportSize = 128;  // a message line holds 127 characters

}  // namespace

void ShowMessageLine(MessageKind kind, const char* format, ...) {
    if (!gMessageSink) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gMessageSink(kind, text);
}

void ReportTextMessage(MessageKind kind, const char* first, const char* second) {
    if (!gMessageSink) {
        std::fprintf(stderr, "%s%s%s\n", first ? first : "", second ? " " : "", second ? second : "");
        return;
    }
    char line[TextReportSize];
    if (second)
        std::snprintf(line, sizeof line, "%s %s", first ? first : "", second);
    else
        std::snprintf(line, sizeof line, "%s", first ? first : "");
    gMessageSink(kind, line);
}
