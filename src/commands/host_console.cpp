// The dedicated-host console: its rows, its repaint schedule, its keys and its two terminal outputs.
#include "commands/host_console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "commands/commands_install.h"
#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/main_loop.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "platform/system/clock.h"
#include "platform/system/code_page.h"
#include "platform/system/terminal_console.h"
#include "platform/window/clipboard.h"
#include "race/game_session.h"

HostConsoleState gConsole;

namespace {

constexpr int PixelsPerColumn = 4;  // the second name column at 100 pixels lands 25 columns in

void AddRow(std::vector<ConsoleRow>& rows, int row, int x, uint32_t colour, std::string text, int codePage = 0,
            int cursor = -1) {
    rows.push_back({row, x, colour, std::move(text), codePage, cursor});
}

// The digest of what a repaint would change apart from the message lines and the entry line (which flag
// their own changes): a change here that nobody flagged still repaints.
std::string StateDigest(const ConsoleSnapshot& s) {
    std::string d = std::to_string(s.status) + '\n' + s.trackCode + '\n' + s.hostName + '\n';
    for (const std::string& n : s.names) d += n + '\n';
    return d;
}

uint32_t DigitColour(int digit) {
    return (digit & 1 ? 0xFF0000u : 0) | (digit & 2 ? 0xFF00u : 0) | (digit & 4 ? 0xFFu : 0);
}

std::string ColourSequence(uint32_t colour) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[38;2;%u;%u;%um", (colour >> 16) & 255, (colour >> 8) & 255, colour & 255);
    return text;
}

// One character (1 or 2 bytes) of a code page as UTF-8; "?" for a byte the code page cannot show.
std::string CharacterUtf8(const std::string& bytes, int codePage) {
    if (bytes.size() == 1 && uint8_t(bytes[0]) < 0x80) return bytes;
    std::string utf8;
    if (platform::CodePageToUtf8(bytes, WindowsCodePage(codePage), utf8) && !utf8.empty()) return utf8;
    return "?";
}

// The plain characters of an escaped text (no colours), as UTF-8, for the line output.
std::string PlainUtf8(const std::string& text, int codePage) {
    return ConsoleTextForTerminal(text, codePage, 0, 1 << 20, -2);
}

class TerminalScreenOutput : public ConsoleOutput {
public:
    TerminalScreenOutput() { platform::EnterTerminalScreen(); }
    void Paint(const std::vector<ConsoleRow>& rows, const ConsoleSnapshot&) override {
        int columns = 80, height = ConsoleEndRow;
        platform::GetTerminalSize(columns, height);
        char background[32];
        std::snprintf(background, sizeof background, "\x1b[48;2;%u;%u;%um", (ConsoleBackground >> 16) & 255,
                      (ConsoleBackground >> 8) & 255, ConsoleBackground & 255);
        std::string out = "\x1b[H";
        const int shown = std::min(height, ConsoleEndRow);
        for (int r = 0; r < shown; ++r) {
            char move[32];
            std::snprintf(move, sizeof move, "\x1b[%d;1H", r + 1);
            out += move;
            out += background;
            out += "\x1b[2K";
            for (const ConsoleRow& row : rows) {
                if (row.row != r) continue;
                const int column = row.x / PixelsPerColumn;
                if (column >= columns) continue;
                std::snprintf(move, sizeof move, "\x1b[%d;%dH", r + 1, column + 1);
                out += move;
                out += ConsoleTextForTerminal(row.text, row.codePage, row.colour, columns - column, row.cursor);
            }
        }
        out += "\x1b[0m";
        if (height > shown) {
            char move[32];
            std::snprintf(move, sizeof move, "\x1b[%d;1H\x1b[J", shown + 1);
            out += move;
        }
        platform::WriteTerminalText(out.data(), static_cast<int>(out.size()));
    }
};

// What a terminal shows, as lines: the rows above the entry line (title, notice, status, host name, drivers)
// each time one changes, and every message line once.
class LineOutput : public ConsoleOutput {
public:
    void SkipMessagesUpTo(int sequence) override {
        last_ = uint8_t(sequence);
        started_ = true;
    }
    void Paint(const std::vector<ConsoleRow>& rows, const ConsoleSnapshot& snapshot) override {
        std::map<std::pair<int, int>, std::string> shown;
        for (const ConsoleRow& row : rows) {
            if (row.row >= ConsoleEntryRow) continue;
            // A connection without a name yet shows as "?" (no name may hold one); a line of it says nothing.
            if (row.row >= ConsoleFirstNameRow && row.text == "?") continue;
            const std::pair<int, int> at{row.row, row.x};
            shown[at] = row.text;
            const auto before = shown_.find(at);
            if (!row.text.empty() && (before == shown_.end() || before->second != row.text))
                platform::WriteTerminalLine(PlainUtf8(row.text, row.codePage).c_str());
        }
        shown_ = std::move(shown);
        for (const ConsoleMessage& m : snapshot.messages) {
            if (started_ && int8_t(uint8_t(m.sequence - last_)) <= 0) continue;
            platform::WriteTerminalLine(PlainUtf8(m.text, m.codePage).c_str());
            last_ = uint8_t(m.sequence);
            started_ = true;
        }
    }

private:
    std::map<std::pair<int, int>, std::string> shown_;  // the rows last written, by row and pixel column
    bool started_ = false;
    uint8_t last_ = 0;
};

}  // namespace

