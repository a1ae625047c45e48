// The race start inside a session: countdown, race state, every car on its grid place or in the pits, the
// local and viewed cars and the physics world; and the building, adding, resetting and removal of player cars.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/startup_log.h"
#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/path_learning.h"
#include "net/master_race_reports.h"
#include "net/race_settings.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_sound.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Called by the world when the start lights go green: the race clock starts now for every car.
void SynchroniseCars(void*) {
    Race* race = gRace;
    if (!race) return;
    // The clock runs 100 steps to the second, so step 1250 stores 12. This is set before the loop,
    // so the new start second is in place when the cars synchronise.
    race->startSecond = uint8_t(race->step / 100);
    for (int i = 0; i < race->playerCount; ++i)
        if (race->slots[i].car) race->slots[i].car->SyncToRaceClock();
}

// Zero bytes to check counts as zero. HasOwnSetup uses this to tell a filled-in setup record from
// an untouched one.
bool IsZero(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// A lower number is preferred. A kind without a case of its own, such as a remote AI, ranks last
// with 3.
int ViewPreference(int kind) {
    switch (kind) {
        case LocalHuman: return 0;
        case RemoteHuman: return 1;
        case LocalAI: return 2;
        default: return 3;
    }
}

// The track in words: the loaded world's track and configuration ("Harrowvale National"), else the race's own
// track name.
void TrackText(const Race& race, char* out, size_t size) {
    const World* world = gWorldPtr;
    // The world's name wins only when it is not empty. The fallback reads at most 32 characters of
    // the race's name, so a missing terminator within those 32 does no harm.
    if (world && world->worldName[0]) std::snprintf(out, size, "%s %s", world->worldName, world->GetTrackName());
    else std::snprintf(out, size, "%.32s", race.trackName);
}

// Qualifying is tested first, because its length comes from the minutes setting and not from
// raceLength. Laps and hours are both decoded from that one value, and when neither is positive
// the session is called practice.
void LengthText(const Race& race, char* out, size_t size) {
    const int laps = DecodeRaceLaps(race.raceLength), hours = DecodeRaceHours(race.raceLength);
    if (gGame.sessionPhase == 2) std::snprintf(out, size, "qualifying %d min", race.qualifyingMinutes);
    else if (laps > 0) std::snprintf(out, size, laps == 1 ? "%d lap" : "%d laps", laps);
    else if (hours > 0) std::snprintf(out, size, hours == 1 ? "%d hour" : "%d hours", hours);
    else std::snprintf(out, size, "practice");
}

// The local driver got a car: the script named after the car's code runs.
void RunLocalCarScript(const Car* car) {
    if (car && car->code[0] && gRaceServices.runCarScript) gRaceServices.runCarScript(car->code);
}

}  // namespace

// Returns seconds. A layout with its own start gives 6 unless hot lapping; a race adds half the
// field, rounded down, so 20 players online wait 10 + 12 = 22 s and 5 players offline 2 + 8 = 10
// s. Qualifying and practice wait 3 s.
int ChooseStartCountdown(int players, bool multiplayer, bool qualifying, bool practice, bool hotLapping,
                         bool layoutStart) {
    if (!hotLapping && layoutStart) return 6;
    if (!qualifying && !practice) return players / 2 + (multiplayer ? 12 : 8);
    return 3;
}

// On equal preference the lowest slot stays chosen, because the comparison is strict. When no slot
// has a car, the session's viewed car is left as it was.
void ChooseViewedCar(GameSession& session) {
    Race* race = gRace;
    if (!race) return;
    int best = -1;
    for (int i = 0; i < race->playerCount; ++i) {
        if (!race->slots[i].car) continue;
        if (best < 0 || ViewPreference(race->slots[i].record.kind) < ViewPreference(race->slots[best].record.kind))
            best = i;
    }
    if (best >= 0) session.viewedCar = race->slots[best].car.get();
}

