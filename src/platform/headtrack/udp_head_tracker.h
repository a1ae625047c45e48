// A head-tracking source on Linux: the UDP output that open head-tracking programs send, one datagram per
// frame of six little-endian doubles (x, y, z in cm; yaw, pitch, roll in degrees), received on a loopback port
// that a setting names. Each GetData takes every datagram waiting and keeps the newest valid one; a datagram of
// another size, or with a value that is not finite or out of range, is dropped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/headtrack/head_tracker.h"

namespace platform {

constexpr int HeadTrackDatagramSize = 48;
constexpr double HeadTrackMaxCm = 1000.0;       // 10 m from the centre: anything further is not a head
constexpr double HeadTrackMaxDegrees = 360.0;   // wider angles are refused; the rest is kept within +-180

// Decodes one datagram into a record (rotations -16383..16383 for -180..180 degrees, translations in 1/65536 m);
// false, with the record unchanged, for a wrong size or a value that is not finite or out of range.
bool DecodeHeadTrackDatagram(const uint8_t* data, size_t size, HeadTrackRecord& record);

class UdpHeadTracker : public HeadTracker {
public:
    // port: read at each Load; 1..65535 opens that port on 127.0.0.1, anything else means no tracker.
    explicit UdpHeadTracker(int (*port)()) : port_(port) {}
    ~UdpHeadTracker() override;
    int Load() override;
    bool HasEntryPoints() override { return socket_ >= 0; }
    int Unload() override;
    int RegisterWindowHandle(void*) override { return Open(); }
    int UnregisterWindowHandle() override { return Open(); }
    int RegisterProgramProfileID(uint16_t) override { return Open(); }
    int QueryVersion(uint16_t& version) override;
    int RequestData(uint16_t) override { return Open(); }
    int GetData(HeadTrackRecord& record) override;
    int StartDataTransmission() override { return Open(); }
    int StopDataTransmission() override { return Open(); }

private:
    int Open() const { return socket_ >= 0 ? 0 : 1; }
    int (*port_)();
    int socket_ = -1;
    bool received_ = false;    // a valid frame came since Load
    uint16_t signature_ = 0;   // counts the valid frames
    HeadTrackRecord last_;
};

}  // namespace platform
