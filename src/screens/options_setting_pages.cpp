// The graphics, view, display, game and misc options pages: rows of cfg.txt settings read by the drawing, the
// HUD, the race and the frame loop, and the game page's interface languages.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/immediate_batches.h"
#include "interface/dialogs.h"
#include "graphics/builtin_textures.h"
#include "interface/char_cache.h"
#include "interface/file_list.h"
#include "interface/gauges.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "scene/race_views.h"
#include "scene/screen_layout.h"
#include "scene/view_files.h"
#include "sound/sound_system.h"
#include "screens/options_screen.h"
#include "screens/options_skin_downloads.h"

namespace {

// A page whose rows are built by one function and which saves the configuration when it closes.
struct SettingPage {
    // AsSettingPage casts a Screen pointer straight to a SettingPage pointer, so head has to stay
    // the first member. With another field in front of it, the cast would read the page's fields
    // at the wrong offsets.
    Screen head;
    // Called from SettingPageUpdate on each frame in which the page is drawn. It also identifies
    // the page: the closing code compares it with GameRows and ViewRows to decide what else to
    // store.
    void (*rows)(SettingPage* page) = nullptr;
    void (*sync)(SettingPage* page) = nullptr;  // before each frame's rows and before saving
    FileList languages;  // the game page's
    // The display page's colours as the colour rows edit them, and their labels.
    InterfaceColour colours[8];
    // Decides which way SyncDisplayColours copies: false makes it load the bytes from the
    // configuration, true makes it write them back. It goes to true at the end of the first call
    // and stays so for the life of the page.
    bool coloursRead = false;
    char dashLabels[4][64] = {};
    // The game page's AI names and function-key texts.
    int editSelector = 0;  // 0 AI names, 1 F1 to F8, 2 CTRL +, 3 ALT +
    // Shared by two kinds of row that are not shown together: the AI driver numbers and the
    // function-key names. The key rows use up to twelve entries, so AINameCount must not be lower
    // than 12.
    char labels[AINameCount][32] = {};
    char plates[AINameCount][16] = {};
    int fontMode = 0;      // the game page's list: 0 the languages, 1 the font faces of the code page in use
    int depthSelect = -1;  // the graphics page's: card_cfg.txt's Z-buffer depth choice when the page opened
    // The view page's copies of the car view record's choices, as shown and as the rows edit them.
    int viewBytes[6] = {};
    // The values as last read from the record. ViewSync takes a difference between viewBytes and
    // this array as an edit made on the page, so the two must be filled together whenever the
    // record is read.
    int viewBytesShown[6] = {};
    char viewHeader[128] = {};
    char noCarText[48] = {};
    SkinDownloadChoices skinChoices;  // the misc page's
};
// The order has to match the pointer list in ViewByteField. ViewByteCount is 6, the length of
// viewBytes and viewBytesShown, so another entry needs both arrays enlarged as well.
enum ViewByte : int { ViewDraw, ViewClocks, ViewDriverWheel, ViewMirror, ViewAccel, ViewLook, ViewByteCount };

SettingPage* AsSettingPage(Screen* s) { return reinterpret_cast<SettingPage*>(s); }

void GameRows(SettingPage* page);
void ViewRows(SettingPage* page);

// Runs once a frame for every page here. A closed page is stored and deleted in this function, and
// the null result tells the caller that the pointer it passed is gone; otherwise the same pointer
// comes back.
Screen* SettingPageUpdate(Screen* screen) {
    SettingPage* p = AsSettingPage(screen);
    // The sync runs before the alive test so that an edit from the last frame still reaches the
    // settings or the view record before SaveConfiguration. If it ran after the test, the final
    // change on a closing page would be lost.
    if (p->sync) p->sync(p);
    if (!screen->alive) {
        // AI names and key messages are kept outside gConfig, so SaveConfiguration alone does not
        // cover them and they have their own save calls. The face list is dropped here too,
        // because the page may close while it is showing fonts.
        if (p->rows == GameRows) {
            FreeFontFaceList();
            SaveAINames();
            SaveKeyMessages();
        }
        // The default driver view is one of the control flags the other players see.
        if (p->rows == ViewRows) gMainLoop.controlFlagsChanged = true;
        if (p->rows) SaveConfiguration();
        delete p;
        return nullptr;
    }
    // The child screen runs before this page builds its own controls. When BeginScreenFrame
    // returns true the rows are left out for this frame, but the page stays open and returns
    // itself.
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    p->rows(p);
    return screen;
}

// Allocates the page that SettingPageUpdate later deletes, so callers must not free it. sync is
// still null on return; the creators that need one set it afterwards, together with their own
// fields.
Screen* CreateSettingPage(Screen* parent, void (*rows)(SettingPage*)) {
    auto* p = new SettingPage();
    InitScreen(&p->head, parent, SettingPageUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    p->rows = rows;
    FocusScreen(&p->head);
    return &p->head;
}

// Wraps the four pointers in a struct so that Choices can return them by value, which a plain
// array cannot do. Shorter lists leave the rest null, and the row's count argument must not exceed
// the number of texts given.
struct Texts {
    const char* t[4];
};
Texts Choices(TextId a, TextId b) { return {{GetText(a), GetText(b), nullptr, nullptr}}; }
Texts Choices(TextId a, TextId b, TextId c) { return {{GetText(a), GetText(b), GetText(c), nullptr}}; }
Texts Choices(TextId a, TextId b, TextId c, TextId d) { return {{GetText(a), GetText(b), GetText(c), GetText(d)}}; }

void SetMipFilter(Screen*, ControlWord, ControlWord value) { gConfig.mipFilter = value.Int(); }
// The main loop resets the device when the setting differs from the device's sample count.
void SetAntialiasing(Screen*, ControlWord, ControlWord value) { gConfig.antialiasing = value.Int(); }

// The device's vertex shaders carry the haze, so a change resets the device.
void HazeChanged(Screen*, ControlWord, ControlWord) { Graphics().ApplyDeviceSettings(); }

// Shadows need the stencil operations and texture blending of the card; without them the choice falls back to off.
void ShadowTypeChanged(Screen* page, ControlWord, ControlWord) {
    // The new value is already in gConfig.shadowMode when this runs, so the check works backwards:
    // it puts 0 back if any one of the three capabilities is missing. If the capabilities cannot
    // be read, the choice is left as made.
    DeviceCaps caps;
    if (!Graphics().GetDeviceCaps(caps) || gConfig.shadowMode == 0) return;
    if (!(caps.stencilOps && caps.texOpSelect && caps.texOpModulate)) {
        gConfig.shadowMode = 0;
        ShowMessageBox(page, GetText(TX_3a_crdnoshd));
    }
}

// Full-size textures need the compressed formats; otherwise the textures are read again at the new size.
void TextureOptionChanged(Screen* page, ControlWord, ControlWord) {
    // Serves both the texture size row and the skin format row. halfTexRes 0 means full size, and
    // it needs DXT1 as well as DXT3. With either one missing the value returns to 1 and the
    // function leaves without reloading the textures.
    DeviceCaps caps;
    if (!Graphics().GetDeviceCaps(caps)) return;
    if (gConfig.halfTexRes == 0 && !(caps.dxt1 && caps.dxt3)) {
        gConfig.halfTexRes = 1;
        ShowMessageBox(page, GetText(TX_3g_crdnoftx));
        return;
    }
    StopStreamBuffer();  // the reload takes longer than the music's buffer lasts
    Graphics().ReloadTextures();
}

// Turns a depth choice into its number of bits, so index 2 gives 24. An index outside 0 to 3 gives
// 0, which matches none of the listed depths.
int DepthBits(int index) {
    static const int bits[4] = {15, 16, 24, 32};
    return index >= 0 && index < 4 ? bits[index] : 0;
}

// Stores the index, not the bits, and leaves the running device alone. The message appears if the
// choice differs from the depth in use: index 3 is 32 bits, so on a 24-bit buffer it is shown,
// while index 2 stays silent.
void SetZBufferChoice(Screen* page, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (i < 0 || i > 3) return;
    gCardSelection.depth = i;
    CardChoices card;
    if (Graphics().GetCardChoices(card) && DepthBits(i) != card.depthBitsInUse)
        ShowMessageBox(page, GetText(TX_3e_rsqztzbd));
}

void AdapterChosen(Screen*, int, int index) {
    if (index >= 0 && index < MaxCardAdapters) gCardSelection.adapter = index;
}

// Kept outside GraphicsRows because the adapter menu is opened from a click handler, after the
// rows have been built. GraphicsRows refills it on every call, so the names and the count come
// from the same reading.
CardChoices gShownCard;  // the card as the graphics page last showed it; the adapter menu lists its names

// The adapter button in GraphicsRows passes -1, and other values are ignored. A negative
// gCardSelection.adapter means that no adapter has been picked, so the menu then marks the one in
// use. The name array limits adapterCount to MaxCardAdapters.
void SelectAdapter(Screen* page, ControlWord, ControlWord value) {
    if (value.Int() != -1) return;
    static const char* names[MaxCardAdapters];
    for (int i = 0; i < gShownCard.adapterCount; ++i) names[i] = gShownCard.adapterNames[i];
    const int current = gCardSelection.adapter >= 0 ? gCardSelection.adapter : gShownCard.adapterInUse;
    OpenChoiceMenu(page, AdapterChosen, GetText(TX_3g_seladres), names, gShownCard.adapterCount, current, 0);
}

// A help button in the help column beside a row, on a topic of the help file.
void AddHelpButton(Screen* owner, const char* label, float y, const char* topic) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(owner, r.helpX0, y, r.helpX1, y + r.height, label, 0, topic, 0, KindHelp, &gColours.textUnselected,
               OpenHelpTopic);
}

// The whole page is laid out again on every call, with y as the running row position. Rows that
// depend on the card are left out when it offers nothing for them, and the rows below move up.
void GraphicsRows(SettingPage* page) {
    Screen* s = &page->head;
    AddTitleBar(GetText(TX_3a_tit_grfx), 6, false);
    const float h = CurrentRowLayout().height;
    float y = -0.75f;
    AddFloatSliderRow(s, GetText(TX_3a_usrldval), y, &gConfig.mainLod, 0.4f, 1.0f, nullptr);
    // Here and below, y += h stands inside the argument list. C++ does not fix the order in which
    // arguments are evaluated, so no other argument of such a call may use y.
    AddFloatSliderRow(s, GetText(TX_3a_mirldval), y += h, &gConfig.mirrLod, 0.2f, 0.4f, nullptr);
    AddFloatSliderRow(s, GetText(TX_3a_dstldval), y += h, &gConfig.dustLod, 0.2f, 1.0f, nullptr);
    static Texts noYes, sky, shadow, drawn;
    // The texts are fetched again on each call, so a change of language shows up in the next
    // frame. The structs are static so that the pointer arrays handed to the rows remain valid
    // after this function returns.
    noYes = Choices(TX_3a_small_no, TX_3a_smallyes);
    sky = Choices(TX_3a_smalloff, TX_3h_smallb16, TX_3h_smallb32);
    shadow = Choices(TX_3a_smalloff, TX_3a_optlores, TX_3a_opthires);
    drawn = Choices(TX_3g_plus_mir, TX_3g_opt_main, TX_3a_smalloff);
    y += 1.5f * h;
    AddChoiceRow(s, GetText(TX_3e_hazetext), y, &gConfig.hazeEffect, 2, noYes.t, HazeChanged, nullptr, 0);
    AddChoiceRow(s, GetText(TX_3g_draw_sky), y += h, &gConfig.skyRes, 3, sky.t, nullptr, nullptr, 0);
    AddChoiceRow(s, GetText(TX_3a_shtypopt), y += h, &gConfig.shadowMode, 3, shadow.t, ShadowTypeChanged, nullptr,
                 0);
    // The three settings beginning with "no" share one list that runs from most drawn to off, so 0
    // is the fullest choice and 2 switches the item off.
    AddChoiceRow(s, GetText(TX_3g_treesopt), y += h, &gConfig.noTrees, 3, drawn.t, nullptr, nullptr, 1);
    AddChoiceRow(s, GetText(TX_3g_flagsopt), y += h, &gConfig.noFlags, 3, drawn.t, nullptr, nullptr, 1);
    AddChoiceRow(s, GetText(TX_3g_rubbropt), y += h, &gConfig.noRubber, 3, drawn.t, nullptr, nullptr, 1);
    y += 1.5f * h;
    const RowLayout& r = CurrentRowLayout();
    // A reference, so whatever is filled in here is also what SelectAdapter reads later. If the
    // card cannot be queried, the record is reset to defaults instead of keeping the figures of an
    // earlier frame.
    CardChoices& card = gShownCard;
    const bool cardKnown = Graphics().GetCardChoices(card);
    if (!cardKnown) card = CardChoices{};
    static const char* noneText[1];
    noneText[0] = GetText(TX_3a_smalnone);
    // The "none" choice takes the first third of the value column, and the card's levels share the
    // other two thirds equally. With four sample counts, each button is a sixth of the column
    // wide.
    const float third = (r.valueX1 - r.valueX0) / 3;
    // Antialiasing: "none", then the sample counts the card can do in this mode.
    if (card.multisampleCount > 0) {
        AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(TX_3h_fsaa_txt), 0, 0, KindLabelLeft,
                   &gColours.textUnselected, nullptr);
        AddControl(s, r.valueX0, y, r.valueX0 + third, y + h, &gConfig.antialiasing, noneText, 0, nullptr, KindChoice,
                   gConfig.antialiasing == 0 ? &gColours.textSelected : &gColours.textUnselected, SetChoiceValue);
        const float w = (r.valueX1 - r.valueX0 - third) / float(card.multisampleCount);
        for (int i = 0; i < card.multisampleCount; ++i) {
            // The sample count is both the number printed on the button and the value
            // SetAntialiasing stores, so the setting holds the count itself and not a position in
            // the list.
            const int type = card.multisampleTypes[i];
            const float x0 = r.valueX0 + third + w * float(i);
            AddControl(s, x0, y, x0 + w, y + h, type, "%dx", type, 0, KindIntButton,
                       gConfig.antialiasing == type ? &gColours.textSelected : &gColours.textUnselected,
                       SetAntialiasing);
        }
        y += 1.5f * h;
    }
    // Texture filtering: "none", then the anisotropy levels the card can do.
    DeviceCaps caps;
    // If the capabilities cannot be read, 16 is assumed, which offers the full set of five levels.
    const int maxAnisotropy = Graphics().GetDeviceCaps(caps) ? caps.maxAnisotropy : 16;
    const int levels = MipFilterLevels(maxAnisotropy);
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(TX_3h_mip_type), 0, 0, KindLabelLeft,
               &gColours.textUnselected, nullptr);
    AddControl(s, r.valueX0, y, r.valueX0 + third, y + h, &gConfig.mipFilter, noneText, 0, nullptr, KindChoice,
               gConfig.mipFilter == 0 ? &gColours.textSelected : &gColours.textUnselected, SetChoiceValue);
    const float width = (r.valueX1 - r.valueX0 - third) / float(levels);
    for (int i = 0; i < levels; ++i) {
        // Levels double from 1: five levels give 1x, 2x, 4x, 8x and 16x. The power itself is
        // stored in gConfig.mipFilter, so 0 stays free for "none".
        const int level = 1 << i;
        const float x0 = r.valueX0 + third + width * float(i);
        AddControl(s, x0, y, x0 + width, y + h, level, "%dx", level, 0, KindIntButton,
                   gConfig.mipFilter == level ? &gColours.textSelected : &gColours.textUnselected, SetMipFilter);
    }
    AddHelpButton(s, GetText(TX_3h_mip_type), y, "tex_filter");
    AddFloatSliderRow(s, GetText(TX_3h_mipbias0), y += h, &gConfig.mip0, -1.5f, 0, nullptr);
    AddHelpButton(s, GetText(TX_3h_mipbias0), y, "mip_bias");
    AddFloatSliderRow(s, GetText(TX_3h_mipbias1), y += h, &gConfig.mip1, -3, 0, nullptr);
    AddFloatSliderRow(s, GetText(TX_3h_mipbias2), y += h, &gConfig.mip2, -4.5f, 0, nullptr);
    AddFloatSliderRow(s, GetText(TX_3h_mipbias3), y += h, &gConfig.mip3, -6, 0, nullptr);
    y += 1.5f * h;
    // The textures are read again at once; the skins take their format when they are next loaded.
    static Texts resolution, skins;
    resolution = Choices(TX_3a_opthires, TX_3a_optlores);
    skins = Choices(TX_3g_optsfull, TX_3g_optcompr);
    AddChoiceRow(s, GetText(TX_3h_text_res), y, &gConfig.halfTexRes, 2, resolution.t, TextureOptionChanged, nullptr,
                 1);
    static char memory[64];
    // The format string is a translated text, so each language has to keep a conversion that fits
    // the type returned by TextureMegabytes. A longer text is cut at 63 characters.
    std::snprintf(memory, sizeof memory, GetText(TX_3g_texmemmb), Graphics().TextureMegabytes());
    AddControl(nullptr, r.helpX0, y, 0.95f, y + h, 0, memory, 0, 0, KindLabelLeft,
               ClearStackTop() == ClearModeGameView ? &gColours.textSelected : &gColours.textUnselected, nullptr);
    AddChoiceRow(s, GetText(TX_3g_carskins), y += h, &gConfig.localSkinsDds, 2, skins.t, TextureOptionChanged,
                 "comp_full", 1);
    // The adapter and the Z-buffer depth of the next start.
    y += 2 * h;
    if (card.adapterCount == 1) {
        AddLatinControl(nullptr, r.labelX0, y, r.valueX1, y + h, 0, card.adapterNames[0], 0, 0, KindLabelLeft,
                        &gColours.titleGrey, nullptr);
    } else if (card.adapterCount > 1) {
        AddControl(nullptr, r.labelX0, y, r.labelX0 + 0.2f, y + h, 0, GetText(TX_3g_gadapter), 0, 0, KindLabelLeft,
                   &gColours.textUnselected, nullptr);
        // The button carries -1, the value SelectAdapter waits for. Its caption is the adapter in
        // use, so a new pick in the menu does not change this text while the old adapter is still
        // running.
        AddLatinControl(s, r.labelX0 + 0.2f, y, r.valueX1, y + h, -1, card.adapterNames[card.adapterInUse], 0, 0,
                        KindButton, &gColours.textUnselected, SelectAdapter);
    }
    // The remaining rows describe the card's vertex shading and depth buffers. Without a card
    // reading, the reset record would show made-up answers, so the page ends here.
    if (!cardKnown) return;
    if (!card.hardwareVertexShading) {
        y += h;
        AddControl(nullptr, r.labelX0, y, r.valueX1, y + h, 0, GetText(TX_3h_hvsnotav), 0, 0, KindLabelLeft,
                   &gColours.textUnselected, nullptr);
    }
    y += h;
    static char depthLabel[64];
    std::snprintf(depthLabel, sizeof depthLabel, GetText(TX_3e_zbdopt_d), card.depthBitsInUse);
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, depthLabel, 0, 0, KindLabelLeft, &gColours.textUnselected,
               nullptr);
    // A gCardSelection.depth below -1 means that no depth has been chosen since the start, and the
    // value read from the card configuration is marked. From -1 upwards the selection itself
    // counts, and -1 marks no button because i starts at 0.
    const int chosen = gCardSelection.depth >= -1 ? gCardSelection.depth : page->depthSelect;
    const float quarter = (r.valueX1 - r.valueX0) / 4;
    for (int i = 0; i < 4; ++i) {
        const float x0 = r.valueX0 + quarter * float(i);
        // A depth the card cannot do is still drawn, so the four columns keep their places, but it
        // gets no owner, no handler and the unavailable colour. The button prints the bits and
        // passes the index i.
        const bool usable = card.depthAvailable[i];
        AddControl(usable ? s : nullptr, x0, y, x0 + quarter, y + h, DepthBits(i), "%d", i, 0, KindIntButton,
                   !usable ? &gColours.textUnavailable
                           : chosen == i ? &gColours.textSelected : &gColours.textUnselected,
                   usable ? SetZBufferChoice : nullptr);
    }
}

