// The message list: short lines in the top-left corner (chat, notices, errors, network reports). A line stays
// 6000 ms, then moves into a history of the same size that the H key shows. Lines also go to the log while
// message logging is on, to connected external programs, and to the host console.
// Colours are 0xRRGGBB.
#pragma once

#include <cstdint>

#include "core/message_sink.h"

constexpr int MessageLineCount = 20;
constexpr int MessageTextSize = 128;
constexpr uint32_t MessageLifeMs = 6000;

constexpr uint32_t ColourChat = 0x00FF00;
constexpr uint32_t ColourMeAction = 0xFFFF00;
constexpr uint32_t ColourNotice = 0xC8C8C8;
constexpr uint32_t ColourError = 0xFA8C78;
constexpr uint32_t ColourHint = 0xA0A0FF;
constexpr uint32_t ColourBright = 0xFFFFFF;

enum MessageSource : int { SourceLocal = -1, SourceQuiet = -2, SourceSystem = -3 };
constexpr uint8_t MessageHidden = 1;

struct MessageLine {
    uint8_t flags = 0;        // MessageHidden: logged and on the console, not drawn nor sent out
    uint8_t sequence = 0;
    uint8_t prefixLength = 0; // the sender's name prefix at the start of the text
    uint8_t codePage = 0;
    uint32_t time = 0;        // ms clock when added
    char text[MessageTextSize] = {};
    uint32_t colour = 0;
    bool Used() const { return text[0] != 0; }
};

// For the whole run; ResetMessageList empties it.
struct MessageListState {
    MessageLine lines[MessageLineCount];    // oldest first, used lines packed at the front
    MessageLine history[MessageLineCount];  // oldest first
    int count = 0;
    uint8_t nextSequence = 0;
    int mode = 0;               // 0 all lines, 1 local lines only, 2 none
    int showHistory = 0;
    int layer = 0;              // 0 normal, 1 a menu over the race, 2 a dialog open
    bool consoleRepaint = false;
    bool netDebug = false;      // network messages are shown
    char* commandReply = nullptr;  // the command interpreter's reply buffer
    int commandReplySize = 0;
};
extern MessageListState gMessages;
void ResetMessageList();

int AddMessageLine(const char* text, uint32_t colour, int source);
void ShowChatMessage(const uint8_t* packet, int length, int connection);  // text after the 4-byte head
void ShowMessage(const char* text, uint32_t colour);
void ShowMessageQuiet(const char* text, uint32_t colour);
void ShowSystemMessage(const char* text, uint32_t colour);
void ShowNetMessage(const char* text, uint32_t colour);
void ShowNetMessageInt(const char* format, int value, uint32_t colour);
void ShowNetMessagePair(const char* first, const char* second, uint32_t colour);
void ShowMessagePair(const char* first, const char* second, uint32_t colour);
void ShowMessageNumber(const char* label, const char* text, uint32_t colour);
void ShowMessageWithPath(const char* text, const char* path, uint32_t colour);
void ShowMessageInt(const char* format, int value, uint32_t colour);
void ShowMessageFloat(const char* format, float value, uint32_t colour);
void ShowMessageFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowNoticeMessage(const char* text);
void ShowErrorMessage(const char* text);
void ShowLoadError(const char* path);
void ShowSaveError(const char* path);
// The program's message sink (installed by InstallInterface): each kind of line in its colour, with its sound.
void ShowMessageOfKind(MessageKind kind, const char* text);

void ClearMessages();
void ScrollMessageLine(int index);
void ExpireMessageLines();
// Where this frame's visible rows go (VisibleMessageLines' order): from the message top down, each row at the
// first place below the row before it where its box covers no control. When a row finds no such place on the
// screen, every row keeps its plain place and `free` is false: the lines are then drawn under the controls.
struct MessageRowLayout {
    int count = 0;
    const MessageLine* rows[2 * MessageLineCount] = {};
    float y[2 * MessageLineCount] = {};
    bool free = true;
};
MessageRowLayout LayOutMessageRows();
void DrawMessageTexts(const MessageRowLayout& layout);
void DrawMessageBoxes(const MessageRowLayout& layout);
// Paints the current lines, hidden ones too, into the host console bitmap from y down while a line ends above
// bottom; returns the line height in pixels.
int PaintConsoleMessages(void (*setPixel)(void*, int, int, uint8_t, uint8_t, uint8_t), void* context, int y,
                         int bottom);
// The visible rows as drawn: history lines first when shown, then the current ones; hidden lines left out.
int VisibleMessageLines(const MessageLine** out, int max);
// Returns the sequence of the line copied, see the recall rules in message_list.cpp.
int RecallOlderMessage(char* buffer, int sequence, int size, int& codePage);
int RecallNewerMessage(char* buffer, int sequence, int size, int& codePage);
int ReportCommandResult(const char* text, int toBuffer);
int CheckCommandParameter(const char* parameter, int toBuffer);
