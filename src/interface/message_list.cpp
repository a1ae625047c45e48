// Adding, expiring, recalling and drawing message lines.
#include "interface/message_list.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config_file.h"
#include "core/startup_log.h"
#include "core/text_utils.h"
#include "interface/font_file.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/text_draw.h"
#include "interface/translate.h"

MessageListState gMessages;

namespace {

constexpr int MaxLineLength = MessageTextSize - 1;

// Null becomes an empty text, and a text that is too long is cut with its terminator kept. The
// buffer must hold MessageTextSize characters.
void CopyCut(char* out, const char* text) {
    std::snprintf(out, MessageTextSize, "%s", text ? text : "");
}

int ConnectionCount() { return gInterfaceServices.connectionCount ? gInterfaceServices.connectionCount() : 0; }

const char* PlayerName(int connection) {
    const char* name = gInterfaceServices.connectionPlayerName ? gInterfaceServices.connectionPlayerName(connection)
                                                            : nullptr;
    return name ? name : "";
}

// Decides whether a message is refused before it touches a line. Mode 2 refuses everything and
// mode 1 only messages from a connection. A seeking replay or session interface mode 2 also
// refuses everything, system messages included.
bool Dropped(int source) {
    const MessageListState& m = gMessages;
    if (m.mode == 2 || (m.mode == 1 && source >= 0)) return true;
    // Without the connectionCount callback the count is 0, so every message from a connection is
    // refused.
    if (source >= 0 && source >= ConnectionCount()) return true;
    if (gInterfaceServices.replaySeeking && gInterfaceServices.replaySeeking()) return true;
    if (gInterfaceServices.sessionInterfaceMode && gInterfaceServices.sessionInterfaceMode() == 2) return true;
    return false;
}

// "^7", the name with its ^9 escapes turned into ^7 (a caret at the very end dropped), then " ^7: ^8".
void BuildNamePrefix(const char* name, char* out, size_t size) {
    std::string prefix = "^7";
    for (size_t i = 0; name[i]; ++i) {
        if (name[i] == '^') {
            if (!name[i + 1]) break;
            prefix += '^';
            // The character after a caret is taken together with it, so in "^^9" the second caret
            // does not start a new escape. "^1Jo^9e" becomes "^7^1Jo^7e ^7: ^8".
            prefix += name[i + 1] == '9' ? '7' : name[i + 1];
            ++i;
            continue;
        }
        prefix += name[i];
    }
    prefix += " ^7: ^8";
    std::snprintf(out, size, "%s", prefix.c_str());
}

// The tests run left to right and stop at the first mismatch, so a short text is not read past its
// terminator. "/me" without the following space does not count, and from a connection it is then
// refused like any other command.
bool IsMeAction(const char* text) {
    return text[0] == '/' && (text[1] == 'm' || text[1] == 'M') && (text[2] == 'e' || text[2] == 'E') &&
           text[3] == ' ';
}

MessageLine& TakeFreeLine() {
    MessageListState& m = gMessages;
    for (int i = 0; i < MessageLineCount; ++i)
        if (!m.lines[i].Used()) return m.lines[i];
    ScrollMessageLine(0);
    return m.lines[MessageLineCount - 1];
}

void FormatLine(char* out, size_t size, const char* format, va_list args) {
    std::vsnprintf(out, size, format ? format : "", args);
}

}  // namespace

void ResetMessageList() { gMessages = MessageListState{}; }