// The byte fields of the car view record that the view page edits as choices.
uint8_t* ViewByteField(int i) {
    CarViewSettings& v = gCarViews;
    uint8_t* fields[ViewByteCount] = {&v.customDraw,  &v.clocksMode,        &v.driverAndWheel,
                                      &v.mirrorMode, &v.accelerationShift, &v.lookFunction};
    // There is no range check, so i must be a ViewByte below ViewByteCount. The pointer leads into
    // the global record, and a write through it changes the current car's views at once.
    return fields[i];
}

// A choice the page changed goes into the car view record (marked changed for its view file); then the page takes
// the record's values, which a car change may have replaced.
void ViewSync(SettingPage* page) {
    for (int i = 0; i < ViewByteCount; ++i) {
        // An unchanged value is skipped so that a stale copy cannot overwrite the record. Suppose
        // the page shows 0 and the user picks 2: 2 is written. If instead a car change put 1 in
        // the record, both copies are still 0, nothing is written, and the loop below picks up the
        // 1.
        if (page->viewBytes[i] == page->viewBytesShown[i]) continue;
        *ViewByteField(i) = uint8_t(page->viewBytes[i]);
        gCarViews.changed = 1;
    }
    for (int i = 0; i < ViewByteCount; ++i) page->viewBytes[i] = page->viewBytesShown[i] = *ViewByteField(i);
}

