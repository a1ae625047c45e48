// Training lessons: catalogue, lesson files, lesson texts and the standards kept in the player profile.
#include "race/lessons.h"

#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "platform/system/files.h"

namespace {

// Reads and writes the lesson catalogue and lesson files, finds the text that goes with a lesson,
// and converts grades to and from the values in the player profile. Binary files are parsed into
// local objects and handed to the caller once the whole file has passed its checks. A refused file
// leaves its reason in gLessonFailure, which the next read clears, so it has to be asked for
// straight after the read. Lesson texts go through one shared reader: open, read, then free before
// opening another.
constexpr const char* CatalogueFile = "data/training/lessons.lll";
constexpr const char* TextHeaderCheck = "File failed header check :";
constexpr const char* TextEarlierVersion = "File was created by an earlier version :";

const char* gLessonFailure = nullptr;  // of the last read; null when read or missing

// The pointer is stored and not the text, so a reason has to outlive the read, as a literal does.
void Refuse(const char* reason, const char* path) {
    gLessonFailure = reason;
    ShowMessageLine(MessageKind::Error, "%s %s", reason, path);
}

// Opens the file; a missing file is no failure, any other refusal is shown. True when open.
bool OpenLessonStream(BinaryStream& s, const char* path, const char* id, int& version) {
    // Cleared before the file is looked for, so that a missing file ends with false and no reason.
    // LoadLessonCatalogue tells missing from damaged by this.
    gLessonFailure = nullptr;
    if (!FileExists(path)) return false;
    if (!s.OpenRead(nullptr, path, id, version, LessonFileVersion)) {
        Refuse(s.OpenFailure() ? s.OpenFailure() : TextHeaderCheck, path);
        return false;
    }
    return true;
}

void CopyField(char* field, const char* text, int n) { CopyFixedText(field, text, n); }

}  // namespace

const char* LessonFileFailure() { return gLessonFailure; }

bool LessonPath(char* out, int size, const char* name, const char* extension) {
    // The name becomes part of a path, so anything that is not a plain file name is turned down.
    if (!name || !platform::IsSafeName(name, LessonNameSize)) return false;
    const int n = std::snprintf(out, size_t(size), "data/training/%s%s", name, extension);
    // snprintf returns the length it wanted to write, so a path that was cut is reported as a
    // failure and not used.
    return n > 0 && n < size;
}

bool ReadLessonCatalogueFile(const char* path, LessonCatalogue& catalogue) {
    // Emptied up front, so every failure below leaves an empty catalogue and not the previous one.
    catalogue.entries.clear();
    catalogue.firstRow = 0;
    BinaryStream s;
    int version = 0;
    if (!OpenLessonStream(s, path, LessonCatalogueId, version)) return false;
    const uint32_t count = s.ReadUInt();
    // The count comes from the file and is checked before it sizes the vector. A record is 32
    // bytes of name, 1 of difficulty and 3 kept, which makes the 36 of LessonCatalogueRecordSize.
    if (!s.Ok() || !s.CheckCount(count, MaxLessons, LessonCatalogueRecordSize)) {
        Refuse(TextHeaderCheck, path);
        return false;
    }
    std::vector<LessonEntry> entries(count);
    for (LessonEntry& e : entries) {
        s.ReadFixedString(e.fileName, sizeof e.fileName);
        e.difficulty = s.ReadByte();
        s.ReadBytes(e.kept, sizeof e.kept);
        // A name that could not become a file name, or a difficulty beyond hard, is damage.
        if (!platform::IsSafeName(e.fileName, LessonNameSize) || e.difficulty > LessonHard) s.Fail();
    }
    // One test after the loop is enough: a bad entry marks the stream as failed, and the entries
    // read so far are thrown away.
    if (!s.Ok()) {
        Refuse(TextHeaderCheck, path);
        return false;
    }
    catalogue.entries = std::move(entries);
    return true;
}

