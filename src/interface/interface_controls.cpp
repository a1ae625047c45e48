// The control list, mouse handling of every control kind, slider drags and the copy slots.
#include "interface/interface_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/fixed_math.h"
#include "core/text_utils.h"
#include "interface/dialogs.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"
#include "interface/translate.h"

// Holds the controls of the current screens and turns mouse events into changed variables and
// callbacks. ResetInterfaceFrame empties the list, the Add functions refill it through Append, and
// HandleInterfaceMouse tests the pointer against it. A button remembers its press and acts on the
// release through Activate, while sliders and scroll thumbs start a drag that later events step.
// The drag record copies what it needs from the control, so it does not depend on the list being
// unchanged. The same record carries the target and limits of a typed slider value from
// OpenNumericEntry to the Enter functions.
InterfaceControlState gInterfaceControls;

namespace {

// Radians in one degree; FormatStep uses it to express a step in degrees in the stored radians.
constexpr float DegreeUnit = 0.017453293f;

// Returns null when the list is full, so callers must check before setting options. The pointer
// refers to a list slot that is reused after the next ResetInterfaceFrame.
InterfaceControl* Append(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                         ControlWord text, ControlWord p1, ControlWord p2, int kind, InterfaceColour* style,
                         ControlCallback callback, int codePage) {
    InterfaceControlState& s = gInterfaceControls;
    if (s.count >= MaxInterfaceControls) return nullptr;
    InterfaceControl& c = s.controls[s.count++];
    // Clears the slot first, because option bytes from its previous use are not among the fields
    // set below.
    c = InterfaceControl{};
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    c.value = value;
    c.text = text;
    c.p1 = p1;
    c.p2 = p2;
    c.kind = static_cast<uint8_t>(kind);
    c.codePage = static_cast<uint8_t>(codePage);
    c.style = style;
    c.owner = owner;
    c.callback = callback;
    return &c;
}

// A range test: the kind constants between these two must all be sliders over a float variable.
bool IsFloatSlider(int kind) { return kind >= KindFloatSlider && kind <= KindAngleSlider; }

// Pixels across a control's width; 0 in a window too small to have any.
float PixelLength(const InterfaceControl& c) {
    int width, height;
    WindowPixelSize(width, height);
    // Coordinates run from -1 to 1, hence the half: a slider from -0.5 to 0.5 in a window 1000
    // pixels wide gives 500 before the width scale.
    return (c.x1 - c.x0) * 0.5f * static_cast<float>(width) * InterfaceWidthScale();
}

int PointerPixelX() {
    float x, y;
    PointerPosition(x, y);
    int width, height;
    WindowPixelSize(width, height);
    return static_cast<int>(std::lround((x + 1.0f) * 0.5f * static_cast<float>(width)));
}

int PointerPixelY() {
    float x, y;
    PointerPosition(x, y);
    int width, height;
    WindowPixelSize(width, height);
    return static_cast<int>(std::lround((y + 1.0f) * 0.5f * static_cast<float>(height)));
}

void Call(ControlCallback callback, Screen* owner, ControlWord a, ControlWord b) {
    if (callback) callback(owner, a, b);
}

// The integer range of a byte or 16-bit slider.
void IntRange(const InterfaceControl& c, int& lo, int& hi) {
    // A bar's stored limits are in its option bytes; its text and p1 hold the display limits that
    // DisplayValue maps them to.
    if (c.kind == KindBar) {
        lo = c.option[1];
        hi = c.option[2];
    } else if (c.kind == KindWordSlider && c.option[0] == 1) {
        // A scaled word slider uses the full span 0 to 65534 whatever its display limits are.
        lo = 0;
        hi = 65534;
    } else {
        // A word slider passes its limits as floats, the others as integers, so the two must be
        // read differently.
        lo = c.kind == KindWordSlider ? static_cast<int>(c.text.Float()) : c.text.Int();
        hi = c.kind == KindWordSlider ? static_cast<int>(c.p1.Float()) : c.p1.Int();
    }
}

int ReadIntVariable(const InterfaceControl& c) {
    return c.kind == KindWordSlider ? *c.value.Ptr<uint16_t>() : *c.value.Ptr<uint8_t>();
}

// Takes a drag kind, not a control kind, and narrows without a check; the value must already fit
// the variable.
void WriteInt(void* variable, int kind, int v) {
    if (kind == DragWord)
        *static_cast<uint16_t*>(variable) = static_cast<uint16_t>(v);
    else
        *static_cast<uint8_t*>(variable) = static_cast<uint8_t>(v);
}

// Records the value and pointer position at the press. StepDrag works from these rather than from
// the previous step, and FinishControlDrag puts the value back from them.
void StartSliderDrag(const InterfaceControl& c) {
    ControlDrag& d = gInterfaceControls.drag;
    d = ControlDrag{};
    d.owner = c.owner;
    d.callback = c.callback;
    d.startX = d.lastX = PointerPixelX();
    d.variable = c.value.Ptr<void>();
    d.length = PixelLength(c);
    d.controlKind = c.kind;
    if (IsFloatSlider(c.kind)) {
        d.kind = DragFloat;
        d.startFloat = *c.value.Ptr<float>();
        d.minimum = c.text.Float();
        d.maximum = c.p1.Float();
        // The decimals of the display format set the drag's step, so the stored value moves in the
        // steps that are shown.
        d.step = FormatStep(c.p2.Ptr<const char>(), c.kind);
        d.sensitivity = 1.0f;
        return;
    }
    d.kind = c.kind == KindWordSlider ? DragWord : DragByte;
    d.startInt = ReadIntVariable(c);
    IntRange(c, d.intMinimum, d.intMaximum);
    d.byteMinimum = c.option[1];
    d.byteMaximum = c.option[2];
    d.scaled = c.option[0] == 1;
}

// The value a numeric entry shows, in display units.
double DisplayValue(const InterfaceControl& c) {
    switch (c.kind) {
        case KindMilliSlider: return *c.value.Ptr<float>() * 0.001;
        case KindAngleSlider: return *c.value.Ptr<float>() * 180.0 / PiFloat;
        case KindFloatSlider: return *c.value.Ptr<float>();
        case KindBar: {
            const int span = c.option[2] - c.option[1];
            // The position within the stored range, later mapped onto the display limits: byte 50
            // in 0 to 200 is 0.25, shown as 25 on a scale of 0 to 100. An empty range counts as 0.
            const double f = span != 0 ? double(*c.value.Ptr<uint8_t>() - c.option[1]) / span : 0.0;
            return f * (c.p1.Float() - c.text.Float()) + c.text.Float();
        }
        case KindWordSlider:
            // Scaled words map 0 to 65534 onto the display limits, so 32767 shows the middle;
            // unscaled ones show the raw number.
            if (c.option[0] == 1)
                return *c.value.Ptr<uint16_t>() / 65534.0 * (c.p1.Float() - c.text.Float()) + c.text.Float();
            return *c.value.Ptr<uint16_t>();
    }
    // A byte slider ends up here; HandleSlider opens no numeric entry for it.
    return 0;
}

// Fills the drag record as storage for the entry dialog, not to begin a drag. The Enter functions
// read the variable, limits and callback from it when the text arrives. Without a format or an
// owner nothing opens.
void OpenNumericEntry(const InterfaceControl& c) {
    const char* format = c.p2.Ptr<const char>();
    if (!format || !c.owner) return;
    ControlDrag& d = gInterfaceControls.drag;
    d = ControlDrag{};
    d.owner = c.owner;
    d.callback = c.callback;
    d.variable = c.value.Ptr<void>();
    d.controlKind = c.kind;
    d.minimum = c.text.Float();
    d.maximum = c.p1.Float();
    if (c.kind == KindMilliSlider || c.kind == KindAngleSlider) {
        // The typed number is converted before the range checks, so the range stays in stored units.
    }
    d.step = IsFloatSlider(c.kind) ? FormatStep(format, c.kind) : 0.0f;
    d.byteMinimum = c.option[1];
    d.byteMaximum = c.option[2];
    d.scaled = c.option[0] == 1;
    const double shown = DisplayValue(c);
    char number[64];
    // The value is passed twice so that a format may contain one or two floating-point
    // conversions; snprintf ignores a surplus argument.
    std::snprintf(number, sizeof number, format, shown, shown);
    char prompt[160];
    std::snprintf(prompt, sizeof prompt, Translate("Enter new value for %s"), number);
    void (*entered)(Screen*, const char*, int) = IsFloatSlider(c.kind) ? EnterFloatSliderValue
                                                 : c.kind == KindWordSlider ? EnterWordSliderValue
                                                                              : EnterByteSliderValue;
    // The control kind goes along because the Enter functions take their last argument as the kind
    // and CheckEntered converts units by it.
    OpenTextEntry(c.owner, entered, prompt, 16, c.kind, nullptr, 0, 0, nullptr);
}

// Floats and integers have separate copy slots, and both hold stored units, not display units.
void CopySliderValue(const InterfaceControl& c) {
    if (IsFloatSlider(c.kind))
        gInterfaceControls.copyFloat = *c.value.Ptr<float>();
    else
        gInterfaceControls.copyInt = ReadIntVariable(c);
}

void PasteSliderValue(const InterfaceControl& c) {
    if (IsFloatSlider(c.kind)) {
        // QuantizeAndClamp takes its step from the drag record; a step left from an earlier drag
        // would round the pasted value.
        gInterfaceControls.drag.step = 0;
        *c.value.Ptr<float>() = QuantizeAndClamp(c.text.Float(), gInterfaceControls.copyFloat, c.p1.Float());
    } else {
        int lo, hi;
        IntRange(c, lo, hi);
        // The limits may be given in reverse, while std::clamp needs the lower one first.
        const int v = std::clamp(gInterfaceControls.copyInt, std::min(lo, hi), std::max(lo, hi));
        WriteInt(c.value.Ptr<void>(), c.kind == KindWordSlider ? DragWord : DragByte, v);
    }
    // Code 10 lets the callback tell a paste from a drag or a typed value, which send 0.
    Call(c.callback, c.owner, 10, 0);
}

// Kinds 27 to 32 on a press; false when the event was not the slider's.
void HandleSlider(const InterfaceControl& c, const ScreenMouseEvent& e) {
    if (e.press == 1) {
        StartSliderDrag(c);
    } else if (e.press == 2) {
        if (c.kind != KindByteSlider) OpenNumericEntry(c);
    } else if (e.press == 6) {
        CopySliderValue(c);
    } else if (e.press == 10) {
        PasteSliderValue(c);
    }
}

void StartThumbDrag(const InterfaceControl& c) {
    ControlDrag& d = gInterfaceControls.drag;
    d = ControlDrag{};
    d.kind = DragThumb;
    d.variable = c.value.Ptr<void>();
    d.startInt = *c.value.Ptr<int>();
    d.startY = PointerPixelY();
    d.startX = d.lastX = PointerPixelX();
    // The control passes the first row shown as value, the visible range as text to p1, and the
    // row total as p2.
    d.visible = c.p1.Int() - c.text.Int();
    d.total = c.p2.Int();
    int width, height;
    WindowPixelSize(width, height);
    // The thumb covers visible/total of the track, in pixels: 10 of 40 rows on a track of height
    // 1.0 in a window 800 pixels high gives 100. An empty list gives 0, which StepDrag ignores.
    d.thumbLength = d.total > 0 ? d.visible * 0.5f / d.total * (c.y1 - c.y0) * static_cast<float>(height) : 0.0f;
}

void StepDrag(ControlDrag& d) {
    if (d.kind == DragThumb) {
        const int dy = PointerPixelY() - d.startY;
        if (d.thumbLength <= 0) return;
        // Moving by one thumb length scrolls one page: 50 pixels with a 100 pixel thumb and 10
        // visible rows is 5 rows.
        const int n = static_cast<int>(dy * d.visible / d.thumbLength);
        if (n == 0) return;
        *static_cast<int*>(d.variable) = std::clamp(d.startInt + n, 0, std::max(0, d.total - d.visible));
        return;
    }
    const int x = PointerPixelX();
    // Without horizontal movement nothing is written and no callback runs.
    if (x == d.lastX) return;
    d.lastX = x;
    if (d.length <= 0) return;  // a slider too small to have pixels
    // Measured from the press, so rounding in one step does not carry into the next.
    const int dx = x - d.startX;
    if (d.kind == DragFloat) {
        float* v = static_cast<float*>(d.variable);
        const float before = *v;
        *v = QuantizeAndClamp(d.minimum, d.startFloat + (d.maximum - d.minimum) * d.sensitivity * dx / d.length,
                              d.maximum);
        // Rounding to the step can give the same value for several pixels; the callback runs only
        // when it really changed.
        if (*v != before) Call(d.callback, d.owner, 0, 0);
        return;
    }
    const int before = d.kind == DragWord ? *static_cast<uint16_t*>(d.variable) : *static_cast<uint8_t*>(d.variable);
    const int lo = std::min(d.intMinimum, d.intMaximum), hi = std::max(d.intMinimum, d.intMaximum);
    // The signed range keeps reversed sliders working: on 255 to 0 over 510 pixels, moving 100 to
    // the right takes 200 down to 150.
    const int v = std::clamp(d.startInt + static_cast<int>(dx * (d.intMaximum - d.intMinimum) / d.length), lo, hi);
    WriteInt(d.variable, d.kind, v);
    if (v != before) Call(d.callback, d.owner, 0, 0);
}

void ScrollBy(const InterfaceControl& c, int delta) {
    int* first = c.value.Ptr<int>();
    if (!first) return;
    const int visible = c.p1.Int() - c.text.Int();
    // The last allowed first row: 30 rows with 10 visible give 20, and a list shorter than its
    // view stays at 0.
    const int last = std::max(0, c.p2.Int() - visible);
    *first = std::clamp(*first + delta, 0, last);
}

// p2 is the limit in the direction of travel, the maximum for a plus control and the minimum for a
// minus control. Unlike a drag, the callback runs even when the value is already at its limit.
void PlusMinus(const InterfaceControl& c, int step) {
    const bool plus = c.kind == KindBytePlus || c.kind == KindWordPlus || c.kind == KindFloatPlus;
    const int sign = plus ? 1 : -1;
    switch (c.kind) {
        case KindBytePlus:
        case KindByteMinus: {
            uint8_t* v = c.value.Ptr<uint8_t>();
            int n = *v + sign * step;
            n = plus ? std::min(n, c.p2.Int()) : std::max(n, c.p2.Int());
            *v = static_cast<uint8_t>(std::clamp(n, 0, 255));
            break;
        }
        case KindWordPlus:
        case KindWordMinus: {
            uint16_t* v = c.value.Ptr<uint16_t>();
            // A non-zero p1 marks a word that holds a ratio. StepRatioWord applies its own limits,
            // so p2 is not used here.
            if (c.p1.Int() != 0) {
                *v = static_cast<uint16_t>(StepRatioWord(*v, sign * step));
            } else {
                int n = *v + sign * step;
                n = plus ? std::min(n, c.p2.Int()) : std::max(n, c.p2.Int());
                *v = static_cast<uint16_t>(std::clamp(n, 0, 65535));
            }
            break;
        }
        default: {
            float* v = c.value.Ptr<float>();
            const float unit = c.p1.Float();
            if (unit == 0) break;  // no step unit: nothing to count in
            // Snaps to a whole number of units before stepping, so repeated clicks do not drift:
            // 1.3 with unit 0.5 rounds to 3 units, and one step up gives 2.0.
            const float n = std::round(*v / unit) + static_cast<float>(sign * step);
            const float next = n * unit;
            *v = plus ? std::min(next, c.p2.Float()) : std::max(next, c.p2.Float());
            break;
        }
    }
    Call(c.callback, c.owner, 0, 0);
}

void OpenTextField(const InterfaceControl& c) {
    InterfaceControlState& s = gInterfaceControls;
    // Kept in the shared state because the callback below captures nothing. The buffer must stay
    // alive until the entry is answered.
    s.fieldBuffer = c.value.Ptr<char>();
    s.fieldSize = c.p1.Int();
    s.fieldCallback = c.callback;
    const int entryKind = c.kind == KindTextField ? 0 : c.kind == KindPasswordField ? 2 : 3;
    OpenTextEntry(c.owner, [](Screen* owner, const char* text, int) {
        InterfaceControlState& st = gInterfaceControls;
        if (st.fieldBuffer && st.fieldSize > 0) {
            // strncpy leaves no terminator when the text fills the buffer, so the last byte is set
            // by hand; a size of 8 keeps at most 7 characters.
            std::strncpy(st.fieldBuffer, text, static_cast<size_t>(st.fieldSize));
            st.fieldBuffer[st.fieldSize - 1] = 0;
        }
        Call(st.fieldCallback, owner, 0, 0);
    }, c.p2.Ptr<const char>(), c.p1.Int(), c.p1.Int(), c.text.Ptr<const char>(), 0, entryKind, nullptr);
}

// What a release on the control that took the press does.
void Activate(const InterfaceControl& c, int pressCode) {
    // Only the low two bits count: codes 2, 6 and 10 step by 10, code 1 by 1.
    const int step = (pressCode & 3) == 2 ? 10 : 1;
    switch (c.kind) {
        case KindButton: case KindBigButton: case KindPanelLeft: case KindPanelCentre: case KindPanelRight:
        case KindIconCell: case KindCharacterCell:
            // Buttons send the press code first and their value second; the cycle, flag and choice
            // kinds send p1 first instead and do not report the press code.
            Call(c.callback, c.owner, pressCode, c.value);
            return;
        case KindIntButton: case KindFloatButton:
            Call(c.callback, c.owner, pressCode, c.p1);
            return;
        case KindTextField: case KindPasswordField: case KindByteTextField:
            OpenTextField(c);
            return;
        case KindCycle: case KindFlag: case KindChoice: {
            Call(c.callback, c.owner, c.p1, c.value);
            // p2 must be null or a function of this signature; it runs after the main callback,
            // with zeros.
            auto second = c.p2.Ptr<void(Screen*, ControlWord, ControlWord)>();
            if (second) second(c.owner, 0, 0);
            return;
        }
        case KindBytePlus: case KindByteMinus: case KindWordPlus: case KindWordMinus: case KindFloatPlus:
        case KindFloatMinus:
            PlusMinus(c, step);
            return;
        case KindScrollUp: ScrollBy(c, -1); return;
        case KindScrollDown: ScrollBy(c, 1); return;
        default:
            Call(c.callback, c.owner, c.p1, c.value);
            return;
    }
}

// Returns 1 when a region took the wheel and -1 when none lies under the pointer, which lets the
// caller go on to a press or release in the same event. Where regions overlap, the first added
// wins.
int HandleWheel(const ScreenMouseEvent& e) {
    float x, y;
    PointerPosition(x, y);
    InterfaceControlState& s = gInterfaceControls;
    for (int i = 0; i < s.count; ++i) {
        const InterfaceControl& c = s.controls[i];
        if (c.kind != KindWheelRegion || !c.Contains(x, y)) continue;
        ScrollBy(c, e.wheel == 1 ? -1 : 1);
        return 1;
    }
    return -1;
}

}  // namespace

