// What the sound mixer hears of the game session: the race's cars, the pause and seek state, the horns and the
// echo of the track beside a car; and the session's sound at race start, every frame and at the end.
#include "race/session_sound.h"

#include <cmath>

#include "core/main_loop.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/sound_services.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

constexpr uint32_t PathMarkingBlocks = 16;  // path flag: the nodes carry the echo block

class RaceSoundSession final : public SoundSession {
public:
    int SlotCount() const override { return gRace ? gRace->playerCount : 0; }
    Car* SlotCar(int slot) const override {
        return gRace && slot >= 0 && slot < gRace->playerCount ? gRace->slots[slot].car.get() : nullptr;
    }
    bool PausedOrSeeking() const override { return gGame.paused || gGame.seekActive; }
    bool OverlayOpen() const override { return gGame.childScreenOpen != 0; }
    int HornOf(const Car& car) const override { return car.controls[ControlHorn] <= 5 ? car.controls[ControlHorn] : 0; }
    bool StarterUsed(Car& car) const override {
        if (!car.starterSound) return false;
        car.starterSound = 0;
        return true;
    }
    bool EchoShapeAt(const Car& car, EchoShape& out) const override {
        const World* world = gWorldPtr;
        const TrackPath* path = world ? world->racePath : nullptr;
        const int node = car.follower.node;
        if (!path || !(path->flags & PathMarkingBlocks) || node < 0 || node >= int(path->nodes.size())) return false;
        const PathNode& n = path->nodes[size_t(node)];
        for (int p = 0; p < EchoPoints; ++p)
            for (int k = 0; k < 16; ++k) out.levels[p][k] = n.marking[p * 16 + k];
        out.directionX = int32_t(std::lround(n.dir[0] * 65536.0f));
        out.directionY = int32_t(std::lround(n.dir[1] * 65536.0f));
        const double dx = double(car.position.x - n.position.x) / 65536.0;
        const double dy = double(car.position.y - n.position.y) / 65536.0;
        out.lateral = float(dx * n.dir[1] - dy * n.dir[0]);
        out.leftLimit = n.outerLeft;  // signed: left of the path is negative
        out.rightLimit = n.outerRight;
        return true;
    }
};

RaceSoundSession gRaceSoundSession;  // stateless: it reads the race and the session

FixedMat3 ToFixed(const FloatMat3& m) {
    FixedMat3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = int32_t(std::lround(m.m[r][c] * 65536.0f));
    return out;
}

}  // namespace

SoundSession& RaceSoundSessionView() { return gRaceSoundSession; }

void StartRaceSound() {
    SoundServices& sound = Sound();
    sound.StopStreamBuffer();
    sound.StartSessionSound(&gRaceSoundSession);
}

void EndSessionSound() {
    SoundServices& sound = Sound();
    sound.EndSessionSound();
    sound.SetRadioMode(0);
}

void StopStreamWhenHeld(bool windowInactive) {
    SoundServices& sound = Sound();
    const float made = sound.StreamSpeedFactor();
    if (gGame.paused || windowInactive || (made != 0 && made != gMainLoop.speedFactor)) sound.StopStreamBuffer();
}

void HandSoundListener(const GameSession& session) {
    SoundListener listener;
    const Car* car = session.viewedCar;
    const int view = gGame.viewType;
    listener.mode = view == 1 || view == 2 ? 2 : 1;
    listener.viewType = view;
    listener.viewedCar = car;
    if (car) {
        // The camera stands at the car until the views place their own cameras.
        listener.position = car->position;
        listener.orientation = ToFixed(car->orientation);
        if (view == 3 || view == 4) {
            listener.inside = true;
            listener.mode = 0;
        }
        if (view != 2) listener.velocity = car->velocity;
    }
    Sound().SetListener(listener);
}
