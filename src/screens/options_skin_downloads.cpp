// The skin download rows of the misc options page.
#include "screens/options_skin_downloads.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "net/downloads.h"
#include "race/race.h"
#include "scene/car_model.h"
#include "screens/help_screen.h"
#include "screens/screens_state.h"
#include "vehicle/car.h"
#include "vehicle/skin_files.h"

namespace {

// A negative helmetSkins means the helmets follow the car choice: with helmetSkins -1 and
// autoGetSkins 1 the result is 1.
int HelmetChoice() { return gConfig.helmetSkins < 0 ? gConfig.autoGetSkins : gConfig.helmetSkins; }

// By now the setting already holds 2 while the previous value in c still holds the old one, so a
// refusal can be undone. Setting confirm makes FollowSkinDownloadChoices wait for the answer
// instead of reading the difference as a new choice.
void AskHighResolution(Screen* page, SkinDownloadChoices& c, int which) {
    c.confirm = which;
    SetChildScreen(page, OpenHelpScreen(page, GetText(TX_3g_highresd), "skin_info", HelpQuestion));
}

// A missing skin of a player: not the default, no local file, and no downloaded file in the chosen folder.
void RequestIfMissing(const char* code, const char* skin, int choice) {
    // A null or empty name counts as nothing to fetch, and the default is recognised in any letter
    // case.
    if (!skin || !skin[0] || strcasecmp(skin, "DEFAULT") == 0 || CarSkinFileExists(code, skin)) return;
    // The folder number is one above the choice, so choice 1 looks in folder 2 and choice 2 in
    // folder 3.
    if (FindDownloadedSkinFile(choice + 1, code, skin) > 0) return;
    RequestSkinDownload(code, skin, false, choice == 2, false);
}

}  // namespace

// The old queue of this kind is dropped and the settings applied before anything is requested, so
// the new requests are not thrown away with the old ones. Choice 0 stops after that.
void ApplySkinDownloadChoice(bool helmet) {
    DropQueuedSkins(helmet);
    ApplyDownloadSettings();
    const int choice = helmet ? HelmetChoice() : gConfig.autoGetSkins;
    if (choice == 0) return;
    if (choice == 2) SetHighResAllowed(true);
    if (!gRace) return;
    for (int i = 0; i < gRace->playerCount; ++i) {
        // A slot without a car has no skin names to read, so it is passed over.
        const Car* car = gRace->slots[i].car.get();
        if (!car) continue;
        // Helmets use the fixed code HEL where cars use their car code, which lets both share the
        // same check.
        if (helmet) RequestIfMissing("HEL", car->helmetName, choice);
        else RequestIfMissing(car->code, ChosenSkin(*car), choice);
    }
}

// Takes the current settings as the accepted ones, so the next FollowSkinDownloadChoices sees no
// change.
void NoteSkinDownloadChoices(SkinDownloadChoices& c) {
    c.confirm = 0;
    c.previousCar = gConfig.autoGetSkins;
    c.previousHelmet = gConfig.helmetSkins;
}

// Compares the settings, which the rows write directly, with the last accepted values. One change
// is handled per call, the car first; a helmet change made at the same time is picked up by a
// later call.
void FollowSkinDownloadChoices(Screen* page, SkinDownloadChoices& c) {
    if (c.confirm) {
        // helpConfirmed is read once the question has closed; until then nothing else is looked
        // at.
        if (page->child) return;
        const int which = c.confirm;
        if (gScreens.helpConfirmed) {
            if (which == 1) c.previousCar = gConfig.autoGetSkins;
            else c.previousHelmet = gConfig.helmetSkins;
            ApplySkinDownloadChoice(which == 2);
        } else {
            // Refused: the settings go back to the accepted values, so the next call finds no
            // difference and does not ask again.
            gConfig.autoGetSkins = c.previousCar;
            gConfig.helmetSkins = c.previousHelmet;
        }
        c.confirm = 0;
        return;
    }
    if (gConfig.autoGetSkins != c.previousCar) {
        if (gConfig.autoGetSkins == 2) return AskHighResolution(page, c, 1);
        c.previousCar = gConfig.autoGetSkins;
        ApplySkinDownloadChoice(false);
    } else if (gConfig.helmetSkins != c.previousHelmet) {
        if (gConfig.helmetSkins == 2) return AskHighResolution(page, c, 2);
        c.previousHelmet = gConfig.helmetSkins;
        ApplySkinDownloadChoice(true);
    }
}

float AddSkinDownloadRows(Screen* page, float y, float rowHeight) {
    // Static storage keeps both arrays alive after the return, for rows that go on reading them.
    static const char* car[3];
    static const char* helmet[3];
    // The position in each array is the value of the setting: 1 is 512 for cars but 256 for
    // helmets.
    car[0] = helmet[0] = GetText(TX_3a_smalloff);
    car[1] = "512";
    car[2] = "1024";
    helmet[1] = "256";
    helmet[2] = "512";
    // The row needs a value from 0 to 2, so the inherited choice is written out before the row
    // gets the setting's address.
    if (gConfig.helmetSkins < 0) gConfig.helmetSkins = gConfig.autoGetSkins;
    AddChoiceRow(page, GetText(TX_3g_car_skin), y, &gConfig.autoGetSkins, 3, car, nullptr, nullptr, 0);
    AddChoiceRow(page, GetText(TX_3g_hel_skin), y += rowHeight, &gConfig.helmetSkins, 3, helmet, nullptr, nullptr, 0);
    return y + rowHeight;
}

void AddSkinList(SkinDownloadChoices& c) {
    std::vector<std::string> names;
    QueuedSkinNames(names);
    const bool downloads = !names.empty();
    // The cap matches the number of lines in c.queued, which the loop below fills by index.
    const int count = downloads ? std::min<int>(int(names.size()), MaxListedDownloads)
                                : ListSkinsInMemory(c.skins, MaxSkinsInUse);
    // Long lists shrink to keep within the screen; the title sits just left of the list's first line.
    const float scale = ListRowScale(count), row = 0.05f * scale, left = 0.95f - 0.3f * scale;
    // With scale 1 a row is 0.05 high and the list starts at 0.65; with scale 0.5 these are 0.025
    // and 0.80.
    AddControl(nullptr, left - 0.3f, -0.95f, left - 0.05f, -0.95f + row, 0,
               GetText(downloads ? TX_3g_skin_d_q : TX_3h_skin_use), 0, 0, KindLabelRight, &gColours.textUnselected,
               nullptr);
    float y = -0.95f;
    for (int i = 0; i < count; ++i, y += row) {
        const char* text = c.skins[i].name;
        InterfaceColour* colour = &gColours.textSelected;
        if (downloads) {
            // names ends with this function, so the text is copied into c, cut to 23 characters,
            // for the label to point at.
            std::snprintf(c.queued[i], sizeof c.queued[i], "%s", names[size_t(i)].c_str());
            text = c.queued[i];
        } else if (c.skins[i].useCount != SkinUseCountDefault) {
            colour = &gColours.textUnselected;
        }
        AddControl(nullptr, left, y, 0.95f, y + row, 0, text, 0, 0, KindLabelLeft, colour, nullptr);
    }
}
