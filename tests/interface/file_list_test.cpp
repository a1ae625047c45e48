// File lists and the file chooser over folders made in code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <memory>
#include <string>

#include "interface/file_list.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "platform/system/files.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

class FileLists : public ::testing::Test {
protected:
    void SetUp() override { folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path()); }
    // Resets folder_ ahead of the members' own destruction, so the working folder is given up
    // while the directory in dir_ still exists.
    void TearDown() override { folder_.reset(); }
    void File(const std::string& name, int64_t seconds = 0) {
        const std::string path = dir_.Write("data/mpr/" + name, "x");
        if (seconds) {
            struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
            utimes(path.c_str(), times);
        }
    }
    // A top screen that only runs its child.
    void StartParent(Screen& parent) {
        InitScreen(&parent, nullptr, [](Screen* s) -> Screen* {
            RunChildScreen(s);
            return s;
        }, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&parent);
    }
    std::vector<std::string> Names(const FileList& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.count; ++i) out.push_back(list.entries[size_t(i)].name);
        return out;
    }
    ScreenHarness h_;
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
};

TEST_F(FileLists, ExtensionsAreCutUnlessThePatternEndsInAStar) {
    File("Beta.mpr");
    File("alpha.mpr");
    File("notes.txt");
    FileList list;
    // Names sort without regard to case: by byte value B (66) would come before a (97), yet alpha
    // is first.
    list.Scan("data/mpr/*.mpr", SortByName, 64, nullptr, false, nullptr, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"alpha", "Beta"}));
    list.Scan("data/mpr/*", SortByName, 64, nullptr, false, nullptr, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"alpha.mpr", "Beta.mpr", "notes.txt"}));
    EXPECT_EQ(list.selected, -1);
}

TEST_F(FileLists, NewestFirstWithUtcDates) {
    File("old.mpr", 1000000000);   // 2001-09-09 01:46:40 UTC
    File("new.mpr", 1700000000);   // 2023-11-14 22:13:20 UTC
    FileList list;
    // The files lie in data/mpr with a lower-case extension, so on a case-sensitive file system
    // this pattern finds them only if folder and extension are both matched without regard to
    // case.
    list.Scan("data/MPR/*.MPR", SortNewest, 64, nullptr, false, nullptr, false);
    ASSERT_EQ(Names(list), (std::vector<std::string>{"new", "old"}));
    EXPECT_STREQ(list.entries[0].time, "22:13.20");
    EXPECT_STREQ(list.entries[0].date, "14/11/23");
    EXPECT_STREQ(list.entries[1].date, "9/9/01");
    EXPECT_EQ(list.FindNewest(), 0);
}

TEST_F(FileLists, FiltersAndTheSecondPattern) {
    for (const char* n : {"ABC_race.mpr", "XYZ_race.mpr", "abc.mpr", "long_name_x.mpr"}) File(n);
    dir_.Write("data/spr/ABC_race.spr", "y");
    dir_.Write("data/spr/solo.spr", "y");
    FileList list;
    // The fourth argument leaves names out rather than picking them: abc_ drops ABC_race despite
    // the case, and abc stays because it lacks the underscore.
    list.Scan("data/mpr/*.mpr", SortByName, 64, "abc_", false, nullptr, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"abc", "long_name_x", "XYZ_race"}));
    list.Scan("data/mpr/*.mpr", SortNewestCode, 64, nullptr, false, nullptr, false);
    EXPECT_EQ(list.count, 2);  // only names like "ABC_..." of 5 to 19 characters
    // Four names from the first pattern and two from the second, less the shared ABC_race, make
    // five.
    list.Scan("data/mpr/*.mpr", SortByName, 64, nullptr, false, "data/spr/*.spr", true);
    EXPECT_EQ(list.count, 5);  // ABC_race once
    int marked = 0;
    for (const FileListEntry& e : list.entries) marked += e.mark;
    EXPECT_EQ(marked, 1);
    list.Scan("data/none/*.mpr", SortByName, 64, nullptr, false, "data/spr/*.spr", false);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].mark, 0);  // the second pattern alone counts as the first
    // The limit of 4 counts the terminating zero, so three characters remain and ABC_race is cut
    // to ABC.
    list.Scan("data/mpr/*.mpr", SortByName, 4, nullptr, false, nullptr, false);
    // Cut to the name limit; of two equal names the one found later comes first.
    EXPECT_STREQ(list.entries[0].name, "abc");
    EXPECT_STREQ(list.entries[1].name, "ABC");
}

