// The car's checksums of its model and physics parameters, its condition packet, its wrong-way warnings and its
// movement report, and the lap and split recording it runs when it crosses a timing point.
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/physics_services.h"
#include "vehicle/car.h"
#include "vehicle/car_state_hash.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_services.h"

namespace {

// The tread heat of a zone averaged over the wheel's segments (one for a remote car, sixteen for a local one).
float MeanZoneHeat(const Wheel& w, int zone, int segments) {
    float sum = 0;
    for (int s = 0; s < segments; ++s) sum += w.segments[s].zones[zone].coreHeat;
    return sum / static_cast<float>(segments);
}

float MeanZoneThickness(const Wheel& w, int zone, int segments) {
    float sum = 0;
    for (int s = 0; s < segments; ++s) sum += w.segments[s].zones[zone].thickness;
    return sum / static_cast<float>(segments);
}

float MeanWallHeat(const Wheel& w, bool outer, int segments) {
    float sum = 0;
    for (int s = 0; s < segments; ++s) sum += outer ? w.segments[s].outerWallHeat : w.segments[s].innerWallHeat;
    return sum / static_cast<float>(segments);
}

}  // namespace

// ---- Checksums ----

uint32_t Car::HashModelPoints(uint32_t seed) {
    // Gathers the points' local positions, the faces' corner indices and the wheel contacts into a
    // view and hashes them from seed. The result is also kept in modelPointHash, which
    // HashPhysicsState takes as one of its body words, so this has to run first for that checksum
    // to reflect the present model.
    std::vector<FloatVec3> local(static_cast<size_t>(pointCount > 0 ? pointCount : 0));
    for (size_t i = 0; i < local.size(); ++i) local[i] = points[i].local;
    std::vector<int32_t> lines;
    for (int f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c) lines.push_back(faces[f].corner[c]);
    ModelPointsView view;
    // The view borrows these two arrays, so both must live, unresized, until the hash call
    // returns.
    view.points = local.data();
    view.pointCount = static_cast<int32_t>(local.size());
    view.lines = lines.data();
    // Counted in faces, not in indices: two faces give six entries in lines and a count of 2.
    view.lineCount = faceCount > 0 ? faceCount : 0;
    for (int i = 0; i < wheelCount && i < HashWheelLimit; ++i) {
        const Wheel& w = wheels[i];
        view.wheelContacts[i].flags = w.groundValid & 1;
        view.wheelContacts[i].position = FloatBits(w.ground.pointEnd.z);
        view.wheelContacts[i].load = FloatBits(w.load);
    }
    // The leading :: picks the free function; without it the name would find this method.
    modelPointHash = ::HashModelPoints(seed, view);
    return modelPointHash;
}

