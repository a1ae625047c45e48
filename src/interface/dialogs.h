// The three dialog screens: the message box (a text with OK, or a question with a callback), the text entry
// dialog (a prompt, the entry line, optionally a list of files or names with rename, delete and overwrite) and
// the choice menu. Each is one static screen, opened as the child of the screen that asks, which must have
// no child yet.
#pragma once

#include <cstdint>

#include "interface/file_list.h"
#include "interface/interface_controls.h"
#include "interface/screen.h"

using QuestionCallback = void (*)(Screen* parent, int userValue, int extraValue);
using TextEntryCallback = void (*)(Screen* parent, const char* text, int value);
using ChoiceCallback = void (*)(Screen* parent, int userValue, int index);

constexpr int DialogTextSize = 128;

enum QuestionMode : int { QuestionYesNo = 0, QuestionPlain = 1, QuestionOkCancel = 2 };

enum EntryKind : int {
    EntryKindText = 0, EntryKindName = 1, EntryKindPassword = 2, EntryKindOneByte = 3, EntryKindOpenFile = 4,
    EntryKindFileName = 5, EntryKindSaveFile = 6,
};

enum EntryState : int {
    StateEditing = 0, StateRenaming = 1, StateDeleteQuestion = 2, StateOverwriteQuestion = 3,
    StateRenameExists = 4, StateNotFound = 5, StateNothingToOpen = 6, StateNoName = 7,
};

struct MessageBoxScreen {
    Screen head;
    QuestionCallback callback = nullptr;
    char first[DialogTextSize] = {};
    char second[DialogTextSize] = {};
    int userValue = 0, extraValue = 0;
    int mode = QuestionPlain;
    int savedLayer = 0;
};

struct TextEntryScreen {
    Screen head;
    int value = 0;
    int scroll = 0;
    bool characterMap = false;
    int kind = EntryKindText;
    int sort = 1;
    int state = StateEditing;
    int savedLayer = 0;
    int selectedLead = 0;
    char prompt[DialogTextSize] = {};
    char tag[8] = {};
    char oldName[96] = {};
    const char* folderFormat = nullptr;  // a printf format with one %s
    FileList list;
    TextEntryCallback callback = nullptr;
};

struct ChoiceMenuScreen {
    Screen head;
    ChoiceCallback callback = nullptr;
    const char* title = nullptr;
    const char* const* choices = nullptr;
    int count = 0;
    int highlighted = 0;
    int userValue = 0;
    int savedLayer = 0;
};

// The dialog objects live for the whole run.
struct DialogState {
    bool open = false;  // read by the key routing
    MessageBoxScreen messageBox;
    TextEntryScreen textEntry;
    ChoiceMenuScreen choiceMenu;
};
extern DialogState gDialogs;
void ResetDialogs();

void ShowMessageBox(Screen* parent, const char* text);
void ShowMessageBoxPair(Screen* parent, const char* first, const char* second);
void ShowMessageBoxF(Screen* parent, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ShowMessageBoxWithPath(Screen* parent, const char* text, const char* path);
Screen* OpenQuestionBox(Screen* parent, QuestionCallback callback, const char* first, const char* second,
                        int userValue, int extraValue, int mode);
Screen* OpenTextEntry(Screen* parent, TextEntryCallback callback, const char* prompt, int maximum, int value,
                      const char* initial, int protectedLength, int kind, const char* folderFormat);
Screen* OpenChoiceMenu(Screen* parent, ChoiceCallback callback, const char* title, const char* const* choices,
                       int count, int highlighted, int userValue);
void OpenCommandPrompt(Screen* screen, const char* initial);
void DoNothing(Screen* owner, ControlWord a, ControlWord b);
int IsPrintableChar(int code);
// The text entry dialog's buttons (sort, rename, delete, code page, character map, input method, colours).
void TextEntryButton(Screen* owner, ControlWord a, ControlWord value);
