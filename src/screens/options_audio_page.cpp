// The audio and screen options pages: sound volumes, the music switches and channel, and the display modes.
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/immediate_batches.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "screens/music_screen.h"
#include "screens/options_screen.h"
#include "screens/race_start_actions.h"
#include "sound/music_stream.h"
#include "sound/radio_playlist.h"
#include "sound/sound_system.h"
#include "world/world.h"

namespace {

// Builds the audio page and the screen page. Their rows are drawn anew frame by frame and mostly
// edit gConfig through pointers, and closing either page saves the configuration. The audio page
// passes volume changes on through callbacks and can open the music screen as its child. The
// screen page walks the current adapter's mode list and joins neighbouring modes of equal size and
// depth in one row; a chosen mode becomes a request that the main loop picks up. Its row count,
// grouping and scroll position come from Recount, which has to run again when the filter changes.
AudioPage* AsAudioPage(Screen* s) { return reinterpret_cast<AudioPage*>(s); }
ScreenPage* AsScreenPage(Screen* s) { return reinterpret_cast<ScreenPage*>(s); }

const char* OnOff(bool on) { return GetText(on ? TX_3a_on_buttn : TX_3a_off_butt); }

// Shared by the music and car sliders. It ignores its arguments and passes on both values from
// gConfig, so it does not matter which slider moved.
void ApplySoundVolumes(Screen*, ControlWord, ControlWord) {
    SetMusicVolume(gConfig.music);
    SetCarSoundVolume(gConfig.carV);
}

// The interface sounds are mixed in software with the volume factor, so a change is heard at once.
void ApplyInterfaceVolume(Screen*, ControlWord, ControlWord) { SetInterfaceVolume(gConfig.beeps); }

// An empty or null answer leaves the current music alone.
void PlaySelectedMusicFile(Screen*, const char* text, int) {
    if (text && text[0]) OpenMusicStream(text);
}

// The numbers are the values given to the page's buttons: 1 closes the current stream, 2 asks for
// a file, 3 opens the channel editor.
void AudioPageButton(Screen* page, ControlWord, ControlWord value) {
    switch (value.Int()) {
        case 1: CloseMusicStream(true); return;
        case 2:
            OpenTextEntry(page, PlaySelectedMusicFile, GetText(TX_3a_msc_sele), 40, 0, "", 0, EntryKindOpenFile,
                          gConfig.musicFileTemplate[0] ? gConfig.musicFileTemplate : "data/ogg/%s.ogg");
            return;
        // The music screen has to be stored as the child, because RunChildScreen is what runs it
        // from then on.
        case 3: SetChildScreen(page, CreateMusicScreen(page)); return;
        default: return;
    }
}

void SelectMusicChannel(Screen*, ControlWord, ControlWord channel) {
    // A click on the channel already in use must not set it again.
    if (channel.Int() == gConfig.musicChannel) return;
    SetMusicChannel(channel.Int());
}

}  // namespace

