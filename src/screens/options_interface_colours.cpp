// The interface colours screen over the display page: the colours and opacities of interface_cfg.txt, and the
// centre and scale of the interface area, with two sample buttons that show the result at once.
#include <cmath>
#include <cstdio>

#include "core/config_keys.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "scene/screen_layout.h"
#include "screens/options_screen.h"

namespace {

// Rows are bound straight to the fields of gColours, so an edit changes the live colours.
// InterfaceColoursUpdate rebuilds the controls on each drawn frame and, once the screen is no
// longer alive, saves the configuration and frees the screen. The interface area takes a longer
// path: EditInterfaceArea resets a pair of values or opens a text entry, and SetInterfaceAreaValue
// stores the typed text in gConfig only if ParseInterfaceAreaValue accepts it. LayoutScreens
// follows each such change.
struct InterfaceColoursScreen {
    // Must stay the first member, because callbacks get a Screen pointer and cast it to this
    // struct.
    Screen head;
    char prompt[128] = {};
};

void ApplyColourEditRow(Screen*, ControlWord, ControlWord) { ApplyColourEdit(); }

// Codes 0 and 1 are the centre, 3 and 4 the scale; 2 and 5 belong to the reset buttons and give
// null.
float* InterfaceAreaValue(int which) {
    switch (which) {
        case 0: return &gConfig.screenCx;
        case 1: return &gConfig.screenCy;
        case 3: return &gConfig.screenXmul;
        case 4: return &gConfig.screenYmul;
        default: return nullptr;
    }
}

void SetInterfaceAreaValue(Screen* screen, const char* text, int which) {
    float value = 0, low = 0, high = 0;
    // A refused entry leaves gConfig as it was; the parser fills in the bounds for the message
    // even when it fails.
    if (!ParseInterfaceAreaValue(text, which, value, low, high)) {
        ShowMessageBoxF(screen, GetText(TX_3h_betw_a_b), double(low), double(high));
        return;
    }
    if (float* v = InterfaceAreaValue(which)) *v = value;
    LayoutScreens();
}

void EditInterfaceArea(Screen* screen, ControlWord, ControlWord whichWord) {
    const int which = whichWord.Int();
    if (which == 2 || which == 5) {
        if (which == 2) gConfig.screenCx = gConfig.screenCy = 0;
        else gConfig.screenXmul = gConfig.screenYmul = 1;
        LayoutScreens();
        return;
    }
    // The middle entry only fills the place of code 2, which has returned above, so that 3 and 4
    // find the scale names at their own index.
    static const TextId names[5] = {TX_3h_in_cen_x, TX_3h_in_cen_y, TX_3h_in_cen_x, TX_3h_in_sca_x, TX_3h_in_sca_y};
    if (which < 0 || which > 4) return;
    auto* s = reinterpret_cast<InterfaceColoursScreen*>(screen);
    std::snprintf(s->prompt, sizeof s->prompt, GetText(TX_3a_newvalfx), GetText(names[which]));
    OpenTextEntry(screen, SetInterfaceAreaValue, s->prompt, 8, which, "", 0, EntryKindText, nullptr);
}

Screen* InterfaceColoursUpdate(Screen* screen) {
    auto* s = reinterpret_cast<InterfaceColoursScreen*>(screen);
    if (!screen->alive) {
        SaveConfiguration();
        delete s;
        return nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(GetText(TX_3g_interfac), 12, false);
    InterfaceColours& c = gColours;
    const float h = CurrentRowLayout().height;
    // Rows step y inside the argument: two heights after a colour row, one after an opacity
    // slider, three before a new group.
    float y = -0.75f;
    AddColourRow(screen, GetText(TX_3h_in_title), y, &c.titleGrey, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_in_bigbt), y += 3 * h, &c.bigCol, 0, 255, nullptr);
    AddFloatSliderRow(screen, GetText(TX_3h_in_opaci), y += 2 * h, &c.bigOpacity, 0, 1, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_in_bbtxt), y += h, &c.bigText, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_in_smlbt), y += 3 * h, &c.buttonCol, 0, 255, nullptr);
    AddFloatSliderRow(screen, GetText(TX_3h_in_opaci), y += 2 * h, &c.buttonOpacity, 0, 1, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_text_uns), y += h, &c.textUnselected, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_text_sel), y += 2 * h, &c.textSelected, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_text_una), y += 2 * h, &c.textUnavailable, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_in_texte), y += 2 * h, &c.textString, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_in_btn_g), y += 3 * h, &c.buttonGreen, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_in_btn_r), y += 2 * h, &c.buttonRed, 0, 255, nullptr);
    AddColourRow(screen, GetText(TX_3h_in_btn_a), y += 2 * h, &c.buttonAlt, 0, 255, nullptr);
    // Switches to another set of columns and restarts at the top; h keeps the height read from the
    // previous layout.
    gRowLayout = 13;
    const RowLayout& r = CurrentRowLayout();
    y = -0.75f;
    AddColourRow(screen, GetText(TX_3h_smallm_l), y, &c.smallMapLight, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_smallm_d), y += 2 * h, &c.smallMapDark, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_cr_lap_a), y += 3 * h, &c.carLapAhead, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_cr_ahead), y += 2 * h, &c.carAhead, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_ai_ahead), y += 2 * h, &c.aiAhead, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_your_car), y += 2 * h, &c.ownCar, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_ai_behin), y += 2 * h, &c.aiBehind, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_cr_behin), y += 2 * h, &c.carBehind, 0, 255, ApplyColourEditRow);
    AddColourRow(screen, GetText(TX_3h_cr_lap_b), y += 2 * h, &c.carLapBehind, 0, 255, ApplyColourEditRow);
    // The interface area.
    y += 3 * h;
    const float third = (r.valueX1 - r.valueX0) / 3;
    const TextId labels[2] = {TX_3h_intcentr, TX_3h_intscale};
    for (int line = 0; line < 2; ++line, y += h) {
        AddControl(nullptr, r.labelX0, y, r.labelX1, y + h, 0, GetText(labels[line]), 0, 0, KindLabelLeft,
                   &gColours.textUnselected, nullptr);
        // Gives codes 0, 1, 2 on the centre line and 3, 4, 5 on the scale line; the third of each
        // is the reset and must not reach InterfaceAreaValue, whose result is dereferenced below.
        const int first = line * 3;
        AddControl(screen, r.valueX0, y, r.valueX0 + third, y + h, *InterfaceAreaValue(first),
                   GetText(TX_3h_in_x_val), first, 0, KindFloatButton, &gColours.textUnselected, EditInterfaceArea);
        AddControl(screen, r.valueX0 + third, y, r.valueX0 + 2 * third, y + h, *InterfaceAreaValue(first + 1),
                   GetText(TX_3h_in_y_val), first + 1, 0, KindFloatButton, &gColours.textUnselected,
                   EditInterfaceArea);
        AddControl(screen, r.valueX0 + 2 * third, y, r.valueX1, y + h, first + 2, GetText(TX_3h_in_reset), 0, 0,
                   KindButton, &gColours.textUnselected, EditInterfaceArea);
    }
    // The samples show the colours as they are; their clicks do nothing.
    AddControl(screen, 0.6f, 0.85f - 2 * h, 0.95f, 0.85f - h, 0, GetText(TX_3h_test_sml), 0, 0, KindButton,
               &gColours.textUnselected, DoNothing);
    AddControl(screen, 0.6f, 0.85f, 0.95f, 0.95f, 0, GetText(TX_3h_test_big), 0, 0, KindPanelButton,
               &gColours.bigText, DoNothing);
    AddBackButtonDefault(screen, 0, CloseScreenCallback);
    return screen;
}

}  // namespace

