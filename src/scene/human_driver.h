// The driver in the car: the human system's answers to the car's driver set-up (bone counts, animation files,
// the pose fallback) and the steering pose. A car's driver model index is a figure table index.
#pragma once

#include "core/fixed_math.h"
#include "scene/animation.h"
#include "vehicle/driver_moves.h"

class Car;

// The animations the car holds through DriverFigureServices.
class DriverAnimation : public Animation {};

class HumanDriverServices : public DriverFigureServices {
public:
    bool Loaded() const override;
    int ModelCount() const override;
    int BoneCount(int model) const override;
    bool UsesFemaleMoves(int model) const override;  // models of kind 1
    const char* AnimationSetName(int model) const override;  // the name of the model's body object
    DriverAnimation* LoadAnimation(const char* path, int boneCount) override;
    DriverAnimation* BuildFromPose(int model) override;
    void CopyFirstKeys(const DriverAnimation& animation, uint8_t* out, int boneCount) override;
    void FreeAnimation(DriverAnimation* animation) override;
    void PoseDriverForSteering(Car& car, const DriverAnimation& animation) override;
};

// The steering pose: with k key sets and the lock in radians, x = (1 - (lock + steer) / (2 lock)) (k - 1);
// key sets floor(x) mod k and the one after blend by the fraction of x. A lock of 0 (or a steering value that
// is no number) takes the middle of the range; without key sets nothing is written and false returned.
bool PoseFromSteering(const Animation& steering, float steer, float lock, AnimationKey* out, int boneCount);

// Poses the car's driver from its held steering animation into its steering move and gives the point the
// head follows (the first box's position, 2 cm lower; metres). False when the car has no steering pose.
bool PoseDriverForSteering(Car& car, FloatVec3& headPoint);