// The sliders edit the floats of gCarViews in place, so there is nothing to copy, but the record
// must still be marked as changed. The byte choices are marked a second time by ViewSync when it
// stores them.
void ViewChanged(Screen*, ControlWord, ControlWord) { gCarViews.changed = 1; }

// A look function of the mouse, chosen or left, switches mouse look: the layout editor's camera re-aligns.
void LookFunctionChanged(Screen* s, ControlWord a, ControlWord b) {
    ViewChanged(s, a, b);
    if (gRaceServices.editorCameraReset) gRaceServices.editorCameraReset();
}

void ClocksChanged(Screen*, ControlWord, ControlWord) {
    InitDashboardDials();
    gCarViews.changed = 1;
}

// In a race the session changes to the default driver view; in the menus it becomes the view the page shows.
void DefaultViewChanged(Screen*, ControlWord, ControlWord) {
    if (gSession) {
        if (gSessionKeys.selectDriverView) gSessionKeys.selectDriverView();
    } else {
        gGame.viewType = gConfig.driverPosView ? ViewCustom : ViewDriver;
    }
}

// The viewed car's eye in car axes, its sign by the driver's side; false without a viewed car.
bool ViewedEyeX(float& x) {
    // Each link is tested because the page can also be open without a race, and the head point
    // service may not be set. On failure x keeps its old value, so callers must test the result
    // before using it.
    if (!gSession || !gSession->viewedCar || !gRaceViewServices.driverHeadPoint) return false;
    FloatVec3 head;
    if (!gRaceViewServices.driverHeadPoint(*gSession->viewedCar, false, head)) return false;
    x = head.x;
    return true;
}

// One handler for the buttons beside the rows, told apart by value: 1 zeroes the custom position
// and angles, 2 moves the custom view to the driver's eye, 3 turns on the acceleration shift, 4
// zeroes the in-car offsets. Leaving by return skips the changed mark.
void ViewButton(Screen*, ControlWord, ControlWord value) {
    CarViewSettings& v = gCarViews;
    switch (value.Int()) {
        case 1:
            v.customRotate = v.customPitch = 0;
            for (float& o : v.customOffset) o = 0;
            break;
        case 2: {
            float eye = 0;
            // The eye is fetched before anything is written, so if the viewed car has gone since
            // the button was drawn, the custom view stays as it was and is not marked as changed.
            if (!ViewedEyeX(eye)) return;
            v.customRotate = v.customPitch = 0;
            v.customOffset[0] = eye;
            v.customOffset[1] = v.customOffset[2] = 0;
            break;
        }
        // Writes to the record and not to the page's copy. This works because the two page copies
        // still agree: the next ViewSync sees no edit to store and then reads the 1 back into
        // both.
        case 3: v.accelerationShift = 1; break;
        case 4:
            for (float& o : v.inCarOffset) o = 0;
            break;
        default: return;
    }
    v.changed = 1;
}

bool AllZero(const float* values, int n) {
    for (int i = 0; i < n; ++i)
        if (values[i] != 0) return false;
    return true;
}

// A button beside an offset row, at the right of the value column.
void AddViewButton(Screen* s, float y, TextId text, int value, bool selected) {
    const RowLayout& r = CurrentRowLayout();
    AddControl(s, r.valueX1 + 0.05f, y, r.valueX1 + 0.35f, y + r.height, value, GetText(text), 0, 0, KindButton,
               selected ? &gColours.textSelected : &gColours.textUnselected, ViewButton);
}

// y is a reference, and in both branches it ends one row below the fourth row, where the caller
// goes on. The four amounts are shared gConfig settings; what belongs to the car's custom view is
// the switch that turns the shift on.
void AddAccelerationRows(SettingPage* page, float& y, bool custom) {
    Screen* s = &page->head;
    const float h = CurrentRowLayout().height;
    const TextId labels[4] = {TX_3a_tlt1gdeg, TX_3a_shiftlat, TX_3a_shiftfwd, TX_3a_shiftvrt};
    float* values[4] = {&gConfig.tiltDpg, &gConfig.lspg, &gConfig.fspg, &gConfig.vspg};
    const float maxima[4] = {3, 0.1f, 0.1f, 0.1f};
    if (custom && !gCarViews.accelerationShift) {
        // The shift is off for this view: each row offers to turn it on.
        static char labelTexts[4][64];
        for (int i = 0; i < 4; ++i, y += h) {
            // The translated label holds a conversion for the slider's value, which a button row
            // does not fill in. The text is therefore copied and cut at the first percent sign,
            // with a colon put there. With the sign at index 10, 54 of the 64 bytes remain for the
            // colon and its terminator.
            std::snprintf(labelTexts[i], sizeof labelTexts[i], "%s", GetText(labels[i]));
            // The label without its value.
            if (char* f = std::strchr(labelTexts[i], '%')) std::snprintf(f, size_t(labelTexts[i] + 64 - f), ":");
            AddValueButtonRow(s, labelTexts[i], y, GetText(TX_3a_smlofbrk), 3, ViewButton, nullptr);
        }
        return;
    }
    for (int i = 0; i < 4; ++i, y += h) AddFloatSliderRow(s, GetText(labels[i]), y, values[i], 0, maxima[i], nullptr);
}

