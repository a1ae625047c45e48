// The setup screen's scene: the loaded track's map and, turning on its turntable, the car the player races with
// (the last local driver on the grid, else the player's own choice of car, setup and colours) with its driver.
#include "screens/setup_scene.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "interface/message_list.h"
#include "interface/track_map.h"
#include "race/car_blocks.h"
#include "race/game_session.h"
#include "race/player_changes.h"
#include "net/downloads.h"
#include "race/race.h"
#include "scene/car_drawing.h"
#include "scene/car_model.h"
#include "scene/skins.h"
#include "screens/car_list_screen.h"
#include "screens/garage_screen.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

struct SetupScene {
    std::unique_ptr<Car> car;
    PlayerCarBlock shown{};  // what the display car was built from
    int shownSide = 0;       // and the driver's side it was built with (bit 0 of the player flags)
    PlayerCarBlock own{};    // the player's own choice, read again when the screen asks
    bool ownRead = false;
    bool garageWasOpen = false;
};
SetupScene gScene;

bool SameBlock(const PlayerCarBlock& a, const PlayerCarBlock& b) {
    return strncasecmp(a.carName, b.carName, sizeof a.carName) == 0 && !a.setup.Differs(b.setup) &&
           std::memcmp(&a.colours, &b.colours, sizeof a.colours) == 0;
}

// Who sits in the display car: the driver's figure and side.
struct ShownDriver {
    int model = -1;
    int side = 0;
};

// The slot the display car shows: the grid player clicked (while its selection lasts), else the last local
// human of the grid; -1 for the player's own choice.
int ShownSlot() {
    if (!gRace) return -1;
    const int selected = gScreens.selectedPlayer;
    if (selected >= 0 && selected < gRace->playerCount && gRace->slots[selected].carBlock.carName[0]) return selected;
    for (int i = gRace->playerCount - 1; i >= 0; --i)
        if (gRace->slots[i].record.kind == LocalHuman && gRace->slots[i].carBlock.carName[0]) return i;
    return -1;
}

// The block of the car to show and its driver: the shown slot's, else the player's own choice with the figure of
// the driver page. local tells whether the car is this player's own (a local human's or the own choice).
const PlayerCarBlock* ShownBlock(SetupScreen* s, ShownDriver& driver, bool& local) {
    if (const int slot = ShownSlot(); slot >= 0) {
        const PlayerSlot& shown = gRace->slots[slot];
        driver.model = shown.record.driverModel;
        driver.side = shown.record.flags & ControlFlagDriverLeft;
        local = shown.record.kind == LocalHuman;
        return &shown.carBlock;
    }
    local = true;
    driver.model = LocalDriverModel();
    driver.side = gProfile.driverPosition == 1 ? ControlFlagDriverLeft : 0;
    const bool garageOpen = gGarage.open != nullptr;
    if (!gScene.ownRead || s->refreshDisplayCar || (gScene.garageWasOpen && !garageOpen)) {
        FillPlayerCarBlock(gScene.own, gConfig.selectedCar);
        gScene.ownRead = true;
        s->refreshDisplayCar = 0;
    }
    gScene.garageWasOpen = garageOpen;
    return gScene.own.carName[0] ? &gScene.own : nullptr;
}

}  // namespace

std::unique_ptr<Car> ReadDisplayCar(int carIndex, const CarLoadRequest& request) {
    BinaryStream stream;
    int version = 0;
    if (!OpenCarDefinition(carIndex, stream, version)) return nullptr;
    auto car = std::make_unique<Car>();
    World* const world = gWorldPtr;
    CarPlacementWorld* const placement = gCarServices.placement;
    gWorldPtr = nullptr;
    gCarServices.placement = nullptr;
    const bool ok = car->ReadDefinition(stream, version, request, false);
    gCarServices.placement = placement;
    gWorldPtr = world;
    return ok ? std::move(car) : nullptr;
}

namespace {

bool BuildDisplayCar(const PlayerCarBlock& block, const ShownDriver& driver) {
    gScene.car.reset();
    gScene.shown = block;
    gScene.shownSide = driver.side;
    const int index = CarIndexFromName(block.carName);
    if (index < 0) return false;
    CarLoadRequest request;
    request.carCode = CarModels[index].code;
    request.controlFlag = uint32_t(driver.side);
    request.driverModel = driver.model;
    const bool ownSetup = block.setup.flags != 0 || block.setup.maxSteeringLock != 0;
    request.setupIndex = ownSetup ? -1 : 0;
    request.setupRecord = ownSetup ? &block.setup : nullptr;
    const bool ownColours = block.colours.name[0] != 0;
    request.colourIndex = ownColours ? -1 : 0;
    request.colourRecord = ownColours ? &block.colours : nullptr;
    gScene.car = ReadDisplayCar(index, request);
    return gScene.car != nullptr;
}

// The player's own car is one of the roster: a car name that is none of them (a grid kept from another roster)
// gives way to the first car, and the local drivers leave the grid to join again with it.
bool ReplaceUnknownOwnCar(SetupScreen* s, const PlayerCarBlock& block, bool local) {
    if (!local || CarIndexFromName(block.carName) >= 0) return false;
    SetDefaultCar();
    s->refreshDisplayCar = 1;
    for (int i = 0; gRace && i < gRace->playerCount; ++i)
        if (gRace->slots[i].record.kind == LocalHuman) RemoveGridPlayer(&s->head, 0, i);
    return true;
}

}  // namespace

