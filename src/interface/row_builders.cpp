// Title bars, standard buttons, option rows and scroll bars.
#include "interface/row_builders.h"

#include <cmath>

#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/translate.h"

// Turns rows described by a label, a variable and a callback into positioned interface controls.
// AddTitleBar selects one of these column layouts, and the row functions after it read that choice
// through CurrentRowLayout, so the title bar must come first on a screen. Option controls carry
// the address of the caller's variable, and a click reaches one of the small callbacks at the end,
// which writes through that address. Variables and text buffers must therefore outlive the
// controls built on them.
const RowLayout RowLayouts[RowLayoutCount] = {
    {-0.95f, -0.3f, 0, 0.1f, 0.1f, 0.2f, 0.06f},    {0.35f, 0.9f, 0, 0.1f, 0.1f, 0.2f, 0.1f},
    {0.2f, 0.9f, 0, 0.1f, 0.1f, 0.2f, 0.1f},        {-0.95f, -0.35f, 0, 0.1f, 0.1f, 0.2f, 0.1f},
    {0.65f, 0.95f, 0, 0.1f, 0.1f, 0.2f, 0.1f},      {-0.75f, -0.25f, -0.25f, 0.25f, 0.3f, 0.35f, 0.06f},
    {-0.65f, -0.25f, -0.25f, 0.15f, 0.2f, 0.25f, 0.05f}, {-1, -0.65f, -0.65f, -0.3f, -0.3f, -0.2f, 0.05f},
    {0.2f, 0.6f, 0.6f, 1, -0.2f, -0.1f, 0.05f},     {-0.85f, -0.5f, -0.5f, -0.15f, 0.25f, 0.35f, 0.05f},
    {0.15f, 0.5f, 0.5f, 0.85f, 0.9f, 1, 0.05f},     {0, 0.85f, 0, 0.1f, 0.1f, 0.2f, 0.06f},
    {-0.95f, -0.65f, -0.65f, -0.25f, 0, 0, 0.05f},  {-0.2f, 0.1f, 0.1f, 0.5f, 0, 0, 0.05f},
};
// Shared by all row functions and kept until the next title bar, so rows added without one use the
// layout of whichever screen set it last.
int gRowLayout = 0;

namespace {

// Bytes outside ASCII, so the arrow buttons are added through AddLatinControl, whatever the
// language of the other texts.
constexpr char CharLeft[] = "\x8B";   // 139
constexpr char CharRight[] = "\x9B";  // 155

// A label has neither owner nor callback; it only fills the label column of the row.
void AddLabel(const char* label, float y) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + r.height, 0, label, 0, 0, KindLabelLeft, &gColours.textUnselected,
               nullptr);
}

// A help topic is the name of a topic of the help file; none or empty adds no button.
void AddHelp(Screen* owner, const char* label, float y, const char* topic) {
    if (!topic || !topic[0]) return;
    const RowLayout& r = CurrentRowLayout();
    // The label travels as the value and the topic as p1, the order in which OpenHelpTopic reads
    // them.
    AddControl(owner, r.helpX0, y, r.helpX1, y + r.height, label, 0, topic, 0, KindHelp, &gColours.textUnselected,
               OpenHelpTopic);
}

}  // namespace

// Checks the index again because gRowLayout is a global that other code can set; an index out of
// range falls back to layout 0.
const RowLayout& CurrentRowLayout() {
    return RowLayouts[gRowLayout >= 0 && gRowLayout < RowLayoutCount ? gRowLayout : 0];
}

void AddTitleBar(const char* title, int layout, bool latin) {
    gRowLayout = layout >= 0 && layout < RowLayoutCount ? layout : 0;
    // The same y as the lower edge of the title bar below, so the two must change together.
    gInterfaceFrame.messageAnchor = -0.85f;
    // The two functions share a signature, so one pointer can stand for either.
    auto add = latin ? AddLatinControl : AddControl;
    add(nullptr, -1, -1, 1, -0.85f, 0, title, 0, 0, KindTitleTab, &gColours.titleGrey, nullptr);
}

