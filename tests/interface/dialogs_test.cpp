// Message boxes, question boxes, the choice menu and the text entry dialog, answered through the harness.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/main_loop.h"
#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/interface_services.h"
#include "interface/interface_colours.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "interface/text_entry.h"
#include "platform/system/files.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Drives modal dialogs over one small parent screen and checks what reaches the parent's
// callbacks. A test opens a dialog on the asker, runs frames so that its controls exist, then
// clicks or sends keys through the harness. Callbacks are plain functions with no access to the
// fixture, so they leave their results in a shared global that is reset before each test. Closing
// is seen as the asker's child going back to null. The file tests add a temporary working folder,
// because the dialogs find their files through relative path patterns.
struct Answers {
    int questions = 0, user = 0, extra = 0;
    std::string entered;
    int value = -99;
    int entries = 0;
    int chosen = -1;
};
Answers gAnswers;

// The child runs first. While it covers the asker, BeginScreenFrame returns true and the function
// leaves before adding its button, so the presence of "asker" tells a test whether the parent is
// uncovered.
Screen* UpdateAsker(Screen* screen) {
    if (!screen->alive) return nullptr;
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddControl(screen, -1, 0.5f, 1, 0.6f, 0, "asker", 0, 0, KindButton, &gColours.textUnselected, DoNothing);
    return screen;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // gAnswers outlives the fixture object, so without this reset the counts of one test would
        // carry over into the next.
        gAnswers = Answers{};
        InitScreen(&asker_, nullptr, UpdateAsker, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&asker_);
        h_.Frame();
    }
    // Runs only when the answer is yes. A refusal makes no call, so tests detect it by the count
    // staying at zero.
    static void Question(Screen*, int user, int extra) {
        ++gAnswers.questions;
        gAnswers.user = user;
        gAnswers.extra = extra;
    }
    static void Entered(Screen*, const char* text, int value) {
        ++gAnswers.entries;
        gAnswers.entered = text;
        gAnswers.value = value;
    }
    ScreenHarness h_;
    Screen asker_;
};

TEST_F(Dialogs, AMessageBoxCoversItsParentUntilOk) {
    ShowMessageBox(&asker_, "Something failed");
    EXPECT_EQ(asker_.child, &gDialogs.messageBox.head);
    EXPECT_EQ(h_.Focus(), &gDialogs.messageBox.head);
    // An open box raises the message layer to 2, and closing it must bring the layer back to 0, as
    // checked below.
    EXPECT_EQ(gMessages.layer, 2);
    h_.Frame();
    EXPECT_EQ(h_.Find("asker"), nullptr);  // the parent adds nothing while covered
    ASSERT_NE(h_.Find("Something failed", KindTextLine), nullptr);
    ASSERT_TRUE(h_.ClickText("3a_capitlok"));
    EXPECT_EQ(asker_.child, nullptr);
    EXPECT_EQ(h_.Focus(), &asker_);
    EXPECT_EQ(gMessages.layer, 0);
    EXPECT_FALSE(gDialogs.open);
    h_.Frame();
    EXPECT_NE(h_.Find("asker"), nullptr);
}

TEST_F(Dialogs, AMessageBoxOverACoveredScreenBecomesAnErrorLine) {
    ShowMessageBox(&asker_, "first");
    // The asker already has a child, so the second text cannot open a box. It goes to the message
    // list in the error colour and the first box keeps its own text.
    ShowMessageBox(&asker_, "second");
    EXPECT_STREQ(gMessages.lines[0].text, "second");
    EXPECT_EQ(gMessages.lines[0].colour, ColourError);
    EXPECT_STREQ(gDialogs.messageBox.first, "first");
}

