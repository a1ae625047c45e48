// The simulated car: a rigid body with wheels, axles, engine, drivetrain, controls, aerodynamics and the per-car
// race state, and the car object that the race, the network and the garage screens create, reset and switch
// between local and remote driving.
// Units: metres, seconds, kilograms, newtons, radians, kelvin; fuel in litres; positions 16.16 fixed point.
// The orientation's columns are the right, forward and up axes (world = orientation x car). Axle 0 is the rear.
// Gear bytes: 0 reverse, 1 neutral, 2 and up forward gears.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "physics/car_body.h"
#include "vehicle/car_controls.h"
#include "vehicle/car_definition.h"
#include "vehicle/car_packets.h"
#include "vehicle/car_race_state.h"
#include "vehicle/car_setup.h"
#include "physics/contact_points.h"
#include "vehicle/driver_moves.h"
#include "vehicle/drivetrain.h"
#include "vehicle/engine.h"
#include "vehicle/lap_recording.h"
#include "vehicle/wheel.h"
#include "graphics/object_model_records.h"
#include "world/track_path.h"

#include <memory>
#include <vector>

class Car;
struct ObjectModel;

constexpr int CarEventQueueSize = 16;
constexpr int CarControlCount = 18;
constexpr int CarStatusTextSize = 32;
constexpr int CarLabelTextSize = 96;
// The label's characters (name tags are measured at this size too, to sit centred over the car).
constexpr float CarLabelCharWidth = 0.3f, CarLabelCharHeight = 0.45f;
constexpr int CarSettleSteps = 100;
constexpr float RemoteSpringScale = 16.0f;
constexpr float FuelDensity = 0.74f;  // kg per litre
constexpr int PositionReportSize = 24; // the reset request: type byte, then the car's position report
constexpr int MaxAddedMass = 200;      // kg
constexpr int RemoteRecordSize = 68;   // the position record of a car driven on another machine

// Control record words.
enum CarControlWord : int {
    ControlSteer = 0,      // 0x8000 centre, left below; words 6 and 8 are unused
    ControlThrottle = 1,   // 0..65535
    ControlBrake = 2,
    ControlShiftUp = 3,    // 0/1 held
    ControlShiftDown = 4,
    ControlIgnition = 5,   // 1 on the step it is pressed
    ControlRequest1 = 7,   // one-step keyboard request
    ControlHorn = 9,       // 0, or horn type + 1 while held
    ControlSignal = 10,    // flash held
    ControlClutch = 11,    // 0..65535
    ControlHandbrake = 12,
    ControlRequest2 = 13,  // one-step keyboard request
    ControlGearSelect = 14,  // H-shifter: 0 reverse, 1.. forward, 255 none
    ControlReset = 14,     // 255 after a reset: no gear selected
    ControlHead = 15,      // head direction code
    ControlLimiter = 16,   // 1 on the step it is pressed
    ControlTraction = 17,
};

// Codes of the events that the car reports once until they clear.
enum CarEventCode : int { EventOffTrack = 0, EventHardImpact = 1, EventPitSpeeding = 4 };

struct CarEvent {
    uint8_t code;
    uint8_t priority;
    uint16_t data;
};

// Bits of the definition flag word that the car reads.