// The common path of the message functions. A source of 0 or more is a connection and makes the
// message chat with a name in front; the negative sources are local, quiet and system. Returns 1
// when a line was added and 0 when the text was null or refused. The checks come before
// TakeFreeLine, so a refused message does not push an old line into the history.
int AddMessageLine(const char* text, uint32_t colour, int source) {
    MessageListState& m = gMessages;
    if (!text || Dropped(source)) return 0;
    char prefix[MessageTextSize] = {};
    if (source >= 0) {
        if (text[0] == '/' && !IsMeAction(text)) return 0;  // other commands never show as chat
        if (!IsMeAction(text)) BuildNamePrefix(PlayerName(source), prefix, sizeof prefix);
    }
    MessageLine& line = TakeFreeLine();
    line = MessageLine{};
    if (source >= 0 && IsMeAction(text)) {
        // Skips the four characters of "/me " and puts the name in front without a colon.
        // prefixLength stays 0 here, so a later recall gives the name as well.
        std::snprintf(line.text, sizeof line.text, "%s ^8%s", PlayerName(source), text + 4);
        line.codePage = 0;
        colour = ColourMeAction;
    } else if (source >= 0) {
        std::snprintf(line.text, sizeof line.text, "%s%s", prefix, text);
        // Remembered so that recalling the line returns only what was typed: for the name "Ann"
        // the prefix "^7Ann ^7: ^8" is 12 characters. Limited to what fits in the line, so
        // skipping it cannot pass the terminator.
        line.prefixLength = static_cast<uint8_t>(std::min<size_t>(std::strlen(prefix), MaxLineLength));
        line.codePage = 0;
        // Chat starting with such a character is still stored and passed on, but is hidden from
        // the drawn lines.
        if (gInterfaceServices.diDivIsPrefixChar && gInterfaceServices.diDivIsPrefixChar(text[0]))
            line.flags |= MessageHidden;
    } else {
        CopyCut(line.text, text);
        // Local texts are in the code page of the translation, while chat and the other sources
        // use table 0.
        line.codePage = source == SourceLocal ? static_cast<uint8_t>(gText.translationCodepage) : 0;
    }
    if (!line.text[0]) line.text[0] = ' ';  // an empty text still makes a used line
    // The number stays with the line when it moves up or into the history, so recall can find it
    // again after scrolling.
    line.sequence = m.nextSequence++;
    line.time = InterfaceMilliseconds();
    line.colour = colour;
    ++m.count;
    if (IsMessageLogging()) LogStep(line.text);
    // A quiet line takes a slot and can be seen in the console and by recall, but it is not drawn
    // on screen. Returning here also keeps it from the send below.
    if (source == SourceQuiet) {
        line.flags |= MessageHidden;
        m.consoleRepaint = true;
        return 1;
    }
    if (gInterfaceServices.diDivConnected && gInterfaceServices.diDivConnected() && gInterfaceServices.diDivSendMessage) {
        const bool chat = source >= 0;
        const int player = chat && gInterfaceServices.connectionPlayerId ? gInterfaceServices.connectionPlayerId(source) : 0;
        // The third argument is 0 for a message that is not chat, 1 for visible chat and 2 for
        // hidden chat. The first two are 0 when there is no connection.
        gInterfaceServices.diDivSendMessage(chat ? source : 0, player, chat ? ((line.flags & MessageHidden) ? 2 : 1) : 0,
                                         line.prefixLength, line.text);
    }
    m.consoleRepaint = true;
    return 1;
}

void ShowChatMessage(const uint8_t* packet, int length, int connection) {
    // The text is bounded by the packet, whether or not the sender put a terminator in it.
    if (!packet || length <= 4) return;
    char text[MessageTextSize] = {};
    // The text starts after four bytes, so a packet of length 10 gives at most 6 characters. The
    // zeroed buffer supplies the terminator.
    const int n = std::min(length - 4, MaxLineLength);
    for (int i = 0; i < n && packet[4 + i]; ++i) text[i] = static_cast<char>(packet[4 + i]);
    AddMessageLine(text, ColourChat, connection);
}

void ShowMessage(const char* text, uint32_t colour) { AddMessageLine(text, colour, SourceLocal); }
void ShowMessageQuiet(const char* text, uint32_t colour) { AddMessageLine(text, colour, SourceQuiet); }
void ShowSystemMessage(const char* text, uint32_t colour) { AddMessageLine(text, colour, SourceSystem); }

void ShowNetMessage(const char* text, uint32_t colour) {
    if (!gMessages.netDebug) return;
    // Network reports never go out to external programs.
    auto connected = gInterfaceServices.diDivConnected;
    // With the callback out of the way AddMessageLine skips its send. It must be put back right
    // after the call, or later messages would not go out either.
    gInterfaceServices.diDivConnected = nullptr;
    AddMessageLine(text, colour, SourceSystem);
    gInterfaceServices.diDivConnected = connected;
}

void ShowNetMessageInt(const char* format, int value, uint32_t colour) {
    char text[MessageTextSize];
    std::snprintf(text, sizeof text, format ? format : "", value);
    ShowNetMessage(text, colour);
}

void ShowNetMessagePair(const char* first, const char* second, uint32_t colour) {
    char text[MessageTextSize];
    std::snprintf(text, sizeof text, "%s %s", first ? first : "", second ? second : "");
    ShowNetMessage(text, colour);
}

