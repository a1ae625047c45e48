/*
 * Builds a small oval and its cars in a content folder, then plays races on it frame by frame
 * through the game's own session code. WriteContent comes first, WriteAIKnowledge after it when
 * knowledge files are wanted, then Start, as many Frame calls as the test needs, and Stop. Start
 * makes the content folder the current directory and puts gContacts between the physics and the
 * race's hooks, which is where the contact queries get their numbers; Stop undoes both. Race,
 * session, services and counter are globals, so only one HeadlessRace can run at a time.
 */
#include "support/race_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai_content.h"
#include "body_models.h"
#include "car_definitions.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "object_kinds.h"
#include "net/net_state.h"
#include "physics/physics_services.h"
#include "race/race_net_link.h"
#include "platform/system/files.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/spr_replay.h"
#include "support/car_world.h"
#include "support/path_driver.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"
#include "world/object_type.h"
#include "world/track_builder.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_services.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double LaneLimit = 3.0;  // m either side of the path: the lanes cars keep

// The factory is a plain function that gets just the race and a slot, so the cruise speeds have to
// reach it through this global.
HeadlessRaceSetup gSetup;  // the running race's set-up, read by the driver factory

// Counts the car-to-car contacts the physics reports and passes everything on to the race's own hooks.
class ContactCounter final : public PhysicsRace {
public:
    // Must be set before the physics is pointed at this object: the forwarding calls below use it
    // without a null check.
    PhysicsRace* inner = nullptr;
    int contacts = 0;
    const CarBody* watched = nullptr;  // a car whose own contacts are counted apart
    int watchedContacts = 0;
    const CarBody* watchedOther = nullptr;  // the car of the watched car's latest contact
    int SlotCount() const override { return inner->SlotCount(); }
    CarBody* SlotCar(int slot) const override { return inner->SlotCar(slot); }
    int PlayerIdOf(const CarBody* car) const override { return inner->PlayerIdOf(car); }
    uint32_t StepCount() const override { return inner->StepCount(); }
    bool IsHotLapSession() const override { return inner->IsHotLapSession(); }
    bool IsHotLapTimed() const override { return inner->IsHotLapTimed(); }
    void InvalidateHotLap(int reason) override { inner->InvalidateHotLap(reason); }
    bool LayoutDefinesStart() const override { return inner->LayoutDefinesStart(); }
    void ReportObjectHit(const FixedVec3& position, float radius) override { inner->ReportObjectHit(position, radius); }
    void OnCarCollision(CarBody* a, CarBody* b) override {
        ++contacts;
        if (watched && (a == watched || b == watched)) {
            ++watchedContacts;
            watchedOther = a == watched ? b : a;
        }
        inner->OnCarCollision(a, b);
    }
    bool IsVotePending() const override { return inner->IsVotePending(); }
    int VoteCountdown() const override { return inner->VoteCountdown(); }
};
ContactCounter gContacts;

// Lateral offset (m, positive right) of a point from a path node.
double LateralOffset(const PathNode& n, const FixedVec3& p) {
    // Positions are 16.16 fixed point. They become doubles before the subtraction, so points far
    // apart cannot overflow 32 bits. With dir (0, 1), a point whose x is 196608 greater than the
    // node's gives 3 * 1 - 0 = 3 m to the right.
    double dx = (double(p.x) - n.position.x) / 65536.0, dy = (double(p.y) - n.position.y) / 65536.0;
    return dx * n.dir[1] - dy * n.dir[0];
}

// Holds the brake until the lights go green, then drives its lane at its own pace.
class ScriptedDriver final : public AIDriver {
public:
    ScriptedDriver(const TrackPath& path, float cruise) : driver_(path, cruise) { driver_.shiftByRequest = true; }
    void Step(Car& car, bool) override {
        // State 4 is the green light, the same value RunToGreenLight waits for. Until then, or
        // without a world, the car stands on full brake with the steering at 0x8000, the middle of
        // its range.
        if (!gWorldPtr || gWorldPtr->raceState != 4) {
            car.controls[ControlThrottle] = 0;
            car.controls[ControlBrake] = 65535;
            car.controls[ControlSteer] = 0x8000;
            return;
        }
        // The lane is measured once, on the first green step, while the car is still at its grid
        // place. A car 5 m off the path is brought in to 3 m; one the follower cannot place keeps
        // offset 0 and drives on the path itself.
        if (!laneChosen_) {
            int node = driver_.Locate(car.position);
            if (node >= 0) {
                double lane = LateralOffset(driver_.follower.path->nodes[node], car.position);
                driver_.laneOffset = float(std::clamp(lane, -LaneLimit, LaneLimit));
            }
            laneChosen_ = true;
        }
        driver_.Drive(car);
    }

private:
    PathDriver driver_;
    bool laneChosen_ = false;
};