// The race logic of a car that the physics step calls. The defaults do nothing; the race installs its own.
class CarRaceHooks {
public:
    virtual ~CarRaceHooks() = default;
    virtual void UpdateCarProgress(Car&, float /*dt*/, bool /*fullSimulation*/) {}
    virtual void UpdateBlinkTimer(Car&) {}
    virtual bool CheckCarSettled(Car&) { return false; }
    virtual void ClearCarMotion(Car&) {}
    virtual void SendCarStateOnce(Car&) {}
    virtual void UpdatePitLane(Car&, int /*slot*/, float /*dt*/, bool /*stopChanged*/) {}
    virtual void HandleCarToggleRequests(Car&) {}
    virtual void UpdateControlActivity(Car&, int /*slot*/) {}
    // Strong contacts of the car's hull become damage records (Car::TakeImpactDamage).
    virtual void ApplyImpactDamage(Car& car, int slot);
    virtual void UpdateCarReports(Car&, int /*slot*/) {}
    virtual int32_t SumControlInputs(const Car& car);  // the pedal and steering words added up
    virtual bool AreWheelsOnTrack(Car&) { return true; }
    virtual void UpdateSpeedAndDistance(Car&, float /*dt*/) {}
    // Session facts the car reads.
    virtual bool IsMultiplayer() const { return false; }
    virtual bool IsReplay() const { return false; }
    virtual bool IsLocalHumanSlot(int /*slot*/) const { return false; }
    virtual bool IsRaceSession() const { return false; }
    virtual int RaceLaps() const { return 0; }
    virtual bool HasTrackZones() const { return false; }
    virtual int WorldRaceState() const { return 4; }  // 4: the start lights are done
    virtual int RefuelPercent(int /*slot*/) const { return 0; }
    virtual int32_t RaceTimeMs() const { return 0; }
    virtual void SendImmediateToHost(const uint8_t* /*packet*/, int /*length*/) {}
    virtual void PlayInterfaceSound(int /*sound*/) {}
    virtual void RaiseCarChangedBetweenSteps() {}
    virtual void RaiseMovedOff() {}
    // The host's handicap of a car model (by its three-letter code): false when it has none. The default asks
    // the network session's handicap table (gCarServices.hostHandicap).
    virtual bool HostHandicap(const char* carCode, uint8_t& addedMass, uint8_t& intakeRestriction) const;
    virtual int32_t RaceStartSecond() const { return 0; }  // the race clock starts at this second of the steps
    virtual bool ResetSpotYellowTest() const { return false; }  // the world enables the yellow-flag test
    // Lap and split recording: what the timing asks of the race, the world and the replay analysis.
    virtual LapTimingHooks& TimingHooks();
    virtual bool SlotHasAiDriver(int /*slot*/) const { return false; }
    // Wrong-way warnings: the race's option that switches them off, the host's action for level 2 and 3
    // warnings, and where a warning packet goes (level 3 is the race's to carry out).
    virtual bool WrongWayWarningsOff() const { return false; }
    virtual int WrongWayAction() const { return 0; }
    virtual void SendWarning(Car&, int /*slot*/, const uint8_t* /*packet*/, int /*level*/) {}
};

// The drawing side that the step feeds: skid marks, particles and damage meshes, and the graphics settings.
class CarDrawHooks {
public:
    virtual ~CarDrawHooks() = default;
    // Returns the new mark's index (-1 when the ring is full); `last` continues a running mark.
    virtual int32_t AddSkidMark(const FixedVec3& /*a*/, const FixedVec3& /*b*/, float /*strength*/,
                                int32_t /*last*/, int /*texture*/) {
        return -1;
    }
    virtual void EndSkidMark(int32_t /*index*/) {}
    virtual void AddParticle(const FixedVec3& /*at*/, const FixedVec3& /*velocity*/, int32_t /*size*/,
                             int32_t /*growth*/, const uint8_t* /*colour*/, int32_t /*count*/) {}
    virtual void RebuildDamageMeshes(Car&) {}
    virtual int DetailLevel() const { return 2; }            // above 1: no skid marks
    virtual float FrameTimeSeconds() const { return 0.01f; }
    virtual const uint8_t* SmokeColour() const;              // four bytes
};

// What the scene keeps for drawing a car (its levels of detail, meshes, lights and skin); owned by the car so it
// goes when the car goes. The vehicle code never looks inside.
class CarDrawingState {
public:
    virtual ~CarDrawingState() = default;
};

// Ground queries for placing a car on the track; absent without a world.
class CarPlacementWorld {
public:
    virtual ~CarPlacementWorld() = default;
    virtual int32_t GroundHeight(const FixedVec3& at, int hint) = 0;  // 16.16
    // A probe from `top` along `down`: true with a unit normal when a surface is met.
    virtual bool ProbeSurface(const FixedVec3& top, const FixedVec3& down, FloatVec3& normal) = 0;
    // Penetration (16.16) of a footprint corner at `at` into an object; 0 when clear.
    virtual int32_t CornerPenetration(const FixedVec3& at) = 0;
};

struct CarServices {
    CarRaceHooks* race;
    CarDrawHooks* draw;
    CarPlacementWorld* placement;
    // The host's handicap table, installed with the race's link to the packet loop for the whole run (the game
    // session's end keeps it); none: no car model has a handicap.
    bool (*hostHandicap)(const char* carCode, uint8_t& addedMass, uint8_t& intakeRestriction);
};
extern CarServices gCarServices;  // set by the game session; cleared when it ends
void ResetCarServices();          // hooks that do nothing, no placement world, no handicap table

// Spring and damper ranges for a static load (N): maxima at the next multiple of 10000 (springs) or 1000
// (dampers) strictly above 11 x and 1.1 x the load, minima a tenth of them; the anti-roll maximum is the spring's.
void SpringRangesForLoad(float load, float& springMin, float& springMax, float& damperMin, float& damperMax,
                         float& antiRollMax);
