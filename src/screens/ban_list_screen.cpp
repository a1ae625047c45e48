// The ban list screen.
#include "screens/ban_list_screen.h"

#include <cstdio>

#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "net/ban_list.h"

namespace {

// Shows the bans page by page and turns clicks on a row into changes of the shared ban table. The
// update rebuilds the controls each frame from the current entries, and a row's table index
// travels with its buttons to the shorten, lengthen and delete callbacks. Length edits just raise
// bansChanged, which the closing branch of the update turns into one save; a delete saves at once
// and lowers the flag again.
constexpr uint64_t BanMinuteTicks = 600000000ull, BanHourTicks = 36000000000ull, BanDayTicks = 864000000000ull;
constexpr char DecreaseGlyph[] = "\x8B", IncreaseGlyph[] = "\x9B";

// Relies on head being the first member of BanListScreen, so both pointers hold the same address;
// keep it first.
BanListScreen* AsBans(Screen* s) { return reinterpret_cast<BanListScreen*>(s); }

// The two low bits must be exactly 2 for the one-hour step: a value of 3 gives 24, as 1 does.
int ClickHours(ControlWord click) { return (click.Int() & 3) == 2 ? 1 : 24; }

// Receives the answer of the text entry opened by AskBanName; an empty name leaves the table and
// the flag alone.
void AddBanByName(Screen* screen, const char* text, int) {
    if (!text || !text[0]) return;
    AddBan(text, 0);
    AsBans(screen)->bansChanged = 0;
}

void DrawBans(BanListScreen* s, uint64_t now) {
    Screen* h = &s->head;
    const auto& bans = BanEntries();
    for (int i = 0; i < BansPerPage && s->firstBan + i < int(bans.size()); ++i) {
        const int index = s->firstBan + i;
        const BanEntry& ban = bans[size_t(index)];
        // Rows 0 to 29 fill the left column and 30 to 59 the right: i = 31 lands at x 0.02, y
        // -0.766.
        const float x = i < 30 ? -0.98f : 0.02f;
        const float y = -0.82f + 0.054f * float(i % 30);
        const float y1 = y + 0.05f;
        // The text is written into the screen's own buffer for this row, since the control is
        // handed a pointer to it.
        FormatBanTimeLeft(ban.start, ban.hours, now, s->timeLeft[i], sizeof s->timeLeft[i]);
        AddLatinControl(nullptr, x, y, x + 0.4f, y1, 0, ban.userName, 0, 0, KindLabelLeft, &gColours.textSelected,
                        nullptr);
        AddLatinControl(h, x + 0.41f, y, x + 0.45f, y1, index, DecreaseGlyph, 0, 0, KindButton, &gColours.buttonCol,
                        ShortenBan);
        AddControl(nullptr, x + 0.46f, y, x + 0.74f, y1, 0, s->timeLeft[i], 0, 0, KindLabel, &gColours.bigText,
                   nullptr);
        AddLatinControl(h, x + 0.75f, y, x + 0.79f, y1, index, IncreaseGlyph, 0, 0, KindButton, &gColours.buttonCol,
                        LengthenBan);
        AddControl(h, x + 0.8f, y, x + 0.9f, y1, index, Translate("del"), 0, 0, KindButton, &gColours.buttonRed,
                   DeleteBan);
    }
    if (int(bans.size()) > BansPerPage) AddPageButtons(h, BanPage);
    AddBackButton(h, 0, CloseScreenCallback, nullptr);
    AddControl(h, 0.6f, 0.88f, 0.98f, 0.96f, 0, Translate("add ban"), 0, 0, KindButton, &gColours.buttonCol,
               AskBanName);
}

}  // namespace

void FormatBanTimeLeft(uint64_t start, int32_t hours, uint64_t now, char* out, size_t size) {
    // Negative hours count as zero; cast to unsigned they would become a huge length.
    const uint64_t end = start + uint64_t(hours < 0 ? 0 : hours) * BanHourTicks;
    // The comparison comes first because the unsigned difference would wrap once the end has
    // passed.
    const uint64_t left = end > now ? end - now : 0;
    // With 49.5 hours left this gives 2 days, 1 hour and 30 minutes, shown as "2 days 1:30".
    uint64_t days = left / BanDayTicks;
    const int hoursLeft = int(left % BanDayTicks / BanHourTicks);
    const int minutes = int(left % BanHourTicks / BanMinuteTicks);
    if (days > 999) days = 999;
    if (days == 0)
        std::snprintf(out, size, "%d:%.2d", hoursLeft, minutes);
    else if (days == 1)
        std::snprintf(out, size, "1 day %d:%.2d", hoursLeft, minutes);
    else
        std::snprintf(out, size, "%d days %d:%.2d", int(days), hoursLeft, minutes);
}

Screen* CreateBanListScreen(Screen* parent) {
    auto* s = new BanListScreen();
    InitScreen(&s->head, parent, UpdateBanListScreen, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    LoadBans();
    FocusScreen(&s->head);
    return &s->head;
}

Screen* UpdateBanListScreen(Screen* screen) {
    BanListScreen* s = AsBans(screen);
    // A dead screen writes pending length edits before it is deleted, and null tells the caller
    // that it is gone.
    if (!screen->alive) {
        if (s->bansChanged) SaveBans();
        delete s;
        return nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(Translate("Ban Editor"), 0, false);
    DrawBans(s, gFileTimeNow());
    return screen;
}

void BanPage(Screen* screen, ControlWord, ControlWord direction) {
    BanListScreen* s = AsBans(screen);
    // Back stops at 0. Forward needs at least one entry on the next page: 60 bans stay on the
    // first, 61 allow firstBan 60.
    if (direction.Int() == 0)
        s->firstBan = s->firstBan <= BansPerPage ? 0 : s->firstBan - BansPerPage;
    else if (s->firstBan + BansPerPage < int(BanEntries().size()))
        s->firstBan += BansPerPage;
}

void ShortenBan(Screen* screen, ControlWord click, ControlWord index) {
    ChangeBanHours(index.Int(), -ClickHours(click));
    AsBans(screen)->bansChanged = 1;
}

void LengthenBan(Screen* screen, ControlWord click, ControlWord index) {
    ChangeBanHours(index.Int(), ClickHours(click));
    AsBans(screen)->bansChanged = 1;
}

void DeleteBan(Screen* screen, ControlWord, ControlWord index) {
    DeleteBanEntry(index.Int());
    SaveBans();
    AsBans(screen)->bansChanged = 0;
}

void AskBanName(Screen* screen, ControlWord, ControlWord) {
    OpenTextEntry(screen, AddBanByName, Translate("Enter user name to ban"), 24, 0, "", 0, EntryKindName, nullptr);
}
