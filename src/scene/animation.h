// Animations that pose human figures: frames of one key (orientation and position) per box of a skeleton.
// A key is 48 bytes: a row-major 3x3 float matrix, then the position as three 16.16 values (figure axes: x right,
// y forward, z up; metres). Animation files are "VQANIM" files holding one animation body; the same body stands
// inside the human model file.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class BinaryStream;
class PhysicsObjectSet;
struct Screen;

constexpr const char* AnimationFileId = "VQANIM";
constexpr int AnimationFileVersion = 251;
constexpr int OldestAnimationFileVersion = 249;  // files of 248 and below are refused
constexpr int MaxAnimationBones = 255;           // a model's vertex names its bone in one byte

struct AnimationKey {
    FloatMat3 matrix;
    FixedVec3 position;
};
static_assert(sizeof(AnimationKey) == 48, "a key is stored as 48 bytes");

AnimationKey IdentityKey();
AnimationKey KeyFromPlacement(const FixedPlacement& placement);
FixedPlacement PlacementFromKey(const AnimationKey& key);

struct AnimationFrame {
    float value = 0;
    std::vector<AnimationKey> keys;  // one per bone of the skeleton that plays it
};

class Animation {
public:
    Animation() = default;
    ~Animation() { Free(); }
    Animation(Animation&&) = default;
    Animation& operator=(Animation&&) = default;

    void Free();  // no frames, value 0, factor 1
    // Reads one body for a skeleton of boneCount boxes: surplus stored keys are skipped, missing ones get the
    // identity. False (animation empty, stream failed) on a short body or a bone count out of range.
    bool Read(BinaryStream& stream, int boneCount, int version);
    // Writes the body with every frame's keys; frames must hold equal key counts (false, stream failed, if not).
    bool Write(BinaryStream& stream) const;
    // Reads an animation file; refusals are reported over the screen (may be none). False leaves it empty.
    bool Load(const char* path, Screen* screen, int boneCount);
    bool Save(const char* path, Screen* screen) const;
    // One frame holding the set's current box placements.
    void BuildFromPose(const PhysicsObjectSet& set);

    int FrameCount() const { return int(frames.size()); }
    int BoneCount() const { return frames.empty() ? 0 : int(frames[0].keys.size()); }

    int32_t value = 0;
    float factor = 1.0f;
    std::vector<AnimationFrame> frames;  // at most 65535
};

// The current placements of a body set's boxes as keys (one per box).
void StorePoseKeys(const PhysicsObjectSet& set, AnimationKey* out);
// Blends two key sets element by element (positions rounded to the nearest 1/65536 m): t 0 gives a, 1 gives b.
void BlendKeys(const AnimationKey* a, const AnimationKey* b, float t, int count, AnimationKey* out);