// The update function is a lambda without captures, so it converts to a plain function pointer;
// its state has to come from the screen it is given.
Screen* CreateAudioPage(Screen* parent) {
    auto* p = new AudioPage();
    InitScreen(&p->head, parent, [](Screen* screen) -> Screen* {
        AudioPage* a = AsAudioPage(screen);
        // The configuration is written once here, at closing, and not at each slider move. After
        // the delete the page must not be touched.
        if (!screen->alive) {
            SaveConfiguration();
            delete a;
            return nullptr;
        }
        RunChildScreen(screen);
        if (BeginScreenFrame(screen)) return screen;
        AddTitleBar(GetText(TX_3a_tit_audi), 6, false);
        const RowLayout& r = CurrentRowLayout();
        const float h = r.height;
        // State 0 counts as sound off and only state 2 as music on, so state 1 shows sound on with
        // music off.
        std::snprintf(a->soundStatus, sizeof a->soundStatus, GetText(TX_3g_status_a), OnOff(gSoundSystem.state != 0));
        std::snprintf(a->musicStatus, sizeof a->musicStatus, GetText(TX_3g_status_m), OnOff(gSoundSystem.state == 2));
        std::snprintf(a->bufferStatus, sizeof a->bufferStatus, GetText(TX_3g_status_c),
                      OnOff(gSoundSystem.streamRunning));
        const char* statuses[3] = {a->soundStatus, a->musicStatus, a->bufferStatus};
        for (int i = 0; i < 3; ++i)
            AddControl(nullptr, 0.2f, -0.75f + h * float(i), 0.95f, -0.75f + h * float(i + 1), 0, statuses[i], 0, 0,
                       KindLabelLeft, &gColours.textUnselected, nullptr);
        float y = -0.75f;
        // The first row uses y as it stands; the later calls advance it inside the argument list,
        // so a row can be added or removed without renumbering the others.
        AddFloatSliderRow(screen, GetText(TX_3a_carsndvl), y, &gConfig.carV, 0, 20, ApplySoundVolumes);
        // Without a callback the row only changes the stored value, so nothing further is called
        // from here.
        AddFloatSliderRow(screen, GetText(TX_3a_skidvboo), y += h, &gConfig.skidB, 0, 1, nullptr);
        AddFloatSliderRow(screen, GetText(TX_3g_windvboo), y += h, &gConfig.windB, 0, 1, nullptr);
        AddFloatSliderRow(screen, GetText(TX_3g_echovboo), y += h, &gConfig.echoB, 0, 1, nullptr);
        AddFloatSliderRow(screen, GetText(TX_3a_mscvolum), y += h, &gConfig.music, 0, 20, ApplySoundVolumes);
        AddFloatSliderRow(screen, GetText(TX_3g_msgvolum), y += h, &gConfig.beeps, 0, 20, ApplyInterfaceVolume);
        // Filled again in each frame, so the labels follow the current translation.
        static const char* onOff[2];
        onOff[0] = GetText(TX_3a_smlofbrk);
        onOff[1] = GetText(TX_3a_smlonbrk);
        // Together with the step in the next call this leaves one empty row: the sliders take rows
        // 0 to 5 and the switches start at row 7.
        y += h;
        AddToggleRow(screen, GetText(TX_3a_mscsetup), y += h, &gConfig.musicSetup, 2, onOff, nullptr, nullptr);
        AddToggleRow(screen, GetText(TX_3a_mscracin), y += h, &gConfig.musicGame, 2, onOff, nullptr, nullptr);
        AddToggleRow(screen, GetText(TX_3a_mscrplay), y += h, &gConfig.musicReplay, 2, onOff, nullptr, nullptr);
        y += h;
        // There are three cases: no open file, an open file that is a track of the list (its name
        // is shown), and an open file with no valid track index, which gets a general text. The
        // range test matters because the music screen can set the index to -1 or shorten the list.
        const char* playing = GetText(TX_3a_noplybrk);
        if (MusicFileOpen())
            playing = gMusic.currentTrack >= 0 && gMusic.currentTrack < gRadio.trackCount
                          ? gRadio.tracks[gMusic.currentTrack].name
                          : GetText(TX_3a_selecbrk);
        y += h;
        AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, playing, 0, 0, KindLabelLeft, &gColours.titleGrey,
                   nullptr);
        y += h;
        AddControl(screen, r.valueX0, y, r.valueX1 - 0.25f, y + h, 1, GetText(TX_3a_msc_skip), 0, 0, KindButton,
                   &gColours.textUnselected, AudioPageButton);
        AddControl(screen, r.valueX1 - 0.25f, y, r.valueX1, y + h, 2, GetText(TX_3a_msc_sele), 0, 0, KindButton,
                   &gColours.textUnselected, AudioPageButton);
        y += 2 * h;
        AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(TX_3a_ingmmusc), 0, 0, KindLabelLeft,
                   &gColours.titleGrey, nullptr);
        // Starts at 1 because channel 0 belongs to the menus and is not offered for the race.
        for (int c = 1; c < gRadio.channelCount && c < MaxRadioChannels; ++c, y += h)
            AddLatinControl(screen, r.valueX0, y, r.valueX1, y + h, c, gRadio.channels[c], 0, 0, KindButton,
                            c == gConfig.musicChannel ? &gColours.textSelected : &gColours.textUnselected,
                            SelectMusicChannel);
        AddControl(screen, 0.6f, 0.85f, 0.95f, 0.95f, 3, GetText(TX_3a_channels), 0, 0, KindPanelButton,
                   &gColours.bigText, AudioPageButton);
        return screen;
    }, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    FocusScreen(&p->head);
    return &p->head;
}