TEST_F(Dialogs, QuestionBoxAnswers) {
    struct Case {
        const char* name;
        int key;             // 0: click the button
        const char* button;
        int expectedCalls;
    };
    // Yes, Enter and Y each make one call. The no button and an unrelated key such as Q close the
    // box without calling back.
    const Case cases[] = {{"yes button", 0, "3a_smallyes", 1}, {"no button", 0, "3a_small_no", 0},
                          {"Enter", 13, nullptr, 1},            {"Y", 'Y', nullptr, 1},
                          {"any other key", 'Q', nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gAnswers = Answers{};
        ASSERT_EQ(OpenQuestionBox(&asker_, Question, "Sure?", "", 7, 8, QuestionYesNo), &gDialogs.messageBox.head);
        h_.Frame();
        if (c.key)
            h_.Key(c.key);
        else
            ASSERT_TRUE(h_.ClickText(c.button));
        EXPECT_EQ(gAnswers.questions, c.expectedCalls);
        if (c.expectedCalls) {
            // Checks both numbers at once: user 7 and extra 8 give 7 * 10 + 8 = 78, so swapped
            // arguments would give 87 and fail.
            EXPECT_EQ(gAnswers.user * 10 + gAnswers.extra, 78);
        }
        EXPECT_EQ(asker_.child, nullptr);
        h_.Frame();
    }
}

TEST_F(Dialogs, ASecondDialogOverTheSameAskerIsNotOpened) {
    OpenQuestionBox(&asker_, Question, "one", "", 0, 0, QuestionYesNo);
    // A refused open returns the asker itself, not null, and leaves the question box in place as
    // its child.
    EXPECT_EQ(OpenTextEntry(&asker_, Entered, "p", 16, 0, nullptr, 0, EntryKindText, nullptr), &asker_);
    EXPECT_EQ(asker_.child, &gDialogs.messageBox.head);
}

TEST_F(Dialogs, WithoutGraphicsDialogsDegrade) {
    // With graphics off, the entry and the menu return null and open nothing, while a message box
    // still delivers its text as a message line.
    gMainLoop.graphicsOn = false;
    EXPECT_EQ(OpenTextEntry(&asker_, Entered, "p", 16, 0, nullptr, 0, EntryKindText, nullptr), nullptr);
    EXPECT_EQ(OpenChoiceMenu(&asker_, nullptr, "t", nullptr, 0, 0, 0), nullptr);
    ShowMessageBox(&asker_, "as a line");
    EXPECT_STREQ(gMessages.lines[0].text, "as a line");
    EXPECT_EQ(asker_.child, nullptr);
}

TEST_F(Dialogs, TheChoiceMenuCallsBackWithTheChosenIndex) {
    static const char* const choices[] = {"alpha", "beta", "gamma"};
    ChoiceCallback chosen = [](Screen*, int user, int index) { gAnswers.chosen = user * 10 + index; };
    // Three choices, with index 1 preselected and 4 as the user value. Beta is therefore drawn in
    // the selected style, and clicking gamma, index 2, gives 4 * 10 + 2 = 42.
    OpenChoiceMenu(&asker_, chosen, "Pick", choices, 3, 1, 4);
    h_.Frame();
    const InterfaceControl* beta = h_.Find("beta", KindChoice);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->style, &gColours.textSelected);
    ASSERT_TRUE(h_.ClickText("gamma", KindChoice));
    EXPECT_EQ(gAnswers.chosen, 42);
    EXPECT_EQ(asker_.child, nullptr);
    // Any key closes it without a choice.
    gAnswers.chosen = -1;
    OpenChoiceMenu(&asker_, chosen, "Pick", choices, 3, 1, 4);
    h_.Frame();
    h_.Key('Z');
    // Still -1 because the callback did not run. Without the reset above, the 42 from the first
    // menu would remain here.
    EXPECT_EQ(gAnswers.chosen, -1);
    EXPECT_EQ(asker_.child, nullptr);
}

TEST_F(Dialogs, TypingIntoTheTextEntryAndConfirming) {
    OpenTextEntry(&asker_, Entered, "Name", 16, 5, nullptr, 0, EntryKindText, nullptr);
    EXPECT_EQ(h_.Focus()->keyCodeMode, 0);  // it receives characters
    h_.Frame();
    // The spaces at both ends are dropped on confirming, so the callback receives "hello" alone,
    // together with the value 5 given on opening.
    h_.Type("  hello ");
    h_.Key(13);
    EXPECT_EQ(gAnswers.entries, 1);
    EXPECT_EQ(gAnswers.entered, "hello");
    EXPECT_EQ(gAnswers.value, 5);
    EXPECT_EQ(asker_.child, nullptr);
    // Escape cancels without a call.
    OpenTextEntry(&asker_, Entered, "Name", 16, 5, nullptr, 0, EntryKindText, nullptr);
    h_.Frame();
    h_.Type("x");
    h_.Key(27);
    // The count is still the 1 from the confirmed entry; the cancelled one added nothing.
    EXPECT_EQ(gAnswers.entries, 1);
}

TEST_F(Dialogs, ATextFieldControlOpensTheEntryAndTakesTheText) {
    static char buffer[16] = "old";
    static int changed;
    // A static is initialised only once, so it is cleared by hand in case the test runs again in
    // the same process. It is static so that the lambda can reach it without a capture.
    changed = 0;
    // Emptying the frame's controls first puts the added field at index 0, where the click below
    // looks for it.
    ResetInterfaceFrame();
    AddControl(&asker_, 0, 0, 0.4f, 0.1f, buffer, buffer, 16, "Prompt", KindTextField, &gColours.textString,
               [](Screen*, ControlWord, ControlWord) { ++changed; });
    h_.Click(&gInterfaceControls.controls[0]);
    ASSERT_EQ(asker_.child, &gDialogs.textEntry.head);
    EXPECT_STREQ(gEntry.text, "old");
    h_.Frame();
    // The entry starts with the buffer's "old". Backspace leaves "ol", and typing k makes "olk",
    // which Enter writes back to the buffer with one change call.
    h_.Key(8);
    h_.Type("k");
    h_.Key(13);
    EXPECT_STREQ(buffer, "olk");
    EXPECT_EQ(changed, 1);
}

