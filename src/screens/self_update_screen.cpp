// The update screen.
#include "screens/self_update_screen.h"

#include <cstdio>

#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "net/self_update.h"
#include "screens/mp_rows.h"

namespace {

// Shows an offered program update and drives it from the player's choice through the download to
// the restart. UpdateSelfUpdateScreen is called for each frame and branches on gSelfUpdate.phase,
// while the buttons and keys meet in SelfUpdateAction. DrawChoice and DrawProgress write their
// texts into the screen record. The cast here turns a Screen pointer back into that record, so
// head must stay its first member. The update call that finds the screen no longer alive frees the
// record.
SelfUpdateScreen* AsUpdateScreen(Screen* s) { return reinterpret_cast<SelfUpdateScreen*>(s); }

constexpr MpColumn NameColumn = {-0.9f, -0.45f, -0.43f, 0.55f};

void DrawChoice(SelfUpdateScreen* s) {
    Screen* h = &s->head;
    const SelfUpdate& u = gSelfUpdate;
    float y = -0.75f;
    if (!u.mirrors.empty()) {
        MpTextRow(NameColumn, y, "Download mirror", "Country");
        y += MpRowStep;
        for (size_t i = 0; i < u.mirrors.size(); ++i, y += MpRowStep)
            MpButtonRow(h, NameColumn, y, u.mirrors[i].name, u.mirrors[i].country, int(i), SelfUpdateAction);
        y += MpRowStep;
    }
    uint64_t total = 0;
    // The limit of 25 matches the names array and leaves rows[25] for the total, so a longer list
    // cannot run past either array.
    for (size_t i = 0; i < u.files.size() && i < 25; ++i, y += MpRowStep) {
        const UpdateFile& f = u.files[i];
        // The formatted size and the short name are temporaries that end with their statements, so
        // both are copied into the record.
        std::snprintf(s->rows[i], sizeof s->rows[i], "%s   %s", f.description, FormatFileSize(f.size).c_str());
        std::snprintf(s->names[i], sizeof s->names[i], "%s", ShortUpdateName(f.name).c_str());
        MpTextRow(NameColumn, y, s->names[i], s->rows[i]);
        total += f.size;
    }
    std::snprintf(s->rows[25], sizeof s->rows[25], "%s", FormatFileSize(total).c_str());
    MpTextRow(NameColumn, y, "", s->rows[25]);
    AddControl(h, 0.55f, 0.85f, 0.95f, 0.85f + MpRowHeight, -1, "start download", 0, 0, KindButton,
               &gColours.textSelected, SelfUpdateAction);
}

void DrawProgress(SelfUpdateScreen* s) {
    const SelfUpdate& u = gSelfUpdate;
    const UpdateFile& f = u.files[size_t(u.fileIndex)];
    // A size of 0 gives nothing to divide by. The byte count is widened before the multiplication:
    // 50,000,000 x 100 would not fit in 32 bits.
    if (DownloadSize() > 0)
        std::snprintf(s->progress, sizeof s->progress, "File progress : %d%%", int(uint64_t(DownloadedBytes()) * 100 / DownloadSize()));
    else
        std::snprintf(s->progress, sizeof s->progress, "Connecting...");
    MpText(MpWideColumn, -0.2f, f.name, &gColours.bigText);
    MpText(MpWideColumn, -0.1f, s->progress);
    // Adding 0.5 rounds to the nearest percent: 0.426 becomes 43.1 and prints as 43%.
    std::snprintf(s->overall, sizeof s->overall, "%d%%", int(SelfUpdateProgress() * 100.0f + 0.5f));
    MpText(MpWideColumn, 0.0f, s->overall);
}

}  // namespace

Screen* CreateSelfUpdateScreen(Screen* parent) {
    auto* s = new SelfUpdateScreen();
    InitScreen(&s->head, parent, UpdateSelfUpdateScreen, SelfUpdateScreenKey, DefaultScreenMouse, "multi", 1, 0);
    FocusScreen(&s->head);
    return &s->head;
}

void SelfUpdateAction(Screen* screen, ControlWord, ControlWord value) {
    if (gUpdateReport.state != UpdateReportNone || gSelfUpdate.phase == UpdateReporting) return;  // the report runs
    const int v = value.Int();
    // Cancel is handled before the phase test below, so it also works outside the choosing phase.
    // The screen stays open if the phase is still downloading after the call.
    if (v == -2) {
        CancelSelfUpdate();
        if (gSelfUpdate.phase != UpdateDownloading) CloseScreen(screen);
        return;
    }
    if (gSelfUpdate.phase != UpdateChoosing) return;
    if (const char* error = StartSelfUpdate(v)) {
        ShowMessageBox(screen, error);
        if (gSelfUpdate.phase == UpdateFailed) ResetSelfUpdate();
    }
}

void SelfUpdateScreenKey(Screen* screen, int key) {
    // Enter stands for the start button and passes -1, which names no particular mirror.
    if (key == 13) SelfUpdateAction(screen, 0, -1);
    else if (key == 27 || key == 'Q' || key == 'X' || key == 'q' || key == 'x') SelfUpdateAction(screen, 0, -2);
}

Screen* UpdateSelfUpdateScreen(Screen* screen) {
    SelfUpdateScreen* s = AsUpdateScreen(screen);
    if (!screen->alive) {
        // A restart in progress must keep its state, so that phase alone is not reset when the
        // screen goes.
        if (gSelfUpdate.phase != UpdateRestarting) ResetSelfUpdate();
        delete s;
        return nullptr;
    }
    RunChildScreen(screen);
    // The game list reads the offer's session: once it has ended with the offer incomplete, there is none.
    if (gSelfUpdate.phase == UpdateCollecting && !IsMasterOpen() && !screen->child) {
        ShowMessageBox(screen, "Did not receive automatic update information");
        gUpdateListRequest = ListRequestClose;
        ResetSelfUpdate();
    }
    // Waiting until there is no child lets a message box be read before the screen beneath it
    // closes.
    if (gSelfUpdate.phase == UpdateIdle && !screen->child) {
        CloseScreen(screen);
        return screen;
    }
    // The step comes before the failure test, so a failure it causes can be handled in the same
    // frame.
    if ((gSelfUpdate.phase == UpdateDownloading || gSelfUpdate.phase == UpdateReporting) && !screen->child)
        StepSelfUpdate();
    if (gSelfUpdate.phase == UpdateFailed && !screen->child) {
        // The refusal was shown as a message box; the update ends with it.
        ResetSelfUpdate();
        CloseScreen(screen);
        return screen;
    }
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar("A new update is available", 0, true);
    if (gSelfUpdate.phase == UpdateChoosing) DrawChoice(s);
    else if (gSelfUpdate.phase == UpdateDownloading) DrawProgress(s);
    else if (gSelfUpdate.phase == UpdateReporting || gSelfUpdate.phase == UpdateRestarting)
        MpText(MpWideColumn, -0.1f, "Restarting...");
    else if (gSelfUpdate.phase == UpdateCollecting) MpText(MpWideColumn, -0.1f, "Receiving the update information");
    AddControl(screen, -0.95f, 0.85f, -0.55f, 0.85f + MpRowHeight, -2, "cancel", 0, 0, KindButton,
               &gColours.textSelected, SelfUpdateAction);
    return screen;
}
