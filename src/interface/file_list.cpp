// Scanning folders into file lists, and the file chooser.
#include "interface/file_list.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/text_utils.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "platform/system/files.h"

namespace {

// Added to a count of 100 ns units since 1970 to get a writeTime, and taken off again before a
// writeTime becomes calendar fields.
constexpr int64_t UnixToFileTime = 116444736000000000LL;  // 1601 to 1970 in 100 ns units

// A matching file on its way from Collect to the sorted entries. Scan filters and orders these,
// then copies the survivors into FileListEntry.
struct Found {
    std::string name;  // entry name
    int64_t writeTime = 0;
    bool second = false;
    // Collect numbers the files as found and Scan numbers the accepted ones again. The numbers
    // differ, so they settle ties in the sort.
    int arrival = 0;
};

// Converts through the system clock, so a file written one second after the start of 1970 gives
// UnixToFileTime + 10000000. An error gives 0, which sorts as very old and does not stop the scan.
int64_t WriteTimeOf(const std::string& path) {
    std::error_code error;
    const auto t = std::filesystem::last_write_time(path, error);
    if (error) return 0;
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count() / 100;
    return units + UnixToFileTime;
}

// Works back from writeTime to Unix seconds. UnixToFileTime + 36610000000 is 3661 seconds, shown
// as "01:01.01" and "1/1/70". The 0 of a failed time lookup is a negative second count and shows
// as 1/1/01, the year being 1601.
void FormatTimes(FileListEntry& e) {
    const time_t seconds = static_cast<time_t>((e.writeTime - UnixToFileTime) / 10000000);
    struct tm t {};
    gmtime_r(&seconds, &t);
    // The fields are two digits at most; saying so lets the compiler see that the texts fit.
    std::snprintf(e.time, sizeof e.time, "%.2u:%.2u.%.2u", unsigned(t.tm_hour) % 100, unsigned(t.tm_min) % 100,
                  unsigned(t.tm_sec) % 100);
    std::snprintf(e.date, sizeof e.date, "%u/%u/%.2u", unsigned(t.tm_mday) % 100, unsigned(t.tm_mon + 1) % 100,
                  unsigned(t.tm_year + 1900) % 100);
}

// Files of one pattern, in name order so that ties between equal keys are always broken the same way.
void Collect(const char* pattern, bool second, int nameLimit, std::vector<Found>& out) {
    const std::string p(pattern);
    const size_t slash = p.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
    const std::string wildcard = slash == std::string::npos ? p : p.substr(slash + 1);
    // A wildcard ending in a star, such as "save*", can match several extensions, so they stay in
    // the names. "*.mpr" fixes the extension, which is then dropped.
    const bool keepExtension = !wildcard.empty() && wildcard.back() == '*';
    const std::string resolved = platform::ResolvePath(folder);
    std::vector<std::string> names;
    if (!platform::ListFolder(resolved, names)) return;
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        // Names from the folder become paths again later: they pass the name validator first.
        if (!platform::IsSafeName(file)) continue;
        // FNM_PERIOD keeps a leading dot from matching a wildcard, so "*" does not list hidden
        // files.
        if (fnmatch(wildcard.c_str(), file.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        const std::string path = platform::JoinPath(resolved, file);
        if (!platform::IsRegularFile(path)) continue;
        // Leaves one byte of the limit for the terminator. The cut comes before the extension is
        // removed, so the extension counts towards the limit. The max keeps a limit of 0 from
        // turning into a huge unsigned length.
        std::string name = file.substr(0, static_cast<size_t>(std::max(0, nameLimit - 1)));
        if (!keepExtension) {
            // Only the last dot ends the name: "a.b.mpr" becomes "a.b".
            const size_t dot = name.find_last_of('.');
            if (dot != std::string::npos) name.resize(dot);
        }
        out.push_back(Found{name, WriteTimeOf(path), second, static_cast<int>(out.size())});
    }
}

std::string Lower(const std::string& name) {
    std::string out(name);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Decides whether a found name enters the list. A name is put in seen only after passing the other
// tests, so a rejected file does not block a later one of the same name.
bool Accepted(const std::string& name, int sort, const char* excluded, bool plainOnly,
              std::unordered_set<std::string>& seen, bool skipDuplicates) {
    // This sort has a rule of its own and skips the other filters: 5 to 19 bytes with an
    // underscore in fourth place, so "abc_1" passes and "ab_12" does not.
    if (sort == SortNewestCode) return name.size() >= 5 && name.size() <= 19 && name[3] == '_';
    if (skipDuplicates && seen.count(Lower(name))) return false;
    if (excluded && excluded[0] && StartsWithNoCase(name.c_str(), excluded)) return false;
    // Bytes above 126 include every byte of a non-ASCII UTF-8 character, so such names drop out as
    // a whole.
    if (plainOnly)
        for (char c : name)
            if (static_cast<unsigned char>(c) > 126) return false;
    if (skipDuplicates) seen.insert(Lower(name));
    return true;
}

}  // namespace

// English is 0 and the table follows one higher, so kLanguages[2] gives 3. A null or unknown name
// gives 255, which still fits the byte in FileListEntry.
int LanguageIndex(const char* name) {
    if (!name) return 255;
    if (strcasecmp(name, "English") == 0) return 0;
    for (int i = 0; i < kLanguageCount; ++i)
        if (strcasecmp(name, kLanguages[i].name) == 0) return i + 1;
    return 255;
}

// Leaves firstShown alone, so a rescan keeps the scroll position. The drawing code clamps it to
// the new count.
void FileList::Clear() {
    entries.clear();
    count = 0;
    selected = -1;
}

// Collects, filters, sorts and then fills the entries. The old contents and the selection are gone
// even if nothing is found, so a caller that wants a selection must call FindEntry afterwards.
void FileList::Scan(const char* pattern, int sort, int limit, const char* excludedPrefix, bool plainOnly,
                    const char* secondPattern, bool skipDuplicates) {
    Clear();
    // At most 64, so a name cut by Collect to one byte less fits the name array with its
    // terminator.
    nameLimit = std::clamp(limit, 1, FileNameLimit);
    std::vector<Found> found;
    if (pattern) Collect(pattern, false, nameLimit, found);
    // If the first pattern finds nothing, the second stands in for it and its files stay unmarked.
    // Otherwise its files are added after the first ones and marked.
    if (found.empty() && secondPattern) {
        Collect(secondPattern, false, nameLimit, found);
    } else if (secondPattern) {
        Collect(secondPattern, true, nameLimit, found);
    }
    std::vector<Found> taken;
    taken.reserve(found.size());
    std::unordered_set<std::string> seen;
    // Files of the first pattern come first in found, so when duplicates are skipped the first
    // pattern's file is the one kept.
    for (Found& f : found) {
        if (!Accepted(f.name, sort, excludedPrefix, plainOnly, seen, skipDuplicates)) continue;
        f.arrival = static_cast<int>(taken.size());
        taken.push_back(std::move(f));
    }
    // Each name goes in before the first entry whose key is not smaller, so a later arrival comes first
    // among equal keys.
    const int s = sort <= 0 || sort >= 4 ? SortByName : sort;
    // Looked up once per file, since the comparison below runs many times for each.
    std::vector<int> language(taken.size());
    for (size_t i = 0; i < taken.size(); ++i) language[i] = LanguageIndex(taken[i].name.c_str());
    std::vector<size_t> order(taken.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Since no two arrivals are equal, the order is total and std::sort, which is not stable, can
    // give only one result. With equal times, "a" arriving before "b" ends up after it.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (s == SortByName) {
            const int c = strcasecmp(taken[a].name.c_str(), taken[b].name.c_str());
            if (c != 0) return c < 0;
        } else if (s == SortLanguage) {
            if (language[a] != language[b]) return language[a] < language[b];
        } else if (taken[a].writeTime != taken[b].writeTime) {
            return taken[a].writeTime > taken[b].writeTime;
        }
        return taken[a].arrival > taken[b].arrival;
    });
    entries.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const Found& f = taken[order[i]];
        FileListEntry& e = entries[i];
        std::snprintf(e.name, sizeof e.name, "%s", f.name.c_str());
        e.writeTime = f.writeTime;
        e.mark = f.second ? 1 : 0;
        e.language = static_cast<uint8_t>(language[order[i]]);
        FormatTimes(e);
    }
    count = static_cast<int>(entries.size());
}

