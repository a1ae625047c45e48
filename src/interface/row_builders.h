// The pieces most screens are built from: the title bar, back and OK buttons, option rows (a label, a value
// control and an optional help button) in the columns of the current row layout, scroll bars, and the small
// callbacks the rows use.
#pragma once

#include "interface/interface_controls.h"

// Describes the columns of a screen's rows and declares the functions that fill them. A screen
// calls AddTitleBar first to select a layout, then adds rows at y positions it works out itself,
// since no function here moves y on. Functions that change a setting take its address, and the
// callbacks at the end write to it when a control is clicked.
struct RowLayout {
    // Each pair is a left and a right edge, on a screen that runs from -1 to 1 with y growing
    // downwards; height is that of one row. Some layouts leave the help pair at 0, which gives a
    // help button no width.
    float labelX0, labelX1, valueX0, valueX1, helpX0, helpX1, height;
};
// Must match the entries in the table: with fewer entries the rest would be all zero, and rows in
// them would have no size.
constexpr int RowLayoutCount = 14;
extern const RowLayout RowLayouts[RowLayoutCount];
extern int gRowLayout;  // selected by AddTitleBar

// Returns a reference into the constant table, so it stays valid after another layout is selected,
// but then still describes the old one.
const RowLayout& CurrentRowLayout();

// An index out of range selects layout 0. Set latin for titles that need the Latin control.
void AddTitleBar(const char* title, int layout, bool latin);
void AddBackButton(Screen* owner, int value, ControlCallback callback, const char* text);
void AddBackButtonDefault(Screen* owner, int value, ControlCallback callback);
void AddWideBackButton(Screen* owner, int value, ControlCallback callback, const char* text, InterfaceColour* style);
void AddOkButton(Screen* owner, int value, ControlCallback callback, const char* text, float width);
void AddPageButtons(Screen* owner, ControlCallback callback);
void AddCallbackRow(Screen* owner, const char* text, float y, int value, ControlCallback callback,
                    InterfaceColour* style);
void AddMenuLine(Screen* owner, const char* text, const char* hint, float y, int value, ControlCallback callback);
void AddInfoRow(Screen* owner, const char* text, float y, int value, ControlCallback callback);
void AddTextRow(Screen* owner, const char* label, float y, const char* text, const char* helpTopic);
void AddToggleRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                  ControlCallback second, const char* helpTopic);
// The variable holds the index of the choice, or -1 for none after a click that clears it.
void AddChoiceRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                  ControlCallback second, const char* helpTopic, int order);
void AddFlagRow(Screen* owner, const char* label, float y, int* flags, int mask, const char* const* texts,
                ControlCallback second);
void AddEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                 int fieldKind, ControlCallback callback);
void AddNameEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                     ControlCallback callback);
void AddPasswordEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                         ControlCallback callback);
void AddHiddenEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                       ControlCallback callback);
void AddEntryAt(Screen* owner, const char* label, float labelX0, float fieldX0, float fieldX1, float y,
                char* buffer, int maximum);
// number is only displayed; the callback receives index for the left arrow and index + 1 for the
// right.
void AddValueRow(Screen* owner, const char* label, const char* format, float y, int index, int number,
                 ControlCallback callback, const char* helpTopic);
void AddValueButtonRow(Screen* owner, const char* label, float y, const char* text, int value,
                       ControlCallback callback, const char* helpTopic);
void AddFloatSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ControlCallback callback);
void AddAngleSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ControlCallback callback);
// Takes the height of two rows.
void AddColourRow(Screen* owner, const char* label, float y, InterfaceColour* colour, int minimum, int maximum,
                  ControlCallback callback);
void AddColourControl(Screen* owner, const char* text, float x0, float y0, float x1, float y1,
                      InterfaceColour* colour, int minimum, int maximum, ControlCallback callback);
// first is the index of the top visible entry and must not be null, as it is read at once.
void AddScrollBar(Screen* owner, float areaX0, float barX0, float y0, float barX1, float y1, int* first, int visible,
                  int total);

// Row callbacks, called as callback(owner, p1, value).
void CycleChoice(Screen* owner, ControlWord p1, ControlWord value);
// p1 is the mask here, the number of choices for CycleChoice and the new value for SetChoiceValue.
void ToggleFlagBits(Screen* owner, ControlWord p1, ControlWord value);
void SetChoiceValue(Screen* owner, ControlWord p1, ControlWord value);
void ClearChoice(Screen* owner, ControlWord p1, ControlWord value);
void OpenHelpTopic(Screen* owner, ControlWord p1, ControlWord value);
