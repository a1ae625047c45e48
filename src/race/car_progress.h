// A car's place on the track path once per step, the timing points (finish line and splits) and layout
// checkpoints it crosses, and the small reports a car sends about itself (events, reset requests, the start line).
#pragma once

#include <cstdint>

class Car;
struct CarResetSpot;
struct PathNode;

// One node step forward or back per call; crossings of timing points go to the car's lap recording. With
// fullSimulation the view smoothing glides, otherwise it is set. The results live in car.progress.
void UpdateCarProgress(Car& car, float dt, bool fullSimulation);
inline void UpdateCarProgress(Car& car) { UpdateCarProgress(car, 0.01f, true); }

// What the progress gives the rest of the race (the AI and the views read these).
inline constexpr int LaneBandCount = 8;
float CarLapDistance(const Car& car);   // m along the lap from the finish node
float CarLateral(const Car& car);       // m from the path centre line, positive right
int CarLaneBand(const Car& car);        // 0..7 across the drivable width
int CarPathNode(const Car& car);        // the node the car is past, -1 unknown
bool CarWithinTrackLimits(const Car& car);

// The race's side of lap recording, which the car's own recording calls.
class LapTimingHooks;
LapTimingHooks& RaceLapTimingHooks();
// The path node of timing point k (1 the finish, 2.. the splits); -1 when the path has none.
int TimingPointNode(int k);

// A wrong route or a restricted area of a layout: the 45-second penalty (and the car event in multiplayer).
void PenaliseRouteViolation(Car& car, int eventCode);

// The automatic-kick check: while it is on, a car passing a node backwards counts towards the host's wrong-way
// action. The race start arms it on a live multiplayer host whose "Auto Kick " is set, on a lap path, in a race
// of some length without a layout start, outside lessons; the first result, the end of qualifying and a lesson
// switch it off. ArmWrongWayAction is the host's "autokick" mid-race: 0 switches it off, the other actions
// switch it on again while the race is still open (a lap race without a result, a timed race within its time).
void ArmWrongWayCheckAtRaceStart();
void ArmWrongWayAction(int action);
void DisarmWrongWayCheck();
bool WrongWayWarningsActive();
// Where a car's wrong-way warning goes: levels 1 and 2 to the player's own machine (the host's own players handle
// it at once); level 3 to everybody, and the action is carried out: 3 the player spectates, 1 its connection is
// kicked, 2 banned for 12 hours.
void SendWrongWayWarning(Car& car, int slot, const uint8_t* packet, int level);

// Reports.
void SendCarEvent(const Car& car, int code);
void SendCarStateOnce(Car& car);
// False when nothing was sent (the gating of a reset request). An automatic request may name the lateral offset
// (m right of the path) the car is put back at; without one it goes back where it stands. It may also ask to be
// put at least `further` m along (or else back) from its node: its last reset put it where it stuck again.
bool RequestCarReset(Car& car, bool byUser, const float* lateral = nullptr, float further = 0);
// The first free reset spot on the nodes after the car's own, else before it, at least `nearest` and at most 50 m
// along the path and without moving the car across a timing point (an automatic reset whose own spot another car
// blocks takes it); false when there is none.
bool FindFreeResetSpot(const Car& car, int slot, float lateral, CarResetSpot& spot, float nearest = 0);
void SendPendingCarReports(Car& car);
// The start-line check alone (the end of SendPendingCarReports); `moved` is measured from the start point.
void CheckStartLine(Car& car);
void MarkCarStartPoint(Car& car);  // where the car stands now is its start point
// The session's false-start flag, marked by the start-line check; the race start clears it.
bool FalseStartMarked();
void ClearFalseStart();

// Small per-step parts of the car step.
void UpdateBlinkTimer(Car& car);
int CheckCarSettled(Car& car);
void ClearCarMotion(Car& car);
void UpdateSpeedAndDistance(Car& car, float dt);
bool AreWheelsOnTrack(const Car& car);
bool IsWheelOffSurface(const Car& car);
bool IsTimeDisplayActive(const Car& car);
bool HasNoWings(const Car& car);
// Heading (rad) for a car put back on the path at a node and lateral offset: along the path, turned back
// towards the racing area the further out it stands.
float ComputePathAngle(const PathNode& node, float lateral);
// Puts a car that left an open path's end back on the path at `node`.
void ResetCarToPathEnd(Car& car, int node);
// Speed, velocity and angular momentum zeroed and the car held in place.
void HoldCar(Car& car);
// A hot lap being timed becomes invalid: 0 ground, 1 wall, 2 object, 3 wrong way, 4 speeding.
void InvalidateHotLap(int reason);
