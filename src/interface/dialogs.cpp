// The message box, the text entry dialog and the choice menu.
#include "interface/dialogs.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/main_window.h"
#include "core/translations.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"
#include "interface/translate.h"
#include "platform/system/files.h"

// There is one record for each kind of dialog, so opening a kind again overwrites what its last
// use left.
DialogState gDialogs;

namespace {

// Names visible at once; 16 rows of 0.06 fill the list from -0.11 to 0.85.
constexpr int ListRows = 16;
constexpr float RowHeight = 0.06f;
// The index is the code page number held in gText.keyboardCodepage and passed to PickCodePage, so
// the order must not change.
constexpr const char* CodePageNames[10] = {"Latin-1", "Central European", "Turkish", "Baltic", "Japanese",
                                            "Cyrillic", "Greek", "Traditional Chinese", "Simplified Chinese",
                                            "Korean"};

// Texts of 128 characters or more are replaced by an empty text.
void CopyDialogText(char* out, const char* text) {
    // A null text also ends up empty. The buffer must hold DialogTextSize characters.
    out[0] = 0;
    if (text && std::strlen(text) < DialogTextSize) std::snprintf(out, DialogTextSize, "%s", text);
}

// The message layer is saved in the dialog's own record and raised to 2 until CloseDialog puts it
// back. The dialog must be initialised and filled before this, as it becomes the parent's child
// here.
void OpenDialog(Screen* dialog, Screen* parent, int& savedLayer) {
    savedLayer = gMessages.layer;
    gMessages.layer = 2;
    gDialogs.open = true;
    FocusScreen(dialog);
    SetChildScreen(parent, dialog);
}

// The direct close: the parent drops the dialog at once.
void CloseDialog(Screen* dialog, int savedLayer) {
    // The dialog keeps its own parent pointer, which the callers still use for their callbacks.
    // Clearing the parent's child lets such a callback open another dialog on the same parent,
    // which the open functions would otherwise refuse.
    gMessages.layer = savedLayer;
    gDialogs.open = false;
    dialog->alive = 0;
    if (dialog->parent) dialog->parent->child = nullptr;
    FocusScreen(dialog->parent);
}

// ---- message box

MessageBoxScreen& Box() { return gDialogs.messageBox; }

// Closes first and calls back second, so the callback finds its parent without a child. A "no" is
// never reported; the box just goes away.
void AnswerBox(bool yes) {
    MessageBoxScreen& b = Box();
    CloseDialog(&b.head, b.savedLayer);
    if (yes && b.callback) b.callback(b.head.parent, b.userValue, b.extraValue);
}

// Here 0 means yes: the "no" or "cancel" button carries 1. TextEntryButton uses 0 the other way
// round, for cancel.
void BoxButton(Screen*, ControlWord, ControlWord value) { AnswerBox(value.Int() == 0); }

void BoxKey(Screen*, int key) {
    MessageBoxScreen& b = Box();
    // With a callback, every key that is not Enter or 'Y' answers no. Without one, only Enter,
    // Escape and space close the box.
    if (b.callback) {
        AnswerBox(key == 13 || key == 'Y');
    } else if (key == 13 || key == 27 || key == ' ') {
        AnswerBox(false);
    }
}

Screen* UpdateBox(Screen* screen) {
    MessageBoxScreen& b = Box();
    if (!screen->alive) {
        // Closed through CloseScreen rather than an answer.
        if (gDialogs.open && gMessages.layer == 2) {
            // After an answer CloseDialog has already cleared the open flag, so the layer is not
            // restored a second time.
            gMessages.layer = b.savedLayer;
            gDialogs.open = false;
        }
        return nullptr;
    }
    RunChildScreen(screen);
    // A true result skips the controls for this frame but keeps the box alive.
    if (BeginScreenFrame(screen)) return screen;
    // The panel takes the colour of its lines, so that over a dark picture or the race it is drawn as they need.
    AddControl(nullptr, -0.42f, -0.47f, 0.42f, -0.19f, 0, "", 0, 0, KindPanelButton, &gPalette.black, nullptr);
    AddControl(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, b.first, -1, 0, KindTextLine, &gPalette.black, nullptr);
    if (b.second[0]) {
        // ShowMessageBoxWithPath opens the box in plain mode with a path as second line, and that
        // line goes through the Latin control.
        auto add = b.mode == QuestionPlain ? AddLatinControl : AddControl;
        add(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, b.second, -1, 0, KindTextLine, &gPalette.black, nullptr);
    }
    // The callback decides the buttons: with one there are two choices, labelled by the mode, and
    // without one a single OK that only closes.
    if (b.callback) {
        const bool yesNo = b.mode == QuestionYesNo;
        AddControl(screen, -0.35f, -0.29f, -0.15f, -0.21f, 1, Translate(yesNo ? "no" : "cancel"), 0, 0,
                   KindPanelButton, &gColours.buttonRed, BoxButton);
        AddControl(screen, 0.15f, -0.29f, 0.35f, -0.21f, 0, (yesNo ? Translate("yes") : GetText(TX_3a_capitlok)), 0, 0, KindPanelButton,
                   &gColours.buttonGreen, BoxButton);
    } else {
        AddControl(screen, -0.13f, -0.29f, 0.13f, -0.21f, 1, GetText(TX_3a_capitlok), 0, 0, KindPanelButton,
                   &gColours.buttonGreen, BoxButton);
    }
    return screen;
}

// Fills the shared box record, then attaches it. Both lines are copied, so the caller's strings
// may go away at once.
Screen* OpenBox(Screen* parent, QuestionCallback callback, const char* first, const char* second, int user,
                int extra, int mode) {
    MessageBoxScreen& b = Box();
    InitScreen(&b.head, parent, UpdateBox, BoxKey, DefaultScreenMouse, nullptr, 1, 1);
    b.callback = callback;
    CopyDialogText(b.first, first);
    CopyDialogText(b.second, second);
    b.userValue = user;
    b.extraValue = extra;
    b.mode = mode;
    OpenDialog(&b.head, parent, b.savedLayer);
    return &b.head;
}

// ---- choice menu

ChoiceMenuScreen& Menu() { return gDialogs.choiceMenu; }

// The value is the row's index into the choices. The menu is closed before the callback, for the
// same reason as in AnswerBox; cancelling calls nothing.
void MenuChoice(Screen*, ControlWord, ControlWord value) {
    ChoiceMenuScreen& m = Menu();
    CloseDialog(&m.head, m.savedLayer);
    if (m.callback) m.callback(m.head.parent, m.userValue, value.Int());
}

void MenuCancel(Screen*, ControlWord, ControlWord) { CloseDialog(&Menu().head, Menu().savedLayer); }
// There is no choosing by keyboard: any key that arrives here closes the menu.
void MenuKey(Screen*, int) { MenuCancel(nullptr, 0, 0); }

Screen* UpdateMenu(Screen* screen) {
    ChoiceMenuScreen& m = Menu();
    if (!screen->alive) return nullptr;
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    // The panel ends 0.02 below the cancel button. With 10 choices the rows end at 0.25, the
    // button at 0.35 and the panel at 0.37.
    AddControl(nullptr, -0.42f, -0.47f, 0.42f, -0.23f + 0.06f * static_cast<float>(m.count), 0, "", 0, 0,
               KindPanelButton, &gPalette.grey, nullptr);
    AddControl(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, m.title, -1, 0, KindTextLine, &gColours.textUnselected,
               nullptr);
    float y = -0.35f;
    for (int i = 0; i < m.count; ++i, y += RowHeight) {
        InterfaceColour* style = i == m.highlighted ? &gColours.textSelected : &gColours.textUnselected;
        // The control gets the address of the caller's string pointer, not the text, so the array
        // must stay valid while the menu is open.
        AddControl(screen, -0.35f, y, 0.35f, y + RowHeight, i, &m.choices[i], i, 0, KindChoice, style, MenuChoice);
    }
    AddControl(screen, -0.13f, y + 0.02f, 0.13f, y + 0.1f, 0, Translate("cancel"), 0, 0, KindPanelButton,
               &gColours.buttonRed, MenuCancel);
    return screen;
}

// ---- text entry dialog

TextEntryScreen& Entry() { return gDialogs.textEntry; }

// Relies on the file kinds being numbered from EntryKindOpenFile upwards.
bool IsFileKind(int kind) { return kind >= EntryKindOpenFile; }

// The folder format is a printf format that takes the name as its one string. Without a format the
// name is returned as it is; a formatted path is cut at 255 characters.
std::string FolderPath(const char* name) {
    const TextEntryScreen& t = Entry();
    if (!t.folderFormat) return name;
    char path[256];
    std::snprintf(path, sizeof path, t.folderFormat, name);
    return path;
}

void ScrollToTyped() {
    TextEntryScreen& t = Entry();
    // Following the typed text only makes sense in name order, and only when the list is longer
    // than the window.
    if (t.sort != 0 || t.list.count <= ListRows || !gEntry.text[0]) return;
    const int i = t.list.FindPrefix(gEntry.text);
    // Puts the match on the eighth visible row where possible. In a list of 40, match 30 gives
    // scroll 23, match 3 gives 0 and match 39 gives 24. Without a match the scroll stays put.
    if (i >= 0) t.scroll = std::clamp(i - 7, 0, t.list.count - ListRows);
}

// Rebuilds the file list from the folder and leaves the character map. It reads gEntry, so
// BeginTextEntry must have run before.
void ScanEntryList() {
    TextEntryScreen& t = Entry();
    t.characterMap = false;
    t.list.Clear();
    if (!t.folderFormat) return;
    char pattern[16];
    // The protected prefix narrows the scan: tag "abc" gives "abc*", an empty tag gives "*".
    std::snprintf(pattern, sizeof pattern, "%s*", t.tag);
    t.list.Scan(FolderPath(pattern).c_str(), t.sort, gEntry.maximum, nullptr, false, nullptr, false);
    if (t.tag[0]) t.list.Remove(t.tag);
    // An open dialog with nothing to list turns into a notice. Callers set their own state before
    // the scan, or they would overwrite this one.
    if (t.kind == EntryKindOpenFile && t.list.count == 0) t.state = StateNothingToOpen;
    ScrollToTyped();
}

void CloseEntry() {
    TextEntryScreen& t = Entry();
    // UpdateEntry confirms the entry while this flag is set, so a leftover value would confirm the
    // next entry dialog as soon as it opened.
    gMainWindow.functionKeyInsert = 0;
    t.list.Clear();
    CloseImeForEntry();
    CloseDialog(&t.head, t.savedLayer);
}

// Serves Enter, OK and "yes" alike, and the state decides what is confirmed. Notices are dismissed
// first, then a rename or delete is carried out, then a file name is checked. Only an entry that
// passes all of this closes the dialog and reaches the callback.
void Confirm() {
    TextEntryScreen& t = Entry();
    switch (t.state) {
        // Goes back to renaming rather than editing, so another new name can be typed while
        // oldName still holds the source.
        case StateRenameExists: t.state = StateRenaming; return;
        case StateNotFound: case StateNoName: t.state = StateEditing; return;
        case StateNothingToOpen: CloseEntry(); return;
    }
    // Comes before every use of gEntry.text below.
    FinishTextEntry();
    if (t.state == StateRenaming) {
        const std::string target = FolderPath(gEntry.text);
        if (platform::IsRegularFile(target)) {
            t.state = StateRenameExists;
            return;
        }
        // The result is not looked at; the new scan shows what the folder really holds.
        platform::RenameNoOverwrite(FolderPath(t.oldName), target);
        t.state = StateEditing;
        ScanEntryList();
        return;
    }
    if (t.state == StateDeleteQuestion) {
        platform::DeletePath(FolderPath(gEntry.text));
        t.state = StateEditing;
        ScanEntryList();
        return;
    }
    // Only the first confirm in the editing state runs these checks. If the file exists the state
    // becomes the overwrite question, and a "yes" then passes over this block and on to the
    // callback.
    if (t.kind == EntryKindSaveFile && t.state == StateEditing) {
        // A line holding no more than its protected prefix has no name yet: with 3 protected
        // cells, at least 4 must be used.
        if (EntryCellCountUsed() <= gEntry.protectedLength) {
            t.state = StateNoName;
            return;
        }
        if (platform::IsRegularFile(FolderPath(gEntry.text))) {
            t.state = StateOverwriteQuestion;
            return;
        }
    }
    if (t.kind == EntryKindOpenFile && !platform::IsRegularFile(FolderPath(gEntry.text))) {
        t.state = StateNotFound;
        return;
    }
    char text[EntryTextSize];
    // The callback gets a copy, because it may open another text entry, which starts gEntry
    // afresh.
    std::memcpy(text, gEntry.text, sizeof text);
    CloseEntry();
    if (t.callback) t.callback(t.head.parent, text, t.value);
}

// Steps back one stage: a rename or a question returns to editing, and everything else closes the
// dialog without calling the callback.
void Cancel() {
    TextEntryScreen& t = Entry();
    if (t.state == StateRenaming) {
        // The text typed as the new name is replaced by the old one, and the cells are rebuilt so
        // that they match the text again.
        std::snprintf(gEntry.text, sizeof gEntry.text, "%s", t.oldName);
        RebuildEntryCells(0);
        t.state = StateEditing;
    } else if (t.state == StateDeleteQuestion || t.state == StateOverwriteQuestion) {
        t.state = StateEditing;
    } else {
        CloseEntry();
    }
}

// The first click copies the name into the entry line. A click on the name already there, ignoring
// case, confirms it, so a double click picks a file.
void ListName(Screen*, ControlWord, ControlWord value) {
    TextEntryScreen& t = Entry();
    const int i = value.Int();
    if (i < 0 || i >= t.list.count) return;
    const char* name = t.list.entries[size_t(i)].name;
    if (strcasecmp(name, gEntry.text) == 0) {
        Confirm();
        return;
    }
    std::snprintf(gEntry.text, sizeof gEntry.text, "%s", name);
    RebuildEntryCells(0);
}

void PickCodePage(Screen*, int, int index) {
    // The menu offers ten pages even if fewer tables are loaded; a choice past the end becomes the
    // last usable page. The lower bound of 0 keeps the clamp range valid when there are no tables.
    const int last = std::max(0, std::min(UsableCodePageLimit, static_cast<int>(gFont.tables.size())) - 1);
    gText.keyboardCodepage = std::clamp(index, 0, last);
}

void CharacterCell(Screen*, ControlWord, ControlWord value) {
    TextEntryScreen& t = Entry();
    const int code = value.Int();
    // With a lead byte selected, the clicked cell supplies the second byte and both go in as one
    // character.
    if (t.selectedLead) {
        InsertEntryCharacter(t.selectedLead, code, gText.keyboardCodepage, gEntry.colour);
        return;
    }
    const int cp = gText.keyboardCodepage;
    // Lead bytes belong to double-byte code pages and cannot stand alone, so such a cell is
    // selected instead of inserted. A page without a table has no lead bytes.
    const bool lead = cp < static_cast<int>(gFont.tables.size()) && gFont.tables[size_t(cp)].Entry(uint8_t(code)).IsLead();
    if (lead) {
        t.selectedLead = t.selectedLead == code ? 0 : code;
        return;
    }
    InsertEntryCharacter(code, 0, cp, gEntry.colour);
}

// Questions are tested before notices, and both before editing keys, so nothing can be typed while
// either is shown.
void EntryKey(Screen*, int key) {
    TextEntryScreen& t = Entry();
    if (t.state == StateDeleteQuestion || t.state == StateOverwriteQuestion) {
        if (key == 13 || key == 'Y' || key == 'y') Confirm(); else Cancel();
        return;
    }
    // Relies on the order of the states: from StateRenameExists on they are notices that can only
    // be dismissed.
    if (t.state >= StateRenameExists) {
        if (key == 13 || key == 27 || key == ' ') Confirm();
        return;
    }
    if (key == 13) { Confirm(); return; }
    if (key == 27) { Cancel(); return; }
    if (key == KeyPageUp || key == KeyPageDown) {
        // A page moves 15 of the 16 rows, so one stays in view. In a list of 40, page down goes
        // from 0 to 15 and then to 24, the last full window.
        if (t.list.count > ListRows)
            t.scroll = std::clamp(t.scroll + (key == KeyPageUp ? -15 : 15), 0, t.list.count - ListRows);
        return;
    }
    // Copying would put the hidden password out in plain text.
    if (key == KeyCopy && t.kind == EntryKindPassword) return;
    HandleTextEntryKey(key);
    ScrollToTyped();
}

const char* PromptLine() {
    const TextEntryScreen& t = Entry();
    switch (t.state) {
        case StateRenaming: return Translate("Enter new name for file");
        case StateDeleteQuestion: return Translate("Delete existing file?");
        case StateOverwriteQuestion: return Translate("Overwrite existing file?");
        case StateRenameExists: return Translate("File name already exists");
        case StateNotFound: return Translate("Could not find file");
        case StateNoName: return Translate("Can't save with no name");
    }
    // Editing shows the caller's prompt, and so does the empty open dialog, whose notice takes the
    // place of the entry line instead.
    return t.prompt;
}

void AddEntryButtons(Screen* screen) {
    const TextEntryScreen& t = Entry();
    const bool question = t.state == StateDeleteQuestion || t.state == StateOverwriteQuestion;
    if (t.state >= StateRenameExists) {
        AddControl(screen, -0.13f, -0.29f, 0.13f, -0.21f, 1, GetText(TX_3a_capitlok), 0, 0, KindPanelButton,
                   &gColours.buttonGreen, TextEntryButton);
        return;
    }
    AddControl(screen, -0.35f, -0.29f, -0.15f, -0.21f, 0, Translate(question ? "no" : "cancel"), 0, 0,
               KindPanelButton, &gColours.buttonRed, TextEntryButton);
    // TextEntryButton reads 0 as cancel, so the caller's value is passed plus one: value 0 arrives
    // as 1. The sum must also stay clear of 9 to 12 and -1 to -3, which have their own meaning
    // there.
    AddControl(screen, 0.15f, -0.29f, 0.35f, -0.21f, t.value + 1, (question ? Translate("yes") : GetText(TX_3a_capitlok)), 0, 0,
               KindPanelButton, &gColours.buttonGreen, TextEntryButton);
}

void SetEntryColour(Screen*, ControlWord, ControlWord value) { gEntry.colour = value.Int(); }

void AddColourBoxes(Screen* screen) {
    // The position in this array is the colour number stored in gEntry.colour and given to
    // inserted characters.
    InterfaceColour* colours[9] = {&gPalette.black, &gPalette.red,  &gPalette.green, &gPalette.yellow,
                                   &gPalette.blue,  &gPalette.magenta, &gPalette.cyan, &gPalette.white,
                                   &gPalette.defaultText};
    const float w = 1.0f / 45.0f;
    for (int i = 0; i < 9; ++i) {
        const float x = -0.1f + w * static_cast<float>(i);
        // The current colour's box gets an empty text and the others a null one, which is how the
        // control tells them apart.
        AddControl(screen, x, -0.24f, x + w, -0.21f, i, i == gEntry.colour ? "" : nullptr, i, 0, KindColourBox,
                   colours[i], SetEntryColour);
    }
}

void AddCharacterMap(Screen* screen) {
    const TextEntryScreen& t = Entry();
    const float w = 0.04375f, h = 0.045f;
    for (int code = 32; code < 256; ++code) {
        // Codes 32 to 255 fill 14 rows of 16. Code 65 is 33 past the start, so it lands in row 2,
        // column 1.
        const int row = (code - 32) / 16, col = (code - 32) % 16;
        const float x = -0.35f + w * static_cast<float>(col), y = -0.19f + h * static_cast<float>(row);
        InterfaceColour* style = code == t.selectedLead ? &gColours.textSelected : &gColours.textUnselected;
        AddControl(screen, x, y, x + w, y + h, code, code, 0, 0, KindCharacterCell, style, CharacterCell);
    }
    if (!t.selectedLead) return;
    // The second bytes start at 64 and fill 12 rows from 0.45 to 0.99, inside the panel that
    // UpdateEntry stretches to 1.0 for them. Each cell carries the lead byte as its text and
    // returns the second byte as its value.
    for (int trail = 64; trail < 256; ++trail) {
        const int row = (trail - 64) / 16, col = (trail - 64) % 16;
        const float x = -0.35f + w * static_cast<float>(col), y = 0.45f + h * static_cast<float>(row);
        AddControl(screen, x, y, x + w, y + h, trail, t.selectedLead, trail, 0x80, KindCharacterCell,
                   &gColours.textUnselected, CharacterCell);
    }
}

void AddEntryList(Screen* screen) {
    TextEntryScreen& t = Entry();
    const bool files = IsFileKind(t.kind);
    if (files) {
        // The values 9 and 10 are the sort buttons of TextEntryButton, by name and by date.
        AddControl(screen, -0.4f, -0.19f, 0.1f, -0.13f, 9, Translate("name"), 0, 0, KindButton,
                   t.sort == 0 ? &gColours.textSelected : &gColours.textUnselected, TextEntryButton);
        AddControl(screen, 0.1f, -0.19f, 0.4f, -0.13f, 10, Translate("date"), 0, 0, KindButton,
                   t.sort != 0 ? &gColours.textSelected : &gColours.textUnselected, TextEntryButton);
    } else {
        AddControl(screen, -0.35f, -0.19f, 0.35f, -0.13f, 9, Translate("name"), 0, 0, KindButton,
                   t.sort == 0 ? &gColours.textSelected : &gColours.textUnselected, TextEntryButton);
    }
    const bool scrolled = t.list.count > ListRows;
    if (scrolled) {
        // The scroll bar below is handed the address of this field and a new scan may shorten the
        // list, so the value is brought into range before it is used.
        t.scroll = std::clamp(t.scroll, 0, t.list.count - ListRows);
        AddScrollBar(screen, -0.4f, 0.4f, -0.11f, 0.42f, -0.11f + ListRows * RowHeight, &t.scroll, ListRows,
                     t.list.count);
    } else {
        t.scroll = 0;
    }
    float y = -0.11f;
    for (int i = 0; i < ListRows; ++i, y += RowHeight) {
        const int index = t.scroll + i;
        if (index >= t.list.count) break;
        const FileListEntry& e = t.list.entries[size_t(index)];
        InterfaceColour* style =
            strcasecmp(e.name, gEntry.text) == 0 ? &gColours.textSelected : &gColours.textUnselected;
        if (files) {
            // The value is the index into the whole list, not the visible row: row 2 at scroll 15
            // gives 17, which ListName looks up directly.
            AddLatinControl(screen, -0.4f, y, 0.1f, y + RowHeight, index, e.name, 0, 0, KindButton, style, ListName);
            AddLatinControl(nullptr, 0.1f, y, 0.4f, y + RowHeight, 0, e.date, 0, 0, KindButton, style, nullptr);
        } else {
            AddLatinControl(screen, -0.35f, y, 0.35f, y + RowHeight, index, e.name, 0, 0, KindButton, style, ListName);
        }
    }
}

void AddCodePageButtons(Screen* screen) {
    const int kcp = std::clamp(gText.keyboardCodepage, 0, 9);
    // These are Japanese, the two Chinese pages and Korean in CodePageNames. Their name button is
    // 0.03 narrower to make room for the input method button.
    const bool ime = kcp == 4 || kcp == 7 || kcp == 8 || kcp == 9;
    AddControl(screen, -0.13f, -0.29f, ime ? 0.07f : 0.1f, -0.25f, -1, CodePageNames[kcp], 0, 0, KindPanelButton,
               &gColours.textUnselected, TextEntryButton);
    if (ime) {
        InterfaceColour* colour;
        const char* prefix;
        GetEntryLineStyle(colour, prefix);
        AddControl(screen, 0.07f, -0.29f, 0.1f, -0.25f, -3, prefix, 0, 0, KindPanelButton, colour, TextEntryButton);
    }
    AddLatinControl(screen, 0.1f, -0.29f, 0.13f, -0.25f, -2, Entry().characterMap ? "\xB9" : "\xBA", 0, 0,
                    KindPanelButton, &gColours.textUnselected, TextEntryButton);
}

Screen* UpdateEntry(Screen* screen) {
    TextEntryScreen& t = Entry();
    if (!screen->alive) return nullptr;
    // Text waiting from a function key is inserted and confirmed without a key press, but not
    // while the code page menu is open on top. Confirm may close the dialog, hence the second look
    // at alive.
    if (gMainWindow.functionKeyInsert && !screen->child) {
        InsertPendingText();
        Confirm();
        return screen->alive ? screen : nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    const bool editing = t.state == StateEditing || t.state == StateRenaming;
    float bottom;
    // Questions and notices hide list and map, so the panel shrinks to its buttons. This relies on
    // their states being numbered from StateDeleteQuestion up.
    if (t.state >= StateDeleteQuestion)
        bottom = -0.19f;
    else if (t.characterMap)
        bottom = t.selectedLead ? 1.0f : 0.46f;
    else if (t.list.count == 0)
        bottom = -0.19f;
    else
        bottom = -0.09f + 0.06f * static_cast<float>(std::min(t.list.count, ListRows));
    // The panel takes the colour of the entry line: the green line keeps the translucent face it reads on.
    AddControl(nullptr, -0.42f, -0.47f, 0.42f, bottom, 0, "", 0, 0, KindPanelButton, &gPalette.entryGreen, nullptr);
    AddControl(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, PromptLine(), -1, 0, KindTextLine, &gPalette.black,
               nullptr);
    if (t.state == StateNothingToOpen) {
        AddControl(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, Translate("No files to load"), -1, 0, KindTextLine,
                   &gPalette.entryGreen, nullptr);
    } else {
        // The cursor position is passed only while the line can be edited; otherwise it is -1, as
        // for the fixed lines.
        AddRawTextControl(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, gEntry.text,
                          editing ? gEntry.cursorTextPosition : -1, 0,
                          t.kind == EntryKindPassword ? KindMaskedLine : KindTextLine, &gPalette.entryGreen, nullptr);
    }
    AddEntryButtons(screen);
    // Everything below belongs to editing and renaming; a question or notice shows only its line
    // and buttons.
    if (!editing) return screen;
    if (CtrlHeld()) AddColourBoxes(screen);
    if (t.characterMap)
        AddCharacterMap(screen);
    else if (t.list.count > 0)
        AddEntryList(screen);
    // The prefix search comes first, so the whole list is compared only when some name starts with
    // the typed text.
    const bool typedMatches = IsFileKind(t.kind) && t.list.FindPrefix(gEntry.text) >= 0 && [&] {
        for (const FileListEntry& e : t.list.entries)
            if (strcasecmp(e.name, gEntry.text) == 0) return true;
        return false;
    }();
    // Rename and delete need an existing file, so they take the place of the code page buttons
    // when the typed name is in the list. Holding Ctrl removes both sets, leaving the middle to
    // the colour boxes.
    if (typedMatches && !CtrlHeld() && t.state == StateEditing) {
        AddControl(screen, -0.13f, -0.29f, 0.13f, -0.25f, 11, Translate("Rename"), 0, 0, KindPanelButton,
                   &gColours.textUnselected, TextEntryButton);
        AddControl(screen, -0.13f, -0.25f, 0.13f, -0.21f, 12, Translate("Delete"), 0, 0, KindPanelButton,
                   &gColours.textUnselected, TextEntryButton);
    } else if (!CtrlHeld()) {
        AddCodePageButtons(screen);
    }
    return screen;
}

}  // namespace

// No callback runs here, and neither the message layer nor a parent's child pointer is touched.
// The remaining text entry fields are set when OpenTextEntry next runs.
void ResetDialogs() {
    gDialogs.open = false;
    gDialogs.messageBox = MessageBoxScreen{};
    gDialogs.choiceMenu = ChoiceMenuScreen{};
    gDialogs.textEntry.list.Clear();
    TextEntryScreen& t = gDialogs.textEntry;
    t.head = Screen{};
    t.state = StateEditing;
    t.callback = nullptr;
}

void ShowMessageBox(Screen* parent, const char* text) {
    // A box needs a parent with no other dialog on it; failing that, or with the interface
    // graphics off, the text goes to the message list.
    if (!parent || parent->child || !InterfaceGraphicsOn()) {
        ShowMessage(text, ColourError);
        return;
    }
    OpenBox(parent, nullptr, text, nullptr, 0, 0, QuestionPlain);
}

void ShowMessageBoxPair(Screen* parent, const char* first, const char* second) {
    char text[DialogTextSize];
    // Cutting the joined text to the buffer keeps it below the length at which CopyDialogText
    // would drop it altogether.
    std::snprintf(text, sizeof text, "%s %s", first ? first : "", second ? second : "");
    ShowMessageBox(parent, text);
}

void ShowMessageBoxF(Screen* parent, const char* format, ...) {
    char text[DialogTextSize];
    va_list args;
    va_start(args, format);
    if (format)
        std::vsnprintf(text, sizeof text, format, args);
    else
        text[0] = 0;
    va_end(args);
    ShowMessageBox(parent, text);
}

// Text and path stay separate lines, so each has the full dialog text length to itself.
void ShowMessageBoxWithPath(Screen* parent, const char* text, const char* path) {
    if (!parent || parent->child || !InterfaceGraphicsOn()) {
        ShowMessageWithPath(text, path, ColourError);
        return;
    }
    OpenBox(parent, nullptr, text, path, 0, 0, QuestionPlain);
}

Screen* OpenQuestionBox(Screen* parent, QuestionCallback callback, const char* first, const char* second,
                        int userValue, int extraValue, int mode) {
    // Returning the parent means its present dialog stays and the question is not asked. Null
    // means there were no graphics to ask it with; in both cases the callback is never called.
    if (parent && parent->child) return parent;
    if (!InterfaceGraphicsOn()) {
        ShowMessage(first, ColourError);
        return nullptr;
    }
    return OpenBox(parent, callback, first, second, userValue, extraValue, mode);
}

Screen* OpenTextEntry(Screen* parent, TextEntryCallback callback, const char* prompt, int maximum, int value,
                      const char* initial, int protectedLength, int kind, const char* folderFormat) {
    if (parent && parent->child) return parent;
    if (!InterfaceGraphicsOn()) return nullptr;
    TextEntryScreen& t = Entry();
    InitScreen(&t.head, parent, UpdateEntry, EntryKey, DefaultScreenMouse, nullptr, 0, 1);
    t.callback = callback;
    t.value = value;
    t.kind = std::clamp(kind, 0, 6);
    t.state = StateEditing;
    t.scroll = 0;
    t.selectedLead = 0;
    t.folderFormat = folderFormat;
    CopyDialogText(t.prompt, prompt);
    // Passwords and one-byte entries share a mode, and all kinds not named here are file names.
    const int mode = t.kind == EntryKindText ? EntryText : t.kind == EntryKindPassword || t.kind == EntryKindOneByte
                                                               ? EntryOneByte
                                                               : EntryFileName;
    // Must come before the scan below, which uses the entry's text and maximum.
    BeginTextEntry(maximum, initial, protectedLength, mode);
    t.tag[0] = 0;
    // Only a protected prefix of 1 to 7 characters becomes a tag; otherwise the tag stays empty
    // and the scan takes all names. Initial "abc1" with 3 protected gives "abc".
    if (initial && protectedLength >= 1 && protectedLength <= 7)
        std::snprintf(t.tag, sizeof t.tag, "%.*s", protectedLength, initial);
    // Saving without a suggested name starts in name order, everything else in date order.
    t.sort = t.kind == EntryKindSaveFile && !initial ? 0 : 1;
    t.list.Clear();
    ScanEntryList();
    // The input method stays shut for passwords, one-byte text and lines that start as a command
    // with '/'.
    if (t.kind == EntryKindPassword || t.kind == EntryKindOneByte || (initial && initial[0] == '/'))
        CloseImeForEntry();
    else
        OpenImeForEntry();
    const int usable = std::min(UsableCodePageLimit, static_cast<int>(gFont.tables.size()));
    // A page chosen earlier may have no table now, in which case page 0 takes over.
    if (gText.keyboardCodepage >= usable) gText.keyboardCodepage = 0;
    OpenDialog(&t.head, parent, t.savedLayer);
    return &t.head;
}

Screen* OpenChoiceMenu(Screen* parent, ChoiceCallback callback, const char* title, const char* const* choices,
                       int count, int highlighted, int userValue) {
    if (parent && parent->child) return parent;
    if (!InterfaceGraphicsOn()) return nullptr;
    ChoiceMenuScreen& m = Menu();
    InitScreen(&m.head, parent, UpdateMenu, MenuKey, DefaultScreenMouse, nullptr, 1, 1);
    m.callback = callback;
    // Title and choices are kept as pointers, unlike the copied texts of the message box, so both
    // must outlive the menu. A title that is too long becomes empty.
    m.title = title && std::strlen(title) < DialogTextSize ? title : "";
    m.choices = choices;
    m.count = std::max(0, count);
    m.highlighted = highlighted;
    m.userValue = userValue;
    OpenDialog(&m.head, parent, m.savedLayer);
    return &m.head;
}

void OpenCommandPrompt(Screen* screen, const char* initial) {
    // A refused rate check gives a sound and no prompt; without such a service the prompt always
    // opens.
    if (gInterfaceServices.checkChatRate && !gInterfaceServices.checkChatRate()) {
        InterfaceSound(3);
        return;
    }
    OpenTextEntry(screen, [](Screen* parent, const char* text, int value) {
        // The service is looked up when the line is confirmed, not when the prompt opens, and a
        // missing one drops the text.
        if (gInterfaceServices.executeCommand) gInterfaceServices.executeCommand(parent, text, value);
    }, Translate("Enter message"), 96, 0, initial, initial ? -1 : 0, EntryKindText, nullptr);
}

void DoNothing(Screen*, ControlWord, ControlWord) {}

// Leaves out the control codes and 127 but accepts all of 128 to 255, whatever the code page.
int IsPrintableChar(int code) { return (code >= 32 && code <= 126) || (code >= 128 && code <= 255) ? 1 : 0; }

void TextEntryButton(Screen*, ControlWord, ControlWord valueWord) {
    TextEntryScreen& t = Entry();
    const int value = valueWord.Int();
    switch (value) {
        case 9: case 10:
            t.sort = value == 9 ? 0 : 1;
            // The order is applied by the scan, so changing it means reading the folder again.
            ScanEntryList();
            return;
        case 11:
            FinishTextEntry();
            // The old name is kept before the line is edited: Confirm needs it as the source of
            // the rename, and Cancel puts it back.
            std::snprintf(t.oldName, sizeof t.oldName, "%s", gEntry.text);
            t.state = StateRenaming;
            return;
        case 12:
            FinishTextEntry();
            // Nothing is deleted yet; Confirm does that once the question is answered with yes.
            t.state = StateDeleteQuestion;
            return;
        case -1:
            // The menu becomes a child of the entry dialog, which stays open beneath it and runs
            // it through RunChildScreen.
            OpenChoiceMenu(&t.head, PickCodePage, Translate("Select default code page"), CodePageNames, 10,
                           gText.keyboardCodepage, 0);
            return;
        case -2:
            t.characterMap = !t.characterMap;
            return;
        case -3:
            // The button switches the input method off while it is composing and on otherwise,
            // except for passwords and one-byte text, where it only gives a sound.
            if (gEntry.imeRoom > 0 && gEntry.composing) {
                CloseImeForEntry();
            } else if (t.kind == EntryKindPassword || t.kind == EntryKindOneByte) {
                InterfaceSound(3);
            } else {
                OpenImeForEntry();
            }
            return;
    }
    // The bottom buttons: 0 cancels or answers no, anything else confirms.
    if (value == 0)
        Cancel();
    else
        Confirm();
}