// A null text selects the translated default. The value is handed to the callback, which lets one
// callback serve several buttons.
void AddBackButton(Screen* owner, int value, ControlCallback callback, const char* text) {
    AddControl(owner, -1, 0.85f, -0.75f, 1, value, text ? text : Translate("back"), 0, 0, KindSolidButton,
               &gColours.buttonRed, callback);
    // Set by both functions that place a back button themselves; the OK and page buttons leave it
    // alone.
    gInterfaceControls.bottomRow = 1;
}

// Passes a text from the translation table, so the "back" default of AddBackButton applies only if
// GetText returns null.
void AddBackButtonDefault(Screen* owner, int value, ControlCallback callback) {
    AddBackButton(owner, value, callback, GetText(TX_3a_capitlok));
}

// Reaches to -0.65 instead of -0.75, which makes it 0.35 wide instead of 0.25, and takes its
// colour from the caller.
void AddWideBackButton(Screen* owner, int value, ControlCallback callback, const char* text, InterfaceColour* style) {
    AddControl(owner, -1, 0.85f, -0.65f, 1, value, text ? text : Translate("back"), 0, 0, KindSolidButton, style,
               callback);
    gInterfaceControls.bottomRow = 1;
}

// The width is added to a base of 0.25 and grows to the left: 0 covers 0.75 to 1, and 0.1 starts
// at 0.65.
void AddOkButton(Screen* owner, int value, ControlCallback callback, const char* text, float width) {
    AddControl(owner, 0.75f - width, 0.85f, 1, 1, value, text ? text : Translate("GO"), 0, 0, KindSolidButton,
               &gColours.buttonGreen, callback);
}

// Both buttons share one callback, which tells them apart by the value: 0 for the left arrow and 1
// for the right.
void AddPageButtons(Screen* owner, ControlCallback callback) {
    AddLatinControl(owner, -0.15f, 0.85f, 0, 0.95f, 0, CharLeft, 0, 0, KindPanelButton, &gColours.textUnselected,
                    callback);
    AddLatinControl(owner, 0, 0.85f, 0.15f, 0.95f, 1, CharRight, 0, 0, KindPanelButton, &gColours.textUnselected,
                    callback);
}

// Uses the label column alone, so the value column of the same row stays free for other controls.
void AddCallbackRow(Screen* owner, const char* text, float y, int value, ControlCallback callback,
                    InterfaceColour* style) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(owner, r.labelX0, y, r.labelX1, y + r.height, value, text, 0, 0, KindRowButton, style, callback);
}

void AddMenuLine(Screen* owner, const char* text, const char* hint, float y, int value, ControlCallback callback) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(owner, r.labelX0, y, r.labelX1, y + r.height, value, text, 0, 0, KindMenuLine, &gColours.bigText,
               callback);
    // The hint lies over the right 0.15 of the line, inset by a sixth of the height at top and
    // bottom. In a row 0.06 high this leaves 0.04. It has no owner or callback of its own.
    if (hint)
        AddControl(nullptr, r.labelX1 - 0.15f, y + r.height / 6, r.labelX1, y + r.height - r.height / 6, 0, hint, -1,
                   0, KindTextLine, &gColours.textUnselected, nullptr);
}

void AddInfoRow(Screen* owner, const char* text, float y, int value, ControlCallback callback) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(owner, r.labelX0, y, r.labelX1, y + r.height, value, text, 0, 0, KindPanelButton, &gColours.bigText,
               callback);
}

// The value box gets no owner or callback and the unavailable colour, so it shows a text that
// cannot be changed here.
void AddTextRow(Screen* owner, const char* label, float y, const char* text, const char* helpTopic) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    AddControl(nullptr, r.valueX0, y, r.valueX1, y + r.height, 0, text, 0, 0, KindButton, &gColours.textUnavailable,
               nullptr);
    AddHelp(owner, label, y, helpTopic);
}

// One control stands for all choices: each click runs CycleChoice, which receives count as p1 and
// steps the variable by one. The texts array therefore needs count entries.
void AddToggleRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                  ControlCallback second, const char* helpTopic) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    AddControl(owner, r.valueX0, y, r.valueX1, y + r.height, value, texts, count, second, KindCycle,
               &gColours.textUnselected, CycleChoice);
    AddHelp(owner, label, y, helpTopic);
}

