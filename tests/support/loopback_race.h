// A machine of a loopback session (support/loopback_join.h) with a race of its own: its network record, race and
// session globals, swapped in by Use(); the machine in use keeps its session globals when another takes over.
#pragma once

#include <memory>

#include "net/net_state.h"
#include "race/game_session.h"
#include "race/race.h"

struct LoopbackRaceMachine {
    std::unique_ptr<NetState> state = std::make_unique<NetState>();
    std::unique_ptr<Race> race = std::make_unique<Race>();
    SessionGlobals game;
    NetState* operator->() const { return state.get(); }
    void Use() const {
        if (current) current->game = gGame;
        current = const_cast<LoopbackRaceMachine*>(this);
        gNet = state.get();
        gRace = race.get();
        gGame = game;
    }
    // The machine in use; a test that ends clears it.
    static inline LoopbackRaceMachine* current = nullptr;
};