void Car::HashPhysicsState(uint32_t& reg, uint32_t& axleReg, uint32_t& engineReg, uint32_t& driveReg) const {
    PhysicsHashView v;
    // Order and count are fixed by the view: one entry too many does not compile, while one too
    // few leaves the last word 0. driveMask is converted to float before its bits are taken, so a
    // mask of 3 enters as 0x40400000, the bits of 3.0f.
    const uint32_t body[PhysicsHashView::BodyWordCount] = {
        FloatBits(mass),
        FloatBits(static_cast<float>(driveMask)),
        FloatBits(handlingConstant),
        FloatBits(centreSplit),
        FloatBits(tractionRatioFactor),
        definitionFlags2,
        modelPointHash,
        FloatBits(massBase.mass),
        FloatBits(massBase.centre.y),
        FloatBits(massBase.centre.z),
        FloatBits(drivetrain.wheelbase),
        FloatBits(boundingRadius),
    };
    std::memcpy(v.bodyWords, body, sizeof body);
    for (int a = 0; a < 2; ++a) {
        const Axle& axle = axles[a];
        const uint32_t words[PhysicsHashView::AxleWordCount] = {
            FloatBits(drivetrain.axleShares[a]), FloatBits(axle.tyreRadius), FloatBits(axle.tyreWidth),
            static_cast<uint32_t>(axle.tyreType), FloatBits(axle.contactStiffness)};
        std::memcpy(v.axleWords[a], words, sizeof words);
    }
    const uint32_t engineWords[PhysicsHashView::EngineWordCount] = {
        FloatBits(engine.displacement), FloatBits(engine.torqueFactor), FloatBits(engine.revLimit),
        FloatBits(engine.idleSpeed),    FloatBits(engine.inertia),      FloatBits(engine.maxBoost)};
    std::memcpy(v.engineWords, engineWords, sizeof engineWords);
    v.engineFirstByte = static_cast<uint8_t>(engine.flags & 0xFF);
    v.pathNodeWord = static_cast<uint32_t>(follower.node);
    v.driveWord = static_cast<uint32_t>(gearCount);
    v.driveCounter = static_cast<uint16_t>(wheelCount);
    // The casts keep the low eight bits, and autoClutch is reduced to 0 or 1, so that its
    // different nonzero values hash alike.
    const uint8_t bytes[PhysicsHashView::DriveByteCount] = {
        static_cast<uint8_t>(carType), static_cast<uint8_t>(controlMode), driveMask, absEnabled,
        static_cast<uint8_t>(aidFlags), static_cast<uint8_t>(autoClutch != 0)};
    std::memcpy(v.driveBytes, bytes, sizeof bytes);
    ::HashPhysicsState(v, reg, axleReg, engineReg, driveReg);
}

// ---- Condition packet ----

namespace {

// Describes the car's present condition for the packet code. FillConditionPacket encodes this
// view, and ApplyConditionPacket uses it both as the starting state that a packet changes and as
// the reference for telling which figures changed.
void FillConditionView(const Car& car, CarCondition& c) {
    c.engineCondition[0] = car.engine.health;
    c.engineCondition[1] = car.engine.clutchWear;
    c.fuel = car.fuel;
    c.tankCapacity = car.tankCapacity;
    c.wheelCount = car.wheelCount < ConditionWheelLimit ? car.wheelCount : ConditionWheelLimit;
    int segments = car.isRemote ? 1 : TreadSegmentCount;
    const CarSetup* setup = car.setup;
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        // An axle index other than 1 falls back to axle 0, which keeps the lookups below inside
        // the two axles.
        int a = w.axleIndex == 1 ? 1 : 0;
        const Axle& axle = car.axles[a];
        ConditionWheel& cw = c.wheels[i];
        cw.tyreValue = axle.tyreRadius;
        cw.damageScaleB = axle.armLength;
        cw.damageScaleC = axle.secondArmLength;
        cw.tyreHeatValue = axle.heatWidth;
        cw.carcassValue = axle.sidewallFactor;
        cw.brakeValue = axle.brakeMass;
        cw.airValue = w.airMass;
        if (setup) {
            const SetupAxle& sa = setup->axles[a];
            cw.setupToe = sa.toe;
            cw.setupSpring = sa.springRate;
            cw.setupBump = sa.bumpDamping;
            cw.setupRebound = sa.reboundDamping;
        }
        // A wheel is off when its bend state is DamageBroken. damageAState then only tells bent or
        // broken from intact, while the other damage states are passed on unreduced.
        cw.off = w.damage[DamageBend] == DamageBroken;
        cw.damageA = w.bend;
        cw.damageAState = w.damage[DamageBend] != 0;
        cw.damageB = w.armBends[0];
        cw.damageBState = w.damage[DamageFirstArm];
        cw.damageC = w.armBends[1];
        cw.damageCState = w.damage[DamageSecondArm];
        cw.toe = w.steerOffset;
        cw.toeState = w.damage[DamageSteering];
        cw.punctured = w.punctured;
        for (int z = 0; z < TreadZoneCount; ++z) {
            cw.treadDepth[z] = MeanZoneThickness(w, z, segments);
            cw.treadHeat[z] = MeanZoneHeat(w, z, segments);
            cw.wearLevels[z] = w.wearLevels[z];
        }
        std::memcpy(cw.temperatureLevels, w.displayLevels, sizeof cw.temperatureLevels);
        cw.innerHeat = w.airHeat;
        cw.carcassHeat[0] = MeanWallHeat(w, false, segments);
        cw.carcassHeat[1] = MeanWallHeat(w, true, segments);
        cw.brakeHeat = w.brakeHeat;
        cw.levelL = w.dirtLevel;
        // Read back only when a packet changes the dirt level; it then becomes the dirt of every
        // segment in use.
        cw.valueL = 0;
        cw.springRate = w.springRate;
        cw.bumpDamping = w.bumpDamping;
        cw.reboundDamping = w.reboundDamping;
    }
}

}  // namespace