// Gives each choice its own cell. Order 1 reverses the cells, order 2 lets a click on the selected
// cell clear the choice, and order 3 drops the second callback; other values give the plain
// behaviour.
void AddChoiceRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                  ControlCallback second, const char* helpTopic, int order) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    // The test avoids a division by zero; with no choices the loop adds no cells and only the
    // label and help remain.
    const float width = count > 0 ? (r.valueX1 - r.valueX0) / static_cast<float>(count) : 0.0f;
    for (int i = 0; i < count; ++i) {
        // f is the choice and i the cell. With count 3 and order 1, the leftmost cell stands for
        // choice 2.
        const int f = order == 1 ? count - 1 - i : i;
        const bool selected = *value == f;
        const float x0 = r.valueX0 + width * static_cast<float>(i);
        // The last cell takes the exact column edge, so rounding in the summed widths cannot leave
        // a sliver.
        const float x1 = i == count - 1 ? r.valueX1 : x0 + width;
        ControlCallback cb = order == 2 && selected ? ClearChoice : SetChoiceValue;
        // The selected cell never gets the second callback, in any order.
        ControlCallback secondHere = (order == 3 || selected) ? nullptr : second;
        // Passes the address of the entry in texts, not the string itself, to match the array that
        // AddToggleRow passes. The array must live as long as the controls.
        AddControl(owner, x0, y, x1, y + r.height, value, &texts[f], f, secondHere, KindChoice,
                   selected ? &gColours.textSelected : &gColours.textUnselected, cb);
    }
    AddHelp(owner, label, y, helpTopic);
}

// The mask goes in as p1, where ToggleFlagBits expects it, so several rows can share one flags
// variable with a different mask each.
void AddFlagRow(Screen* owner, const char* label, float y, int* flags, int mask, const char* const* texts,
                ControlCallback second) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    AddControl(owner, r.valueX0, y, r.valueX1, y + r.height, flags, texts, mask, second, KindFlag,
               &gColours.textUnselected, ToggleFlagBits);
}

// The buffer serves as both the value to edit and the text to show, and the label goes along as
// the second parameter. It uses a Latin control because the buffer holds typed text.
void AddEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                 int fieldKind, ControlCallback callback) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    AddLatinControl(owner, r.valueX0, y, r.valueX1, y + r.height, buffer, buffer, maximum, label, fieldKind,
                    &gColours.textString, callback);
    AddHelp(owner, label, y, helpTopic);
}

// This and the next two functions differ only in the field kind they pass to AddEntryRow.
void AddNameEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                     ControlCallback callback) {
    AddEntryRow(owner, label, y, buffer, maximum, helpTopic, KindTextField, callback);
}

void AddPasswordEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                         ControlCallback callback) {
    AddEntryRow(owner, label, y, buffer, maximum, helpTopic, KindPasswordField, callback);
}

void AddHiddenEntryRow(Screen* owner, const char* label, float y, char* buffer, int maximum, const char* helpTopic,
                       ControlCallback callback) {
    AddEntryRow(owner, label, y, buffer, maximum, helpTopic, KindByteTextField, callback);
}

// Takes only the height from the current layout; the x positions come from the caller, and the
// label ends where the field starts.
void AddEntryAt(Screen* owner, const char* label, float labelX0, float fieldX0, float fieldX1, float y, char* buffer,
                int maximum) {
    const float h = CurrentRowLayout().height;
    AddControl(nullptr, labelX0, y, fieldX0, y + h, 0, label, 0, 0, KindLabelLeft, &gColours.textUnselected, nullptr);
    AddLatinControl(owner, fieldX0, y, fieldX1, y + h, buffer, buffer, maximum, label, KindTextField,
                    &gColours.textString, nullptr);
}

