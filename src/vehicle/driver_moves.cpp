/*
 * Builds the moves of a car's driver and passengers from animations that an installable service
 * supplies. UpdateDriverMoves drives it: once the figure data is loaded it makes the steering
 * move, then the passenger moves that the setup bits and the seat layout call for. Only the first
 * keys of an animation are copied into a move. The steering animation itself stays with the car
 * until it is replaced or FreeDriverMoves hands it back.
 */
#include "vehicle/driver_moves.h"

#include <cmath>

#include "platform/system/files.h"
#include "vehicle/car.h"

namespace {

DriverFigureServices gNoDriverFigures;
DriverFigureServices* gDriverFigures = &gNoDriverFigures;

constexpr int MaxDriverBones = 255;
constexpr const char* SteerMoveName = "steer";
// Each further slot takes the first move when the lower bit of its pair of setup bits is clear.
constexpr const char* SlotMoveNames[DriverMoveSlots][2] = {
    {"front_sit", "front_lean"}, {"rear_sit", "rear_lean"}, {"rear_sit", "rear_lean"}, {"rear_sit", "rear_lean"}};
constexpr float OffCentreSeat = 0.2f;   // m: a seat this far out leaves room for a front passenger
constexpr float WideRow = 0.35f;        // m: room for a middle passenger

}  // namespace

void InstallDriverFigureServices(DriverFigureServices* services) {
    // Null brings back the default object, so the pointer is never null and callers need no test.
    gDriverFigures = services ? services : &gNoDriverFigures;
}

DriverFigureServices& DriverFigures() { return *gDriverFigures; }

std::string DriverMovePath(const char* move, const char* animationSet, bool female) {
    return std::string("data/move/") + move + "_" + animationSet + (female ? "_F" : "") + ".ban";
}

std::unique_ptr<DriverMove> Car::LoadDriverMove(int model, const char* moveName, bool hold) {
    DriverFigureServices& figuresData = DriverFigures();
    int bones = figuresData.BoneCount(model);
    if (bones < 0) bones = 0;
    if (bones > MaxDriverBones) bones = MaxDriverBones;
    auto move = std::make_unique<DriverMove>();
    move->boneCount = bones;
    // Zeroed first because a model without a file or a pose still returns this move; the result is
    // never null.
    move->keys.assign(size_t(bones) * DriverKeyBytesPerBone, 0);

    // The set name comes from the figure data file, so it is checked like any name from outside.
    const char* set = figuresData.AnimationSetName(model);
    DriverAnimation* animation = nullptr;
    if (set && platform::IsSafeName(set))
        animation = figuresData.LoadAnimation(DriverMovePath(moveName, set, figuresData.UsesFemaleMoves(model)).c_str(),
                                              bones);
    if (!animation) animation = figuresData.BuildFromPose(model);
    if (!animation) return move;
    figuresData.CopyFirstKeys(*animation, move->keys.data(), bones);
    // The keys are copied by now, so an animation that is not held can go. A held one replaces the
    // previous steering animation, which is freed first.
    if (hold) {
        if (steerAnimation) figuresData.FreeAnimation(steerAnimation);
        steerAnimation = animation;
        figuresData.PoseDriverForSteering(*this, *animation);
    } else {
        figuresData.FreeAnimation(animation);
    }
    return move;
}

void Car::FreeDriverMoves() {
    steerMove.reset();
    // Goes to the services installed at this moment, so free the moves before installing others.
    if (steerAnimation) DriverFigures().FreeAnimation(steerAnimation);
    steerAnimation = nullptr;
    for (std::unique_ptr<DriverMove>& move : passengerMoves) move.reset();
}

void Car::UpdateDriverMoves() {
    DriverFigureServices& figuresData = DriverFigures();
    if (!figuresData.Loaded()) {
        FreeDriverMoves();
        return;
    }
    // An existing steerMove marks the work as done; a new model index or setup takes effect only
    // after FreeDriverMoves.
    if (steerMove || driverModelIndex < 0) return;
    int model = driverModelIndex < figuresData.ModelCount() ? driverModelIndex : 0;
    steerMove = LoadDriverMove(model, SteerMoveName, true);

    uint8_t bits = setup ? setup->driverAnimation : 0;
    auto load = [&](int slot) {
        // Two bits per slot, and 0 loads nothing. Bits of 9 give slot 0 the pair 1, "front_lean",
        // and slot 1 the pair 2, "rear_sit".
        int pair = (bits >> (2 * slot)) & 3;
        if (pair != 0) passengerMoves[slot] = LoadDriverMove(model, SlotMoveNames[slot][pair & 1], false);
    };
    float seat = std::fabs(figures.driverSeat.x);
    if ((definitionFlags & DefinitionDriverSeat) && seat > OffCentreSeat) load(0);
    if (definitionFlags & DefinitionPassengerRow) {
        load(1);
        if (seat >= WideRow) load(2);
        load(3);
    }
}
