// Small queries and actions on the session that the rest of the program uses, and the point queries over the
// world's static grid that place cars on the ground.
#include <cmath>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/state_cache.h"
#include "platform/gfx/gfx_types.h"
#include "input/input_subsystem.h"
#include "physics/rigid_body.h"
#include "race/game_session.h"
#include "race/path_learning.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "vehicle/skin_files.h"
#include "world/object_grid.h"
#include "world/track_light_map.h"
#include "world/world.h"
#include "world/scenery.h"
#include "world/world_collision.h"
#include "world/world_services.h"

// Answers small questions about the session, race and cars, carries out short actions on them, and
// finds the ground height under a point. State comes from globals such as gSession, gRace,
// gWorldPtr and gGame. Height requests build a vertical segment and pass it through one shared
// lookup, which picks a single cell of the static grid and tests the objects there. Session and
// race pointers may be null, and the functions then give a neutral answer or do nothing.
EditorCameraPlace gEditorCamera;

namespace {

// Positions are 16.16 fixed point, so 65536 units make one metre.
constexpr int32_t Metre = 65536;
constexpr float TwoPi = 6.28318530717958647692f;
// Multiplying before dividing keeps the half metre: 196608 / 2 = 98304 units, or 1.5 m.
constexpr int32_t EditorCameraLift = 3 * Metre / 2;

// The device starts culling counter-clockwise triangles.
int gCullFlipState = 1;

// The solid entries of the static grid cell under (x, y) whose ground rectangle holds the point test a segment.
bool QueryAtPoint(const FixedVec3& end, const FixedVec3& vector, ContactPoint& hit, bool inclusive, bool early) {
    // Cleared before the early returns, because callers may reuse the contact and a nonzero depth
    // is what counts as a hit at the end.
    hit.hitDepth = 0;
    World* world = gWorldPtr;
    if (!world) return false;
    const int32_t x = end.x, y = end.y;
    if (x < world->staticGridOrigin[0] || x >= world->staticGridEnd[0] || y < world->staticGridOrigin[1] ||
        y >= world->staticGridEnd[1] || world->staticGridCell[0] <= 0 || world->staticGridCell[1] <= 0)
        return false;
    // The subtraction is done in 64 bits because two 32-bit coordinates can lie further apart than
    // an int32_t holds. With the origin at 0 and 16 m cells, x = 40 m gives column 2.
    int column = int((int64_t(x) - world->staticGridOrigin[0]) / world->staticGridCell[0]);
    int row = int((int64_t(y) - world->staticGridOrigin[1]) / world->staticGridCell[1]);
    // The grid's end need not equal its origin plus GridColumns cells, so the indices are checked
    // again before they address a cell.
    if (column < 0 || column >= GridColumns || row < 0 || row >= GridColumns) return false;
    int count = 0;
    WorldObject* const* entries = world->SolidEntries(row * GridColumns + column, count);
    WorldCollision collision(*world);
    for (int i = 0; i < count; ++i) {
        WorldObject* o = entries[i];
        int32_t minX, maxX, minY, maxY;
        collision.GetBounds(o, minX, maxX, minY, maxY);
        // The two forms differ for a point exactly on an edge: where two rectangles share that
        // edge, the inclusive test accepts both and the strict one neither.
        bool inside = inclusive ? (minX <= x && x <= maxX && minY <= y && y <= maxY)
                                : (minX < x && x < maxX && minY < y && y < maxY);
        if (inside) collision.TestSegment(o, early, end, vector, hit);
    }
    return hit.hitDepth != 0;
}

// Returns the height where a vertical segment meets the world, or 0 when there is no session or no
// hit, so a caller cannot tell a miss from ground at height 0.
int32_t GroundHeight(int32_t x, int32_t y, int32_t z, bool fromHigh, bool objects) {
    if (!gSession) return 0;
    FixedVec3 a, v;
    // From high, z is ignored and the segment ends at -20 m after 80 m of downward travel, so it
    // starts at 60 m. Otherwise it spans 2 m above to 2 m below z, which keeps a car under a
    // bridge from being put on top of it.
    if (fromHigh) {
        a = {x, y, -20 * Metre};
        v = {0, 0, -80 * Metre};
    } else {
        a = {x, y, z - 2 * Metre};
        v = {0, 0, -4 * Metre};
    }
    ContactPoint hit;
    hit.ClearSearch();
    bool met = objects ? QueryObjectsAtPoint(a, v, hit) : QueryGroundAtPoint(a, v, hit);
    return met ? hit.hitPoint.z : 0;
}

}  // namespace

bool QueryGroundAtPoint(const FixedVec3& end, const FixedVec3& vector, ContactPoint& hit) {
    return QueryAtPoint(end, vector, hit, true, false);
}

