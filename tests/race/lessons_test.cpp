// Lesson catalogue and lesson files: written and read back, damaged files refused with their messages, the
// lesson texts found in the language order with their titles, and the standards kept in the player profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/player_profile.h"
#include "core/message_sink.h"
#include "core/text_buffer.h"
#include "core/translations.h"
#include "race/lessons.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Messages caught by the sink, in the order they were shown. Refusal tests clear it before each
// read and expect exactly one line, and silent paths expect it to stay empty, so a stray message
// from an earlier step would fail a later check.
std::vector<std::string> gLines;
// Has the signature gMessageSink needs and drops the kind, since the tests compare wording only.
// The push copies the text, so the caller's buffer need not outlive the call.
void RecordLine(MessageKind, const char* text) { gLines.push_back(text); }

// Little-endian bytes for hand-made files.
struct Bytes {
    // Grows in call order. Each method returns the object, so a chain of calls reads like the
    // layout of the file.
    std::string b;
    // Writes eight bytes: six id characters without a terminator, then the version with its high
    // byte first, unlike U32. Version 3 becomes 00 03. The damage cases rely on this length when
    // they split a file at byte 8.
    Bytes& Header(const char* id, int version) {
        b.append(id, 6);
        b.push_back(char(version >> 8));
        b.push_back(char(version & 255));
        return *this;
    }
    Bytes& U8(int v) {
        b.push_back(char(v));
        return *this;
    }
    // Shifting makes the order independent of the host: 1000 (0x3E8) is written as E8 03 00 00.
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
        return *this;
    }
    // Writes a field of exactly n bytes, filled up with zeros. At most n - 1 characters are
    // copied, so a terminator remains and longer text is cut; "ORB" in 32 bytes gives 3 letters
    // and 29 zeros. n must be at least 1, because n - 1 would wrap around at 0.
    Bytes& Text(const char* t, size_t n) {
        std::string f(n, '\0');
        std::memcpy(&f[0], t, std::min(n - 1, std::strlen(t)));
        b += f;
        return *this;
    }
    // Copies the bit pattern instead of converting the value: 12.5 is 0x41480000, written as 00 00
    // 48 41.
    Bytes& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
};

// A lesson file body as the table of the format gives it, field by field.
Bytes LessonBytes(int version, int type, uint32_t t1, uint32_t t2, uint32_t limit, const char* car) {
    Bytes b;
    // The fixed bytes after the type are configuration 2, pit stop time 5 and a kept byte of 0.
    // With the five 4-byte values they make 24 bytes.
    b.Header("QZTLSN", version).U8(type).U8(2).U8(5).U8(0).U32(t1).U32(t2).U32(limit).U32(4000).F32(12.5f);
    // 3 x 32 + 16 = 112 bytes of text, which brings the body to 136. The field widths are part of
    // the layout, so changing one moves everything after it.
    b.Text(car, 32).Text("Quarrymere", 32).Text("brk_cones", 32).Text("lsn_brk", 16);
    return b;
}

// Gives each test a temporary folder as its working folder, so the relative data/training paths
// used by the lesson code and the files written through dir meet in the same place. Message sink,
// translations and profile are global, so they are reset here to keep tests independent of their
// order.
class LessonFiles : public ::testing::Test {
protected:
    void SetUp() override {
        gLines.clear();
        gMessageSink = RecordLine;
        ResetTranslations();
        ResetPlayerProfile();
        // A fatal failure in SetUp skips the test body, so no test writes lesson files into
        // whatever folder the program was started from.
        ASSERT_TRUE(folder.Ok());
        // An empty file is enough to have the folder in place; the round trip tests write into it
        // through the lesson code first.
        dir.Write("data/training/.keep", "");
    }
    void TearDown() override {
        // Runs after every test, including those that opened no text or have already freed it.
        FreeTextFile();
        gMessageSink = nullptr;
        ResetTranslations();
    }
    // Must stay declared before folder, whose initializer calls dir.Path(). Members are destroyed
    // in reverse, so folder also goes before the directory it points to.
    TempDir dir;
    ScopedWorkingFolder folder{dir.Path()};
};