void ShowMessagePair(const char* first, const char* second, uint32_t colour) {
    char text[MessageTextSize];
    std::snprintf(text, sizeof text, "%s %s", first ? first : "", second ? second : "");
    ShowMessage(text, colour);
}

// A label that already ends in a colon gets only a space: "Speed:" and "10" give "Speed: 10",
// while "Speed" goes through the translated pattern and by default gives "Speed : 10".
void ShowMessageNumber(const char* label, const char* text, uint32_t colour) {
    label = label ? label : "";
    text = text ? text : "";
    char line[MessageTextSize];
    const size_t n = std::strlen(label);
    if (n > 0 && label[n - 1] == ':')
        std::snprintf(line, sizeof line, "%s %s", label, text);
    else
        std::snprintf(line, sizeof line, Translate("%s : %s"), label, text);
    ShowMessage(line, colour);
}

void ShowMessageWithPath(const char* text, const char* path, uint32_t colour) {
    char line[MessageTextSize];
    std::snprintf(line, sizeof line, "%s ^L%s", text ? text : "", path ? path : "");
    ShowMessage(line, colour);
}

void ShowMessageInt(const char* format, int value, uint32_t colour) {
    char line[MessageTextSize];
    std::snprintf(line, sizeof line, format ? format : "", value);
    ShowMessage(line, colour);
}

void ShowMessageFloat(const char* format, float value, uint32_t colour) {
    char line[MessageTextSize];
    std::snprintf(line, sizeof line, format ? format : "", static_cast<double>(value));
    ShowMessage(line, colour);
}

// Formats into a local buffer, which cuts a long result, and shows it in the notice colour. The
// arguments must match the format, as with printf.
void ShowMessageFormat(const char* format, ...) {
    char line[MessageTextSize];
    va_list args;
    va_start(args, format);
    FormatLine(line, sizeof line, format, args);
    va_end(args);
    ShowMessage(line, ColourNotice);
}

void ShowNoticeMessage(const char* text) {
    ShowMessage(text, ColourNotice);
    InterfaceSound(2);
}

void ShowErrorMessage(const char* text) {
    ShowMessage(text, ColourError);
    InterfaceSound(4);
}

// Uses the error colour but, unlike ShowErrorMessage, plays no sound.
void ShowLoadError(const char* path) {
    char line[MessageTextSize];
    std::snprintf(line, sizeof line, "%s : ^L%s", Translate("Could not load file"), path ? path : "");
    ShowMessage(line, ColourError);
}

void ShowSaveError(const char* path) {
    char line[MessageTextSize];
    std::snprintf(line, sizeof line, "%s : ^L%s", Translate("Could not save file"), path ? path : "");
    ShowMessage(line, ColourError);
}

// Maps a kind to its colour and sound. Only Notice and Error make a sound; Failure has the error
// colour without one. NetReport appears only with netDebug on, and Log writes to the log without
// taking a line.
void ShowMessageOfKind(MessageKind kind, const char* text) {
    switch (kind) {
        case MessageKind::Line:
        case MessageKind::MessageBox: ShowMessage(text, ColourNotice); return;
        case MessageKind::Notice: ShowNoticeMessage(text); return;
        case MessageKind::Error: ShowErrorMessage(text); return;
        case MessageKind::Failure: ShowMessage(text, ColourError); return;
        case MessageKind::Alarm: ShowMessage(text, ColourRed); return;
        case MessageKind::Highlight: ShowMessage(text, ColourLightYellow); return;
        case MessageKind::Hint: ShowMessage(text, ColourHint); return;
        case MessageKind::Bright: ShowMessage(text, ColourBright); return;
        case MessageKind::NetReport: ShowNetMessage(text, ColourNotice); return;
        case MessageKind::Log: LogStep(text); return;
    }
}

// Used lines are kept together from index 0, so emptying the first slot until it stays unused
// clears them all. They go to the history rather than being lost.
void ClearMessages() {
    while (gMessages.lines[0].Used()) ScrollMessageLine(0);
}

