// Training lessons: the catalogue (data/training/lessons.lll), the lesson files (data/training/<name>.lsn), the
// lesson texts (data/training/<name>_<language>.txt, else <name>.txt) and the standards a driver can reach.
// Files are little-endian after their 8-byte header; times are hundredths of a second unless said otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"

constexpr char LessonCatalogueId[] = "QZTLLL";
constexpr char LessonFileId[] = "QZTLSN";
constexpr int LessonFileVersion = 3;  // written; the catalogue reads versions up to it, lessons only this one
constexpr int MaxLessons = 256;       // the player profile keeps one result byte per lesson
constexpr int LessonNameSize = 32;
constexpr int LessonTitleSize = 48;
constexpr int LessonPictureSize = 16;
constexpr int LessonCatalogueRecordSize = 36;
constexpr int LessonHeaderSize = 136;
constexpr uint32_t FreeDriveTimeLimit = 360000;  // one hour

enum LessonType : uint8_t { LessonTimedCourse = 0, LessonBrakingTest = 1, LessonRaceAI = 2, LessonFreeDrive = 3 };
enum LessonDifficulty : uint8_t { LessonEasy = 0, LessonMedium = 1, LessonHard = 2 };

struct LessonEntry {
    char fileName[LessonNameSize] = {};  // the lesson's base name
    uint8_t difficulty = LessonEasy;
    uint8_t kept[3] = {};
    char title[LessonTitleSize] = {};    // from the text's "@" line, else the file name
};

struct LessonCatalogue {
    std::vector<LessonEntry> entries;  // at most MaxLessons
    int firstRow = 0;                  // the first list row shown
    int Count() const { return int(entries.size()); }
};

struct LessonHeader {
    uint8_t type = LessonTimedCourse;
    uint8_t configuration = 1;
    uint8_t pitStopTime = 0;        // s a required pit stop must last; 0 none
    uint8_t kept = 1;
    uint32_t targetTime1 = 0;       // the best standard's limit
    uint32_t targetTime2 = 0;       // the second standard's limit
    uint32_t timeLimit = 0;         // beyond it the run fails (braking test: the stopping time limit)
    uint32_t runTimeLimit = 0;      // braking test: steps allowed before finishing
    float checkpointSpeed = 0;      // braking test: m/s the car must have at the checkpoint
    char car[32] = {};
    char track[32] = {};
    char layout[32] = {};           // empty for none
    char picture[LessonPictureSize] = {};
};

// Why the last read below refused its file: a stream failure text ("File failed header check :" and so on);
// null when the file was read or was missing.
const char* LessonFileFailure();

// The catalogue from data/training/lessons.lll with the titles from the lesson texts. A missing file gives an
// empty catalogue; a damaged one is refused with its message and gives an empty catalogue too (false).
bool LoadLessonCatalogue(LessonCatalogue& catalogue);
void FreeLessonCatalogue(LessonCatalogue& catalogue);
// The file alone (no titles): false on a missing or refused file, the reason in LessonFileFailure().
bool ReadLessonCatalogueFile(const char* path, LessonCatalogue& catalogue);
bool WriteLessonCatalogue(const char* path, const LessonCatalogue& catalogue);

// Reads data/training/<name>.lsn; a refused file shows its message. True when read.
bool ReadLessonHeader(LessonHeader& header, const char* name);
bool ReadLessonFile(const char* path, LessonHeader& header);
bool WriteLessonFile(const char* path, const LessonHeader& header);
// data/training/<name>.lsn (or <name>.lyt, <name>.txt with the extension given); false for a bad name.
bool LessonPath(char* out, int size, const char* name, const char* extension);

// Opens the lesson's text in the shared text reader: the interface language's text, then the second
// language's, then the plain one. True when one is open (FreeTextFile closes it).
bool OpenLessonText(const char* name);
// The three sections of an open lesson text (tips, purpose, objective) under their titles; a text file starts
// with an "@" title line and its sections are parted by lines starting with a backslash.
void ReadLessonTextBlocks(TextBlock blocks[3], int32_t codePage);

// Standards: grade 0 the best, 1, 2; 3 failed. The profile keeps 3 - grade per lesson (0 not passed).
const char* StandardName(int profileValue);  // "-" for 0, else the translated name of grade 3 - value
const char* StandardCapitalName(int grade);  // "PRO", "QUICK", "OK", "LEARNER", "BEGINNER"
// Raises the profile's value of the lesson to 3 - grade when that is higher; true when it changed.
bool RecordLessonStandard(int lesson, int grade);
