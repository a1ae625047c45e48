// The replay skins download screen.
#include "screens/skin_download_screen.h"

#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/graphics_subsystem.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "net/downloads.h"
#include "screens/mp_rows.h"
#include "vehicle/skin_files.h"

namespace {

// Asks whether to fetch the skins a replay lacks, queues them and shows their progress. The state
// carries the flow: an answer of yes or always moves it from 0 to 1, the next update queues the
// skins and moves it to 2, and from then on each update follows the downloads until the end flag
// closes the screen. A later update finds the screen no longer alive and frees it. The download
// settings are changed only while the queue is filled, then put back.
SkinDownloadScreen* AsSkinScreen(Screen* s) { return reinterpret_cast<SkinDownloadScreen*>(s); }

void QueueMissingSkins(SkinDownloadScreen* s) {
    // For this step a download choice of "off" counts as "normal": the driver has just asked for these skins.
    const int carChoice = gConfig.autoGetSkins, helmetChoice = gConfig.helmetSkins;
    if (gConfig.autoGetSkins == 0) gConfig.autoGetSkins = 1;
    if (gConfig.helmetSkins == 0) gConfig.helmetSkins = 1;
    for (int i = 0; i < MissingSkinCount(); ++i) {
        char entry[MissingSkinEntrySize];
        std::snprintf(entry, sizeof entry, "%s", MissingSkinAt(i));
        // An entry is a three-character kind, an underscore and a name of at least one character,
        // so anything shorter than five is skipped. Cutting at the underscore turns "HEL_abc" into
        // "HEL" and "abc".
        if (std::strlen(entry) < 5 || entry[3] != '_') continue;
        entry[3] = 0;
        const bool helmet = std::strcmp(entry, "HEL") == 0;
        // A negative helmet setting means "same as the cars"; the raise from 0 to 1 above leaves
        // it negative, so it is resolved here.
        const int choice = helmet ? (gConfig.helmetSkins < 0 ? gConfig.autoGetSkins : gConfig.helmetSkins)
                                  : gConfig.autoGetSkins;
        RequestSkinDownload(entry, entry + 4, false, choice == 2, false);
    }
    gConfig.autoGetSkins = carChoice;
    gConfig.helmetSkins = helmetChoice;
    s->state = 2;
}

void FollowDownloads(SkinDownloadScreen* s) {
    ShowDownloadResumed();
    if (DownloadActive()) {
        // With 5 skins missing and a queue count of 5 this gives 1; when the count has dropped to
        // 3 it gives 3.
        const int position = s->missingCount - DownloadQueueCount() + 1;
        FormatSkinDownloadProgress(s->progress, sizeof s->progress, position, s->missingCount);
        MpText(MpWideColumn, -0.1f, s->progress, &gColours.bigText);
    } else if (DownloadQueueCount() == 0 || DownloadStopMark()) {
        // Reached only with no download active: either the queue ran empty or a stop mark ends the
        // screen with entries still queued.
        s->endFlag = true;
    } else {
        StartNextSkinDownload();
    }
    // Taken after the end check, so the result of the last download is still shown in the update
    // that sets the end flag.
    char text[DownloadResultTextSize];
    if (TakeDownloadResultText(text)) ShowMessageLine(MessageKind::Failure, "%s", text);
}

void DrawQuestion(SkinDownloadScreen* s) {
    Screen* h = &s->head;
    const bool one = s->missingCount == 1;
    MpText(MpWideColumn, -0.4f, GetText(one ? TX_3g_one_notf : TX_3g_sev_notf));
    MpText(MpWideColumn, -0.3f, GetText(one ? TX_3g_one_down : TX_3g_sev_down));
    MpToggleRow(h, MpWideColumn, -0.15f, GetText(TX_3a_windocon), gConfig.windowedLink != 0, 0,
                [](Screen*, ControlWord, ControlWord) { gConfig.windowedLink = !gConfig.windowedLink; });
    MpText(MpWideColumn, -0.05f, GetText(TX_3a_shf4togg));
    const struct {
        TextId text;
        int action;
    } buttons[] = {{TX_3a_small_no, 0}, {TX_3h_smallnev, 2}, {TX_3a_smallyes, 1}, {TX_3h_smallalw, 3}};
    // Four buttons 0.22 wide at a step of 0.26 run from -0.5 to 0.5, centred on the screen.
    float x = -0.5f;
    for (const auto& b : buttons) {
        AddControl(h, x, 0.1f, x + 0.22f, 0.1f + MpRowHeight, b.action, GetText(b.text), 0, 0, KindButton,
                   &gColours.textSelected, SkinDownloadAction);
        x += 0.26f;
    }
}

}  // namespace

Screen* CreateSkinDownloadScreen(Screen* parent) {
    auto* s = new SkinDownloadScreen();
    InitScreen(&s->head, parent, UpdateSkinDownloadScreen, SkinDownloadScreenKey, DefaultScreenMouse, "multi", 1, 0);
    s->missingCount = MissingSkinCount();
    // A mark left from an earlier download would make FollowDownloads end this screen early.
    ClearDownloadStopMark();
    FocusScreen(&s->head);
    // A stored "always" answers yes at once, so the question is never drawn.
    if (gConfig.replaySkins == 2) SkinDownloadAction(&s->head, 0, 1);
    return &s->head;
}

void SkinDownloadAction(Screen* screen, ControlWord, ControlWord action) {
    SkinDownloadScreen* s = AsSkinScreen(screen);
    switch (action.Int()) {
        case 0: CloseScreen(screen); return;
        case 2:
            gConfig.replaySkins = 0;
            CloseScreen(screen);
            return;
        case 3: gConfig.replaySkins = 2; [[fallthrough]];
        case 1:
            // The window is requested only when the device is not windowed yet, and the flag
            // remembers that this screen did it, so closing can undo it.
            if (gConfig.windowedLink && !Graphics().DeviceWindowed()) {
                gMainLoop.windowRequest = true;
                s->switchedToWindow = true;
            }
            s->state = 1;
            return;
        default: return;
    }
}

void SkinDownloadScreenKey(Screen* screen, int key) {
    // Keys answer the question only; once an answer is given they do nothing here.
    if (AsSkinScreen(screen)->state != 0) return;
    if (key == 27 || key == 'N' || key == 'Q' || key == 'X' || key == 'n' || key == 'q' || key == 'x')
        SkinDownloadAction(screen, 0, 0);
    else if (key == 'Y' || key == 'y')
        SkinDownloadAction(screen, 0, 1);
}

Screen* UpdateSkinDownloadScreen(Screen* screen) {
    SkinDownloadScreen* s = AsSkinScreen(screen);
    if (!screen->alive) {
        if (s->switchedToWindow && Graphics().DeviceWindowed()) gMainLoop.fullScreenRequest = gConfig.fullScreenModeIndex;
        delete s;
        return nullptr;
    }
    RunChildScreen(screen);
    // The downloads go on whether or not the frame is drawn.
    if (s->state == 1) QueueMissingSkins(s);
    // FollowDownloads is called on both paths, once per update, because it also starts the next
    // download; without it here the queue would stall while nothing is drawn.
    if (BeginScreenFrame(screen)) {
        if (s->state == 2) FollowDownloads(s);
        if (s->endFlag) CloseScreen(screen);
        return screen;
    }
    if (s->endFlag) {
        CloseScreen(screen);
        return screen;
    }
    AddTitleBar(GetText(TX_3g_re_sk_dl), 0, true);
    if (s->state == 0) DrawQuestion(s);
    else if (s->state == 2) FollowDownloads(s);
    return screen;
}