// Moves one line to the end of the history and closes the gap it leaves. The oldest history entry
// is dropped. Other functions rely on the result: no unused slot between used lines, and the last
// slot free afterwards.
void ScrollMessageLine(int index) {
    MessageListState& m = gMessages;
    if (index < 0 || index >= MessageLineCount) return;
    for (int i = 0; i + 1 < MessageLineCount; ++i) m.history[i] = m.history[i + 1];
    // Copied before the lines move up, because the next loop overwrites this slot.
    m.history[MessageLineCount - 1] = m.lines[index];
    for (int i = index; i + 1 < MessageLineCount; ++i) m.lines[i] = m.lines[i + 1];
    m.lines[MessageLineCount - 1] = MessageLine{};
    if (m.count > 0) --m.count;
    m.consoleRepaint = true;
}

void ExpireMessageLines() {
    const uint32_t now = InterfaceMilliseconds();
    MessageListState& m = gMessages;
    for (int i = 0; i < MessageLineCount;) {
        const MessageLine& line = m.lines[i];
        if (line.Used() && now - line.time > MessageLifeMs) {
            ScrollMessageLine(i);
            // Scrolling has moved the next line into slot i, so the same index is checked again;
            // advancing would skip that line.
            continue;
        }
        ++i;
    }
}

// Collects history first, then current lines, so the output runs from older to newer. When max is
// reached the later ones are left out. The pointers lead into gMessages and are good only until a
// line is added or scrolled.
int VisibleMessageLines(const MessageLine** out, int max) {
    const MessageListState& m = gMessages;
    int n = 0;
    auto take = [&](const MessageLine& line) {
        if (line.Used() && !(line.flags & MessageHidden) && n < max) out[n++] = &line;
    };
    if (m.showHistory)
        for (const MessageLine& line : m.history) take(line);
    for (const MessageLine& line : m.lines) take(line);
    return n;
}

namespace {

float MessageBoxRight(const MessageLine& line, float size) {
    // The text starts size / 10 inside the left edge, and 0.2 * size leaves the same margin on the
    // right. Characters are half as wide as the row is high, which must match DrawMessageTexts.
    return -1.0f + 0.2f * size + GetStringWidth(line.text, size / 2, line.codePage);
}

// The bottom of the lowest control the box overlaps, or the box's own top when it overlaps none. Controls that
// draw nothing (hit areas) are no obstacle.
float BelowControlsIn(float x0, float y0, float x1, float y1) {
    float below = y0;
    const InterfaceControlState& s = gInterfaceControls;
    for (int i = 0; i < s.count; ++i) {
        const InterfaceControl& c = s.controls[i];
        if (c.kind == KindInvisible || c.kind == KindWheelRegion) continue;
        // Boxes that only touch do not overlap. A row moved to the bottom edge of a control is
        // therefore clear of it, which lets the search in LayOutMessageRows move on.
        if (c.x1 <= x0 || c.x0 >= x1 || c.y1 <= y0 || c.y0 >= y1) continue;
        below = std::max(below, c.y1);
    }
    return below;
}

}  // namespace

// Places each visible row below the one before and moves it under any control in its way. If one
// row finds no room above the bottom edge, the whole layout falls back to plain stacking and free
// is false. The result holds pointers to lines, so it should be drawn before the messages change.
MessageRowLayout LayOutMessageRows() {
    MessageRowLayout layout;
    layout.count = VisibleMessageLines(layout.rows, 2 * MessageLineCount);
    const float size = gConfig.messageSize, top = gInterfaceFrame.messageAnchor;
    // Under a dialog or menu the controls cover the lines wherever they lie.
    layout.free = gMessages.layer == 0;
    float y = top;
    for (int i = 0; i < layout.count && layout.free; ++i) {
        const float right = MessageBoxRight(*layout.rows[i], size);
        // Repeated because the new place may overlap another control. Each pass must move y
        // further down, so the loop ends when the row is clear or no longer fits above 1.0.
        for (float below; y + size <= 1.0f && (below = BelowControlsIn(-1.0f, y, right, y + size)) > y;) y = below;
        layout.free = y + size <= 1.0f;
        layout.y[i] = y;
        y += size;
    }
    if (!layout.free)
        for (int i = 0; i < layout.count; ++i) layout.y[i] = top + size * float(i);
    return layout;
}

void DrawMessageTexts(const MessageRowLayout& layout) {
    const float size = gConfig.messageSize;
    // The stored colour gives only red, green and blue; its top byte is replaced by an alpha that
    // is weaker on layer 1.
    const uint32_t alpha = gMessages.layer == 1 ? 0xA0000000u : 0xFF000000u;
    for (int i = 0; i < layout.count; ++i) {
        const MessageLine& line = *layout.rows[i];
        const uint32_t colour = alpha | (line.colour & 0xFFFFFF);
        DrawString(line.text, -1.0f + size / 10, layout.y[i], size / 2, size, 0, colour, colour, CursorNone,
                   line.codePage);
    }
}