// "Can't reset - %s" with the reason of a refused reset (1 another car, 2 a recently reset car, 3 a yellow flag,
// else too dangerous) as a notice line.
void AnnounceCarEvent(int kind);

// A place on the track path where a car asks to be put back: a node and a lateral offset (m, positive to the
// right); the check may move the offset onto the drivable width and then recomputes the 16.16 position.
struct CarResetSpot {
    int32_t node = 0;
    float offset = 0;
    uint8_t moved = 0;
    FixedVec3 position = {0, 0, 0};
};
constexpr float ResetSpotHorizon = 4.0f;  // s of another car's approach a reset spot must be clear of
enum CarResetCheck : int { ResetFree = 0, ResetHitsCar = 1, ResetHitsResetCar = 2, ResetYellowFlag = 3,
                           ResetNodeOutOfRange = 4 };

// A car's race status as received when joining a race in progress.
struct CarStatusRecord {
    uint8_t flags = 0;
    uint8_t states[3] = {};
    int32_t counter = 0;
    int32_t value = 0;
    int32_t lapTime = 0;     // steps
    uint8_t extra[2] = {};
};

// The reaction of a tyre on the rigid body it stands on or runs into.
class RigidWheelContact : public WheelContactBody {
public:
    RigidBody* body = nullptr;
    bool IsSolid() const override { return body->solid != 0; }
    float ContactStiffness() const override { return body->stiffness; }
    float ContactDamping() const override { return body->damping; }
    void TakeWheelReaction(const FloatVec3& force, const FixedVec3& point, float h) override;
};

// The added mass and the base mass terms as loaded (fuel excluded).
struct CarMassBase {
    FloatMat3 inertia = {};
    FloatVec3 centre = {0, 0, 0};
    float mass = 0;
    FloatVec3 sprungCentre = {0, 0, 0};
    float sprungMass = 0;
};

// A mass line of the car's frame: a rod between two model points (or a point and its mirror image) that the
// mass model weighs; read from the definition's model surface records.
struct CarMassLine {
    int16_t first = -1, second = -1;  // model point indices; negative: a wheel hub (-1 .. -6)
    float massPerMetre = 0;           // kg/m
    float radius = 0;                 // m, derived
    float mass = 0;                   // kg, derived
    uint8_t flags = 0;                // bit 0: drawn in ordinary drawing
};

// What the caller chooses for a car it loads from a definition.
struct CarLoadRequest {
    const char* carCode = nullptr;            // the code the car goes by; none: the definition's own
    uint32_t controlFlag = 0;                 // bit 0 kept
    int32_t driverModel = -1;                 // human model of the driver, -1 none
    int32_t setupIndex = 0;                   // -1: setupRecord
    const CarSetup* setupRecord = nullptr;
    int32_t colourIndex = 0;                  // -1: colourRecord
    const ColourConfig* colourRecord = nullptr;
    const char* numberPlate = nullptr;        // 8 characters, or none
};

class Car : public CarBody {
public:
    Car();
    ~Car() override;

    // Rigid-body overrides.
    int32_t BodyKind() override { return 1; }
    bool ReportsImpacts() override { return isRemote == 0; }
    void VisitWorldObjectOld(WorldObject* object, bool above, bool left, bool other) override;
    void VisitWorldObject(WorldObject* object, bool above, bool left, bool other) override;
    void CollideWithBody(RigidBody* other, const FixedVec3& delta) override;
    void GroundPlaneContacts() override;
    void FinishContacts() override;
    void Step(float dt, float gravity) override { PhysicsStep(dt, gravity); }
    void PrepareStep(float dt) override;
    void Translate() override;

    // What the physics world asks of a car.
    bool HasWakeReason() const override;
    int32_t SumControlInputs() const override;
    void UpdateBlinkTimer() override;
    void HandleCarToggleRequests() override;
    void RestStep() override;
    void WriteInfoRecord(uint8_t* out) const override { WriteInfoRecord(out, 0); }
    void WriteCompactRecord(uint8_t* out) const override;  // 8 bytes
    void ClearNearbyObjects() override { nearbyCount = 0; }
    void OfferNearbyObject(WorldObject* object) override;