void AddLookRows(SettingPage* page, float& y, bool custom) {
    Screen* s = &page->head;
    const RowLayout& r = CurrentRowLayout();
    const float h = r.height;
    static Texts look, smooth;
    look = Choices(TX_3a_lookaxis, TX_3a_lookstee, TX_3a_lookms_x, TX_3a_lookmsxy);
    smooth = Choices(TX_3g_l_smooth, TX_3g_l_instan);
    // The in-car view uses the general setting, while the custom view uses the page's copy of the
    // car record, which ViewSync stores on the next frame. The sensitivity, reduction and
    // smoothing settings below are common to both views.
    int* function = custom ? &page->viewBytes[ViewLook] : &gConfig.steerLook;
    AddChoiceRow(s, GetText(TX_3a_lookfunc), y, function, 4, look.t, LookFunctionChanged, nullptr, 0);
    if (*function >= 2)
        AddControl(nullptr, r.helpX0, y, 1.0f, y + h, 0, GetText(TX_3h_mslookav), 0, 0, KindLabelLeft,
                   ClearStackTop() == ClearModeGameView ? &gColours.textSelected : &gColours.textUnselected, nullptr);
    // The number of rows follows the function chosen: 0 gives two rows, 1 adds the sensitivity,
    // and 2 or 3 add the reduction as well, four in all. Unlike AddAccelerationRows, this function
    // leaves y on its last row, not below it.
    if (*function != 0)
        AddFloatSliderRow(s, GetText(TX_3a_looksens), y += h, &gConfig.steerLookAmount, 0, 2, nullptr);
    if (*function >= 2)
        AddFloatSliderRow(s, GetText(TX_3a_lookcred), y += h, &gConfig.steerLookReduce, 0, 1, nullptr);
    AddChoiceRow(s, GetText(TX_3a_btnlooko), y += h, &gConfig.instantLook, 2, smooth.t, nullptr, nullptr, 0);
}

void InCarViewRows(SettingPage* page, float y) {
    Screen* s = &page->head;
    const float h = CurrentRowLayout().height;
    CarViewSettings& v = gCarViews;
    // Without a loaded car view record, the rows that edit gCarViews are left out, while those
    // that edit gConfig are still shown. The mirror and clock modes here are general settings, so
    // they remain available without a car.
    const bool views = HasCarViews();
    static Texts yesNo, clocks, driverWheel;
    yesNo = Choices(TX_3a_smallyes, TX_3a_small_no);
    clocks = Choices(TX_3a_smalloff, TX_3a_smalreal, TX_3a_smalvrtl, TX_3a_smallall);
    driverWheel = Choices(TX_3a_ishwdywy, TX_3a_ishwdnwy, TX_3a_ishwdnwn);
    BuildViewOptions(s, y, true);
    y += 0.5f * h;
    if (views) {
        AddFloatSliderRow(s, GetText(TX_3a_pitchviw), y, &v.inCarPitch, -45, 45, ViewChanged);
        AddFloatSliderRow(s, GetText(TX_3b_rotatviw), y += h, &v.inCarRotate, -45, 45, ViewChanged);
        AddFloatSliderRow(s, GetText(TX_3b_cvwxoffs), y += h, &v.inCarOffset[0], -0.05f, 0.05f, ViewChanged);
        AddViewButton(s, y, TX_3g_c_defaul, 4, AllZero(v.inCarOffset, 3));
        AddFloatSliderRow(s, GetText(TX_3b_cvwyoffs), y += h, &v.inCarOffset[1], 0, 0.2f, ViewChanged);
        AddFloatSliderRow(s, GetText(TX_3b_cvwzoffs), y += h, &v.inCarOffset[2], -0.05f, 0.05f, ViewChanged);
        y += 1.5f * h;
    }
    // The setting disables the animation: "yes" is 0, "no" 1.
    AddChoiceRow(s, GetText(TX_3a_moveanim), y, &gConfig.disableAnimView, 2, yesNo.t, nullptr, nullptr, 0);
    y += 1.5f * h;
    if (views) {
        AddFloatSliderRow(s, GetText(TX_3g_mirror_x), y, &v.inCarMirrorLateral, 0, 0.4f, ViewChanged);
        AddFloatSliderRow(s, GetText(TX_3g_mirror_z), y += h, &v.inCarMirrorVertical, -0.02f, 0.1f, ViewChanged);
        y += h;
    }
    AddToggleRow(s, GetText(TX_3a_drawdrwh), y, &gConfig.internalShow, 3, driverWheel.t, nullptr, nullptr);
    AddChoiceRow(s, GetText(TX_3a_mirrmode), y += h, &gConfig.mirrorInternal, 4, clocks.t, ClocksChanged, nullptr, 0);
    AddChoiceRow(s, GetText(TX_3a_clokmode), y += h, &gConfig.clocksInternal, 4, clocks.t, ClocksChanged, nullptr, 0);
    y += 1.5f * h;
    AddControl(nullptr, CurrentRowLayout().labelX0, y, CurrentRowLayout().valueX1, y + h, 0, GetText(TX_3g_accelmov), 0,
               0, KindLabelLeft, &gColours.titleGrey, nullptr);
    y += h;
    AddAccelerationRows(page, y, false);
    y += 0.5f * h;
    AddLookRows(page, y, false);
}

void CustomViewRows(SettingPage* page, float y) {
    Screen* s = &page->head;
    const float h = CurrentRowLayout().height;
    CarViewSettings& v = gCarViews;
    // Unlike the in-car rows, nearly everything here belongs to the car's own record, so without
    // one a single bracketed note takes the place of the rows. The text lives in the page, so its
    // buffer outlasts this call.
    if (!HasCarViews()) {
        std::snprintf(page->noCarText, sizeof page->noCarText, "[%s]", GetText(TX_3a_nocarsel));
        AddControl(nullptr, CurrentRowLayout().labelX0, y, CurrentRowLayout().valueX1, y + h, 0, page->noCarText, 0, 0,
                   KindLabelLeft, &gColours.textUnselected, nullptr);
        return;
    }
    static Texts noYes, clocks, driverWheel, draw;
    noYes = Choices(TX_3a_small_no, TX_3a_smallyes);
    clocks = Choices(TX_3a_smalloff, TX_3a_smalreal, TX_3a_smalvrtl, TX_3a_smallall);
    driverWheel = Choices(TX_3a_ishwdywy, TX_3a_ishwdnwy, TX_3a_ishwdnwn);
    draw = Choices(TX_3b_cvsnthng, TX_3b_cvswheel, TX_3g_cvsdbody);
    BuildViewOptions(s, y, true);
    y += 0.5f * h;
    float eye = 0;
    // Asked once for the whole frame. The centre and eye buttons appear only while a car is being
    // viewed, and the same eye value decides whether the eye button is marked as already applied.
    const bool viewed = ViewedEyeX(eye);
    AddFloatSliderRow(s, GetText(TX_3a_pitchviw), y, &v.customPitch, -45, 45, ViewChanged);
    AddFloatSliderRow(s, GetText(TX_3b_rotatviw), y += h, &v.customRotate, -180, 180, ViewChanged);
    AddFloatSliderRow(s, GetText(TX_3b_cvwxoffs), y += h, &v.customOffset[0], -2, 2, ViewChanged);
    if (viewed)
        AddViewButton(s, y, TX_3g_c_centre, 1,
                      AllZero(v.customOffset, 3) && v.customPitch == 0 && v.customRotate == 0);
    AddFloatSliderRow(s, GetText(TX_3b_cvwyoffs), y += h, &v.customOffset[1], -3, 3, ViewChanged);
    // The floats are compared exactly, which works because ViewButton stores the very value
    // ViewedEyeX returned. If the eye moves afterwards, the button loses its mark although the
    // offset has not changed.
    if (viewed)
        AddViewButton(s, y, TX_3g_c_eyepos, 2,
                      v.customOffset[1] == 0 && v.customOffset[2] == 0 && v.customOffset[0] == eye);
    AddFloatSliderRow(s, GetText(TX_3b_cvwzoffs), y += h, &v.customOffset[2], -0.6f, 0.6f, ViewChanged);
    y += 1.5f * h;
    AddChoiceRow(s, GetText(TX_3g_cvw_main), y, &page->viewBytes[ViewDraw], 3, draw.t, ViewChanged, nullptr, 0);
    y += 1.5f * h;
    if (page->viewBytes[ViewDraw] == 2) {
        AddFloatSliderRow(s, GetText(TX_3g_mirror_x), y, &v.customMirrorLateral, 0, 0.4f, ViewChanged);
        AddFloatSliderRow(s, GetText(TX_3g_mirror_z), y += h, &v.customMirrorVertical, 0, 0.1f, ViewChanged);
        AddToggleRow(s, GetText(TX_3a_drawdrwh), y += h, &page->viewBytes[ViewDriverWheel], 3, driverWheel.t,
                     ViewChanged, nullptr);
    } else {
        // The three rows of the other branch move y by two row heights. Adding the same amount
        // here keeps the mirror and clock rows in place when the drawing choice changes.
        y += 2 * h;
    }
    AddChoiceRow(s, GetText(TX_3a_mirrmode), y += h, &page->viewBytes[ViewMirror], 4, clocks.t, ClocksChanged,
                 nullptr, 0);
    AddChoiceRow(s, GetText(TX_3a_clokmode), y += h, &page->viewBytes[ViewClocks], 4, clocks.t, ClocksChanged,
                 nullptr, 0);
    y += 1.5f * h;
    // The choice is stored in the page's copy, but AddAccelerationRows looks at
    // gCarViews.accelerationShift. The rows below therefore change between sliders and buttons
    // after the next ViewSync, one frame later.
    AddChoiceRow(s, GetText(TX_3g_accelmov), y, &page->viewBytes[ViewAccel], 2, noYes.t, ViewChanged, nullptr, 0);
    y += h;
    AddAccelerationRows(page, y, true);
    y += 0.5f * h;
    AddLookRows(page, y, true);
}