// The numeric fields all hold different values, so two fields swapped by the writer or the reader
// would show up.
TEST_F(LessonFiles, LessonHeaderRoundTripsThroughItsWriter) {
    LessonHeader h;
    h.type = LessonRaceAI;
    h.configuration = 3;
    h.pitStopTime = 7;
    h.kept = 9;
    h.targetTime1 = 6543;
    h.targetTime2 = 7001;
    h.timeLimit = 9000;
    h.runTimeLimit = 12345;
    h.checkpointSpeed = 21.75f;
    std::strcpy(h.car, "Vikla Lumen 1.8");
    std::strcpy(h.track, "Harrowvale");
    std::strcpy(h.layout, "hv_cones");
    std::strcpy(h.picture, "lsn_race");
    ASSERT_TRUE(WriteLessonFile("data/training/race.lsn", h));
    // The file is the 8-byte header and the 136-byte body of the format.
    FILE* f = std::fopen("data/training/race.lsn", "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 8 + LessonHeaderSize);
    std::fclose(f);

    LessonHeader r;
    // The lesson is named without folder or extension; "race" stands for data/training/race.lsn.
    ASSERT_TRUE(ReadLessonHeader(r, "race"));
    EXPECT_EQ(r.type, h.type);
    EXPECT_EQ(r.configuration, 3);
    EXPECT_EQ(r.pitStopTime, 7);
    EXPECT_EQ(r.kept, 9);
    EXPECT_EQ(r.targetTime1, 6543u);
    EXPECT_EQ(r.targetTime2, 7001u);
    EXPECT_EQ(r.timeLimit, 9000u);
    EXPECT_EQ(r.runTimeLimit, 12345u);
    EXPECT_FLOAT_EQ(r.checkpointSpeed, 21.75f);
    EXPECT_STREQ(r.car, h.car);
    EXPECT_STREQ(r.track, h.track);
    EXPECT_STREQ(r.layout, h.layout);
    EXPECT_STREQ(r.picture, h.picture);
    EXPECT_TRUE(gLines.empty());
}

// Checks the reader without the writer: a layout mistake made the same way in both would still
// pass the round trip.
TEST_F(LessonFiles, HandMadeFileReadsFieldByField) {
    dir.Write("data/training/brk.lsn", LessonBytes(3, LessonBrakingTest, 1000, 1200, 1500, "Orrin Burrow 1.4").b);
    LessonHeader r;
    ASSERT_TRUE(ReadLessonHeader(r, "brk"));
    EXPECT_EQ(r.type, LessonBrakingTest);
    EXPECT_EQ(r.configuration, 2);
    EXPECT_EQ(r.pitStopTime, 5);
    EXPECT_EQ(r.kept, 1) << "a kept byte of 0 reads as 1";
    EXPECT_EQ(r.targetTime1, 1000u);
    EXPECT_EQ(r.targetTime2, 1200u);
    EXPECT_EQ(r.timeLimit, 1500u);
    EXPECT_EQ(r.runTimeLimit, 4000u);
    EXPECT_FLOAT_EQ(r.checkpointSpeed, 12.5f);
    EXPECT_STREQ(r.track, "Quarrymere");
    EXPECT_STREQ(r.layout, "brk_cones");
    EXPECT_STREQ(r.picture, "lsn_brk");
}

TEST_F(LessonFiles, FreeDriveHasNoTargetsAndAnHourWhateverTheFileSays) {
    dir.Write("data/training/free.lsn", LessonBytes(3, LessonFreeDrive, 1000, 1200, 1500, "ORB").b);
    LessonHeader r;
    ASSERT_TRUE(ReadLessonHeader(r, "free"));
    EXPECT_EQ(r.targetTime1, 0u);
    EXPECT_EQ(r.targetTime2, 0u);
    // Times are in hundredths of a second: 3600 s x 100 = 360000, replacing the 1500 in the file.
    EXPECT_EQ(r.timeLimit, 360000u);
    EXPECT_STREQ(r.car, "Orrin Burrow 1.4") << "a built-in car's code becomes its full name";
}

TEST_F(LessonFiles, DamagedLessonFilesAreRefusedWithTheirMessages) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // the start of the line shown; null when nothing is shown
    };
    const std::string good = LessonBytes(3, 0, 1, 2, 3, "ORB").b;
    // Each entry departs from the 144-byte good file in one respect, so the message can be tied to
    // that damage. The foreign id is put before an intact body, and the cut file keeps 124 bytes.
    std::vector<Case> cases = {
        {"version 2", LessonBytes(2, 0, 1, 2, 3, "ORB").b, "File was created by an earlier version :"},
        {"a later version", LessonBytes(4, 0, 1, 2, 3, "ORB").b, "File was created by a later version :"},
        {"another file's id", Bytes().Header("QZTLYT", 3).b + good.substr(8), "File failed header check :"},
        {"cut short", good.substr(0, good.size() - 20), "File failed header check :"},
        {"an unknown type", LessonBytes(3, 4, 1, 2, 3, "ORB").b, "File failed header check :"},
        {"header only", good.substr(0, 8), "File failed header check :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLines.clear();
        dir.Write("data/training/bad.lsn", c.bytes);
        LessonHeader r;
        // A marker that even a partly applied header would overwrite, as these files name another
        // car.
        std::strcpy(r.car, "untouched");
        EXPECT_FALSE(ReadLessonHeader(r, "bad"));
        EXPECT_STREQ(r.car, "untouched") << "a refused file changes nothing";
        ASSERT_EQ(gLines.size(), 1u);
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        EXPECT_EQ(gLines[0].rfind(c.message, 0), 0u) << gLines[0];
        EXPECT_NE(gLines[0].find("data/training/bad.lsn"), std::string::npos) << gLines[0];
        ASSERT_NE(LessonFileFailure(), nullptr);
    }
    // A missing lesson fails without a message; a name that is no plain file name is never opened.
    gLines.clear();
    LessonHeader r;
    EXPECT_FALSE(ReadLessonHeader(r, "missing"));
    EXPECT_FALSE(ReadLessonHeader(r, "../bad"));
    EXPECT_TRUE(gLines.empty());
    // The loop left a failure set, so these reads have to clear it themselves.
    EXPECT_EQ(LessonFileFailure(), nullptr);
}