    // The 10 ms step (dt 0.01 s, gravity negative).
    void PhysicsStep(float dt, float gravity);
    void RunPhysicsSteps(int32_t frameMs, bool paused);  // fixed-rate driver of display cars
    int UpdateStopState();                               // 1 when the stopped state changed
    int FindPlayerSlot() const;                          // -1 without a race or a slot
    int QueueEvent(const CarEvent& event);               // 1 queued, 0 refused
    void ReportEventOnce(int code);
    void WriteInfoRecord(uint8_t* out, uint8_t code) const;  // 16 bytes
    float GetYawRate() const;
    FixedVec3 GetReferencePoint() const;
    void SetPosition(const FixedVec3& point);
    float FuelAfterRefuel(int slot) const;
    void ComputeMassProperties();
    void AdvanceStartState();
    void SetStatusText(const char* text);
    void SetFinished(const char* text);
    void EndQualifying(const char* text);
    void ArmLapTimeDisplay(int32_t lastLapTime);
    uint32_t HashState() const;  // the state that two machines must agree on
    // The checksum of the body's contact points, its mass lines and the wheel contact records; stored in
    // modelPointHash.
    uint32_t HashModelPoints(uint32_t seed);
    // Adds the car's physics parameters into the caller's four running registers.
    void HashPhysicsState(uint32_t& reg, uint32_t& axleReg, uint32_t& engineReg, uint32_t& driveReg) const;
    // The 56-byte condition packet of this car, and applying one received (false, nothing changed, when short
    // or of another kind).
    void FillConditionPacket(uint8_t out[ConditionPacketSize], int playerId) const;
    bool ApplyConditionPacket(const uint8_t* packet, int length);
    // One tick of the wrong-way counter; sends the warning a crossed level asks for. Returns the level (0 none).
    int TickWarningCounter();
    // Takes the movement report's whole parts and sends them to the host when they are worth sending.
    void SendMovementReport(int slot);

    // Lap and split recording: the progress code calls PassTimingPoint at every timing point the car crosses
    // (1 the lap line, 2.. the split points).
    void PassTimingPoint(int point);
    int RecordTimingPoint(int point);  // 1 when a time was recorded
    void ArmRafRecording(int lap);

    // Car object.
    void ResetDriveState();
    void ResetState(float heading, bool settle, int hint);
    void ClearStatusTexts();
    void ClearImpactState();
    void ResetLightState();
    void SetRemoteMode();
    void SetLocalMode();
    // A remote car's tyre contacts are stiffer by RemoteSpringScale: multiplies both axles' contact figures.
    void ScaleTyreContacts(float factor);
    void SetFuelPercent(float percent);
    bool IsAtRest() const;
    bool HasStandardBody() const;
    void SetSteerRate();
    void GetWheelLoadSplit(float& first, float& second) const;
    void GetAxleSpans(float& first, float& second) const;  // rear, front: 2 x half track + the axle's upright offset
    // The five assists from the player's 16-bit option word and the control mode.
    void SetControlFlags(uint16_t optionWord);
    // The reset request after its type byte (bytes 1..23 of `out`): player id, moving state, out-of-bounds flag,
    // path node, lap word and the 16.16 position.
    void FillPositionReport(uint8_t out[PositionReportSize], int slot) const;
    void ApplyStatusRecord(const CarStatusRecord& record, bool set);
    // 0 free, 1 could hit another car, 2 could hit a recently reset car, 3 would cause a yellow flag, 4 no such
    // node (the spot is then left alone). `skip` is the slot not to test against; another car coming closer
    // than `horizon` seconds of its approach counts as hitting.
    int CheckResetSpot(CarResetSpot& spot, int skip, float horizon = ResetSpotHorizon) const;
    void SyncToRaceClock();
    // The move-off notice or state packet of a car that moved before the start (sent once).
    void SendMoveOff();