bool WriteLessonCatalogue(const char* path, const LessonCatalogue& catalogue) {
    // The reader refuses more entries than this, so such a file is not written in the first place.
    if (catalogue.Count() > MaxLessons) return false;
    BinaryStream s;
    if (!s.Create(nullptr, path, LessonCatalogueId, LessonFileVersion)) return false;
    s.WriteUInt(uint32_t(catalogue.Count()));
    for (const LessonEntry& e : catalogue.entries) {
        s.WriteFixedString(e.fileName, sizeof e.fileName);
        s.WriteByte(e.difficulty);
        // The kept bytes go back as they were read, so loading and saving a catalogue does not
        // lose them.
        s.WriteBytes(e.kept, sizeof e.kept);
    }
    return s.Close();
}

bool LoadLessonCatalogue(LessonCatalogue& catalogue) {
    const bool read = ReadLessonCatalogueFile(CatalogueFile, catalogue);
    for (LessonEntry& e : catalogue.entries) {
        e.title[0] = 0;
        if (OpenLessonText(e.fileName)) {
            // The "@" is consumed first and the rest of the line is the title: "@Braking" gives
            // "Braking".
            if (PeekTextChar() == '@') {
                NextTextChar();
                ReadTextLine(e.title, sizeof e.title);
            }
            FreeTextFile();
        }
        // Covers a lesson without a text, a text without a title line and an empty title alike.
        if (!e.title[0]) CopyField(e.title, e.fileName, sizeof e.title);
    }
    // Opening the texts does not touch gLessonFailure, so it still speaks of the catalogue. A
    // missing file therefore returns true with no entries.
    return read || !gLessonFailure;
}

void FreeLessonCatalogue(LessonCatalogue& catalogue) {
    catalogue.entries.clear();
    catalogue.entries.shrink_to_fit();
    catalogue.firstRow = 0;
}

bool ReadLessonFile(const char* path, LessonHeader& header) {
    BinaryStream s;
    int version = 0;
    if (!OpenLessonStream(s, path, LessonFileId, version)) return false;
    if (version < LessonFileVersion) {
        Refuse(TextEarlierVersion, path);
        return false;
    }
    // Filled field by field in the order WriteLessonFile writes them; a change to one needs the
    // same change in the other. The fields add up to 4 + 4 * 4 + 4 + 3 * 32 + 16 = 136 bytes, the
    // value of LessonHeaderSize.
    LessonHeader h;
    h.type = s.ReadByte();
    h.configuration = s.ReadByte();
    h.pitStopTime = s.ReadByte();
    h.kept = s.ReadByte();
    if (h.kept == 0) h.kept = 1;
    h.targetTime1 = s.ReadUInt();
    h.targetTime2 = s.ReadUInt();
    h.timeLimit = s.ReadUInt();
    h.runTimeLimit = s.ReadUInt();
    h.checkpointSpeed = s.ReadFloatClamped(0.0f, 1000.0f);
    s.ReadFixedString(h.car, sizeof h.car);
    s.ReadFixedString(h.track, sizeof h.track);
    s.ReadFixedString(h.layout, sizeof h.layout);
    s.ReadFixedString(h.picture, sizeof h.picture);
    // The layout and the picture become file names.
    if (h.type > LessonFreeDrive || (h.layout[0] && !platform::IsSafeName(h.layout, sizeof h.layout)) ||
        (h.picture[0] && !platform::IsSafeName(h.picture, sizeof h.picture)))
        s.Fail();
    if (!s.Ok()) {
        Refuse(TextHeaderCheck, path);
        return false;
    }
    // Whatever times the file holds, a free drive has no targets and ends after 360000 hundredths,
    // which is 3600 s.
    if (h.type == LessonFreeDrive) {
        h.targetTime1 = h.targetTime2 = 0;
        h.timeLimit = FreeDriveTimeLimit;
    }
    // The file may name the car by its code, while the race is set up by model name. Text that is
    // no known code stays as it is.
    const int byCode = CarIndexFromCode(h.car);
    if (byCode >= 0) CopyField(h.car, CarModels[byCode].name, sizeof h.car);
    header = h;
    return true;
}

