// interface_cfg.txt, row builders, scroll bars and the row callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_subsystem.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "platform/system/files.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Fixture with one plain screen that has no parent and no update function, started in the harness.
// Tests add rows to it directly and then click or drag on the controls these leave in the global
// list.
class Rows : public ::testing::Test {
protected:
    void SetUp() override {
        InitScreen(&screen_, nullptr, nullptr, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&screen_);
    }
    ScreenHarness h_;
    Screen screen_;
};

TEST_F(Rows, AConfigFileChangesOnlyTheKeysItHolds) {
    TempDir dir;
    // Three awkward lines: a key behind other words is still found, an opacity of 2 is held at 1,
    // and the colour parts 300 and -5 are held within 0 to 255.
    const std::string path = dir.Write("interface_cfg.txt", "junk Button Red 255 0 0\nBig Opacity 2\nOwn Car 300 -5 7\n");
    ReadInterfaceConfig(path.c_str());
    EXPECT_EQ(gColours.buttonRed.red, 255);
    EXPECT_EQ(gColours.buttonRed.green, 0);
    EXPECT_FLOAT_EQ(gColours.bigOpacity, 1.0f);
    // The packed alpha follows the clamped opacity: 1.0 times 255 is 0xFF in the top byte.
    EXPECT_EQ(gColours.bigAlpha, 0xFF000000u);
    EXPECT_EQ(gColours.buttonAlpha, 102u << 24);  // round(0.4 * 255)
    EXPECT_EQ(gColours.ownCar.red, 255);          // clamped, not wrapped to 44
    EXPECT_EQ(gColours.ownCar.green, 0);
    EXPECT_EQ(gColours.buttonGreen.green, 179);   // a default
    // The packed form is opaque alpha, then red 255, green 0 and blue 7, so it is built from the
    // clamped values.
    EXPECT_EQ(gColours.mapPacked[5], 0xFFFF0007u);  // "Own Car " packed for the map
}

TEST_F(Rows, TheConfigFileRoundTripsInKeyOrder) {
    TempDir dir;
    const std::string path = dir.File("interface_cfg.txt");
    gColours.titleGrey = InterfaceColour{1, 2, 3, 0};
    gColours.buttonOpacity = 0.25f;
    ASSERT_TRUE(WriteInterfaceConfig(path.c_str()));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    const std::string text(bytes.begin(), bytes.end());
    // Searching backwards from position 0 can match only at the start, so this tests that the file
    // begins with these three keys in this order.
    EXPECT_EQ(text.rfind("Big Opacity 0.30\nBig Col 5 0 0\nButton Opacity 0.25\n", 0), 0u);
    EXPECT_NE(text.find("Title Grey 1 2 3\n"), std::string::npos);
    // Going back to the defaults first makes sure that the values checked below come from the
    // file.
    gColours = InterfaceColours{};
    ReadInterfaceConfig(path.c_str());
    EXPECT_EQ(gColours.titleGrey.blue, 3);
    EXPECT_FLOAT_EQ(gColours.buttonOpacity, 0.25f);
}

