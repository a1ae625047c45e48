// The music screen: the radio's channels and tracks with each track's play level per channel, edited in memory;
// "save" writes radio.rad, "undo" reads it again.
#include "screens/music_screen.h"

#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "sound/music_stream.h"
#include "sound/radio_playlist.h"

namespace {

// Shows and edits the radio list held in gRadio. UpdateMusicScreen builds the controls from gRadio
// frame by frame, and a click comes back through a callback with the control's value: an action
// number, a row index, or a track and channel packed into one number. The edits change gRadio
// directly and set the changed flag, which decides whether leaving asks first. The selection
// fields are indices into gRadio, so deleting or reloading rows has to reset them. Screen is the
// first member of MusicScreen, which is what the cast between the two pointers relies on.
MusicScreen* AsMusicScreen(Screen* s) { return reinterpret_cast<MusicScreen*>(s); }

constexpr float MusicLine = 0.06f;
// Also the factor that packs a track and a channel into one button value, so packing and unpacking
// must both use it.
constexpr int MusicChannelLimit = MaxRadioChannels;
constexpr int MusicTrackLimit = MaxRadioTracks;
const char MusicLeftArrow[] = "\x8B", MusicRightArrow[] = "\x9B";
// Indexed by a level of 0 to 3; a higher level would need a longer table and a wider mask where
// the buttons are drawn.
const char* const LevelTexts[4] = {"-", "1", "2", "3"};

// These numbers travel as control values into the function MusicAction. That function hides the
// enum's name, so after it the type can be named only as "enum MusicAction".
enum MusicAction : int {
    ChannelNew = 1, ChannelName, ChannelDelete, TrackNew, TrackName, TrackDelete, PageBack, PageOn, Undo, Save,
    Leave,
};

// The selection is tested again here because the answer comes later than the click. Channel 0 is
// refused, a null text becomes an empty name, and snprintf cuts a long one to fit with its
// terminator.
void ChannelNamed(Screen* screen, const char* text, int) {
    MusicScreen* m = AsMusicScreen(screen);
    if (m->selectedChannel <= 0 || m->selectedChannel >= gRadio.channelCount) return;
    std::snprintf(gRadio.channels[m->selectedChannel], RadioNameBytes, "%s", text ? text : "");
    m->changed = 1;
}

void TrackNamed(Screen* screen, const char* text, int) {
    MusicScreen* m = AsMusicScreen(screen);
    if (m->selectedTrack < 0 || m->selectedTrack >= gRadio.trackCount) return;
    std::snprintf(gRadio.tracks[m->selectedTrack].name, RadioTrackNameBytes, "%s", text ? text : "");
    m->changed = 1;
}

// Deletes the channel that is selected when the answer arrives; the question carries no channel
// number.
void DeleteChannelAnswer(Screen* screen, int, int) { DeleteMusicChannel(AsMusicScreen(screen)); }

void LeaveAnswer(Screen* screen, int, int) { CloseScreen(screen); }

void LeaveMusicScreen(MusicScreen* m) {
    if (m->changed)
        OpenQuestionBox(&m->head, LeaveAnswer, Translate("Exit without saving?"), Translate("Changes may be lost"), 0,
                        0, QuestionYesNo);
    else
        CloseScreen(&m->head);
}

void MusicAction(Screen* screen, ControlWord, ControlWord value) {
    MusicScreen* m = AsMusicScreen(screen);
    switch (value.Int()) {
        case ChannelNew: AddMusicChannel(m); return;
        case ChannelName:
            // ChannelNamed would drop a new name for channel 0 silently, so the player is told
            // before any typing.
            if (m->selectedChannel == 0) {
                ShowMessageBox(screen, Translate("Can't rename the setup channel"));
                return;
            }
            OpenTextEntry(screen, ChannelNamed, Translate("New name of channel"), RadioNameBytes - 1, 0,
                          gRadio.channels[m->selectedChannel], 0, EntryKindText, nullptr);
            return;
        case ChannelDelete:
            if (m->selectedChannel == 0) {
                ShowMessageBox(screen, Translate("Can't delete the setup channel"));
                return;
            }
            OpenQuestionBox(screen, DeleteChannelAnswer, Translate("Delete channel?"),
                            gRadio.channels[m->selectedChannel], 0, 0, QuestionYesNo);
            return;
        case TrackNew: AddMusicTrack(m); return;
        case TrackName:
            // With an empty list the selection is still 0, which names no track; this test catches
            // that.
            if (m->selectedTrack < 0 || m->selectedTrack >= gRadio.trackCount) return;
            OpenTextEntry(screen, TrackNamed, Translate("Select"), RadioTrackNameBytes - 1, 0,
                          gRadio.tracks[m->selectedTrack].name, 0, EntryKindOpenFile,
                          gConfig.musicFileTemplate[0] ? gConfig.musicFileTemplate : "data/ogg/%s.ogg");
            return;
        case TrackDelete: DeleteMusicTrack(m); return;
        case PageBack:
            // Steps by whole pages, so pageStart stays a multiple of 24: 48 goes to 24, then to 0,
            // and stays there.
            m->pageStart = m->pageStart >= MusicPageTracks ? m->pageStart - MusicPageTracks : 0;
            return;
        case PageOn:
            // Moves on only if the next page has a track: from page 0, 24 tracks stay put (24 < 24
            // fails) while 25 tracks move to 24.
            if (m->pageStart + MusicPageTracks < gRadio.trackCount) m->pageStart += MusicPageTracks;
            return;
        case Undo:
            LoadRadioList();
            m->changed = 0;
            // The list read from the file may be shorter than the edited one, so both selections
            // return to the first row.
            m->selectedChannel = 0;
            m->selectedTrack = 0;
            return;
        case Save:
            // The flag is cleared only after a successful write, so leaving after a failed save
            // still asks.
            if (SaveRadioList()) {
                ShowMessageBox(screen, Translate("Saved radio.rad"));
                m->changed = 0;
            } else {
                ShowMessageBox(screen, Translate("Could not write radio.rad"));
            }
            return;
        case Leave: LeaveMusicScreen(m); return;
        default: return;
    }
}

void SelectMusicChannelLine(Screen* screen, ControlWord, ControlWord value) {
    const int c = value.Int();
    if (c >= 0 && c < gRadio.channelCount) AsMusicScreen(screen)->selectedChannel = c;
}

void SelectMusicTrackLine(Screen* screen, ControlWord, ControlWord value) {
    const int t = value.Int();
    if (t >= 0 && t < gRadio.trackCount) AsMusicScreen(screen)->selectedTrack = t;
}

// A level button's value: track x 8 + channel.
void SelectLevelChannel(Screen* screen, ControlWord, ControlWord value) {
    // With 8 channels, value 19 is track 2 (19 / 8) and channel 3 (19 % 8).
    MusicScreen* m = AsMusicScreen(screen);
    m->selectedTrack = value.Int() / MusicChannelLimit;
    m->selectedChannel = value.Int() % MusicChannelLimit;
}

// The lowest bit is the direction and the rest is the packed track and channel. Track 2, channel 3
// packs to 19, so its left arrow carries 38 and its right arrow 39; 39 >> 1 gives 19 again and the
// odd bit means up.
void StepLevelButton(Screen* screen, ControlWord, ControlWord value) {
    MusicScreen* m = AsMusicScreen(screen);
    const int v = value.Int();
    StepTrackLevel(m, (v >> 1) / MusicChannelLimit, (v >> 1) % MusicChannelLimit, (v & 1) != 0);
}

InterfaceColour* Chosen(bool selected) { return selected ? &gColours.textSelected : &gColours.textUnselected; }

}  // namespace

