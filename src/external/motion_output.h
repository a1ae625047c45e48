// The motion output (DedOzu) and the dashboard output (VidIzeri): one UDP datagram of the viewed car per interval
// to a fixed address, opened with the game session and closed at its end, switched on by cfg.txt or a DiDiv
// program.
#pragma once

#include <cstdint>

#include "platform/net/socket.h"

class Car;

constexpr int MotionPacketSize = 64;     // 68 with the ID
constexpr int DashboardPacketSize = 92;  // 96 with the ID
constexpr float EngineRpmPerRadPerSecond = 9.55414f;

// Lights of the dashboard packet.
enum DashLight : uint32_t {
    DashShift = 0x001, DashHeadlight = 0x002, DashHandbrake = 0x004, DashPitLimiter = 0x008, DashTraction = 0x010,
    DashSignalLeft = 0x020, DashSignalRight = 0x040, DashSignal = 0x080, DashWarning1 = 0x100, DashWarning2 = 0x200,
    DashAbs = 0x400,
};

class MotionOutput {
public:
    explicit MotionOutput(bool dashboard);

    bool UDPConnect();
    void Close();
    void FillPacket(const Car& car, uint32_t raceStep, int playerId, bool localCar);
    void SendPacket();
    int PacketSize() const;

    // The settings (cfg.txt keys of this output).
    int& Mode() const;
    int& Delay() const;
    const char* Ip() const;
    const char* Port() const;
    int Id() const;
    void SetAddress(uint32_t address, uint16_t port);  // the text settings, as DiDiv sets them

    const bool dashboard;
    const char* const name;           // "DedOzu" or "VidIzeri"
    bool open = false;
    uint32_t lastSentStep = 0;
    int packetId = 0;
    uint8_t packet[96] = {};

private:
    int socket_ = platform::InvalidSocket;
    platform::SocketAddress destination_;
};

MotionOutput& Motion();
MotionOutput& Dashboard();

// IS_SMALL sub-types 1 and 2 from a program in slot.
void MotionOutputFromDiDiv(MotionOutput& output, int slot, int32_t value);
// DiDiv closes: outputs it had switched on (mode 3) close and go back to mode 0.
void MotionOutputsDiDivShutdown();
// Once per frame after the race steps: opens with a new session, closes when it ends, sends when due.
void MotionOutputsFrame();
void ResetMotionOutputs();

// The orientation angles of the motion packet from a row-by-row orientation matrix.
void MotionAngles(const float m[9], float& heading, float& pitch, float& roll);