    // Setup application. `listIndex` is the entry of `setups` the setup came from (-1: from elsewhere, such a
    // setup is limited to what the car allows); with keep false the definition's derived flags and mass lines
    // are recomputed as well.
    void ApplySetup(const CarSetup& setup, int listIndex, bool keep);
    // Ranges the setup screens show; the same limits ApplySetup applies.
    void GetTyreTypeRange(int& minType, int& maxType) const;
    void GetAxleWordRange(int axle, int& minWord, int& maxWord) const;    // tyre pressures, kPa
    void GetAxleFloatRange(int axle, float& minValue, float& maxValue) const;  // base height, m
    void GetSetupFloatRange(float& minValue, float& maxValue) const;     // total brake torque, N m
    void GetSpringRanges(float& springMin, float& springMax, float& damperMin, float& damperMax,
                         float& antiRollMax) const;
    float GetStaticLoad() const;  // N: occupants, the car and the downforce at top speed
    float OccupiedMass() const;   // kg: the car without ballast and its seats' occupants
    float EstimateTopSpeed() const;  // m/s, at most 200
    // An aero element's lift with the air straight ahead (wings at their setup angle), N per (m/s)^2, upward
    // positive; 0 for an element not in use.
    float StraightAheadLift(int element) const;
    void GetDriveFlags(bool& driverOffCentre, bool& passengerSeat) const;
    void SplitBrakeBalance();
    void ClampAddedMass();   // the handicaps and the intake restriction too
    void AddBallast();       // the added mass at its place between the two ballast points
    void SetSteerScale();
    void UpdateAssistFlags();
    // Pass 1: mass and centre of mass; pass 2: inertia about that centre, inverted. From the mass lines, the
    // engine and gearbox blocks, seats, wheels, driver and passengers; fuel is added by ComputeMassProperties,
    // so the terms kept in massWithoutBallast leave it out.
    void ComputeMassModel(int pass);
    // Loading. ReadDefinition reads items 1 to 24 (with definitionOnly 1 to 15) of a definition stream, then
    // uses it; false, with the car unchanged, when the stream is refused.
    bool ReadDefinition(BinaryStream& stream, int version, const CarLoadRequest& request, bool definitionOnly);
    // Takes a definition as read: converts what older versions lack, chooses the setup and the colours, copies
    // the figures into the car, applies the setup and resets the car's state (the last three not for
    // definitionOnly).
    void UseDefinition(CarDefinition&& read, int version, const CarLoadRequest& request, bool definitionOnly);
    bool WriteDefinition(BinaryStream& stream) const;  // the definition as it was read
    bool ReadModelRecords(BinaryStream& stream, int version);  // item 19; the previous lists are freed first
    void SetModelRecords(const std::vector<ModelPointRecord>& points, const std::vector<ModelSurfaceRecord>& links);
    void LoadEngine();  // the engine sound of the player's choice, else of the car's default engine file
    void UpdateDriverMoves();
    std::unique_ptr<DriverMove> LoadDriverMove(int model, const char* moveName, bool hold);
    void FreeDriverMoves();

    // Body hull and damage. The hull's points and faces come from the lowest level of detail of the car's body
    // model; the damage records (the event queue) are replayed onto the rest shape: hull points and wheel
    // attachments move into the car. A record's strength is in units of half the wheelbase / 255.
    // False (the car keeps no hull) when the model's lowest level is refused; the reason is in `hullResult`.
    bool BuildBodyHull(const ObjectModel* model);
    void RestoreRestPose();   // hull points and wheel attachments back to their saved rest positions
    void DeformBody();        // replays the damage records onto the rest pose
    // Turns the strong contacts of the last step into damage records; the number queued.
    int TakeImpactDamage(int slot);
    // Clears the damage: the list, the rest pose back. True when there was damage to repair.
    bool RepairBody();
    // The work of a pit stop: the body repaired, every wheel's bends and breaks mended with its toe and springs
    // from the setup, and a new tyre on every wheel that is marked or worn at `tyrePercent` (Wheel::IsWorn).
    void RepairMesh(int tyrePercent);
    // Only the tyres: a new one on every wheel that is marked or worn at `tyrePercent`; the marks are cleared.
    void UpdateWheelMeshes(int tyrePercent);
    // Marks the wheels of an axle (0 rear, 1 front) for a new tyre.
    void MarkWheelByKey(int axle);
    // Springs and dampers of every wheel from its axle's setup record; none for a wheel that is off.
    void ResetWheelOffsets();
    // Every wheel's bends and breaks mended, its toe and springs from the setup again.
    void RepairWheels();
    float HalfWheelbase() const;

    // Remote driving: applies one received position record (the car's step counter against the record's
    // step). 0 applied; 1 ignored as older than the last one; -1 refused as a bad record.
    int ApplyInput(const uint8_t* record, int length, int32_t recordStep);
    void StepWithoutPhysics();
    // The engine is started again; when the starter had to turn it over while the sound stream runs, the car's
    // starter flag asks the sound for the starter's noise.
    void RestartEngineWithStarter();

