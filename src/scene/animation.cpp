// Animation bodies and files: reading (fitted to the skeleton's box count), writing, and the pose fallback.
#include "scene/animation.h"

#include <algorithm>
#include <cmath>

#include "core/binary_stream.h"
#include "interface/dialogs.h"
#include "interface/translate.h"
#include "physics/box_body.h"

namespace {

// Reads and writes animation bodies, wraps them in files, and makes or blends the keys they
// consist of. Load and Save handle the file, its version and the messages, while Read and Write
// handle the bare body on a stream that is already open. Read fits each frame to the caller's
// skeleton, so frames in memory have one key per bone however many the file stored. A failed Read
// or Load leaves the animation empty rather than half filled.
constexpr size_t KeyBytes = 48;
constexpr size_t MaxAnimationFrames = 65535;  // the body's frame count is 16-bit

// Nine floats and three ints make 36 + 12 = 48 bytes. WriteKey, KeyBytes and the skip in Read
// depend on the same layout.
void ReadKey(BinaryStream& s, AnimationKey& key) {
    for (auto& row : key.matrix.m)
        for (float& e : row) e = s.ReadFloat();
    key.position.x = s.ReadInt();
    key.position.y = s.ReadInt();
    key.position.z = s.ReadInt();
}

void WriteKey(BinaryStream& s, const AnimationKey& key) {
    for (const auto& row : key.matrix.m)
        for (float e : row) s.WriteFloat(e);
    s.WriteInt(key.position.x);
    s.WriteInt(key.position.y);
    s.WriteInt(key.position.z);
}

}  // namespace

AnimationKey IdentityKey() { return AnimationKey{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}}; }

AnimationKey KeyFromPlacement(const FixedPlacement& placement) {
    AnimationKey key;
    FixedToFloatMat3(placement.matrix, key.matrix);
    key.position = placement.position;
    return key;
}

// Only the matrix changes its number format; the position is 16.16 on both sides and is copied
// exactly.
FixedPlacement PlacementFromKey(const AnimationKey& key) {
    FixedPlacement placement;
    FloatToFixedMat3(key.matrix, placement.matrix);
    placement.position = key.position;
    return placement;
}

void Animation::Free() {
    frames.clear();
    frames.shrink_to_fit();
    value = 0;
    factor = 1.0f;
}

bool Animation::Read(BinaryStream& s, int boneCount, int /*version*/) {
    Free();
    if (boneCount < 0 || boneCount > MaxAnimationBones) {
        s.Fail();
        return false;
    }
    value = s.ReadInt();
    factor = s.ReadFloat();
    const uint32_t frameCount = s.ReadUShort();
    const uint32_t storedKeys = s.ReadUShort();
    // Every frame is its float and its stored keys; a count the rest of the body cannot hold is refused
    // before anything is allocated.
    const size_t frameBytes = 4 + size_t(storedKeys) * KeyBytes;
    // With 20 stored keys a frame takes 4 + 20 * 48 = 964 bytes, and the count is held against
    // what is left in the stream.
    if (!s.Ok() || !s.CheckCount(frameCount, MaxAnimationFrames, frameBytes)) {
        Free();
        s.Fail();
        return false;
    }
    frames.resize(frameCount);
    // With 20 stored keys and 16 bones, 16 are read and 4 * 48 = 192 bytes skipped. With 10 stored
    // keys, bones 10 to 15 keep the identity set below.
    const uint32_t kept = std::min<uint32_t>(storedKeys, uint32_t(boneCount));
    for (AnimationFrame& frame : frames) {
        frame.value = s.ReadFloat();
        frame.keys.assign(size_t(boneCount), IdentityKey());
        for (uint32_t k = 0; k < kept; ++k) ReadKey(s, frame.keys[k]);
        s.Skip(size_t(storedKeys - kept) * KeyBytes);  // keys for boxes the skeleton does not have
    }
    // Reads inside the loop are not checked one by one, so a body that ends early is caught here
    // and its frames are thrown away.
    if (!s.Ok()) {
        Free();
        return false;
    }
    return true;
}

bool Animation::Write(BinaryStream& s) const {
    // The body stores one key count for all frames, which is why the first frame can speak for the
    // rest only after the comparison below. Everything is checked before the first write, so a
    // refused animation puts none of its body in the stream.
    const size_t keys = frames.empty() ? 0 : frames[0].keys.size();
    bool fits = frames.size() <= MaxAnimationFrames && keys <= 65535;
    for (const AnimationFrame& frame : frames) fits = fits && frame.keys.size() == keys;
    if (!fits) {
        s.Fail();
        return false;
    }
    s.WriteInt(value);
    s.WriteFloat(factor);
    s.WriteShort(int(frames.size()));
    s.WriteShort(int(keys));
    for (const AnimationFrame& frame : frames) {
        s.WriteFloat(frame.value);
        for (const AnimationKey& key : frame.keys) WriteKey(s, key);
    }
    return !s.Failed();
}

bool Animation::Load(const char* path, Screen* screen, int boneCount) {
    Free();
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(screen, path, AnimationFileId, version, AnimationFileVersion)) return false;
    if (version < OldestAnimationFileVersion) {
        s.Close();
        ShowMessageBoxPair(screen, Translate("Could not open file :"), path);
        return false;
    }
    const bool ok = Read(s, boneCount, version);
    // The file is closed before the message box opens, as in the version check above.
    s.Close();
    if (!ok) ShowMessageBoxPair(screen, Translate("File failed header check :"), path);
    return ok;
}

bool Animation::Save(const char* path, Screen* screen) const {
    BinaryStream s;
    if (!s.Create(screen, path, AnimationFileId, AnimationFileVersion)) return false;
    if (!Write(s)) {
        s.Discard();
        return false;
    }
    return s.Close();
}

void Animation::BuildFromPose(const PhysicsObjectSet& set) {
    Free();
    frames.resize(1);
    // A negative body count would turn into a huge size_t, so it is raised to zero first.
    frames[0].keys.resize(size_t(std::max(set.bodyCount, 0)));
    StorePoseKeys(set, frames[0].keys.data());
}

// The caller provides room for bodyCount keys in out.
void StorePoseKeys(const PhysicsObjectSet& set, AnimationKey* out) {
    for (int i = 0; i < set.bodyCount; ++i) {
        out[i].matrix = set.bodies[i].orientation;
        out[i].position = set.bodies[i].position;
    }
}

// The matrices are blended linearly, so a key between two different orientations is in general no
// longer a pure rotation. t is not clamped, and values outside 0 to 1 extrapolate.
void BlendKeys(const AnimationKey* a, const AnimationKey* b, float t, int count, AnimationKey* out) {
    auto blend = [t](int32_t va, int32_t vb) {
        // The difference is taken in double because two int32 positions can lie further apart than
        // an int32 holds. From 100 to 200 at t 0.25 the result is 125.
        return RoundToInt32(va + (static_cast<double>(vb) - va) * static_cast<double>(t));
    };
    for (int i = 0; i < count; ++i) {
        AnimationKey k;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                k.matrix.m[r][c] = a[i].matrix.m[r][c] + (b[i].matrix.m[r][c] - a[i].matrix.m[r][c]) * t;
        k.position = {blend(a[i].position.x, b[i].position.x), blend(a[i].position.y, b[i].position.y),
                      blend(a[i].position.z, b[i].position.z)};
        // Stored only once the whole key is computed, so out may be the same array as a or b.
        out[i] = k;
    }
}
