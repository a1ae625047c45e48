// The training screen: which lessons can be chosen, what the confirm button offers after each lesson, the list's
// scrolling to a started lesson, the standards shown, and a lesson that cannot be opened; the lesson panel's large
// target digits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "race/lessons.h"
#include "screens/lesson_screen.h"
#include "screens/screens_state.h"
#include "screens/training_screen.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

std::vector<std::string> gLines;
void RecordLine(MessageKind, const char* text) { gLines.push_back(text); }

TEST(TrainingRules, AtMostThreeUnpassedLessonsUpToARow) {
    // Lessons 1 to 3 passed, 4 to 10 not: 4, 5 and 6 can be chosen, 7 to 10 cannot.
    uint8_t results[MaxLessons] = {3, 2, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(IsLessonSelectable(results, i), i < 6) << i;
    // A passed lesson after the limit does not open the way past it.
    results[7] = 3;
    EXPECT_FALSE(IsLessonSelectable(results, 6));
    EXPECT_TRUE(IsLessonSelectable(results, 5));
}

TEST(TrainingRules, ConfirmButtonOffersFirstNextOrRepeats) {
    const uint8_t none[MaxLessons] = {};
    struct Case {
        int selected, count;
        int target;
        TrainingConfirm::Label label;
    } const cases[] = {
        {-1, 5, 0, TrainingConfirm::FirstLesson},  // nothing ran yet
        {0, 5, 1, TrainingConfirm::NextLesson},
        {1, 5, 2, TrainingConfirm::NextLesson},
        {2, 5, 2, TrainingConfirm::Go},            // three lessons not passed: the third is repeated
        {4, 5, 4, TrainingConfirm::Go},            // the last lesson is repeated
    };
    for (const Case& c : cases) {
        const TrainingConfirm t = ChooseTrainingConfirm(c.selected, c.count, none);
        EXPECT_EQ(t.target, c.target) << c.selected;
        EXPECT_EQ(t.label, c.label) << c.selected;
    }
    const uint8_t firstPassed[MaxLessons] = {1};
    const TrainingConfirm t = ChooseTrainingConfirm(2, 5, firstPassed);
    EXPECT_EQ(t.target, 3) << "with lesson 1 passed, two unpassed lessons leave the next one open";
    EXPECT_EQ(t.label, TrainingConfirm::NextLesson);
}

TEST(TrainingRules, StartingALessonScrollsItIntoTheList) {
    EXPECT_EQ(TrainingFirstRowFor(0, 24, 25), 5);
    EXPECT_EQ(TrainingFirstRowFor(5, 3, 25), 3);
    EXPECT_EQ(TrainingFirstRowFor(2, 10, 25), 2);
    EXPECT_EQ(TrainingFirstRowFor(0, 19, 20), 0) << "twenty lessons fit";
}

TEST(TrainingRules, TargetTimesUseTheLargeDigits) {
    char text[24];
    FormatLessonTarget(text, sizeof text, 7640);
    const char expected[] = {char('7' + 112), char('6' + 112), char('.' + 112), char('4' + 112), char('0' + 112), 0};
    EXPECT_STREQ(text, expected);
    FormatLessonTarget(text, sizeof text, 5);
    EXPECT_EQ(uint8_t(text[0]), '0' + 112);
    EXPECT_EQ(uint8_t(text[2]), '0' + 112);
    EXPECT_EQ(uint8_t(text[3]), '5' + 112);
}

class TrainingScreenFlow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        ResetTranslations();
        ResetPlayerProfile();
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "Harrowvale");
        // Six lessons; the texts give the first two their titles.
        LessonCatalogue c;
        for (int i = 0; i < 6; ++i) {
            LessonEntry e;
            std::snprintf(e.fileName, sizeof e.fileName, "les%d", i + 1);
            e.difficulty = uint8_t(i % 3);
            c.entries.push_back(e);
        }
        dir_.Write("data/training/les1.txt", "@Look ahead\ntips\n");
        dir_.Write("data/training/les2.txt", "@Brake early\ntips\n");
        ASSERT_TRUE(WriteLessonCatalogue("data/training/lessons.lll", c));
    }
    void TearDown() override {
        CloseAllScreens(h_);
        ResetScreensState();
    }
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
};

TEST_F(TrainingScreenFlow, ListShowsTitlesStandardsAndOnlyReachableLessons) {
    gProfile.lessonResults[0] = 3;  // PRO in lesson 1
    h_.Start(CreateTrainingScreen(nullptr));
    ASSERT_TRUE(h_.Frame());
    EXPECT_NE(h_.Find("Select Lesson"), nullptr);
    const InterfaceControl* first = h_.Find("Look ahead");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ScreenHarness::Enabled(first));
    EXPECT_NE(h_.Find("Brake early"), nullptr);
    EXPECT_NE(h_.Find(StandardName(3)), nullptr) << "lesson 1's standard";
    // Lesson 1 passed: lessons 2 to 4 are open, 5 and 6 shown disabled.
    EXPECT_TRUE(ScreenHarness::Enabled(h_.Find("les4")));
    ASSERT_NE(h_.Find("les5"), nullptr);
    EXPECT_FALSE(ScreenHarness::Enabled(h_.Find("les5")));
    EXPECT_FALSE(ScreenHarness::Enabled(h_.Find("les6")));
    EXPECT_NE(h_.Find("Hard"), nullptr);
    // Before any lesson ran the confirm button offers the first one.
    const InterfaceControl* confirm = h_.Find("first lesson");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(ScreenHarness::Enabled(confirm));
    // A disabled row does nothing when clicked.
    h_.Click(h_.Find("les6"));
    EXPECT_EQ(gTraining.selected, -1);
}

TEST_F(TrainingScreenFlow, ALessonThatCannotOpenLeavesTheListAndSaysWhy) {
    h_.Start(CreateTrainingScreen(nullptr));
    ASSERT_TRUE(h_.Frame());
    // les1 has no lesson file: nothing opens over the list, which now offers the next lesson.
    ASSERT_TRUE(h_.ClickText("first lesson"));
    ASSERT_TRUE(h_.Frame());
    EXPECT_EQ(gTraining.selected, 0);
    EXPECT_EQ(h_.top->child, nullptr);
    EXPECT_NE(h_.Find("next lesson"), nullptr);
    // A lesson file naming a car that does not exist shows the load error and opens nothing either.
    LessonHeader bad;
    std::strcpy(bad.car, "No Such Car");
    std::strcpy(bad.track, "Harrowvale");
    ASSERT_TRUE(WriteLessonFile("data/training/les2.lsn", bad));
    gLines.clear();
    const MessageSink sink = gMessageSink;
    gMessageSink = RecordLine;
    ASSERT_TRUE(h_.ClickText("next lesson"));
    gMessageSink = sink;
    ASSERT_TRUE(h_.Frame());
    EXPECT_EQ(gTraining.selected, 1);
    EXPECT_EQ(h_.top->child, nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "Could not open file : No Such Car");
    // Esc leaves at once: the track was not changed.
    h_.Key(27);
    EXPECT_FALSE(h_.Frame());
}

}  // namespace
