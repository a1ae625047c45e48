// Animation bodies and files: layouts written by hand, key counts fitted to the skeleton, refusals, the pose
// fallback, and the driver's steering pose over a table of steering values.
#include "scene/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "interface/message_list.h"
#include "physics/box_body.h"
#include "platform/system/files.h"
#include "scene/human_driver.h"
#include "support/temp_dir.h"

namespace {

// Little-endian bytes written by hand, optionally behind a file header.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes() = default;
    Bytes(const char* id, int version) {
        b.assign(id, id + 6);
        b.push_back(uint8_t(version >> 8));
        b.push_back(uint8_t(version));
    }
    Bytes& U16(int v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& I32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return I32(v);
    }
    // A key whose matrix is the identity scaled by s and whose position is (x, y, z) in 16.16.
    Bytes& Key(float s, int32_t x, int32_t y, int32_t z) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) F32(r == c ? s : 0.0f);
        return I32(x).I32(y).I32(z);
    }
    std::string Str() const { return std::string(b.begin(), b.end()); }
};

// An animation body of `frames` frames with `keys` keys each; key k of frame f sits at x = 100 f + k.
Bytes Body(int frames, int keys) {
    Bytes body;
    body.I32(77).F32(2.5f).U16(frames).U16(keys);
    for (int f = 0; f < frames; ++f) {
        body.F32(0.5f * float(f));
        for (int k = 0; k < keys; ++k) body.Key(1.0f + float(k), 100 * f + k, -k, 65536);
    }
    return body;
}

bool ReadBody(const Bytes& body, int bones, Animation& a) {
    BinaryStream s;
    s.OpenBody(body.b.data(), body.b.size());
    return a.Read(s, bones, AnimationFileVersion);
}

std::string FileBytes(const std::string& path) {
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(path, data)) return "(unreadable)";
    return std::string(data.begin(), data.end());
}

bool IsIdentity(const AnimationKey& k) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (k.matrix.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return k.position.x == 0 && k.position.y == 0 && k.position.z == 0;
}

TEST(Animation, ABodyWrittenByHandReadsAsStored) {
    Animation a;
    ASSERT_TRUE(ReadBody(Body(3, 4), 4, a));
    EXPECT_EQ(a.value, 77);
    EXPECT_FLOAT_EQ(a.factor, 2.5f);
    ASSERT_EQ(a.FrameCount(), 3);
    EXPECT_FLOAT_EQ(a.frames[2].value, 1.0f);
    ASSERT_EQ(a.frames[2].keys.size(), 4u);
    EXPECT_EQ(a.frames[2].keys[3].position.x, 203);
    EXPECT_EQ(a.frames[2].keys[3].position.y, -3);
    EXPECT_FLOAT_EQ(a.frames[2].keys[3].matrix.m[1][1], 4.0f);
    EXPECT_FLOAT_EQ(a.frames[2].keys[3].matrix.m[0][1], 0.0f);
}

TEST(Animation, KeysAreFittedToTheSkeletonsBoxes) {
    // Fewer stored keys than boxes: the missing boxes keep the identity placement.
    Animation fewer;
    ASSERT_TRUE(ReadBody(Body(2, 3), 5, fewer));
    ASSERT_EQ(fewer.frames[1].keys.size(), 5u);
    EXPECT_EQ(fewer.frames[1].keys[2].position.x, 102);
    EXPECT_TRUE(IsIdentity(fewer.frames[1].keys[3]));
    EXPECT_TRUE(IsIdentity(fewer.frames[1].keys[4]));

    // More stored keys than boxes: the surplus is skipped and every frame still starts in step.
    Animation more;
    ASSERT_TRUE(ReadBody(Body(4, 6), 2, more));
    ASSERT_EQ(more.FrameCount(), 4);
    for (int f = 0; f < 4; ++f) {
        ASSERT_EQ(more.frames[size_t(f)].keys.size(), 2u);
        EXPECT_FLOAT_EQ(more.frames[size_t(f)].value, 0.5f * float(f));
        EXPECT_EQ(more.frames[size_t(f)].keys[1].position.x, 100 * f + 1);
    }
}

