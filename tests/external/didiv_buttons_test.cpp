// Buttons of programs, message lines copied to programs, and the requests that switch the clock and show texts.
#include <gtest/gtest.h>

#include <cstring>

#include "external/didiv_buttons.h"
#include "external_fixture.h"
#include "interface/interface_controls.h"
#include "interface/interface_services.h"

namespace {

class DiDivButtons : public ExternalTest {
protected:
    void SetUp() override {
        ExternalTest::SetUp();
        ASSERT_TRUE(Open());
    }
    // A UDP program with its init taken.
    void Connect(DiDivClient& client, const char* name, uint16_t flags = 0, char prefix = 0) {
        ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
        client.SendInit(flags, 0, 0, name, "", 0, prefix);
        Pump(2);
    }
    static const DiDivButton& At(int index) { return gButtonStore.buttons[index]; }
};

TEST_F(DiDivButtons, AddReplaceRetextAndRefuse) {
    DiDivClient program;
    Connect(program, "Buttons");
    // W = 0 on a free ClickID has nothing to change.
    program.SendButton(1, 10, 0, 0, 5, 5, 0, 5, "x");
    Pump(2);
    EXPECT_TRUE(Said("IS_BTN - invalid dimensions"));
    EXPECT_FALSE(At(10).Used());
    // A text of exactly 4 characters fills its packet with no terminator; it is stored with one.
    ClientPacket exact = {16, 45, 1, 0, 10, 0, 0x08, 0, 5, 5, 20, 5, 'a', 'b', 'c', 'd'};
    program.Send(exact);
    Pump(2);
    ASSERT_TRUE(At(10).Used());
    EXPECT_STREQ(DiDivButtonText(At(10)), "abcd");
    EXPECT_EQ(At(10).header[5] & 0x0F, 0);  // owned by slot 0
    // W = 0 on a used ClickID changes its text only.
    program.SendButton(1, 10, 0, 0, 0, 0, 0, 0, "new");
    Pump(2);
    EXPECT_STREQ(DiDivButtonText(At(10)), "new");
    EXPECT_EQ(At(10).header[10], 20);
    // A captioned text shows the part after the caption.
    program.SendButton(2, 11, 0, 20, 50, 50, 20, 5, std::string("\0Your name\0Bob", 14));
    Pump(2);
    EXPECT_STREQ(DiDivButtonCaption(At(11)), "Your name");
    EXPECT_STREQ(DiDivButtonText(At(11)), "Bob");
    EXPECT_EQ(gButtonStore.flags & (ButtonsExist | ButtonsClickable | ButtonsInMiddle | ButtonsAlwaysOn),
              ButtonsExist | ButtonsClickable | ButtonsInMiddle);
    // Delete one, then all of this owner.
    program.Send({8, 42, 0, 0, 0, 11, 0, 0});
    Pump(2);
    EXPECT_FALSE(At(11).Used());
    EXPECT_TRUE(At(10).Used());
    program.Send({8, 42, 0, 1, 0, 0, 0, 0});
    Pump(2);
    EXPECT_FALSE(gButtonStore.flags & ButtonsExist);
}

TEST_F(DiDivButtons, OwnersAreKeptApartAndClosingRemovesOnlyTheirs) {
    DiDivClient first, second, local;
    Connect(first, "First");
    Connect(second, "Second");
    Connect(local, "Local", 0x04);
    first.SendButton(1, 1, 0, 0, 1, 1, 9, 9, "a");
    second.SendButton(1, 2, 0, 0, 1, 1, 9, 9, "b");
    local.SendButton(1, 1, 0, 0, 1, 1, 9, 9, "c");  // the same ClickID, in the local half
    Pump(2);
    EXPECT_TRUE(At(1).Used());
    EXPECT_TRUE(At(2).Used());
    EXPECT_TRUE(At(ButtonHalfSize + 1).Used());
    EXPECT_EQ(At(ButtonHalfSize + 1).header[5] & 0x0F, 8 + 2);  // slot 2, local
    second.Send({8, 42, 0, 1, 0, 0, 0, 0});  // all of the second program's
    Pump(2);
    EXPECT_TRUE(At(1).Used());
    EXPECT_FALSE(At(2).Used());
    first.SendTiny(2, 0);
    local.SendTiny(2, 0);
    Pump(2);
    EXPECT_FALSE(At(1).Used());
    EXPECT_FALSE(At(ButtonHalfSize + 1).Used());
}

TEST_F(DiDivButtons, TypeInLimitsAndTypedTexts) {
    DiDivClient program;
    Connect(program, "Typer");
    program.SendButton(4, 20, 0x08, 200, 10, 10, 30, 8, "start");  // bit 7 and 72 characters
    program.SendButton(5, 21, 0x08, 3, 10, 20, 30, 8, "");
    Pump(2);
    ASSERT_TRUE(At(20).Used());
    const int first = 20, second = 21;
    messages.clear();
    SubmitDiDivButtonText(nullptr, std::string(73, 'x').c_str(), first);
    EXPECT_TRUE(Said("DiDiv : invalid text entry"));
    SubmitDiDivButtonText(nullptr, "abcd", second);
    EXPECT_TRUE(Said("DiDiv : invalid text entry"));
    SubmitDiDivButtonText(nullptr, std::string(72, 'y').c_str(), first);
    SubmitDiDivButtonText(nullptr, "abc", second);
    ClientPacket typed;
    ASSERT_TRUE(Await(program, 47, typed));
    ASSERT_EQ(typed.size(), 104u);
    EXPECT_EQ(typed[2], 4);
    EXPECT_EQ(typed[4], 20);
    EXPECT_EQ(typed[6], 200);
    EXPECT_EQ(ReadText(typed, 8, 96), std::string(72, 'y'));
    ASSERT_TRUE(Await(program, 47, typed));
    EXPECT_EQ(ReadText(typed, 8, 96), "abc");
    // A click on a record that is gone.
    DiDivButtonClick(nullptr, 0, 300);
    EXPECT_TRUE(Said("DiDiv : button click on invalid button"));
}

TEST_F(DiDivButtons, ControlsFollowTheStyleAndShowAll) {
    DiDivClient program;
    Connect(program, "Look");
    program.SendButton(1, 1, 0x40 | 0x10 | 4, 0, 0, 0, 200, 10, "light");
    program.SendButton(1, 2, 0x80 | 5, 0, 0, 190, 200, 10, "dark", 0, 0x80);  // always shown
    Pump(2);
    ResetInterfaceControls();
    Screen owner{};
    EXPECT_EQ(AddDiDivButtonControls(&owner, false), 1);  // only the always-shown one
    EXPECT_EQ(gInterfaceControls.controls[0].kind, KindPanelRight);
    EXPECT_EQ(gInterfaceControls.controls[0].owner, nullptr);  // not clickable
    ResetInterfaceControls();
    EXPECT_EQ(AddDiDivButtonControls(&owner, true), 2);
    const InterfaceControl& light = gInterfaceControls.controls[0];
    EXPECT_EQ(light.kind, KindPanelLeft);
    EXPECT_EQ(light.p1.Int(), 1);  // left-aligned
    EXPECT_FLOAT_EQ(light.x0, -1.0f);
    EXPECT_FLOAT_EQ(light.x1, 1.0f);
    EXPECT_FLOAT_EQ(light.y1, -0.9f);
    EXPECT_TRUE(gButtonStore.flags & ButtonsAlwaysOn);
}

TEST_F(DiDivButtons, MessageLinesReachProgramsWithOrWithoutColours) {
    DiDivClient plain, coloured, prefixed;
    Connect(plain, "Plain");
    Connect(coloured, "Coloured", 0x08);
    Connect(prefixed, "Prefixed", 0, '!');
    EXPECT_TRUE(DiDivIsPrefixChar('!'));
    EXPECT_FALSE(DiDivIsPrefixChar('?'));
    ShowMessage("^1red ^7text", ColourNotice);
    ClientPacket line;
    ASSERT_TRUE(Await(plain, 11, line));
    EXPECT_EQ(ReadText(line, 8, 128), "red text");
    ASSERT_TRUE(Await(coloured, 11, line));
    EXPECT_EQ(ReadText(line, 8, 128), "^1red ^7text");
    ASSERT_TRUE(Await(prefixed, 11, line));  // a line of the program goes to everybody
    // A chat line starting with a program's prefix goes to that program only.
    plain.backlog.clear();
    coloured.backlog.clear();
    prefixed.backlog.clear();
    gInterfaceServices.connectionCount = [] { return 1; };
    AddMessageLine("!status", ColourChat, 0);
    gInterfaceServices.connectionCount = nullptr;
    ASSERT_TRUE(Await(prefixed, 11, line));
    EXPECT_EQ(line[6], 2);
    EXPECT_EQ(ReadText(line, 8 + line[7], 128), "!status");
    EXPECT_FALSE(Await(plain, 11, line, -1, 3));
    // DiDiv's own lines never go out.
    prefixed.SendTiny(99, 1);
    Pump(2);
    EXPECT_TRUE(Said("Unknown IS_TINY"));
    EXPECT_FALSE(Await(plain, 11, line, -1, 3));
}

TEST_F(DiDivButtons, ClockHoldLocalTextsAndCommandSource) {
    DiDivClient program;
    Connect(program, "Clock");
    program.SendSmall(4, 1);
    Pump(2);
    EXPECT_TRUE(External().ClockStopped());
    program.SendSmall(4, 0);
    Pump(2);
    EXPECT_FALSE(External().ClockStopped());

    ClientPacket local(132, 0);
    local[0] = 132;
    local[1] = 40;
    std::strcpy(reinterpret_cast<char*>(local.data() + 4), "shown here");
    program.Send(local);
    Pump(2);
    EXPECT_STREQ(gMessages.lines[gMessages.count - 1].text, "shown here");

    std::string ran;
    CommandSource source = CommandSource::MasterServer;
    gExternalServices.runCommand = [&](const char* line, CommandSource s) {
        ran = line;
        source = s;
    };
    program.SendText("/say hi");
    Pump(2);
    EXPECT_EQ(ran, "/say hi");
    EXPECT_EQ(source, CommandSource::DiDivLoopback);
}

}  // namespace
