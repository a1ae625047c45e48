// Message lines from every floor of the program. A line names its kind; the one sink, installed by the interface
// at start-up, gives each kind its colour and sound and puts the line in the message list or the log. Until a sink
// is installed (tests, tools, the first moments of start-up) lines go nowhere; only the text code's reports go to
// stderr.
#pragma once

enum class MessageKind : int {
    Line,        // a message line in the notice colour
    Notice,      // a message line with the notice sound
    Error,       // a line in the error colour with the error sound
    Failure,     // a line in the error colour, silent
    Alarm,       // a red line, silent
    Highlight,   // a light yellow line
    Hint,        // a light blue line
    Bright,      // a white line
    NetReport,   // a line shown only while network messages are switched on
    MessageBox,  // asked for as a message box over the current screen; shown as a line
    Log,         // the program's log only
};

using MessageSink = void (*)(MessageKind kind, const char* text);
extern MessageSink gMessageSink;  // for the whole run once the interface installs it; tests put recorders here

// Formats the line and hands it to the sink; nothing happens while none is installed.
void ShowMessageLine(MessageKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The font and text code's reports: first and second joined by a blank and cut to a message line. With no sink
// installed they go to stderr, so a font that fails before the interface is up still says why.
void ReportTextMessage(MessageKind kind, const char* first, const char* second = nullptr);
