// Motion and dashboard datagrams of the viewed car.
#include "external/motion_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "external/didiv.h"
#include "external/external_services.h"
#include "interface/interface_services.h"
#include "net/net_sockets.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"

namespace {

// Sends the state of the viewed car as UDP datagrams, one object for motion and one for the
// dashboard. MotionOutputsFrame drives both: it opens or closes the sockets when the session
// changes, then fills and sends a packet for each output whose interval has passed, counted in
// race steps. The settings live in gConfig and the accessors return them from there, while the
// object keeps the socket, the packet and the last step sent. Mode 0 is off, 1 and 2 come from
// cfg.txt, and 3 means that a DiDiv program switched the output on.
constexpr int MotionSocketUser = 1;
constexpr int DashboardSocketUser = 2;
// When both arguments of an atan2 are this close to zero the angle has no meaning, so MotionAngles
// stops there.
constexpr float AngleThreshold = 0.001f;

MotionOutput gMotion(false);
MotionOutput gDashboard(true);
// Only compared with gSession, not followed, so it may outlive the session it points to.
const GameSession* gSeenSession = nullptr;

void ShowConnectError(const MotionOutput& o, const char* text) {
    char line[96];
    std::snprintf(line, sizeof line, "%s::UDPConnect : %s", o.name, text);
    ExternalShow(line, true);
}

// The slot of the viewed car and whether this computer drives it.
const PlayerSlot* ViewedSlot(const Car* car) {
    // Compares car pointers, so a car that is not held by a slot of the race gives null, and its
    // packets then carry player id 0.
    if (!gRace || !car) return nullptr;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (gRace->slots[i].car.get() == car) return &gRace->slots[i];
    return nullptr;
}

bool ReplayPlaying() { return gGame.gameState == GameSprReplay || Net().IsMprPlayback(); }

// The lamps this car has, sent beside the lit ones. Types 4, 10 and 11 give 0x204; the others add
// headlight and signal for 0x286.
uint32_t LightMask(const Car& car) {
    uint32_t mask = DashHandbrake | DashWarning2;
    if (car.carType != 4 && car.carType != 10 && car.carType != 11) mask |= DashHeadlight | DashSignal;
    return mask;
}

uint32_t LightsOn(const Car& car, uint32_t mask) {
    uint32_t on = 0;
    if (car.aids.handbrake > 0) on |= DashHandbrake;
    if (car.aids.signalLamp) on |= DashSignal;
    if (car.engine.running && car.engine.speed < car.engine.idleSpeed * 0.25f) on |= DashWarning1 | DashWarning2;
    // The mask drops lamps the car lacks: a signal lamp (0x080) on a type 4 car, whose mask is
    // 0x204, gives 0.
    return on & mask;
}

}  // namespace

MotionOutput::MotionOutput(bool isDashboard) : dashboard(isDashboard), name(isDashboard ? "VidIzeri" : "DedOzu") {}

MotionOutput& Motion() { return gMotion; }
MotionOutput& Dashboard() { return gDashboard; }

// Returns a reference into gConfig, so assigning to Mode() or Delay() changes the configuration
// itself.
int& MotionOutput::Mode() const { return dashboard ? gConfig.vidizeriMode : gConfig.dedozuMode; }
int& MotionOutput::Delay() const { return dashboard ? gConfig.vidizeriDelay : gConfig.dedozuDelay; }
const char* MotionOutput::Ip() const { return dashboard ? gConfig.vidizeriIp : gConfig.dedozuIp; }
const char* MotionOutput::Port() const { return dashboard ? gConfig.vidizeriPort : gConfig.dedozuPort; }
int MotionOutput::Id() const { return dashboard ? gConfig.vidizeriId : gConfig.dedozuId; }

// Writes the address as text into the same settings cfg.txt fills, so UDPConnect has a single
// source to parse. The longest port, 65535, takes 6 of the 8 bytes with its terminator.
void MotionOutput::SetAddress(uint32_t address, uint16_t port) {
    char* ip = dashboard ? gConfig.vidizeriIp : gConfig.dedozuIp;
    char* portText = dashboard ? gConfig.vidizeriPort : gConfig.dedozuPort;
    platform::FormatAddress(address, ip);
    std::snprintf(portText, 8, "%u", unsigned(port));
}

// An ID other than 0 adds four bytes at the end: 64 becomes 68 and 92 becomes 96, which is the
// full size of the packet buffer.
int MotionOutput::PacketSize() const {
    const int base = dashboard ? DashboardPacketSize : MotionPacketSize;
    return Id() != 0 ? base + 4 : base;
}

