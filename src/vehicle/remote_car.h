// Cars driven on another machine: the 68-byte position record that carries a car's controls, placement and
// motion, and what the session tells the car when it decides whether (and how fully) to simulate it.
// Multi-byte values are little-endian; directions are packed into three 10-bit fields of one 32-bit word.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;

constexpr int RemoteCatchUpBudget = 400;  // catch-up steps over all remote cars per race step
constexpr float RemoteRecordSpeedLimit = 200.0f;  // m/s: a faster record is a bad one

struct RemoteCarRecord {
    uint16_t stamp = 0;      // network time of sending, low 16 bits
    uint8_t playerId = 0;
    uint16_t steering = 0x8000;
    uint8_t throttle = 0, brake = 0;
    uint8_t flagsA = 0;      // bits 0-3 gear, 4-5 lamp field, 6 latch, 7 hold brake
    uint8_t flagsB = 0;      // bits 0-2 control word, 7 traction control off
    uint8_t flagsC = 0;      // held, lamp flag, engine running, pit limiter, clutch (4-5), handbrake (6-7)
    FixedVec3 position = {0, 0, 0};
    FloatVec3 right = {1, 0, 0}, forward = {0, 1, 0};
    float speed = 0;                     // m/s
    FloatVec3 velocity = {0, 0, 0};      // m/s
    float angularSize = 0;               // N m s
    FloatVec3 angularMomentum = {0, 0, 0};
    uint16_t engineSpeed = 0, secondSpeed = 0;
    float wheelSpin[4] = {};             // rad/s
    uint8_t compression[4] = {};         // share of the wheel's travel x 255
};

// A packed direction word scaled by size: each field masked into the top bits of a signed word.
FloatVec3 UnpackRecordDirection(uint32_t packed, float size);
uint32_t PackRecordDirection(const FloatVec3& unit);  // components of a unit vector
// False (out unchanged) when the record is short, a value is not finite, the speed is above the limit, the gear is
// beyond the gear slots, the position lies outside the world or the two axes are degenerate.
bool ReadRemoteCarRecord(const uint8_t* bytes, int length, RemoteCarRecord& out);
// The record of a local car, as its machine sends it.
void WriteRemoteCarRecord(const Car& car, int playerId, uint16_t stamp, uint8_t out[68]);

// What the session knows that decides how a remote car is simulated. The defaults: no replay, a player machine,
// the range setting on, no overlay, the ordinary view, no viewed car.
class RemoteCarSession {
public:
    virtual ~RemoteCarSession() = default;
    virtual bool ReplaySeekRunning() const { return false; }
    virtual bool ReplaySeekFullPhysics() const { return false; }  // asked for by an external program
    virtual bool DedicatedHost() const { return false; }
    virtual int RemoteCarRange() const { return 1; }  // 0: every remote car is simulated
    virtual bool SessionOverlayOpen() const { return false; }
    virtual bool MarkedForDisplay(const Car&) const { return false; }
    virtual bool AllCarsShown() const { return false; }
    virtual int ViewType() const { return 0; }
    // The overlay's lists: among the four nearest cars or the first five of the second nearest-car list.
    virtual bool AmongOverlayNearest(const Car&) const { return false; }
    virtual const Car* ViewedCar() const { return nullptr; }
    virtual bool AmongFourNearest(const Car&) const { return false; }
    virtual int PitSpeedLimit() const;  // km/h, from the loaded world; 0 without one
    virtual void InitProgress(Car&) {}  // the progress filters of a car placed for the first time
};
extern RemoteCarSession* gRemoteCarSession;  // installed by the session; never null
void ResetRemoteCarSession();