// The arrows report index and index + 1, so rows that share a callback need indices at least two
// apart. A null callback removes the owner and greys both arrows. The number itself is changed by
// the callback, not here.
void AddValueRow(Screen* owner, const char* label, const char* format, float y, int index, int number,
                 ControlCallback callback, const char* helpTopic) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    Screen* buttonOwner = callback ? owner : nullptr;
    InterfaceColour* style = callback ? &gColours.textUnselected : &gColours.textUnavailable;
    AddLatinControl(buttonOwner, r.valueX0, y, r.valueX0 + 0.1f, y + r.height, index, CharLeft, 0, 0, KindButton,
                    style, callback);
    AddLatinControl(buttonOwner, r.valueX1 - 0.1f, y, r.valueX1, y + r.height, index + 1, CharRight, 0, 0, KindButton,
                    style, callback);
    // Fills what the two arrows of 0.1 leave free; the format needs to suit an integer.
    AddControl(nullptr, r.valueX0 + 0.1f, y, r.valueX1 - 0.1f, y + r.height, number, format, 0, 0, KindIntButton,
               &gColours.textUnselected, nullptr);
    AddHelp(owner, label, y, helpTopic);
}

void AddValueButtonRow(Screen* owner, const char* label, float y, const char* text, int value,
                       ControlCallback callback, const char* helpTopic) {
    const RowLayout& r = CurrentRowLayout();
    // The label uses the float text kind, as the slider labels do, so the value beside it must be
    // a float, hence 0.0f and not 0.
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + r.height, 0.0f, label, 0, 0, KindFloatText,
               &gColours.textUnselected, nullptr);
    AddControl(callback ? owner : nullptr, r.valueX0, y, r.valueX1, y + r.height, value, text, 0, 0, KindPanelButton,
               callback ? &gColours.bigText : &gColours.textUnavailable, callback);
    AddHelp(owner, label, y, helpTopic);
}

namespace {

// The label takes the current number, while the two arrows and the slider take its address and so
// change one variable. All three report to the same callback.
void SliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
               ControlCallback callback, int labelKind, int sliderKind) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + r.height, *value, format, 0, 0, labelKind,
               &gColours.textUnselected, nullptr);
    // The arrows take their step from the number format, so changing the format of a label can
    // also change how far a click moves the value.
    const float step = FormatStep(format, sliderKind);
    const float top = y + 0.005f, bottom = y + r.height - 0.005f;
    // The minus arrow carries only the minimum and the plus arrow only the maximum, each the limit
    // it moves towards.
    AddLatinControl(owner, r.valueX0, top, r.valueX0 + 0.03f, bottom, value, CharLeft, step, minimum, KindFloatMinus,
                    &gColours.textUnselected, callback);
    AddLatinControl(owner, r.valueX1 - 0.03f, top, r.valueX1, bottom, value, CharRight, step, maximum, KindFloatPlus,
                    &gColours.textUnselected, callback);
    // Lies between the two arrows, each 0.03 wide. Here the limits come first and the format last,
    // unlike in the arrow controls.
    AddControl(owner, r.valueX0 + 0.03f, top, r.valueX1 - 0.03f, bottom, value, minimum, maximum, format, sliderKind,
               &gColours.bigText, callback);
}

}  // namespace

void AddFloatSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ControlCallback callback) {
    SliderRow(owner, format, y, value, minimum, maximum, callback, KindFloatText, KindFloatSlider);
}

// Pairs the degrees label with the angle slider; the two kinds belong together, since the slider
// kind also affects the step.
void AddAngleSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ControlCallback callback) {
    SliderRow(owner, format, y, value, minimum, maximum, callback, KindDegrees, KindAngleSlider);
}

// The control is two rows high, so the caller must move y on by twice the row height before the
// next row.
void AddColourRow(Screen* owner, const char* label, float y, InterfaceColour* colour, int minimum, int maximum,
                  ControlCallback callback) {
    const RowLayout& r = CurrentRowLayout();
    AddLabel(label, y);
    AddColourControl(owner, nullptr, r.valueX0, y, r.valueX1, y + 2 * r.height, colour, minimum, maximum, callback);
}

