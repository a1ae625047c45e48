// Lists of the files in a data folder that match a wildcard pattern, sorted by name, newest first or by
// language, and the file chooser screen around one. Patterns are paths whose last part holds the wildcards
// (data/mpr/*.mpr); names are matched without regard to case.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/interface_controls.h"
#include "interface/screen.h"

constexpr int FileNameLimit = 64;

struct FileListEntry {
    char name[FileNameLimit] = {};
    char display[32] = {};  // a language's own name in language lists
    char time[12] = {};     // "hh:mm.ss" of the last write, UTC
    char date[12] = {};     // "d/m/yy" of the last write, UTC
    int64_t writeTime = 0;  // 100 ns units since 1601
    uint8_t mark = 0;       // from the second pattern, or MarkAll
    uint8_t language = 0;
};

enum FileSort : int { SortByName = 0, SortNewest = 1, SortNewestCode = 2, SortLanguage = 3 };

class FileList {
public:
    int selected = -1;
    int count = 0;
    int firstShown = 0;
    int nameLimit = FileNameLimit;
    std::vector<FileListEntry> entries;

    void Clear();
    void Scan(const char* pattern, int sort, int nameLimit, const char* excludedPrefix, bool plainOnly,
              const char* secondPattern, bool skipDuplicates);
    int FindNewest() const;
    void MarkAll();
    void SetLanguageTitles();
    void Remove(const char* name);
    void FindEntry(const char* name);
    int FindPrefix(const char* text) const;
    float AddControls(Screen* owner, ControlCallback callback, float x0, float x1, float y0, float rowHeight,
                      int rows, int highlighted);
};

int LanguageIndex(const char* name);

using FileChosenCallback = void (*)(Screen* parent, const char* name, int index);

struct FileChooserScreen {
    Screen head;
    FileList list;
    char title[64] = {};
    int nameLimit = FileNameLimit;
    int sort = 0;
    char pattern[64] = {};
    char secondPattern[64] = {};
    char highlight[FileNameLimit] = {};
    FileChosenCallback callback = nullptr;
};

Screen* OpenFileChooser(Screen* parent, FileChosenCallback callback, const char* pattern, const char* title,
                        int nameLimit, const char* highlight, int sort, const char* secondPattern);