// Clears everything, including the copy slots and a running drag; ResetInterfaceFrame is the one
// that keeps those.
void ResetInterfaceControls() { gInterfaceControls = InterfaceControlState{}; }

// This and the next three functions differ only in the code page they give to Append.
InterfaceControl* AddControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                             ControlWord text, ControlWord p1, ControlWord p2, int kind, InterfaceColour* style,
                             ControlCallback callback) {
    return Append(owner, x0, y0, x1, y1, value, text, p1, p2, kind, style, callback, gText.translationCodepage);
}

InterfaceControl* AddLatinControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                  ControlWord text, ControlWord p1, ControlWord p2, int kind,
                                  InterfaceColour* style, ControlCallback callback) {
    return Append(owner, x0, y0, x1, y1, value, text, p1, p2, kind, style, callback, 0);
}

InterfaceControl* AddRawTextControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                    ControlWord text, ControlWord p1, ControlWord p2, int kind,
                                    InterfaceColour* style, ControlCallback callback) {
    return Append(owner, x0, y0, x1, y1, value, text, p1, p2, kind, style, callback, RawTextCodePage);
}

InterfaceControl* AddSymbolTextControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                       ControlWord text, ControlWord p1, ControlWord p2, int kind,
                                       InterfaceColour* style, ControlCallback callback) {
    return Append(owner, x0, y0, x1, y1, value, text, p1, p2, kind, style, callback, SymbolTextCodePage);
}

