// The UDP head-tracking source: a non-blocking socket on loopback, drained once per frame.
#include "platform/headtrack/udp_head_tracker.h"

#include <cmath>
#include <cstring>

#include "platform/net/socket.h"

namespace platform {

namespace {

constexpr uint32_t TrackerLoopback = 0x7F000001;
constexpr int MaxDatagramsPerFrame = 256;  // a flood cannot hold the frame up

// Built byte by byte, so the host's byte order does not matter; memcpy then reads the bits as a
// double.
double LittleEndianDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Degrees within +-360 are brought into +-180.
double WrapDegrees(double degrees) {
    // One turn is enough within +-360: 270 becomes -90 and -200 becomes 160.
    if (degrees > 180.0) return degrees - 360.0;
    if (degrees < -180.0) return degrees + 360.0;
    return degrees;
}

}  // namespace

bool DecodeHeadTrackDatagram(const uint8_t* data, size_t size, HeadTrackRecord& record) {
    if (!data || size != HeadTrackDatagramSize) return false;
    double v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = LittleEndianDouble(data + 8 * i);
        const double limit = i < 3 ? HeadTrackMaxCm : HeadTrackMaxDegrees;
        // The finite test is needed for NaN, which compares false against the limit and would
        // pass. Every value is checked before the record is written.
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > limit) return false;
    }
    // Centimetres to 1/65536 m: 10 cm becomes 6553.6.
    const double toMetres16 = 65536.0 / 100.0;
    record.x = float(v[0] * toMetres16);
    record.y = float(v[1] * toMetres16);
    record.z = float(v[2] * toMetres16);
    // 90 degrees becomes 8191.5. Status and signature are left for GetData to set.
    const double toRotation = 16383.0 / 180.0;
    record.yaw = float(WrapDegrees(v[3]) * toRotation);
    record.pitch = float(WrapDegrees(v[4]) * toRotation);
    record.roll = float(WrapDegrees(v[5]) * toRotation);
    return true;
}

UdpHeadTracker::~UdpHeadTracker() { Unload(); }

int UdpHeadTracker::Load() {
    // A second Load closes the old socket first, so it can bind a changed port or the same one
    // again.
    Unload();
    const int port = port_ ? port_() : 0;
    if (port <= 0 || port > 65535) return HeadTrackerNotInstalled;
    const char* failed = nullptr;
    socket_ = OpenUdpSocket(TrackerLoopback, uint16_t(port), 4096, nullptr, &failed);
    if (socket_ < 0) return HeadTrackerNotInstalled;
    // The old pose is forgotten, but signature_ counts on across loads and wraps from 65535 to 0.
    received_ = false;
    last_ = HeadTrackRecord();
    return HeadTrackerLoaded;
}

int UdpHeadTracker::Unload() {
    if (socket_ >= 0) CloseSocket(socket_);
    // -1 marks the source as closed, which makes a repeated Unload do nothing and Open() answer 1.
    socket_ = -1;
    return 0;
}

int UdpHeadTracker::QueryVersion(uint16_t& version) {
    // The version is filled in even when the socket is closed; only the result tells the two
    // apart.
    version = 1;
    return Open();
}

int UdpHeadTracker::GetData(HeadTrackRecord& record) {
    if (socket_ < 0) return 1;
    uint8_t buffer[64];  // larger than a datagram, so a longer one shows by its length
    for (int i = 0; i < MaxDatagramsPerFrame; ++i) {
        SocketAddress from;
        const int n = ReceiveDatagram(socket_, buffer, sizeof buffer, &from);
        if (n < 0) {
            const SocketError error = LastSocketError();
            // WouldBlock is the usual end of the drain. The other errors also stop reading for
            // this frame, but the last valid record is still handed out.
            if (error == SocketError::WouldBlock || error == SocketError::Interrupted ||
                error == SocketError::MessageSize || error == SocketError::ConnectionReset)
                break;
            return 1;
        }
        HeadTrackRecord decoded = last_;
        // A rejected datagram still uses up one of the frame's turns.
        if (!DecodeHeadTrackDatagram(buffer, size_t(n), decoded)) continue;
        last_ = decoded;
        received_ = true;
        ++signature_;
    }
    // With nothing new, the caller gets the previous record again under the same signature and can
    // tell it is stale by that.
    record = last_;
    record.status = received_ ? 0 : 1;  // nothing to use before the first frame
    record.signature = signature_;
    return 0;
}

}  // namespace platform