TEST(Animation, WriterAndReaderAgree) {
    Animation a;
    ASSERT_TRUE(ReadBody(Body(3, 4), 4, a));
    TempDir dir;
    const std::string path = dir.File("walk.ban");
    ASSERT_TRUE(a.Save(path.c_str(), nullptr));
    EXPECT_EQ(FileBytes(path), Bytes(AnimationFileId, AnimationFileVersion).Str() + Body(3, 4).Str());

    Animation back;
    ASSERT_TRUE(back.Load(path.c_str(), nullptr, 4));
    ASSERT_EQ(back.FrameCount(), 3);
    EXPECT_EQ(std::memcmp(back.frames[1].keys.data(), a.frames[1].keys.data(), 4 * sizeof(AnimationKey)), 0);
}

TEST(Animation, FramesOfUnequalKeyCountsAreNotWritten) {
    Animation a;
    a.frames.resize(2);
    a.frames[0].keys.assign(3, IdentityKey());
    a.frames[1].keys.assign(2, IdentityKey());
    TempDir dir;
    EXPECT_FALSE(a.Save(dir.File("bad.ban").c_str(), nullptr));
    EXPECT_FALSE(FileExists(dir.File("bad.ban").c_str()));
}

TEST(Animation, RefusedFilesLeaveItEmpty) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // the message line it shows, or none
    };
    const std::string full = Body(2, 3).Str();
    const Case cases[] = {
        {"old", Bytes(AnimationFileId, 248).Str() + full, "Could not open file :"},
        {"short", Bytes(AnimationFileId, 251).Str() + full.substr(0, full.size() - 5), "File failed header check :"},
        {"counts", Bytes(AnimationFileId, 251).Str() + Bytes().I32(0).F32(1).U16(60000).U16(1000).Str(),
         "File failed header check :"},
        {"later", Bytes(AnimationFileId, 252).Str() + full, nullptr},
        {"other", Bytes("VQHSYS", 251).Str() + full, nullptr},
    };
    for (const Case& c : cases) {
        ResetMessageList();
        const std::string path = dir.Write(std::string(c.name) + ".ban", c.bytes);
        Animation a;
        ASSERT_TRUE(ReadBody(Body(1, 2), 2, a));
        EXPECT_FALSE(a.Load(path.c_str(), nullptr, 3)) << c.name;
        EXPECT_EQ(a.FrameCount(), 0) << c.name;
        EXPECT_EQ(a.value, 0) << c.name;
        bool shown = false;
        for (const MessageLine& line : gMessages.lines)
            if (c.message && std::strstr(line.text, c.message) && std::strstr(line.text, path.c_str())) shown = true;
        EXPECT_EQ(shown, c.message != nullptr) << c.name;
        EXPECT_EQ(FileBytes(path), c.bytes) << c.name;  // nothing is rewritten
    }
    ResetMessageList();
    // Version 249 is the oldest that loads.
    const std::string path = dir.Write("oldest.ban", Bytes(AnimationFileId, 249).Str() + full);
    Animation a;
    EXPECT_TRUE(a.Load(path.c_str(), nullptr, 3));
    Animation missing;
    EXPECT_FALSE(missing.Load(dir.File("none.ban").c_str(), nullptr, 3));
}

TEST(Animation, APoseMakesOneFrameOfTheCurrentBoxes) {
    PhysicsObjectSet set;
    ASSERT_TRUE(set.Create(3, 0));
    for (int i = 0; i < 3; ++i) {
        set.bodies[i].position = {i * 65536, -i, 7};
        set.bodies[i].orientation = FloatMat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, float(i)}}};
    }
    Animation a;
    ASSERT_TRUE(ReadBody(Body(3, 3), 3, a));
    a.BuildFromPose(set);
    EXPECT_EQ(a.value, 0);
    EXPECT_FLOAT_EQ(a.factor, 1.0f);
    ASSERT_EQ(a.FrameCount(), 1);
    EXPECT_FLOAT_EQ(a.frames[0].value, 0.0f);
    ASSERT_EQ(a.frames[0].keys.size(), 3u);
    EXPECT_EQ(a.frames[0].keys[2].position.x, 2 * 65536);
    EXPECT_EQ(a.frames[0].keys[2].position.y, -2);
    EXPECT_FLOAT_EQ(a.frames[0].keys[2].matrix.m[0][1], -1.0f);
    EXPECT_FLOAT_EQ(a.frames[0].keys[2].matrix.m[2][2], 2.0f);

    PhysicsObjectSet empty;
    a.BuildFromPose(empty);
    ASSERT_EQ(a.FrameCount(), 1);
    EXPECT_TRUE(a.frames[0].keys.empty());
}