// Screen page.

bool ModeShown(const DisplayModeRecord& mode, int filter) {
    // An unusable mode stays hidden under all filters.
    if (mode.unusable) return false;
    // Filter 1 keeps the 16-bit modes and 2 the others; any other value, such as the 3 of the
    // third button, keeps both.
    if (filter == 1 && !mode.is16Bit) return false;
    if (filter == 2 && mode.is16Bit) return false;
    return true;
}

// Counts rows, where a run of shown modes with equal size and depth is one row. 800 x 600 at two
// refresh rates followed by 1024 x 768, all of the same depth, gives 2 entries and sets grouped.
// Equal modes have to stand next to each other in the list; apart from each other they count as
// separate rows.
void CountModeGroups(const DisplayModeRecord* modes, int count, int filter, int& entries, int& grouped) {
    entries = 0;
    grouped = 0;
    const DisplayModeRecord* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        const DisplayModeRecord& m = modes[i];
        // A hidden mode is passed over without ending the run, since previous still points to the
        // last counted one.
        if (!ModeShown(m, filter)) continue;
        // Only the 16-bit flag is compared, not the exact format, so two formats of the same depth
        // class share a row.
        if (previous && previous->width == m.width && previous->height == m.height && previous->is16Bit == m.is16Bit) {
            grouped = 1;
            continue;
        }
        ++entries;
        previous = &m;
    }
}

