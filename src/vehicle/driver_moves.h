// The driver's animation moves: the steering move that poses the driver for the current steering, and four
// further moves for the passengers the setup asks for. The animations themselves belong to the human figures;
// the car reaches them through DriverFigureServices. Until the figures install their services, no driver figure
// data is loaded and every move stays freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Car;
class DriverAnimation;  // owned through the services

constexpr size_t DriverKeyBytesPerBone = 48;
constexpr int DriverMoveSlots = 4;

// A move: the first key set of its animation, one 48-byte record per bone of the driver model.
struct DriverMove {
    int32_t boneCount = 0;
    std::vector<uint8_t> keys;
};

class DriverFigureServices {
public:
    virtual ~DriverFigureServices() = default;
    virtual bool Loaded() const { return false; }  // the driver figure data
    virtual int ModelCount() const { return 0; }
    virtual int BoneCount(int /*model*/) const { return 0; }
    virtual bool UsesFemaleMoves(int /*model*/) const { return false; }      // "_F" animation files
    virtual const char* AnimationSetName(int /*model*/) const { return ""; }
    // An animation file, or none when it cannot be read.
    virtual DriverAnimation* LoadAnimation(const char* /*path*/, int /*boneCount*/) { return nullptr; }
    virtual DriverAnimation* BuildFromPose(int /*model*/) { return nullptr; }  // one key of the current pose
    // The first key set: boneCount records of DriverKeyBytesPerBone bytes.
    virtual void CopyFirstKeys(const DriverAnimation& /*animation*/, uint8_t* /*out*/, int /*boneCount*/) {}
    virtual void FreeAnimation(DriverAnimation* /*animation*/) {}
    virtual void PoseDriverForSteering(Car& /*car*/, const DriverAnimation& /*animation*/) {}
};

// Not owned; null uninstalls (back to no driver figure data).
void InstallDriverFigureServices(DriverFigureServices* services);
DriverFigureServices& DriverFigures();

// The animation file of a move: data/move/<move>_<set><"_F" or nothing>.ban.
std::string DriverMovePath(const char* move, const char* animationSet, bool female);