InterfaceControl* AddSliderControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                   ControlWord text, ControlWord p1, ControlWord p2, int option1,
                                   InterfaceColour* style, ControlCallback callback) {
    InterfaceControl* c = AddControl(owner, x0, y0, x1, y1, value, text, p1, p2, KindWordSlider, style, callback);
    // Only the value 1 means scaled, as IntRange, DisplayValue and the entry code test for exactly
    // that.
    if (c) c->option[0] = static_cast<uint8_t>(option1);
    return c;
}

InterfaceControl* AddBarControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                ControlWord text, ControlWord p1, ControlWord p2, int option2, int option3,
                                InterfaceColour* style, ControlCallback callback) {
    InterfaceControl* c = AddControl(owner, x0, y0, x1, y1, value, text, p1, p2, KindBar, style, callback);
    if (c) {
        // The stored limits of the bar's byte, so they must lie in 0 to 255.
        c->option[1] = static_cast<uint8_t>(option2);
        c->option[2] = static_cast<uint8_t>(option3);
    }
    return c;
}

// The pending press and the drag are left alone, as a click or a drag spans several frames.
void ResetInterfaceFrame() {
    gInterfaceControls.count = 0;
    gInterfaceControls.clickDone = false;
    gInterfaceControls.bottomRow = 0;
}