// Sets up the race from its clock outwards: random state and countdown first, then the world,
// which is given that countdown, then the cars, which need the world for their places. With
// resume, the countdown, grid positions and pit flags are kept; with replay, the race's stored
// values are used instead of being overwritten from the world.
void StartRace(GameSession& session, int replay, int resume, uint32_t startStep) {
    Race* race = gRace;
    if (!race) return;
    RaceNet& net = Net();
    RaceTrace("StartRace");
    ResetFloatingPoint();
    StartRaceSound();
    session.ffRamp = 0;
    ResetRaceProgress(*race, resume != 0);
    if (gRaceServices.clearSkidMarksAndParticles) gRaceServices.clearSkidMarksAndParticles();
    net.ClearVotes();
    gGame.voteResult = 0;
    gGame.voteCountdown = 0;
    if (net.IsMultiplayer() && !resume) net.RaceStartTick() = net.LocalFrame();
    race->step = startStep;
    race->startFrame = net.LocalFrame();
    World* world = gWorldPtr;
    if (replay) {
        // A replay takes back the random state stored with the race, while the live branch below
        // stores the current one, so that both runs begin from the same state.
        gStepRandom.value = uint16_t(race->randomState);
        gGame.gameState = GameSprReplay;
    } else {
        // A live race records what the replay branch will need later, along with the track and
        // conditions the world has loaded.
        race->randomState = gStepRandom.value;
        if (world) {
            race->configuration = world->currentConfig;
            race->configurationFlags = world->variantFlags;
            race->conditions = world->currentConditions;
            std::strncpy(race->trackName, world->GetTrackName(), sizeof race->trackName - 1);
        }
        gGame.gameState = GameLive;
        // A resumed race skips this choice, so gGame.startCountdown still holds the earlier value
        // when it is copied into the race below.
        if (!resume) {
            bool layoutStart = world && world->layoutRoute.definesStart;
            gGame.startCountdown = ChooseStartCountdown(race->playerCount, net.IsMultiplayer(),
                                                        gGame.sessionPhase == 2, race->raceLength == 0,
                                                        race->hotLapping != 0, layoutStart);
        }
        race->countdown = uint8_t(gGame.startCountdown);
    }
    if (world) {
        RaceStartInfo info;
        // The countdown must be settled before this point, since the world is prepared with it.
        info.countdownSeconds = gGame.startCountdown;
        info.windSetting = race->wind;
        info.raceLength = race->raceLength;
        info.multiplayer = net.IsMultiplayer();
        info.qualifying = gGame.sessionPhase == 2;
        info.synchroniseCars = SynchroniseCars;
        info.race = race;
        world->PrepareRaceStart(&info);
    }
    ArmWrongWayCheckAtRaceStart();
    session.isReplay = uint8_t(replay || net.IsMprPlayback());
    // Both pointers may refer to cars of the previous run, so they are emptied here and set again
    // after the placing loop has found the best car.
    session.viewedCar = session.localCar = nullptr;
    // Without a race session, and with no results yet, the cars are placed in the pits instead of
    // on the grid.
    const bool practice = !IsRaceSessionOn() && race->resultCount == 0;
    // A restart's start order (fixed, finishing, reverse or random) places the cars; otherwise the slot order.
    const bool ordered = !resume && gGame.pendingStartOrder.count > 0;
    if (ordered) ApplyPendingStartOrder(*race);
    int bestView = -1;
    for (int i = 0; i < race->playerCount; ++i) {
        PlayerSlot& slot = race->slots[i];
        // A fresh start numbers the grid by slot unless ApplyPendingStartOrder has already done
        // so. A resumed race keeps the positions it had.
        if (!resume) {
            if (!ordered) slot.record.gridPosition = uint8_t(i);
            slot.pitFlag = 0;
        }
        if (slot.ai) slot.ai->Reset(practice ? 2 : 0);
        PlaceCarOnGrid(session, i, practice, resume != 0);
        if (!slot.car) continue;
        // The same choice as ChooseViewedCar makes, done here because the slot index is needed
        // below to see whether a local human drives the car.
        if (bestView < 0 || ViewPreference(slot.record.kind) < ViewPreference(race->slots[bestView].record.kind))
            bestView = i;
    }
    if (gGame.testDriveNaming) {
        // The flag is cleared before the player is looked up, so the renaming applies to one start
        // even when no local player is found.
        gGame.testDriveNaming = 0;
        const int human = FindLocalPlayer(*race);
        if (human >= 0) {
            PlayerSlot& slot = race->slots[human];
            std::snprintf(slot.record.name, sizeof slot.record.name, "%s", "Test Drive");
            if (slot.car) std::memcpy(slot.car->numberPlate, "TEST DRV", sizeof slot.car->numberPlate);
        }
    }
    if (bestView >= 0) {
        session.viewedCar = race->slots[bestView].car.get();
        // In a replay even a local human's car is just watched, so localCar stays null. The view
        // type and the car script below both depend on this.
        if (race->slots[bestView].record.kind == LocalHuman && !session.isReplay) session.localCar = session.viewedCar;
    }
    if (!resume) RunLocalCarScript(session.localCar);
    gGame.viewType = session.localCar ? 3 : 2;
    // The body list is rebuilt from nothing after placing, so it holds no entry for a car from
    // before this start.
    session.bodies.Clear();
    session.bodies.AddAllCars();
    session.shiftTimers[0] = session.shiftTimers[1] = 0;
    session.hornSent = session.hornQueued = session.flashSent = session.flashQueued = 0;
    session.oneStepRequests[0] = session.oneStepRequests[1] = 0;
    session.throttleLevel = session.brakeLevel = session.clutchLevel = session.handbrakeLevel = 0;
    session.kbSteerAngle = session.steerInput = 0;
    if (!session.isReplay) gMainLoop.speedFactor = 1.0f;
    for (uint8_t& latch : session.controlLatches) latch = 1;
    if (!session.isReplay) ClearBestHotLap(*race);
    session.clearPushed = 1;
    session.stepCount = 0;
    // Four seconds after the start signal, in milliseconds: a 12 s countdown gives now + 16000. A
    // resumed race has no countdown to wait for and uses 4000.
    session.skinCheckTime = net.GameMs() + (resume ? 4000u : uint32_t(gGame.startCountdown) * 1000u + 4000u);
    session.sprRecordingStopped = 0;
    // The two automatic recordings exclude each other: this one is for single player, the next for
    // multiplayer. The flag follows the service's answer, so a recording that could not start is
    // not marked as running.
    if (!net.IsMultiplayer() && gConfig.sprAutoSave && gGame.gameState != GameSprReplay &&
        gRaceServices.startSprRecording)
        gGame.sprRecording = gRaceServices.startSprRecording() ? 1 : 0;
    if (net.IsMultiplayer() && gConfig.mprAutoSave && !net.IsMprPlayback() && !resume) StartMPRRecording(false);
    ReportRaceToMaster(false);
    if (!session.isReplay) LogRaceStart(*race);
}