TEST_F(LessonFiles, CatalogueRoundTripsAndTakesTitlesFromTheTexts) {
    LessonCatalogue c;
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        LessonEntry e;
        std::strcpy(e.fileName, names[i]);
        e.difficulty = uint8_t(i);
        e.kept[0] = uint8_t(10 + i);
        e.kept[2] = 0xEE;
        c.entries.push_back(e);
    }
    ASSERT_TRUE(WriteLessonCatalogue("data/training/lessons.lll", c));
    // Lesson one has an English text with a title, two a plain text with a title line that is no title, three none.
    dir.Write("data/training/one_English.txt", "@First steps\nTips\n\\\nPurpose\n\\\nObjective\n");
    // Also has a valid title, so getting "First steps" below proves that the language file is
    // preferred.
    dir.Write("data/training/one.txt", "@Not this one\n");
    dir.Write("data/training/two.txt", "Title missing\nTips\n");

    LessonCatalogue r;
    ASSERT_TRUE(LoadLessonCatalogue(r));
    ASSERT_EQ(r.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(r.entries[i].fileName, names[i]);
        EXPECT_EQ(r.entries[i].difficulty, i);
        EXPECT_EQ(r.entries[i].kept[0], 10 + i);
        EXPECT_EQ(r.entries[i].kept[2], 0xEE);
    }
    EXPECT_STREQ(r.entries[0].title, "First steps");
    EXPECT_STREQ(r.entries[1].title, "two") << "a first line without '@' leaves the file name";
    EXPECT_STREQ(r.entries[2].title, "three");
    FreeLessonCatalogue(r);
    EXPECT_EQ(r.Count(), 0);
}

