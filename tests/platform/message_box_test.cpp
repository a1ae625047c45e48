/*
 * Tests message boxes without showing any. Some tests put a recording handler in place for a scope
 * and compare what it stored; the others run the built-in path with no display, where a box
 * becomes a line on stderr and a line for the log hook. The second group shares a global list of
 * hook lines and changes SDL_VIDEODRIVER, so its fixture clears the list first and restores the
 * variable and the hook afterwards.
 */
#include "platform/system/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using platform::MessageBoxKind;

namespace {

std::vector<std::string> gHookLines;  // cleared by each test that installs the hook
// A plain function has no object to write to, hence the global list. The line is copied, so the
// caller's buffer need not outlive the call.
void RecordHook(const char* line) { gHookLines.push_back(line); }

// Forces the no-display path and removes the hook afterwards.
class HeadlessBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("SDL_VIDEODRIVER");
        had_ = old != nullptr;
        // Copied before the setenv below, which may invalidate the pointer. had_ tells an unset
        // variable from an empty one, so TearDown can restore either.
        if (had_) old_ = old;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gHookLines.clear();
        platform::SetMessageBoxLogHook(RecordHook);
    }
    void TearDown() override {
        platform::SetMessageBoxLogHook(nullptr);
        if (had_)
            setenv("SDL_VIDEODRIVER", old_.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(MessageBox, RecorderKeepsKindCaptionAndTextAndAnswers) {
    platform::RecordingMessageBoxes boxes;
    // Declared after boxes, so it is destroyed first and the recorder outlives its use as handler.
    platform::ScopedMessageBoxes use(boxes);
    platform::ShowErrorBox("Could not load font");
    platform::ShowWarningBox("Could not write to data folder", "Is Korvane correctly installed on a hard drive?");
    platform::ShowInformationBox("Copied file", "data/spr/a.spr");
    // The recorder answers no until answer is set, so the two questions cover both replies.
    EXPECT_FALSE(platform::AskYesNo("Same name", "Overwrite the existing file?"));
    boxes.answer = true;
    EXPECT_TRUE(platform::AskYesNo(nullptr, "Again?"));

    struct Expected {
        MessageBoxKind kind;
        const char* caption;
        const char* text;
    };
    // An error box without a caption gets "Error", and a question with a null caption gets
    // "Question".
    const Expected expected[] = {
        {MessageBoxKind::Error, "Error", "Could not load font"},
        {MessageBoxKind::Warning, "Could not write to data folder", "Is Korvane correctly installed on a hard drive?"},
        {MessageBoxKind::Information, "Copied file", "data/spr/a.spr"},
        {MessageBoxKind::YesNo, "Same name", "Overwrite the existing file?"},
        {MessageBoxKind::YesNo, "Question", "Again?"},
    };
    // Fatal on a mismatch, because the loop below indexes shown up to the expected count.
    ASSERT_EQ(boxes.shown.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(boxes.shown[i].kind, expected[i].kind) << i;
        EXPECT_EQ(boxes.shown[i].caption, expected[i].caption) << i;
        EXPECT_EQ(boxes.shown[i].text, expected[i].text) << i;
    }
}

TEST(MessageBox, ScopedHandlersRestoreTheOneBefore) {
    platform::RecordingMessageBoxes outer, inner;
    platform::ScopedMessageBoxes useOuter(outer);
    {
        platform::ScopedMessageBoxes useInner(inner);
        platform::ShowErrorBox("inner");
    }
    // The inner scope has ended, so this box must reach outer again; without the restore it would
    // be missing from outer.shown.
    platform::ShowErrorBox("outer");
    ASSERT_EQ(inner.shown.size(), 1u);
    ASSERT_EQ(outer.shown.size(), 1u);
    EXPECT_EQ(outer.shown[0].text, "outer");
}

TEST_F(HeadlessBoxes, WithoutDisplayBoxesGoToStderrAndTheLogAndQuestionsAnswerNo) {
    testing::internal::CaptureStderr();
    platform::ShowWarningBox("Could not create a data folder", "Is Korvane correctly installed on a hard drive?");
    bool answer = platform::AskYesNo("A different file with the same name already exists",
                                     "Overwrite the existing file?");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);
    // Caption and text are joined by " : " into one line, the same for stderr and for the hook.
    EXPECT_NE(err.find("Could not create a data folder : Is Korvane correctly installed on a hard drive?"),
              std::string::npos);
    EXPECT_NE(err.find("Overwrite the existing file? (answered no)"), std::string::npos);
    // The question is logged as well, so two boxes give two lines.
    ASSERT_EQ(gHookLines.size(), 2u);
    EXPECT_EQ(gHookLines[0], "Could not create a data folder : Is Korvane correctly installed on a hard drive?");
}

TEST_F(HeadlessBoxes, AnAlreadyLoggedErrorIsNotLoggedAgain) {
    testing::internal::CaptureStderr();
    // The third argument marks the error as already logged: it still goes to stderr, but the hook
    // must not get it, which leaves only the second error in gHookLines.
    platform::ShowErrorBox("Could not create window", nullptr, true);
    platform::ShowErrorBox("Could not load humans");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error : Could not create window"), std::string::npos);
    ASSERT_EQ(gHookLines.size(), 1u);
    EXPECT_EQ(gHookLines[0], "Error : Could not load humans");
}