void LogRaceStart(const Race& race) {
    char track[80], length[32];
    TrackText(race, track, sizeof track);
    LengthText(race, length, sizeof length);
    int cars = 0;
    // Slots without a car are left out, so the number logged can be lower than playerCount.
    for (int i = 0; i < race.playerCount; ++i) cars += race.slots[i].car ? 1 : 0;
    LogFormat("Race started : %s, %d %s, %s", track, cars, cars == 1 ? "car" : "cars", length);
}

void LogRaceEnd(const Race& race) {
    char track[80];
    TrackText(race, track, sizeof track);
    LogFormat("Race ended : %s, %d %s", track, race.resultCount, race.resultCount == 1 ? "result" : "results");
}

// Finds a start on the racing path, moved back by 10 nodes per place from the last timing point
// before the finish. On false, position and heading are untouched, so the caller keeps the values
// it had.
bool GetStartFromPath(FixedVec3& position, float& heading, int places) {
    const World* world = gWorldPtr;
    const TrackPath* path = world ? world->racePath : nullptr;
    // Timing points count the finish line as point 0, the splits from 1: the last one before the finish.
    const int points = world ? world->GetSplitCount() : 0;
    if (!path || path->nodes.empty() || points < 1 || points > 4) return false;
    const int n = int(path->nodes.size());
    // With one timing point there are no splits, and the finish node itself is used. With 3 points
    // the last split is splitNodes[1].
    const int split = points == 1 ? path->finishNode : path->splitNodes[points - 2];
    if (split < 0 || split >= n) return false;
    // The double remainder keeps the index in range when going back past node 0: split 5, 2 places
    // and 300 nodes give 5 - 20 = -15, which becomes 285.
    const PathNode& node = path->nodes[size_t((((split - places * 10) % n) + n) % n)];
    // The two limits are summed with their signs. With -8 and 8 the sum is 0 and the start stays
    // on the node; unequal limits shift it sideways, at right angles to the path's direction.
    const double offset = (double(node.outerLeft) + node.outerRight) * 16384.0;
    const double dx = node.dir[0], dy = node.dir[1];
    position.x = node.position.x + int32_t(std::lround(offset * dy));
    position.y = node.position.y - int32_t(std::lround(offset * dx));
    position.z = node.position.z;
    // Heading is in radians, 0 along +y and growing anticlockwise: direction (0, 1) gives 0 and
    // (-1, 0) gives a quarter turn, about 1.57.
    heading = float(std::atan2(-dx, dy));
    return true;
}