    // Definition (the car loader fills these)
    CarDefinition definition;            // as read
    bool definitionLoaded = false;       // a whole definition was used: ApplySetup rebuilds the mass model
    char code[4] = {};                   // three letters and a terminator
    std::vector<NamedSetup> setups;      // the definition's built-in setups; the first is the car's reference
    int32_t bodyOptionCount = 1;
    CarBodyOption bodyOptions[MaxBodyOptions] = {};
    uint8_t wingAngleMin = 0, wingAngleMax = 30;  // degrees: the car's limits of both wing angles
    float camberRange = 4.5f * 3.14159265f / 180.0f;  // rad: camber of a swing wheel at angle byte 0 or 90
    CarDefinitionFigures figures;
    std::vector<ModelPointRecord> modelPoints;
    std::vector<CarMassLine> massLines;
    uint32_t definitionFlags2 = 0;  // the definition's second flag word
    uint32_t controlFlag = 0;
    int32_t driverModelIndex = -1;       // human model of the driver, -1 none
    char numberPlate[8] = {};
    int32_t setupIndex = -1;             // into setups; -1 the setup came from outside
    int32_t colourIndex = -1;            // into definition.colourConfigs; -1 the colours came from outside
    ColourConfig colours;                // the chosen colour configuration
    uint8_t colourSlots[CarColourSlots][4] = {};
    uint8_t rimBytes[4] = {2, 0, 0, 0};  // rim replication count 2..22, tyre alpha band, two kept
    WheelDescription wheelRecords[2];    // rear, front
    ObjectModel wheelModel;
    CarProfileCurve rimProfile;
    uint8_t rearUprightLean = 0;         // 0.1 degree steps
    FloatVec3 passengerSeats[DriverMoveSlots] = {};
    uint8_t passengerMask = 0;           // bit n: passenger slot n is seated
    std::unique_ptr<DriverMove> steerMove;
    DriverAnimation* steerAnimation = nullptr;  // held with the steering move
    std::unique_ptr<DriverMove> passengerMoves[DriverMoveSlots];
    int32_t carType = 0;                 // vehicle class 0..11
    uint32_t bodyFlags = 0;              // 0x2000: wing vertical forces go to the wheels
    uint32_t definitionFlags = 0;
    int32_t controlMode = 0;
    uint8_t driveMask = 3;               // bit 0 rear, bit 1 front
    CarMassBase massBase;
    float referenceForward = 0, referenceUp = 0;  // track progress reference point, m
    FloatVec3 crankAxis = {1, 0, 0};     // body axes
    FloatVec3 tankHalfSize = {0.3f, 0.2f, 0.15f};
    FloatVec3 tankPosition = {0, -1.5f, 0};
    float tankCapacity = 60.0f;          // litres
    float steerInertia = 0.1f, steerDamping = 1.0f, steerStiffness = 0;
    float steerRates[3] = {0.2f, 0.2f, 0.2f};
    float shiftTime = 0.1f, blipTime = 0.1f;
    float tractionRatioFactor = 1.0f;
    float handlingConstant = 0.85f;
    float wingBaseAngle[2] = {0, 0};     // rad, rear and front wing at setup angle 0
    float reverseRatio = -3.4f;
    uint8_t addedMass = 0;               // kg, as applied
    uint8_t intakeRestriction = 0;       // percent, as applied
    CarMassBase massWithoutBallast;      // the definition's terms before any added mass
    FloatVec3 ballastPosition = {0, 0, 0};

    // Derived when a setup is applied
    uint8_t openRoof = 0;                // the chosen body option is "OPEN ROOF"
    uint8_t fixedRearSettings = 0;       // a kart class: rear toe, cambers and differential fixed
    uint8_t carOption = 0;               // definition flag bit 0 and setup flag bit 2
    float roofDrag = 0;                  // drag added to the body element for an open roof
    float topSpeed = 0;                  // m/s
    float steerScale = 1.0f;
    uint32_t featureFlags = 0;           // what the car offers the step and the dashboard
    uint8_t assistCapable = 0;           // the definition offers the assist and the setup keeps it on
    uint16_t driverOptionWord = 0;       // read by the feature flags while driverOptionKind is 1..3
    uint8_t driverOptionKind = 0;

    // Mass and motion
    uint32_t placed = 0;
    float secondsSinceNews = 0;
    FloatVec3 smoothedForce = {0, 0, 0};
    float airSpeed = 0;
    FloatVec3 wind = {0, 0, 0};
    float enginePower = 0;  // W
    float fuel = 0;         // litres
    float speed = 0;
    FloatVec3 sprungMassCentre = {0, 0, 0};
    FloatVec3 angularVelocity = {0, 0, 0};
    FloatVec3 smoothedAcceleration = {0, 0, 0};
    FloatVec3 gForce = {0, 0, 0};  // car axes, g

