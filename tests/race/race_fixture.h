// Races made in code for the race tests: slots with bare cars, a message recorder, and the session globals reset.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "input/controls.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "support/car_world.h"
#include "vehicle/car.h"

namespace racetest {

struct Recorder {
    std::vector<std::string> messages;
    std::vector<std::string> trace;
    std::vector<int> sounds;
};
extern Recorder gRecorder;

inline void ResetRaceTestState() {
    ResetConfig();
    ResetSessionGlobals();
    FreeRace();
    InstallRaceNet(nullptr);
    ResetRaceServices();
    ResetCarTestState();
    gRecorder = Recorder{};
    gMessageSink = [](MessageKind, const char* text) { gRecorder.messages.push_back(text); };
    gRaceServices.playSound = [](int sound) { gRecorder.sounds.push_back(sound); };
}

// The settings, the controls, the profile and the window's input as a fresh program has them (cfg.txt unread),
// with the built-in key assignment.
inline void ResetDrivingInput() {
    ResetConfig();
    ResetControls();
    SetDefaultControls();
    ResetMainWindow();
    ResetPlayerProfile();
}

// A race of n players named "P1".."Pn" with ids 1..n, each with a bare car (no definition) unless withCars false.
inline Race& RaceOfPlayers(int n, bool withCars = true, uint8_t kind = LocalAI) {
    Race& race = *CreateRace();
    for (int i = 0; i < n; ++i) {
        PlayerRecord r = {};
        std::snprintf(r.name, sizeof r.name, "P%d", i + 1);
        r.kind = kind;
        r.playerId = uint8_t(i + 1);
        int slot = AddPlayerSlot(race, r);
        if (withCars && slot >= 0) race.slots[slot].car = std::make_unique<Car>();
    }
    return race;
}

inline bool HasMessage(const std::string& text) {
    for (const std::string& m : gRecorder.messages)
        if (m == text) return true;
    return false;
}

}  // namespace racetest