std::vector<ConsoleRow> BuildConsoleRows(const ConsoleSnapshot& s) {
    std::vector<ConsoleRow> rows;
    AddRow(rows, 0, 0, ConsoleWhite, s.dedicated ? "Korvane dedicated host 0.6E" : "Korvane 0.6E");
    AddRow(rows, 1, 0, ConsoleWhite, ConsoleNoticeText);
    const char* status = s.status == ConsoleInGame ? "IN GAME" : s.status == ConsoleOnLine ? "ON LINE" : "OFF LINE";
    AddRow(rows, 3, 0, ConsoleGrey, std::string("Status : ") + status + "   Track : " + s.trackCode);
    AddRow(rows, 5, 0, ConsoleGrey, s.hostName);
    const int names = std::min<int>(static_cast<int>(s.names.size()), 2 * ConsoleNameRowCount);
    for (int i = 0; i < names; ++i) {
        const std::string& name = s.names[i];
        AddRow(rows, ConsoleFirstNameRow + i % ConsoleNameRowCount, i < ConsoleNameRowCount ? 0 : ConsoleSecondColumnX,
               ConsoleGrey, name.empty() ? "?" : name);
    }
    if (!s.entry.empty()) AddRow(rows, ConsoleEntryRow, 0, ConsoleWhite, s.entry, 0, s.entryCursor);
    int row = ConsoleFirstMessageRow;
    for (const ConsoleMessage& m : s.messages) {
        if (row >= ConsoleEndRow) break;
        AddRow(rows, row++, 0, m.colour, m.text, m.codePage);
    }
    return rows;
}

namespace {

// The status, track, host name and driver names: what a change of session or connections alters.
void TakeSessionState(ConsoleSnapshot& s) {
    s.dedicated = gMainLoop.dedicatedMode != DedicatedNone;
    if (gNet && gNet->multiplayerMode) s.status = gGame.gameState == GameLive ? ConsoleInGame : ConsoleOnLine;
    char track[16] = {};
    GetCurrentTrackCode(track, sizeof track);
    s.trackCode = track;
    s.hostName.assign(gConfig.gameName, strnlen(gConfig.gameName, sizeof gConfig.gameName));
    if (gNet) {
        const int count = std::clamp<int>(gNet->connectionCount, 0, MaxConnections);
        for (int i = 0; i < count; ++i) {
            const Connection& c = gNet->connections[i];
            const char* name = gConsole.userNames ? c.userName : c.name;
            s.names.emplace_back(name, strnlen(name, sizeof c.name));
        }
    }
}

}  // namespace

ConsoleSnapshot TakeConsoleSnapshot() {
    ConsoleSnapshot s;
    TakeSessionState(s);
    s.entry = gEntry.text;
    s.entryCursor = gEntry.cursorTextPosition;
    for (const MessageLine& line : gMessages.lines) {
        if (!line.Used()) break;
        s.messages.push_back({std::string(line.text, strnlen(line.text, sizeof line.text)), line.colour,
                              line.codePage, line.sequence});
    }
    return s;
}