// Key set f of the steering animation: every box at x = f metres, the matrix the identity scaled by f + 1.
Animation SteeringTable(int sets, int bones) {
    Animation a;
    for (int f = 0; f < sets; ++f) {
        AnimationFrame frame;
        AnimationKey key = IdentityKey();
        for (int d = 0; d < 3; ++d) key.matrix.m[d][d] = float(f + 1);
        key.position = {f * 65536, 0, 0};
        frame.keys.assign(size_t(bones), key);
        a.frames.push_back(frame);
    }
    return a;
}

TEST(Animation, SteeringPoseTable) {
    constexpr float Lock = 0.5f;  // rad
    struct Case {
        int sets;
        float steer, lock;
        double x;  // expected position of every box, metres
    };
    // With k sets: x = (1 - (lock + steer) / (2 lock)) (k - 1), wrapped into 0..k past the ends.
    const Case cases[] = {
        {5, Lock, Lock, 0.0},            // full lock one way: the first set
        {5, -Lock, Lock, 4.0},           // the other way: the last
        {5, 0, Lock, 2.0},               // straight ahead: the middle
        {5, 0.25f, Lock, 1.0},
        {5, -0.125f, Lock, 2.5},         // halfway between sets 2 and 3
        {5, -0.4375f, Lock, 3.75},
        {5, 0.75f, Lock, 4.0},           // past the lock: x = -1 wraps to the last set
        {5, 0.3f, 0.0f, 2.0},            // no lock: straight ahead
        {5, std::nanf(""), Lock, 2.0},   // no steering value: straight ahead
        {5, 1e9f, Lock, 2.0},            // far past the lock: x = -3999999998 wraps to set 2
        {1, 0.4f, Lock, 0.0},            // one set is applied as it is
        {2, -0.25f, Lock, 0.75},
    };
    for (const Case& c : cases) {
        const Animation a = SteeringTable(c.sets, 3);
        std::vector<AnimationKey> out(4);
        ASSERT_TRUE(PoseFromSteering(a, c.steer, c.lock, out.data(), 4)) << c.steer;
        for (int b = 0; b < 3; ++b) {
            EXPECT_NEAR(out[size_t(b)].position.x / 65536.0, c.x, 1.0 / 65536) << c.sets << " " << c.steer;
            EXPECT_NEAR(out[size_t(b)].matrix.m[1][1], c.x + 1, 1e-5) << c.sets << " " << c.steer;
        }
        EXPECT_TRUE(IsIdentity(out[3]));  // a box the animation has no key for
    }
    std::vector<AnimationKey> out(2, IdentityKey());
    out[0].position.x = 99;
    EXPECT_FALSE(PoseFromSteering(Animation{}, 0, Lock, out.data(), 2));
    EXPECT_EQ(out[0].position.x, 99);  // nothing written without key sets
}

TEST(Animation, BlendEndsAreExact) {
    AnimationKey a = IdentityKey(), b = IdentityKey();
    a.position = {-7, 65536, 3};
    b.position = {10, 0, 4};
    b.matrix.m[0][2] = 0.25f;
    AnimationKey out;
    BlendKeys(&a, &b, 0.0f, 1, &out);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
    BlendKeys(&a, &b, 1.0f, 1, &out);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
    BlendKeys(&a, &b, 0.5f, 1, &out);
    EXPECT_EQ(out.position.y, 32768);
    EXPECT_FLOAT_EQ(out.matrix.m[0][2], 0.125f);
}

}  // namespace
