// The replay browser screen: listing, the header details, play, delete and rename.
#include "screens/replay_browser.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "net/race_settings.h"
#include "platform/system/files.h"
#include "race/mpr_replay.h"
#include "race/replay_files.h"
#include "race/spr_replay.h"
#include "screens/race_start_actions.h"
#include "screens/track_screen.h"

// Outlives any single browser: the sort order and the remembered replay stay here after the screen
// closes, so the next browser opens with the same order and tries to select the same line. Only
// the open pointer follows a browser's lifetime, set in CreateReplayBrowser and cleared in
// UpdateReplayBrowser.
ReplayBrowserState gReplayBrowser;

namespace {

// The mark on a list entry is all that tells the two kinds apart later: it picks the header
// reader, the folder and extension, and the callback that plays the file.
constexpr uint8_t MarkMultiplayer = 1;

// Works only while head is the first member of ReplayBrowser, since the screen system passes
// around the address of head and this turns it back into the whole object.
ReplayBrowser* AsBrowser(Screen* s) { return reinterpret_cast<ReplayBrowser*>(s); }

// Every use of the selected entry goes through this test first, because selected is -1 after a
// scan that restores nothing.
bool ValidSelection(const ReplayBrowser* b) { return b->selected >= 0 && b->selected < b->files.count; }

void ClearDetails(ReplayBrowser* b) {
    std::memset(b->details, 0, sizeof b->details);
    b->detailCount = 0;
}

// Lines past ReplayDetailLines are dropped, longer text is cut to the line's size, and a null text
// becomes an empty line that still counts.
void AddDetail(ReplayBrowser* b, const char* text) {
    if (b->detailCount >= ReplayDetailLines) return;
    std::snprintf(b->details[b->detailCount++], sizeof b->details[0], "%s", text ? text : "");
}

// Runs once per selection, not per frame: it opens the file, turns its header into finished text
// lines, and UpdateReplayBrowser then draws only those. The order of the AddDetail calls is the
// order on screen.
void FillDetails(ReplayBrowser* b, const FileListEntry& e) {
    ClearDetails(b);
    const bool multiplayer = e.mark == MarkMultiplayer;
    ReplayInfo info{};
    const int status = multiplayer ? ReadMPRInfo(e.name, info) : ReadSPRInfo(e.name, info, false);
    // A header that can't be read leaves a single error line in the panel. The entry stays
    // selected, so it can still be deleted or renamed.
    if (status != ReplayInfoOk) {
        const char* error = status == ReplayInfoRefused ? "File was created by a later version :" : "Could not open file :";
        char line[96];
        std::snprintf(line, sizeof line, "%s %s", Translate(error), e.name);
        AddDetail(b, line);
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "^7%s", e.name);
    AddDetail(b, line);
    AddDetail(b, "");
    // One byte longer than the header's field and zeroed, so the name is terminated even when it
    // fills the field completely.
    char track[sizeof info.trackName + 1] = {};
    std::memcpy(track, info.trackName, sizeof info.trackName);
    // A replay names its track by the configuration's name; a track of the program's own is shown as its group,
    // the configuration's name with its variant, and the conditions.
    const char* groupName = TrackGroupOfReplay(track, info.configuration);
    // With no matching group the index is -1: the panel then shows the name as stored in the file
    // and leaves out the configuration and conditions lines.
    const int group = groupName ? FindTrackIndex(groupName) : -1;
    AddDetail(b, group >= 0 ? TrackGroups[group].name : track);
    if (group >= 0) {
        const TrackGroupInfo& t = TrackGroups[group];
        // The header counts configurations from 1, the table from 0. With three configurations, 1
        // gives 0, 3 gives 2, and out-of-range values such as 0 or 9 give 0 and 2. The inner max
        // keeps the upper bound from going below the lower one for a group with no configurations,
        // which std::clamp doesn't allow.
        const int config = std::clamp(int(info.configuration) - 1, 0, std::max(0, t.configCount - 1));
        // The variant is the low two bits of the flags, so flags of 5 mean variant 1. Variant 0
        // shows the configuration name alone.
        const int variant = info.configurationFlags & 3;
        const char* name = t.configNames[config] ? t.configNames[config] : "";
        if (variant != 0)
            std::snprintf(line, sizeof line, "%s %s", name, GetVariantText(variant));
        else
            std::snprintf(line, sizeof line, "%s", name);
        AddDetail(b, line);
        FormatConditionsRowText(line, sizeof line, info.conditions);
        AddDetail(b, line);
    }
    AddDetail(b, "");
    // The timing mode counts only for single-player files; a multiplayer replay always takes the
    // other branch. Hot lapping has no lines for players, wind or race length.
    if (!multiplayer && info.timingMode != 0) {
        AddDetail(b, Translate("Hot lapping"));
        AddDetail(b, "");
    } else {
        const char* kind = Translate(multiplayer ? "Multiplayer" : "Single player");
        // The count is left out only when it is exactly 1: twelve players give "Multiplayer (12)",
        // one gives just the kind.
        if (info.playerCount != 1)
            std::snprintf(line, sizeof line, "%s (%d)", kind, info.playerCount);
        else
            std::snprintf(line, sizeof line, "%s", kind);
        AddDetail(b, line);
        char text[64];
        FormatWindText(text, sizeof text, info.wind);
        AddDetail(b, text);
        FormatRaceLengthText(text, sizeof text, info.raceLength);
        AddDetail(b, text);
        AddDetail(b, "");
    }
    // Eight bytes are copied into nine, so the last stays zero as terminator. Each control byte
    // then becomes zero too, which ends the text at the first one. The unsigned cast keeps bytes
    // from 128 up, which would be negative where char is signed.
    char version[9] = {};
    std::memcpy(version, info.versionAndTrack, 8);
    for (char& c : version)
        if (static_cast<unsigned char>(c) < 32) c = 0;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Korvane %s -", version);
    FormatLapTime(line, sizeof line, prefix, true, int(info.length));
    AddDetail(b, line);
}

// The "name" button sends 1 and "date" sends 2, stored as sort 0 and 1. The new order must be
// stored before the scan, which reads it from gReplayBrowser. A click on the active order skips
// the scan.
void SortButton(Screen* screen, ControlWord, ControlWord value) {
    ReplayBrowser* b = AsBrowser(screen);
    const int sort = value.Int() == 1 ? 0 : 1;
    if (sort == gReplayBrowser.sort) return;
    gReplayBrowser.sort = sort;
    ScanReplays(b);
}

void FilterButton(Screen* screen, ControlWord, ControlWord value) { SetReplayFilter(AsBrowser(screen), value.Int()); }

// The value is the index in the whole list, not the row on screen, so scrolling needs no
// correction here.
void LineClicked(Screen* screen, ControlWord, ControlWord value) { SelectReplayLine(AsBrowser(screen), value.Int()); }

void PlayButton(Screen* screen, ControlWord, ControlWord) { PlaySelectedReplay(AsBrowser(screen)); }

void CancelButton(Screen* screen, ControlWord, ControlWord) { CloseScreen(screen); }

// The entry to delete isn't passed along: DeleteSelectedReplay takes whatever is selected when the
// answer arrives. RenameAnswer works the same way.
void DeleteAnswer(Screen* parent, int, int) { DeleteSelectedReplay(AsBrowser(parent)); }

void RenameAnswer(Screen* parent, const char* text, int) { RenameSelectedReplay(AsBrowser(parent), text); }

// Value 0 asks about deleting, any other value asks for a new name. Nothing happens while a child
// screen is open, so a second dialog can't be opened over the first.
void FileButton(Screen* screen, ControlWord, ControlWord value) {
    ReplayBrowser* b = AsBrowser(screen);
    if (!ValidSelection(b) || screen->child) return;
    const FileListEntry& e = b->files.entries[size_t(b->selected)];
    if (value.Int() == 0)
        OpenQuestionBox(screen, DeleteAnswer, Translate("Delete replay?"), e.name, 0, 0, QuestionYesNo);
    else
        OpenTextEntry(screen, RenameAnswer, Translate("Enter new name for replay"), ReplayNameLimit, 0, e.name, 0,
                      EntryKindName, nullptr);
}

// A message box would be one more child of the browser, so with a child already open the text goes
// to the message line instead.
void Tell(ReplayBrowser* b, const char* text) {
    if (b->head.child)
        ShowMessageLine(MessageKind::Error, "%s", text);
    else
        ShowMessageBox(&b->head, text);
}

// Called each frame to lay out the visible part of the list again, so a changed list, selection or
// scroll position shows without further bookkeeping.
void AddList(ReplayBrowser* b) {
    Screen* s = &b->head;
    const int count = b->files.count;
    float lineEnd = 0.95f;
    if (count > ReplayBrowserLines) {
        // Pulls the position back into range before it is used as an index: ten entries more than
        // fit allow positions 0 to 10. The rows end at 0.925 instead of 0.95 to leave the strip on
        // the right to the scroll bar.
        b->listPosition = std::clamp(b->listPosition, 0, count - ReplayBrowserLines);
        lineEnd = 0.925f;
        AddScrollBar(s, 0.2f, 0.925f, -0.875f, 0.95f, 0.875f, &b->listPosition, ReplayBrowserLines, count);
    } else {
        b->listPosition = 0;
    }
    const bool all = gConfig.allSprMpr == 0;
    // i walks the list and sets the click value; shown counts rows and sets the height. Row 3 sits
    // at -0.875 + 0.15 = -0.725, whichever entry it shows.
    for (int i = b->listPosition, shown = 0; i < count && shown < ReplayBrowserLines; ++i, ++shown) {
        const FileListEntry& e = b->files.entries[size_t(i)];
        const float y = -0.875f + 0.05f * float(shown);
        InterfaceColour* style = i == b->selected ? &gColours.textSelected : &gColours.textUnselected;
        // With both kinds listed, the name stops at 0.65 so that the "SPR" or "MPR" column fits
        // before the date.
        AddLatinControl(s, 0.2f, y, all ? 0.65f : 0.75f, y + 0.05f, i, e.name, 0, 0, KindButton, style, LineClicked);
        if (all)
            AddLatinControl(s, 0.65f, y, 0.75f, y + 0.05f, i, e.mark == MarkMultiplayer ? "MPR" : "SPR", 0, 0,
                            KindButton, style, LineClicked);
        // The date is a plain label without a callback, so only the name and kind columns select a
        // line.
        AddLatinControl(nullptr, 0.75f, y, lineEnd, y + 0.05f, 0, e.date, 0, 0, KindLabel, style, nullptr);
    }
}

}  // namespace

