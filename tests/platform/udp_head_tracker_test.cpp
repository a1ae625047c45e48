// The UDP head-tracking source: datagrams of six little-endian doubles decoded into the tracker record, every
// malformed datagram dropped, and the socket on loopback drained once per read with a new frame signature.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/headtrack/udp_head_tracker.h"
#include "platform/net/socket.h"

namespace {

constexpr uint32_t Loopback = 0x7F000001;

// Builds the 48-byte packet by shifting, lowest byte first, so the result is little-endian
// whatever the byte order of the machine running the test.
std::vector<uint8_t> Datagram(const double (&v)[6]) {
    std::vector<uint8_t> out(48);
    for (int i = 0; i < 6; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &v[i], 8);
        for (int b = 0; b < 8; ++b) out[size_t(8 * i + b)] = uint8_t(bits >> (8 * b));
    }
    return out;
}

TEST(UdpHeadTracker, DatagramsDecodeToTheTrackerRecord) {
    // x, y, z in cm become 1/65536 m; degrees become -16383..16383 for -180..180.
    platform::HeadTrackRecord r;
    const auto d = Datagram({10.0, -5.0, 2.5, 90.0, -45.0, 180.0});
    ASSERT_TRUE(platform::DecodeHeadTrackDatagram(d.data(), d.size(), r));
    // 10 cm is 0.1 m, so 6553.6 units. For the angles below, 90 degrees is half of 180 and gives
    // 8191.5.
    EXPECT_FLOAT_EQ(r.x, 0.1f * 65536);
    EXPECT_FLOAT_EQ(r.y, -0.05f * 65536);
    EXPECT_FLOAT_EQ(r.z, 0.025f * 65536);
    EXPECT_FLOAT_EQ(r.yaw, 16383.0f / 2);
    EXPECT_FLOAT_EQ(r.pitch, -16383.0f / 4);
    EXPECT_FLOAT_EQ(r.roll, 16383.0f);
    // 270 degrees is a quarter turn the other way.
    const auto wrapped = Datagram({0, 0, 0, 270.0, 0, 0});
    // 270 - 360 is -90, so the yaw comes out as -8191.5 instead of exceeding the range.
    ASSERT_TRUE(platform::DecodeHeadTrackDatagram(wrapped.data(), wrapped.size(), r));
    EXPECT_FLOAT_EQ(r.yaw, -16383.0f / 2);
}

TEST(UdpHeadTracker, MalformedDatagramsAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Only exactly 48 bytes are accepted: 40 is five doubles, and 47 and 49 miss by one. Positions
    // are in cm, so 2000 is the 20 m case. An angle of 400 is rejected, not wrapped, unlike 270
    // above.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not a number", Datagram({0, 0, 0, nan, 0, 0})},
        {"infinite position", Datagram({inf, 0, 0, 0, 0, 0})},
        {"a head 20 m away", Datagram({0, 2000.0, 0, 0, 0, 0})},
        {"an angle beyond a turn", Datagram({0, 0, 0, 0, 400.0, 0})},
        {"a double short", std::vector<uint8_t>(40, 0)},
        {"one byte short", std::vector<uint8_t>(47, 0)},
        {"one byte long", std::vector<uint8_t>(49, 0)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::HeadTrackRecord r;
        // A marker value: a decoder that wrote fields before finishing its checks would overwrite
        // it.
        r.yaw = 123.0f;
        EXPECT_FALSE(platform::DecodeHeadTrackDatagram(c.bytes.data(), c.bytes.size(), r));
        EXPECT_EQ(r.yaw, 123.0f) << "the record is left as it was";
    }
}

// Global so that the captureless lambda below can read it, and so that the test can change the
// port between calls to Load.
int gTrackerPort = 0;

TEST(UdpHeadTracker, ReadsTheNewestFrameFromLoopback) {
    platform::UdpHeadTracker tracker([] { return gTrackerPort; });
    EXPECT_EQ(tracker.Load(), platform::HeadTrackerNotInstalled) << "port 0: no tracker";
    // A free port of our own choice.
    int loaded = platform::HeadTrackerNotInstalled;
    // Tries up to 50 ports between 30000 and 49999. The process id spreads parallel runs apart,
    // and the step of 131 moves on when a port is taken. Load asks for the port again each time.
    for (int i = 0; i < 50 && loaded != platform::HeadTrackerLoaded; ++i) {
        gTrackerPort = 30000 + (getpid() * 7 + i * 131) % 20000;
        loaded = tracker.Load();
    }
    ASSERT_EQ(loaded, platform::HeadTrackerLoaded);
    ASSERT_TRUE(tracker.HasEntryPoints());

    platform::HeadTrackRecord r;
    // A read without a frame still returns 0; the non-zero status is what says that no data has
    // come.
    ASSERT_EQ(tracker.GetData(r), 0);
    EXPECT_NE(r.status, 0) << "no frame yet";
    const uint16_t before = r.signature;

    const int sender = platform::OpenUdpSocket(Loopback, 0, 4096, nullptr, nullptr);
    ASSERT_GE(sender, 0);
    const platform::SocketAddress to{Loopback, uint16_t(gTrackerPort)};
    const auto first = Datagram({0, 0, 0, 10.0, 0, 0});
    const auto newest = Datagram({0, 0, 0, 20.0, 0, 0});
    const auto bad = Datagram({0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0});
    // The order matters: the invalid packet goes last, to show that it neither replaces the good
    // frame before it nor hides it.
    for (const auto* d : {&first, &newest, &bad})
        ASSERT_EQ(platform::SendDatagram(sender, d->data(), d->size(), to), 48);
    // Loopback delivers at once; a few reads allow for a slow machine.
    for (int i = 0; i < 100 && r.status != 0; ++i) {
        ASSERT_EQ(tracker.GetData(r), 0);
        if (r.status != 0) usleep(1000);
    }
    ASSERT_EQ(r.status, 0);
    // 16383 * 20 / 180 is about 1820.3; the older frame of 10 degrees would give half of that.
    EXPECT_FLOAT_EQ(r.yaw, 16383.0f * 20 / 180) << "the newest valid frame; the bad one after it is dropped";
    EXPECT_NE(r.signature, before);
    const uint16_t seen = r.signature;
    // Reading again with nothing new keeps the last frame, and the unchanged signature lets a
    // caller see that it is the same one.
    ASSERT_EQ(tracker.GetData(r), 0);
    EXPECT_EQ(r.signature, seen) << "no new frame, the same signature";
    EXPECT_FLOAT_EQ(r.yaw, 16383.0f * 20 / 180);

    platform::CloseSocket(sender);
    tracker.Unload();
    EXPECT_NE(tracker.GetData(r), 0) << "closed";
}

}  // namespace