void ViewRows(SettingPage* page) {
    Screen* s = &page->head;
    AddTitleBar(GetText(TX_3a_tit_view), 6, false);
    const RowLayout& r = CurrentRowLayout();
    const float h = r.height;
    float y = -0.75f;
    static Texts noYes, defaults;
    noYes = Choices(TX_3a_small_no, TX_3a_smallyes);
    defaults = Choices(TX_3a_vw_incar, TX_3b_vw_custm);
    // The default driver view: a click on the chosen one also switches a running session to it.
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(TX_3a_defdrvvw), 0, 0, KindLabelLeft,
               &gColours.textUnselected, nullptr);
    const float half = (r.valueX1 - r.valueX0) / 2;
    for (int i = 0; i < 2; ++i)
        AddControl(s, r.valueX0 + half * float(i), y, r.valueX0 + half * float(i + 1), y + h, &gConfig.driverPosView,
                   &defaults.t[i], i, DefaultViewChanged, KindChoice,
                   gConfig.driverPosView == i ? &gColours.textSelected : &gColours.textUnselected, SetChoiceValue);
    y += 1.5f * h;
    // The header names the view type shown, and the car whose views the in-car and custom rows edit.
    static const TextId typeNames[5] = {TX_3g_cvsfollo, TX_3g_cvshelic, TX_3b_cvsexter, TX_3a_vw_incar,
                                        TX_3b_vw_custm};
    // The clamp keeps an unexpected view type within the five entries of typeNames. The table has
    // the in-car text at 3 and the custom text at 4, so ViewDriver and ViewCustom must keep those
    // numbers.
    const int type = std::clamp(gGame.viewType, 0, 4);
    const bool perCar = type == ViewDriver || type == ViewCustom;
    std::snprintf(page->viewHeader, sizeof page->viewHeader, GetText(TX_3b_set_vw_x), GetText(typeNames[type]));
    if (perCar && HasCarViews()) {
        // The car code is appended at the terminator of the header. snprintf always terminates
        // within the buffer, so n is at most one less than its size and at least one byte is left
        // for the second call.
        const size_t n = std::strlen(page->viewHeader);
        std::snprintf(page->viewHeader + n, sizeof page->viewHeader - n, " (%s)", gCarViews.code);
    }
    AddControl(nullptr, r.labelX0, y, r.valueX1, y + h, 0, page->viewHeader, 0, 0, KindLabelLeft, &gColours.titleGrey,
               nullptr);
    y += 1.5f * h;
    switch (type) {
        case ViewDriver: InCarViewRows(page, y); return;
        case ViewCustom: CustomViewRows(page, y); return;
        case 0:
            BuildViewOptions(s, y, true);
            y += 0.5f * h;
            AddFloatSliderRow(s, GetText(TX_3g_cvw_high), y, &gConfig.fvHeight, 0, 1, nullptr);
            AddFloatSliderRow(s, GetText(TX_3g_cvw_angl), y += h, &gConfig.fvPitch, 0, 45, nullptr);
            AddFloatSliderRow(s, GetText(TX_3g_cvw_dist), y += h, &gConfig.fvDist, 3, 10, nullptr);
            AddFloatSliderRow(s, GetText(TX_3g_cvw_vlag), y += h, &gConfig.fvLag, 0.1f, 0.5f, nullptr);
            AddChoiceRow(s, GetText(TX_3g_fixedfwd), y += h, &gConfig.fvDir, 2, noYes.t, nullptr, nullptr, 0);
            return;
        // View types 1 and 2 have one setting between them, the external clock mode. It has two
        // choices where the in-car and custom rows offer four.
        default: {
            static Texts clocks;
            clocks = Choices(TX_3a_smalloff, TX_3a_smalvrtl);
            BuildViewOptions(s, y, false);
            y += 0.5f * h;
            AddChoiceRow(s, GetText(TX_3a_clokmode), y, &gConfig.clocksExternal, 2, clocks.t, ClocksChanged, nullptr,
                         0);
            return;
        }
    }
}

void OpenInterfaceColours(Screen* page, ControlWord, ControlWord value) {
    // Opens the colours screen only for the panel button's value and only while this page has no
    // child, so a second press cannot replace a child that is already open.
    if (value.Int() == 1 && !page->child) SetChildScreen(page, CreateInterfaceColoursScreen(page));
}

void DisplayRows(SettingPage* page) {
    Screen* s = &page->head;
    AddTitleBar(GetText(TX_3a_tit_disp), 6, false);
    const float h = CurrentRowLayout().height;
    float y = -0.75f;
    static Texts sides, noYes, times, checkpoint;
    sides = Choices(TX_3a_smalloff, TX_3a_smalleft, TX_3a_smalrght);
    noYes = Choices(TX_3a_smlnobrk, TX_3a_smlysbrk);
    times = Choices(TX_3a_relaybrk, TX_3a_absolbrk);
    checkpoint = Choices(TX_3a_oht_none, TX_3a_oht_splt);
    AddChoiceRow(s, GetText(TX_3a_fps_disp), y, &gConfig.showFps, 3, sides.t, nullptr, nullptr, 0);
    AddChoiceRow(s, GetText(TX_3b_virtuals), y += h, &gConfig.startLights, 3, sides.t, nullptr, nullptr, 0);
    AddChoiceRow(s, GetText(TX_3a_smallmap), y += h, &gConfig.showMap, 3, sides.t, nullptr, nullptr, 0);
    // Each flag row edits one bit of screenFlags, and its mask must not be used by another row.
    // The misc page edits 0x800 of the same word, so a new row has to be checked against both
    // pages.
    AddFlagRow(s, GetText(TX_3g_staticsm), y += h, &gConfig.screenFlags, 0x40000, noYes.t, nullptr);
    AddFlagRow(s, GetText(TX_3a_showpeds), y += h, &gConfig.screenFlags, 0x80, noYes.t, nullptr);
    AddFlagRow(s, GetText(TX_3g_steerind), y += h, &gConfig.screenFlags, 0x20000, noYes.t, nullptr);
    AddFlagRow(s, GetText(TX_3a_pos_list), y += h, &gConfig.screenFlags, 0x1000, noYes.t, nullptr);
    AddFlagRow(s, GetText(TX_3a_dropshad), y += h, &gConfig.screenFlags, 0x4000, noYes.t, nullptr);
    AddFloatSliderRow(s, GetText(TX_3a_msgtsize), y += h, &gConfig.messageSize, 0.03f, 0.05f, nullptr);
    AddFlagRow(s, GetText(TX_3a_timedisp), y += h, &gConfig.screenFlags, 0x2000, times.t, nullptr);
    AddFlagRow(s, GetText(TX_3a_chptexto), y += h, &gConfig.screenFlags, 0x8000, checkpoint.t, nullptr);
    // The index into page->colours must agree with the case numbers in DisplayColourSetting, since
    // the rows edit these bytes and SyncDisplayColours carries them to the setting with the same
    // number.
    AddColourRow(s, GetText(TX_3a_cttxtcol), y += 2 * h, &page->colours[0], 0, 255, nullptr);
    y += h;
    for (int d = 0; d < 4; ++d)
        AddColourRow(s, page->dashLabels[d], y += 2 * h, &page->colours[1 + d], 0, d < 2 ? 128 : 255, nullptr);
    AddColourRow(s, GetText(TX_3h_roadgled), y += 3 * h, &page->colours[5], 0, 255, nullptr);
    AddColourRow(s, GetText(TX_3a_clndlcol), y += 2 * h, &page->colours[6], 0, 255, nullptr);
    AddColourRow(s, GetText(TX_3a_cltxtcol), y += 2 * h, &page->colours[7], 0, 255, nullptr);
    float x0, y0, x1, y1;
    InterfaceButtonPosition(x0, y0, x1, y1);
    AddControl(s, x0, y0, x1, y1, 1, GetText(TX_3g_interfac), 0, 0, KindPanelButton, &gColours.bigText,
               OpenInterfaceColours);
}

// The colour settings are 0xRRGGBB words; the rows edit them as three bytes. Rows: the central text, the four
// dashboards (two cars whose parts stop at 128, then two that go to 255), the road cars' gear light, the clock
// needle and the clock text.
constexpr int DisplayColourCount = 8;
// Maps the page's dashboard row to a place in gConfig.dashColours, since the rows are not in the
// stored order. Row 0 edits entry 3, labelled CDM, and rows 1 to 3 edit entries 0 to 2, labelled
// ORB, HLN and MRS. The label and the setting use the same map, so they stay together.
constexpr int DashRowCar[4] = {3, 0, 1, 2};
const char* const DashCarCodes[4] = {"ORB", "HLN", "MRS", "CDM"};  // the dashboard colour settings' cars, in order
// Numbers match the slots of page->colours: slot 1 is the first dashboard row and slot 4 the last.
// The default case serves slot 7, so an eighth dashboard or clock colour would need its own case
// first.
uint32_t* DisplayColourSetting(int i) {
    switch (i) {
        case 0: return &gConfig.splitText;
        case 1: case 2: case 3: case 4: return &gConfig.dashColours[DashRowCar[i - 1]];
        case 5: return &gConfig.roadGearLed;
        case 6: return &gConfig.clockNeedle;
        default: return &gConfig.clockText;
    }
}