bool MotionOutput::UDPConnect() {
    // Makes a call on an open output a reconnect, with the old socket closed first.
    Close();
    const int user = dashboard ? DashboardSocketUser : MotionSocketUser;
    if (!platform::StartWinsock(user)) {
        ShowConnectError(*this, "WSAStartup failed");
        return false;
    }
    bool bufferOk = true;
    const char* step = "could not create socket";
    socket_ = platform::OpenUdpSocket(0, 0, 12288, &bufferOk, &step);
    if (socket_ < 0) {
        ShowConnectError(*this, "could not create socket");
        Close();
        return false;
    }
    uint32_t address = 0;
    // A UDP connect only fixes the destination: an address that is not dotted IPv4 text is where it fails.
    if (!platform::ParseIPv4(Ip(), &address)) {
        ShowConnectError(*this, "connect failed");
        Close();
        return false;
    }
    destination_.address = address;
    destination_.port = ParsePortNumber(Port());
    packetId = Id();
    open = true;
    // A step kept from an earlier session could lie far ahead of a new race and hold back its
    // packets. From 0, the first one is due as soon as the race step reaches the delay.
    lastSentStep = 0;
    return true;
}

// Leaves the mode alone, so an output that is still switched on opens again with the next session.
// It can be called on a closed output; the socket part is then skipped.
void MotionOutput::Close() {
    if (socket_ != platform::InvalidSocket) {
        platform::CloseSocket(socket_);
        socket_ = platform::InvalidSocket;
    }
    platform::StopWinsock(dashboard ? DashboardSocketUser : MotionSocketUser);
    open = false;
}

// Takes the angles off one after another: heading from the second column, then pitch with the
// heading turned back, then roll with both turned back. A matrix with rows (0,-1,0), (1,0,0),
// (0,0,1) gives heading atan2(1, 0) = 1.5708, then t2 = 1 and pitch 0, then t1 = 0, r = 1 and roll
// 0.
void MotionAngles(const float m[9], float& heading, float& pitch, float& roll) {
    heading = pitch = roll = 0;
    // The second column stands along the third axis here, so heading cannot be told from roll and
    // all three angles stay 0. The later returns keep the angles already found.
    if (std::fabs(m[1]) <= AngleThreshold && std::fabs(m[4]) <= AngleThreshold) return;
    heading = std::atan2(-m[1], m[4]);
    const float a = -heading, c = std::cos(a), s = std::sin(a);
    const float t1 = c * m[2] - s * m[5], t2 = s * m[1] + c * m[4], t3 = s * m[2] + c * m[5];
    if (std::fabs(m[7]) <= AngleThreshold && std::fabs(t2) <= AngleThreshold) return;
    pitch = std::atan2(m[7], t2);
    const float b = -pitch;
    const float r = m[8] * std::cos(b) + t3 * std::sin(b);
    if (std::fabs(t1) <= AngleThreshold && std::fabs(r) <= AngleThreshold) return;
    roll = std::atan2(t1, r);
}

void MotionOutput::FillPacket(const Car& car, uint32_t raceStep, int playerId, bool localCar) {
    // Fields that are not written below go out as 0, such as the boost of a car without a turbo or
    // the fuel of a remote car.
    std::memset(packet, 0, sizeof packet);
    uint8_t* p = packet;
    PutU32(p, raceStep * 10u);
    if (!dashboard) {
        PutF32(p + 4, car.angularVelocity.x);
        PutF32(p + 8, car.angularVelocity.y);
        PutF32(p + 12, car.angularVelocity.z);
        float m[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r * 3 + c] = car.orientation.m[r][c];
        float heading, pitch, roll;
        MotionAngles(m, heading, pitch, roll);
        PutF32(p + 16, heading);
        PutF32(p + 20, pitch);
        PutF32(p + 24, roll);
        PutF32(p + 28, car.smoothedAcceleration.x);
        PutF32(p + 32, car.smoothedAcceleration.y);
        PutF32(p + 36, car.smoothedAcceleration.z);
        PutF32(p + 40, car.velocity.x);
        PutF32(p + 44, car.velocity.y);
        PutF32(p + 48, car.velocity.z);
        PutU32(p + 52, uint32_t(car.position.x));
        PutU32(p + 56, uint32_t(car.position.y));
        PutU32(p + 60, uint32_t(car.position.z));
        if (packetId) PutU32(p + 64, uint32_t(packetId));
        return;
    }
    std::memcpy(p + 4, car.code, 4);
    uint32_t flags = 0;
    if (CtrlHeld()) flags |= 0x0002;
    const bool turbo = car.engine.IsTurbocharged();
    if (turbo) flags |= 0x2000;
    PutU16(p + 8, flags);
    p[10] = car.drivetrain.gear;
    p[11] = uint8_t(playerId);
    PutF32(p + 12, car.speed);
    PutF32(p + 16, car.engine.speed * EngineRpmPerRadPerSecond);
    if (turbo) PutF32(p + 20, car.engine.boost);
    // Fuel goes out as a fraction of the tank, 30 of 60 as 0.5, and only for a car that is not
    // remote. The capacity test also avoids dividing by zero.
    if (localCar && car.tankCapacity > 0) PutF32(p + 28, car.fuel / car.tankCapacity);
    const uint32_t mask = LightMask(car);
    PutU32(p + 40, mask);
    PutU32(p + 44, LightsOn(car, mask));
    PutF32(p + 48, car.engine.throttle);
    PutF32(p + 52, car.aids.brake);
    PutF32(p + 56, car.engine.clutchPedal);
    if (packetId) PutU32(p + 92, uint32_t(packetId));
}

