// The start-up log: a plain text file of the start-up and shut-down steps and of technical messages, which a
// user can send in when the program fails to start. It is "deb.log" in the program folder unless a log file
// name is set; while one is set the message list also appends its lines to that file.
// Every line is opened, appended and closed on its own, so the log is complete even when the program dies.
// A line is the local time as "Mmm dd hh:mm:ss " followed by the text without colour escapes, cut to 128
// characters.
#pragma once

#include "platform/system/clock.h"

constexpr char DefaultLogFileName[] = "deb.log";
constexpr int LogFileNameSize = 32;    // with its terminating zero
constexpr int MaxLogTextLength = 128;  // characters of one line's text

// From the start of the program to its end.
struct StartupLog {
    char fileName[LogFileNameSize] = {};  // empty: "deb.log" and no message logging
    bool logging = false;                 // set by StartLog; only ShowError reads it
};
extern StartupLog gStartupLog;
void ResetStartupLog();  // also removes the log hook of the message boxes

// Sets the logging flag and deletes "deb.log" (always that name).
void StartLog();
// Appends "Korvane : 0.6E".
void LogVersion();
// Appends one line to the log file; false, writing nothing, when the file cannot be opened.
bool LogStep(const char* text);
// Formats into 256 characters and logs the result.
bool LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs the text when logging is on, then shows it in an error box with the default caption.
void ShowError(const char* text);

// Sets the log file name. Only a plain file name that fits the field is accepted (the file stays in the
// program folder); an empty name goes back to "deb.log". False, changing nothing, for any other name.
bool SetLogFileName(const char* name);
const char* LogFilePath();  // the name in use
bool IsMessageLogging();    // a log file name is set

// The 16-character time prefix of a log line for the given local time; out holds 17 bytes.
void FormatLogTime(const platform::DateTime& time, char* out);
