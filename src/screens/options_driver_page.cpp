// The driver options page (also the wizard's first page): the driver's name and player file (switch, create,
// rename, delete), the number plate, driving aids and units, the figure and helmet, and in the wizard the
// interface languages.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/car_tables.h"
#include "commands/local_commands.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/immediate_batches.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "platform/system/files.h"
#include "scene/driver_preview.h"
#include "scene/human_system.h"
#include "scene/scene_pass.h"
#include "screens/options_screen.h"

// Runs the driver options screen as a page rebuilt every frame from gProfile and gConfig.
// DriverPageUpdate first stores the page's edited copies in the profile, lets a child dialog run,
// reads the profile back and then lays out the rows. Buttons open text entries, a question box or
// a file chooser, whose answer callbacks change the profile or the player file directly. Callbacks
// that switch to another player end by refreshing the player list and the copies, because stale
// copies would be stored over the new profile on the next frame. CreateDriverPage allocates the
// page, and the update function frees it once the screen is no longer alive.
DriverPage* gDriverPage = nullptr;

namespace {

// The cast holds only while the Screen head sits at the very start of DriverPage; CreateDriverPage
// hands out the address of that head.
DriverPage* AsDriverPage(Screen* s) { return reinterpret_cast<DriverPage*>(s); }

// Room for 23 characters and the terminator. The text entries are limited to DriverNameSize - 1,
// and the "%.23s" in TakeName has to change together with this value.
constexpr int DriverNameSize = 24;

// The rows edit int copies of the profile's bytes; they go back to the profile before each frame's rows.
void ReadProfileFields(DriverPage* p) {
    p->driverPosition = gProfile.driverPosition;
    p->speedDisplay = gProfile.speedDisplay;
    p->pressureDisplay = gProfile.pressureDisplay;
    // Brake help and gear shift are kept per control type, with opposite slot order: control type
    // 1 uses brakeHelp[1] but gearShift[0], the others brakeHelp[0] and gearShift[1].
    // WriteProfileFields must use the same slots.
    p->brakeHelp = gProfile.brakeHelp[gConfig.controlType == 1 ? 1 : 0];
    p->gearShift = gProfile.gearShift[gConfig.controlType == 1 ? 0 : 1];
    std::memcpy(p->plate, gProfile.shortName, 8);
    // The profile's plate is eight bytes without a guaranteed terminator, so a full
    // eight-character plate needs this ninth byte.
    p->plate[8] = 0;
    // clutchField is an index into the same gearShift array, or -1 when the page shows no clutch
    // setting to edit.
    if (p->clutchField >= 0) p->autoClutch = gProfile.gearShift[p->clutchField];
}

// The reverse of ReadProfileFields, except for the plate, which NumberPlateEntered stores by
// itself. The two-way settings are masked to 0 or 1; gearShift is stored whole because its choice
// row has three values.
void WriteProfileFields(const DriverPage* p) {
    gProfile.driverPosition = uint8_t(p->driverPosition & 1);
    gProfile.speedDisplay = uint8_t(p->speedDisplay & 1);
    gProfile.pressureDisplay = uint8_t(p->pressureDisplay & 1);
    gProfile.brakeHelp[gConfig.controlType == 1 ? 1 : 0] = uint8_t(p->brakeHelp & 1);
    gProfile.gearShift[gConfig.controlType == 1 ? 0 : 1] = uint8_t(p->gearShift);
    if (p->clutchField >= 0) gProfile.gearShift[p->clutchField] = uint8_t(p->autoClutch & 1);
}

// Lists the player files other than the current one, so every entry is a player to switch to.
// Reading the fields again matters after a load or reset: otherwise the next WriteProfileFields
// would put the former player's settings into the new profile.
void RefreshPlayerList(DriverPage* p) {
    p->players.Scan("data/misc/*.ply", SortByName, DriverNameSize + 1, nullptr, false, nullptr, true);
    p->players.Remove(gConfig.plyName);
    p->players.firstShown = 0;
    ReadProfileFields(p);
}

// A player name is a plain file name: the profile's path is made from it.
bool UsableName(Screen* page, const char* text) {
    char path[96];
    if (!text || !text[0]) {
        ShowMessageBox(page, GetText(TX_3a_nosvnonm));
        return false;
    }
    // Only the result counts here: a name from which no path can be made gets the same message as
    // an empty one.
    if (!ProfilePath(text, path, sizeof path)) {
        ShowMessageBox(page, GetText(TX_3a_nosvnonm));
        return false;
    }
    return true;
}

// Cuts the name to 23 characters. The text must not point into gConfig.plyName itself, which is
// why callers keep the former name in a buffer of their own.
void TakeName(const char* text) { std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "%.23s", text); }