std::string ConsoleTextForTerminal(const std::string& text, int codePage, uint32_t colour, int maxColumns,
                                   int cursorByte) {
    const bool colours = cursorByte != -2;
    std::string out;
    int page = codePage, columns = 0;
    if (colours) out += ColourSequence(colour);
    auto emit = [&](const std::string& bytes, int at) {
        if (columns >= maxColumns) return;
        const bool inverted = colours && at == cursorByte;
        if (inverted) out += "\x1b[7m";
        out += CharacterUtf8(bytes, page);
        if (inverted) out += "\x1b[27m";
        ++columns;
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const int at = static_cast<int>(i);
        uint8_t c = uint8_t(text[i]);
        if (c == '^' && i + 1 < n) {
            const uint8_t e = uint8_t(text[i + 1]);
            i += 2;
            if (e >= '0' && e <= '7') {
                if (colours) out += ColourSequence(DigitColour(e - '0'));
                continue;
            }
            if (e == '8' || e == '9' || e == ':') {
                if (colours) out += ColourSequence(colour);
                if (e == '8') page = codePage;
                if (e == ':') page = 0;
                continue;
            }
            int escapedPage = -1;
            const int d = DecodeTextEscape(e, &escapedPage);
            if (escapedPage >= 0) {
                page = escapedPage;
                continue;
            }
            if (d >= 32) emit(std::string(1, char(d)), at);
            continue;
        }
        ++i;
        if (c < 32) continue;
        std::string bytes(1, char(c));
        // A byte the code page does not show alone is the lead byte of a two-byte character.
        std::string probe;
        if (c >= 0x80 && i < n && !(platform::CodePageToUtf8(bytes, WindowsCodePage(page), probe) && !probe.empty()))
            bytes += text[i++];
        emit(bytes, at);
    }
    if (colours && cursorByte >= static_cast<int>(n) && columns < maxColumns) out += "\x1b[7m \x1b[27m";
    return out;
}

std::unique_ptr<ConsoleOutput> MakeTerminalScreenOutput() { return std::make_unique<TerminalScreenOutput>(); }
std::unique_ptr<ConsoleOutput> MakeLineOutput() { return std::make_unique<LineOutput>(); }

void MarkConsolePlayersChanged() { gConsole.playersChanged = 1; }
void MarkConsoleConnectionsChanged() { gConsole.connectionsChanged = 1; }

void InitHostConsole(std::unique_ptr<ConsoleOutput> output) {
    for (int i = 0; i < 12; ++i) AddMessageLine("?", ConsoleWhite, SourceQuiet);
    // The "?" lines only fill a screen's message rows.
    if (output) output->SkipMessagesUpTo(uint8_t(gMessages.nextSequence - 1));
    BeginTextEntry(ConsoleEntrySize, "", 0, EntryText);
    gConsole.output = std::move(output);
    gConsole.inputOn = true;
}

void InitHostConsole() {
    if (gMainLoop.dedicatedMode >= DedicatedInvisible) {
        InitHostConsole(nullptr);  // no window: the log is all there is
    } else if (platform::TerminalIsInteractive()) {
        InitHostConsole(MakeTerminalScreenOutput());
    } else {
        InitHostConsole(MakeLineOutput());
    }
}

void UpdateHostConsole() {
    HostConsoleState& c = gConsole;
    if (InsertPendingText()) ExecuteConsoleLine();
    // Without graphics no interface pass ages the message lines: the console does, or its rows would keep the
    // first lines for ever and never show a newer one.
    if (!gMainLoop.graphicsOn) ExpireMessageLines();
    if (gMessages.consoleRepaint) {
        gMessages.consoleRepaint = false;
        c.messagesChanged = 1;
    }
    // Only the session part: the message and entry lines flag their own changes.
    ConsoleSnapshot state;
    TakeSessionState(state);
    if (StateDigest(state) != c.shown) c.connectionsChanged = 1;
    const uint32_t now = platform::GetMilliseconds();
    if (c.messagesChanged || c.playersChanged || c.connectionsChanged) {
        c.lateDeadline = now + ConsoleLateDelayMs;
        if (!c.pending) {
            c.earlyLimit = now + ConsoleEarlyLimitMs;
            c.pending = true;
        }
        c.messagesChanged = c.playersChanged = c.connectionsChanged = 0;
    }
    if (c.pending && (now > c.lateDeadline || now > c.earlyLimit)) {
        PaintHostConsole();
        c.pending = false;
    }
}