std::unique_ptr<AIDriver> MakeScriptedDriver(Race&, int slot) {
    if (!gWorldPtr || !gWorldPtr->racePath) return nullptr;
    // With the default set-up slot 0 cruises at 20 m/s and slot 7 at 20 - 0.5 * 7 = 16.5 m/s, so
    // the field spreads out instead of closing up.
    float cruise = gSetup.fastestCruise - gSetup.cruiseStep * float(slot);
    return std::make_unique<ScriptedDriver>(*gWorldPtr->racePath, cruise);
}

}  // namespace

// The families' body models as the content generator makes them, so the cars get their collision hulls.
void UseGeneratedBodyModels() {
    // Built once per process and kept, because gBodyModels holds bare pointers to them. Stop
    // clears that list, so the pointers are put back on every call even when the models already
    // exist.
    static ObjectModel models[CarFamilyCount];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < CarFamilyCount; ++i) {
            models[i].Init();
            BuildBodyModel(FindBodyFamily(CarFamilyCodes[i]), models[i]);
        }
        built = true;
    }
    for (int i = 0; i < CarFamilyCount; ++i) gBodyModels.models[i] = &models[i];
}

bool HeadlessRace::WriteContent(const std::string& folder, int gridPlaces, std::string& error) {
    InitVehicleClasses();
    if (!GenerateCarDefinitions(folder)) {
        error = "the car definitions could not be written";
        return false;
    }
    if (!GenerateBuiltInObjects(folder)) {
        error = "the built-in object kinds could not be written";
        return false;
    }
    CircuitSpec spec;
    spec.configName = OvalName;
    // Two cars share a row and an odd last car gets a row of its own. Eight places make 4 rows and
    // the 130 m minimum straight; twenty make 10 rows and 9 * 10 + 90 = 180 m.
    const int rows = std::max(4, (gridPlaces + 1) / 2);
    spec.gridRows = rows;
    // The grid, the finish line and room for the pit lane's end on the main straight.
    const double straight = std::max(130.0, (rows - 1) * 10.0 + 90.0);
    // Two equal straights joined by two half turns of Pi each bring the circuit back to where it
    // began.
    spec.legs = {{straight, 0}, {110, Pi}, {straight, 0}, {110, Pi}};
    WorldFileContent content;
    CircuitLayout layout;
    if (!BuildCircuit(spec, content, layout, error)) return false;
    std::string wld = folder + "/data/wld";
    platform::CreateFolder(wld);
    if (!WriteWorldFile((wld + "/" + OvalName + ".wld").c_str(), content)) {
        error = "the world file could not be written";
        return false;
    }
    return true;
}

bool HeadlessRace::WriteAIKnowledge(const std::string& folder, const int* carModels, int count, std::string& error) {
    char here[4096];
    // The data folder is given relative to the current directory, so the process moves into the
    // content folder for the work. If that fails nothing has been changed yet and there is nothing
    // to put back.
    if (!getcwd(here, sizeof here) || chdir(folder.c_str()) != 0) {
        error = "no content folder";
        return false;
    }
    const char* previous = gWorldDataFolder;
    gWorldDataFolder = "data";
    ResetWorldServices();
    InstallWorldPhysicsServices();
    bool ok = WriteKnowledgeForWorld(OvalName, 1, 0, carModels, count, error);
    gWorldDataFolder = previous;
    ResetCarTables();
    // Reached on success and failure alike, so the caller gets its directory back either way; not
    // getting back counts as a failure too, since later relative paths would miss.
    if (chdir(here) != 0) ok = false;
    return ok;
}

HeadlessRace::HeadlessRace(const std::string& folder) : folder_(folder) {}

HeadlessRace::~HeadlessRace() { Stop(); }