// Kind is reduced to 0 or 1 because ScanReplays compares it exactly. The name must not point into
// rememberedName, which is cleared before the copy.
void SetReplayToLoad(int kind, const char* name) {
    gReplayBrowser.rememberedKind = kind ? 1 : 0;
    std::memset(gReplayBrowser.rememberedName, 0, sizeof gReplayBrowser.rememberedName);
    std::snprintf(gReplayBrowser.rememberedName, sizeof gReplayBrowser.rememberedName, "%s", name ? name : "");
}

// Gives folder, name and extension as one path, with the mark choosing folder and extension
// together. False means out must not be used: it is empty after a refused name, but holds a cut
// path when the text didn't fit.
bool ReplayEntryPath(const FileListEntry& e, char* out, int size) {
    out[0] = 0;
    if (!platform::IsSafeName(e.name, sizeof e.name)) return false;
    const bool multiplayer = e.mark == MarkMultiplayer;
    const int n = std::snprintf(out, size_t(size), "%s/%s.%s", multiplayer ? gMprFolder : gSprFolder, e.name,
                                multiplayer ? "mpr" : "spr");
    return n > 0 && n < size;
}

// An opener that already has a child gets that child back, whatever screen it is, and no browser
// is created.
Screen* OpenReplayBrowser(Screen* opener, ReplayOpenCallback openSpr, ReplayOpenCallback openMpr) {
    if (!opener) return nullptr;
    if (opener->child) return opener->child;
    return SetChildScreen(opener, CreateReplayBrowser(opener, openSpr, openMpr));
}