// The first call loads the bytes, and every later one writes them back whether or not they were
// edited. While the page is open its copies therefore win over any other change to these eight
// settings.
void SyncDisplayColours(SettingPage* p) {
    for (int i = 0; i < DisplayColourCount; ++i) {
        InterfaceColour& c = p->colours[i];
        if (p->coloursRead) {
            *DisplayColourSetting(i) = PackColour(c.red, c.green, c.blue);
        } else {
            // Splits the word by shifting and keeping the low byte: 0xFF8000 becomes red 255,
            // green 128 and blue 0. Bits above the red byte are not kept, so they do not return
            // when the colour is packed again.
            const uint32_t v = *DisplayColourSetting(i);
            c.red = uint8_t(v >> 16);
            c.green = uint8_t(v >> 8);
            c.blue = uint8_t(v);
        }
    }
    p->coloursRead = true;
}

// English is stored as an empty setting, and GameRows reads an empty setting as English again when
// it marks the current row. The code page is selected last, once the language and the setting have
// both been replaced.
void SelectGameLanguage(Screen* screen, ControlWord, ControlWord index) {
    SettingPage* p = AsSettingPage(screen);
    const int i = index.Int();
    if (i < 0 || i >= p->languages.count) return;
    const char* name = p->languages.entries[size_t(i)].name;
    SetLanguage(name);
    CopyFixedText(gConfig.language, strcasecmp(name, "English") == 0 ? "" : name, sizeof gConfig.language);
    SelectTranslationCodepage();
}

void ToggleAISex(Screen*, ControlWord, ControlWord index) {
    const int i = index.Int();
    // Flips the lowest bit, so 0 becomes 1 and a second click brings back 0, while the other bits
    // are kept. The index is checked because it comes from the button's value.
    if (i >= 0 && i < AINameCount) gAINames[i].figureKey ^= 1;
}

// Keeps two copies of the plate. plates holds a terminated string for display, while shortText is
// cleared and given the characters without a terminator, so a full plate of 8 characters may end
// without a zero. AIShortTextSize must be at least 8. A null text gives an empty plate.
void AIPlateEntered(Screen* screen, const char* text, int index) {
    SettingPage* p = AsSettingPage(screen);
    if (index < 0 || index >= AINameCount) return;
    std::snprintf(p->plates[index], sizeof p->plates[index], "%.8s", text ? text : "");
    std::memset(gAINames[index].shortText, 0, AIShortTextSize);
    std::memcpy(gAINames[index].shortText, p->plates[index], std::strlen(p->plates[index]));
}

void AskAIPlate(Screen* screen, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (i < 0 || i >= AINameCount) return;
    OpenTextEntry(screen, AIPlateEntered, GetText(TX_3a_numplate), 8, i, AsSettingPage(screen)->plates[i], 0,
                  EntryKindOneByte, nullptr);
}

// Shows either the AI drivers or one of three groups of function keys, chosen by editSelector. The
// texts are edited in place in gAINames and gKeyMessages, which is why SettingPageUpdate saves
// both when the page closes.
void AddNameAndKeyRows(SettingPage* page, float y) {
    Screen* s = &page->head;
    const RowLayout& r = CurrentRowLayout();
    const float h = r.height;
    static const char* selectorTexts[4];
    selectorTexts[0] = GetText(TX_3a_ogm_ainm);
    selectorTexts[1] = GetText(TX_3g_ogm_fkey);
    selectorTexts[2] = GetText(TX_3g_ogm_ctrl);
    selectorTexts[3] = GetText(TX_3g_ogm_alte);
    AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(TX_3a_changbtn), 0, 0, KindLabelLeft,
               &gColours.textUnselected, nullptr);
    const float half = (r.valueX1 - r.valueX0) * 0.5f;
    for (int k = 0; k < 4; ++k) {
        // Lays the four choices out two by two: k % 2 picks the column and k / 2 the row, so k = 3
        // lands on the right in the second row. The step of three rows after the loop covers these
        // two and one empty row.
        const float x0 = r.valueX0 + half * float(k % 2), y0 = y + h * float(k / 2);
        AddControl(s, x0, y0, x0 + half, y0 + h, &page->editSelector, &selectorTexts[k], k, nullptr, KindChoice,
                   page->editSelector == k ? &gColours.textSelected : &gColours.textUnselected, SetChoiceValue);
    }
    y += 3 * h;
    if (page->editSelector == 0) {
        for (int i = 0; i < AINameCount; ++i, y += h) {
            std::snprintf(page->labels[i], sizeof page->labels[i], GetText(TX_3a_aidrvnum), i + 1);
            AddControl(nullptr, r.labelX0, y, r.labelX1 - 0.2f, y + h, 0, page->labels[i], 0, 0, KindLabelLeft,
                       &gColours.textUnselected, nullptr);
            // The name field writes straight into gAINames, with AINameSize as its limit. The
            // plate beside it is a button and not a field, because its stored form may lack a
            // terminator and has to pass through AIPlateEntered.
            AddLatinControl(s, r.labelX1 - 0.2f, y, r.valueX1 - 0.25f, y + h, gAINames[i].name, gAINames[i].name,
                            AINameSize, page->labels[i], KindTextField, &gColours.textString, nullptr);
            AddLatinControl(s, r.valueX1 - 0.25f, y, r.valueX1 - 0.1f, y + h, i, page->plates[i], 0, 0, KindButton,
                            &gColours.textString, AskAIPlate);
            AddControl(s, r.valueX1 - 0.1f, y, r.valueX1, y + h, i,
                       GetText(gAINames[i].figureKey ? TX_3a_smallwmn : TX_3a_smallman), 0, 0, KindButton,
                       &gColours.textUnselected, ToggleAISex);
        }
        return;
    }
    // F1..F8 are messages 0..7, CTRL + F1..F12 8..19, ALT + F1..F12 20..31.
    const int first = page->editSelector == 1 ? 0 : page->editSelector == 2 ? 8 : 20;
    const int count = page->editSelector == 1 ? 8 : 12;
    for (int k = 0; k < count; ++k, y += h) {
        if (page->editSelector == 1)
            std::snprintf(page->labels[k], sizeof page->labels[k], GetText(TX_3a_f_keynum), k + 1);
        else
            std::snprintf(page->labels[k], sizeof page->labels[k], "%s F%d",
                          page->editSelector == 2 ? "CTRL +" : "ALT +", k + 1);
        // first is the group's offset and k the key within it. For ALT + F3, k is 2 and first is
        // 20, so the field edits message 22 and its label reads "ALT + F3".
        char* message = gKeyMessages[first + k];
        AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, page->labels[k], 0, 0, KindLabelLeft,
                   &gColours.textUnselected, nullptr);
        AddLatinControl(s, r.valueX0, y, r.valueX1, y + h, message, message, KeyMessageSize, page->labels[k],
                        KindTextField, &gColours.textString, nullptr);
    }
}

// The system font (0..3) that draws the language's code page, -1 when the font file draws it.
int CurrentSystemFont() {
    // The result is an index into the system font tables as well as a yes or no. Callers must test
    // for -1 before using it with gCharCache.configured or the two functions below.
    const int table = gText.translationCodepage;
    for (int f = 0; f < SystemFontCount; ++f)
        if (SystemFontTable[f] == table) return f;
    return -1;
}

// The order J, H, S, K has to match SystemFontTable and the weights in ConfigFontWeight, because
// one index is used for all of them. ApplyFontChange limits each copy by the size of fnJ, so the
// other three names must not be shorter buffers. f must already be checked.
char* ConfigFontName(int f) {
    char* names[SystemFontCount] = {gConfig.fnJ, gConfig.fnH, gConfig.fnS, gConfig.fnK};
    return names[f];
}
int& ConfigFontWeight(int f) {
    int* weights[SystemFontCount] = {&gConfig.fwJ, &gConfig.fwH, &gConfig.fwS, &gConfig.fwK};
    return *weights[f];
}

// The code page's font made again from its face and weight, its cached characters dropped. The face list the
// page shows is kept.
void ApplyFontChange(SettingPage* page, int font) {
    // The choice is already in gCharCache.configured when this is called. If the faces cannot be
    // enumerated, the function returns before dropping any cached characters. The configuration is
    // written after the font has been made, so it takes whatever name and weight stand there at
    // that point.
    const bool listShown = page->fontMode == 1;
    if (!EnumerateFontFaces(font)) return;
    FreeCharacterCacheTextures();
    ResetCharacterCaches();
    CreateCodepageFont(font);
    std::snprintf(ConfigFontName(font), sizeof gConfig.fnJ, "%s", gCharCache.configured[font].name);
    ConfigFontWeight(font) = gCharCache.configured[font].weight;
    if (!listShown) FreeFontFaceList();
}

void ToggleFontList(Screen* screen, ControlWord, ControlWord) {
    SettingPage* p = AsSettingPage(screen);
    const int font = CurrentSystemFont();
    // A click while the faces are shown, or with no system font in use, goes back to the languages
    // and frees the list. In the remaining case the mode changes only if the enumeration succeeds,
    // so fontMode 1 starts with a filled list.
    if (p->fontMode == 1 || font < 0) {
        p->fontMode = 0;
        FreeFontFaceList();
        return;
    }
    if (EnumerateFontFaces(font)) p->fontMode = 1;  // no face to list: the languages stay
}