// Without a world, position and heading keep the caller's values.
void PlaceOnGridPosition(FixedVec3& position, float& heading, int gridPosition, Car* car, bool noFollow) {
    World* world = gWorldPtr;
    if (!world) return;
    FixedVec3 second = {0, 0, 0};
    world->GetGridPosition(position, heading, gridPosition, false, &second);
    // The position is noted before a hot lap can move it, so startPositions holds the grid place
    // and not the timing point. The range check guards the array.
    if (gRace && gridPosition >= 0 && gridPosition < MaxRacePlayers)
        gRace->startPositions[gridPosition] = world->layoutRoute.definesStart ? second : position;
    // A hot lap starts at the last timing point before the finish line, with the lap already under way.
    if (gRace && gRace->hotLapping && !world->layoutRoute.definesStart) GetStartFromPath(position, heading, 0);
    if (car && world->pathWithNodes && !noFollow) {
        // This comes last because the follower has to search from the final position, after a
        // possible hot lap move.
        car->follower.FindPosition(position, true);
        car->placed = 1;
    }
}

namespace {

// A car placed on a joining guest takes what the host sent for it before it existed: its condition, its damage
// records and, when it is driven elsewhere, the laps and race time its owner had reported.
void LayStartBlocks(PlayerSlot& slot) {
    // The slot must hold a car. Each bit of startBlocks tells which block arrived: 1 condition, 2
    // damage, 4 laps and time.
    Car& car = *slot.car;
    if (slot.startBlocks & 1) car.ApplyConditionPacket(slot.startCondition, ConditionPacketSize);
    if (slot.startBlocks & 2) {
        int count = 0;
        // A record's strength is never 0: the first empty record ends the list.
        for (; count < CarEventQueueSize && slot.startDamage[4 * count + 1] != 0; ++count) {
            const uint8_t* e = slot.startDamage + 4 * count;
            // The last two bytes form a 16-bit value, low byte first: 0x34, 0x12 gives 0x1234.
            car.events[count] = CarEvent{e[0], e[1], uint16_t(e[2] | e[3] << 8)};
        }
        car.eventCount = count;
        // The shape, and the meshes drawn from it, are replayed from the list before the car's next step.
        if (count > 0) car.rebuildRequest = 1;
    }
    if ((slot.startBlocks & 4) && car.isRemote) {
        car.timing.laps = slot.reportedLaps;
        car.timing.totalTime = int32_t(slot.lastLineTime);
    }
    // The blocks are used once. If the bits stayed set, a later reset of this car would bring the
    // old damage back.
    slot.startBlocks = 0;
}

}  // namespace

// Puts an existing car into its starting state, and does nothing for a bad index or an empty slot.
// gridPosition picks the pit place as well as the grid place. The order matters: state is reset
// first, then the values kept for this car are laid over it.
void PlaceCarOnGrid(GameSession& session, int slotIndex, bool inPits, bool resume) {
    (void)session;
    Race* race = gRace;
    if (!race || slotIndex < 0 || slotIndex >= race->playerCount) return;
    PlayerSlot& slot = race->slots[slotIndex];
    Car* car = slot.car.get();
    if (!car) return;
    car->stepCount = int32_t(race->step);
    car->follower.Reset();
    FixedVec3 position = {0, 0, 0};
    float heading = 0;
    if (inPits && gWorldPtr)
        gWorldPtr->GetPitPosition(position, heading, slot.record.gridPosition, &car->follower, false);
    else
        PlaceOnGridPosition(position, heading, slot.record.gridPosition, car, false);
    car->SetControlFlags(slot.record.flags);
    car->ResetDriveState();
    car->timing.Reset();
    car->progress.brakingCheckpointStep = -1;
    car->progress.stoppingTime = 0;
    car->ClearStatusTexts();
    car->SetPosition(position);
    car->ResetState(heading, true, 0);
    car->engine.Start();
    // Fuel is set before the mass properties are computed, so that they are worked out for the
    // starting load.
    car->SetFuelPercent(slot.record.fuelStart);
    car->ComputeMassProperties();
    // This has to follow the resets above: timing.Reset, for one, would wipe the reported laps.
    if (slot.startBlocks != 0) LayStartBlocks(slot);
    car->enabled = car->awake = 1;
    // The hash is taken once the car's state is complete, including any blocks the host sent.
    car->stateHash = car->HashState();
    // Once a race has a result, a car placed afterwards counts as finished from the outset.
    if (IsRaceSessionOn() && race->resultCount > 0) car->timing.finished = 1;
    (void)resume;
}