TEST_F(Dialogs, ASlidersNumericEntryChecksTheRange) {
    float value = 1.0f;
    static int calls;
    calls = 0;
    ResetInterfaceFrame();
    AddControl(&asker_, 0, 0, 0.4f, 0.1f, &value, 0.0f, 10.0f, "%.1f", KindFloatSlider, &gColours.bigText,
               [](Screen*, ControlWord, ControlWord) { ++calls; });
    h_.Click(&gInterfaceControls.controls[0], 2);
    ASSERT_EQ(asker_.child, &gDialogs.textEntry.head);
    // The current value is shown in the prompt through the slider's own "%.1f" format, so 1.0f
    // appears as 1.0.
    EXPECT_STREQ(gDialogs.textEntry.prompt, "Enter new value for 1.0");
    h_.Frame();
    // 12 lies above the maximum of 10, so the value stays at 1.0. The entry gives way to a message
    // box as the asker's child.
    h_.Type("12");
    h_.Key(13);
    EXPECT_FLOAT_EQ(value, 1.0f);
    ASSERT_EQ(asker_.child, &gDialogs.messageBox.head);
    EXPECT_STREQ(gDialogs.messageBox.first, "New value is too high");
    h_.Key(13);
    // UpdateAsker does not add the slider, so it has to be put back at index 0 by hand after the
    // frames that ran in between.
    ResetInterfaceFrame();
    AddControl(&asker_, 0, 0, 0.4f, 0.1f, &value, 0.0f, 10.0f, "%.1f", KindFloatSlider, &gColours.bigText,
               [](Screen*, ControlWord, ControlWord) { ++calls; });
    h_.Click(&gInterfaceControls.controls[0], 2);
    h_.Frame();
    // The typed number takes on the precision of the slider's format: 2.46 with one decimal
    // becomes 2.5.
    h_.Type("2.46");
    h_.Key(13);
    EXPECT_FLOAT_EQ(value, 2.5f);
    // Only the accepted entry called back; the refused 12 did not.
    EXPECT_EQ(calls, 1);
}

class FileDialogs : public Dialogs {
protected:
    void SetUp() override {
        // The base goes first because it starts the harness and the asker. The working folder is
        // then switched before data/mpr is created, so that the relative path falls inside the
        // temporary folder.
        Dialogs::SetUp();
        dir_ = std::make_unique<TempDir>();
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_->Path());
        platform::CreateFolder("data/mpr");
    }
    void TearDown() override {
        // Released in the reverse order of SetUp: the working folder was set to a path inside
        // dir_, so it must be given up before dir_ goes.
        folder_.reset();
        dir_.reset();
    }
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
};

TEST_F(FileDialogs, SavingOverAnExistingFileAsksFirst) {
    dir_->Write("data/mpr/race1.mpr", "x");
    OpenTextEntry(&asker_, Entered, "Save", 32, 0, nullptr, 0, EntryKindSaveFile, "data/mpr/%s.mpr");
    h_.Frame();
    EXPECT_EQ(gDialogs.textEntry.list.count, 1);
    h_.Type("race1");
    h_.Key(13);
    EXPECT_EQ(gDialogs.textEntry.state, StateOverwriteQuestion);
    h_.Frame();
    EXPECT_NE(h_.Find("Overwrite existing file?", KindTextLine), nullptr);
    ASSERT_TRUE(h_.ClickText("3a_small_no"));
    // Answering no returns to editing with the typed name kept, so Enter alone raises the question
    // again and y then confirms it.
    EXPECT_EQ(gDialogs.textEntry.state, StateEditing);
    EXPECT_STREQ(gEntry.text, "race1");
    h_.Key(13);
    h_.Key('y');
    // The callback receives the bare name, not the path built from the pattern.
    EXPECT_EQ(gAnswers.entered, "race1");
    // An empty name is refused.
    OpenTextEntry(&asker_, Entered, "Save", 32, 0, nullptr, 0, EntryKindSaveFile, "data/mpr/%s.mpr");
    h_.Key(13);
    EXPECT_EQ(gDialogs.textEntry.state, StateNoName);
}