// Returns the drag kind during a drag, 1 when a control took the event, the pending press code
// when nothing happened, and 0 otherwise.
int HandleInterfaceMouse(Screen*, const ScreenMouseEvent& e) {
    InterfaceControlState& s = gInterfaceControls;
    if (InterfaceExiting() || !InterfaceGraphicsOn()) return 0;
    if (s.drag.kind != DragNone) {
        // The right button cancels a drag and restores the old value.
        if (e.rightHeld) {
            FinishControlDrag();
            return 1;
        }
        // Letting go just ends the drag, since StepDrag has already written the value.
        if (!e.leftHeld) {
            s.drag.kind = DragNone;
            return 0;
        }
        StepDrag(s.drag);
        return s.drag.kind;
    }
    if (e.press == 0 && e.release == 0 && e.wheel == 0) return s.pendingPress;
    // Once a control has fired, further presses, releases and wheel turns are dropped until
    // ResetInterfaceFrame clears clickDone.
    if (s.count == 0 || s.clickDone) {
        s.pendingPress = 0;
        return 0;
    }
    if (e.wheel != 0) {
        const int r = HandleWheel(e);
        if (r >= 0) return r;
        if (e.press == 0 && e.release == 0) return s.pendingPress;
    }
    float x, y;
    PointerPosition(x, y);
    // Runs backwards so that a control added later wins over one it overlaps.
    for (int i = s.count - 1; i >= 0; --i) {
        const InterfaceControl& c = s.controls[i];
        if (!c.Contains(x, y)) continue;
        const int kind = c.kind;
        if (IsFloatSlider(kind)) {
            if (e.press) HandleSlider(c, e);
            return 1;
        }
        // These sliders do not end the search, so a control added earlier under the same point
        // still sees the event; float sliders above do end it.
        if (kind >= KindByteSlider && kind <= KindWordSlider) {
            if (e.press) HandleSlider(c, e);
            continue;
        }
        if (kind == KindScrollThumb) {
            if (e.press == 1) StartThumbDrag(c);
            continue;
        }
        if (kind == KindWheelRegion) continue;
        if (kind == KindColourEdit) {
            uint32_t* colour = reinterpret_cast<uint32_t*>(c.style);
            if (e.press == 6 && colour) s.copyColour = *colour;
            if (e.press == 10 && colour) {
                *colour = s.copyColour;
                // Only a paste alters the colour, so copying makes no callback.
                Call(c.callback, c.owner, 10, 0);
            }
            continue;
        }
        // A control without an owner lets the click through to what lies beneath.
        if (!c.owner) continue;
        if (e.press) {
            InterfaceSound(0);
            s.pendingPress = e.press;
            s.pressX = x;
            s.pressY = y;
            return 1;
        }
        if (e.release) {
            const int press = s.pendingPress;
            s.pendingPress = 0;
            // Fires only if the press also lay inside this control. Positions are compared, not
            // pointers, because the list may have been refilled since the press.
            if (press && c.Contains(s.pressX, s.pressY)) {
                s.clickDone = true;
                Activate(c, press);
            }
            return 1;
        }
    }
    // A release that no control took drops the press, so it cannot fire later.
    if (e.release) s.pendingPress = 0;
    return 0;
}