// Any earlier race is stopped first, so one object can be started repeatedly. After a false return
// the current directory and the services stay as far as they were set up, until Stop or the
// destructor puts them back.
bool HeadlessRace::Start(const HeadlessRaceSetup& setup, std::string& error) {
    Stop();
    gSetup = setup;
    char here[4096];
    if (getcwd(here, sizeof here)) previousFolder_ = here;
    if (chdir(folder_.c_str()) != 0) {
        error = "no content folder";
        return false;
    }
    // The resets come before the installs that follow, so that nothing left by an earlier race
    // remains and no reset wipes out a hook just installed.
    ResetNetState();
    ResetRaceServices();
    gMessageSink = nullptr;
    ResetSessionGlobals();
    ResetCarTestState();
    ResetCarTables();
    UseGeneratedBodyModels();
    ResetWorldServices();
    ResetWorldGlobals();
    ResetBuiltInObjectBlock();  // this content folder's own object kinds, not a block an earlier test set or read
    InstallWorldPhysicsServices();
    InstallRaceNetLink();
    gRaceServices.createAIDriver = setup.realAI ? CreateAIRacingDriver : MakeScriptedDriver;
    // A factory of the caller's own wins over both built-in choices, whatever realAI says.
    if (setup.driverFactory) gRaceServices.createAIDriver = setup.driverFactory;
    if (setup.recordReplay) {
        InstallReplays();
        gConfig.sprAutoSave = 1;
        platform::CreateFolder("data/spr");
    }
    gWorldDataFolder = "data";
    // Seeded before the world opens, so that whatever loading and race set-up draw from these
    // sources also repeats for the same seed.
    gGeneralRandom.value = setup.seed;
    gStepRandom.value = setup.seed;

    world_ = std::make_unique<World>();
    if (world_->Open(setup.worldName ? setup.worldName : OvalName, nullptr, 0, 0, 1, 0, 0) != 1) {
        error = "the oval does not open";
        return false;
    }
    // Loading goes in steps until LoadStep reports the end; the limit keeps a load that never ends
    // from hanging the test.
    for (int i = 0; i < 1000 && !world_->LoadStep(); ++i) {
    }
    // A race of the caller's own may run on an open area, which has no path.
    if (world_->loadFailed || (!world_->racePath && !setup.ownRace)) {
        error = "the oval does not load";
        return false;
    }
    AttachWorldToPhysics(*world_);
    if (setup.ownRace) {
        if (!setup.ownRace(*world_, error)) return false;
        started_ = true;
        gContacts.contacts = 0;
        gContacts.watched = nullptr;
        // The counter must not wrap itself: with inner pointing back at gContacts, each forwarded
        // call would recurse without end.
        if (gPhysicsServices.race && gPhysicsServices.race != &gContacts) {
            gContacts.inner = gPhysicsServices.race;
            gPhysicsServices.race = &gContacts;
        }
        return true;
    }

    Race* race = CreateRace();
    race->wind = 0;
    race->raceLength = uint8_t(setup.laps);
    race->aiSkill = uint8_t(setup.aiSkill);
    for (int i = 0; i < std::min(setup.cars, MaxRacePlayers); ++i) {  // the race's slots
        PlayerRecord record = {};
        // The name field holds the name and, from PlayerPlateOffset on, the plate. Limiting the
        // print to that offset keeps the name and its terminator out of the plate's bytes.
        std::snprintf(record.name, PlayerPlateOffset, "Driver %d", i + 1);
        char plate[16] = {};  // room for any int; the plate takes its first PlayerPlateSize bytes
        std::snprintf(plate, sizeof plate, "DRV %d", i + 1);
        std::memcpy(record.name + PlayerPlateOffset, plate, PlayerPlateSize);
        record.kind = i == setup.localHumanSlot ? LocalHuman : LocalAI;
        record.flags = 0x200;
        record.playerId = uint8_t(AllocatePlayerId(*race));
        record.fuelStart = 40;
        const int model = setup.carModels ? setup.carModels[i] : setup.carModel;
        if (setup.realAI && i != setup.localHumanSlot) {
            // An AI driver starts with the fuel its plan asks for, as the program's ready check gives it.
            char code[16];
            FormatWorldTrackCode(*world_, code, sizeof code);
            AIKnowledge knowledge;
            const std::string file = MakeKnowledgeFileName(code, CarModels[model].code);
            int stints = 1;
            // The knowledge is looked up by track code and car code. When it does not load, the
            // total is 0 and the car keeps the 40 set above.
            const int total = LoadAIKnowledge(knowledge, file.c_str(), int(world_->racePath->nodes.size()))
                                  ? knowledge.PlanFuel(false, stints)
                                  : 0;
            // Capped before the narrowing to a byte: a plan of 300 gives 100, where the bare cast
            // would leave 44.
            if (total > 0) record.fuelStart = record.fuelPit = uint8_t(std::min(total, 100));
        }
        int slot = AddPlayerSlot(*race, record);
        if (slot < 0) {
            error = "the race refused a player";
            return false;
        }
        std::snprintf(race->slots[slot].carBlock.carName, 32, "%s", CarModels[model].name);
    }
    gGame.sessionPhase = 1;
    gGame.gameState = GameLive;
    gGame.graphicsOff = 1;
    StartGameSession(nullptr, 0, 0);
    started_ = true;
    gContacts.contacts = 0;
    gContacts.watched = nullptr;
    // Done after StartGameSession, so the counter wraps the hooks that are in place once the
    // session runs.
    if (gPhysicsServices.race && gPhysicsServices.race != &gContacts) {
        gContacts.inner = gPhysicsServices.race;
        gPhysicsServices.race = &gContacts;
    }
    // A missing car shows only in its slot, so each one is checked. started_ is already set, so
    // Stop still ends this session.
    for (int i = 0; i < race->playerCount; ++i)
        if (!race->slots[i].car) {
            error = "a car did not load";
            return false;
        }
    return true;
}

