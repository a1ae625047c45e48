// Screen records over whole frames: chaining, closing, replacement, exit unwinding and the default keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/main_loop.h"
#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "support/screen_harness.h"

namespace {

// A test screen: counts its frames and controls, frees nothing (the test owns it).
struct TestScreen {
    Screen head;
    int frames = 0;
    int built = 0;
    bool freed = false;
    Screen* replaceWith = nullptr;
};

TestScreen* Of(Screen* s) { return reinterpret_cast<TestScreen*>(s); }

Screen* UpdateTest(Screen* s) {
    TestScreen* t = Of(s);
    ++t->frames;
    if (!s->alive) {
        t->freed = true;
        return nullptr;
    }
    RunChildScreen(s);
    if (BeginScreenFrame(s)) return s;
    ++t->built;
    AddControl(s, -1, 0.9f, -0.8f, 1, 0, "own", 0, 0, KindButton, &gColours.textUnselected, DoNothing);
    return t->replaceWith ? t->replaceWith : s;
}

void CloseOnKey(Screen* s, int) { CloseScreen(s); }

void Open(TestScreen& child, TestScreen& parent, const char* name = nullptr) {
    InitScreen(&child.head, &parent.head, UpdateTest, CloseOnKey, DefaultScreenMouse, name, 1, 0);
    FocusScreen(&child.head);
    SetChildScreen(&parent.head, &child.head);
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        InitScreen(&top_.head, nullptr, UpdateTest, DefaultScreenKey, DefaultScreenMouse, "entry", 1, 0);
        gInterfaceServices.setBackgroundPicture = [this](const char* n) { backgrounds_.push_back(n); };
        h_.Start(&top_.head);
        h_.Frame();
    }
    ScreenHarness h_;
    TestScreen top_;
    std::vector<std::string> backgrounds_;
};

TEST_F(Screens, AChildClosedInItsKeyHandlerStaysLinkedUntilTheNextFrame) {
    TestScreen child;
    Open(child, top_);
    h_.Frame();
    EXPECT_EQ(top_.built, 1);  // covered in the second frame
    h_.Key('X');               // the child closes itself
    EXPECT_EQ(top_.head.child, &child.head);
    EXPECT_EQ(h_.Focus(), &top_.head);
    h_.Frame();
    EXPECT_TRUE(child.freed);
    EXPECT_EQ(top_.head.child, nullptr);
    EXPECT_EQ(top_.built, 2);  // builds again in the frame the child is dropped
}

TEST_F(Screens, AChildReturningAnotherScreenIsReplaced) {
    TestScreen child, other;
    InitScreen(&other.head, &top_.head, UpdateTest, CloseOnKey, DefaultScreenMouse, nullptr, 1, 0);
    Open(child, top_);
    child.replaceWith = &other.head;
    h_.Frame();
    EXPECT_EQ(top_.head.child, &other.head);
    h_.Frame();
    EXPECT_EQ(other.frames, 1);
}

TEST_F(Screens, WithoutGraphicsKeyCodeScreensGetCharacters) {
    gMainLoop.graphicsOn = false;
    TestScreen s;
    InitScreen(&s.head, nullptr, UpdateTest, nullptr, nullptr, nullptr, 1, 0);
    EXPECT_EQ(s.head.keyCodeMode, 0);
    EXPECT_EQ(BeginScreenFrame(&s.head), 1);  // nothing is built
}

TEST_F(Screens, AnExitUnwindsTheChainFromTheInnermostScreen) {
    TestScreen child;
    Open(child, top_);
    gMainWindow.exitState = ExitRequested;
    EXPECT_EQ(BeginScreenFrame(&top_.head), 1);
    EXPECT_EQ(top_.head.alive, 1);  // a screen with a child is not closed
    h_.Frame();                      // the child closes
    EXPECT_EQ(child.head.alive, 0);
    EXPECT_EQ(top_.head.alive, 1);
    h_.Frame();                      // the child is freed, the top closes
    EXPECT_TRUE(child.freed);
    EXPECT_EQ(top_.head.alive, 0);
    EXPECT_FALSE(h_.Frame());        // the top frees itself: the program ends
    EXPECT_TRUE(top_.freed);
}

TEST_F(Screens, ANamedScreenLoadsItsBackgroundAndAnUnnamedOneKeepsIt) {
    TestScreen named, unnamed;
    Open(named, top_, "setup");
    h_.Key('Q');
    h_.Frame();
    Open(unnamed, top_);
    // The top screen loaded "entry" when it got the focus at the start.
    EXPECT_EQ(backgrounds_, (std::vector<std::string>{"entry", "setup", "entry"}));
}

TEST_F(Screens, DefaultKeys) {
    static std::vector<int> passed;
    passed.clear();
    static int toggles;
    toggles = 0;
    gInterfaceServices.passKeyToGameSession = [](int k) { passed.push_back(k); };
    gInterfaceServices.toggleSound = [] { ++toggles; };
    h_.Key('N');
    gMainWindow.shiftHeld = 1;
    h_.Key('N');
    gMainWindow.shiftHeld = 0;
    EXPECT_EQ(passed, std::vector<int>{'N'});
    EXPECT_EQ(toggles, 1);
    h_.Key('H');
    EXPECT_EQ(gMessages.showHistory, 1);
    h_.Key('T');
    EXPECT_EQ(top_.head.child, &gDialogs.textEntry.head);
    h_.Key(27);  // the prompt has the focus and cancels
    EXPECT_EQ(top_.head.child, nullptr);
    h_.Key(27);  // now the top screen closes
    EXPECT_EQ(top_.head.alive, 0);
}

TEST_F(Screens, ResetScreenFocusDropsTheChildWithoutRunningIt) {
    TestScreen child;
    Open(child, top_);
    gDialogs.open = true;
    ResetScreenFocus(&top_.head);
    EXPECT_EQ(top_.head.child, nullptr);
    EXPECT_EQ(child.frames, 0);
    EXPECT_FALSE(gDialogs.open);
    EXPECT_EQ(h_.Focus(), &top_.head);
}

TEST_F(Screens, SetChildScreenIgnoresANoneChildAndClearsThePendingClick) {
    int cleared = 0;
    gInterfaceServices.clearPendingClick = [&cleared] { ++cleared; };
    EXPECT_EQ(SetChildScreen(&top_.head, nullptr), nullptr);
    EXPECT_EQ(top_.head.child, nullptr);
    EXPECT_EQ(cleared, 1);
}

}  // namespace