// Abandons the drag: the variable gets its starting value back and the owner is told, except for a
// scroll thumb, whose drag has no callback.
int FinishControlDrag() {
    ControlDrag& d = gInterfaceControls.drag;
    if (d.kind == DragNone) return 0;
    switch (d.kind) {
        case DragFloat: *static_cast<float*>(d.variable) = d.startFloat; break;
        case DragByte: case DragWord: WriteInt(d.variable, d.kind, d.startInt); break;
        case DragThumb: *static_cast<int*>(d.variable) = d.startInt; break;
    }
    const int kind = d.kind;
    // Cleared before the callback, so code run from it finds no drag active.
    d.kind = DragNone;
    if (kind != DragThumb) Call(d.callback, d.owner, 0, 0);
    return 1;
}

float QuantizeAndClamp(float minimum, float value, float maximum) {
    const float step = gInterfaceControls.drag.step;
    if (step != 0) value = std::round(value / step) * step;
    return std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
}

// Gives the step of the last shown decimal in stored units: "%.2f" is 0.01 for a plain slider and
// 10 for a milli slider. Only a precision directly after the first percent sign is understood;
// "%5.2f" gives 0, no rounding.
float FormatStep(const char* format, int kind) {
    if (!format) return 0;
    const char* percent = std::strchr(format, '%');
    if (!percent || percent[1] != '.' || percent[2] < '0' || percent[2] > '9') return 0;
    const float unit = kind == KindMilliSlider ? 1000.0f : kind == KindAngleSlider ? DegreeUnit : 1.0f;
    return unit * std::pow(0.1f, static_cast<float>(percent[2] - '0'));
}