void DrawSetupScene(SetupScreen* s) {
    if (!s || !gMainLoop.graphicsOn || gMainLoop.dedicatedMode != DedicatedNone || s->head.child) return;
    World* const world = gWorldPtr;
    // The map of the loaded track left of the grid.
    if (world && !WorldLoading() && SetMapProjection(nullptr, -0.05f, -0.62f, 0.35f * ScreenAspectFactor(), 0))
        DrawMapPaths(*world, 0xFF808080u);
    ShownDriver driver;
    bool local = true;
    const PlayerCarBlock* block = ShownBlock(s, driver, local);
    if (!block || ReplaceUnknownOwnCar(s, *block, local)) {
        gScene.car.reset();
        return;
    }
    // A car that failed to build is tried again only when what is to be shown changes.
    if (!SameBlock(*block, gScene.shown) || driver.side != gScene.shownSide) BuildDisplayCar(*block, driver);
    if (!gScene.car) return;
    // Another figure takes the seat without a rebuild; the old figure's moves go with it.
    if (gScene.car->driverModelIndex != driver.model) {
        gScene.car->driverModelIndex = driver.model;
        gScene.car->FreeDriverMoves();
    }
    if (world && !gGame.paused) s->turntableAngle = uint16_t(s->turntableAngle + 4 * ScreenStepMs());
    // The camera aims beside the car so that it turns in the free space left of the map, below the track texts.
    const double a = double(s->turntableAngle) * PiDouble / 32768.0;
    const float side = 3.0f;
    ResetTextureStages();
    SetFogEnabled(false);
    DrawCarPreview(*gScene.car, s->turntableAngle, uint16_t(s->lightHeadingOffset + s->turntableAngle),
                   float(-side * std::cos(a)), float(-side * std::sin(a)), 0.5f, 13.0f, 1.0f, int32_t(ScreenStepMs()));
    DrawCarLateParts(*gScene.car, true);
}

void ReloadSetupScreenTextures() {
    if (gScene.car) BuildAllParts(*gScene.car);
    for (int i = 0; gRace && i < gRace->playerCount; ++i) gRace->slots[i].viewSkinMarks = 0;
}

void LoadPlayerSkinForView(const char* code, const char* name) {
    char skin[16];
    std::snprintf(skin, sizeof skin, "%s", name && IsUsableSkinName(name) ? name : DefaultSkinName);
    int selector = 1;
    if (!CarSkinFileExists(code, skin)) {
        const bool helmet = std::strcmp(code, HelmetSkinCode) == 0;
        selector = (helmet ? gConfig.helmetSkins : gConfig.autoGetSkins) == 2 ? 3 : 2;
        if (FindDownloadedSkinFile(selector, code, skin) <= 0) {
            std::snprintf(skin, sizeof skin, "%s", DefaultSkinName);
            selector = 1;
        }
    }
    char texture[SkinTextureNameSize];
    FormatSkinName(texture, code, skin);
    gSkinFolderSelector = selector;
    const bool loaded = LoadSkinTexture(texture);
    gSkinFolderSelector = 1;
    if (!loaded) ShowLoadError(texture);
}

void LoadMissingPlayerSkins() {
    if (!gRace || !Dev() || DownloadActive() || DownloadQueueCount() > 0) return;
    for (int i = 0; i < gRace->playerCount; ++i) {
        PlayerSlot& slot = gRace->slots[i];
        char skin[sizeof slot.carBlock.colours.name + 1] = {};
        std::memcpy(skin, slot.carBlock.colours.name, sizeof slot.carBlock.colours.name);
        if ((slot.viewSkinMarks & 1) || !slot.carBlock.carName[0] || !skin[0]) continue;
        slot.viewSkinMarks |= 1;
        if (const char* code = CarCodeFromName(slot.carBlock.carName)) {
            LoadPlayerSkinForView(code, skin);
            return;
        }
    }
    for (int i = 0; i < gRace->playerCount; ++i) {
        PlayerSlot& slot = gRace->slots[i];
        char helmet[sizeof slot.record.helmetSkin + 1] = {};
        std::memcpy(helmet, slot.record.helmetSkin, sizeof slot.record.helmetSkin);
        if ((slot.viewSkinMarks & 2) || !helmet[0]) continue;
        slot.viewSkinMarks |= 2;
        LoadPlayerSkinForView(HelmetSkinCode, helmet);
        return;
    }
}

void FreeSetupScene() {
    gScene.car.reset();
    gScene.ownRead = false;
    gScene.shown = PlayerCarBlock{};
    gScene.shownSide = 0;
}

const Car* SetupSceneCar() { return gScene.car.get(); }