void DrawMessageBoxes(const MessageRowLayout& layout) {
    const float size = gConfig.messageSize;
    const uint32_t colour = gMessages.layer == 1 ? 0x40000000u : 0x60000000u;
    for (int i = 0; i < layout.count; ++i)
        DrawColouredRect(-1.0f, layout.y[i], MessageBoxRight(*layout.rows[i], size), layout.y[i] + size, colour);
    FlushInterfaceBatch();
}

// Paints from y downwards and stops at the first unused line or when the next row would pass
// bottom. It reads the lines directly, so hidden and quiet ones appear here. The return value is
// the height of one row, not the height painted.
int PaintConsoleMessages(void (*setPixel)(void*, int, int, uint8_t, uint8_t, uint8_t), void* context, int y,
                         int bottom) {
    const int step = ConsoleRows + 1;
    for (const MessageLine& line : gMessages.lines) {
        if (!line.Used() || y + step > bottom) break;
        DrawConsoleText(setPixel, context, line.text, 0, y, static_cast<uint8_t>(line.colour >> 16),
                        static_cast<uint8_t>(line.colour >> 8), static_cast<uint8_t>(line.colour), line.codePage);
        y += step;
    }
    return step;
}

namespace {

// Lines in time order: history oldest to newest, then the current lines. Index in 0 .. 2 * count - 1.
MessageLine* LineInOrder(int i) {
    MessageListState& m = gMessages;
    return i < MessageLineCount ? &m.history[i] : &m.lines[i - MessageLineCount];
}

// Leaves out the name prefix and returns the sequence number, which the caller passes back for the
// next step.
int Copy(const MessageLine& line, char* buffer, int size, int& codePage) {
    CopyFixedText(buffer, line.text + line.prefixLength, size);
    codePage = line.codePage;
    return line.sequence;
}

// Gives the position in time order, or -1 once the line has dropped out of the history.
int FindSequence(int sequence) {
    for (int i = 2 * MessageLineCount - 1; i >= 0; --i) {
        const MessageLine* line = LineInOrder(i);
        if (line->Used() && line->sequence == sequence) return i;
    }
    return -1;
}

}  // namespace

int RecallOlderMessage(char* buffer, int sequence, int size, int& codePage) {
    const int from = sequence == -1 ? 2 * MessageLineCount : FindSequence(sequence);
    for (int i = from - 1; i >= 0; --i)
        if (LineInOrder(i)->Used()) return Copy(*LineInOrder(i), buffer, size, codePage);
    return sequence;
}

// The way back: from 8 it gives 9, and from 9 it clears the buffer, selects the keyboard code page
// for new typing and returns -1. Called with -1 it leaves the buffer alone, so text being typed is
// kept.
int RecallNewerMessage(char* buffer, int sequence, int size, int& codePage) {
    if (sequence == -1) return -1;
    const int from = FindSequence(sequence);
    if (from >= 0)
        for (int i = from + 1; i < 2 * MessageLineCount; ++i)
            if (LineInOrder(i)->Used()) return Copy(*LineInOrder(i), buffer, size, codePage);
    if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
    codePage = gText.keyboardCodepage;
    return -1;
}

// With toBuffer the answer goes to commandReply and the result is its length with the terminator,
// counted after any cut: "ok" gives 3. It is 0 when there is no reply buffer. Otherwise the text
// becomes an error line.
int ReportCommandResult(const char* text, int toBuffer) {
    if (!toBuffer) return AddMessageLine(text, ColourError, SourceLocal);
    MessageListState& m = gMessages;
    if (!m.commandReply || m.commandReplySize <= 0) return 0;
    std::snprintf(m.commandReply, static_cast<size_t>(m.commandReplySize), "%s", text ? text : "");
    return static_cast<int>(std::strlen(m.commandReply)) + 1;
}

// An empty parameter counts the same as null. On 0 the user has already been told, so the caller
// only needs to stop.
int CheckCommandParameter(const char* parameter, int toBuffer) {
    if (parameter && parameter[0]) return 1;
    ReportCommandResult(Translate("This command needs a parameter"), toBuffer);
    return 0;
}
