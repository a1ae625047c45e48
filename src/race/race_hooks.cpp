// The race's implementation of what the car step and the physics world ask of it (the drawing the car step feeds
// goes on to the scene's services), and of the car placement's ground queries.
#include <cmath>

#include "core/config_keys.h"
#include "physics/physics_services.h"
#include "race/braking_test.h"
#include "race/car_progress.h"
#include "race/car_race_step.h"
#include "race/pit_lane.h"
#include "race/race_flags.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

// Adapts the race's free functions and globals to the interfaces through which the car step,
// physics, car placement and drawing call back. The adapter objects hold no state of their own:
// they look up the race, world, session or settings at the time of the call, and the queries that
// depend on a race or world give a fallback when it is absent. InstallRaceHooks puts their
// addresses into the service tables, after which calls flow through them, and RemoveRaceHooks
// resets those tables while keeping the entries that others supplied.
class RaceCarHooks final : public CarRaceHooks {
public:
    void UpdateCarProgress(Car& car, float dt, bool fullSimulation) override {
        ::UpdateCarProgress(car, dt, fullSimulation);
    }
    void UpdateBlinkTimer(Car& car) override { ::UpdateBlinkTimer(car); }
    bool CheckCarSettled(Car& car) override { return ::CheckCarSettled(car) != 0; }
    void ClearCarMotion(Car& car) override { ::ClearCarMotion(car); }
    void SendCarStateOnce(Car& car) override { ::SendCarStateOnce(car); }
    bool AreWheelsOnTrack(Car& car) override { return ::AreWheelsOnTrack(car); }
    void UpdateSpeedAndDistance(Car& car, float dt) override { ::UpdateSpeedAndDistance(car, dt); }
    // The braking test runs after the pit lane update, so it sees the car as that update left it.
    void UpdatePitLane(Car& car, int slot, float dt, bool stopChanged) override {
        ::UpdatePitLane(car, slot, dt, stopChanged);
        UpdateBrakingTest(car);
    }
    void HandleCarToggleRequests(Car& car) override { ::HandleCarToggleRequests(car); }
    void UpdateControlActivity(Car& car, int slot) override { ::UpdateControlActivity(car, slot); }
    void UpdateCarReports(Car& car, int slot) override { ::UpdateCarReports(car, slot); }
    bool IsMultiplayer() const override { return Net().IsMultiplayer(); }
    bool IsReplay() const override { return gSession && gSession->isReplay; }
    // The slot range is tested before the array is indexed, so an invalid slot simply answers
    // false.
    bool IsLocalHumanSlot(int slot) const override {
        return gRace && slot >= 0 && slot < gRace->playerCount && gRace->slots[slot].record.kind == LocalHuman;
    }
    bool IsRaceSession() const override { return ::IsRaceSessionOn(); }
    int RaceLaps() const override { return RaceLapCount(); }
    int RefuelPercent(int slot) const override {
        return gRace && slot >= 0 && slot < gRace->playerCount ? gRace->slots[slot].record.fuelPit : 0;
    }
    bool HasTrackZones() const override { return gWorldPtr && gWorldPtr->zoneCount > 0; }
    // Callers get 4 when there is no world, not 0.
    int WorldRaceState() const override { return gWorldPtr ? gWorldPtr->raceState : 4; }
    // A step lasts 10 ms: step 1530 with startSecond 5 gives 10300. The unsigned difference is
    // cast to signed before multiplying, so before the start the time is negative: step 300 gives
    // -2000.
    int32_t RaceTimeMs() const override {
        return gRace ? int32_t(gRace->step - uint32_t(gRace->startSecond) * 100u) * 10 : 0;
    }
    void SendImmediateToHost(const uint8_t* packet, int length) override { Net().SendImmediateToHost(packet, length); }
    void PlayInterfaceSound(int sound) override { RaceSound(sound); }
    int32_t RaceStartSecond() const override { return gRace ? gRace->startSecond : 0; }
    LapTimingHooks& TimingHooks() override { return RaceLapTimingHooks(); }
    // Bounded by MaxRacePlayers, not by playerCount as in the other slot queries, so a slot past
    // the current count can still be looked at.
    bool SlotHasAiDriver(int slot) const override {
        return gRace && slot >= 0 && slot < MaxRacePlayers && gRace->slots[slot].ai != nullptr;
    }
    // The host's "Cruise (wrong way allowed)" flag silences the warnings; its "Auto Kick " is the action.
    bool WrongWayWarningsOff() const override { return (Net().HostOptions() & 0x200) != 0; }
    int WrongWayAction() const override { return gConfig.autoKick; }
    void SendWarning(Car& car, int slot, const uint8_t* packet, int level) override {
        SendWrongWayWarning(car, slot, packet, level);
    }
};