TEST_F(FileDialogs, OpeningFromAnEmptyFolderShowsNoFilesToLoad) {
    OpenTextEntry(&asker_, Entered, "Open", 32, 0, nullptr, 0, EntryKindOpenFile, "data/mpr/%s.mpr");
    EXPECT_EQ(gDialogs.textEntry.state, StateNothingToOpen);
    h_.Frame();
    EXPECT_NE(h_.Find("3g_nofilesl", KindTextLine), nullptr);
    ASSERT_TRUE(h_.ClickText("3a_capitlok"));
    EXPECT_EQ(asker_.child, nullptr);
    EXPECT_EQ(gAnswers.entries, 0);
}

TEST_F(FileDialogs, AProtectedTagFiltersTheListAndCannotBeDeleted) {
    // Of the four files, ABC_one and ABC_two are listed. XYZ_three lacks the tag, and ABC_ has
    // nothing after it.
    for (const char* name : {"ABC_one", "ABC_two", "XYZ_three", "ABC_"}) dir_->Write(std::string("data/mpr/") + name + ".mpr", "x");
    OpenTextEntry(&asker_, Entered, "Open", 32, 0, "ABC_", 4, EntryKindFileName, "data/mpr/%s.mpr");
    EXPECT_EQ(gDialogs.textEntry.list.count, 2);  // the tag itself is not listed
    h_.Frame();
    // Six backspaces against four protected characters: the text must stop shrinking at the tag.
    for (int i = 0; i < 6; ++i) h_.Key(8);
    EXPECT_STREQ(gEntry.text, "ABC_");
}

TEST_F(FileDialogs, RenameAndDeleteThroughTheDialog) {
    dir_->Write("data/mpr/a.mpr", "x");
    dir_->Write("data/mpr/b.mpr", "y");
    OpenTextEntry(&asker_, Entered, "Open", 32, 0, nullptr, 0, EntryKindFileName, "data/mpr/%s.mpr");
    h_.Frame();
    h_.Type("a");
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("3g_rename_b"));
    EXPECT_EQ(gDialogs.textEntry.state, StateRenaming);
    // Renaming starts from the selected name, so one backspace removes the a before b is typed.
    h_.Key(8);
    h_.Type("b");
    h_.Key(13);
    EXPECT_EQ(gDialogs.textEntry.state, StateRenameExists);  // b exists
    // This Enter only dismisses the notice that the name exists. The rejected b is still in the
    // entry, and the next backspace removes it.
    h_.Key(13);
    h_.Key(8);
    h_.Type("c");
    h_.Key(13);
    EXPECT_EQ(gDialogs.textEntry.state, StateEditing);
    EXPECT_TRUE(platform::IsRegularFile("data/mpr/c.mpr"));
    EXPECT_FALSE(platform::IsRegularFile("data/mpr/a.mpr"));
    h_.Frame();
    // The entry follows the file to its new name, so delete acts on c. After y only b.mpr is left,
    // hence the count of 1.
    ASSERT_TRUE(h_.ClickText("3a_del_butt"));
    h_.Key('y');
    EXPECT_FALSE(platform::IsRegularFile("data/mpr/c.mpr"));
    EXPECT_EQ(gDialogs.textEntry.list.count, 1);
}

TEST_F(Dialogs, AFunctionKeyTextIsInsertedAndSentAtOnce) {
    gInterfaceServices.functionKeyText = [](int n) { return n == 2 ? "good luck" : ""; };
    static std::string sent;
    sent.clear();
    gInterfaceServices.executeCommand = [](Screen*, const char* text, int) { sent = text; };
    OpenCommandPrompt(&asker_, nullptr);
    h_.Frame();
    // The stored number is one above the index passed to functionKeyText: 3 asks for text 2, and 0
    // means nothing is waiting. The next frame inserts the text, sends it without Enter and clears
    // the number.
    gMainWindow.functionKeyInsert = 3;
    h_.Frame();
    EXPECT_EQ(sent, "good luck");
    EXPECT_EQ(asker_.child, nullptr);
    EXPECT_EQ(gMainWindow.functionKeyInsert, 0);
}

TEST_F(Dialogs, TheCommandPromptRespectsTheChatRate) {
    gInterfaceServices.checkChatRate = [] { return false; };
    OpenCommandPrompt(&asker_, "/");
    EXPECT_EQ(asker_.child, nullptr);
    // A refusal by the rate check opens no prompt and is heard as sound 3.
    EXPECT_EQ(h_.sounds, std::vector<int>{3});
    gInterfaceServices.checkChatRate = [] { return true; };
    // The key reaches the asker's DefaultScreenKey, which opens the prompt with a slash already in
    // it. The protected length of 1 keeps that slash from being erased.
    h_.Key(191);
    ASSERT_EQ(asker_.child, &gDialogs.textEntry.head);
    EXPECT_STREQ(gEntry.text, "/");
    EXPECT_EQ(gEntry.protectedLength, 1);
}

}  // namespace