// A single non-zero byte makes the setup the player's own.
bool HasOwnSetup(const PlayerSlot& slot) { return !IsZero(&slot.carBlock.setup, sizeof slot.carBlock.setup); }

// The request holds pointers into the slot for plate, setup and colours, so the slot must outlive
// its use. Index -1 goes with a record of the player's own; index 0 goes with a null record.
CarLoadRequest RaceCarLoadRequest(const PlayerSlot& slot) {
    CarLoadRequest request;
    request.carCode = CarCodeFromName(slot.carBlock.carName);
    // The record's driver model is a byte: every raced car has its driver on board.
    request.driverModel = slot.record.driverModel;
    request.controlFlag = slot.record.flags;  // bit 0: the driver sits on the other side (kept for off-centre seats)
    request.numberPlate = slot.record.name + PlayerPlateOffset;
    const bool ownSetup = HasOwnSetup(slot);
    request.setupIndex = ownSetup ? -1 : 0;
    request.setupRecord = ownSetup ? &slot.carBlock.setup : nullptr;
    bool ownColours = slot.carBlock.colours.name[0] != 0;
    request.colourIndex = ownColours ? -1 : 0;
    request.colourRecord = ownColours ? &slot.carBlock.colours : nullptr;
    return request;
}

// The car is built apart from the slot and moved in when loading has succeeded, so a failed load
// leaves the slot's car as it was. The failure also cancels a pending restart and marks the car
// error.
bool AddCar(int slotIndex) {
    Race* race = gRace;
    if (!race || slotIndex < 0 || slotIndex >= race->playerCount) return false;
    PlayerSlot& slot = race->slots[slotIndex];
    if (!slot.carBlock.carName[0]) return false;
    // The last byte is forced to a terminator before the name is used as a string.
    slot.carBlock.carName[31] = 0;
    int index = CarIndexFromName(slot.carBlock.carName);
    auto car = std::make_unique<Car>();
    BinaryStream stream;
    int version = 0;
    bool ok = index >= 0 && OpenCarDefinition(index, stream, version);
    if (ok) ok = car->ReadDefinition(stream, version, RaceCarLoadRequest(slot), false);
    if (!ok) {
        ShowMessageLine(MessageKind::Error, "Could not load %s^8's car", slot.record.name);
        race->restart = 0;
        race->carError = 1;
        return false;
    }
    // In multiplayer playback even the cars of local players are driven from outside.
    if (slot.record.kind == RemoteHuman || slot.record.kind == RemoteAI || Net().IsMprPlayback()) car->SetRemoteMode();
    if (!gSession) return false;
    slot.car = std::move(car);
    if (slot.record.kind == LocalAI && gRaceServices.createAIDriver)
        slot.ai = gRaceServices.createAIDriver(*race, slotIndex);
    SetPathRecording(slotIndex);
    return true;
}