void Car::FillConditionPacket(uint8_t out[ConditionPacketSize], int playerId) const {
    CarCondition c;
    FillConditionView(*this, c);
    ::FillConditionPacket(out, c, playerId);
}

// Lets the free function decode the packet into a copy of the car's condition and then writes that
// copy back. A refused packet returns before the first write, so the car stays as it was.
bool Car::ApplyConditionPacket(const uint8_t* packet, int length) {
    CarCondition c;
    FillConditionView(*this, c);
    // The view holds means over the segments. Comparing with this copy shows which means the
    // packet changed, so that unchanged ones are not written back: segments at 80 and 100 have a
    // mean of 90 and would otherwise both become 90.
    const CarCondition before = c;
    if (!::ApplyConditionPacket(c, packet, length)) return false;
    engine.health = c.engineCondition[0];
    engine.clutchWear = c.engineCondition[1];
    fuel = c.fuel;
    ComputeMassProperties();
    // Must be the same choice as in FillConditionView, or the means would be written to segments
    // they were not taken from.
    int segments = isRemote ? 1 : TreadSegmentCount;
    for (int i = 0; i < c.wheelCount; ++i) {
        Wheel& w = wheels[i];
        const ConditionWheel& cw = c.wheels[i];
        const ConditionWheel& was = before.wheels[i];
        w.springRate = cw.springRate;
        w.bumpDamping = cw.bumpDamping;
        w.reboundDamping = cw.reboundDamping;
        // Handled before the damage fields, so that the packet's figures are stored last, over
        // whatever Break() does to them.
        if (cw.clearContact) {
            w.Break();
            w.groundValid = w.bodyProbeValid = 0;
            w.onGround = 0;
        }
        // A wheel still on can be only intact or bent here. For one that is off just the bend
        // figure is stored, and damage[DamageBend] keeps the state it already has.
        if (!cw.off) {
            w.bend = cw.damageA;
            w.damage[DamageBend] = cw.damageAState ? DamageBent : 0;
        } else {
            w.bend = cw.damageA;
        }
        w.armBends[0] = cw.damageB;
        // State 3 becomes DamageBroken, another nonzero state DamageBent and 0 intact; the second
        // arm and the steering follow the same rule.
        w.damage[DamageFirstArm] = cw.damageBState == 3 ? DamageBroken : (cw.damageBState ? DamageBent : 0);
        w.armBends[1] = cw.damageC;
        w.damage[DamageSecondArm] = cw.damageCState == 3 ? DamageBroken : (cw.damageCState ? DamageBent : 0);
        w.steerOffset = cw.toe;
        w.damage[DamageSteering] = cw.toeState == 3 ? DamageBroken : (cw.toeState ? DamageBent : 0);
        w.punctured = cw.punctured;
        // Segment dirt is overwritten only when the wheel's level changes; otherwise differences
        // between segments survive.
        if (cw.levelL != w.dirtLevel) {
            w.dirtLevel = cw.levelL;
            for (int s = 0; s < segments; ++s) w.segments[s].dirt = cw.valueL;
        }
        // FillConditionView copies the other way with the length of temperatureLevels, so the two
        // arrays must have the same size.
        std::memcpy(w.displayLevels, cw.temperatureLevels, sizeof w.displayLevels);
        // The packet carries one figure per zone: every segment of the tread takes a figure that changed.
        for (int z = 0; z < TreadZoneCount; ++z) {
            w.wearLevels[z] = cw.wearLevels[z];
            for (int s = 0; s < segments; ++s) {
                TreadZone& zone = w.segments[s].zones[z];
                if (cw.treadDepth[z] != was.treadDepth[z]) zone.thickness = cw.treadDepth[z];
                if (cw.treadHeat[z] != was.treadHeat[z]) zone.coreHeat = cw.treadHeat[z];
            }
        }
        for (int s = 0; s < segments; ++s) {
            if (cw.carcassHeat[0] != was.carcassHeat[0]) w.segments[s].innerWallHeat = cw.carcassHeat[0];
            if (cw.carcassHeat[1] != was.carcassHeat[1]) w.segments[s].outerWallHeat = cw.carcassHeat[1];
        }
        w.airHeat = cw.innerHeat;
        w.brakeHeat = cw.brakeHeat;
    }
    return true;
}