TEST_F(Rows, ScrollBarsByHeight) {
    struct Case {
        float height;
        int ups, thumbs, downs;
        float downTop;  // relative to y0
    };
    // A bar of 0.2 has room for both arrows and a thumb. At 0.1 the thumb goes and the down arrow
    // starts halfway, at 0.05. At 0.07 just the down arrow is left, starting at the top of the
    // bar.
    const Case cases[] = {{0.2f, 1, 1, 1, 0.16f}, {0.1f, 1, 0, 1, 0.05f}, {0.07f, 0, 0, 1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ResetInterfaceFrame();
        int first = 0;
        AddScrollBar(&screen_, -0.5f, 0.4f, 0.0f, 0.45f, c.height, &first, 3, 10);
        int counts[64] = {};
        // The kind serves as the index, so one pass counts the controls of every kind.
        for (int i = 0; i < gInterfaceControls.count; ++i) ++counts[gInterfaceControls.controls[i].kind];
        EXPECT_EQ(counts[KindScrollUp], c.ups);
        EXPECT_EQ(counts[KindScrollThumb], c.thumbs);
        EXPECT_EQ(counts[KindScrollDown], c.downs);
        // The wheel region is there at each height, so the list can still be scrolled with the
        // wheel when arrows or thumb are missing.
        EXPECT_EQ(counts[KindWheelRegion], 1);
        // The arrow carries the address of the scroll position it changes, which identifies the
        // bar it belongs to.
        const InterfaceControl* down = h_.FindByValue(KindScrollDown, reinterpret_cast<intptr_t>(&first));
        ASSERT_NE(down, nullptr);
        EXPECT_NEAR(down->y0, c.downTop, 1e-6);
    }
}

TEST_F(Rows, AChoiceRowOfOrderTwoDeselectsOnASecondClick) {
    AddTitleBar("t", 5, false);
    int choice = 1;
    const char* texts[] = {"a", "b", "c"};
    AddChoiceRow(&screen_, "label", 0.0f, &choice, 3, texts, nullptr, 0, 2);
    // "b" is already chosen, so with order 2 the click clears the choice to -1.
    h_.Click(h_.Find("b", KindChoice));
    EXPECT_EQ(choice, -1);
    // Builders append to the control list, so it is emptied before the row is built again, as for
    // a new frame.
    ResetInterfaceFrame();
    AddChoiceRow(&screen_, "label", 0.0f, &choice, 3, texts, nullptr, 0, 2);
    h_.Click(h_.Find("c", KindChoice));
    EXPECT_EQ(choice, 2);
    // Order 1 runs right to left; the last button ends exactly at the value column's end.
    ResetInterfaceFrame();
    AddChoiceRow(&screen_, "label", 0.0f, &choice, 3, texts, nullptr, 0, 1);
    const InterfaceControl* a = h_.Find("a", KindChoice);
    ASSERT_NE(a, nullptr);
    // Index 0 now stands at the right. The column end comes from layout 5, which the title bar
    // selected at the start.
    EXPECT_FLOAT_EQ(a->x1, RowLayouts[5].valueX1);
    EXPECT_EQ(a->p1.Int(), 0);
}

TEST_F(Rows, StandardButtonsAndTheTitleBar) {
    gInterfaceFrame.messageAnchor = -1.0f;
    AddTitleBar("Title", 3, false);
    // The title bar moves the anchor down by 0.15, from -1 to -0.85.
    EXPECT_FLOAT_EQ(gInterfaceFrame.messageAnchor, -0.85f);
    EXPECT_EQ(gRowLayout, 3);
    AddOkButton(&screen_, 1, DoNothing, nullptr, 0.1f);
    const InterfaceControl* ok = h_.Find("3a_capitlgo", KindSolidButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_FLOAT_EQ(ok->x0, 0.65f);
    EXPECT_FLOAT_EQ(ok->x1, 1.0f);
    EXPECT_EQ(gInterfaceControls.bottomRow, 0);
    AddBackButton(&screen_, 0, CloseScreenCallback, nullptr);
    EXPECT_NE(h_.Find("3a_backbutt", KindSolidButton), nullptr);
    // The OK button left the bottom row at 0; the back button raises it to 1.
    EXPECT_EQ(gInterfaceControls.bottomRow, 1);
}

TEST_F(Rows, RowCallbacks) {
    int v = 2;
    CycleChoice(nullptr, 3, &v);
    EXPECT_EQ(v, 0);
    CycleChoice(nullptr, 0, &v);  // a count of 0 leaves it
    EXPECT_EQ(v, 0);
    v = -5;
    CycleChoice(nullptr, 3, &v);
    // Adding one gives -4, whose C++ remainder by 3 is -1; lifting that by 3 gives 2. A plain
    // remainder would leave a negative index.
    EXPECT_EQ(v, 2);  // non-negative remainder
    int flags = 0x5;
    ToggleFlagBits(nullptr, 0x4, &flags);
    EXPECT_EQ(flags, 1);
    SetChoiceValue(nullptr, 7, &v);
    EXPECT_EQ(v, 7);
}

TEST_F(Rows, AColourControlEditsItsRecordThroughThreeSliders) {
    InterfaceColour colour{0, 0, 0, 0};
    AddColourControl(&screen_, "%.0f", 0, 0, 0.4f, 0.3f, &colour, 0, 255, nullptr);
    ASSERT_EQ(gInterfaceControls.count, 4);
    // The sliders point straight into the record, red first and blue last, so a drag changes the
    // colour without any copying back.
    EXPECT_EQ(gInterfaceControls.controls[1].value.Ptr<uint8_t>(), &colour.red);
    EXPECT_EQ(gInterfaceControls.controls[3].value.Ptr<uint8_t>(), &colour.blue);
    h_.MoveTo(0.25f, 0.05f);
    // The press must come before the drag, because the slider moves its value by the distance from
    // the pressed point.
    h_.Press(1, true, false);
    h_.Drag(0.25f + 0.05f, 0.05f);  // 20 of 80 pixels: a quarter of 255
    // A quarter of 255 is 63.75, and the fraction is cut off rather than rounded.
    EXPECT_EQ(colour.red, 63);
}

}  // namespace