bool QueryObjectsAtPoint(const FixedVec3& end, const FixedVec3& vector, ContactPoint& hit) {
    // Replays set SimulationRevision to the revision they were recorded with. Those before 15 need
    // the strict edges and the early flag to reproduce their contacts, so the old pair must stay
    // as it is.
    bool current = SimulationRevision >= 15;
    return QueryAtPoint(end, vector, hit, current, !current);
}

int32_t GroundHeightForCar(int32_t x, int32_t y, int32_t z, bool fromHigh) {
    return GroundHeight(x, y, z, fromHigh, true);
}

int32_t GroundHeightAt(int32_t x, int32_t y, int32_t z, bool fromHigh) { return GroundHeight(x, y, z, fromHigh, false); }

const char* GetSessionTypeText() {
    // Tested before the phase: a race of length 0 counts as practice even in phase 2.
    if (!gRace || gRace->raceLength == 0) return "practice session";
    return gGame.sessionPhase == 2 ? "qualifying" : "race";
}

bool IsReplaySession() { return gSession && gSession->isReplay; }
bool IsFarView() { return gSession && (gGame.viewType == 1 || gGame.viewType == 2 || gSession->editorOpen); }
bool IsLocalCar(const Car* car) { return gSession && car && gSession->localCar == car; }
Car* GetViewedCar() { return gSession ? gSession->viewedCar : nullptr; }

// Answers true at once where there is nothing to wait for: outside live multiplayer, or once a
// vote has a result.
bool AllLocalCarsSettled() {
    RaceNet& net = Net();
    if (!gSession || !gRace || !net.IsMultiplayer() || net.IsMprPlayback() || gGame.voteResult) return true;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const PlayerSlot& s = gRace->slots[i];
        if (s.record.kind != LocalHuman || !s.car) continue;
        const Car& c = *s.car;
        // A car must have been stopped for 800 of its own steps and not be held. Stopped since
        // step 1000, it still blocks at 1799 and passes at 1800.
        if (!c.isStopped || c.isHeld || c.stepCount - c.stoppedSinceStep < 800) return false;
    }
    return true;
}

void TogglePause() {
    gGame.paused = !gGame.paused;
    if (gRaceServices.editorCameraReset) gRaceServices.editorCameraReset();
}

void Unpause() {
    // Returning here keeps the camera reset from running when nothing changes.
    if (!gGame.paused) return;
    gGame.paused = 0;
    if (gRaceServices.editorCameraReset) gRaceServices.editorCameraReset();
}

// Finds the car nearest to the hit among those whose bounding sphere overlaps it, and reports it
// if a local human drives it. The search covers all cars, so a nearer remote or AI car suppresses
// the report.
void ReportObjectHit(const FixedVec3& position, float radius) {
    if (!gSession || !gRace) return;
    int best = -1;
    float bestDistance = 0;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const Car* car = gRace->slots[i].car.get();
        if (!car) continue;
        float dx = float(car->position.x - position.x) / 65536.0f;
        float dy = float(car->position.y - position.y) / 65536.0f;
        float dz = float(car->position.z - position.z) / 65536.0f;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d >= radius + car->boundingRadius) continue;
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0 || gRace->slots[best].record.kind != LocalHuman) return;
    if (gSession->viewedCar == gRace->slots[best].car.get()) RaceSound(3);
    // Playback still gets the sound above but must not queue a new packet.
    if (Net().IsMprPlayback()) return;
    uint8_t packet[4] = {50, gRace->slots[best].record.playerId, 2, 0};
    Net().QueueGamePacket(packet, 4);
}

void ResetAIPathTrackers() {
    if (!gRace) return;
    for (int i = 0; i < gRace->playerCount; ++i) {
        PlayerSlot& s = gRace->slots[i];
        if (s.car) s.car->follower.Reset();
        // The path follower is reset for any slot with a car, the driver just for AI run on this
        // machine.
        if (s.ai && s.record.kind == LocalAI) s.ai->Reset(0);
    }
    SaveLearntPathLines(gWorldPtr);
}

bool IsIdleEntrySession() { return gSession && gSession->isEntrySession && !gGame.childScreenOpen; }
bool IsEditorOpen() { return gSession && gSession->editorOpen; }
int IsSessionOverlayOn() { return gSession && gSession->editorOpen ? 1 : 0; }

bool ShowDashboard() {
    // The custom view's dashboard placement comes with the views; until then only the driver's view has one.
    return gSession && gGame.viewType == 3 && (gConfig.clocksInternal & 1);
}

void KeepControlWithChild() {
    if (gSession) gSession->childKeepsControl = 1;
}

void RequestTextEntry() {
    if (gSession) gSession->textEntryPending = 1;
}

void FinishAttemptIfSession() {
    if (gSession) FinishAttempt(*gSession);
}

void StopSessionRecording() {
    if (gSession) StopRecordingForSession(*gSession);
}

void PollControlsWithoutSession() {
    if (!gSession) Input().PollControls();
}