TEST_F(FileLists, UnsafeNamesAreNotOffered) {
    File("good.mpr");
    // Backslash, byte 1 and colon are legal in POSIX file names, so these files do exist and it is
    // Scan that drops them.
    File("bad\\name.mpr");
    File("ctl\x01name.mpr");
    File("colon:name.mpr");
    FileList list;
    list.Scan("data/mpr/*.mpr", SortByName, 64, nullptr, false, nullptr, false);
    EXPECT_EQ(Names(list), std::vector<std::string>{"good"});
}

TEST_F(FileLists, LanguageOrderPutsEnglishFirstAndUnknownLast) {
    dir_.Write("data/language/Zzz.txt", "");
    dir_.Write("data/language/English.txt", "");
    dir_.Write("data/language/Deutsch.txt", "");
    dir_.Write("data/language/Castellano.txt", "");
    FileList list;
    list.Scan("data/language/*.txt", SortLanguage, 32, nullptr, false, nullptr, false);
    ASSERT_EQ(list.count, 4);
    EXPECT_STREQ(list.entries[0].name, "English");
    EXPECT_STREQ(list.entries[3].name, "Zzz");
    EXPECT_LT(list.entries[1].language, list.entries[2].language);
    EXPECT_EQ(LanguageIndex("english"), 0);
    EXPECT_EQ(LanguageIndex("nothing"), 255);
}

TEST_F(FileLists, FindingAndRemoving) {
    for (const char* n : {"one.mpr", "two.mpr", "three.mpr"}) File(n);
    FileList list;
    list.Scan("data/mpr/*.mpr", SortByName, 64, nullptr, false, nullptr, false);
    // Sorted order is one, three, two, so the match is at 2; it ignores case and accepts the
    // extension that the stored name has lost.
    list.FindEntry("TWO.mpr");
    EXPECT_EQ(list.selected, 2);
    EXPECT_EQ(list.FindPrefix("th"), 1);
    list.Remove("ONE");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"three", "two"}));
}

TEST_F(FileLists, ATenThousandFileFolderListsAndScrollsInTheChooser) {
    platform::CreateFolder("data/mpr");
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        // Five zero-padded digits make name order equal to number order, so r00005 sits at row 5
        // and r00210 at row 210.
        std::snprintf(name, sizeof name, "data/mpr/r%05d.mpr", i);
        FILE* f = std::fopen(name, "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Static, because a lambda passed as a plain function pointer cannot capture; cleared, because
    // it would keep its value if the test ran again in the same process.
    static std::string chosen;
    chosen.clear();
    Screen parent;
    StartParent(parent);
    Screen* chooser = OpenFileChooser(&parent, [](Screen*, const char* name, int) { chosen = name; },
                                      "data/mpr/*.mpr", "Replays", 64, "r00005", 0, nullptr);
    ASSERT_EQ(parent.child, chooser);
    // While a chooser is open, a second call returns the same screen instead of opening another.
    EXPECT_EQ(OpenFileChooser(&parent, nullptr, "data/mpr/*.mpr", "Again", 64, nullptr, 0, nullptr), chooser);
    FileChooserScreen* c = reinterpret_cast<FileChooserScreen*>(chooser);
    ASSERT_EQ(c->list.count, 10000);
    EXPECT_EQ(c->list.selected, 5);
    h_.Frame();
    h_.MoveTo(0.5f, 0.0f);
    // The 200 wheel events end with row 200 on top, which brings r00210, ten rows lower, into the
    // part that can be clicked.
    for (int i = 0; i < 200; ++i) h_.Wheel(2);
    EXPECT_EQ(c->list.firstShown, 200);
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("r00210"));
    EXPECT_EQ(chosen, "r00210");
    h_.Frames(2);
    EXPECT_EQ(parent.child, nullptr);
}

TEST_F(FileLists, ANameAsLongAsTheLimitIsRefused) {
    File("abcdefgh.mpr");
    Screen parent;
    StartParent(parent);
    static int calls;
    calls = 0;
    // With a limit of 9 a stored name holds at most 8 characters, so abcdefgh is as long as any
    // longer name would be after cutting.
    OpenFileChooser(&parent, [](Screen*, const char*, int) { ++calls; }, "data/mpr/*.mpr", "T", 9, nullptr, 0,
                    nullptr);
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("abcdefgh"));
    EXPECT_EQ(calls, 0);
    EXPECT_STREQ(gMessages.lines[0].text, "Name is too long");
    // A refusal shows a message, skips the callback and keeps the chooser open, so another name
    // can still be picked.
    EXPECT_NE(parent.child, nullptr);
    gInterfaceControls.clickDone = false;
    h_.Key(27);
    h_.Frames(2);
    EXPECT_EQ(parent.child, nullptr);
}

}  // namespace