TEST_F(LessonFiles, MissingCatalogueIsEmptyAndDamagedOnesAreRefused) {
    LessonCatalogue r;
    EXPECT_TRUE(LoadLessonCatalogue(r));
    EXPECT_EQ(r.Count(), 0);
    EXPECT_TRUE(gLines.empty());

    // One 36-byte record: a 32-byte name, the difficulty and three kept bytes.
    auto record = [](Bytes& b, const char* name, int difficulty) {
        b.Text(name, 32).U8(difficulty).U8(0).U8(0).U8(0);
    };
    Bytes over;
    over.Header("QZTLLL", 3).U32(257);
    // All 257 records are really present, so the count alone is at fault and not a short file.
    for (int i = 0; i < 257; ++i) record(over, "x", 0);
    Bytes shortBody;
    shortBody.Header("QZTLLL", 3).U32(3);
    record(shortBody, "a", 0);
    record(shortBody, "b", 0);
    Bytes badName;
    badName.Header("QZTLLL", 3).U32(1);
    record(badName, "../../cfg", 0);
    Bytes badDifficulty;
    badDifficulty.Header("QZTLLL", 3).U32(1);
    record(badDifficulty, "a", 3);
    Bytes later;
    later.Header("QZTLLL", 4).U32(0);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"more lessons than the profile keeps", over.b, "File failed header check :"},
        {"fewer records than counted", shortBody.b, "File failed header check :"},
        {"a name that is no file name", badName.b, "File failed header check :"},
        {"a difficulty above hard", badDifficulty.b, "File failed header check :"},
        {"a later version", later.b, "File was created by a later version :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLines.clear();
        dir.Write("data/training/lessons.lll", c.bytes);
        EXPECT_FALSE(LoadLessonCatalogue(r));
        // Nothing may be left half loaded, even where two good records come before the end of the
        // file.
        EXPECT_EQ(r.Count(), 0);
        ASSERT_EQ(gLines.size(), 1u);
        EXPECT_EQ(gLines[0].rfind(c.message, 0), 0u) << gLines[0];
    }
    // Versions 1 to 3 are read.
    Bytes old;
    old.Header("QZTLLL", 1).U32(1);
    record(old, "a", 2);
    dir.Write("data/training/lessons.lll", old.b);
    EXPECT_TRUE(LoadLessonCatalogue(r));
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.entries[0].difficulty, 2);
}

TEST_F(LessonFiles, TextsAreFoundInLanguageOrderAndReadInThreeSections) {
    dir.Write("data/training/les.txt", "@Plain\nplain tips\n");
    dir.Write("data/training/les_English.txt", "@English\nTips line\n\\\nPurpose line\n\\\nObjective line\n");
    ASSERT_TRUE(OpenLessonText("les"));
    TextBlock blocks[3];
    ReadLessonTextBlocks(blocks, 0);
    // The blocks are compared after the file is freed, so their text must not depend on it.
    FreeTextFile();
    EXPECT_STREQ(blocks[0].text, "^7TIPS\nTips line");
    EXPECT_STREQ(blocks[1].text, "^7PURPOSE\nPurpose line");
    EXPECT_STREQ(blocks[2].text, "^7OBJECTIVE\nObjective line");

    // Without a text in the interface language the plain one is read.
    std::remove("data/training/les_English.txt");
    ASSERT_TRUE(OpenLessonText("les"));
    char title[48] = {};
    // Steps over the '@', leaving the bare title for ReadTextLine.
    NextTextChar();
    ReadTextLine(title, sizeof title);
    FreeTextFile();
    EXPECT_STREQ(title, "Plain");
    EXPECT_FALSE(OpenLessonText("nothing"));
}

// Grades count down to the best, 0, while the profile counts up: the stored value is 3 - grade.
// Grade 2 stores 1 and grade 1 raises it to 2; a second grade 2 would store 1, so nothing changes.
// The steps share one slot and depend on their order.
TEST_F(LessonFiles, ProfileKeepsTheBestStandard) {
    struct Step {
        int grade;
        bool changed;
        int value;
    } steps[] = {{2, true, 1}, {1, true, 2}, {2, false, 2}, {3, false, 2}, {0, true, 3}, {1, false, 3}};
    for (const Step& s : steps) {
        EXPECT_EQ(RecordLessonStandard(4, s.grade), s.changed) << s.grade;
        EXPECT_EQ(gProfile.lessonResults[4], s.value) << s.grade;
    }
    EXPECT_FALSE(RecordLessonStandard(256, 0)) << "beyond the profile's 256 lessons";
    EXPECT_FALSE(RecordLessonStandard(-1, 0));
    // The names go by the stored value, where 0 means no standard yet and 3 is the best.
    EXPECT_STREQ(StandardName(0), "-");
    EXPECT_STREQ(StandardName(3), GetText(TX_3a_rsk_prof));
    EXPECT_STREQ(StandardName(1), GetText(TX_3a_rsk_okok));
    EXPECT_STREQ(StandardCapitalName(1), "QUICK");
}

}  // namespace
