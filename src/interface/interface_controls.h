// The immediate-mode control list: every frame each uncovered screen adds the controls it shows, drawing and
// mouse handling work from the list, and the next frame starts it empty. Controls hold values or pointers to
// the variables they show or change, and a callback into their owner screen. Only a pending press, a drag
// and the copy slots outlive a frame.
// Rectangles are screen units: x from -1 (left) to 1 (right), y from -1 (top) to 1 (bottom).
#pragma once

#include <cstdint>
#include <cstring>

#include "interface/screen.h"

struct InterfaceColour;

// One pointer-sized word of a control: an integer, a float's bits or a pointer, by the control's kind.
struct ControlWord {
    intptr_t bits = 0;
    ControlWord() = default;
    ControlWord(int v) : bits(v) {}
    ControlWord(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        bits = static_cast<intptr_t>(u);
    }
    ControlWord(std::nullptr_t) {}
    template <typename T>
    ControlWord(T* p) : bits(reinterpret_cast<intptr_t>(p)) {}
    int Int() const { return static_cast<int>(bits); }
    float Float() const {
        uint32_t u = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    template <typename T>
    T* Ptr() const { return reinterpret_cast<T*>(bits); }
    bool Set() const { return bits != 0; }
};

using ControlCallback = void (*)(Screen* owner, ControlWord a, ControlWord b);

enum ControlKind : uint8_t {
    KindButton = 0, KindBigButton = 1, KindColourBox = 2, KindSolidButton = 3, KindPanelButton = 4,
    KindMenuLine = 5, KindRowButton = 6, KindTitleTab = 7, KindTextField = 8, KindPasswordField = 9,
    KindByteTextField = 10, KindTextLine = 11, KindLabel = 12, KindLabelLeft = 13, KindLabelRight = 14,
    KindPanelLeft = 15, KindPanelCentre = 16, KindPanelRight = 17, KindFloatRight = 18, KindFloatText = 19,
    KindThousandths = 20, KindDegrees = 21, KindMaskedLine = 22, KindCycle = 23, KindFlag = 24, KindChoice = 25,
    KindHelp = 26, KindFloatSlider = 27, KindMilliSlider = 28, KindAngleSlider = 29, KindByteSlider = 30,
    KindBar = 31, KindWordSlider = 32, KindScrollThumb = 33, KindBytePlus = 34, KindByteMinus = 35,
    KindWordPlus = 36, KindWordMinus = 37, KindFloatPlus = 38, KindFloatMinus = 39, KindScrollUp = 40,
    KindScrollDown = 41, KindWheelRegion = 42, KindIntButton = 43, KindFloatButton = 44, KindColourRect = 45,
    KindColourEdit = 46, KindIntText = 47, KindLapTimeText = 48, KindLapTimeButton = 49, KindIconCell = 50,
    KindFlagRow = 51, KindInvisible = 52, KindCharacterCell = 53, KindFlagIcon = 54,
};

struct InterfaceControl {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ControlWord value, text, p1, p2;
    uint8_t kind = 0;
    uint8_t option[3] = {};      // slider scaling, bar range
    uint8_t codePage = 0;        // 10: the text brings its own code-page escapes
    InterfaceColour* style = nullptr;
    Screen* owner = nullptr;     // none: a label that never takes a click
    ControlCallback callback = nullptr;

    bool Contains(float x, float y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

constexpr int MaxInterfaceControls = 1024;  // one frame's controls; more are dropped without notice
constexpr int RawTextCodePage = 10;
constexpr int SymbolTextCodePage = 11;  // drawn with the font's symbol table: clock digits raised by 112

enum DragKind : int { DragNone = 0, DragFloat = 1, DragByte = 2, DragWord = 3, DragThumb = 4 };

struct ControlDrag {
    int kind = DragNone;
    Screen* owner = nullptr;
    ControlCallback callback = nullptr;
    int startX = 0, lastX = 0, startY = 0;  // pixels
    void* variable = nullptr;
    float startFloat = 0;
    int startInt = 0;       // byte, 16-bit word or first visible index
    float minimum = 0, maximum = 0;
    int intMinimum = 0, intMaximum = 0;
    float step = 0;
    float sensitivity = 1.0f;
    int byteMinimum = 0, byteMaximum = 0;  // a bar's byte range
    bool scaled = false;                   // a 16-bit slider covering its range as 0..65534
    int controlKind = 0;                   // the kind that opened a numeric entry
    float length = 0;                      // pixels
    int total = 0, visible = 0;
    float thumbLength = 0;
};

// From the first frame to the end of the run; the list itself is emptied every frame.
struct InterfaceControlState {
    InterfaceControl controls[MaxInterfaceControls];
    int count = 0;
    int pendingPress = 0;
    float pressX = 0, pressY = 0;
    bool clickDone = false;
    int bottomRow = 0;          // 1 a back button in the bottom-left corner, 2 two buttons stacked there
    ControlDrag drag;
    int copyInt = 0;
    float copyFloat = 0;
    uint32_t copyColour = 0;
    // The text field whose entry is open: its buffer, size and callback.
    char* fieldBuffer = nullptr;
    int fieldSize = 0;
    ControlCallback fieldCallback = nullptr;
};
extern InterfaceControlState gInterfaceControls;
void ResetInterfaceControls();  // tests
// The font table a control's text is drawn with: raw texts start in Latin 1, symbol texts use the symbol table.
int DrawCodePage(const InterfaceControl& c);

InterfaceControl* AddControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                             ControlWord text, ControlWord p1, ControlWord p2, int kind, InterfaceColour* style,
                             ControlCallback callback);
InterfaceControl* AddLatinControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                  ControlWord text, ControlWord p1, ControlWord p2, int kind,
                                  InterfaceColour* style, ControlCallback callback);
InterfaceControl* AddRawTextControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                    ControlWord text, ControlWord p1, ControlWord p2, int kind,
                                    InterfaceColour* style, ControlCallback callback);
// A control whose text is drawn with the font's symbol table (clock and figure digits, icon glyphs).
InterfaceControl* AddSymbolTextControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                       ControlWord text, ControlWord p1, ControlWord p2, int kind,
                                       InterfaceColour* style, ControlCallback callback);
InterfaceControl* AddSliderControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                   ControlWord text, ControlWord p1, ControlWord p2, int option1,
                                   InterfaceColour* style, ControlCallback callback);
InterfaceControl* AddBarControl(Screen* owner, float x0, float y0, float x1, float y1, ControlWord value,
                                ControlWord text, ControlWord p1, ControlWord p2, int option2, int option3,
                                InterfaceColour* style, ControlCallback callback);

void ResetInterfaceFrame();  // empties the list; clears the click-done and bottom-row flags
// Nonzero when the event belongs to the interface (a control took it, a drag runs, a press waits).
int HandleInterfaceMouse(Screen* screen, const ScreenMouseEvent& event);
// Ends a running drag, restoring the value from before it; 1 when there was one.
int FinishControlDrag();
float QuantizeAndClamp(float minimum, float value, float maximum);
float FormatStep(const char* format, int kind);
// Text-entry callbacks of a slider's numeric entry; value is the slider's kind.
void EnterFloatSliderValue(Screen* owner, const char* text, int value);
void EnterByteSliderValue(Screen* owner, const char* text, int value);
void EnterWordSliderValue(Screen* owner, const char* text, int value);
// The ratio word of the 16-bit plus and minus buttons: r = 0.5 + w / 65534 * 7.
int StepRatioWord(int word, int step);