namespace {

const char* ModeFormatName(int format) {
    switch (format) {
        case FormatA8R8G8B8: return "A888";
        case FormatX8R8G8B8: return "X888";
        case FormatR5G6B5: return "565";
        case FormatX1R5G5B5: return "X555";
        default: return GetText(TX_3a_unkntype);
    }
}

// An unknown format gives 0 bits; the text is still built with that number.
int ModeBits(int format) {
    switch (format) {
        case FormatA8R8G8B8: case FormatX8R8G8B8: return 32;
        case FormatR5G6B5: case FormatX1R5G5B5: return 16;
        default: return 0;
    }
}

// Returns false and leaves the buffer untouched for a missing adapter or a bad index, so callers
// empty the buffer beforehand. With a valid index the text is written even if the filter hides the
// mode; the result then tells only whether the mode is shown.
bool FormatModeText(const AdapterRecord* adapter, int grouped, char* out, int size, int index, bool withRefresh) {
    if (!adapter || index < 0 || index >= adapter->modeCount) return false;
    const DisplayModeRecord& m = adapter->modes[index];
    const int bits = ModeBits(m.format);
    // Holding Ctrl shows the pixel format and takes precedence over the refresh rate. The rate
    // itself needs a grouped list, a caller that asks for it and a value other than 0.
    if (gMainWindow.ctrlHeld)
        std::snprintf(out, size, "%d x %d (%d %s - %s)", m.width, m.height, bits, GetText(TX_3h_mode_bit),
                      ModeFormatName(m.format));
    else if (grouped && withRefresh && m.refresh)
        std::snprintf(out, size, "%d x %d (%d %s %d %s)", m.width, m.height, bits, GetText(TX_3h_mode_bit),
                      int(m.refresh), GetText(TX_3h_refre_hz));
    else
        std::snprintf(out, size, "%d x %d (%d %s)", m.width, m.height, bits, GetText(TX_3h_mode_bit));
    return ModeShown(m, gConfig.showModes);
}

// Sets the scroll to the top because the old position may lie past the end of a shorter list.
// Without an adapter the total is 0, so the null mode pointer is never read.
void Recount(ScreenPage* p) {
    const AdapterRecord* a = Graphics().GetCurrentAdapter();
    p->modeTotal = a ? a->modeCount : 0;
    p->scroll = 0;
    CountModeGroups(a ? a->modes : nullptr, p->modeTotal, gConfig.showModes, p->entryCount, p->grouped);
}

void SetModeFilter(Screen* page, ControlWord, ControlWord filter) {
    gConfig.showModes = filter.Int();
    Recount(AsScreenPage(page));
}

// Returns the key's four numbers in gConfig, in the order StoreModeKey fills them: 16-bit flag,
// refresh rate, width, height. Any key outside 0 to 2 gets the F12 entry, so the range must be
// checked before the call.
int* InfoKey(int key) {
    switch (key) {
        case 0: return gConfig.infoF9;
        case 1: return gConfig.infoF10;
        case 2: return gConfig.infoF11;
        default: return gConfig.infoF12;
    }
}

// Runs on the answer to the question, so adapter and mode are read and checked again instead of
// being taken from the time of the click. The mode's properties are stored beside its index, since
// an index alone means nothing in a different mode list.
void StoreModeKey(Screen*, int key, int) {
    const AdapterRecord* a = Graphics().GetCurrentAdapter();
    const int mode = gConfig.fullScreenModeIndex;
    if (!a || key < 0 || key > 3 || mode < 0 || mode >= a->modeCount) return;
    gConfig.presetModeIndex[key] = mode;
    const DisplayModeRecord& m = a->modes[mode];
    int* info = InfoKey(key);
    info[0] = m.is16Bit ? 1 : 0;
    info[1] = m.refresh;
    info[2] = m.width;
    info[3] = m.height;
}

void AssignModeKey(Screen* page, ControlWord, ControlWord keyWord) {
    const int key = keyWord.Int();
    // The value -1 comes from the F4 row, which has a fixed meaning and only shows a message.
    if (key == -1) {
        ShowMessageBox(page, GetText(TX_3a_shf4togg));
        return;
    }
    const int mode = gConfig.fullScreenModeIndex;
    if (key < 0 || key > 3) return;
    // No full-screen mode was used yet: there is nothing to store on the key.
    if (mode < 0) return;
    // Key 0 stands for F9, hence 9 + key: key 3 is F12.
    if (gConfig.presetModeIndex[key] == mode) {
        ShowMessageBoxF(page, GetText(TX_3a_shxalrdy), 9 + key);
        return;
    }
    // The text starts empty because FormatModeText writes nothing if the index does not fit the
    // adapter's list.
    char text[64] = {}, question[128];
    ScreenPage* p = AsScreenPage(page);
    FormatModeText(Graphics().GetCurrentAdapter(), p->grouped, text, sizeof text, mode, true);
    std::snprintf(question, sizeof question, GetText(TX_3a_assxmodx), 9 + key, text);
    // The key number goes through the question box to StoreModeKey.
    OpenQuestionBox(page, StoreModeKey, question, "", key, 0, QuestionYesNo);
}

Screen* ScreenPageUpdate(Screen* screen) {
    ScreenPage* p = AsScreenPage(screen);
    if (!screen->alive) {
        SaveConfiguration();
        delete p;
        return nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(GetText(TX_3a_tit_scrn), 6, false);
    const float h = CurrentRowLayout().height;
    static const char* noYes[2];
    noYes[0] = GetText(TX_3a_smlnobrk);
    noYes[1] = GetText(TX_3a_smlysbrk);
    AddFlagRow(screen, GetText(TX_3a_widescrn), -0.75f, &gConfig.screenFlags, 0x4, noYes, nullptr);
    // Windowed and full-screen use have separate bits, and the row in this place edits the one
    // that fits the start setting.
    if (gConfig.startWindowed)
        AddFlagRow(screen, GetText(TX_3a_clipwndo), -0.70f, &gConfig.screenFlags, 0x100, noYes, nullptr);
    else
        AddFlagRow(screen, GetText(TX_3a_clipflsc), -0.70f, &gConfig.screenFlags, 0x200, noYes, nullptr);
    const char* filterTexts[3] = {p->depthTexts[0], p->depthTexts[1], GetText(TX_3a_smallall)};
    for (int f = 0; f < 3; ++f)
        AddControl(screen, -0.65f + 0.1f * float(f), -0.575f, -0.55f + 0.1f * float(f), -0.525f, f + 1,
                   filterTexts[f], 0, 0, KindButton,
                   gConfig.showModes == f + 1 ? &gColours.textSelected : &gColours.textUnselected, SetModeFilter);
    const RowLayout& r = CurrentRowLayout();
    if (p->grouped)
        AddControl(nullptr, -0.35f, -0.575f, r.valueX1, -0.525f, 0, GetText(TX_3h_refre_hz), 0, 0, KindLabel,
                   &gColours.textUnselected, nullptr);
    const AdapterRecord* a = Graphics().GetCurrentAdapter();
    const bool scrolling = p->entryCount > ScreenPageRows;
    // The list ends at -0.35, or at 0.15 when refresh rates need room beside the names; a scroll
    // bar takes 0.025 of that.
    const float right = (p->grouped ? 0.15f : -0.35f) - (scrolling ? 0.025f : 0.0f);
    // In a window no full-screen mode is in use, and -1 matches no mode index.
    const int current = Graphics().DeviceWindowed() ? -1 : gConfig.fullScreenModeIndex;
    int entry = -1, row = 0;
    const DisplayModeRecord* previous = nullptr;
    float groupX = 0;
    int groupFirstRow = -1;
    // Must form runs by the same rule as CountModeGroups, or the scroll position and the entry
    // count would not fit the rows drawn here.
    for (int i = 0; a && i < a->modeCount && row < ScreenPageRows; ++i) {
        const DisplayModeRecord& m = a->modes[i];
        if (!ModeShown(m, gConfig.showModes)) continue;
        const bool sameRun = previous && previous->width == m.width && previous->height == m.height &&
                             previous->is16Bit == m.is16Bit;
        if (!sameRun) {
            ++entry;
            previous = &m;
        }
        // Rows above the scroll position are still counted, and previous is already updated, so
        // later modes of a skipped run stay with it.
        if (entry < p->scroll) continue;
        const int shownRow = entry - p->scroll;
        if (shownRow >= ScreenPageRows) break;
        row = shownRow;
        const float y = -0.5f + h * float(row);
        InterfaceColour* style = i == current ? &gColours.textSelected : &gColours.textUnselected;
        if (!sameRun) {
            FormatModeText(a, p->grouped, p->entryTexts[row], sizeof p->entryTexts[row], i, false);
            AddControl(screen, -0.65f, y, p->grouped ? -0.35f : right, y + h, i + 1, p->entryTexts[row], 0, 0,
                       KindButton, style, SelectDisplayMode);
            groupX = -0.35f;
            // This is an index into the adapter's mode list, not a screen row; the count of
            // further rates starts after it.
            groupFirstRow = i;
        } else if (p->grouped) {
            // The further refresh rates of the run share the space right of the first mode's button.
            int runLength = 0;
            for (int k = groupFirstRow + 1; k < a->modeCount; ++k) {
                const DisplayModeRecord& n = a->modes[k];
                if (!ModeShown(n, gConfig.showModes)) continue;
                if (n.width != m.width || n.height != m.height || n.is16Bit != m.is16Bit) break;
                ++runLength;
            }
            // The further modes share the space equally. A run of four modes has three further
            // ones, so without a scroll bar each gets (0.15 + 0.35) / 3, about 0.167. The count
            // comes out the same for each button of the run, which keeps the widths equal.
            const float width = runLength > 0 ? (right + 0.35f) / float(runLength) : 0.0f;
            AddControl(screen, groupX, y, groupX + width, y + h, int(m.refresh), "%d", i + 1, 0, KindIntButton, style,
                       SelectDisplayMode);
            groupX += width;
        }
    }
    if (scrolling)
        AddScrollBar(screen, -0.65f, right, -0.5f, right + 0.025f, -0.5f + h * ScreenPageRows, &p->scroll,
                     ScreenPageRows, p->entryCount);
    InterfaceColour* note = ClearStackTop() == ClearModeGameView ? &gColours.textSelected : &gColours.textUnselected;
    AddControl(nullptr, 0.2f, -0.575f, 0.95f, -0.525f, 0, GetText(TX_3a_keyshpls), 0, 0, KindLabelLeft, note, nullptr);
    float y = -0.575f + 1.5f * h;
    AddControl(screen, 0.2f, y, 0.3f, y + h, -1, GetText(TX_3a_keytxtf4), 0, 0, KindButton, note, AssignModeKey);
    AddControl(nullptr, 0.32f, y, 0.95f, y + h, 0, GetText(TX_3a_windoful), 0, 0, KindLabelLeft, note, nullptr);
    y += 1.5f * h;
    const TextId keyNames[4] = {TX_3a_resky_f9, TX_3a_reskyf10, TX_3a_reskyf11, TX_3a_reskyf12};
    for (int k = 0; k < 4; ++k, y += h) {
        const int mode = gConfig.presetModeIndex[k];
        p->keyTexts[k][0] = 0;
        FormatModeText(a, p->grouped, p->keyTexts[k], sizeof p->keyTexts[k], mode, true);
        // In a window current is -1, as is a key without a mode, so the test for mode >= 0 keeps
        // empty keys from lighting up.
        AddControl(screen, 0.2f, y, 0.3f, y + h, k, GetText(keyNames[k]), 0, 0, KindButton,
                   mode >= 0 && mode == current ? &gColours.textSelected : note, AssignModeKey);
        AddLatinControl(nullptr, 0.32f, y, 0.95f, y + h, 0, p->keyTexts[k], 0, 0, KindLabelLeft, note, nullptr);
    }
    return screen;
}

}  // namespace

// Mode numbers are the list index plus 1, which leaves 0 for the window. With mode index 4 in use
// full screen the current choice is 5, so a click on 5 does nothing, while 6 requests index 5.
// Clicks are also ignored while a world loads.
void SelectDisplayMode(Screen*, ControlWord, ControlWord modeNumber) {
    const int choice = Graphics().DeviceWindowed() ? 0 : gConfig.fullScreenModeIndex + 1;
    if (modeNumber.Int() == choice || modeNumber.Int() < 1) return;
    if (WorldLoading()) return;
    gMainLoop.fullScreenRequest = modeNumber.Int() - 1;
}

Screen* CreateScreenPage(Screen* parent) {
    auto* p = new ScreenPage();
    InitScreen(&p->head, parent, ScreenPageUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    // The first frame already needs the entry count and the grouping, so they are worked out
    // before the page is shown.
    Recount(p);
    // Made once at opening, unlike the other labels, which are fetched in each frame.
    std::snprintf(p->depthTexts[0], sizeof p->depthTexts[0], "%d %s", 16, GetText(TX_3h_mode_bit));
    std::snprintf(p->depthTexts[1], sizeof p->depthTexts[1], "%d %s", 32, GetText(TX_3h_mode_bit));
    FocusScreen(&p->head);
    return &p->head;
}
