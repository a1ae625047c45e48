/*
 * Runs the startup log against real files in a temporary folder and compares the complete file
 * contents. The fixture makes that folder the working directory, because the log uses relative
 * names such as deb.log, and fixes the clock so that each expected line has a known time prefix.
 * Log name and logging state are global, so they are reset before and after each test. Message
 * boxes go to a recorder, except in the last test, which uses the system boxes without a display.
 */
#include "core/startup_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/message_box.h"
#include "support/temp_dir.h"

namespace {

platform::DateTime MakeTime(int month, int day, int hour, int minute, int second) {
    platform::DateTime t;
    t.year = 2024;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

std::string ReadFile(const std::string& path) {
    std::vector<uint8_t> data;
    // The marker makes a missing file differ from an empty one in a failed comparison.
    if (!platform::ReadWholeFile(path, data)) return "<missing>";
    return std::string(data.begin(), data.end());
}

// Runs in a fresh program folder with a fake clock and recorded message boxes.
class StartupLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldFolder_ = cwd;
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        // Gives the prefix "Mar  5 09:07:03 " that most expected lines start with; the day is
        // padded with a blank, not a zero.
        clock_.SetLocalTime(MakeTime(3, 5, 9, 7, 3));
        ResetStartupLog();
    }
    void TearDown() override {
        ResetStartupLog();
        // The members are destroyed after TearDown, so the process has left the temporary folder
        // before dir_ goes away.
        ASSERT_EQ(chdir(oldFolder_.c_str()), 0);
    }

    TempDir dir_;
    std::string oldFolder_;
    platform::FakeClock clock_;
    // Declared after clock_, so it is built after the clock it refers to and destroyed before it.
    // The same holds for useBoxes_ and boxes_.
    platform::ScopedClock useClock_{clock_};
    platform::RecordingMessageBoxes boxes_;
    platform::ScopedMessageBoxes useBoxes_{boxes_};
};

}  // namespace

TEST_F(StartupLogTest, LinesCarryTheLocalTimeAndTheVersion) {
    StartLog();
    LogVersion();
    clock_.SetLocalTime(MakeTime(12, 25, 23, 59, 58));
    EXPECT_TRUE(LogStep("read config"));
    EXPECT_EQ(ReadFile("deb.log"), "Mar  5 09:07:03 Korvane : 0.6E\nDec 25 23:59:58 read config\n");
}

TEST_F(StartupLogTest, TimePrefixIsAsctimeCharactersFiveToTwenty) {
    const platform::DateTime times[] = {MakeTime(1, 1, 0, 0, 0), MakeTime(9, 16, 1, 3, 52),
                                        MakeTime(12, 31, 23, 59, 60)};
    for (const platform::DateTime& t : times) {
        // tm_wday stays 0, which asctime_r prints as a weekday; the comparison starts behind it,
        // so its value does not matter.
        struct tm tm {};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        char full[32];
        ASSERT_NE(asctime_r(&tm, full), nullptr);
        char prefix[17];
        FormatLogTime(t, prefix);
        // asctime gives "Www Mmm dd hh:mm:ss yyyy", so skipping the weekday and its blank and
        // taking 16 characters leaves "Mmm dd hh:mm:ss " with the closing blank.
        EXPECT_EQ(std::string(prefix), std::string(full + 4, 16));
    }
    // A broken clock still gives 16 characters.
    char prefix[17];
    // Each field is held to its own range: month 13 becomes 12, day 0 becomes 1, hour 99 becomes
    // 23, minute -1 becomes 0 and second 61 becomes 60.
    FormatLogTime(MakeTime(13, 0, 99, -1, 61), prefix);
    EXPECT_EQ(std::string(prefix), "Dec  1 23:00:60 ");
}

TEST_F(StartupLogTest, ColourEscapesAreRemovedAndTheTextIsCut) {
    StartLog();
    LogStep("^1Could ^7not");
    LogStep("Player^8 finished ^^");
    std::string longText(300, 'x');
    // The escape is removed without using up any of the 128 characters, so 128 x's remain and not
    // 126.
    LogStep(("^4" + longText).c_str());
    std::string expected = "Mar  5 09:07:03 Could not\n"
                           "Mar  5 09:07:03 Player^L finished ^^\n"
                           "Mar  5 09:07:03 " + std::string(128, 'x') + "\n";
    EXPECT_EQ(ReadFile("deb.log"), expected);
}

TEST_F(StartupLogTest, LogFormatFormatsIntoTheLog) {
    StartLog();
    EXPECT_TRUE(LogFormat("mode %dx%d %s", 1024, 768, "32 bit"));
    std::string wide(400, 'w');
    // Text that comes from a format is cut to the same 128 characters, and the call still reports
    // success.
    EXPECT_TRUE(LogFormat("%s", wide.c_str()));
    EXPECT_EQ(ReadFile("deb.log"),
              "Mar  5 09:07:03 mode 1024x768 32 bit\nMar  5 09:07:03 " + std::string(128, 'w') + "\n");
}

