// The row pieces of the multiplayer screens: a label and its value control in a column of the screen (an entry
// field, a choice, a value with step arrows, a [yes] / [no] toggle, a button), placed by the caller's y.
#pragma once

#include "interface/interface_controls.h"

struct InterfaceColour;

struct MpColumn {
    float labelX0, labelX1, valueX0, valueX1;
};
constexpr float MpRowHeight = 0.05f;
constexpr float MpRowStep = 0.055f;
constexpr MpColumn MpLeftColumn = {-0.95f, -0.4f, -0.38f, 0.0f};
constexpr MpColumn MpRightColumn = {0.05f, 0.6f, 0.62f, 0.95f};
constexpr MpColumn MpWideColumn = {-0.7f, 0.0f, 0.02f, 0.7f};

void MpLabel(const MpColumn& c, float y, const char* text, InterfaceColour* style = nullptr);
// A text across the whole column.
void MpText(const MpColumn& c, float y, const char* text, InterfaceColour* style = nullptr);
// kind: KindTextField or KindPasswordField; the callback runs when the entry is left.
void MpEntryRow(Screen* owner, const MpColumn& c, float y, const char* label, char* buffer, int size, int kind,
                ControlCallback callback);
// One button per choice, the chosen one highlighted; second runs after a change.
void MpChoiceRow(Screen* owner, const MpColumn& c, float y, const char* label, int* value, int count,
                 const char* const* texts, ControlCallback second);
// The value between a left and a right arrow; the arrows call callback with value 2 index (down) and
// 2 index + 1 (up). Without a callback the value is shown as text only.
void MpStepRow(Screen* owner, const MpColumn& c, float y, const char* label, const char* value, int index,
               ControlCallback callback);
// "[yes]" or "[no]"; a click calls callback with the value. Without a callback it is shown as text only.
void MpToggleRow(Screen* owner, const MpColumn& c, float y, const char* label, bool on, int value,
                 ControlCallback callback);
// The label with a text value.
void MpTextRow(const MpColumn& c, float y, const char* label, const char* text);
// A button filling the value column.
void MpButtonRow(Screen* owner, const MpColumn& c, float y, const char* label, const char* text, int value,
                 ControlCallback callback);