// The browser is allocated here and freed by UpdateReplayBrowser once it is no longer alive;
// callers get only the address of its head.
Screen* CreateReplayBrowser(Screen* parent, ReplayOpenCallback openSpr, ReplayOpenCallback openMpr) {
    auto* b = new ReplayBrowser();
    InitScreen(&b->head, parent, UpdateReplayBrowser, ReplayBrowserKey, DefaultScreenMouse, "replay", 1, 0);
    b->openSpr = openSpr;
    b->openMpr = openMpr;
    gReplayBrowser.open = b;
    ScanReplays(b);
    FocusScreen(&b->head);
    return &b->head;
}

// Rebuilds the list from disk after every change of sort, filter or files, then looks for the
// remembered replay. All indices into the old list are void afterwards.
void ScanReplays(ReplayBrowser* b) {
    const std::string spr = std::string(gSprFolder) + "/*.spr";
    const std::string mpr = std::string(gMprFolder) + "/*.mpr";
    const int sort = gReplayBrowser.sort == 0 ? SortByName : SortNewest;
    const int filter = std::clamp(gConfig.allSprMpr, 0, 2);
    FileList& f = b->files;
    if (filter == 1) {
        f.Scan(spr.c_str(), sort, ReplayNameLimit, nullptr, false, nullptr, false);
    } else if (filter == 2) {
        f.Scan(mpr.c_str(), sort, ReplayNameLimit, nullptr, false, nullptr, false);
        for (FileListEntry& e : f.entries) e.mark = MarkMultiplayer;
    } else {
        // With no single-player replay the list's second pattern would stand in as the first, unmarked.
        FileList single;
        // This scan serves only to learn whether there are single-player replays; its entries are
        // thrown away.
        single.Scan(spr.c_str(), sort, ReplayNameLimit, nullptr, false, nullptr, false);
        if (single.count == 0) {
            f.Scan(mpr.c_str(), sort, ReplayNameLimit, nullptr, false, nullptr, false);
            for (FileListEntry& e : f.entries) e.mark = MarkMultiplayer;
        } else {
            f.Scan(spr.c_str(), sort, ReplayNameLimit, nullptr, false, mpr.c_str(), false);
        }
    }
    f.count = int(f.entries.size());
    b->listPosition = 0;
    // Must come before the search below: SelectReplayLine plays a line that is already selected,
    // so a leftover index could start a replay during a mere rescan.
    b->selected = -1;
    ClearDetails(b);
    for (int i = 0; i < f.count; ++i) {
        const FileListEntry& e = f.entries[size_t(i)];
        // Kind and name must both match, since a single-player and a multiplayer replay may share
        // a name. Case is ignored and the first match wins.
        if ((e.mark == MarkMultiplayer ? 1 : 0) != gReplayBrowser.rememberedKind ||
            strcasecmp(e.name, gReplayBrowser.rememberedName) != 0)
            continue;
        SelectReplayLine(b, i);
        if (i >= ReplayBrowserLines) b->listPosition = i - (ReplayBrowserLines - 1);
        break;
    }
}