bool ReadLessonHeader(LessonHeader& header, const char* name) {
    char path[96];
    // A bad name fails before the file is looked for, and the reason of an earlier read would
    // otherwise still be standing.
    gLessonFailure = nullptr;
    return LessonPath(path, sizeof path, name, ".lsn") && ReadLessonFile(path, header);
}

bool WriteLessonFile(const char* path, const LessonHeader& h) {
    BinaryStream s;
    if (!s.Create(nullptr, path, LessonFileId, LessonFileVersion)) return false;
    s.WriteByte(h.type);
    s.WriteByte(h.configuration);
    s.WriteByte(h.pitStopTime);
    s.WriteByte(h.kept);
    s.WriteUInt(h.targetTime1);
    s.WriteUInt(h.targetTime2);
    s.WriteUInt(h.timeLimit);
    s.WriteUInt(h.runTimeLimit);
    s.WriteFloat(h.checkpointSpeed);
    s.WriteFixedString(h.car, sizeof h.car);
    s.WriteFixedString(h.track, sizeof h.track);
    s.WriteFixedString(h.layout, sizeof h.layout);
    s.WriteFixedString(h.picture, sizeof h.picture);
    return s.Close();
}

bool OpenLessonText(const char* name) {
    char path[160];
    // English is the interface's own language: its name is empty in the translations, "English" in file names.
    const char* language = gTranslations.languageName[0] ? gTranslations.languageName : "English";
    const char* second = gTranslations.sisterName;
    if (!name || !platform::IsSafeName(name, LessonNameSize)) return false;
    for (const char* lang : {language, second}) {
        // The language names go into the path as well, so an empty or unsuitable one is skipped
        // instead of ending the search.
        if (!lang || !lang[0] || !platform::IsSafeName(lang, kLanguageNameSize)) continue;
        std::snprintf(path, sizeof path, "data/training/%s_%s.txt", name, lang);
        // A file that exists but does not load also passes the search on to the next candidate.
        if (FileExists(path) && LoadTextFile(path)) return true;
    }
    std::snprintf(path, sizeof path, "data/training/%s.txt", name);
    return FileExists(path) && LoadTextFile(path);
}

void ReadLessonTextBlocks(TextBlock blocks[3], int32_t codePage) {
    static const TextId Titles[3] = {TX_3g_tit_tips, TX_3g_tit_purp, TX_3g_tit_obje};
    for (int i = 0; i < 3; ++i) {
        // The separator line stands between sections, so there is none to skip before the first.
        // If one is missing, reading carries on from the current place.
        if (i > 0 && PeekTextChar() == '\\') SkipTextLine();
        ReadTextBlock(blocks[i], GetText(Titles[i]), codePage);
    }
}

const char* StandardName(int profileValue) {
    static const TextId Names[3] = {TX_3a_rsk_prof, TX_3a_rsk_quik, TX_3a_rsk_okok};
    if (profileValue < 1 || profileValue > 3) return "-";
    // The profile counts upwards and the table starts with the best: value 3 reads entry 0 and
    // value 1 reads entry 2.
    return GetText(Names[3 - profileValue]);
}

const char* StandardCapitalName(int grade) {
    static const char* const Names[5] = {"PRO", "QUICK", "OK", "LEARNER", "BEGINNER"};
    // Beyond the table this gives an empty string and not null, so the result can be printed
    // directly.
    return grade >= 0 && grade < 5 ? Names[grade] : "";
}

bool RecordLessonStandard(int lesson, int grade) {
    // Also catches the index -1 of a lesson that is not in the catalogue.
    if (lesson < 0 || lesson >= MaxLessons || grade < 0 || grade > 2) return false;
    const uint8_t value = uint8_t(3 - grade);
    // With 2 stored, grade 1 gives 2 again and changes nothing, while grade 0 gives 3 and is kept.
    if (gProfile.lessonResults[lesson] >= value) return false;
    gProfile.lessonResults[lesson] = value;
    return true;
}
