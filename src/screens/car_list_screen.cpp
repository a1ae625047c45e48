// The car selection list.
#include "screens/car_list_screen.h"

#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "screens/title_screen.h"

// Draws the car tiles and handles the user's choice among them. Creation registers the screen in
// gScreens and loads a colour and a grey atlas; the update then rebuilds the cells each frame,
// with IsCarAllowed deciding the picture, the text colour and the callback. A click on an allowed
// car goes to SelectCarFromList, which passes the choice on and closes the list, while a refused
// car opens a message box and leaves it open. The pictures and the shared pointer are released
// when the update finds the screen dead.
const uint8_t CarDisplayOrder[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

void (*gCarChosenHook)(Screen* parent, int carIndex) = nullptr;

namespace {

constexpr uint32_t TileGrey = 0xFFE0E0E0;

CarListScreen* AsCarListScreen(Screen* s) { return reinterpret_cast<CarListScreen*>(s); }

// Serves both the first load, when the pointers are still null, and a reload, when the old
// pictures must be released before their pointers are overwritten.
void LoadCarListImages(CarListScreen* s) {
    FreeScreenPicture(s->colourAtlas);
    FreeScreenPicture(s->greyAtlas);
    s->colourAtlas = LoadScreenPicture("x_CARS.jpg");
    s->greyAtlas = LoadScreenPicture("x_CARS.jbw");
}

// Lowers the shown flag at once, while the object itself lives until CarListUpdate deletes it.
void CloseCarList(Screen* screen, ControlWord = 0, ControlWord = 0) {
    gScreens.carListShown = false;
    CloseScreen(screen);
}

}  // namespace

bool IsCarAllowed(int carIndex) {
    // The range check must come before the shift, which is undefined for a negative count.
    if (carIndex < 0 || carIndex >= CarModelCount) return false;
    const uint32_t bit = 1u << carIndex;
    // Both masks must hold the car's bit: car 3 needs the value 8 set in each.
    return (gScreens.carsInForce & bit) && (gScreens.carsOfHost & bit);
}

// The atlas has 4 columns and 8 rows. Car 6 is in column 2, row 1: u runs from 0.5 to 0.75, and v
// from 0.1375 to 0.2375 around the middle 0.1875.
void CarAtlasCell(int i, float& u0, float& v0, float& u1, float& v1) {
    u0 = float(i % 4) / 4.0f;
    u1 = u0 + 0.25f;
    const float middle = (float(i / 4) + 0.5f) / 8.0f;
    v0 = middle - 0.05f;
    v1 = middle + 0.05f;
}

CarListCell CarListCellAt(int position, float aspectFactor) {
    // Positions run down columns of five: position 7 is column 1, row 2, so x is -0.15 and y is 0.
    // At factor 1 its tile spans -0.40 to -0.24.
    const float x = -0.57f + 0.42f * float(position / 5), y = -0.78f + 0.39f * float(position % 5);
    const float half = 0.08f * aspectFactor;
    CarListCell c;
    c.tileX0 = x - 0.17f - half;
    c.tileX1 = x - 0.17f + half;
    c.tileY0 = y - 0.2f;
    c.tileY1 = y + 0.2f;
    // The next column's tile starts 0.42 - 0.17 - half right of this column's x.
    c.textX0 = c.tileX1 + 0.01f;
    // Leaves a gap of 0.01 before the next tile: for x = -0.15 at factor 1 the text ends at 0.01
    // and that tile starts at 0.02.
    c.textX1 = x + 0.25f - half - 0.01f;
    c.nameY0 = y - 0.06f;
    c.codeY0 = y;
    c.codeY1 = y + 0.06f;
    return c;
}

// A ratio that is not positive falls back to the 4:3 factor, so the tiles keep a width.
float ScreenAspectFactor() { return gMainLoop.heightToWidth > 0 ? gMainLoop.heightToWidth * 4.0f / 3.0f : 1.0f; }

Screen* CreateCarListScreen(Screen* parent) {
    auto* s = new CarListScreen();
    gScreens.carList = s;
    InitScreen(&s->head, parent, CarListUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    LoadCarListImages(s);
    gScreens.carListShown = true;
    FocusScreen(&s->head);
    return &s->head;
}

Screen* CarListUpdate(Screen* screen) {
    CarListScreen* s = AsCarListScreen(screen);
    if (!screen->alive) {
        // Clears the shared pointer only if it still names this screen, so that a newer list stays
        // registered.
        if (gScreens.carList == s) gScreens.carList = nullptr;
        gScreens.carListShown = false;
        FreeScreenPicture(s->colourAtlas);
        FreeScreenPicture(s->greyAtlas);
        delete s;
        return nullptr;
    }
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddBackButtonDefault(screen, 0, [](Screen* o, ControlWord, ControlWord) { CloseCarList(o); });
    const float aspect = ScreenAspectFactor();
    for (int position = 0; position < CarModelCount && position < 20; ++position) {
        // The position decides where a cell is drawn, the car which picture, name and permission
        // it gets, so the order table can change without touching the atlas.
        const int car = CarDisplayOrder[position];
        const CarListCell cell = CarListCellAt(position, aspect);
        const bool allowed = IsCarAllowed(car);
        PictureQuad q{allowed ? s->colourAtlas : s->greyAtlas, cell.tileX0, cell.tileY0, cell.tileX1, cell.tileY1,
                      0, 0, 0, 0, allowed ? 0xFFFFFFFFu : TileGrey};
        CarAtlasCell(car, q.u0, q.v0, q.u1, q.v1);
        DrawPictureQuad(q);
        ControlCallback callback = allowed ? SelectCarFromList : ShowCarNotAllowed;
        // Lays an invisible control over the picture, which has no click handling of its own.
        AddControl(screen, q.x0, q.y0, q.x1, q.y1, car, "", 0, 0, KindInvisible, &gColours.textUnselected, callback);
        const bool selected = strcasecmp(CarModels[car].name, gConfig.selectedCar) == 0;
        InterfaceColour* style = !allowed ? &gColours.textUnavailable
                                          : selected ? &gColours.textSelected : &gColours.textUnselected;
        // A refused car's name is a plain label without a callback, so its tile is what explains
        // the refusal.
        AddLatinControl(allowed ? screen : nullptr, cell.textX0, cell.nameY0, cell.textX1, cell.codeY0, car,
                        CarModels[car].name, 0, 0, KindButton, style, allowed ? callback : nullptr);
        if (allowed)
            AddLatinControl(screen, cell.textX0, cell.codeY0, cell.textX1, cell.codeY1, car, CarModels[car].code, 0, 0,
                            KindButton, style, callback);
    }
    DrawVersionLine(0xFFFFFFFF);
    return screen;
}

void ReloadCarListImages() {
    if (gScreens.carList) LoadCarListImages(gScreens.carList);
}

void SelectCarFromList(Screen* screen, ControlWord, ControlWord carIndex) {
    const int car = carIndex.Int();
    // Picking the car already selected just closes the list. Otherwise a set hook takes over the
    // choice, and the configuration is not written here.
    if (car >= 0 && car < CarModelCount && strcasecmp(CarModels[car].name, gConfig.selectedCar) != 0) {
        if (gCarChosenHook)
            gCarChosenHook(screen->parent, car);
        else
            std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[car].name);
    }
    CloseCarList(screen);
}

void ShowCarNotAllowed(Screen* screen, ControlWord, ControlWord carIndex) {
    const int car = carIndex.Int();
    if (car < 0 || car >= CarModelCount) return;
    char text[128];
    std::snprintf(text, sizeof text, GetText(TX_3g_host_dis), CarModels[car].name);
    ShowMessageBox(screen, text);
}