namespace {

// The typed number in stored units, or false after the refusal message.
bool CheckEntered(Screen* owner, const char* text, int kind, float& v) {
    // An empty entry is dropped without a message and changes nothing.
    if (!text || !text[0]) return false;
    v = ParseFloat(text);
    // The limits are in stored units, so the typed number is converted before it is compared: 2.5
    // becomes 2500.
    if (kind == KindMilliSlider) v *= 1000.0f;
    if (kind == KindAngleSlider) v *= PiFloat / 180.0f;
    const ControlDrag& d = gInterfaceControls.drag;
    const float lo = std::min(d.minimum, d.maximum), hi = std::max(d.minimum, d.maximum);
    if (v < lo) {
        ShowMessageBox(owner, Translate("New value is too low"));
        return false;
    }
    if (v > hi) {
        ShowMessageBox(owner, Translate("New value is too high"));
        return false;
    }
    return true;
}

}  // namespace

// Relies on the drag record still holding what OpenNumericEntry stored, including the step used
// for rounding.
void EnterFloatSliderValue(Screen* owner, const char* text, int value) {
    float v;
    if (!CheckEntered(owner, text, value, v)) return;
    ControlDrag& d = gInterfaceControls.drag;
    if (!d.variable) return;
    *static_cast<float*>(d.variable) = QuantizeAndClamp(d.minimum, v, d.maximum);
    Call(d.callback, d.owner, 0, 0);
}

