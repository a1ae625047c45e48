// The dedicated-host console: title, session status, host name, the connected drivers, the command entry line
// and the latest message lines. What it shows is built as rows from the program's state (a pure step), then
// drawn by an output: the terminal's full screen, plain lines when stdout is no terminal, or nothing.
// Repaints are coalesced: 120 ms after the last change, and never later than 240 ms after the first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int ConsoleEntrySize = 64;
constexpr const char* ConsoleNoticeText = "Type a command and press Enter: /help lists the host commands";
constexpr uint32_t ConsoleLateDelayMs = 120;
constexpr uint32_t ConsoleEarlyLimitMs = 240;
constexpr int ConsoleNameRowCount = 12;   // per column; two columns
constexpr int ConsoleFirstNameRow = 7;
constexpr int ConsoleSecondColumnX = 100;  // pixels
constexpr int ConsoleEntryRow = 20;
constexpr int ConsoleFirstMessageRow = 22;
constexpr int ConsoleEndRow = 30;          // message rows end before this one
constexpr int ConsoleRowPitch = 12;        // pixels: the console font's 11 plus 1
constexpr uint32_t ConsoleWhite = 0xFFFFFF;
constexpr uint32_t ConsoleGrey = 0xC8C8C8;
constexpr uint32_t ConsoleBackground = 0x404040;

enum ConsoleStatus : int { ConsoleOffLine = 0, ConsoleOnLine = 1, ConsoleInGame = 2 };

// One text of the console at a row (and pixel column). Texts are the program's escaped 8-bit texts.
struct ConsoleRow {
    int row = 0;
    int x = 0;
    uint32_t colour = ConsoleWhite;
    std::string text;
    int codePage = 0;
    int cursor = -1;  // byte position of the entry cursor in text, or -1
};

struct ConsoleMessage {
    std::string text;
    uint32_t colour = ConsoleWhite;
    int codePage = 0;
    int sequence = 0;  // the message list's line sequence
};

// What the console shows, taken from the program's state.
struct ConsoleSnapshot {
    bool dedicated = false;
    int status = ConsoleOffLine;
    std::string trackCode;
    std::string hostName;
    std::vector<std::string> names;  // connections in table order: player names, or user names when toggled
    std::string entry;               // the entry line's text
    int entryCursor = 0;
    std::vector<ConsoleMessage> messages;  // current message lines, oldest first
};

std::vector<ConsoleRow> BuildConsoleRows(const ConsoleSnapshot& snapshot);
ConsoleSnapshot TakeConsoleSnapshot();

// Where the rows go.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual void Paint(const std::vector<ConsoleRow>& rows, const ConsoleSnapshot& snapshot) = 0;
    // Message lines up to this sequence are not to be shown (the screen's filler lines).
    virtual void SkipMessagesUpTo(int /*sequence*/) {}
};
// The whole console drawn on the terminal's alternate screen with colours.
std::unique_ptr<ConsoleOutput> MakeTerminalScreenOutput();
// What the screen shows as plain lines (stdout is a file or a pipe): the rows above the entry line as they
// change, then each new message line once, without the screen's filler lines.
std::unique_ptr<ConsoleOutput> MakeLineOutput();

// The texts of a row for a terminal: colour escapes become 24-bit colour sequences, code-page bytes become
// UTF-8. At most maxColumns characters; a cursor at cursorByte is shown inverted; a cursorByte of -2 gives the
// plain characters without any colour.
std::string ConsoleTextForTerminal(const std::string& text, int codePage, uint32_t colour, int maxColumns,
                                   int cursorByte = -1);

struct HostConsoleState {
    bool inputOn = false;
    uint32_t messagesChanged = 0, playersChanged = 0, connectionsChanged = 0;
    bool pending = false;
    uint32_t lateDeadline = 0, earlyLimit = 0;
    bool userNames = false;  // the "names" toggle
    std::string shown;       // what the last paint showed, to notice changes nobody flagged
    std::unique_ptr<ConsoleOutput> output;
    int paints = 0;
};
extern HostConsoleState gConsole;

void MarkConsolePlayersChanged();
void MarkConsoleConnectionsChanged();

// The output follows stdout: the terminal screen when it is a terminal, plain lines otherwise.
void InitHostConsole();
void InitHostConsole(std::unique_ptr<ConsoleOutput> output);
void UpdateHostConsole();
void PaintHostConsole();
int HostConsoleKey(int key);
void ExecuteConsoleLine();
void RebaseConsoleTimers(uint32_t t);
void ReleaseConsoleOutput();

// Bytes typed on the terminal, turned into the keys HostConsoleKey takes: Enter 13, Escape 27, Backspace 8,
// the arrow, home, end and delete keys, and characters in the keyboard's code page. Keeps a partial escape
// sequence or UTF-8 character for the next call.
class TerminalKeyDecoder {
public:
    // Calls key for each key; an Escape alone is only known when no sequence follows in the same read.
    template <typename F>
    void Feed(const char* bytes, int count, F&& key) {
        for (int i = 0; i < count; ++i) Byte(static_cast<unsigned char>(bytes[i]), key);
        if (pending_.size() == 1 && pending_[0] == 0x1B) {
            pending_.clear();
            key(27);
        }
    }

private:
    template <typename F>
    void Byte(unsigned char c, F& key) {
        int out[4];
        int n = Take(c, out);
        for (int i = 0; i < n; ++i) key(out[i]);
    }
    int Take(unsigned char c, int* out);  // keys completed by this byte
    std::string pending_;
    bool lastWasReturn_ = false;
};