void AskNewPlayerName(Screen* page, ControlWord, ControlWord) {
    OpenTextEntry(page, NewPlayerNameEntered, GetText(TX_3g_enterply), DriverNameSize - 1, 0, "", 0, EntryKindName,
                  nullptr);
}

void DeleteAnswer(Screen* page, int, int) {
    DriverPage* p = AsDriverPage(page);
    DeletePlayerProfile();
    // With the name empty, SelectPlayerFile skips its save of the outgoing player; otherwise it
    // would write the deleted file again.
    gConfig.plyName[0] = 0;
    if (p->players.count > 0) {
        // The list leaves out the current player, so entry 0 is the first remaining one.
        // SelectPlayerFile also refreshes the list, which the other branch has to do itself.
        SelectPlayerFile(page, 0, 0);
    } else {
        SetPlayerDefaults();
        RefreshPlayerList(p);
    }
    p->profileChanged = 1;
}

void AskDeletePlayer(Screen* page, ControlWord, ControlWord) {
    OpenQuestionBox(page, DeleteAnswer, GetText(TX_3g_dlselply), gConfig.plyName, 0, 0, QuestionYesNo);
}

void NumberPlateEntered(Screen* page, const char* text, int) {
    DriverPage* p = AsDriverPage(page);
    std::snprintf(p->plate, sizeof p->plate, "%s", text ? text : "");
    // Clearing first keeps a shorter plate from ending in the old one's letters: "XY" over
    // "ABCDEFGH" would otherwise read back as "XYCDEFGH". A null text clears the plate.
    std::memset(gProfile.shortName, 0, sizeof gProfile.shortName);
    std::memcpy(gProfile.shortName, p->plate, std::strlen(p->plate));
}

void AskNumberPlate(Screen* page, ControlWord, ControlWord) {
    OpenTextEntry(page, NumberPlateEntered, GetText(TX_3a_numplate), 8, 0, AsDriverPage(page)->plate, 0,
                  EntryKindOneByte, nullptr);
}

void SelectLanguageEntry(Screen* page, ControlWord, ControlWord index) {
    DriverPage* p = AsDriverPage(page);
    const int i = index.Int();
    if (i < 0 || i >= p->languages.count) return;
    const char* name = p->languages.entries[size_t(i)].name;
    SetLanguage(name);
    // English is stored as an empty string, which the language grid reads back as "English".
    CopyFixedText(gConfig.language, strcasecmp(name, "English") == 0 ? "" : name, sizeof gConfig.language);
    SelectTranslationCodepage();
}

// The helmet skins of the skins folders; the chosen file's name without "HEL_" becomes the profile's helmet.
void HelmetChosen(Screen*, const char* name, int) {
    // The prefix is matched without regard to case, and a name with nothing after it is refused:
    // "HEL_Blue" stores "Blue", while "HEL_" changes nothing.
    if (!name || strncasecmp(name, "HEL_", 4) != 0 || !name[4]) return;
    std::snprintf(gProfile.helmetSkin, sizeof gProfile.helmetSkin, "%s", name + 4);
}

void ChooseHelmet(Screen* page, ControlWord, ControlWord) {
    // The jpg pattern is passed along only while localSkinsDds is off; otherwise the second
    // pattern is empty.
    OpenFileChooser(page, HelmetChosen, "data/skins_dds/HEL_*.dds", GetText(TX_3a_sel_skin), 20, nullptr, 0,
                    gConfig.localSkinsDds ? "" : "data/skins/HEL_*.jpg");
}

// The gearbox of the car control code and the profile's automatic-clutch field for it (-1 none).
int GearboxClutchField(int controlCode, const char*& title) {
    // Control code 1 has two clutch fields: 4 when control type 1 has the third shift choice,
    // otherwise 3. Codes 2 to 4 share field 2 and differ only in title. The shift mode comes from
    // the profile, which DriverPageUpdate has brought up to date at the start of the frame.
    switch (controlCode) {
        case 1:
            if (gConfig.controlType == 1 && gProfile.gearShift[0] >= 2) {
                title = GetText(TX_3h_box_hpat);
                return 4;
            }
            title = GetText(TX_3h_seq_hpat);
            return 3;
        case 2: title = GetText(TX_3h_box_bike); return 2;
        case 3: title = GetText(TX_3h_box_sequ); return 2;
        case 4: title = GetText(TX_3h_box_seqi); return 2;
        default: title = GetText(TX_3h_box_semi); return -1;
    }
}