// False both when no browser exists and when one has a dialog open.
bool IsReplayBrowserIdle() { return gReplayBrowser.open && !gReplayBrowser.open->head.child; }

Screen* UpdateReplayBrowser(Screen* screen) {
    ReplayBrowser* b = AsBrowser(screen);
    if (!screen->alive) {
        // A newer browser may already have registered itself, and its pointer must survive the
        // deletion of this one.
        if (gReplayBrowser.open == b) gReplayBrowser.open = nullptr;
        delete b;
        return nullptr;
    }
    RunChildScreen(screen);
    // A replay handed over by another instance waits: the browser makes way for the entry screen to play it.
    if (gOpenRequest.kind != OpenNone && !screen->child) {
        CloseScreen(screen);
        return screen;
    }
    if (BeginScreenFrame(screen)) return screen;
    const int filter = std::clamp(gConfig.allSprMpr, 0, 2);
    AddTitleBar(Translate(filter == 1 ? "Single Player Replays" : filter == 2 ? "Multiplayer Replays" : "Replays"), 0,
                false);
    AddList(b);
    AddControl(screen, 0.2f, -0.95f, 0.75f, -0.9f, 1, "name", 0, 0, KindButton,
               gReplayBrowser.sort == 0 ? &gColours.textSelected : &gColours.textUnselected, SortButton);
    AddControl(screen, 0.75f, -0.95f, 0.95f, -0.9f, 2, "date", 0, 0, KindButton,
               gReplayBrowser.sort == 1 ? &gColours.textSelected : &gColours.textUnselected, SortButton);
    static const char* const Filters[3] = {"ALL", "SPR", "MPR"};
    // The button's index is also the filter value it sends. Each is 0.25 wide, so "SPR" runs from
    // 0.45 to 0.7.
    for (int i = 0; i < 3; ++i)
        AddLatinControl(screen, 0.2f + 0.25f * float(i), 0.9f, 0.45f + 0.25f * float(i), 0.95f, i, Filters[i], 0, 0,
                        KindButton, filter == i ? &gColours.textSelected : &gColours.textUnselected, FilterButton);
    if (ValidSelection(b))
        AddControl(screen, -1.0f, 0.675f, -0.75f, 0.825f, 0, "play", 0, 0, KindSolidButton, &gColours.buttonGreen,
                   PlayButton);
    AddControl(screen, -1.0f, 0.85f, -0.75f, 1.0f, 0, "cancel", 0, 0, KindSolidButton, &gColours.buttonRed,
               CancelButton);
    if (ValidSelection(b) && b->detailCount > 0) {
        // The box grows by 0.05 per line plus 0.04 of margin. Ten lines end it at -0.11, and the
        // two buttons below start 0.025 lower, at -0.085.
        DrawBlendedRect(gColours.buttonCol, false, -0.5f, -0.65f, 0.1f, -0.65f + 0.05f * float(b->detailCount) + 0.04f,
                        0, false);
        for (int i = 0; i < b->detailCount; ++i) {
            const float y = -0.63f + 0.05f * float(i);
            AddLatinControl(nullptr, -0.48f, y, 0.08f, y + 0.05f, 0, b->details[i], 0, 0, KindLabelLeft,
                            &gColours.textUnselected, nullptr);
        }
        const float y = -0.65f + float(b->detailCount) * 0.05f + 0.04f + 0.025f;
        // The values 0 and 1 on these two buttons are what FileButton uses to tell delete from
        // rename.
        AddControl(screen, -0.2f, y, -0.05f, y + 0.05f, 0, "Delete", 0, 0, KindButton, &gColours.bigText, FileButton);
        AddControl(screen, -0.05f, y, 0.1f, y + 0.05f, 1, "Rename", 0, 0, KindButton, &gColours.bigText, FileButton);
    }
    return screen;
}