TEST_F(StartupLogTest, EachStartLeavesOnlyItsOwnLines) {
    StartLog();
    LogStep("first run");
    // Stands in for a program restart: the file stays on disk, and the second StartLog has to
    // remove the first run's line.
    ResetStartupLog();
    StartLog();
    LogStep("second run");
    EXPECT_EQ(ReadFile("deb.log"), "Mar  5 09:07:03 second run\n");
}

TEST_F(StartupLogTest, StartLogAlwaysDeletesDebLog) {
    dir_.Write("deb.log", "old\n");
    dir_.Write("host.log", "keep\n");
    ASSERT_TRUE(SetLogFileName("host.log"));
    // Deletes deb.log even though another name is set, but leaves host.log alone, so later lines
    // are appended to what that file already holds.
    StartLog();
    EXPECT_FALSE(platform::IsRegularFile("deb.log"));
    LogStep("line");
    EXPECT_EQ(ReadFile("host.log"), "keep\nMar  5 09:07:03 line\n");
}

TEST_F(StartupLogTest, LogFileNamesAreValidated) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // The two long names mark the limit: 31 characters are accepted, 32 are not. Separators, a
    // drive colon and ".." are refused, which keeps the log inside the program folder.
    const Case cases[] = {
        {"host.log", true},   {"abcdefghijklmnopqrstuvwxyz12345", true},
        {"../cfg.txt", false}, {"logs/a.log", false}, {"a\\b.log", false}, {"c:x", false}, {"..", false},
        {"abcdefghijklmnopqrstuvwxyz123456", false},
    };
    for (const Case& c : cases) {
        // Goes back to deb.log with logging off. Without this a refused name would still show the
        // path and state of the last accepted one.
        ASSERT_TRUE(SetLogFileName(""));
        EXPECT_EQ(SetLogFileName(c.name), c.accepted) << c.name;
        EXPECT_STREQ(LogFilePath(), c.accepted ? c.name : "deb.log") << c.name;
        EXPECT_EQ(IsMessageLogging(), c.accepted) << c.name;
    }
}

TEST_F(StartupLogTest, LogStepFailsWhenTheFileCannotBeOpened) {
    // A folder with the log's name cannot be opened for writing, whatever rights the test runs
    // with.
    ASSERT_TRUE(platform::CreateFolder("busy.log"));
    ASSERT_TRUE(SetLogFileName("busy.log"));
    EXPECT_FALSE(LogStep("lost"));
    EXPECT_TRUE(platform::IsFolder("busy.log"));
}

TEST_F(StartupLogTest, ShowErrorLogsOnlyWhileLogging) {
    ShowError("Could not get timer info");
    EXPECT_FALSE(platform::IsRegularFile("deb.log"));
    StartLog();
    ShowError("Could not load font");
    EXPECT_EQ(ReadFile("deb.log"), "Mar  5 09:07:03 Could not load font\n");
    // Both errors were shown although only the second was logged: the box does not depend on
    // logging.
    ASSERT_EQ(boxes_.shown.size(), 2u);
    for (const auto& box : boxes_.shown) {
        EXPECT_EQ(box.kind, platform::MessageBoxKind::Error);
        EXPECT_EQ(box.caption, "Error");
    }
    EXPECT_EQ(boxes_.shown[1].text, "Could not load font");
}

TEST_F(StartupLogTest, BoxesWithoutDisplayAreLoggedOnce) {
    platform::InstallMessageBoxHandler(nullptr);  // the system boxes, headless
    const char* oldDriver = getenv("SDL_VIDEODRIVER");
    // Copied because the text returned by getenv may no longer be valid after setenv. Later on
    // oldDriver is only tested for null.
    std::string savedDriver = oldDriver ? oldDriver : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);

    StartLog();
    // Only EXPECT checks follow, which do not leave the test, so the environment and the message
    // box handler are put back even after a failure.
    testing::internal::CaptureStderr();
    ShowError("Could not create window");
    platform::ShowWarningBox("Could not write to data folder", "Is Korvane correctly installed on a hard drive?");
    std::string err = testing::internal::GetCapturedStderr();
    // ShowError writes to the log itself and the box without a display is logged too, yet the
    // message may appear only once. The warning is logged as one line, with " : " between its two
    // parts.
    EXPECT_EQ(ReadFile("deb.log"), "Mar  5 09:07:03 Could not create window\n"
                                   "Mar  5 09:07:03 Could not write to data folder : Is Korvane correctly "
                                   "installed on a hard drive?\n");
    EXPECT_NE(err.find("Could not create window"), std::string::npos);

    if (oldDriver)
        setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    platform::InstallMessageBoxHandler(&boxes_);
}