// Steps the profile's driver figure to the next (1) or previous (0) model a driver may have; CTRL and SHIFT held
// allow every model.
void StepHumanModel(Screen*, ControlWord, ControlWord direction) {
    const int count = int(gHumanSystem.figures.size());
    if (count == 0) return;
    std::vector<uint32_t> flags(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) flags[size_t(i)] = gHumanSystem.figures[size_t(i)].flags;
    // Both keys must be down together; StepModelIndex then ignores the driver flag.
    const bool all = gMainWindow.ctrlHeld && gMainWindow.shiftHeld;
    gProfile.appearance = StepModelIndex(flags.data(), count, gProfile.appearance, direction.Int(), all);
}

Screen* DriverPageUpdate(Screen* screen) {
    DriverPage* p = AsDriverPage(screen);
    if (!screen->alive) {
        // The edits go into the profile before anything is sent or saved, so a change made in the
        // last frame still counts.
        WriteProfileFields(p);
        // The others see the new name, plate and driving aids.
        if (gLocalCommandServices.sendPlayerChanges) gLocalCommandServices.sendPlayerChanges();
        gMainLoop.controlFlagsChanged = true;
        if (!p->wizard) SaveConfiguration();
        FreeDriverPreview();
        // The late draw hook is taken out along with the preview, or the race view would go on
        // calling DrawDriverPreview after the page has gone.
        SetSceneLateDraw(nullptr);
        // A newer page may have taken over the pointer already, so it is cleared only if it still
        // names this one.
        if (gDriverPage == p) gDriverPage = nullptr;
        delete p;
        return nullptr;
    }
    // This comes before the child runs, because a dialog's answer may save the profile and must
    // find the latest edits in it. The read after BeginScreenFrame then picks up what the answer
    // changed.
    WriteProfileFields(p);
    RunChildScreen(screen);
    if (screen->child) return screen;
    if (BeginScreenFrame(screen)) return screen;
    ReadProfileFields(p);
    // The figure of the profile's model with its helmet: over the page's background drawn now, over a race drawn
    // by the race view after its scene (asked again every frame while the page shows). A dedicated host draws
    // none and names the figure's kind instead.
    if (gProfile.appearance != p->previewModel) {
        SetupPreviewFigure(gProfile.appearance);
        p->previewModel = gProfile.appearance;
    }
    SetPreviewHelmet(gProfile.helmetSkin);
    const bool preview = gMainLoop.dedicatedMode == DedicatedNone && DriverPreviewReady();
    if (preview && ClearStackTop() != ClearModeGameView)
        DrawDriverPreview();
    else if (preview)
        SetSceneLateDraw(DrawDriverPreview);
    AddTitleBar(GetText(p->wizard ? TX_3a_wlcm_qzt : TX_3a_tit_plyr), 6, false);
    const RowLayout& r = CurrentRowLayout();
    const float h = r.height;
    float y = -0.75f;
    std::snprintf(p->name, sizeof p->name, "%s", gConfig.plyName);
    // The value -1 tells SelectPlayerFile to rename the current player; the list entries pass
    // their index from 0 up.
    AddLabelLatin(screen, GetText(TX_3a_plyrname), y, p->name, -1, SelectPlayerFile);
    y += 1.5f * h;
    // The wizard leaves this block out while there is no other player. On the normal page an empty
    // list still offers a new player, but deleting needs another player to fall back on.
    if (p->players.count > 0 || !p->wizard) {
        AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(TX_3g_otherply), 0, 0, KindLabelLeft,
                   &gColours.textUnselected, nullptr);
        if (p->players.count == 0) {
            AddControl(screen, r.valueX0, y, r.valueX1, y + h, 0, GetText(TX_3g_adnewply), 0, 0, KindButton,
                       &gColours.textUnselected, AskNewPlayerName);
            y += h;
        } else {
            y = p->players.AddControls(screen, SelectPlayerFile, r.valueX0, r.valueX1, y, h, 6, -1);
            const float middle = (r.valueX0 + r.valueX1) * 0.5f;
            AddControl(screen, r.valueX0, y, middle, y + h, 0, GetText(TX_3a_new_butt), 0, 0, KindButton,
                       &gColours.textUnselected, AskNewPlayerName);
            AddControl(screen, middle, y, r.valueX1, y + h, 0, GetText(TX_3a_del_butt), 0, 0, KindButton,
                       &gColours.textUnselected, AskDeletePlayer);
            y += h;
        }
        y += 0.5f * h;
    }
    AddLabelLatin(screen, GetText(TX_3a_numplate), y, p->plate, 0, AskNumberPlate);
    static const char* position[2];
    static const char* speed[2];
    static const char* pressure[2];
    static const char* noYes[2];
    static const char* shift[3];
    // The texts are fetched again each frame, so the rows follow a language just picked in the
    // wizard's grid.
    position[0] = GetText(TX_3a_rght_brk);
    position[1] = GetText(TX_3a_left_brk);
    speed[0] = GetText(TX_3a_brak_mph);
    speed[1] = GetText(TX_3a_brak_kmh);
    pressure[0] = GetText(TX_3a_brak_psi);
    pressure[1] = GetText(TX_3a_brak_bar);
    noYes[0] = GetText(TX_3a_smlnobrk);
    noYes[1] = GetText(TX_3a_smlysbrk);
    shift[0] = GetText(TX_3a_shftauto);
    shift[1] = GetText(TX_3a_shftsequ);
    shift[2] = GetText(TX_3a_shftshft);
    // y is advanced within each call, so it ends on the last row drawn, not below it. The later
    // steps of 1.5 rows therefore leave half a row empty.
    AddToggleRow(screen, GetText(TX_3a_poschoos), y += h, &p->driverPosition, 2, position, nullptr, nullptr);
    AddToggleRow(screen, GetText(TX_3a_speedcho), y += h, &p->speedDisplay, 2, speed, nullptr, nullptr);
    AddToggleRow(screen, GetText(TX_3a_pressure), y += h, &p->pressureDisplay, 2, pressure, nullptr, nullptr);
    if (!p->wizard) {
        y += 1.5f * h;
        AddToggleRow(screen, GetText(TX_3a_hlpbrake), y, &p->brakeHelp, 2, noYes, nullptr, nullptr);
        y += 1.5f * h;
        // The two rows count in opposite ways: in the three-way choice 0 is automatic, in the
        // toggle 1 is. That is why the test for a shifting driver below is != 0 for one and == 0
        // for the other.
        if (gConfig.controlType == 1)
            AddChoiceRow(screen, GetText(TX_3a_shifttyp), y, &p->gearShift, 3, shift, nullptr, nullptr, 0);
        else
            AddToggleRow(screen, GetText(TX_3a_autogear), y, &p->gearShift, 2, noYes, nullptr, nullptr);
        // The automatic clutch of the selected car's gearbox, when the driver shifts.
        const int car = CarIndexFromName(gConfig.selectedCar);
        const bool shifting = gConfig.controlType == 1 ? p->gearShift != 0 : p->gearShift == 0;
        if (car >= 0 && shifting) {
            const char* box = "";
            const int field = GearboxClutchField(CarModels[car].controlCode, box);
            // Another gearbox field (the shift mode changed): its own value is shown.
            if (field != p->clutchField && field >= 0) p->autoClutch = gProfile.gearShift[field];
            p->clutchField = field;
            std::snprintf(p->settingsTitle, sizeof p->settingsTitle, GetText(TX_3g_set_sh_x), box);
            y += 1.5f * h;
            AddControl(nullptr, r.labelX0, y, r.valueX1, y + h, 0, p->settingsTitle, 0, 0, KindLabelLeft,
                       &gColours.titleGrey, nullptr);
            y += h;
            // Without a clutch field there is nothing to edit, so the row shows a fixed yes.
            if (p->clutchField >= 0)
                AddToggleRow(screen, GetText(TX_3a_autoclch), y, &p->autoClutch, 2, noYes, nullptr, nullptr);
            else
                AddTextRow(screen, GetText(TX_3a_autoclch), y, GetText(TX_3a_smlysbrk), nullptr);
        } else {
            // Stops WriteProfileFields from storing a clutch value while no clutch row is shown.
            p->clutchField = -1;
        }
    } else {
        // The language grid: columns of (count - 1) / 3 + 1 rows.
        y += 1.5f * h;
        const int count = p->languages.count;
        // Entries fill a column before the next one starts. Seven languages give (7 - 1) / 3 + 1 =
        // 3 rows, so entry 6 goes to column 2, row 0. With no languages rows is 0, but the loop
        // that divides by it does not run.
        const int rows = count > 0 ? (count - 1) / 3 + 1 : 0;
        const char* current = gConfig.language[0] ? gConfig.language : "English";
        for (int i = 0; i < count; ++i) {
            const float x = -0.65f + 0.35f * float(i / rows);
            const float row = y + (h + 0.01f) * float(i % rows);
            const FileListEntry& e = p->languages.entries[size_t(i)];
            // Holding CTRL and SHIFT shows the entries' file names instead of their display
            // titles.
            const bool both = gMainWindow.ctrlHeld && gMainWindow.shiftHeld;
            AddLatinControl(screen, x, row, x + 0.34f, row + h, i, both ? e.name : e.display, 0, 0, KindButton,
                            strcasecmp(e.name, current) == 0 ? &gColours.textSelected : &gColours.textUnselected,
                            SelectLanguageEntry);
        }
    }
    // The driver figure: its kind when no preview is drawn, then the steps through the selectable models.
    const FigureEntry* figure = GetFigureEntry(gProfile.appearance);
    // An unknown model falls back to the first figure; if that is missing too, the label below
    // shows the text for the other kinds.
    if (!figure) figure = GetFigureEntry(0);
    if (!preview)
        AddControl(screen, 0.5f, 0.42f - 1.5f * h, 0.8f, 0.42f - 0.5f * h, 0,
                   GetText(figure && figure->kind == 1 ? TX_3a_smallwmn : TX_3a_smallman), 0, 0, KindButton,
                   &gColours.textUnselected, StepHumanModel);
    static const char previous[] = "\x8B", next[] = "\x9B";
    // The control's value is the direction given to StepHumanModel: 0 here for previous, 1 on the
    // next button.
    AddRawTextControl(screen, 0.5f, 0.42f, 0.65f, 0.42f + h, 0, previous, 0, 0, KindButton, &gColours.textUnselected,
                      StepHumanModel);
    AddRawTextControl(screen, 0.65f, 0.42f, 0.8f, 0.42f + h, 1, next, 0, 0, KindButton, &gColours.textUnselected,
                      StepHumanModel);
    // The helmet.
    AddLatinControl(screen, 0.5f, 0.42f + 1.5f * h, 0.8f, 0.42f + 2.5f * h, 1,
                    gProfile.helmetSkin[0] ? gProfile.helmetSkin : DefaultHelmetSkin, 0, 0, KindButton,
                    &gColours.textUnselected, ChooseHelmet);
    return screen;
}