// Returns true when the car went to the pits. False means either a grid place or that no car was
// added.
bool AddJoiningPlayerCar(int slotIndex) {
    Race* race = gRace;
    GameSession* s = gSession;
    if (!race || !s || !AddCar(slotIndex)) return false;
    PlayerSlot& slot = race->slots[slotIndex];
    slot.record.flags = uint16_t(slot.record.flags & ~0x100);
    int grid = 0;
    // Searches for the lowest grid position no other slot uses, starting over after each clash:
    // with 0, 1 and 3 taken it settles on 2. Slots without a car still hold their position.
    for (bool used = true; used && grid < MaxRacePlayers;) {
        used = false;
        for (int i = 0; i < race->playerCount; ++i)
            if (i != slotIndex && race->slots[i].record.gridPosition == grid) used = true;
        if (used) ++grid;
    }
    slot.record.gridPosition = uint8_t(grid);
    bool layoutStart = gWorldPtr && gWorldPtr->layoutRoute.definesStart;
    bool underWay = gWorldPtr && gWorldPtr->raceState == 4;
    // Outside a race session cars join in the pits. In a race they do so once it is under way,
    // unless the layout sets its own start.
    bool inPits = !IsRaceSessionOn() || (underWay && !layoutStart);
    slot.pitFlag = inPits ? 1 : 0;
    PlaceCarOnGrid(*s, slotIndex, inPits, false);
    s->bodies.Push(slot.car.get());
    if (slot.record.kind == LocalHuman && !s->isReplay) {
        s->localCar = s->viewedCar = slot.car.get();
        RunLocalCarScript(s->localCar);
    } else if (slot.ai) {
        slot.ai->Reset(inPits ? 1 : 0);
    }
    if (!s->viewedCar) s->viewedCar = slot.car.get();
    // The start signal has already passed for this car, so SynchroniseCars will not reach it and
    // it is synchronised here.
    if (!layoutStart && underWay) slot.car->SyncToRaceClock();
    return inPits;
}

// The car goes to the pits whatever the session. Placing it resets its timing, so it has to be
// tied to the race clock again afterwards.
void ResetPlayerCar(GameSession& session, int slotIndex) {
    Race* race = gRace;
    if (!race || slotIndex < 0 || slotIndex >= race->playerCount || !race->slots[slotIndex].car) return;
    PlaceCarOnGrid(session, slotIndex, true, false);
    Car* car = race->slots[slotIndex].car.get();
    car->SyncToRaceClock();
    session.bodies.Add(car);
    if (race->slots[slotIndex].ai) race->slots[slotIndex].ai->Reset(1);
}

void RemovePlayerCar(int slotIndex) {
    Race* race = gRace;
    GameSession* s = gSession;
    if (!race || !s || slotIndex < 0 || slotIndex >= race->playerCount || !race->slots[slotIndex].car) return;
    // What the car drove since its last movement report reaches the host before the car leaves.
    race->slots[slotIndex].car->SendMovementReport(slotIndex);
    // The car leaves the slot at once but lives until the function returns. The calls below
    // therefore see an empty slot, while the pointer can still be compared and taken out of the
    // lists.
    std::unique_ptr<Car> car = std::move(race->slots[slotIndex].car);
    if (s->localCar == car.get()) s->localCar = nullptr;
    if (s->viewedCar == car.get()) s->viewedCar = s->localCar;
    // With no local car to fall back on, the view moves to the best remaining car. The slot is
    // already empty, so the leaving car cannot be picked.
    if (!s->viewedCar) {
        gGame.viewType = 2;
        ChooseViewedCar(*s);
    }
    s->bodies.Remove(car.get());
    // One match drops the whole nearest list rather than a single entry; the count of 0 also ends
    // the loop.
    for (int i = 0; i < gGame.nearestCount; ++i)
        if (gGame.nearest[i].car == car.get()) gGame.nearestCount = 0;
    if (gGame.gameState == GameLive) SortRunningOrder(*race);
}

// The car stays in its slot and on view; it just stops being driven from here. AttachLocalCar is
// the way back.
void DetachLocalCar() {
    GameSession* s = gSession;
    if (!s || !s->localCar) return;
    s->localCar->SetRemoteMode();
    s->localCar = nullptr;
    gGame.viewType = 2;
}

void AttachLocalCar(int slotIndex) {
    GameSession* s = gSession;
    Race* race = gRace;
    if (!s || !race || slotIndex < 0 || slotIndex >= race->playerCount || !race->slots[slotIndex].car) return;
    Car* car = race->slots[slotIndex].car.get();
    car->SetLocalMode();
    s->localCar = s->viewedCar = car;
    gGame.viewType = 3;
    RunLocalCarScript(car);
}