void HeadlessRace::Frame() {
    // The clock moves before the game frame, so the frame sees the new time, and by the same 10 ms
    // it is told have passed.
    gNet->gameClock += 10;
    gGeneralRandom.Next();
    GameSessionFrame(10, 10);
    // The main loop's pump follows the frame: keys tapped before this frame are let go now that it saw them. What a
    // test presses between two Frame calls stands for that pump.
    ClearFrameMarks();
}

int HeadlessRace::RunToGreenLight(int maxFrames) {
    // The state is tested before each frame, so a race already green returns 0. The test after the
    // loop catches a light that turns green in the very last frame and returns maxFrames for it.
    for (int frame = 0; frame < maxFrames; ++frame) {
        if (world_ && world_->raceState == 4) return frame;
        Frame();
    }
    return world_ && world_->raceState == 4 ? maxFrames : -1;
}

double GroundMetres(const FixedVec3& a, const FixedVec3& b) {
    return std::hypot((double(b.x) - a.x) / 65536.0, (double(b.y) - a.y) / 65536.0);
}

bool HeadlessRace::AllResultsConfirmed() const {
    const Race* race = gRace;
    // No results at all counts as unconfirmed, and so does a partial list such as 5 results for 8
    // players.
    if (!race || race->resultCount == 0 || race->resultCount < race->playerCount) return false;
    for (int i = 0; i < race->resultCount; ++i)
        if (!(race->results[i].flags & ResultConfirmed)) return false;
    return true;
}

uint32_t HeadlessRace::CarStateHash() const {
    // An FNV-1a style hash taken a word at a time. Multiplying after each car makes the slot order
    // count, and a slot without a car still mixes in a 0, so later cars keep their place in the
    // sequence.
    uint32_t h = 2166136261u;
    if (!gRace) return h;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const Car* car = gRace->slots[i].car.get();
        uint32_t v = car ? car->HashState() : 0;
        h = (h ^ v) * 16777619u;
    }
    return h;
}

uint32_t HeadlessRace::RaceStep() const { return gRace ? gRace->step : 0; }

int HeadlessRace::CarContacts() const { return gContacts.contacts; }

// Null ends the watching; the total in CarContacts goes on either way.
void HeadlessRace::WatchCarContacts(const Car* car) {
    gContacts.watched = car;
    gContacts.watchedContacts = 0;
    gContacts.watchedOther = nullptr;
}

int HeadlessRace::WatchedCarContacts() const { return gContacts.watchedContacts; }

// The other car's pointer is only compared with the slots' cars, never followed, so a car that has
// since left its slot simply gives -1.
int HeadlessRace::WatchedContactSlot() const {
    if (!gContacts.watchedOther || !gContacts.inner) return -1;
    for (int i = 0; i < gContacts.inner->SlotCount(); ++i)
        if (gContacts.inner->SlotCar(i) == gContacts.watchedOther) return i;
    return -1;
}

double HeadlessRace::LapLength() const {
    const TrackPath* path = world_ ? world_->racePath : nullptr;
    if (!path || path->finishNode < 0) return 0;
    // The distance stored at the finish node serves as the lap's length; a path without a finish
    // gives 0.
    return path->nodes[path->finishNode].distance;
}

// May be called at any time and more than once. The order matters: the counter comes out while the
// hooks behind it still exist, the session ends before the race it runs is freed, and the world is
// detached from the physics before it is destroyed. The contact totals are left alone and can
// still be read afterwards.
void HeadlessRace::Stop() {
    if (gPhysicsServices.race == &gContacts) gPhysicsServices.race = gContacts.inner;
    if (started_) {
        if (gSession) {
            GameSession* s = gSession;
            EndGameSession(*s);
            delete s;
            gSession = nullptr;
        }
        FreeRace();
        started_ = false;
    }
    DetachWorldFromPhysics();
    world_.reset();
    gBodyModels = BodyModelList{};
    RemoveRaceNetLink();
    ResetNetState();
    ResetRaceServices();
    gMessageSink = nullptr;
    ResetSessionGlobals();
    ResetPhysicsServices();
    ResetCarServices();
    if (!previousFolder_.empty() && chdir(previousFolder_.c_str()) != 0) {
    }
    previousFolder_.clear();
}
