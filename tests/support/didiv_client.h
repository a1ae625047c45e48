// A small external program for the tests, written from docs/formats/didiv.md and motion-dashboard.md alone: it
// speaks DiDiv over TCP or UDP on loopback, and listens for the motion and dashboard datagrams. It shares no code
// with the program's own DiDiv side beyond the platform socket layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ClientPacket = std::vector<uint8_t>;

class DiDivClient {
public:
    ~DiDivClient();
    bool ConnectTcp(uint16_t port);
    bool OpenUdp(uint16_t port);  // datagrams to the program's port, from a port of our own
    void Close();

    // The init packet: flags, interval in ms, the UDP port for replies (0 none), password and name.
    void SendInit(uint16_t flags, uint16_t intervalMs, uint8_t reqI, const char* name, const char* password = "",
                  uint16_t udpPort = 0, char prefix = 0);
    void Send(const ClientPacket& packet);
    void SendTiny(uint8_t subType, uint8_t reqI);
    void SendSmall(uint8_t subType, uint32_t value, uint8_t reqI = 0);
    void SendText(const char* text);  // IS_MST, 68 bytes
    void SendButton(uint8_t reqI, uint8_t clickId, uint8_t style, uint8_t typeIn, uint8_t l, uint8_t t, uint8_t w,
                    uint8_t h, const std::string& text, uint8_t ucid = 0, uint8_t inst = 0);

    // Every complete packet that arrived since the last call (TCP stream cut by size bytes, or datagrams).
    std::vector<ClientPacket> Receive();
    // Receives into the backlog; the first packet of the type (optionally with a sub-type byte 3) is taken out.
    bool Take(uint8_t type, ClientPacket& out, int subType = -1);
    std::vector<ClientPacket> backlog;
    bool closedByPeer = false;
    uint16_t LocalPort() const;
    int socket() const { return socket_; }

private:
    int socket_ = -1;
    bool udp_ = false;
    uint16_t port_ = 0;
    std::vector<uint8_t> stream_;
};

// A UDP listener on loopback for the motion and dashboard datagrams.
class DatagramListener {
public:
    ~DatagramListener();
    bool Open();
    uint16_t port() const { return port_; }
    std::vector<ClientPacket> Receive();

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

// Little-endian readers of the documented layouts.
uint16_t ReadU16(const ClientPacket& p, size_t at);
uint32_t ReadU32(const ClientPacket& p, size_t at);
int32_t ReadI32(const ClientPacket& p, size_t at);
float ReadF32(const ClientPacket& p, size_t at);
std::string ReadText(const ClientPacket& p, size_t at, size_t width);

// One car of a car packet (type 38).
struct ClientCar {
    uint16_t node, lapsPlusOne;
    uint8_t playerId, position, info;
    int32_t x, y, z;        // metres x 65536
    double speed;           // m/s
    double heading;         // rad
};
std::vector<ClientCar> DecodeCars(const ClientPacket& p);

// The motion datagram and the dashboard datagram.
struct ClientMotion {
    uint32_t timeMs;
    float angularVelocity[3], heading, pitch, roll, acceleration[3], velocity[3];
    int32_t position[3];
    bool hasId;
    int32_t id;
};
bool DecodeMotion(const ClientPacket& p, ClientMotion& out);
struct ClientDashboard {
    uint32_t timeMs;
    std::string car;
    uint16_t flags;
    int gear;               // 0 reverse, 1 neutral, 2 first...
    uint8_t playerId;
    float speed, rpm, turbo, fuel, throttle, brake, clutch;
    uint32_t lightsPresent, lightsOn;
    bool hasId;
    int32_t id;
};
bool DecodeDashboard(const ClientPacket& p, ClientDashboard& out);
