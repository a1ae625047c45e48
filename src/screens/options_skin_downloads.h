// The skin download rows of the misc options page: the car and helmet skin download choices (a high-resolution
// choice asks for confirmation first), what a new choice does to the download queue, and the list of queued
// downloads or the skins in memory at the right of the page.
#pragma once

#include "graphics/builtin_textures.h"
#include "interface/screen.h"

constexpr int MaxListedDownloads = 68;

struct SkinDownloadChoices {
    int confirm = 0;           // 0 none, 1 car skins, 2 helmet skins: a high-resolution choice waits for its answer
    int previousCar = 0;       // "Auto Get Skins " as last accepted
    int previousHelmet = 0;    // "Helmet Skins " as last accepted
    char queued[MaxListedDownloads][24] = {};  // the list's lines while downloads wait
    SkinInMemory skins[MaxSkinsInUse];         // else the skins in memory, oldest first, the default skins last
};

void NoteSkinDownloadChoices(SkinDownloadChoices& c);
// Every frame before the rows: a closed confirmation is answered, and a changed choice takes effect.
void FollowSkinDownloadChoices(Screen* page, SkinDownloadChoices& c);
// The two choice rows from y on, one row height apart; the y after them.
float AddSkinDownloadRows(Screen* page, float y, float rowHeight);
// The right of the page: the queued skin downloads, or else the skins in memory (the default skins in the
// selected colour).
void AddSkinList(SkinDownloadChoices& c);
// A new choice (helmet or car) accepted: the queued downloads of that kind go, the settings are taken, and the
// skins of the race's players that are missing are asked for.
void ApplySkinDownloadChoice(bool helmet);