    // Stop and report state
    uint8_t isStopped = 0, holdBrake = 0, pitState = 0, tcOffRemote = 0, reducedSimulation = 0;
    uint8_t speedLimit = 0, moveOffSent = 0, isHeld = 0, remoteHoldBrake = 0, stopReportSent = 0;
    uint8_t reportedEvents = 0, punctureCount = 0, absEnabled = 0, reportFlags = 0;
    uint8_t startState = 0;
    int32_t stoppedSinceStep = 0, lastStoppedStep = 0;
    int32_t statusTimerMs = 0;
    LapTiming timing;       // lap and split times, the odometer and the race-start word
    CarProgressState progress;  // place on the path and the race reports
    CarPitLaneState pitLane;    // pit lane, flags and gear requests (the lane state itself is pitState)

    // Place on the track and resets
    Follower follower;
    uint8_t recentlyReset = 0;  // a reset is granted and not yet carried out: its spot is taken
    FixedVec3 resetPosition = {0, 0, 0};
    void MarkResetPending(const FixedVec3& at) { recentlyReset = 1, resetPosition = at; }
    float slowSpeedMark = 0;  // m/s: slower than this the car counts as slow for the yellow flag
    CarStatusRecord status;
    int32_t statusStartStep = 0;  // the status record's lap time moved to the race clock

    Engine engine;
    Drivetrain drivetrain;  // gear, brakes, steering angle and the wheel arrays
    CarControls aids;       // shaped pedals, aid timers and the steering system

    int32_t lastRemoteStep = 0;
    // Steering targets of the previous and this step (rad)
    float steerInputOld = 0, steerInputNew = 0;
    float ignitionCutTimer = 0;
    uint32_t aidFlags = 0;  // bit 0 traction control, bit 1 throttle restore, bit 2 engine-braking reduction
    float limiterFactor = 1.0f;
    uint16_t controls[CarControlCount] = {};

    const CarSetup* setup = nullptr;
    CarSetup ownSetup = {};
    float gearRatioWords[MaxGearSlots] = {};
    int32_t gearCount = 7;
    float centreSplit = 0.5f;

    uint8_t gearCopy = 1, remoteLamp = 0;
    uint8_t lightState[2] = {255, 255};
    int32_t stepDistance = 0;                 // 16.16 m
    MovementReport movement;  // distance (m, 16.16) and fuel (hundredths of a litre, 16.16) not yet reported
    float fuelUsedThisStep = 0;

    int32_t wheelCount = 0;
    Wheel wheels[MaxCarWheels];
    Axle axles[2];
    uint8_t noWheelStep = 0;

    uint8_t lastSeenGear = 1, gearChangeCount = 0;
    uint32_t gearAssists[3] = {};  // assists 1 to 3: the gearbox assists (3: automatic gears)
    uint32_t autoClutch = 0, brakeHelp = 0;  // assists 4 and 5
    int32_t catchUpRequest = 0, lastNewsStep = 0;
    int32_t remoteState = 0;  // -1 stopped, 0 current, 1 stale
    uint32_t stateHash = 0;
    uint32_t modelPointHash = 0;
    mutable int32_t slotHint = -1;  // the slot FindPlayerSlot found last, tried first
    WarningCounter wrongWay;
    int32_t eventCount = 0;
    CarEvent events[CarEventQueueSize] = {};
    uint32_t rebuildRequest = 0;

    // Body hull and damage
    const ObjectModel* bodyModel = nullptr;  // shared by the cars of a family; not owned
    const char* hullResult = nullptr;        // ": OK" or why the model gave no hull
    std::vector<FloatVec3> restPoints;       // rest positions of the hull points, car axes
    FloatVec3 restAttachments[MaxCarWheels] = {};
    uint8_t restAttachmentsSaved = 0;        // the wheels' rest attachments are held while damaged

    // Drawing: the skin and helmet skin chosen for the car (empty: the default) and the scene's state.
    char skinName[16] = {};
    char helmetName[16] = {};
    std::unique_ptr<CarDrawingState> drawing;
    // The car teaches the lap path's display lines as it drives ("Update Path ", set when the race adds it).
    uint8_t pathRecording = 0;

    // Remote driving
    uint8_t remoteRecord[RemoteRecordSize] = {};  // the last applied record
    uint16_t latchWord = 0;
    uint8_t remoteControlWord = 0, lampFlag = 0;
    uint8_t starterSound = 0;  // the starter turned the engine over; the sound takes the flag down