void DriverPageKey(Screen* screen, int key) {
    // The wizard's page takes no keys, so the default key handling cannot act on it.
    if (AsDriverPage(screen)->wizard) return;
    DefaultScreenKey(screen, key);
}

}  // namespace

// Walks round the list from index and returns the first other model that is allowed. With four
// models and index 3, stepping forward tries 0, 1 and 2, then meets 3 again and stops.
int StepModelIndex(const uint32_t* flags, int count, int index, int direction, bool all) {
    if (count <= 0) return index;
    // An index outside the list starts at 0. Entry 0 is then the starting point, so it is returned
    // only when no other model qualifies.
    if (index < 0 || index >= count) index = 0;
    int i = index;
    // One pass over the list at most: without another selectable model the index stays.
    for (int n = 0; n < count; ++n) {
        // Adding count - 1 steps back without going negative: from 0 of 4, (0 + 3) % 4 gives 3.
        i = direction ? (i + 1) % count : (i + count - 1) % count;
        if (i == index) break;
        if (all || (flags[i] & HumanDriverModel)) return i;
    }
    return index;
}

// Only the value part is a button with an owner and a callback; the callback receives value as its
// second control word.
void AddLabelLatin(Screen* owner, const char* label, float y, const char* text, int value, ControlCallback callback) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + r.height, 0, label, 0, 0, KindLabelLeft, &gColours.textUnselected,
               nullptr);
    AddLatinControl(owner, r.valueX0, y, r.valueX1, y + r.height, value, text, 0, 0, KindButton, &gColours.textString,
                    callback);
}

