// The race view's number plates, racing line and on-screen mirror, and the stored views of a session.
#include "scene/race_view_extras.h"

#include <strings.h>

#include <cstring>

#include "graphics/materials.h"
#include "graphics/textures.h"
#include "interface/name_tags.h"
#include "interface/number_plates.h"
#include "net/downloads.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/racing_line_display.h"
#include "scene/camera.h"
#include "scene/car_model.h"
#include "scene/human_driver.h"
#include "scene/race_views.h"
#include "scene/skins.h"
#include "scene/scene_pass.h"
#include "scene/view_files.h"
#include "world/track_path.h"
#include "vehicle/car.h"
#include "world/world.h"

void RefreshPlatesForFrame() { RefreshNumberPlates(); }

void DrawRacingLineOfPass(GameSession& s, bool mirrorPass) {
    World* world = gWorldPtr;
    if (mirrorPass || !gGame.aiDebugDisplay || !world || !world->racePath || !s.viewedCar) return;
    const int n = int(world->racePath->nodes.size());
    if (n == 0) return;
    const int last = ((gScenePass.lastNodeEnd - 1) % n + n) % n;
    DrawViewedRacingLine(*s.viewedCar, *world, gScenePass.lastNodeFirst, last);
}

void DrawMirrorOverlay(const GameSession& s) {
    if (s.lookState != 0 || !(MirrorMode(s) & 2)) return;
    Material* mirror = MirrorTextureMaterial();
    if (!mirror || !mirror->texture) return;
    DrawFramedQuad(mirror, gRaceView.viewPitch);
}

namespace {

// The in-car eye follows the driver figure's head as the steering pose moves it (car axes, metres); without a
// steering pose, or when the fixed point is asked for, the seat-based point stays.
bool AnimatedHeadPoint(const Car& car, bool animated, FloatVec3& out) {
    if (!animated) return false;
    // Posing the steering move is drawing state of the car, as its drawing does every frame.
    Car& posed = const_cast<Car&>(car);
    posed.UpdateDriverMoves();
    FloatVec3 head;
    if (!posed.steerMove || !PoseDriverForSteering(posed, head)) return false;
    const FloatVec3& seat = car.figures.driverSeat;
    out = FloatVec3{seat.x + head.x, seat.y + head.y, seat.z + head.z};
    return true;
}

int PendingSkinJob(const Car& car) {
    const CarDisplayModel* d = CarDisplayModelOf(car);
    if (!d) return 0;
    return d->skinReload ? 1 : d->helmetReload ? 2 : 0;
}

void ServeSkinReload(Car& car) {
    if (CarDisplayModel* d = CarDisplayModelOf(car)) d->skinReload = false;
    ReloadSkinAndDriver(car);
}

// The helmet skin is loaded again when the driver is next drawn.
void ServeHelmetReload(Car& car) {
    if (CarDisplayModel* d = CarDisplayModelOf(car)) d->helmetReload = d->helmetSkinLoaded = false;
}

// A downloaded skin arrived: the cars that show it load it again (helmets when they are next drawn).
void MarkCarsForSkinReload(const char* code, const char* skin) {
    if (!gRace) return;
    const bool helmet = std::strcmp(code, HelmetSkinCode) == 0;
    for (int i = 0; i < gRace->playerCount; ++i) {
        Car* car = gRace->slots[i].car.get();
        CarDisplayModel* d = car ? CarDisplayModelOf(*car) : nullptr;
        if (!d) continue;
        if (helmet) d->helmetReload = true;
        else if (strcasecmp(car->code, code) == 0 && strcasecmp(ChosenSkin(*car), skin) == 0) d->skinReload = true;
    }
}

bool DownloadWaiting(char code[4], char skin[16]) { return FirstCompletedDownload(code, skin); }

void UseFirstDownloadedSkin() {
    char code[4], skin[16];
    if (FirstCompletedDownload(code, skin)) ProcessDownloadedSkin(code, skin);
}

}  // namespace

void InstallRaceViewExtras() {
    gDownloadServices.markCarsForSkinReload = MarkCarsForSkinReload;
    gRaceServices.skinDownloadWaiting = DownloadWaiting;
    gRaceServices.processDownloadedSkin = UseFirstDownloadedSkin;
    gRaceViewServices.driverHeadPoint = AnimatedHeadPoint;
    gRaceServices.carSkinJob = PendingSkinJob;
    gRaceServices.reloadCarSkin = ServeSkinReload;
    gRaceServices.loadCarSkin = ServeHelmetReload;
    gRaceServices.loadStoredViews = LoadStoredViews;
    gRaceServices.saveStoredViews = SaveStoredViews;
}