void MotionOutput::SendPacket() {
    if (socket_ == platform::InvalidSocket) return;
    platform::SendDatagram(socket_, packet, size_t(PacketSize()), destination_);  // a failed send is ignored
}

void MotionOutputFromDiDiv(MotionOutput& o, int slot, int32_t value) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%s :", o.name);
    // The user's cfg.txt wins: a program can neither change nor close an output set to 1 or 2
    // there.
    if (o.Mode() == 1 || o.Mode() == 2) {
        DiDivShow(true, prefix, "already enabled by cfg.txt");
        return;
    }
    // On a dedicated host every value takes the closing path below. Elsewhere only 0 does; a
    // negative value switches the output on with a delay of 1.
    if (value != 0 && !gGame.dedicatedHost) {
        const DiDivSlot& s = gDiDiv.slots[slot];
        if (!s.udpPort) {
            DiDivShow(true, prefix, "UDPPort was not specified");
            return;
        }
        DiDivShow(false, prefix, "enabled");
        // Held to 1 to 100 race steps: 250 becomes 100 and -5 becomes 1.
        o.Delay() = value < 1 ? 1 : value > 100 ? 100 : value;
        // For an output that is already open only the interval changes; it keeps sending to the
        // address it was opened with.
        if (o.open) return;
        o.SetAddress(s.address.address, s.udpPort);
        if (o.Mode() == 0) o.Mode() = 3;
        // Outside a running game or replay only the settings are stored, and MotionOutputsFrame
        // connects when the next session starts.
        if (gGame.gameState == GameLive || gGame.gameState == GameSprReplay) o.UDPConnect();
        return;
    }
    DiDivShow(false, prefix, "closed");
    o.Close();
    o.Mode() = 0;
}

void MotionOutputsDiDivShutdown() {
    for (MotionOutput* o : {&gMotion, &gDashboard}) {
        // Outputs from cfg.txt do not depend on a program and stay open.
        if (o->Mode() != 3) continue;
        o->Close();
        o->Mode() = 0;
    }
}

void ResetMotionOutputs() {
    gMotion.Close();
    gDashboard.Close();
    gSeenSession = nullptr;
}

void MotionOutputsFrame() {
    // Acts once per change of session, not each frame, so a failed connect is not tried and
    // reported again until another session begins.
    if (gSession != gSeenSession) {
        if (!gSession) {
            gMotion.Close();
            gDashboard.Close();
        } else if (!gSession->isDemo) {
            // The title screen's background replay opens neither output.
            if (gMotion.Mode() != 0 && !Net().IsMprPlayback()) gMotion.UDPConnect();
            // Unlike the motion output, the dashboard also opens for multiplayer replays; the mode
            // test further down decides whether anything is sent.
            if (gDashboard.Mode() != 0) gDashboard.UDPConnect();
        }
        gSeenSession = gSession;
    }
    if (!gSession || !gRace) return;
    const Car* car = gSession->viewedCar;
    const PlayerSlot* slot = ViewedSlot(car);
    if (!car) return;
    const uint32_t step = gRace->step;
    const int playerId = slot ? slot->record.playerId : 0;
    const bool local = !car->isRemote;

    MotionOutput& m = gMotion;
    // With a delay of 5 and the last packet at step 100 the next is due at 105. If a slow frame
    // jumps to 112, one packet goes out and the next is due at 117; missed ones are not made up.
    // Mode 3 sends in any view.
    if (m.open && step >= m.lastSentStep + uint32_t(m.Delay()) && (m.Mode() == 3 || gGame.viewType >= 3)) {
        bool send;
        if (Net().IsMultiplayer())
            send = car == gSession->localCar;
        else
            send = gGame.gameState == GameLive || (gGame.gameState == GameSprReplay && m.Mode() >= 2);
        if (send) {
            m.FillPacket(*car, step, playerId, local);
            m.SendPacket();
            m.lastSentStep = step;
        }
    }
    MotionOutput& d = gDashboard;
    // No test of the view or of whose car it is: the dashboard follows any viewed car. Replays
    // need mode 2 or 3.
    if (d.open && step >= d.lastSentStep + uint32_t(d.Delay()) && (!ReplayPlaying() || d.Mode() >= 2)) {
        d.FillPacket(*car, step, playerId, local);
        d.SendPacket();
        d.lastSentStep = step;
    }
}
