// The one text entry line, shared by the text entry dialog, the chat entry and the host console. The line is
// held as character cells (any mix of the ten code pages and eight colours) and re-encoded after every change
// into the escaped 8-bit text that DrawString draws and chat, commands and file names use.
#pragma once

#include <cstdint>
#include <string>

struct InterfaceColour;

constexpr int EntryCellCount = 96;
constexpr int EntryTextSize = 96;
constexpr int DefaultEntryColour = 8;
constexpr int CompositionSize = 96;

enum EntryMode : int { EntryText = 0, EntryFileName = 1, EntryOneByte = 2 };

struct EntryCell {
    uint8_t character = 0;  // or the lead byte of a two-byte character; 0 ends the line
    uint8_t codePage = 0;   // 0..9
    uint8_t colour = DefaultEntryColour;  // 0..7, 8 the default colour
    uint8_t trail = 0;
};

// From BeginTextEntry to the next; the clipboard copy and the composition survive between edits.
struct TextEntryLine {
    EntryCell cells[EntryCellCount];
    char text[EntryTextSize] = {};
    int maximum = EntryTextSize;  // size of text with its terminator
    int cursor = 0;
    int cursorTextPosition = 0;
    int protectedLength = 0;
    int mode = EntryText;
    int colour = DefaultEntryColour;
    int pendingLead = 0;
    int recallSequence = -1;
    int imeRoom = 0;
    EntryCell copyCells[EntryCellCount];
    std::string copyText;           // the copy as it went to the clipboard (UTF-8)
    // The input method's composition: in the keyboard code page, and its cursor in those bytes.
    char composition[CompositionSize] = {};
    int compositionCursor = 0;
    bool composing = false;
    char nameToMatch[EntryTextSize] = {};  // SetNameToMatch's plain characters
    // A screen that keeps the line open as its own outside the dialogs (the meeting room's chat line): while it
    // has the focus, function keys queue their texts for it as for the text entry dialog. BeginTextEntry
    // clears it; the owner sets it after its own.
    const void* owner = nullptr;
};
extern TextEntryLine gEntry;
void ResetTextEntry();

// The clipboard the line copies to and pastes from; tests put a fake in.
struct ClipboardAccess {
    bool (*set)(const std::string& utf8) = nullptr;
    bool (*get)(std::string& utf8) = nullptr;
};
extern ClipboardAccess gClipboard;  // the system clipboard unless replaced

// The Windows code page of one of the program's ten code-page indexes (0..9).
int WindowsCodePage(int index);

void BeginTextEntry(int maximum, const char* initial, int protectedLength, int mode);
void HandleTextEntryKey(int key);
int InsertEntryCharacter(int character, int trail, int codePage, int colour);
int InsertPendingText();
void FinishTextEntry();
void RebuildEntryCells(int defaultCodePage);
int EntryCellCountUsed();

void SetNameToMatch(const char* name);
int MatchName(const char* name);

// The input method: SDL's composition (UTF-8 and the cursor in characters); an empty text ends it.
void UpdateComposition(const char* utf8, int cursor);
void ClearComposition();
void ResetImeState();
void OpenImeForEntry();
void CloseImeForEntry();
// Colour record and prefix of the entry line's style; 1 when the keyboard layout's name should be shown.
int GetEntryLineStyle(InterfaceColour*& colour, const char*& prefix);
