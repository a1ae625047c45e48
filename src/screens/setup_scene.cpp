// The setup screen's scene: the loaded track's map and, turning on its turntable, the car the player races with
// (the last local driver on the grid, else the player's own choice of car, setup and colours) with its driver.
#include "screens/setup_scene.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "interface/track_map.h"
#include "race/car_blocks.h"
#include "race/game_session.h"
#include "race/player_changes.h"
#include "race/race.h"
#include "scene/car_drawing.h"
#include "scene/car_model.h"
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

// The block of the car to show and its driver: the last local human of the grid, else the player's own choice
// with the figure of the driver page.
const PlayerCarBlock* ShownBlock(SetupScreen* s, ShownDriver& driver) {
    if (gRace)
        for (int i = gRace->playerCount - 1; i >= 0; --i)
            if (gRace->slots[i].record.kind == LocalHuman && gRace->slots[i].carBlock.carName[0]) {
                driver.model = gRace->slots[i].record.driverModel;
                driver.side = gRace->slots[i].record.flags & ControlFlagDriverLeft;
                return &gRace->slots[i].carBlock;
            }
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

}  // namespace

void DrawSetupScene(SetupScreen* s) {
    if (!s || !gMainLoop.graphicsOn || gMainLoop.dedicatedMode != DedicatedNone || s->head.child) return;
    World* const world = gWorldPtr;
    // The map of the loaded track left of the grid.
    if (world && !WorldLoading() && SetMapProjection(nullptr, -0.05f, -0.62f, 0.35f * ScreenAspectFactor(), 0))
        DrawMapPaths(*world, 0xFF808080u);
    ShownDriver driver;
    const PlayerCarBlock* block = ShownBlock(s, driver);
    if (!block) {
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
}

void FreeSetupScene() {
    gScene.car.reset();
    gScene.ownRead = false;
    gScene.shown = PlayerCarBlock{};
    gScene.shownSide = 0;
}

const Car* SetupSceneCar() { return gScene.car.get(); }
