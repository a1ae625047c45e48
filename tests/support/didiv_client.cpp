// The test program of DiDiv and the datagram listener: sockets, packet building and decoding by the documents.
#include "support/didiv_client.h"

#include <cmath>
#include <cstring>

#include "platform/net/socket.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Starts a packet with its four-byte header: total size, type, request id and one byte whose
// meaning depends on the type. The rest is zero, so senders fill in only the fields they need. The
// size must be at least 4.
ClientPacket Packet(uint8_t size, uint8_t type, uint8_t reqI, uint8_t data) {
    ClientPacket p(size, 0);
    p[0] = size;
    p[1] = type;
    p[2] = reqI;
    p[3] = data;
    return p;
}

// Low byte first, as are all numbers in these packets. The caller makes sure that the field lies
// inside the packet.
void Put16(ClientPacket& p, size_t at, uint32_t v) {
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(v >> 8);
}

void Put32(ClientPacket& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

// The numeric readers do not check the length; the decoders below compare the packet's size before
// they call them.
uint16_t ReadU16(const ClientPacket& p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }
uint32_t ReadU32(const ClientPacket& p, size_t at) {
    // Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not run
    // into the sign bit of an int.
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}
int32_t ReadI32(const ClientPacket& p, size_t at) { return int32_t(ReadU32(p, at)); }
float ReadF32(const ClientPacket& p, size_t at) {
    const uint32_t u = ReadU32(p, at);
    float f;
    // Copies the bit pattern, since a cast would convert the number instead.
    std::memcpy(&f, &u, 4);
    return f;
}
// Stops at the first zero byte, at the field's width or at the packet's end, so a text that fills
// its field without a terminator reads correctly.
std::string ReadText(const ClientPacket& p, size_t at, size_t width) {
    std::string s;
    for (size_t i = 0; i < width && at + i < p.size() && p[at + i]; ++i) s += char(p[at + i]);
    return s;
}

DiDivClient::~DiDivClient() { Close(); }

// Closes any earlier connection first, so half a packet left from it cannot be joined to the new
// stream.
bool DiDivClient::ConnectTcp(uint16_t port) {
    Close();
    socket_ = platform::ConnectTcp(platform::LoopbackAddress(), port);
    udp_ = false;
    port_ = port;
    if (socket_ >= 0) platform::SetNoDelay(socket_);  // small packets leave at once
    return socket_ >= 0;
}

// The socket itself is bound to port 0, which lets the system choose one; port is where Send
// directs its datagrams.
bool DiDivClient::OpenUdp(uint16_t port) {
    Close();
    bool ok = true;
    socket_ = platform::OpenUdpSocket(platform::LoopbackAddress(), 0, 65536, &ok, nullptr);
    udp_ = true;
    port_ = port;
    return socket_ >= 0;
}

// May be called repeatedly: -1 marks a closed socket. Unfinished stream bytes are dropped, but
// packets already in backlog can still be taken.
void DiDivClient::Close() {
    if (socket_ >= 0) platform::CloseSocket(socket_);
    socket_ = -1;
    stream_.clear();
}

uint16_t DiDivClient::LocalPort() const {
    platform::SocketAddress a;
    return platform::GetLocalAddress(socket_, &a) ? a.port : 0;
}

// Does nothing without an open socket. The transport opened last decides between a datagram to
// port_ and bytes on the stream.
void DiDivClient::Send(const ClientPacket& p) {
    if (socket_ < 0) return;
    if (udp_) {
        platform::SocketAddress to{platform::LoopbackAddress(), port_};
        platform::SendDatagram(socket_, p.data(), p.size(), to);
    } else {
        platform::SendBytes(socket_, p.data(), p.size());
    }
}

// Layout of the 44 bytes: UDP port at 4, flags at 6, prefix at 9, interval at 10, password at 12
// and name at 28. A 16-character password fills its field with no terminator, while the name is
// cut to 15 so that its last byte stays zero.
void DiDivClient::SendInit(uint16_t flags, uint16_t intervalMs, uint8_t reqI, const char* name, const char* password,
                           uint16_t udpPort, char prefix) {
    ClientPacket p = Packet(44, 1, reqI, 0);
    Put16(p, 4, udpPort);
    Put16(p, 6, flags);
    p[9] = uint8_t(prefix);
    Put16(p, 10, intervalMs);
    std::strncpy(reinterpret_cast<char*>(p.data() + 12), password, 16);
    std::strncpy(reinterpret_cast<char*>(p.data() + 28), name, 15);
    Send(p);
}

void DiDivClient::SendTiny(uint8_t subType, uint8_t reqI) { Send(Packet(4, 3, reqI, subType)); }

void DiDivClient::SendSmall(uint8_t subType, uint32_t value, uint8_t reqI) {
    ClientPacket p = Packet(8, 4, reqI, subType);
    Put32(p, 4, value);
    Send(p);
}

// The text field is 64 bytes long; copying at most 63 keeps a zero at its end.
void DiDivClient::SendText(const char* text) {
    ClientPacket p = Packet(68, 13, 0, 0);
    std::strncpy(reinterpret_cast<char*>(p.data() + 4), text, 63);
    Send(p);
}

void DiDivClient::SendButton(uint8_t reqI, uint8_t clickId, uint8_t style, uint8_t typeIn, uint8_t l, uint8_t t,
                             uint8_t w, uint8_t h, const std::string& text, uint8_t ucid, uint8_t inst) {
    // Room for the text and at least one zero, rounded up to a multiple of four: "abc" takes 4
    // bytes and "abcd" 8. The size has to fit in one byte, so the text may be at most 239 bytes
    // long.
    const size_t size = 12 + ((text.size() + 1 + 3) & ~size_t{3});
    ClientPacket p = Packet(uint8_t(size), 45, reqI, ucid);
    p[4] = clickId;
    p[5] = inst;
    p[6] = style;
    p[7] = typeIn;
    p[8] = l;
    p[9] = t;
    p[10] = w;
    p[11] = h;
    std::memcpy(p.data() + 12, text.data(), text.size());
    Send(p);
}

// Returns the complete packets that have arrived. A datagram is one packet by itself; stream bytes
// are collected in stream_ and cut up by their size bytes.
std::vector<ClientPacket> DiDivClient::Receive() {
    std::vector<ClientPacket> out;
    if (socket_ < 0) return out;
    uint8_t buffer[4096];
    if (udp_) {
        for (;;) {
            platform::SocketAddress from;
            const int n = platform::ReceiveDatagram(socket_, buffer, sizeof buffer, &from);
            if (n <= 0) break;
            out.emplace_back(buffer, buffer + n);
        }
        return out;
    }
    for (;;) {
        const int n = platform::ReceiveBytes(socket_, buffer, sizeof buffer);
        // On a stream, zero bytes means the other end has closed; a negative result only ends the
        // loop.
        if (n == 0) closedByPeer = true;
        if (n <= 0) break;
        stream_.insert(stream_.end(), buffer, buffer + n);
    }
    size_t at = 0;
    // Cuts off packets while a whole one is there. If 4 bytes of one packet and 3 of an 8-byte one
    // have come, the first is returned and the 3 bytes wait for the next call. A size of 0 ends
    // the loop, which could not advance otherwise.
    while (at < stream_.size() && stream_[at] != 0 && at + stream_[at] <= stream_.size()) {
        out.emplace_back(stream_.begin() + long(at), stream_.begin() + long(at + stream_[at]));
        at += stream_[at];
    }
    stream_.erase(stream_.begin(), stream_.begin() + long(at));
    return out;
}

// Moves everything received into backlog and takes out the oldest packet that matches. The others
// stay in order of arrival, so a test may ask for types in a different order from the one they
// came in. A negative subType matches any.
bool DiDivClient::Take(uint8_t type, ClientPacket& out, int subType) {
    for (ClientPacket& p : Receive()) backlog.push_back(std::move(p));
    for (size_t i = 0; i < backlog.size(); ++i) {
        if (backlog[i][1] != type || (subType >= 0 && backlog[i][3] != subType)) continue;
        out = backlog[i];
        backlog.erase(backlog.begin() + long(i));
        return true;
    }
    return false;
}

std::vector<ClientCar> DecodeCars(const ClientPacket& p) {
    std::vector<ClientCar> cars;
    if (p.size() < 4 || p[1] != 38) return cars;
    const int n = p[3];
    // The length must agree exactly with the count in the header, 88 bytes for three cars;
    // otherwise the result is empty, as it is for a packet of another type.
    if (p.size() != size_t(4 + 28 * n)) return cars;
    for (int i = 0; i < n; ++i) {
        const size_t r = 4 + 28 * size_t(i);
        ClientCar c;
        c.node = ReadU16(p, r);
        c.lapsPlusOne = ReadU16(p, r + 2);
        c.playerId = p[r + 4];
        c.position = p[r + 5];
        c.info = p[r + 6];
        c.x = ReadI32(p, r + 8);
        c.y = ReadI32(p, r + 12);
        c.z = ReadI32(p, r + 16);
        // The scale makes 32768 read as 100.
        c.speed = ReadU16(p, r + 20) / 327.68;
        // 65536 steps make a full turn, so 16384 is a quarter turn, Pi / 2.
        c.heading = ReadU16(p, r + 24) * Pi / 32768.0;
        cars.push_back(c);
    }
    return cars;
}

// These packets carry no size or type byte, so they are known by length alone: 64 bytes, or 68
// with an id at the end. On any other length m is left as it was.
bool DecodeMotion(const ClientPacket& p, ClientMotion& m) {
    if (p.size() != 64 && p.size() != 68) return false;
    m.timeMs = ReadU32(p, 0);
    // Three vectors of floats start at 4, 28 and 40, with the three angles between the first two;
    // the position at 52 is in integers.
    for (int i = 0; i < 3; ++i) {
        m.angularVelocity[i] = ReadF32(p, 4 + 4 * size_t(i));
        m.acceleration[i] = ReadF32(p, 28 + 4 * size_t(i));
        m.velocity[i] = ReadF32(p, 40 + 4 * size_t(i));
        m.position[i] = ReadI32(p, 52 + 4 * size_t(i));
    }
    m.heading = ReadF32(p, 16);
    m.pitch = ReadF32(p, 20);
    m.roll = ReadF32(p, 24);
    m.hasId = p.size() == 68;
    m.id = m.hasId ? ReadI32(p, 64) : 0;
    return true;
}

// Told by length like the motion packet: 92 bytes, or 96 with an id. Bytes 24 to 27, 32 to 39 and
// 60 to 91 are not decoded.
bool DecodeDashboard(const ClientPacket& p, ClientDashboard& d) {
    if (p.size() != 92 && p.size() != 96) return false;
    d.timeMs = ReadU32(p, 0);
    d.car = ReadText(p, 4, 4);
    d.flags = ReadU16(p, 8);
    d.gear = p[10];
    d.playerId = p[11];
    d.speed = ReadF32(p, 12);
    d.rpm = ReadF32(p, 16);
    d.turbo = ReadF32(p, 20);
    d.fuel = ReadF32(p, 28);
    d.lightsPresent = ReadU32(p, 40);
    d.lightsOn = ReadU32(p, 44);
    d.throttle = ReadF32(p, 48);
    d.brake = ReadF32(p, 52);
    d.clutch = ReadF32(p, 56);
    d.hasId = p.size() == 96;
    d.id = d.hasId ? ReadI32(p, 92) : 0;
    return true;
}

DatagramListener::~DatagramListener() {
    if (socket_ >= 0) platform::CloseSocket(socket_);
}

// Port 0 lets the system pick a free port, which is then read back into port_. If that fails, the
// destructor still closes the socket.
bool DatagramListener::Open() {
    bool ok = true;
    socket_ = platform::OpenUdpSocket(platform::LoopbackAddress(), 0, 65536, &ok, nullptr);
    platform::SocketAddress a;
    if (socket_ < 0 || !platform::GetLocalAddress(socket_, &a)) return false;
    port_ = a.port;
    return true;
}

// Returns each waiting datagram as its own packet, in the order they are read, until a read gives
// nothing more.
std::vector<ClientPacket> DatagramListener::Receive() {
    std::vector<ClientPacket> out;
    uint8_t buffer[512];
    for (;;) {
        platform::SocketAddress from;
        const int n = platform::ReceiveDatagram(socket_, buffer, sizeof buffer, &from);
        if (n <= 0) break;
        out.emplace_back(buffer, buffer + n);
    }
    return out;
}