void SelectFontFace(Screen* screen, ControlWord, ControlWord index) {
    const int font = CurrentSystemFont();
    const int i = index.Int();
    // The index comes from a button built earlier, so it is checked against the list as it is now.
    // The name is copied into configured first, because ApplyFontChange enumerates the faces again
    // and the entry may not outlast that.
    if (font < 0 || i < 0 || i >= int(gCharCache.faceList.size())) return;
    std::snprintf(gCharCache.configured[font].name, sizeof gCharCache.configured[font].name, "%s",
                  gCharCache.faceList[size_t(i)].name);
    ApplyFontChange(AsSettingPage(screen), font);
}

void StepFontWeight(Screen* screen, ControlWord, ControlWord direction) {
    const int font = CurrentSystemFont();
    if (font < 0) return;
    int& weight = gCharCache.configured[font].weight;
    // Steps by 100 and stops at the ends: 400 goes to 500 with a nonzero direction and to 300 with
    // 0, while 900 stays 900. The font is rebuilt even if the limit left the weight unchanged.
    weight = std::clamp(weight + (direction.Int() ? 100 : -100), 100, 900);
    ApplyFontChange(AsSettingPage(screen), font);
}

// The font rows beside the list: the face (or, while the faces are listed, the language) and the weight of the
// code page in use, when a system font draws it.
void AddFontRows(SettingPage* page, float listStart, float scale) {
    Screen* s = &page->head;
    const int font = CurrentSystemFont();
    if (font < 0) {
        page->fontMode = 0;
        return;
    }
    const float h = CurrentRowLayout().height;
    // The block is placed from the list's left edge outwards and shares its scale, so it becomes
    // narrower and moves along when a long list shrinks.
    const float x1 = listStart - 0.05f, x0 = x1 - 0.3f * scale;
    float y = -0.95f;
    const bool faces = page->fontMode == 1;
    AddControl(nullptr, x0, y, x1, y + h, 0, GetText(faces ? TX_3g_lang_cln : TX_3g_font_cln), 0, 0, KindLabelLeft,
               &gColours.textUnselected, nullptr);
    y += h;
    // The button shows what a click leads to: the language name while the faces are listed, the
    // current face while the languages are listed.
    AddLatinControl(s, x0, y, x1, y + h, 0, faces ? GetText(TX_tx_langname) : gCharCache.configured[font].name, 0, 0,
                    KindButton, &gColours.textSelected, ToggleFontList);
    y += 1.5f * h;
    AddControl(nullptr, x0, y, x1, y + h, 0, GetText(TX_3g_wght_cln), 0, 0, KindLabelLeft, &gColours.textUnselected,
               nullptr);
    y += h;
    static const char previous[] = "\x8B", next[] = "\x9B";
    // The two step buttons take the outer quarters and pass 0 and 1 to StepFontWeight. The weight
    // between them fills the middle half and has no handler, so it is display only.
    const float quarter = (x1 - x0) / 4;
    AddRawTextControl(s, x0, y, x0 + quarter, y + h, 0, previous, 0, 0, KindButton, &gColours.textUnselected,
                      StepFontWeight);
    AddControl(nullptr, x0 + quarter, y, x1 - quarter, y + h, gCharCache.configured[font].weight, "%d", 0, 0,
               KindIntButton, &gColours.textUnselected, nullptr);
    AddRawTextControl(s, x1 - quarter, y, x1, y + h, 1, next, 0, 0, KindButton, &gColours.textUnselected,
                      StepFontWeight);
}

void GameRows(SettingPage* page) {
    Screen* s = &page->head;
    AddTitleBar(GetText(TX_3a_tit_game), 6, false);
    const float h = CurrentRowLayout().height;
    float y = -0.75f;
    static Texts saves, start;
    saves = Choices(TX_3a_asavnono, TX_3a_asavmanu, TX_3a_asavauto);
    start = Choices(TX_3a_rs_fixed, TX_3a_rs_finis, TX_3a_rs_revfi, TX_3a_rs_randm);
    AddToggleRow(s, GetText(TX_3a_sprsvopt), y, &gConfig.sprAutoSave, 3, saves.t, nullptr, nullptr);
    AddToggleRow(s, GetText(TX_3a_mprsvopt), y += h, &gConfig.mprAutoSave, 3, saves.t, nullptr, nullptr);
    AddToggleRow(s, GetText(TX_3a_nonqracr), y += h, &gConfig.raceStart, 4, start.t, nullptr, nullptr);
    // y is passed by value, so the long name and key rows do not disturb this function. The list
    // on the right is placed from fixed coordinates and does not depend on y.
    AddNameAndKeyRows(page, y + 2 * h);
    // The languages (or the font faces of the code page in use) on the right, rows shrinking when more than 38
    // would not fit.
    if (page->fontMode == 1 && CurrentSystemFont() < 0) {
        // This has to come before the face list is drawn, which uses the font as an index into
        // gCharCache.configured. Without a system font that index would be -1.
        page->fontMode = 0;
        FreeFontFaceList();
    }
    if (page->fontMode == 1) {
        const int faces = int(gCharCache.faceList.size());
        const float scale = ListRowScale(faces);
        const float rowHeight = 0.05f * scale;
        const int font = CurrentSystemFont();
        for (int i = 0; i < faces; ++i) {
            const float top = -0.95f + rowHeight * float(i);
            const char* name = gCharCache.faceList[size_t(i)].name;
            AddLatinControl(s, 0.95f - 0.3f * scale, top, 0.95f, top + rowHeight, i, name, 0, 0, KindButton,
                            strcasecmp(name, gCharCache.configured[font].name) == 0 ? &gColours.textSelected
                                                                                    : &gColours.textUnselected,
                            SelectFontFace);
        }
        AddFontRows(page, 0.95f - 0.3f * scale, scale);
        return;
    }
    const int n = page->languages.count;
    // Up to 38 rows keep the full height of 0.05 and fill 1.9 units, from -0.95 to 0.95. With 76
    // languages the scale is 0.5 and each row 0.025 high, which comes to the same 1.9. The width
    // shrinks by the same factor.
    const float scale = n <= 38 ? 1.0f : 38.0f / float(n);
    const float rowHeight = 0.05f * scale;
    AddFontRows(page, 0.95f - 0.34f * scale, scale);
    // Comes after AddFontRows, so the font controls are still shown when the scan found no
    // language files.
    if (n == 0) return;
    const char* current = gConfig.language[0] ? gConfig.language : "English";
    // Holding CTRL and SHIFT together lists the languages by file name in place of their titles.
    // The choice itself goes by index, so a click does the same either way.
    const bool fileNames = gMainWindow.ctrlHeld && gMainWindow.shiftHeld;
    for (int i = 0; i < n; ++i) {
        const FileListEntry& e = page->languages.entries[size_t(i)];
        const float top = -0.95f + rowHeight * float(i);
        AddLatinControl(s, 0.95f - 0.34f * scale, top, 0.95f, top + rowHeight, i, fileNames ? e.name : e.display, 0, 0,
                        KindButton, strcasecmp(e.name, current) == 0 ? &gColours.textSelected : &gColours.textUnselected,
                        SelectGameLanguage);
    }
}

void StepMaxFrameRate(Screen*, ControlWord, ControlWord direction) {
    gConfig.minFrameTime = StepMaxFrameTime(gConfig.minFrameTime, direction.Int());
}

// The codes come in pairs, down then up: 0 and 1 for the sleep, 2 and 3 for the debounce. MiscRows
// gives its rows 0 and 2, the first code of each pair. Sleep moves by 1 within 1 to 20, debounce
// by 10 within 20 to 250, so 245 goes up to 250.
void StepTimingValues(Screen*, ControlWord, ControlWord which) {
    switch (which.Int()) {
        case 0: gConfig.minSleep = std::max(1, gConfig.minSleep - 1); return;
        case 1: gConfig.minSleep = std::min(20, gConfig.minSleep + 1); return;
        case 2: gConfig.debounce = std::max(20, gConfig.debounce - 10); return;
        case 3: gConfig.debounce = std::min(250, gConfig.debounce + 10); return;
        default: return;
    }
}

// The presentation interval is the device's: a reset applies it.
void VerticalSyncChanged(Screen*, ControlWord, ControlWord) { Graphics().ApplyDeviceSettings(); }