    // Display-car clock
    int32_t clockMs = 0, doneMs = 0;
    // Status texts
    int32_t statusTimeMs = 0;
    char statusText[CarStatusTextSize] = {};
    char hostMessage[64] = {};
    // The 3-D text the late parts draw once over the car, then clear: camera space (x right, y up, depth), flag
    // bit 0 runs the text mirrored; pending while the text is not empty.
    struct Label {
        uint32_t flags = 0;
        char text[CarLabelTextSize] = {};
        uint32_t colour = 0;
        float position[3] = {};
        uint8_t codePage = 0;
    } label;
    // Per wheel: 0 no rim-face quad, 1 or 2 the face the eye saw (which way the quad winds); the wheel keeps the
    // quad until the late parts draw it.
    uint8_t rimFaceMarks[MaxCarWheels] = {};
    uint8_t retired = 0;  // out of the race while still on the track (the display says so)
    // Remote-mode scaling of the tyre springs
    uint8_t remoteScaled = 0;
    uint8_t localMarker = 0;  // set when a running car comes back to local simulation
    int32_t nearbyCount = 0;
    WorldObject* nearby[16] = {};

private:
    void AdvanceContactEnds(WheelContact& c, bool wasValid, const FixedVec3& hitPoint, const FloatVec3& hitNormal);
    void PlaceProbes();
    void VisitWheels(WorldObject* object, bool early);
    void GatherProbeSegments(SegmentBox& box) const override;
    void RefreshWake();
    void StepNotSimulated(float dt);
    ControlInputs MakeControlInputs() const;
    void PassAidsToDrivetrain();
    void ComputeAero(FloatVec3& force, FloatVec3& torque);
    void IntegrateFull(float dt, float gravity, int slot, bool tc, ControlInputs& in, const FloatVec3& aeroForce,
                       const FloatVec3& aeroTorque);
    void IntegrateReduced(float dt, float gravity, bool tc, const ControlInputs& in, const FloatVec3& aeroForce,
                          const FloatVec3& aeroTorque);
    // withPoints false: no contact point has a surface, so the points add nothing and keep their cleared state.
    void SumBodyForces(float h, float gravity, const FloatVec3& aeroForce, bool withPoints = true);
    void BlendContacts(int done, bool withPoints = true);
    bool AnyPointOnSurface() const;
    void WheelEffects(float dt);
    void SkidMarks();
    void TyreParticles();
    void Orthonormalise();
    void RecheckFollower();
    DrivetrainInputs MakeDrivetrainInputs() const;
    void LinkParts();
    // Setup application, in the order ApplySetup runs them.
    const CarSetup& ReferenceSetup() const;  // the first listed setup, else the applied one
    void ApplyGearing(CarSetup& s);
    // The setup's driver aids switched on or off for the race: its traction control and its anti-lock brakes.
    void ApplyAidChoices(const CarSetup& s);
    void ResetAxleVectors();  // every axle without its wheels, unpaired, until the wheels are placed again
    void FixRearSettings(CarSetup& s);
    void LimitForeignSetup(CarSetup& s);
    void ApplyAxleStates(CarSetup& s);
    void PrepareMassLines();
    void PlaceWheels(const CarSetup& s);
    void ApplyDriveLayout(CarSetup& s);
    void ApplyWheelGeometry(const CarSetup& s);
    void ApplyAero(const CarSetup& s);
    void ApplyBodyExtents();
    void LimitBrakesAndSprings(CarSetup& s);
    void ApplySprings(const CarSetup& s);
    void RebuildEngine(int restriction);
    void SumStraightAero(float& drag, float& lift) const;

    ContactPoint groundProbes[MaxCarWheels];
    ContactPoint bodyProbes[MaxCarWheels];
    RigidWheelContact groundBodies[MaxCarWheels];
    RigidWheelContact probeBodies[MaxCarWheels];
    FloatVec3 lastForceSum = {0, 0, 0};
    FloatVec3 lastTorqueSum = {0, 0, 0};
    float fuelUsed = 0;
    int32_t settledSumStep = 0;
};

// Where an axle sits along the car (its wheels' mean y in body axes, m; 0 for an axle without wheels).
float MeanAxleY(const Car& car, int axle);
// Opens the car's definition (the bytes of data/veh/<code>.veh) as a stream; false with a message when the car
// has none or its header is not a definition's.
bool OpenCarDefinition(int carIndex, BinaryStream& stream, int& version);
// A car for the garage and selection screens: items 1 to 15 of the car's definition, placed in no world. None
// for an unknown code or a definition that is refused.
std::unique_ptr<Car> CreateDisplayCar(const char* carCode);