// Only the keys of the third case reach the default handler; a key not listed here is ignored, so
// a new default shortcut must be added to that case to work in this screen.
void ReplayBrowserKey(Screen* screen, int key) {
    ReplayBrowser* b = AsBrowser(screen);
    switch (key) {
        case 13: PlaySelectedReplay(b); return;
        case 27: case 'Q': case 'X': CloseScreen(screen); return;
        case 'H': case 'T': case 111: case 191: DefaultScreenKey(screen, key); return;
        default: return;
    }
}

// The first click on a line selects it, a second click plays it. An index outside the list is
// ignored.
void SelectReplayLine(ReplayBrowser* b, int index) {
    if (index < 0 || index >= b->files.count) return;
    if (index == b->selected) {
        PlaySelectedReplay(b);
        return;
    }
    b->selected = index;
    const FileListEntry& e = b->files.entries[size_t(index)];
    // Remembered at once, so a later scan with another sort order finds this replay again at its
    // new place.
    SetReplayToLoad(e.mark == MarkMultiplayer ? 1 : 0, e.name);
    FillDetails(b, e);
}

void PlaySelectedReplay(ReplayBrowser* b) {
    if (!ValidSelection(b)) return;
    const FileListEntry& e = b->files.entries[size_t(b->selected)];
    // The limit includes the terminator: a limit of 32 would allow 31 characters.
    // RenameSelectedReplay applies the same rule.
    if (std::strlen(e.name) >= size_t(ReplayNameLimit)) {
        Tell(b, Translate("Name is too long"));
        return;
    }
    const bool multiplayer = e.mark == MarkMultiplayer;
    SetReplayToLoad(multiplayer ? 1 : 0, e.name);
    ReplayOpenCallback open = multiplayer ? b->openMpr : b->openSpr;
    // The callback gets the browser's parent because the browser itself closes right after.
    // Without a callback for this kind the screen just closes.
    if (open) open(b->head.parent, e.name);
    CloseScreen(&b->head);
}