void MiscRows(SettingPage* page) {
    Screen* s = &page->head;
    AddTitleBar(GetText(TX_3a_tit_misc), 6, false);
    const float h = CurrentRowLayout().height;
    float y = -0.75f;
    static Texts noYes, path;
    noYes = Choices(TX_3a_smlnobrk, TX_3a_smlysbrk);
    path = Choices(TX_3a_smalnone, TX_3a_puusrcar, TX_3a_puallcar);
    AddToggleRow(s, GetText(TX_3a_flsvsync), y, &gConfig.verticalSync, 2, noYes.t, VerticalSyncChanged, nullptr);
    AddToggleRow(s, GetText(TX_3a_limitfps), y += h, &gConfig.gameLimitFps, 2, noYes.t, nullptr, nullptr);
    static char fpsFormat[32], sleepFormat[32], debounceFormat[32];
    // The texts are copied through "%s", so any conversions in them stay as they are and can serve
    // as the format of the value row.
    std::snprintf(fpsFormat, sizeof fpsFormat, "%s", GetText(TX_3g_tx_x_fps));
    std::snprintf(sleepFormat, sizeof sleepFormat, "%s", GetText(TX_3g_txt_x_ms));
    std::snprintf(debounceFormat, sizeof debounceFormat, "%s", GetText(TX_3g_txt_x_ms));
    // The setting is a time per frame, shown as a rate by integer division: 33 gives 30 and 10
    // gives 100. minFrameTime must not be 0, and StepMaxFrameTime keeps it at 10 or more. With the
    // limit switched off, the row gets no handler.
    AddValueRow(s, GetText(TX_3a_maxfrmrt), fpsFormat, y += h, 0, 1000 / gConfig.minFrameTime,
                gConfig.gameLimitFps ? StepMaxFrameRate : nullptr, nullptr);
    AddValueRow(s, GetText(TX_3a_minsleep), sleepFormat, y += h, 0, gConfig.minSleep, StepTimingValues, nullptr);
    AddFloatSliderRow(s, GetText(TX_3a_sndlgval), y += h, &gConfig.soundDelay, 0.05f, 0.2f, nullptr);
    y += 1.5f * h;
    AddToggleRow(s, GetText(TX_3a_useplset), y, &gConfig.aiUsePlySetup, 2, noYes.t, nullptr, nullptr);
    AddToggleRow(s, GetText(TX_3a_useplcol), y += h, &gConfig.aiUsePlyColours, 2, noYes.t, nullptr, nullptr);
    AddChoiceRow(s, GetText(TX_3a_updtpath), y += h, &gConfig.updatePath, 3, path.t, nullptr, nullptr, 0);
    y += 1.5f * h;
    AddValueRow(s, GetText(TX_3g_debounce), debounceFormat, y, 2, gConfig.debounce, StepTimingValues, nullptr);
    AddFloatSliderRow(s, GetText(TX_3a_anlgsval), y += h, &gConfig.steerSmooth, 0, 0.95f, nullptr);
    y += 1.5f * h;
    static Texts replaySkins, relAbs, shadowGen, yesNo;
    replaySkins = Choices(TX_3h_smallnev, TX_3h_smallask, TX_3h_smallalw);
    relAbs = Choices(TX_3a_relaybrk, TX_3a_absolbrk);
    shadowGen = Choices(TX_3h_opt_defa, TX_3h_opt_alte);
    yesNo = Choices(TX_3a_smlysbrk, TX_3a_smlnobrk);
    // This helper returns the next free y instead of changing it through a reference, so its
    // result has to be assigned or the following rows would be drawn over its own.
    y = AddSkinDownloadRows(s, y, h);
    AddChoiceRow(s, GetText(TX_3h_replaysk), y, &gConfig.replaySkins, 3, replaySkins.t, nullptr, nullptr, 0);
    y += 1.5f * h;
    AddToggleRow(s, GetText(TX_3a_multispd), y, &gConfig.mpSpeedupOpt, 2, noYes.t, nullptr, nullptr);
    // The draw distance matters only with the speed-up on, so its row appears with the option and
    // the rows below shift by one.
    if (gConfig.mpSpeedupOpt)
        AddFloatSliderRow(s, GetText(TX_3g_multidst), y += h, &gConfig.mpDrawDist, 80, 240, nullptr);
    AddFloatSliderRow(s, GetText(TX_3g_dynamlod), y += h, &gConfig.dynamicLod, 0, 1, nullptr);
    y += 1.5f * h;
    // Takes yesNo, while the next three rows take noYes, so bit 0x4 has the opposite sense to
    // theirs: it is a flag that turns something off.
    AddFlagRow(s, GetText(TX_3g_introopt), y, &gConfig.editorOptions, 0x4, yesNo.t, nullptr);
    AddFlagRow(s, GetText(TX_3g_local_12), y += h, &gConfig.editorOptions, 0x80, noYes.t, nullptr);
    AddFlagRow(s, GetText(TX_3g_time_fps), y += h, &gConfig.editorOptions, 0x100, noYes.t, nullptr);
    AddFlagRow(s, GetText(TX_3g_shfflags), y += h, &gConfig.editorOptions, 0x8000, noYes.t, nullptr);
    // This row edits screenFlags, not editorOptions like the rows above, so its mask belongs with
    // those of the display page.
    AddFlagRow(s, GetText(TX_3h_accelopt), y += h, &gConfig.screenFlags, 0x800, relAbs.t, nullptr);
    y += 1.5f * h;
    AddChoiceRow(s, GetText(TX_3h_shadogen), y, &gConfig.testShadows, 2, shadowGen.t, nullptr, "shadow_gen", 0);
    AddSkinList(page->skinChoices);
}

}  // namespace

// Counts the doublings from 1x that fit the card: a maximum of 8 gives 4 levels, 1x, 2x, 4x and
// 8x. The result is at least 2 even for a card reporting 1 or less, so GraphicsRows can divide the
// column by it.
int MipFilterLevels(int maxAnisotropy) {
    if (maxAnisotropy < 4) return 2;
    if (maxAnisotropy < 8) return 3;
    if (maxAnisotropy < 16) return 4;
    return 5;
}

// Direction 0 makes the frame time longer and any other value makes it shorter. From 20 upwards
// the steps follow the table, below that they are 1 and stop at 10. From 33, direction 1 gives 30
// and direction 0 gives 40; from 20 they give 19 and 22. Above 19, t is expected to be a table
// entry.
int StepMaxFrameTime(int t, int direction) {
    static const int table[12] = {100, 83, 67, 55, 50, 40, 33, 30, 28, 25, 22, 20};
    int index = 0;
    for (int i = 0; i < 12; ++i)
        if (table[i] == t) index = i;
    if (direction == 0) {
        if (t < 20) return t + 1;
        return index == 0 ? table[0] : table[index - 1];
    }
    // 22 is the last entry with a shorter one after it, so it steps to 20 through the table. From
    // 20 downwards the time drops by 1, and the max holds it at 10, a rate of 100.
    if (t >= 22) return table[std::min(index + 1, 11)];
    return std::max(10, t - 1);
}

// The card configuration is read once, when the page opens. Its mode marks the depth button until
// the user picks a depth, after which gCardSelection.depth takes over in GraphicsRows.
Screen* CreateGraphicsPage(Screen* parent) {
    Screen* page = CreateSettingPage(parent, GraphicsRows);
    CardConfig card;
    Graphics().LoadCardConfig(card);
    AsSettingPage(page)->depthSelect = card.mode;
    return page;
}
Screen* CreateViewPage(Screen* parent) {
    // In the menus the page shows the default driver view, with the views of the selected car.
    if (!gSession) {
        gGame.viewType = gConfig.driverPosView ? ViewCustom : ViewDriver;
        // If the selected car has no code, the view record stays as it is. The switch must come
        // before the copies below are taken, or the page would start with the previous car's
        // choices.
        if (const char* code = CarCodeFromName(gConfig.selectedCar)) SwitchCarViews(code);
    }
    Screen* page = CreateSettingPage(parent, ViewRows);
    SettingPage* p = AsSettingPage(page);
    // Both copies start equal, so the first ViewSync finds no edit and neither writes to the
    // record nor marks it as changed.
    for (int i = 0; i < ViewByteCount; ++i) p->viewBytes[i] = p->viewBytesShown[i] = *ViewByteField(i);
    p->sync = ViewSync;
    return page;
}
Screen* CreateDisplayPage(Screen* parent) {
    Screen* s = CreateSettingPage(parent, DisplayRows);
    SettingPage* p = AsSettingPage(s);
    p->sync = SyncDisplayColours;
    // Called once by hand so that the colours are loaded before the first row is built. The calls
    // SettingPageUpdate makes after that write them back, and the first of these returns the
    // values just read.
    SyncDisplayColours(p);
    for (int d = 0; d < 4; ++d)
        std::snprintf(p->dashLabels[d], sizeof p->dashLabels[d], GetText(TX_3h_x_dash_c),
                      DashCarCodes[DashRowCar[d]]);
    return s;
}
Screen* CreateMiscPage(Screen* parent) {
    Screen* s = CreateSettingPage(parent, MiscRows);
    SettingPage* p = AsSettingPage(s);
    // The choices are noted before the sync is set, so FollowSkinDownloadChoices has a starting
    // state to compare with. The lambda captures nothing, which is what lets it convert to the
    // plain function pointer in sync.
    NoteSkinDownloadChoices(p->skinChoices);
    p->sync = [](SettingPage* page) { FollowSkinDownloadChoices(&page->head, page->skinChoices); };
    return s;
}

// This page needs no sync, since its rows edit gConfig, gAINames and gKeyMessages directly. The
// plates are the exception: they are copied here, and AIPlateEntered keeps both copies in step
// afterwards.
Screen* CreateGamePage(Screen* parent) {
    Screen* s = CreateSettingPage(parent, GameRows);
    SettingPage* p = AsSettingPage(s);
    // The folder is read once per opening, so a language file added later appears when the page is
    // opened again. The titles are set after the scan because they belong to the entries it found.
    p->languages.Scan("data/language/*.txt", SortLanguage, 32, "help", false, nullptr, true);
    p->languages.SetLanguageTitles();
    for (int i = 0; i < AINameCount; ++i)
        std::snprintf(p->plates[i], sizeof p->plates[i], "%.8s", gAINames[i].shortText);
    return s;
}
