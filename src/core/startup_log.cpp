/*
 * Appends time-stamped lines to a text file and keeps the log's name and on/off flag in
 * gStartupLog. The other logging calls all end in LogStep, which looks up the path anew for each
 * line, so a name set later takes effect from the next line. StartLog also routes message box
 * lines here through a hook. LogStep itself does not look at the logging flag.
 */
#include "core/startup_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/text_utils.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/message_box.h"

StartupLog gStartupLog;

namespace {

constexpr char VersionLine[] = "Korvane : 0.6E";

// Adapts LogStep to the hook's signature; a failed write goes unreported.
void LogBoxLine(const char* line) { LogStep(line); }

}  // namespace

void ResetStartupLog() {
    gStartupLog = StartupLog{};
    platform::SetMessageBoxLogHook(nullptr);
}

void FormatLogTime(const platform::DateTime& time, char* out) {
    // The fields of the C library's asctime text (characters 5 to 20), with its English month names whatever
    // the locale; out-of-range fields are clamped so the prefix always keeps its width.
    static constexpr char Months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = std::clamp(time.month, 1, 12);
    // The widths add up to 16 characters plus the zero: 5 March, 9:07:02 gives "Mar  5 09:07:02 ".
    // Second 60 is let through for a leap second.
    std::snprintf(out, 17, "%.3s%3d %.2d:%.2d:%.2d ", Months[month - 1], std::clamp(time.day, 1, 31),
                  std::clamp(time.hour, 0, 23), std::clamp(time.minute, 0, 59), std::clamp(time.second, 0, 60));
}

void StartLog() {
    gStartupLog.logging = true;
    platform::DeletePath(DefaultLogFileName);
    platform::SetMessageBoxLogHook(LogBoxLine);
}

void LogVersion() { LogStep(VersionLine); }

bool LogStep(const char* text) {
    FILE* f = std::fopen(LogFilePath(), "a");
    if (!f) return false;
    char prefix[17];
    FormatLogTime(platform::GetLocalTime(), prefix);
    char line[MaxLogTextLength + 1];
    // Colour escapes are removed before the cut, so they do not use up the 128 characters. A null
    // text logs an empty line.
    CopyTextNoColours(line, text ? text : "", sizeof line);
    bool ok = std::fprintf(f, "%s%s\n", prefix, line) > 0;
    // Output is buffered, so a full disk may show up only when the file is closed.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool LogFormat(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Cuts at 255 characters; LogStep then cuts again to its own limit.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return LogStep(text);
}

void ShowError(const char* text) {
    if (gStartupLog.logging) LogStep(text);
    platform::ShowErrorBox(text, nullptr, gStartupLog.logging);
}

bool SetLogFileName(const char* name) {
    if (!name || !*name) {
        gStartupLog.fileName[0] = 0;
        return true;
    }
    if (!platform::IsSafeName(name, LogFileNameSize)) return false;
    CopyFixedText(gStartupLog.fileName, name, LogFileNameSize);
    return true;
}

const char* LogFilePath() { return gStartupLog.fileName[0] ? gStartupLog.fileName : DefaultLogFileName; }

bool IsMessageLogging() { return gStartupLog.fileName[0] != 0; }
