// Rows of the multiplayer screens.
#include "screens/mp_rows.h"

#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"

namespace {

// Turns a column and a y into interface controls, MpRowHeight tall from y downwards in value. The
// row functions with a label place it through MpLabel, then put their value control between
// valueX0 and valueX1. Text that takes no clicks is added with a null owner, clickable parts with
// the caller's screen. No state is kept here: values, buffers and choice texts belong to the
// caller, and clicks come back through its callback.
const char ArrowLeft[] = "\x8B";
const char ArrowRight[] = "\x9B";

}  // namespace

void MpLabel(const MpColumn& c, float y, const char* text, InterfaceColour* style) {
    AddControl(nullptr, c.labelX0, y, c.labelX1, y + MpRowHeight, 0, text, 0, 0, KindLabelLeft,
               style ? style : &gColours.bigText, nullptr);
}

void MpText(const MpColumn& c, float y, const char* text, InterfaceColour* style) {
    AddControl(nullptr, c.labelX0, y, c.valueX1, y + MpRowHeight, 0, text, 0, 0, KindLabelLeft,
               style ? style : &gColours.bigText, nullptr);
}

// The buffer is passed both as the control's value and as its text, so the entry shows and edits
// the caller's own memory. size must be the buffer's full capacity, as in the callers' sizeof.
void MpEntryRow(Screen* owner, const MpColumn& c, float y, const char* label, char* buffer, int size, int kind,
                ControlCallback callback) {
    MpLabel(c, y, label);
    AddLatinControl(owner, c.valueX0, y, c.valueX1, y + MpRowHeight, buffer, buffer, size, label, kind,
                    &gColours.textString, callback);
}

// SetChoiceValue is the click action and receives i as the number to store in *value. A value
// outside 0 to count - 1 highlights no button, so callers clamp it first.
void MpChoiceRow(Screen* owner, const MpColumn& c, float y, const char* label, int* value, int count,
                 const char* const* texts, ControlCallback second) {
    MpLabel(c, y, label);
    // Keeps the division below away from a zero count; the label is shown all the same.
    if (count <= 0) return;
    const float width = (c.valueX1 - c.valueX0) / float(count);
    for (int i = 0; i < count; ++i) {
        const bool chosen = *value == i;
        const float x0 = c.valueX0 + width * float(i);
        // The last button ends exactly at valueX1, so rounding in width leaves no gap: three
        // choices in MpWideColumn are about 0.227 wide each. The chosen button gets no second
        // callback, so clicking it again does not repeat the change's effects.
        AddControl(owner, x0, y, i == count - 1 ? c.valueX1 : x0 + width, y + MpRowHeight, value, &texts[i], i,
                   chosen ? nullptr : second, KindChoice, chosen ? &gColours.textSelected : &gColours.textUnselected,
                   SetChoiceValue);
    }
}

void MpStepRow(Screen* owner, const MpColumn& c, float y, const char* label, const char* value, int index,
               ControlCallback callback) {
    MpLabel(c, y, label);
    // The row's index is packed with the direction: index 3 sends 6 from the left arrow and 7 from
    // the right, so value / 2 gives back the row and value % 2 the direction.
    if (callback) {
        AddLatinControl(owner, c.valueX0, y, c.valueX0 + 0.05f, y + MpRowHeight, 2 * index, ArrowLeft, 0, 0,
                        KindButton, &gColours.textUnselected, callback);
        AddLatinControl(owner, c.valueX1 - 0.05f, y, c.valueX1, y + MpRowHeight, 2 * index + 1, ArrowRight, 0, 0,
                        KindButton, &gColours.textUnselected, callback);
    }
    // The text leaves 0.05 free at both ends even without arrows, so it stays in the same place
    // when a row becomes read-only.
    AddControl(nullptr, c.valueX0 + 0.05f, y, c.valueX1 - 0.05f, y + MpRowHeight, 0, value, 0, 0, KindLabel,
               &gColours.textSelected, nullptr);
}

// The row only displays on; the callback has to change the setting, and the new word appears when
// the row is next built.
void MpToggleRow(Screen* owner, const MpColumn& c, float y, const char* label, bool on, int value,
                 ControlCallback callback) {
    MpLabel(c, y, label);
    const char* text = GetText(on ? TX_3a_smlysbrk : TX_3a_smlnobrk);
    if (callback)
        AddControl(owner, c.valueX0, y, c.valueX1, y + MpRowHeight, value, text, 0, 0, KindButton,
                   &gColours.textSelected, callback);
    else
        AddControl(nullptr, c.valueX0, y, c.valueX1, y + MpRowHeight, 0, text, 0, 0, KindLabel,
                   &gColours.textUnavailable, nullptr);
}

void MpTextRow(const MpColumn& c, float y, const char* label, const char* text) {
    MpLabel(c, y, label);
    AddLatinControl(nullptr, c.valueX0, y, c.valueX1, y + MpRowHeight, 0, text, 0, 0, KindLabelLeft,
                    &gColours.textSelected, nullptr);
}

void MpButtonRow(Screen* owner, const MpColumn& c, float y, const char* label, const char* text, int value,
                 ControlCallback callback) {
    // A null label leaves the label column empty while the button keeps its place.
    if (label) MpLabel(c, y, label);
    AddControl(owner, c.valueX0, y, c.valueX1, y + MpRowHeight, value, text, 0, 0, KindButton,
               &gColours.textSelected, callback);
}
