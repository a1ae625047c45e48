// Driver toggles and control activity of a car's step; the toggles also run the car's delayed
// reports first, so a parked car still reports.
#include "race/car_race_step.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/message_sink.h"
#include "race/car_progress.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/game_session.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

void Refuse(const char* text) {
    ShowMessageLine(MessageKind::Line, "%s", text);
    RaceSound(3);
}

}  // namespace

// Lamp and blinker requests have no control word here; they are read only from the pit lane state.
void HandleCarToggleRequests(Car& car) {
    SendPendingCarReports(car);
    CarPitLaneState& p = car.pitLane;
    // Presses of the step (the control words are 1 on the step a key goes down).
    if (car.controls[ControlIgnition]) p.starterRequest = 1;
    if (car.controls[ControlLimiter]) p.limiterRequest = 1;
    if (car.controls[ControlTraction]) p.tractionRequest = 1;
    // Takes the request byte by reference so it clears the byte itself. It runs before the outcome
    // is known, so a refused toggle also counts as activity and restarts the settle count.
    auto handled = [&](uint8_t& request) {
        request = 0;
        p.lastActivityStep = car.stepCount;
        car.settleCounter = 0;
    };
    if (p.starterRequest) {
        handled(p.starterRequest);
        if (car.engine.running) {
            car.engine.Stop();
        } else if (car.carType == 10) {
            Refuse("This car does not have a starter motor");
        } else {
            car.RestartEngineWithStarter();
        }
    }
    if (p.limiterRequest) {
        handled(p.limiterRequest);
        // Switching off is tested first, so it needs neither the definition flag nor a zone.
        if (car.speedLimit != 0) {
            car.speedLimit = 0;
        } else if (!(car.definitionFlags & DefinitionZoneLimit)) {
            Refuse("This car does not have a pit lane speed limiter");
        } else if (!gWorldPtr || gWorldPtr->zoneCount == 0) {
            Refuse("There is no speed limit zone on this track");
        } else {
            // Clamped before the cast to a byte: a limit of 300 is stored as 255, where a bare
            // cast would wrap to 44.
            car.speedLimit = uint8_t(std::clamp(gWorldPtr->GetMinZoneLimit(), 0, 255));
            if (car.carType == 10) car.progress.blinkTimerMs = 0;
        }
    }
    if (p.tractionRequest) {
        handled(p.tractionRequest);
        if (car.aidFlags & 1) {
            car.aidFlags &= ~1u;
        } else if (!(car.definitionFlags2 & 1)) {
            Refuse("This car does not have traction control");
        } else {
            car.aidFlags |= 1u;
            for (uint8_t& b : car.drivetrain.extraBrake) b = 0;
        }
    }
    if (p.lampRequest) {
        handled(p.lampRequest);
        car.lightState[0] = car.lightState[0] == 255 ? 0 : 255;
    }
    if (p.blinkRequest) {
        // The request holds the lamp plus one, since zero means no request: 3 selects lamp 2 and 1
        // selects lamp 0. It must be read before handled() clears it.
        uint8_t lamp = uint8_t(p.blinkRequest - 1);
        handled(p.blinkRequest);
        // Changing from one lit lamp to another keeps the running timer.
        if (car.progress.blinkLamp == 0) car.progress.blinkTimerMs = 0;
        car.progress.blinkLamp = lamp;
    }
}

void UpdateControlActivity(Car& car, int slot) {
    (void)slot;
    CarPitLaneState& p = car.pitLane;
    int sum = std::abs(int(p.lastSentSteer) - int(car.controls[ControlSteer])) / 8;
    sum += 2 * std::abs(int(p.lastSentThrottle) - int(car.controls[ControlThrottle] / 256));
    sum += 2 * std::abs(int(p.lastSentBrake) - int(car.controls[ControlBrake] / 256));
    p.controlChangeSum += sum;
    // The whole running sum is taken off, not just this step's change, so steady activity drains
    // the budget ever faster: at 10 a step, 60 falls to 50, 30, then 0, where both restart from
    // zero.
    p.sendBudget -= p.controlChangeSum;
    if (p.sendBudget <= 0) p.sendBudget = p.controlChangeSum = 0;
    p.hotWheelCount = 0;
}