void SetZoomFactor(float zoom) {
    if (gSession) gSession->zoomFactor = zoom;
}

void PlayViewedCarSound(const Car* car, int kind) {
    if (gSession && car && gSession->viewedCar == car) RaceSound(kind == 3 ? 4 : 3);
}

void StopReplayForEdit() {
    if (gGame.sprRecording && gRaceServices.stopSprRecording) gRaceServices.stopSprRecording();
    // Must come before the flag is cleared below, or the session would never learn that its
    // recording was stopped.
    if (gGame.sprRecording && gSession) gSession->sprRecordingStopped = 1;
    gGame.sprRecording = 0;
    if (gSession && !Net().IsMultiplayer() && gConfig.sprAutoSave)
        ShowMessageLine(MessageKind::Notice, "Not recording");
}

void ReloadSessionGraphics() {
    if (!gSession) {
        Graphics().CreateDefaultLightMap();
        return;
    }
    // A car's drawing parts held the old device's resources; the scene builds them again when it next draws.
    if (gRace)
        for (int i = 0; i < gRace->playerCount; ++i)
            if (Car* car = gRace->slots[i].car.get()) car->drawing.reset();
    if (World* world = gWorldPtr) {
        // The race's seed, so that the crowds come out as every other player sees them.
        CreateWorldPeople(*world, gRace ? uint16_t(gRace->randomState) : gStepRandom.value);
    }
    CreateLightMap(gWorldPtr);
}

// Does at most one skin job per call, spreading the work over several calls. Waiting downloads
// come before the cars' own jobs.
void RefreshOneSkin(GameSession& session) {
    char code[4] = {}, skin[16] = {};
    if (gRaceServices.skinDownloadWaiting && gRaceServices.skinDownloadWaiting(code, skin)) {
        // The buffers are filled through a callback, so the last byte is forced to zero before
        // they are used as text.
        code[sizeof code - 1] = 0;
        skin[sizeof skin - 1] = 0;
        // A download takes two calls: the first stores the name and sets state 1, and a later one,
        // finding a nonzero state, sets 3 and processes it.
        if (session.skinJobState == 0) {
            session.skinJobState = 1;
            FormatSkinName(session.skinName, code, skin);
        } else {
            session.skinJobState = 3;
            if (gRaceServices.processDownloadedSkin) gRaceServices.processDownloadedSkin();
        }
        return;
    }
    if (!gRace || !gRaceServices.carSkinJob) return;
    for (int i = 0; i < gRace->playerCount; ++i) {
        Car* car = gRace->slots[i].car.get();
        if (!car || !car->bodyModel) continue;
        const int job = gRaceServices.carSkinJob(*car);
        if (job == 1) {
            session.skinJobState = 2;
            if (gRaceServices.reloadCarSkin) gRaceServices.reloadCarSkin(*car);
            return;
        }
        if (job == 2) {
            session.skinJobState = 2;
            if (gRaceServices.loadCarSkin) gRaceServices.loadCarSkin(*car);
            return;
        }
    }
}

void FlipCullMode() {
    // State 1 queues clockwise culling and becomes 0; the next call queues counter-clockwise and
    // returns to 1. Calls must therefore come in pairs to restore the mode.
    QueueRenderState(gfx::RsCullMode, gCullFlipState == 1 ? gfx::CullCW : gfx::CullCCW);
    gCullFlipState ^= 1;
}

int CullFlipState() { return gCullFlipState; }

bool OpenLayoutEditor() {
    GameSession* s = gSession;
    // The race view must be what the screen shows: no menu or other screen over it.
    if (!s || gGame.dedicatedHost || gGame.graphicsOff || s->isDemo || gGame.childScreenOpen) return false;
    FixedVec3 position = {0, 0, 0};
    float heading = 0;
    if (const Car* car = s->viewedCar) {
        position = car->GetReferencePoint();
        // The forward axis is the orientation's second column.
        heading = std::atan2(-car->orientation.m[0][1], car->orientation.m[1][1]);
    } else {
        float gridHeading = 0;
        PlaceOnGridPosition(position, gridHeading, 0, nullptr, true);
        // Probed from high, so the height does not depend on the z that the grid position came
        // with.
        position.z = GroundHeightAt(position.x, position.y, position.z, true);
    }
    position.z += EditorCameraLift;
    gEditorCamera.position = position;
    // A full turn is 65536 units, offset by half a turn: heading 0 gives -32768 and a quarter turn
    // gives -16384. Going through uint16_t wraps the result, so pi and -pi both give 0.
    gEditorCamera.heading = int16_t(uint16_t(int32_t(-32768 - std::lround(double(heading) * -65536.0 / TwoPi))));
    // Set before the callback, so code it runs already sees the editor as open.
    s->editorOpen = 1;
    if (gSessionKeys.openLayoutEditor) gSessionKeys.openLayoutEditor();
    return true;
}