// The first of several equally new files wins. An empty list also gives 0, so check count before
// using the result as an index.
int FileList::FindNewest() const {
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (entries[size_t(i)].writeTime > entries[size_t(best)].writeTime) best = i;
    return best;
}

void FileList::MarkAll() {
    for (FileListEntry& e : entries) e.mark = 1;
}

// Entries without a title, or with an empty one, show their file name. The max_len entry is taken
// out first, so it gets no line in the language list.
void FileList::SetLanguageTitles() {
    Remove("max_len");
    for (FileListEntry& e : entries) {
        std::string title;
        const bool titled = GetLanguageTitle(e.name, title) && !title.empty();
        CopyFixedText(e.display, titled ? title.c_str() : e.name, sizeof e.display);
    }
}

// Drops every entry of that name, ignoring case. The selection is not moved along, so an index
// held from before may now point at another entry.
void FileList::Remove(const char* name) {
    if (!name) return;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [name](const FileListEntry& e) { return strcasecmp(e.name, name) == 0; }),
                  entries.end());
    count = static_cast<int>(entries.size());
    if (entries.empty()) entries.shrink_to_fit();
}

// Cuts the name at its first dot, so "test.mpr" finds the entry "test". The loop runs on after a
// match, so the last match is selected; with none, selected stays -1.
void FileList::FindEntry(const char* name) {
    selected = -1;
    if (!name) return;
    std::string plain(name);
    const size_t dot = plain.find('.');
    if (dot != std::string::npos) plain.resize(dot);
    for (int i = 0; i < count; ++i)
        if (strcasecmp(entries[size_t(i)].name, plain.c_str()) == 0) selected = i;
}