// ---- Wrong-way warnings and the movement report ----

int Car::TickWarningCounter() {
    // Steps the wrong-way counter and returns its warning level, 0 when there is nothing to
    // report. At any other level a packet is sent, but only for a car with a player slot; without
    // one the caller still gets the level.
    CarRaceHooks& race = *gCarServices.race;
    int level = ::TickWarningCounter(wrongWay, race.WrongWayWarningsOff(), drivetrain.gear, controls[ControlThrottle]);
    if (level == 0) return 0;
    int slot = FindPlayerSlot();
    if (slot < 0) return level;
    PhysicsRace* physicsRace = gPhysicsServices.race;
    int id = physicsRace ? physicsRace->PlayerIdOf(this) : -1;
    uint8_t packet[WarningPacketSize];
    BuildWarningPacket(packet, id, WarningAction(level, race.SlotHasAiDriver(slot), race.WrongWayAction()));
    race.SendWarning(*this, slot, packet, level);
    return level;
}

void Car::SendMovementReport(int slot) {
    CarRaceHooks& race = *gCarServices.race;
    // The slot's sign is tested before IsLocalHumanSlot, which so never sees a negative slot here.
    // Outside a live multiplayer race the free function is still called, with mayReport false.
    bool mayReport = race.IsMultiplayer() && !race.IsReplay() && slot >= 0 && race.IsLocalHumanSlot(slot);
    uint8_t report[MovementReportSize];
    if (::SendMovementReport(movement, mayReport, report)) race.SendImmediateToHost(report, MovementReportSize);
}

// ---- Lap and split recording ----

namespace {

// The race's timing hooks, with the car's own reactions (status texts, the lap-time display) put in front.
class CarTimingHooks final : public LapTimingHooks {
public:
    // Keeps references only, so it must not outlive the car or the race hooks; the methods below
    // create one on the stack for each call.
    CarTimingHooks(Car& car, LapTimingHooks& race) : car_(car), race_(race) {}