// The choice is kept in the configuration, not in the browser. The rescan keeps the selection only
// if the new filter still lists that replay.
void SetReplayFilter(ReplayBrowser* b, int filter) {
    filter = std::clamp(filter, 0, 2);
    if (filter == gConfig.allSprMpr) return;
    gConfig.allSprMpr = filter;
    ScanReplays(b);
}

bool DeleteSelectedReplay(ReplayBrowser* b) {
    if (!ValidSelection(b)) return false;
    char path[160];
    // If no path can be built, the second half isn't evaluated and nothing is deleted. Both
    // failures give the same message and leave list and selection as they were.
    if (!ReplayEntryPath(b->files.entries[size_t(b->selected)], path, sizeof path) ||
        !platform::DeletePath(platform::ResolvePath(path))) {
        Tell(b, Translate("The replay could not be deleted"));
        return false;
    }
    ScanReplays(b);
    return true;
}

// Checks run from the text of the name to the disk. Each failure tells the user and returns false
// before anything has changed.
bool RenameSelectedReplay(ReplayBrowser* b, const char* name) {
    if (!ValidSelection(b)) return false;
    if (!name || !name[0]) {
        Tell(b, Translate("Can't create unnamed replay"));
        return false;
    }
    if (std::strlen(name) >= size_t(ReplayNameLimit)) {
        Tell(b, Translate("Name is too long"));
        return false;
    }
    const FileListEntry old = b->files.entries[size_t(b->selected)];
    // Copying the old entry keeps its mark, so the new path gets the same folder and extension and
    // a rename can't change a replay's kind.
    FileListEntry renamed = old;
    std::snprintf(renamed.name, sizeof renamed.name, "%s", name);
    char from[160], to[160];
    if (!platform::IsSafeName(name, ReplayNameLimit) || !ReplayEntryPath(renamed, to, sizeof to) ||
        !ReplayEntryPath(old, from, sizeof from)) {
        Tell(b, Translate("Invalid characters"));
        return false;
    }
    // Tested separately so that a name in use gets its own message rather than the general one for
    // a failed rename.
    if (platform::IsRegularFile(platform::ResolvePath(to))) {
        Tell(b, Translate("Name is already used"));
        return false;
    }
    if (!platform::RenameNoOverwrite(platform::ResolvePath(from), platform::ResolvePath(to))) {
        Tell(b, Translate("The replay could not be renamed"));
        return false;
    }
    // The new name must be remembered before the scan; otherwise the scan would look for the old
    // one and the renamed replay would lose its selection.
    SetReplayToLoad(old.mark == MarkMultiplayer ? 1 : 0, name);
    ScanReplays(b);
    return true;
}