// Returns the first match in list order, or -1 for a null text or no match.
int FileList::FindPrefix(const char* text) const {
    for (int i = 0; text && i < count; ++i)
        if (StartsWithNoCase(entries[size_t(i)].name, text)) return i;
    return -1;
}

// Draws up to rows entries from firstShown on and returns the y below the last one, where the
// caller can go on placing controls. Each button carries its index in the whole list, not its row.
float FileList::AddControls(Screen* owner, ControlCallback callback, float x0, float x1, float y0, float h,
                            int rows, int highlighted) {
    float right = x1;
    if (count > rows) {
        // The list may have shrunk since the last frame. With 50 files and 36 rows the first shown
        // can be 0 to 14.
        firstShown = std::clamp(firstShown, 0, count - rows);
        AddScrollBar(owner, x0, x1 - 0.025f, y0, x1, y0 + static_cast<float>(rows) * h, &firstShown, rows, count);
        right = x1 - 0.025f;
    } else {
        firstShown = 0;
    }
    float y = y0;
    for (int i = 0; i < rows; ++i) {
        const int index = firstShown + i;
        if (index >= count) break;
        AddLatinControl(owner, x0, y, right, y + h, index, entries[size_t(index)].name, 0, 0, KindButton,
                        index == highlighted ? &gColours.textSelected : &gColours.textUnselected, callback);
        y += h;
    }
    return y;
}

