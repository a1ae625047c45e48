// The driver figure services the car's driver set-up uses, and the driver's steering pose.
#include "scene/human_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fixed_math.h"
#include "physics/box_body.h"
#include "scene/human_system.h"
#include "vehicle/car.h"

namespace {

// Connects the car's driver set-up with the loaded human figures and turns the steering angle into
// a driver pose. The lookups find a model's skeleton, moves and animation set in the shared human
// system and give neutral answers when there is none. For steering, the angle picks a place
// between two frames of the animation, and the blended keys are written into the car's steering
// move, from which the head point is then read. The car's steering move must therefore exist
// before a pose can be stored.
constexpr float HeadDrop = 0.02f;  // m below the first box

const Skeleton* SkeletonOf(int model) {
    const Skeleton* k = GetFigureSkeleton(model);
    return k && k->set ? k : nullptr;
}

// The set-up holds degrees, the result is in radians. Without a set-up the lock is 0, which
// PoseFromSteering answers with the middle of the animation.
float SteeringLock(const Car& car) { return car.setup ? float(car.setup->maxSteeringLock) * PiFloat / 180.0f : 0.0f; }

// The pose goes into the steering move's keys; before the move is held there is nowhere to put it.
void PoseSteeringMove(Car& car, const Animation& animation) {
    if (!car.steerMove || car.steerMove->boneCount <= 0) return;
    // The pose is made in a buffer of its own, so the move keeps its former keys when
    // PoseFromSteering fails.
    std::vector<AnimationKey> keys(size_t(car.steerMove->boneCount));
    if (PoseFromSteering(animation, car.aids.steerAngle, SteeringLock(car), keys.data(), int(keys.size())))
        std::memcpy(car.steerMove->keys.data(), keys.data(), keys.size() * sizeof(AnimationKey));
}

}  // namespace

bool HumanDriverServices::Loaded() const { return gHumanSystem.loaded; }

int HumanDriverServices::ModelCount() const { return gHumanSystem.loaded ? int(gHumanSystem.figures.size()) : 0; }

int HumanDriverServices::BoneCount(int model) const {
    const Skeleton* k = SkeletonOf(model);
    return k ? k->set->bodyCount : 0;
}

bool HumanDriverServices::UsesFemaleMoves(int model) const { return GetHumanModelKind(model) == 1; }

const char* HumanDriverServices::AnimationSetName(int model) const {
    const FigureEntry* e = GetFigureEntry(model);
    if (!e) return "";
    return gHumanSystem.models[size_t(e->model)].model.name;
}

DriverAnimation* HumanDriverServices::LoadAnimation(const char* path, int boneCount) {
    auto animation = std::make_unique<DriverAnimation>();
    if (!animation->Load(path, nullptr, boneCount)) return nullptr;
    // Ownership passes to the caller, who gives the animation back through FreeAnimation; a failed
    // load is freed here.
    return animation.release();
}

DriverAnimation* HumanDriverServices::BuildFromPose(int model) {
    const Skeleton* k = SkeletonOf(model);
    if (!k) return nullptr;
    auto animation = std::make_unique<DriverAnimation>();
    animation->BuildFromPose(*k->set);
    return animation.release();
}

// The output needs room for boneCount times DriverKeyBytesPerBone bytes. Bones that the first
// frame lacks, or all of them when there are no frames, get the identity key.
void HumanDriverServices::CopyFirstKeys(const DriverAnimation& animation, uint8_t* out, int boneCount) {
    const std::vector<AnimationKey>* keys = animation.frames.empty() ? nullptr : &animation.frames[0].keys;
    for (int i = 0; i < boneCount; ++i) {
        const AnimationKey key = keys && size_t(i) < keys->size() ? (*keys)[size_t(i)] : IdentityKey();
        std::memcpy(out + size_t(i) * DriverKeyBytesPerBone, &key, DriverKeyBytesPerBone);
    }
}

void HumanDriverServices::FreeAnimation(DriverAnimation* animation) { delete animation; }

void HumanDriverServices::PoseDriverForSteering(Car& car, const DriverAnimation& animation) {
    PoseSteeringMove(car, animation);
}

bool PoseFromSteering(const Animation& steering, float steer, float lock, AnimationKey* out, int boneCount) {
    const int k = steering.FrameCount();
    if (k == 0 || boneCount <= 0) return false;
    const int bones = std::min(boneCount, steering.BoneCount());
    // Bones the animation does not cover get identity keys, so the whole output is filled.
    for (int i = bones; i < boneCount; ++i) out[i] = IdentityKey();
    if (k == 1) {
        std::copy_n(steering.frames[0].keys.begin(), bones, out);
        return true;
    }
    // Full positive lock gives frame 0, full negative lock the last frame, straight ahead the
    // middle. With 5 frames, a lock of 0.6 and a steer of 0.15, x is 0.375 * 4 = 1.5: halfway
    // between frames 1 and 2.
    double x = lock > 0 ? (1.0 - (double(lock) + steer) * 0.5 / lock) * (k - 1) : 0.5 * (k - 1);
    if (!std::isfinite(x)) x = 0.5 * (k - 1);
    const double whole = std::floor(x);
    // With the same numbers a steer of 0.75 gives x = -0.5, whose floor -1 becomes frame 4,
    // blended half and half with frame 0. fmod keeps the sign of its input, hence the added k.
    double wrapped = std::fmod(whole, double(k));  // floored: steering past the lock wraps like the table
    if (wrapped < 0) wrapped += k;
    const int i = int(wrapped) % k;
    const int j = (i + 1) % k;
    BlendKeys(steering.frames[size_t(i)].keys.data(), steering.frames[size_t(j)].keys.data(), float(x - whole),
              bones, out);
    return true;
}

bool PoseDriverForSteering(Car& car, FloatVec3& headPoint) {
    if (!car.steerAnimation || !car.steerMove || car.steerMove->boneCount <= 0) return false;
    PoseSteeringMove(car, *car.steerAnimation);
    AnimationKey first;
    std::memcpy(&first, car.steerMove->keys.data(), sizeof first);
    // The first bone's position goes from 16.16 to metres and is lowered by HeadDrop: a height of
    // 0.70 m gives 0.68 m.
    headPoint = FloatVec3{float(first.position.x) / 65536.0f, float(first.position.y) / 65536.0f,
                          float(first.position.z) / 65536.0f - HeadDrop};
    return true;
}