Screen* CreateDriverPage(Screen* parent, int wizard) {
    auto* p = new DriverPage();
    InitScreen(&p->head, parent, DriverPageUpdate, DriverPageKey, DefaultScreenMouse, wizard ? "garage" : nullptr, 1,
               0);
    p->wizard = wizard;
    gDriverPage = p;
    RefreshPlayerList(p);
    // Only the wizard shows the language grid, so the folder is scanned once here and just for it.
    if (wizard) {
        p->languages.Scan("data/language/*.txt", SortLanguage, 32, "help", false, nullptr, true);
        p->languages.SetLanguageTitles();
    }
    FocusScreen(&p->head);
    return &p->head;
}

// Serves both the name button, which asks for a new name, and the player list, which switches
// players. A switch saves the outgoing player first and takes the former name back if the load
// fails.
void SelectPlayerFile(Screen* page, ControlWord, ControlWord index) {
    DriverPage* p = AsDriverPage(page);
    const int i = index.Int();
    if (i == -1) {
        char prompt[96];
        std::snprintf(prompt, sizeof prompt, GetText(TX_3g_newnamex), gConfig.plyName);
        OpenTextEntry(page, RenamePlayerEntered, prompt, DriverNameSize - 1, 0, gConfig.plyName, 0, EntryKindName,
                      nullptr);
        return;
    }
    if (i < 0 || i >= p->players.count) return;
    // The page's copies may hold edits newer than the profile, so they are stored before the save.
    WriteProfileFields(p);
    if (gConfig.plyName[0]) SavePlayerProfile(ProfileSave::OnPurpose);
    char previous[DriverNameSize];
    std::snprintf(previous, sizeof previous, "%s", gConfig.plyName);
    // LoadPlayerProfile is given no name, so the new one has to be in gConfig.plyName before the
    // call.
    TakeName(p->players.entries[size_t(i)].name);
    if (LoadPlayerProfile(false)) {
        p->profileChanged = 1;
    } else {
        char path[96] = {};
        ProfilePath(gConfig.plyName, path, sizeof path);
        ShowMessageBoxWithPath(page, "Could not load file", path);
        TakeName(previous);
    }
    // Needed after a failed load as well, since the list and the copies must match whichever
    // player is now current.
    RefreshPlayerList(p);
}