namespace {

// 36 rows of 0.05 are 1.8 high, which fills the space from -0.875 to 0.925 in UpdateChooser.
// Change the three together.
constexpr int ChooserRows = 36;
constexpr float ChooserRowHeight = 0.05f;

// Any sort other than 0 means newest first. Duplicates are skipped only when a second pattern is
// given.
void ScanChooser(FileChooserScreen& c) {
    c.list.Scan(c.pattern, c.sort == 0 ? SortByName : SortNewest, c.nameLimit, nullptr, false,
                c.secondPattern[0] ? c.secondPattern : nullptr, c.secondPattern[0] != 0);
    // Scan clears the selection and the sort moves entries, so the highlighted name is looked up
    // again by name.
    if (c.highlight[0]) c.list.FindEntry(c.highlight);
}

void Choose(Screen* owner, ControlWord, ControlWord value) {
    // The cast works only while head is the first member of FileChooserScreen.
    FileChooserScreen& c = *reinterpret_cast<FileChooserScreen*>(owner);
    const int index = value.Int();
    if (index < 0 || index >= c.list.count) return;
    const char* name = c.list.entries[size_t(index)].name;
    // Names were cut to nameLimit - 1 bytes, so one of that length may have lost its end and would
    // not lead back to its file. With a limit of 10, 8 bytes pass and 9 are refused.
    if (static_cast<int>(std::strlen(name)) < c.nameLimit - 1) {
        // The name points into this screen's list, so the callback runs before the screen is
        // closed. A callback that needs it later must copy it.
        if (c.callback) c.callback(c.head.parent, name, index);
        CloseScreen(owner);
    } else {
        ShowErrorMessage(Translate("Name is too long"));
    }
}

// The buttons carry 1 for name and 2 for date. The folder is read again, so files added meanwhile
// appear too.
void ChangeSort(Screen* owner, ControlWord, ControlWord value) {
    FileChooserScreen& c = *reinterpret_cast<FileChooserScreen*>(owner);
    c.sort = value.Int() == 1 ? 0 : 1;
    ScanChooser(c);
}

Screen* UpdateChooser(Screen* screen) {
    FileChooserScreen* c = reinterpret_cast<FileChooserScreen*>(screen);
    if (!screen->alive) {
        // Deleted as a FileChooserScreen rather than a Screen, so that the list's memory is freed
        // too. The null return tells the caller that the screen is gone.
        delete c;
        return nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(c->title, 0, false);
    const bool scrolled = c->list.count > ChooserRows;
    // The dates give up a strip 0.025 wide when the scroll bar is needed.
    const float right = scrolled ? 0.925f : 0.95f;
    if (scrolled) {
        c->list.firstShown = std::clamp(c->list.firstShown, 0, c->list.count - ChooserRows);
        AddScrollBar(screen, 0.2f, 0.925f, -0.875f, 0.95f, 0.925f, &c->list.firstShown, ChooserRows, c->list.count);
    } else {
        c->list.firstShown = 0;
    }
    float y = -0.875f;
    for (int i = 0; i < ChooserRows; ++i, y += ChooserRowHeight) {
        const int index = c->list.firstShown + i;
        if (index >= c->list.count) break;
        const FileListEntry& e = c->list.entries[size_t(index)];
        InterfaceColour* style = index == c->list.selected ? &gColours.textSelected : &gColours.textUnselected;
        AddLatinControl(screen, 0.2f, y, 0.75f, y + ChooserRowHeight, index, e.name, 0, 0, KindButton, style, Choose);
        // The date has no owner and no callback; only the name beside it can be chosen.
        AddLatinControl(nullptr, 0.75f, y, right, y + ChooserRowHeight, 0, e.date, 0, 0, KindButton,
                        &gColours.textUnselected, nullptr);
    }
    AddControl(screen, 0.2f, -0.95f, 0.75f, -0.9f, 1, Translate("name"), 0, 0, KindButton,
               c->sort == 0 ? &gColours.textSelected : &gColours.textUnselected, ChangeSort);
    AddControl(screen, 0.75f, -0.95f, 0.95f, -0.9f, 2, Translate("date"), 0, 0, KindButton,
               c->sort != 0 ? &gColours.textSelected : &gColours.textUnselected, ChangeSort);
    AddBackButton(screen, 0, CloseScreenCallback, nullptr);
    return screen;
}

}  // namespace

Screen* OpenFileChooser(Screen* parent, FileChosenCallback callback, const char* pattern, const char* title,
                        int nameLimit, const char* highlight, int sort, const char* secondPattern) {
    // A parent has one child at a time. If one is open already, it is returned and the new
    // arguments are ignored.
    if (parent && parent->child) return parent->child;
    FileChooserScreen* c = new FileChooserScreen;
    InitScreen(&c->head, parent, UpdateChooser, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    c->callback = callback;
    std::snprintf(c->title, sizeof c->title, "%s", title ? title : "");
    std::snprintf(c->pattern, sizeof c->pattern, "%s", pattern ? pattern : "");
    std::snprintf(c->secondPattern, sizeof c->secondPattern, "%s", secondPattern ? secondPattern : "");
    std::snprintf(c->highlight, sizeof c->highlight, "%s", highlight ? highlight : "");
    // Must be set before the scan. Choose tests against the same clamped limit, so both agree on
    // which names may have been cut.
    c->nameLimit = std::clamp(nameLimit, 1, FileNameLimit);
    c->sort = sort;
    ScanChooser(*c);
    FocusScreen(&c->head);
    SetChildScreen(parent, &c->head);
    return &c->head;
}