// The screen lives on the heap and is freed by UpdateMusicScreen once it is no longer alive.
Screen* CreateMusicScreen(Screen* parent) {
    auto* m = new MusicScreen();
    InitScreen(&m->head, parent, UpdateMusicScreen, MusicScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    FocusScreen(&m->head);
    return &m->head;
}

Screen* UpdateMusicScreen(Screen* screen) {
    MusicScreen* m = AsMusicScreen(screen);
    // The memory behind both screen and m goes here; the null result tells the caller that the
    // screen is gone.
    if (!screen->alive) {
        delete m;
        return nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(Translate("Channels"), 0, false);
    AddControl(nullptr, -0.65f, -0.75f, -0.35f, -0.69f, 0, Translate("Channels"), 0, 0, KindLabelLeft,
               &gColours.titleGrey, nullptr);
    for (int c = 0; c < gRadio.channelCount && c < MusicChannelLimit; ++c) {
        const float y = -0.69f + MusicLine * float(c);
        AddLatinControl(screen, -0.65f, y, -0.35f, y + MusicLine, c, gRadio.channels[c], 0, 0, KindButton,
                        Chosen(c == m->selectedChannel), SelectMusicChannelLine);
    }
    AddControl(screen, -0.65f, -0.15f, -0.55f, -0.09f, ChannelNew, Translate("new"), 0, 0, KindButton,
               &gColours.textUnselected, MusicAction);
    AddControl(screen, -0.55f, -0.15f, -0.45f, -0.09f, ChannelName, Translate("name"), 0, 0, KindButton,
               &gColours.textUnselected, MusicAction);
    AddControl(screen, -0.45f, -0.15f, -0.35f, -0.09f, ChannelDelete, Translate("del"), 0, 0, KindButton,
               &gColours.buttonRed, MusicAction);
    const int channels = gRadio.channelCount;
    // The table ends at 0.9 and grows to the left: 0.5 for the name, 0.08 per channel and another
    // 0.08 for the two arrows. Three channels give 0.9 - 0.32 - 0.5 = 0.08; eight give -0.32,
    // still right of the channel list, which ends at -0.35.
    const float w = 0.9f - float(channels + 1) * 0.08f - 0.5f;
    AddControl(nullptr, w, -0.95f, 0.9f, -0.89f, 0, Translate("Tracks"), 0, 0, KindLabelLeft, &gColours.titleGrey,
               nullptr);
    for (int line = 0; line < MusicPageTracks; ++line) {
        const int t = m->pageStart + line;
        if (t >= gRadio.trackCount) break;
        const float y = -0.89f + MusicLine * float(line);
        AddLatinControl(screen, w, y, w + 0.5f, y + MusicLine, t, gRadio.tracks[t].name, 0, 0, KindButton,
                        Chosen(t == m->selectedTrack), SelectMusicTrackLine);
        float x = w + 0.5f;
        for (int c = 0; c < channels; ++c) {
            // The mask keeps the index inside the four level texts whatever the stored byte holds.
            const int level = gRadio.tracks[t].weights[c] & 3;
            const bool here = c == m->selectedChannel;
            AddRawTextControl(screen, x, y, x + 0.08f, y + MusicLine, t * MusicChannelLimit + c, LevelTexts[level], 0,
                              0, KindButton, Chosen(here && t == m->selectedTrack), SelectLevelChannel);
            x += 0.08f;
            // The arrows stand in the selected channel's column on each track row, so a level can
            // be stepped without selecting its track first. The extra 0.08 moves the later columns
            // equally in each row.
            if (here) {
                AddLatinControl(screen, x, y, x + 0.04f, y + MusicLine, (t * MusicChannelLimit + c) * 2, MusicLeftArrow,
                                0, 0, KindButton, &gColours.textUnselected, StepLevelButton);
                AddLatinControl(screen, x + 0.04f, y, x + 0.08f, y + MusicLine, (t * MusicChannelLimit + c) * 2 + 1,
                                MusicRightArrow, 0, 0, KindButton, &gColours.textUnselected, StepLevelButton);
                x += 0.08f;
            }
        }
    }
    // The buttons sit below a full page, at -0.89 + 24 x 0.06 = 0.55, and do not move up when the
    // page is short.
    const float bottom = -0.89f + MusicLine * MusicPageTracks, third = (0.9f - w) / 3;
    AddControl(screen, w, bottom, w + third, bottom + MusicLine, TrackNew, Translate("new"), 0, 0, KindButton,
               &gColours.textUnselected, MusicAction);
    AddControl(screen, w + third, bottom, w + 2 * third, bottom + MusicLine, TrackName, Translate("name"), 0, 0,
               KindButton, &gColours.textUnselected, MusicAction);
    AddControl(screen, w + 2 * third, bottom, 0.9f, bottom + MusicLine, TrackDelete, Translate("del"), 0, 0,
               KindButton, &gColours.buttonRed, MusicAction);
    const float centre = (w + 0.9f) * 0.5f;
    AddLatinControl(screen, centre - 0.15f, 0.85f, centre, 0.95f, PageBack, MusicLeftArrow, 0, 0, KindPanelButton,
                    &gColours.bigText, MusicAction);
    AddLatinControl(screen, centre, 0.85f, centre + 0.15f, 0.95f, PageOn, MusicRightArrow, 0, 0, KindPanelButton,
                    &gColours.bigText, MusicAction);
    AddBackButton(screen, Leave, MusicAction, nullptr);
    AddControl(screen, -0.7f, 0.85f, -0.45f, 0.95f, Undo, Translate("undo"), 0, 0, KindPanelButton, &gColours.bigText,
               MusicAction);
    AddControl(screen, -0.4f, 0.85f, -0.15f, 0.95f, Save, Translate("save"), 0, 0, KindPanelButton,
               &gColours.buttonGreen, MusicAction);
    return screen;
}

// Enter (13), escape (27), Q and X take the same way out as the back button, including its
// question.
void MusicScreenKey(Screen* screen, int key) {
    MusicScreen* m = AsMusicScreen(screen);
    switch (key) {
        case 13: case 27: case 'Q': case 'X': LeaveMusicScreen(m); return;
        case 260: MusicAction(screen, 0, PageBack); return;
        case 261: MusicAction(screen, 0, PageOn); return;
        default: DefaultScreenKey(screen, key); return;
    }
}

// The new index is the old count, so the first channel added after the setup channel is named
// "Channel 1". A full list ignores the call.
void AddMusicChannel(MusicScreen* m) {
    if (gRadio.channelCount >= MusicChannelLimit) return;
    const int c = gRadio.channelCount++;
    std::snprintf(gRadio.channels[c], RadioNameBytes, "Channel %d", c);
    // Covers the unused track slots too, so no old level can appear in the new channel.
    for (int t = 0; t < MaxRadioTracks; ++t) gRadio.tracks[t].weights[c] = 0;
    m->selectedChannel = c;
    m->changed = 1;
}

// Fills the gap with the last channel instead of moving the others down: of channels 0 to 4,
// deleting 2 makes channel 4 the new channel 2. The order therefore changes, and levels must move
// together with the name.
void DeleteMusicChannel(MusicScreen* m) {
    const int c = m->selectedChannel, last = gRadio.channelCount - 1;
    if (c <= 0 || c > last) return;
    // When the last channel itself is deleted nothing moves, and memcpy would get the same buffer
    // twice.
    if (c != last) {
        std::memcpy(gRadio.channels[c], gRadio.channels[last], RadioNameBytes);
        for (int t = 0; t < gRadio.trackCount; ++t) gRadio.tracks[t].weights[c] = gRadio.tracks[t].weights[last];
    }
    std::memset(gRadio.channels[last], 0, RadioNameBytes);
    for (int t = 0; t < MaxRadioTracks; ++t) gRadio.tracks[t].weights[last] = 0;
    gRadio.channelCount = last;
    m->selectedChannel = 0;
    m->changed = 1;
}

void AddMusicTrack(MusicScreen* m) {
    if (gRadio.trackCount >= MusicTrackLimit) return;
    const int t = gRadio.trackCount++;
    gRadio.tracks[t] = RadioTrack{};
    std::snprintf(gRadio.tracks[t].name, RadioTrackNameBytes, "Track %d", t);
    m->selectedTrack = t;
    // Turns to the page with the new track: index 50 gives 50 / 24 x 24 = 48.
    m->pageStart = t / MusicPageTracks * MusicPageTracks;
    m->changed = 1;
}

// Uses the same swap with the last track. If that is the deleted one, it is copied onto itself and
// then cleared.
void DeleteMusicTrack(MusicScreen* m) {
    const int t = m->selectedTrack, last = gRadio.trackCount - 1;
    if (last < 0 || t < 0 || t > last) return;
    gRadio.tracks[t] = gRadio.tracks[last];
    gRadio.tracks[last] = RadioTrack{};
    // The last index stops existing, so a playing track with that index is marked as belonging to
    // no list entry.
    if (gMusic.currentTrack == last) gMusic.currentTrack = -1;
    gRadio.trackCount = last;
    m->selectedTrack = 0;
    m->changed = 1;
}

// Levels stop at 0 and 3 and do not wrap round. A step at a limit still moves the selection to
// that cell.
void StepTrackLevel(MusicScreen* m, int track, int channel, bool up) {
    if (track < 0 || track >= gRadio.trackCount || channel < 0 || channel >= gRadio.channelCount) return;
    uint8_t& level = gRadio.tracks[track].weights[channel];
    if (up && level < 3) ++level;
    if (!up && level > 0) --level;
    m->selectedTrack = track;
    m->selectedChannel = channel;
    m->changed = 1;
}