void EnterByteSliderValue(Screen* owner, const char* text, int value) {
    float v;
    if (!CheckEntered(owner, text, value, v)) return;
    ControlDrag& d = gInterfaceControls.drag;
    if (!d.variable) return;
    const float span = d.maximum - d.minimum;
    // The reverse of DisplayValue: 25 on a display of 0 to 100 is 0.25, which is 50 for stored
    // limits 0 to 200. Equal display limits give the stored minimum.
    const float f = span != 0 ? (v - d.minimum) / span : 0.0f;
    const int b = static_cast<int>(std::lround(f * (d.byteMaximum - d.byteMinimum) + d.byteMinimum));
    *static_cast<uint8_t*>(d.variable) = static_cast<uint8_t>(std::clamp(b, 0, 255));
    Call(d.callback, d.owner, 0, 0);
}

void EnterWordSliderValue(Screen* owner, const char* text, int value) {
    float v;
    if (!CheckEntered(owner, text, value, v)) return;
    ControlDrag& d = gInterfaceControls.drag;
    if (!d.variable) return;
    const float span = d.maximum - d.minimum;
    // A scaled word maps the display limits back onto 0 to 65534, so 50 of 0 to 100 stores 32767;
    // an unscaled one stores the typed number rounded.
    long w = d.scaled ? (span != 0 ? std::lround((v - d.minimum) * 65534.0f / span) : 0) : std::lround(v);
    *static_cast<uint16_t*>(d.variable) = static_cast<uint16_t>(std::clamp(w, 0L, 65535L));
    Call(d.callback, d.owner, 0, 0);
}

// Steps a ratio of 0.5 to 7.5, held as a word of 0 to 65534, by thousandths. Word 0 is 500
// thousandths; one step makes 501, stored as 9, which reads back as 501, so the next step goes on
// from there.
int StepRatioWord(int word, int step) {
    const double r = 0.5 + word / 65534.0 * 7.0;
    const long shown = std::lround(r * 999.99994);
    double next = static_cast<double>(shown + step) * 0.001;
    // Past either end the ratio stays at the limit, so 65534 stepped up remains 65534.
    next = std::clamp(next, 0.5, 7.5);
    return static_cast<int>(std::lround((next - 0.5) * 65534.0 / 7.0));
}
