// The message sink: formatted lines reach the installed sink with their kind; the text code's reports are joined,
// cut to a message line, and go to stderr while no sink is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message_sink.h"

namespace {

// Holds a copy of the text, so a check does not depend on how long the sender keeps its buffer.
struct Shown {
    MessageKind kind;
    std::string text;
};
std::vector<Shown> gShown;
void Record(MessageKind kind, const char* text) { gShown.push_back({kind, text}); }

class MessageSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        gShown.clear();
        gMessageSink = Record;
    }
    // The sink is a global, so it is removed before tests of other suites run.
    void TearDown() override { gMessageSink = nullptr; }
};

TEST_F(MessageSinkTest, AFormattedLineReachesTheSinkWithItsKind) {
    // The "^8" in the format has to pass through unchanged.
    ShowMessageLine(MessageKind::Error, "%s^8 finished %d laps behind", "Ann", 2);
    ShowMessageLine(MessageKind::NetReport, "100%% sent");
    ASSERT_EQ(gShown.size(), 2u);
    EXPECT_EQ(gShown[0].kind, MessageKind::Error);
    EXPECT_EQ(gShown[0].text, "Ann^8 finished 2 laps behind");
    EXPECT_EQ(gShown[1].kind, MessageKind::NetReport);
    EXPECT_EQ(gShown[1].text, "100% sent");
}

TEST_F(MessageSinkTest, TextReportsAreJoinedByABlankAndCutTo127Characters) {
    const std::string longName(200, 'x');
    ReportTextMessage(MessageKind::Failure, "Can't create :", "CACHE3AONLY");
    // With no second text there is no joining blank at the end either.
    ReportTextMessage(MessageKind::Log, "-----");
    ReportTextMessage(MessageKind::Line, longName.c_str(), "tail");
    ASSERT_EQ(gShown.size(), 3u);
    EXPECT_EQ(gShown[0].kind, MessageKind::Failure);
    EXPECT_EQ(gShown[0].text, "Can't create : CACHE3AONLY");
    EXPECT_EQ(gShown[1].kind, MessageKind::Log);
    EXPECT_EQ(gShown[1].text, "-----");
    // The texts are joined first and cut afterwards. 200 characters already exceed the limit of
    // 127, so nothing of "tail" is left.
    EXPECT_EQ(gShown[2].text, longName.substr(0, 127));
}

TEST_F(MessageSinkTest, WithoutASinkLinesGoNowhereAndTextReportsGoToStderr) {
    gMessageSink = nullptr;
    testing::internal::CaptureStderr();
    // This line adds nothing to the captured output. Only the two reports appear there, each ended
    // by a newline, which shows that the two functions treat a missing sink differently.
    ShowMessageLine(MessageKind::Error, "Too many physics objects");
    ReportTextMessage(MessageKind::Failure, "Could not load file", "data/language/X.txt");
    ReportTextMessage(MessageKind::Line, "Duplicate :");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not load file data/language/X.txt\nDuplicate :\n");
    EXPECT_TRUE(gShown.empty());
}

}  // namespace
