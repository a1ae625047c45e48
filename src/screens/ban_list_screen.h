// The ban list screen ("Ban Editor"), opened from the host panel's "edit bans": every banned user name with the
// time left, buttons to shorten, lengthen and delete each ban, and "add ban" by name. Length edits are saved once
// when the screen closes; a delete or an added ban at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"

constexpr int BansPerPage = 60;

struct BanListScreen {
    Screen head;
    char timeLeft[BansPerPage][24] = {};
    int bansChanged = 0;
    int firstBan = 0;  // a multiple of 60
};

// The time left of a ban started at start (file time) for hours, at now: "%d:%.2d", "1 day %d:%.2d" or
// "%d days %d:%.2d" (days capped at 999); a ban that has passed shows 0:00.
void FormatBanTimeLeft(uint64_t start, int32_t hours, uint64_t now, char* out, size_t size);

Screen* CreateBanListScreen(Screen* parent);
Screen* UpdateBanListScreen(Screen* screen);
// 0 back a page, 1 forward a page.
void BanPage(Screen* screen, ControlWord click, ControlWord direction);
// A right click changes the length by one hour, any other click by 24.
void ShortenBan(Screen* screen, ControlWord click, ControlWord index);
void LengthenBan(Screen* screen, ControlWord click, ControlWord index);
void DeleteBan(Screen* screen, ControlWord click, ControlWord index);
void AskBanName(Screen* screen, ControlWord click, ControlWord value);