void PaintHostConsole() {
    HostConsoleState& c = gConsole;
    const ConsoleSnapshot snapshot = TakeConsoleSnapshot();
    c.shown = StateDigest(snapshot);
    if (c.output) c.output->Paint(BuildConsoleRows(snapshot), snapshot);
    ++c.paints;
    c.messagesChanged = c.playersChanged = c.connectionsChanged = 0;
}

int HostConsoleKey(int key) {
    if (!gConsole.inputOn) return 0;
    if (key == 13)
        ExecuteConsoleLine();
    else if (key == 27)
        BeginTextEntry(ConsoleEntrySize, "", 0, EntryText);
    else
        HandleTextEntryKey(key);
    gConsole.messagesChanged = 1;
    return 1;
}

void ExecuteConsoleLine() {
    FinishTextEntry();
    const std::string line = gEntry.text;
    BeginTextEntry(ConsoleEntrySize, "", 0, EntryText);
    ExecuteCommandLine(line.c_str(), false, CommandSource::Console);
}

void RebaseConsoleTimers(uint32_t t) {
    if (gConsole.lateDeadline >= t) gConsole.lateDeadline -= t;
    if (gConsole.earlyLimit >= t) gConsole.earlyLimit -= t;
}

void ReleaseConsoleOutput() { gConsole.output.reset(); }

int TerminalKeyDecoder::Take(unsigned char c, int* out) {
    if (pending_.empty()) {
        if (c == 0x1B) {
            pending_.assign(1, char(c));
            return 0;
        }
        if (c == '\r' || c == '\n') {
            // A CR LF pair from a terminal in a mode that sends both is one Enter.
            const bool pair = c == '\n' && lastWasReturn_;
            lastWasReturn_ = c == '\r';
            if (pair) return 0;
            out[0] = 13;
            return 1;
        }
        lastWasReturn_ = false;
        if (c == 0x7F || c == 8) {
            out[0] = 8;
            return 1;
        }
        if (c < 0x80) {
            if (c < 32) return 0;
            out[0] = c;
            return 1;
        }
        pending_.assign(1, char(c));
        return 0;
    }
    pending_ += char(c);
    if (uint8_t(pending_[0]) == 0x1B) {
        // ESC [ ... final byte; ESC O x for the application cursor keys.
        if (pending_.size() == 2) {
            if (c == '[' || c == 'O') return 0;
            pending_.clear();
            out[0] = 27;
            return 1 + Take(c, out + 1);
        }
        if (c >= 0x40 && c <= 0x7E) {
            const std::string seq = pending_.substr(2);
            pending_.clear();
            static const struct {
                const char* seq;
                int key;
            } kKeys[] = {{"A", KeyArrowUp}, {"B", KeyArrowDown}, {"C", KeyArrowRight}, {"D", KeyArrowLeft},
                         {"H", KeyHome},    {"F", KeyEnd},       {"1~", KeyHome},      {"7~", KeyHome},
                         {"4~", KeyEnd},    {"8~", KeyEnd},      {"3~", KeyDelete}};
            for (const auto& k : kKeys)
                if (seq == k.seq) {
                    out[0] = k.key;
                    return 1;
                }
            return 0;  // a key the entry line has no use for
        }
        if (pending_.size() > 16) pending_.clear();  // not a sequence we know: drop it
        return 0;
    }
    // UTF-8: complete when the lead byte's length is reached.
    const uint8_t lead = uint8_t(pending_[0]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if ((c & 0xC0) != 0x80 || length == 1) {
        pending_.clear();
        return Take(c, out);  // a broken character is dropped
    }
    if (pending_.size() < length) return 0;
    uint32_t point = 0;
    platform::DecodeUtf8(pending_, &point, 1);
    pending_.clear();
    uint8_t bytes[2];
    const int n = platform::EncodeInCodePage(point, WindowsCodePage(std::clamp(gText.keyboardCodepage, 0, 9)), bytes);
    if (n == 1) {
        out[0] = bytes[0];
        return 1;
    }
    return 0;  // two-byte characters come through the input method, not the console's key path
}
