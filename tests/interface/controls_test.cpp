// Mouse and key handling of the interface controls, through the screen harness.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "support/screen_harness.h"

namespace {

// Collects the raw words of each recorded callback in call order, so back() is the latest call. It
// is a file-wide object because a plain callback function has no link to the fixture.
struct Calls {
    std::vector<std::pair<intptr_t, intptr_t>> args;
};
Calls gCalls;

void Record(Screen*, ControlWord a, ControlWord b) { gCalls.args.push_back({a.bits, b.bits}); }

// The tests put controls into the global list gInterfaceControls, send pointer, press and wheel
// input through h_, and read the outcome from gCalls, from the variables behind the controls and
// from the global press and drag state. Positions are screen units from -1 to 1, so at 800 pixels
// a width of 0.4 is 160 pixels.
class Controls : public ::testing::Test {
protected:
    // gCalls outlives a single test and is emptied here. The screen is initialised before the
    // harness is started with its address.
    void SetUp() override {
        gCalls = Calls{};
        InitScreen(&screen_, nullptr, nullptr, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&screen_);
    }
    // Every button made here has 7 as p1 and 0 as p2, and the 7 is what later tests look for. A
    // null owner is replaced by the fixture's screen, so a control without an owner has to be
    // added through AddControl directly.
    InterfaceControl* Button(float x0, float y0, float x1, float y1, int value, int kind = KindButton,
                             Screen* owner = nullptr) {
        return AddControl(owner ? owner : &screen_, x0, y0, x1, y1, value, "b", 7, 0, kind, &gColours.textUnselected,
                          Record);
    }
    ScreenHarness h_;
    Screen screen_;
};

TEST_F(Controls, PressAndReleaseOnTheSameControlActivatesIt) {
    Button(0, 0, 0.2f, 0.1f, 5);
    h_.MoveTo(0.1f, 0.05f);
    EXPECT_EQ(h_.Press(1, true, false), 1);
    EXPECT_EQ(h_.sounds, std::vector<int>{0});
    // The press only stores its code as pending. The callback runs at the release, which also sets
    // the code back to 0.
    EXPECT_EQ(gInterfaceControls.pendingPress, 1);
    EXPECT_EQ(h_.Release(1), 1);
    ASSERT_EQ(gCalls.args.size(), 1u);
    EXPECT_EQ(gCalls.args[0], (std::pair<intptr_t, intptr_t>{1, 5}));  // kind 0: press code and value
    EXPECT_TRUE(gInterfaceControls.clickDone);
    EXPECT_EQ(gInterfaceControls.pendingPress, 0);
}

TEST_F(Controls, ReleaseElsewhereActivatesNothing) {
    struct Case {
        const char* name;
        float releaseX;
        bool secondButton;
    };
    // The first release point, 0.6, lies right of everything; the second, 0.45, falls inside the
    // other button, which spans 0.4 to 0.5.
    const Case cases[] = {{"outside every control", 0.6f, false}, {"over another control", 0.45f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls = Calls{};
        ResetInterfaceFrame();
        // Cleared by hand so that a press left over from the previous case can't influence this
        // one.
        gInterfaceControls.pendingPress = 0;
        Button(0, 0, 0.2f, 0.1f, 1);
        if (c.secondButton) Button(0.4f, 0, 0.5f, 0.1f, 2);
        h_.MoveTo(0.1f, 0.05f);
        h_.Press(1, true, false);
        h_.MoveTo(c.releaseX, 0.05f);
        h_.Release(1);
        EXPECT_TRUE(gCalls.args.empty());
        // The pending press must be dropped even though nothing was activated, or a later release
        // could complete it.
        EXPECT_EQ(gInterfaceControls.pendingPress, 0);
    }
}

TEST_F(Controls, ALabelWithoutOwnerPassesThePressToTheButtonBelow) {
    Button(0, 0, 0.2f, 0.1f, 9);
    AddControl(nullptr, 0, 0, 0.2f, 0.1f, 0, "label", 0, 0, KindLabel, &gColours.textUnselected, nullptr);
    // The click is aimed at the label, the second control added. Its rectangle equals the
    // button's, so the pointer lies on both and the button's value 9 arrives.
    h_.Click(&gInterfaceControls.controls[1]);
    ASSERT_EQ(gCalls.args.size(), 1u);
    EXPECT_EQ(gCalls.args[0].second, 9);
}

TEST_F(Controls, ADisabledControlTakesNoClick) {
    // Without an owner a control is a label: its callback is never called.
    AddControl(nullptr, 0, 0, 0.2f, 0.1f, 3, "x", 0, 0, KindButton, &gColours.textUnselected, Record);
    h_.MoveTo(0.1f, 0.05f);
    // A return of 0 means the input was not taken. The control does have Record as its callback,
    // so an empty gCalls shows that the lack of an owner alone stops it.
    EXPECT_EQ(h_.Press(1, true, false), 0);
    EXPECT_EQ(h_.Release(1), 0);
    EXPECT_TRUE(gCalls.args.empty());
    EXPECT_TRUE(h_.sounds.empty());
    EXPECT_FALSE(ScreenHarness::Enabled(&gInterfaceControls.controls[0]));
}

TEST_F(Controls, ActivationArgumentsByKind) {
    int choice = 0;
    const char* texts[] = {"a", "b", "c"};
    struct Case {
        int kind;
        int press;
        intptr_t a;  // expected first argument; the second is the value word
    };
    // An expected 7 means the kind hands over p1 from Button; the other expected values equal the
    // press code of their row.
    const Case cases[] = {{KindButton, 1, 1}, {KindBigButton, 2, 2}, {KindPanelButton, 1, 7}, {KindLabel, 1, 7},
                          {KindPanelLeft, 5, 5}, {KindIntButton, 1, 1}, {KindHelp, 1, 7}, {KindColourRect, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        gCalls = Calls{};
        ResetInterfaceFrame();
        InterfaceControl* b = Button(0, 0, 0.2f, 0.1f, 11, c.kind);
        h_.MoveTo(0.1f, 0.05f);
        // The low two bits of the press code name the buttons: 1 is left, 2 is right, and 5 is
        // left with a further bit. For 5 the release is 5 & 3 = 1, while the callback still
        // receives the whole 5.
        h_.Press(c.press, c.press & 1, c.press & 2);
        h_.Release(c.press & 3);
        ASSERT_EQ(gCalls.args.size(), 1u);
        EXPECT_EQ(gCalls.args[0].first, c.a);
        // Kinds 43 and 44 hand p1 back in place of the value.
        EXPECT_EQ(gCalls.args[0].second, c.kind == KindIntButton ? 7 : b->value.bits);
    }
    (void)choice;
    (void)texts;
}

TEST_F(Controls, CyclingChoiceCallsItsSecondCallback) {
    int choice = 2;
    const char* texts[] = {"a", "b", "c"};
    // Static, so that the lambda can count without a capture and still serve as a plain callback.
    // It is set to 0 separately because a static keeps its value if the test runs again.
    static int seconds;
    seconds = 0;
    ControlCallback second = [](Screen*, ControlWord, ControlWord) { ++seconds; };
    // The address of the variable travels as the value, the number of texts as p1 and the second
    // callback as p2.
    AddControl(&screen_, 0, 0, 0.2f, 0.1f, &choice, texts, 3, second, KindCycle, &gColours.textUnselected,
               CycleChoice);
    h_.Click(&gInterfaceControls.controls[0]);
    EXPECT_EQ(choice, 0);  // 2 + 1 wraps at the count
    EXPECT_EQ(seconds, 1);
}

TEST_F(Controls, PlusAndMinusButtonsStepByOneOrTenAndStopAtTheirLimit) {
    uint8_t byte = 5;
    uint16_t word = 100;
    float value = 1.0f;
    struct Case {
        const char* name;
        int kind;
        void* variable;
        // p2 is the limit. For the float kinds p1 is the size of one step; the byte and word rows
        // leave it 0 and step by whole numbers.
        ControlWord p1, p2;
        int button;
        double expected;
    };
    // The rows share their variables, so their order matters. The byte goes 5, 6, 16, then 26 held
    // at 20, then 10 held at 15. The float goes 1.0 to 1.1, then ten steps of 0.1 down to 0.1,
    // held at 1.05.
    const Case cases[] = {
        {"byte plus, left", KindBytePlus, &byte, 0, 200, 1, 6},
        {"byte plus, right adds ten", KindBytePlus, &byte, 0, 200, 2, 16},
        {"byte plus stops at the maximum", KindBytePlus, &byte, 0, 20, 2, 20},
        {"byte minus stops at the minimum", KindByteMinus, &byte, 0, 15, 2, 15},
        {"word minus", KindWordMinus, &word, 0, 0, 2, 90},
        {"float plus in steps of 0.1", KindFloatPlus, &value, 0.1f, 5.0f, 1, 1.1},
        {"float minus stops at the minimum", KindFloatMinus, &value, 0.1f, 1.05f, 2, 1.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list, so the new control is again controls[0], and lets the next click
        // through after the one before.
        ResetInterfaceFrame();
        AddControl(&screen_, 0, 0, 0.2f, 0.1f, c.variable, "", c.p1, c.p2, c.kind, &gColours.textUnselected, Record);
        h_.Click(&gInterfaceControls.controls[0], c.button);
        double got = c.variable == &byte ? byte : c.variable == &word ? word : value;
        EXPECT_NEAR(got, c.expected, 1e-5);
    }
}

TEST_F(Controls, TheRatioWordStepsInThousandthsOfItsRatio) {
    // w stands for 0.5 + w / 65534 * 7: 1.5 is w = 9362.
    const int w = 9362;
    const int up = StepRatioWord(w, 1);
    // One unit of the word is 7 / 65534, about 0.000107, so a thousandth is about 9.4 units and
    // can't be hit exactly. The tolerance leaves room for rounding to a whole word.
    EXPECT_NEAR(0.5 + up / 65534.0 * 7, 1.501, 1e-4);
    EXPECT_EQ(StepRatioWord(0, -10), 0);          // clamped at 0.5
    EXPECT_EQ(StepRatioWord(65534, 10), 65534);   // clamped at 7.5
}

TEST_F(Controls, FormatStepByPrecisionAndKind) {
    struct Case {
        const char* format;
        int kind;
        float step;
    };
    // The digits after the point give the step: one digit is 0.1, two are 0.01. The milli kind
    // multiplies by 1000, so 0.1 becomes 100, and the angle kind turns 0.1 degree into radians. A
    // format without a stated precision, or no format, gives 0, which means no snapping.
    const Case cases[] = {{"%.1f", KindFloatSlider, 0.1f},   {"x %.2f m", KindFloatSlider, 0.01f},
                          {"%.0f", KindFloatSlider, 1.0f},    {"%f", KindFloatSlider, 0.0f},
                          {"%.1f", KindMilliSlider, 100.0f},  {"%.1f", KindAngleSlider, 0.0017453293f},
                          {nullptr, KindFloatSlider, 0.0f},   {"plain", KindFloatSlider, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(FormatStep(c.format, c.kind), c.step, 1e-7) << (c.format ? c.format : "none");
}

TEST_F(Controls, DraggingAFloatSliderSnapsToItsFormatsPrecision) {
    float value = 0.0f;
    // 0.4 wide at 800 pixels: 160 pixels for the range 0..10.
    AddControl(&screen_, 0, 0, 0.4f, 0.1f, &value, 0.0f, 10.0f, "%.1f", KindFloatSlider, &gColours.bigText, Record);
    h_.MoveTo(0.1f, 0.05f);
    EXPECT_EQ(h_.Press(1, true, false), 1);
    // 0.0135 of a 400 pixel half screen is 5.4 pixels, which counts as 5. The raw 0.3125 is then
    // rounded to the step 0.1 of the format.
    h_.Drag(0.1f + 0.0135f, 0.05f);  // 5 pixels: 50/160 = 0.3125
    EXPECT_FLOAT_EQ(value, 0.3f);
    EXPECT_EQ(gCalls.args.size(), 1u);
    h_.Drag(0.1f + 0.0135f, 0.05f);  // no pixel moved: no call
    EXPECT_EQ(gCalls.args.size(), 1u);
    ScreenMouseEvent up;
    EXPECT_EQ(HandleInterfaceMouse(&screen_, up), 0);  // the left button is up: the drag ends, the value stays
    EXPECT_EQ(gInterfaceControls.drag.kind, DragNone);
    EXPECT_FLOAT_EQ(value, 0.3f);
}

TEST_F(Controls, WithoutPrecisionASliderMovesFreely) {
    float value = 0.0f;
    AddControl(&screen_, 0, 0, 0.4f, 0.1f, &value, 0.0f, 10.0f, "%f", KindFloatSlider, &gColours.bigText, Record);
    h_.MoveTo(0.1f, 0.05f);
    h_.Press(1, true, false);
    h_.Drag(0.1f + 0.0135f, 0.05f);
    // The step of "%f" is 0, so the same 5 pixels leave the unrounded 0.3125.
    EXPECT_NEAR(value, 0.3125f, 1e-4);
}

TEST_F(Controls, TheRightButtonOrAKeyDuringADragRestoresTheValue) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "key" : "right button");
        gCalls = Calls{};
        ResetInterfaceFrame();
        // The slider keeps the address of this variable, which lives for one pass only. The reset
        // at the top of the loop therefore has to remove the old control before the next one is
        // used.
        float value = 4.0f;
        AddControl(&screen_, 0, 0, 0.4f, 0.1f, &value, 0.0f, 10.0f, "%.1f", KindFloatSlider, &gColours.bigText,
                   Record);
        h_.MoveTo(0.1f, 0.05f);
        h_.Press(1, true, false);
        h_.Drag(0.2f, 0.05f);
        // 0.1 is 40 pixels, a quarter of the range, so the value has moved from 4 to about 6.5.
        // Had it not moved, the restored 4 below would prove nothing.
        ASSERT_NE(value, 4.0f);
        const size_t calls = gCalls.args.size();
        if (byKey) {
            // Keys go to the focused screen, so it must be set for the handler to have a chance to
            // count.
            gMainWindow.focusScreen = &screen_;
            static int keys;
            keys = 0;
            screen_.key = [](Screen*, int) { ++keys; };
            h_.Key('A');
            EXPECT_EQ(keys, 0);  // the key only ended the drag
            screen_.key = DefaultScreenKey;
        } else {
            ScreenMouseEvent e;
            // The left button has to stay held in this event. With it up, the drag would end and
            // keep the new value instead of restoring the old one.
            e.leftHeld = 1;
            e.rightHeld = 1;
            e.press = 2;
            EXPECT_EQ(HandleInterfaceMouse(&screen_, e), 1);
        }
        EXPECT_FLOAT_EQ(value, 4.0f);
        EXPECT_EQ(gCalls.args.size(), calls + 1);  // the callback once
        EXPECT_EQ(gInterfaceControls.drag.kind, DragNone);
    }
}

TEST_F(Controls, APressOnAByteSliderOverAButtonAlsoReachesTheButton) {
    uint8_t byte = 10;
    Button(0, 0, 0.4f, 0.1f, 1);
    // Added after the button, so it lies on top of it. One press both starts the drag and leaves a
    // pending press for the button.
    AddControl(&screen_, 0, 0, 0.4f, 0.1f, &byte, 0, 100, nullptr, KindByteSlider, &gColours.bigText, Record);
    h_.MoveTo(0.1f, 0.05f);
    EXPECT_EQ(h_.Press(1, true, false), 1);
    EXPECT_EQ(gInterfaceControls.drag.kind, DragByte);
    EXPECT_EQ(gInterfaceControls.pendingPress, 1);
    h_.Drag(0.1f + 0.04f, 0.05f);  // 16 pixels of 160 = 10
    // The drag is relative to the value at the press: 10 + 10, wherever on the slider the press
    // was.
    EXPECT_EQ(byte, 20);
}

TEST_F(Controls, CopyAndPasteBetweenSliders) {
    float a = 3.0f, b = 0.0f;
    uint8_t byte = 50;
    AddControl(&screen_, 0, 0, 0.4f, 0.1f, &a, 0.0f, 10.0f, "%.1f", KindFloatSlider, &gColours.bigText, Record);
    AddControl(&screen_, 0, 0.2f, 0.4f, 0.3f, &b, 0.0f, 2.0f, "%.1f", KindFloatSlider, &gColours.bigText, Record);
    AddControl(&screen_, 0, 0.4f, 0.4f, 0.5f, &byte, 20, 90, nullptr, KindByteSlider, &gColours.bigText, Record);
    // No frame reset separates the three clicks, so neither a copy nor a paste may block the click
    // after it.
    h_.Click(&gInterfaceControls.controls[0], 2, true);        // Ctrl+right copies 3
    h_.Click(&gInterfaceControls.controls[1], 2, false, true); // Shift+right pastes, clamped to 2
    EXPECT_FLOAT_EQ(b, 2.0f);
    ASSERT_FALSE(gCalls.args.empty());
    // A paste calls back with 10 as its first argument, not with the press code 2.
    EXPECT_EQ(gCalls.args.back().first, 10);
    h_.Click(&gInterfaceControls.controls[2], 2, false, true); // the integer slot is still empty: 0 clamped to 20
    EXPECT_EQ(byte, 20);
}

TEST_F(Controls, TheWheelScrollsAListAndStopsAtItsEnd) {
    int first = 0;
    AddScrollBar(&screen_, -0.5f, 0.4f, -0.5f, 0.45f, 0.5f, &first, 10, 25);
    h_.MoveTo(0, 0);
    // Thirty turns are twice the 25 - 10 = 15 rows there are to scroll, so half of them meet the
    // end. The wheel still returns 1 there: the input is taken although nothing moves.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(h_.Wheel(2), 1);
        ResetInterfaceFrame();
        AddScrollBar(&screen_, -0.5f, 0.4f, -0.5f, 0.45f, 0.5f, &first, 10, 25);
    }
    EXPECT_EQ(first, 15);
    h_.Wheel(1);
    EXPECT_EQ(first, 14);
    h_.MoveTo(0.9f, 0.9f);
    EXPECT_EQ(h_.Wheel(1), 0);  // outside every wheel region
}

TEST_F(Controls, ScrollButtonsAndTheThumbDrag) {
    int first = 5;
    AddScrollBar(&screen_, -0.5f, 0.4f, -0.5f, 0.45f, 0.5f, &first, 10, 20);
    // Both scroll buttons carry the address of the first-row variable as their value, which is how
    // they are found here.
    const InterfaceControl* up = h_.FindByValue(KindScrollUp, reinterpret_cast<intptr_t>(&first));
    const InterfaceControl* down = h_.FindByValue(KindScrollDown, reinterpret_cast<intptr_t>(&first));
    ASSERT_TRUE(up && down);
    h_.Click(up);
    EXPECT_EQ(first, 4);
    // Allows another click without resetting the frame, because a reset would empty the list that
    // up and down point into.
    gInterfaceControls.clickDone = false;
    h_.Click(down);
    EXPECT_EQ(first, 5);
    // The thumb: a bar 0.92 high in 600 pixels, 10 of 20 rows: 138 pixels stand for 10 rows.
    gInterfaceControls.clickDone = false;
    // 0.425 is the middle of the bar between 0.4 and 0.45. Rows 5 to 15 of 20 are the middle half
    // of it, so height 0 is on the thumb.
    h_.MoveTo(0.425f, 0);
    h_.Press(1, true, false);
    EXPECT_EQ(gInterfaceControls.drag.kind, DragThumb);
    // A row is 13.8 pixels, so 28 pixels are 2.03 rows, and 5 + 2 = 7.
    h_.Drag(0.425f, 0.0f + 2.0f * 28 / 600);  // 28 pixels: 2 rows
    EXPECT_EQ(first, 7);
    h_.Drag(0.425f, 0.9f);
    EXPECT_EQ(first, 10);  // never beyond total - visible
}

TEST_F(Controls, TheListHoldsAtMost1024Controls) {
    for (int i = 0; i < MaxInterfaceControls; ++i) ASSERT_NE(Button(0, 0, 0.1f, 0.1f, i), nullptr);
    // A full list answers with null, so a caller that uses the returned control must check it. The
    // last entry below keeps its own value and is not overwritten by 9999.
    EXPECT_EQ(Button(0, 0, 0.1f, 0.1f, 9999), nullptr);
    EXPECT_EQ(gInterfaceControls.count, MaxInterfaceControls);
    EXPECT_EQ(gInterfaceControls.controls[MaxInterfaceControls - 1].value.Int(), MaxInterfaceControls - 1);
}

TEST_F(Controls, AfterAClickNoFurtherPressIsHandledInTheFrame) {
    Button(0, 0, 0.2f, 0.1f, 1);
    h_.Click(&gInterfaceControls.controls[0]);
    // The finished click blocks every press until ResetInterfaceFrame, which also empties the
    // list. That is why the button is added again before the press that succeeds.
    EXPECT_EQ(h_.Press(1, true, false), 0);
    ResetInterfaceFrame();
    Button(0, 0, 0.2f, 0.1f, 1);
    EXPECT_EQ(h_.Press(1, true, false), 1);
}

TEST_F(Controls, NothingIsHandledWithoutGraphicsOrWhileExiting) {
    Button(0, 0, 0.2f, 0.1f, 1);
    h_.MoveTo(0.1f, 0.05f);
    gMainWindow.exitState = ExitRequested;
    EXPECT_EQ(h_.Press(1, true, false), 0);
    // Set back first, so that the next press is refused by the missing graphics alone.
    gMainWindow.exitState = ExitNone;
    gMainLoop.graphicsOn = false;
    EXPECT_EQ(h_.Press(1, true, false), 0);
}

TEST_F(Controls, AColourBoxCopiesAndPastesItsColour) {
    InterfaceColour one{10, 20, 30, 0}, two{0, 0, 0, 0};
    // The box edits the colour passed in the colour argument; its value word is just 0.
    AddControl(&screen_, 0, 0, 0.2f, 0.1f, 0, nullptr, 0, 0, KindColourEdit, &one, Record);
    AddControl(&screen_, 0, 0.2f, 0.2f, 0.3f, 0, nullptr, 0, 0, KindColourEdit, &two, Record);
    h_.Click(&gInterfaceControls.controls[0], 2, true);
    h_.Click(&gInterfaceControls.controls[1], 2, false, true);
    EXPECT_EQ(two.red, 10);
    EXPECT_EQ(two.blue, 30);
    // Only the paste calls back; the copy changes nothing and stays silent.
    ASSERT_EQ(gCalls.args.size(), 1u);
    EXPECT_EQ(gCalls.args[0].first, 10);
}

TEST_F(Controls, ZeroWidthSlidersDoNotDivideByZero) {
    float value = 1.0f;
    // With a display width of 0 the slider is 0 pixels wide, so there is no pixel count to divide
    // its range by. The drag must then leave the value at 1.
    gMainLoop.displayWidth = 0;
    AddControl(&screen_, 0, 0, 0.4f, 0.1f, &value, 0.0f, 10.0f, "%.1f", KindFloatSlider, &gColours.bigText, Record);
    h_.MoveTo(0.1f, 0.05f);
    h_.Press(1, true, false);
    h_.Drag(0.3f, 0.05f);
    EXPECT_FLOAT_EQ(value, 1.0f);
}

}  // namespace