void NewPlayerNameEntered(Screen* page, const char* text, int) {
    DriverPage* p = AsDriverPage(page);
    if (!UsableName(page, text)) return;
    // Checked before anything changes, so a refused name leaves the current player as it was.
    if (PlayerProfileExists(text)) {
        ShowMessageBox(page, GetText(TX_3g_plyexist));
        return;
    }
    WriteProfileFields(p);
    // The order matters: the old player is saved under the old name before the defaults replace
    // the profile, and only then does the new name apply. Taking the name earlier would put the
    // old player's settings into the new file.
    if (gConfig.plyName[0]) SavePlayerProfile(ProfileSave::OnPurpose);
    SetPlayerDefaults();
    TakeName(text);
    SavePlayerProfile(ProfileSave::OnPurpose);
    p->profileChanged = 1;
    RefreshPlayerList(p);
}

void RenamePlayerEntered(Screen* page, const char* text, int) {
    DriverPage* p = AsDriverPage(page);
    if (!UsableName(page, text)) return;
    // A change of letter case alone, such as "anna" to "Anna", is let through; the player's own
    // file would otherwise count as a clash.
    if (strcasecmp(text, gConfig.plyName) != 0 && PlayerProfileExists(text)) {
        ShowMessageBox(page, GetText(TX_3g_plyexist));
        return;
    }
    // The new file is written before the old one goes, so a failed write loses nothing.
    WriteProfileFields(p);
    char previous[DriverNameSize];
    std::snprintf(previous, sizeof previous, "%s", gConfig.plyName);
    TakeName(text);
    if (!SavePlayerProfile(ProfileSave::OnPurpose)) {
        TakeName(previous);
        return;
    }
    // The paths resolve without regard to case: a change of letter case may have rewritten the old file itself.
    if (previous[0] && strcmp(previous, text) != 0) {
        char oldPath[96], newPath[96];
        if (ProfilePath(previous, oldPath, sizeof oldPath) && ProfilePath(text, newPath, sizeof newPath)) {
            const std::string oldFile = platform::ResolvePath(oldPath), newFile = platform::ResolvePath(newPath);
            // If "anna" and "Anna" resolve to one file, removing the old path would delete the
            // profile just saved.
            if (oldFile != newFile) std::remove(oldFile.c_str());
        }
    }
    RefreshPlayerList(p);
}