void AddColourControl(Screen* owner, const char* text, float x0, float y0, float x1, float y1,
                      InterfaceColour* colour, int minimum, int maximum, ControlCallback callback) {
    // The left half shows the colour and the right half holds three sliders, one above the other.
    // A control 0.12 high gives each slider 0.04.
    const float middle = (x0 + x1) * 0.5f, third = (y1 - y0) / 3;
    AddControl(owner, x0, y0, middle, y1, 0, text, 0, 0, KindColourEdit, colour, callback);
    // Each slider writes one byte of the caller's colour directly. The two arrays must keep the
    // same order, or a slider would show one channel and change another.
    uint8_t* channels[3] = {&colour->red, &colour->green, &colour->blue};
    InterfaceColour* styles[3] = {&gPalette.sliderRed, &gPalette.sliderGreen, &gPalette.sliderBlue};
    for (int i = 0; i < 3; ++i)
        AddControl(owner, middle, y0 + third * static_cast<float>(i), x1, y0 + third * static_cast<float>(i + 1),
                   channels[i], minimum, maximum, text, KindByteSlider, styles[i], callback);
}

// Adapts to the height: from 0.121 two arrows and a thumb, from 0.081 two arrows, and below that
// the down arrow alone. All parts share the address of first and the range shown.
void AddScrollBar(Screen* owner, float areaX0, float barX0, float y0, float barX1, float y1, int* first, int visible,
                  int total) {
    const float height = y1 - y0;
    const int shown = *first;
    // r is the lower edge of the up arrow and t the upper edge of the down arrow. At a height of
    // 0.3 the arrows take 0.04 each and the thumb 0.22.
    float r = y0 + 0.04f, t = y1 - 0.04f;
    // Too low for a thumb, so the arrows meet in the middle: at a height of 0.1 each gets 0.05.
    if (height < 0.121f) r = t = (y0 + y1) * 0.5f;
    if (height >= 0.081f) {
        AddRawTextControl(owner, barX0, y0, barX1, r, first, shown, shown + visible, total, KindScrollUp,
                          &gColours.textUnselected, nullptr);
        if (height >= 0.121f)
            AddRawTextControl(nullptr, barX0, r, barX1, t, first, shown, shown + visible, total, KindScrollThumb,
                              &gColours.textUnselected, nullptr);
    } else {
        // The down arrow takes the whole height, replacing the middle set above.
        t = y0;
    }
    AddRawTextControl(owner, barX0, t, barX1, y1, first, shown, shown + visible, total, KindScrollDown,
                      &gColours.textUnselected, nullptr);
    // Starts at areaX0 instead of barX0, so the wheel region covers the list beside the bar as
    // well as the bar.
    AddRawTextControl(nullptr, areaX0, y0, barX1, y1, first, shown, shown + visible, total, KindWheelRegion,
                      &gPalette.grey, nullptr);
}

void CycleChoice(Screen*, ControlWord p1, ControlWord value) {
    int* v = value.Ptr<int>();
    const int count = p1.Int();
    // The count is also the divisor below, so zero must not get past this line. With count 3, a
    // value of 2 wraps to 0, and -5 gives -4 % 3 = -1, which the added count turns into 2.
    if (!v || count <= 0) return;  // a choice of nothing stays where it is
    *v = ((*v + 1) % count + count) % count;
}

// Flips each bit of the mask by itself: flags 1 with mask 3 become 2, not 0.
void ToggleFlagBits(Screen*, ControlWord p1, ControlWord value) {
    if (int* v = value.Ptr<int>()) *v ^= p1.Int();
}

void SetChoiceValue(Screen*, ControlWord p1, ControlWord value) {
    if (int* v = value.Ptr<int>()) *v = p1.Int();
}

// -1 matches no cell of AddChoiceRow, whose choices count from 0, so the row then shows nothing
// selected.
void ClearChoice(Screen*, ControlWord, ControlWord value) {
    if (int* v = value.Ptr<int>()) *v = -1;
}

void OpenHelpTopic(Screen* owner, ControlWord p1, ControlWord value) {
    // The help service is an optional hook; while it is unset, a click on a help button does
    // nothing.
    if (gInterfaceServices.openHelpTopic)
        gInterfaceServices.openHelpTopic(owner, p1.Ptr<const char>(), value.Ptr<const char>());
}