    // From here down to DecidePitStop the calls go straight through; EndQualifying, SetFinished
    // and ArmLapTimeDisplay act on the car first and then tell the race.
    bool IsRaceSession() override { return race_.IsRaceSession(); }
    bool HotLapTimingOn() override { return race_.HotLapTimingOn(); }
    bool LayoutDefinesStart() override { return race_.LayoutDefinesStart(); }
    int32_t RouteTimingWord() override { return race_.RouteTimingWord(); }
    int32_t SplitCount() override { return race_.SplitCount(); }
    int32_t CurrentLapValidity() override { return race_.CurrentLapValidity(); }
    bool QualifyingTimeOver() override { return race_.QualifyingTimeOver(); }
    bool ReplayCheckStartMode() override { return race_.ReplayCheckStartMode(); }
    int32_t RafLap() override { return race_.RafLap(); }
    bool IsSinglePlayerHotLapRace() override { return race_.IsSinglePlayerHotLapRace(); }
    int32_t TimingMode() override { return race_.TimingMode(); }
    int32_t StoredLapTime() override { return race_.StoredLapTime(); }
    bool FinishRuleSaysFinished(int laps, int32_t totalTime) override {
        return race_.FinishRuleSaysFinished(laps, totalTime);
    }
    bool RaceHasResults() override { return race_.RaceHasResults(); }
    int32_t RaceLapCount() override { return race_.RaceLapCount(); }
    int32_t BestHotLapSplitCount() override { return race_.BestHotLapSplitCount(); }
    int32_t BestHotLapSplitTime(int index) override { return race_.BestHotLapSplitTime(index); }
    void SetBestHotLap(int32_t splitCount, int32_t lapNumber, const int32_t splits[SplitSlotCount]) override {
        race_.SetBestHotLap(splitCount, lapNumber, splits);
    }
    void UpdateResults(bool wheelsOnTrack) override { race_.UpdateResults(wheelsOnTrack); }
    void SetWorldLapFlag() override { race_.SetWorldLapFlag(); }
    void TakeRafName() override { race_.TakeRafName(); }
    bool StartRaf() override { return race_.StartRaf(); }
    void FinishRaf() override { race_.FinishRaf(); }
    void RequestExit(int code) override { race_.RequestExit(code); }
    void QueueGamePacket(const uint8_t* packet, int length) override { race_.QueueGamePacket(packet, length); }
    void PlanPitStopAtSplit(int playerId, int point) override { race_.PlanPitStopAtSplit(playerId, point); }
    void DecidePitStop(int playerId) override { race_.DecidePitStop(playerId); }
    void EndQualifying() override {
        car_.EndQualifying(gVehicleServices.translate("QUALIFYING OVER"));
        race_.EndQualifying();
    }
    void SetFinished() override {
        car_.SetFinished(gVehicleServices.translate("FINISHED"));
        race_.SetFinished();
    }
    void ArmLapTimeDisplay() override {
        // Takes the time from the car's timing record, so lastTime has to be stored before this
        // hook is called.
        car_.ArmLapTimeDisplay(car_.timing.lastTime);
        race_.ArmLapTimeDisplay();
    }

private:
    Car& car_;
    LapTimingHooks& race_;
};

// Collects what the timing code needs to know of the car. Without a slot or a physics race
// playerId and hasAiDriver keep their defaults, and wheelsOnTrack is left for the caller to fill.
TimingCarState TimingStateOf(const Car& car) {
    TimingCarState s;
    s.stepCount = car.stepCount;
    s.fuel = car.fuel;
    s.isRemote = car.isRemote != 0;
    int slot = car.FindPlayerSlot();
    PhysicsRace* race = gPhysicsServices.race;
    if (slot >= 0 && race) {
        s.playerId = race->PlayerIdOf(&car);
        s.hasAiDriver = gCarServices.race->SlotHasAiDriver(slot);
    }
    return s;
}

}  // namespace

void Car::PassTimingPoint(int point) {
    CarTimingHooks hooks(*this, gCarServices.race->TimingHooks());
    TimingCarState state = TimingStateOf(*this);
    if (!isRemote && state.playerId >= 0) state.wheelsOnTrack = gCarServices.race->AreWheelsOnTrack(*this);
    ::PassTimingPoint(timing, point, state, hooks);
}

int Car::RecordTimingPoint(int point) {
    CarTimingHooks hooks(*this, gCarServices.race->TimingHooks());
    TimingCarState state = TimingStateOf(*this);
    // Unlike PassTimingPoint, which asks only for a local car, this asks for a remote one too.
    if (state.playerId >= 0) state.wheelsOnTrack = gCarServices.race->AreWheelsOnTrack(*this);
    return ::RecordTimingPoint(timing, point, state, hooks);
}

void Car::ArmRafRecording(int lap) {
    CarTimingHooks hooks(*this, gCarServices.race->TimingHooks());
    ::ArmRafRecording(timing, lap, hooks);
}