bool ParseInterfaceAreaValue(const char* text, int which, float& value, float& low, float& high) {
    const bool centre = which == 0 || which == 1;
    low = centre ? -0.5f : 0.5f;
    high = centre ? 0.5f : 1.0f;
    value = ParseFloat(text ? text : "");
    // Written as a negation so that a value that is not a number is refused too.
    if (!(value >= low && value <= high)) return false;
    // 0.126 becomes 12.6, then 13, then 0.13; the bounds are whole hundredths, so rounding cannot
    // carry a value past them.
    value = float(std::round(double(value) * 100.0) * 0.01);
    return true;
}

Screen* CreateInterfaceColoursScreen(Screen* parent) {
    auto* s = new InterfaceColoursScreen();
    InitScreen(&s->head, parent, InterfaceColoursUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    FocusScreen(&s->head);
    return &s->head;
}

void InterfaceButtonPosition(float& x0, float& y0, float& x1, float& y1) {
    // The right edge 0.95 lands at scale * 0.95 + centre; what passes 1 is divided by the scale to
    // return to interface units, and 0.05 keeps the margin. With scale 1 and centre 0.5, dx is
    // 0.45 + 0.05 = 0.5 and the button spans 0.1 to 0.45. The scale must not be 0.
    float dx = (gConfig.screenXmul * 0.95f + gConfig.screenCx - 1) / gConfig.screenXmul + 0.05f;
    float dy = (gConfig.screenYmul * 0.95f + gConfig.screenCy - 1) / gConfig.screenYmul + 0.05f;
    // Without an overshoot the button keeps its usual place; it moves only left and up.
    if (!(dx > 0)) dx = 0;
    if (!(dy > 0)) dy = 0;
    x0 = 0.6f - dx;
    y0 = 0.85f - dy;
    x1 = 0.95f - dx;
    y1 = 0.95f - dy;
}