// Gives the physics a view of the race as slots numbered from 0 to SlotCount() - 1. With no race
// the count is 0, so a loop over the slots does nothing.
class RacePhysics final : public PhysicsRace {
public:
    int SlotCount() const override { return gRace ? gRace->playerCount : 0; }
    // The slot keeps ownership of the car; the caller gets a plain pointer, null for an invalid or
    // empty slot.
    CarBody* SlotCar(int slot) const override {
        return gRace && slot >= 0 && slot < gRace->playerCount ? gRace->slots[slot].car.get() : nullptr;
    }
    // Searches the slots by address, so a body that belongs to no slot gives -1.
    int PlayerIdOf(const CarBody* car) const override {
        if (!gRace) return -1;
        for (int i = 0; i < gRace->playerCount; ++i)
            if (gRace->slots[i].car.get() == car) return gRace->slots[i].record.playerId;
        return -1;
    }
    uint32_t StepCount() const override { return gRace ? gRace->step : 0; }
    bool IsHotLapSession() const override { return gRace && gRace->hotLapping; }
    bool IsHotLapTimed() const override { return gRace && gRace->hotLapTimingOn; }
    void InvalidateHotLap(int reason) override { ::InvalidateHotLap(reason); }
    bool LayoutDefinesStart() const override { return gWorldPtr && gWorldPtr->layoutRoute.definesStart; }
    void ReportObjectHit(const FixedVec3& position, float radius) override { ::ReportObjectHit(position, radius); }
    void OnCarCollision(CarBody* a, CarBody* b) override { OnLessonCarCollision(a, b); }
    // Any nonzero vote result counts as pending, the same condition that suspends the flag checks
    // and condition reports.
    bool IsVotePending() const override { return gGame.voteResult != 0; }
    int VoteCountdown() const override { return gGame.voteCountdown; }
};

// Ground under a car being placed: the session's point queries over the world's objects.
class RacePlacement final : public CarPlacementWorld {
public:
    // The hint is reduced to yes or no; its size has no effect.
    int32_t GroundHeight(const FixedVec3& at, int hint) override {
        return GroundHeightForCar(at.x, at.y, at.z, hint != 0);
    }
    // down is an offset, not an end point: a top z of 10 and a down z of -2 query the point at z =
    // 8. On a miss normal is left unwritten, so the caller must test the result before using it.
    bool ProbeSurface(const FixedVec3& top, const FixedVec3& down, FloatVec3& normal) override {
        ContactPoint hit;
        hit.ClearSearch();
        FixedVec3 end = {top.x + down.x, top.y + down.y, top.z + down.z};
        if (!QueryObjectsAtPoint(end, down, hit)) return false;
        normal = hit.hitNormal;
        return true;
    }
    // Placement through this class sees no corner penetration, whatever the position.
    int32_t CornerPenetration(const FixedVec3&) override { return 0; }
};

// What the car step feeds: its skid marks into the scene's ring and its smoke and dust into the particle list.
class SessionCarDraw final : public CarDrawHooks {
public:
    // The last argument is ignored. With no drawing service installed, -1 stands for no mark.
    int32_t AddSkidMark(const FixedVec3& a, const FixedVec3& b, float strength, int32_t last, int) override {
        return gRaceServices.addSkidMark ? gRaceServices.addSkidMark(a, b, strength, last) : -1;
    }
    // Without a particle service the request is dropped silently.
    void AddParticle(const FixedVec3& at, const FixedVec3& velocity, int32_t size, int32_t growth,
                     const uint8_t* colour, int32_t count) override {
        if (gRaceServices.addParticle) gRaceServices.addParticle(at, velocity, size, growth, colour, count);
    }
    // Marks only where something draws them, and not with the rubber switched off.
    int DetailLevel() const override { return gGame.graphicsOff || gGame.dedicatedHost ? 2 : gConfig.noRubber; }
    // A rate of 50 gives 0.02 s. At a rate of 1 or below the fixed 0.01 s is used, which also
    // avoids dividing by zero.
    float FrameTimeSeconds() const override { return gGame.frameRate > 1 ? 1.0f / gGame.frameRate : 0.01f; }
};

// These four objects have static storage, so the raw pointers placed in the service tables stay
// valid from one race to the next.
RaceCarHooks gRaceCarHooks;
RacePhysics gRacePhysics;
RacePlacement gRacePlacement;
SessionCarDraw gSessionCarDraw;

// A plain function to fit the table's callback; Net() is looked up for each packet, not when the
// hook is installed.
void QueueFromPhysics(const uint8_t* packet, int length) { Net().QueueGamePacket(packet, length); }

}  // namespace

// Sets just the entries the race provides; the collision world, sound device and host handicaps in
// the same tables are left alone.
void InstallRaceHooks() {
    gCarServices.race = &gRaceCarHooks;
    gCarServices.placement = &gRacePlacement;
    gCarServices.draw = &gSessionCarDraw;
    gPhysicsServices.race = &gRacePhysics;
    gPhysicsServices.queueGamePacket = QueueFromPhysics;
}

void RemoveRaceHooks() {
    // These three entries are not set by InstallRaceHooks, so they are saved before the resets and
    // written back afterwards. Reading them after the resets would risk losing them for whoever
    // installed them.
    CollisionWorld* world = gPhysicsServices.world;
    SoundStreamDevice* sound = gPhysicsServices.sound;
    auto* handicaps = gCarServices.hostHandicap;
    ResetCarServices();
    ResetPhysicsServices();
    gPhysicsServices.world = world;
    gPhysicsServices.sound = sound;
    gCarServices.hostHandicap = handicaps;
}
