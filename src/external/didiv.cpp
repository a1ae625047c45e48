// DiDiv transport: opening and closing, the per-frame poll of both sockets, slot service, packet dispatch and
// sending to slots.
#include "external/didiv.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "external/didiv_buttons.h"
#include "external/didiv_notify.h"
#include "external/external_services.h"
#include "external/motion_output.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "platform/system/clock.h"

// Slots are reset in place and never moved, so a reference to one stays valid after
// DiDivCloseSlot. Code that may have closed a slot reads its state again afterwards to find out.
DiDivState gDiDiv;
uint32_t (*gDiDivClock)() = platform::GetMilliseconds;

namespace {

constexpr int DiDivSocketUser = 3;
constexpr int ListenBacklog = 5;
constexpr const char* SendErrorPrefix = "DIDIV ERROR :";

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

// The prefix characters of the host's programs are kept in the session settings on every machine: written here on
// the host (and in single player, which may become a host), by immediate packet 84 on a guest. The host's chat
// handling and the start information of a joining guest read them there.
void SetOwnPrefixList(const uint8_t prefixes[DiDivSlotCount]) {
    if (gNet && !ExternalIsLiveGuest()) std::memcpy(gNet->settings.hostPrefixes, prefixes, DiDivSlotCount);
}

}  // namespace

// With no admin password only programs on this computer may connect.
bool DiDivPeerAllowed(uint32_t address) { return gConfig.gameAdmin[0] != 0 || IsLoopback(address); }

namespace {

// Returns a pointer into the slot itself. DiDivCloseSlot clears the name, so a message that names
// the program has to be shown before the slot is closed.
const char* SlotName(int slot) { return gDiDiv.slots[slot].name[0] ? gDiDiv.slots[slot].name : "UNNAMED"; }

// Compares the whole 16-byte fields (each cut at its first zero), taking the same time whatever differs.
bool PasswordMatches(const uint8_t* field, const char* password) {
    // Both copies start as zeros, so what follows the first zero of the packet field is ignored:
    // "abc", a zero and leftover bytes equal the password "abc". A field without a zero is
    // compared over all 16 bytes.
    uint8_t a[16] = {}, b[16] = {};
    for (int i = 0; i < 16 && field[i]; ++i) a[i] = field[i];
    for (int i = 0; i < 16 && password[i]; ++i) b[i] = uint8_t(password[i]);
    uint8_t diff = 0;
    for (int i = 0; i < 16; ++i) diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// Closes only the two shared sockets; those of connected programs belong to their slots and are
// closed by DiDivCloseSlot. The failure paths of DiDivOpenOnPort use it too, so that Winsock is
// given back there as well.
void CloseSockets() {
    platform::CloseSocket(gDiDiv.listenSocket);
    platform::CloseSocket(gDiDiv.udpSocket);
    gDiDiv.listenSocket = gDiDiv.udpSocket = platform::InvalidSocket;
    platform::StopWinsock(DiDivSocketUser);
}

int FirstFreeSlot() {
    for (int i = 0; i < DiDivSlotCount; ++i)
        if (gDiDiv.slots[i].state == SlotFree) return i;
    return -1;
}

// Fills a slot from an init packet. DiDivDispatch has already set the state to SlotUdp or SlotTcp,
// which selects the transport here. Every refusal closes the slot, so the caller must not assume
// it is still in use. The fields used are the password at 12 to 27 and the name at 28 to 43, which
// ends the 44-byte packet.
void ApplyInit(int slot, const uint8_t* p, const platform::SocketAddress* sender) {
    DiDivSlot& s = gDiDiv.slots[slot];
    // Checked before anything is taken from the packet, so a refused program leaves no prefix
    // behind and causes no prefix broadcast.
    if (gConfig.gameAdmin[0] && !PasswordMatches(p + 12, gConfig.gameAdmin)) {
        ++gDiDiv.counters.wrongPassword;
        DiDivShow(true, "DiDiv :", "password does not match your multiplayer admin password");
        DiDivCloseSlot(slot);
        return;
    }
    if (s.state == SlotUdp && sender) s.address = *sender;
    s.udpPort = GetU16(p + 4);
    s.flags = GetU16(p + 6);
    s.prefix = char(p[9]);
    const uint32_t interval = GetU16(p + 10);
    // Ten units of the packet make one game step, held between 4 and 800: 500 gives 50, 15 gives 1
    // and is raised to 4, 10000 gives 1000 and is cut to 800. Zero leaves the slot's default, off.
    if (interval) s.interval = std::clamp<uint32_t>(interval / 10, 4, 800);
    if (s.prefix) gDiDiv.prefixListChanged = true;
    // Byte 43 is the last of the 16 name bytes. Requiring a zero there means the copy below is
    // always a terminated string.
    if (p[43] != 0) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "DiDiv :", "guest name must end with zero");
        DiDivCloseSlot(slot);
        return;
    }
    std::memcpy(s.name, p + 28, 16);
    if (!s.name[0]) std::strcpy(s.name, "UNNAMED");
    if (s.state == SlotUdp) {
        if (s.udpPort)
            DiDivShow(false, "DiDiv - UDP :", "%s (port %d)", s.name, s.udpPort);
        else
            DiDivShow(false, "DiDiv - UDP :", "%s", s.name);
    } else if (s.state == SlotTcp) {
        if (s.udpPort)
            DiDivShow(false, "DiDiv - TCP :", "%s (UDP port %d)", s.name, s.udpPort);
        else
            DiDivShow(false, "DiDiv - TCP :", "%s", s.name);
    } else {
        DiDivShow(true, "DiDiv :", "ERROR");
        DiDivCloseSlot(slot);
        return;
    }
    // Both timers start at the init packet, so the first keep-alive is due 30 seconds from now and
    // not at the next poll.
    s.lastHeard = s.lastKeepAlive = gDiDiv.pollTime;
    // The version is sent last, when the address and UDP port that GuestSend needs are in place.
    // It is sent only if the program asked with a ReqI, which is passed on for the answer.
    if (p[2]) DiDivSendVersion(slot, p[2]);
}

// Reads datagrams until none is waiting, giving each to the slot of its sender. The limit of 4096
// keeps a steady stream from holding up the frame; what is left waits for the next poll.
void ReceiveUdp() {
    uint8_t buffer[DiDivDatagramSize + 4];
    for (int guard = 0; guard < 4096; ++guard) {
        platform::SocketAddress from;
        const int n = platform::ReceiveDatagram(gDiDiv.udpSocket, buffer, DiDivDatagramSize, &from);
        if (n < 0) {
            const platform::SocketError e = platform::LastSocketError();
            // These results end the reading for this poll but leave DiDiv open. Any other error
            // shuts down the whole interface, TCP slots included.
            if (e == platform::SocketError::WouldBlock || e == platform::SocketError::ConnectionReset ||
                e == platform::SocketError::MessageSize)
                return;
            DiDivShow(true, "DiDiv - UDP :", "WSAEnumNetworkEvents failed");
            DiDivShutdown();
            return;
        }
        if (!DiDivPeerAllowed(from.address)) {
            ++gDiDiv.counters.unauthorised;
            continue;
        }
        int slot = -1;
        for (int i = 0; i < DiDivSlotCount && slot < 0; ++i) {
            const DiDivSlot& s = gDiDiv.slots[i];
            if (s.state == SlotUdp && s.address.address == from.address && s.address.port == from.port) slot = i;
        }
        if (slot < 0) slot = FirstFreeSlot();
        if (slot < 0) {
            ++gDiDiv.counters.noSlot;
            DiDivShow(true, "DiDiv - UDP :", "no slots available");
            continue;
        }
        DiDivSlot& s = gDiDiv.slots[slot];
        // A new sender only borrows the free slot. Its state stays SlotFree until DiDivDispatch
        // sees an init packet, so a stray datagram does not use up a slot.
        if (s.state == SlotFree) s.address = from;
        DiDivDispatch(slot, n, buffer, &from);
        // Handling a packet can end in DiDivShutdown, after which the UDP socket is closed and
        // must not be read again.
        if (!gDiDiv.active) return;
    }
}

// Takes waiting connections until there are none, at most 16 in one poll. Until a slot is given,
// nothing else owns the new socket, so each refusal has to close it here.
void AcceptTcp() {
    for (int guard = 0; guard < DiDivSlotCount * 2; ++guard) {
        platform::SocketAddress peer;
        const int socket = platform::AcceptConnection(gDiDiv.listenSocket, &peer);
        if (socket < 0) {
            const platform::SocketError e = platform::LastSocketError();
            if (e != platform::SocketError::WouldBlock && e != platform::SocketError::None)
                DiDivShow(true, "DiDiv - TCP :", "accept failed");
            return;
        }
        if (!DiDivPeerAllowed(peer.address)) {
            ++gDiDiv.counters.unauthorised;
            DiDivShow(true, "DiDiv - TCP :", "refused a program that is not on this computer (no admin password)");
            platform::CloseSocket(socket);
            continue;
        }
        const int slot = FirstFreeSlot();
        if (slot < 0) {
            ++gDiDiv.counters.noSlot;
            DiDivShow(true, "DiDiv - TCP :", "no slots available");
            platform::CloseSocket(socket);
            continue;
        }
        if (!platform::SetNoDelay(socket)) DiDivShow(true, "DiDiv - TCP :", "could not set TCP_NODELAY");
        DiDivSlot& s = gDiDiv.slots[slot];
        s.address = peer;
        // The slot is taken from now on, but it gets no notifications until its init packet
        // arrives. The time stored below starts the five seconds that ServiceSlot allows for that.
        s.state = SlotTcpWaiting;
        s.socket = socket;
        s.lastHeard = gDiDiv.pollTime;
    }
}

// Dispatches the complete packets waiting in a TCP slot's buffer, in order.
void DispatchBuffered(int slot) {
    DiDivSlot& s = gDiDiv.slots[slot];
    while (s.received > 0 && (s.state == SlotTcp || s.state == SlotTcpWaiting)) {
        // TCP has no packet borders, so the first byte of each packet gives its length. A zero
        // could never be stepped over, and the stream cannot be brought back in step, so the
        // program is dropped.
        const int size = s.receive[0];
        if (size == 0) {
            DiDivShow(true, "DiDiv read error :", "%s", SlotName(slot));
            DiDivCloseSlot(slot);
            return;
        }
        // Only part of the packet has arrived: with 44 announced and 30 received, the 30 bytes
        // stay until a later read brings the rest.
        if (size > s.received) return;
        uint8_t packet[DiDivMaxPacket + 1];
        // The packet is copied out because handling it may close the slot, which clears the
        // receive buffer.
        std::memcpy(packet, s.receive, size_t(size));
        DiDivDispatch(slot, size, packet, nullptr);
        // A slot closed during handling has already been reset, so its buffer must not be shifted.
        if (s.state != SlotTcp) return;
        std::memmove(s.receive, s.receive + size, size_t(s.received - size));
        s.received -= size;
    }
}

// Reads what waits on a TCP slot's socket and dispatches every complete packet; false when the slot was closed.
bool ReadSlot(int slot) {
    DiDivSlot& s = gDiDiv.slots[slot];
    // UDP slots have no socket of their own; ReceiveUdp serves them all. True lets ServiceSlot go
    // on with their timeouts and keep-alives.
    if (s.socket == platform::InvalidSocket) return true;
    platform::SocketPoll poll;
    poll.socket = s.socket;
    if (!platform::PollSockets(&poll, 1) || poll.failed) {
        DiDivShow(true, "DiDiv guest error :", "%s", SlotName(slot));
        DiDivCloseSlot(slot);
        return false;
    }
    // Reading comes before the test for a closed connection, so packets sent just before the
    // program hung up are still handled. The hang-up is then noticed when a read returns 0.
    if (poll.readable && s.received < DiDivReceiveSize) {
        const int n = platform::ReceiveBytes(s.socket, s.receive + s.received, size_t(DiDivReceiveSize - s.received));
        if (n == 0) {
            DiDivShow(false, "DiDiv guest closed :", "%s", SlotName(slot));
            DiDivCloseSlot(slot);
            return false;
        }
        if (n < 0) {
            if (platform::LastSocketError() == platform::SocketError::WouldBlock) return true;
            DiDivShow(true, "DiDiv read error :", "%s", SlotName(slot));
            DiDivCloseSlot(slot);
            return false;
        }
        s.received += n;
        DispatchBuffered(slot);
    } else if (poll.closed) {
        DiDivShow(false, "DiDiv guest closed :", "%s", SlotName(slot));
        DiDivCloseSlot(slot);
        return false;
    }
    // Dispatching may have closed the slot, so the state is looked at again before the caller goes
    // on.
    return s.state != SlotFree;
}

void ServiceSlot(int slot) {
    // What waits on the socket is read before the silence is judged: after a frame of over a minute (a busy
    // machine starting a race of twenty cars) a program whose packets were waiting was dropped as silent.
    if (!ReadSlot(slot)) return;
    DiDivSlot& s = gDiDiv.slots[slot];
    const uint32_t now = gDiDiv.pollTime;
    if (s.state == SlotTcpWaiting) {
        // Unsigned subtraction stays right when the millisecond clock wraps: heard at 4294967290
        // and now 10 gives 16. The other timeouts below rely on the same.
        if (now - s.lastHeard > DiDivInitWaitMs) {
            DiDivShow(true, "DiDiv - TCP :", "did not receive DiDivInit packet");
            DiDivCloseSlot(slot);
        }
        return;
    }
    if (now - s.lastHeard > DiDivSilenceMs) {
        DiDivShow(true, "DiDiv timeout :", "%s", SlotName(slot));
        DiDivCloseSlot(slot);
        return;
    }
    // Due once 30000 ms have passed: a difference of 29999 waits, 30000 sends.
    if (now - s.lastKeepAlive > DiDivKeepAliveMs - 1) {
        uint8_t tiny[4];
        DiDivFillHeader(tiny, 4, IsTiny, 0);
        // The keep-alive carries ReqI 0, which DiDivSend refuses for a single slot unless it is
        // sent as unsolicited.
        DiDivSendToSlotUnsolicited(tiny, slot, false);
        // A failed TCP send closes the slot inside GuestSend; writing the time then would alter a
        // slot that is already free.
        if (s.state == SlotFree) return;
        s.lastKeepAlive = now;
    }
}

}  // namespace

// Copies the bits unchanged through an integer, so floats get the byte order of PutU32. For
// example 1.0 is written as 0x3F800000. GetF32 is the reverse.
void PutF32(uint8_t* p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(p, u);
}

float GetF32(const uint8_t* p) {
    const uint32_t u = GetU32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

// The text is cut to the buffers and never overruns them. The relay is switched off while the line
// is shown and then put back to its former value, not simply on, because GuestSend may have it off
// already when it reports an error.
void DiDivShow(bool error, const char* prefix, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    char body[128];
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    std::snprintf(text, sizeof text, "%s %s", prefix, body);
    const bool wasOff = gDiDiv.relayOff;
    gDiDiv.relayOff = true;
    ExternalShow(text, error);
    gDiDiv.relayOff = wasOff;
}

int DiDivOpen() { return DiDivOpenOnPort(uint16_t(gHostOptions.didivPort)); }

// Opens TCP and UDP on the same port, after closing an earlier session. Every failure shows one
// message, releases what was opened so far and returns 0. The address stays 0 unless a host
// address is set.
int DiDivOpenOnPort(uint16_t port) {
    DiDivShutdown();
    if (!platform::StartWinsock(DiDivSocketUser)) {
        DiDivShow(true, "DiDiv - TCP :", "WSAStartup failed");
        return 0;
    }
    // An address that is set but cannot be parsed is a failure; it does not fall back to 0.
    uint32_t address = 0;
    if (IsHostAddressSet() && !platform::ParseIPv4(gNet->gameAddress, &address)) {
        DiDivShow(true, "DiDiv - TCP :", "bind failed");
        CloseSockets();
        return 0;
    }
    // Default text for the message below; the open call gets the pointer so that it can name the
    // step that failed.
    const char* step = "could not create socket";
    gDiDiv.listenSocket = platform::OpenTcpListener(address, port, ListenBacklog, &step);
    if (gDiDiv.listenSocket < 0) {
        DiDivShow(true, "DiDiv - TCP :", "%s", step);
        CloseSockets();
        return 0;
    }
    step = "could not create socket";
    bool bufferOk = true;
    gDiDiv.udpSocket = platform::OpenUdpSocket(address, port, 65536, &bufferOk, &step);
    if (gDiDiv.udpSocket < 0) {
        DiDivShow(true, "DiDiv - UDP :", "%s", step);
        CloseSockets();
        return 0;
    }
    gDiDiv.port = port;
    if (port == 0) {
        // Port 0 lets the system choose one port for both; tests use it.
        platform::SocketAddress bound;
        if (platform::GetLocalAddress(gDiDiv.listenSocket, &bound)) {
            // With port 0 the two sockets need not get the same number, so the UDP socket is
            // opened again on the port the listener was given.
            platform::CloseSocket(gDiDiv.udpSocket);
            gDiDiv.udpSocket = platform::OpenUdpSocket(address, bound.port, 65536, &bufferOk, &step);
            if (gDiDiv.udpSocket < 0) {
                DiDivShow(true, "DiDiv - UDP :", "%s", step);
                CloseSockets();
                return 0;
            }
            gDiDiv.port = bound.port;
        }
    }
    gDiDiv.pollTime = gDiDivClock();
    for (DiDivSlot& s : gDiDiv.slots) s.socket = platform::InvalidSocket;
    gDiDiv.currentSlot = DiDivNoSlot;
    // The present state is the starting point for comparison, so the first poll announces it only
    // if it has changed since opening.
    BuildStatePacket(gDiDiv.lastState);
    gDiDiv.stateCountdown = 0;
    // Set last: until then DiDivSend, DiDivPoll and DiDivShutdown do nothing.
    gDiDiv.active = true;
    return 1;
}

// Can be called at any time and does nothing when DiDiv is closed. It may run in the middle of a
// poll, which is why the loops there test active again. Slots are closed before the shared
// sockets, and the name and prefix mark are cleared after that, because DiDivCloseSlot sets both.
void DiDivShutdown() {
    if (!gDiDiv.active) return;
    for (int i = 0; i < DiDivSlotCount; ++i)
        if (gDiDiv.slots[i].state != SlotFree) DiDivCloseSlot(i);
    CloseSockets();
    gDiDiv.active = false;
    gDiDiv.lastClosedName[0] = 0;
    gDiDiv.prefixListChanged = false;
    const uint8_t none[DiDivSlotCount] = {};
    SetOwnPrefixList(none);
    MotionOutputsDiDivShutdown();
}

// Frees a slot and everything it owns: socket, send buffer and buttons. The order matters, since
// the reset near the end wipes the fields that the earlier steps read.
void DiDivCloseSlot(int slot) {
    if (slot < 0 || slot >= DiDivSlotCount) return;
    DiDivSlot& s = gDiDiv.slots[slot];
    platform::CloseSocket(s.socket);
    std::memcpy(gDiDiv.lastClosedName, s.name, sizeof s.name);
    if (s.prefix) gDiDiv.prefixListChanged = true;
    const int state = s.state;
    const bool local = s.flags & DiDivLocalButtons;
    s.state = SlotFree;  // nothing more is sent to it while its buttons go
    if (state == SlotUdp || state == SlotTcp) {
        // Local buttons are filed under owner numbers 8 to 15, so those of slot 3 belong to owner
        // 11. The others are removed through the host under the plain slot number.
        if (local)
            RemoveButtonsOfOwner(slot + 8);
        else
            HostRemoveButtonsOfOwner(slot);
    }
    s.sendBuffer.Free();
    s = DiDivSlot();
    s.socket = platform::InvalidSocket;
    // A current slot left pointing here would direct later notifications to a free slot instead of
    // to all programs.
    if (gDiDiv.currentSlot == slot) gDiDiv.currentSlot = DiDivNoSlot;
}

// Runs once per frame. Every time test in the poll uses the single clock reading taken here. UDP
// is read first, then connections are accepted, then the slots are served, so a program that has
// just connected can have its init packet read in the same poll.
void DiDivPoll() {
    if (!gDiDiv.active) return;
    gDiDiv.pollTime = gDiDivClock();
    uint8_t state[28];
    BuildStatePacket(state);
    if (std::memcmp(state, gDiDiv.lastState, sizeof state) != 0) {
        std::memcpy(gDiDiv.lastState, state, sizeof state);
        gDiDiv.stateCountdown = 2;
    }
    // A change sets the count to 2, which drops to 1 in the same poll, and the packet goes out in
    // the next one. Another change in between starts the count again, so several close changes are
    // sent as one packet.
    if (gDiDiv.stateCountdown > 0 && --gDiDiv.stateCountdown == 0) DiDivSend(gDiDiv.lastState, false);

    platform::SocketPoll polls[2];
    polls[0].socket = gDiDiv.udpSocket;
    polls[1].socket = gDiDiv.listenSocket;
    if (!platform::PollSockets(polls, 2) || polls[0].failed || polls[1].failed) {
        DiDivShow(true, "DiDiv - UDP :", "WSAEnumNetworkEvents failed");
        DiDivShutdown();
        return;
    }
    if (polls[0].readable) ReceiveUdp();
    if (!gDiDiv.active) return;
    if (polls[1].readable) AcceptTcp();
    for (int i = 0; i < DiDivSlotCount && gDiDiv.active; ++i)
        if (gDiDiv.slots[i].state != SlotFree) ServiceSlot(i);
    // Done after all slots were served, so that programs joining and leaving in one poll cause a
    // single broadcast.
    if (gDiDiv.prefixListChanged) {
        gDiDiv.prefixListChanged = false;
        uint8_t packet[12] = {84, 0, 0, 0};
        // One byte per slot follows the four header bytes, zero for no prefix: the prefix of slot
        // 2 is at packet[6].
        for (int i = 0; i < DiDivSlotCount; ++i) packet[4 + i] = uint8_t(gDiDiv.slots[i].prefix);
        SetOwnPrefixList(packet + 4);
        ExternalHostBroadcastImmediate(packet, sizeof packet);
    }
}

// Sends what is queued for the TCP slots without waiting. UDP slots queue nothing.
void DiDivFlushAll() {
    for (int i = 0; i < DiDivSlotCount; ++i) {
        DiDivSlot& s = gDiDiv.slots[i];
        if (s.state != SlotTcp) continue;
        // Several sends of up to 512 bytes, while each makes progress.
        for (int guard = 0; guard < 64 && s.sendBuffer.length > 0; ++guard) {
            const int before = s.sendBuffer.length;
            if (s.sendBuffer.Send(s.socket, SendErrorPrefix)) {
                DiDivShow(true, "DiDiv closed :", "%s", SlotName(i));
                DiDivCloseSlot(i);
                break;
            }
            // The socket takes no more for now; the rest stays queued for a later call.
            if (s.sendBuffer.length == before) break;
        }
    }
}

// Clears the whole packet first, so fields the caller does not fill go out as zero. A keep-alive
// becomes 4, 3, 0, 0.
void DiDivFillHeader(uint8_t* packet, int size, int type, int reqI) {
    std::memset(packet, 0, size_t(size));
    packet[0] = uint8_t(size);
    packet[1] = uint8_t(type);
    packet[2] = uint8_t(reqI);
}

// Common entry for both transports. The size tests come first, so later code can rely on packet[0]
// being the true length. Since that byte ends at 255 and sizes are multiples of 4, the largest
// packet accepted is 252 bytes.
void DiDivDispatch(int slot, int size, const uint8_t* packet, const platform::SocketAddress* sender) {
    if (slot < 0 || slot >= DiDivSlotCount || !packet) return;
    DiDivSlot& s = gDiDiv.slots[slot];
    if (size <= 0) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "DiDiv :", "received a packet with zero size");
        return;
    }
    if (size % 4 != 0) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "DiDiv :", "received a packet with invalid size");
        return;
    }
    if (size != packet[0]) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "DiDiv :", "first byte in packet does not match size");
        return;
    }
    // Tested before the state, because this is the only packet a free or waiting slot may send.
    // The state is changed before ApplyInit, which reads it.
    if (size == DiDivInitSize && packet[1] == IsIsi) {
        switch (s.state) {
            case SlotFree:
                s.state = SlotUdp;
                ApplyInit(slot, packet, sender);
                break;
            case SlotUdp:
                ++gDiDiv.counters.malformed;
                DiDivShow(true, "DiDiv - UDP :", "already received ISI");
                break;
            case SlotTcpWaiting:
                s.state = SlotTcp;
                // The buffer must be ready before ApplyInit, which may already send the version
                // through it.
                s.sendBuffer.Init();
                ApplyInit(slot, packet, sender);
                break;
            default:
                ++gDiDiv.counters.malformed;
                DiDivShow(true, "DiDiv - TCP :", "already received ISI");
                break;
        }
        return;
    }
    if (s.state != SlotUdp && s.state != SlotTcp) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "DiDiv :", "packet received before ISI packet");
        DiDivCloseSlot(slot);
        return;
    }
    if (sender && sender->address != s.address.address) {
        ++gDiDiv.counters.unauthorised;
        DiDivShow(true, "DiDiv - UDP :", "packet from unauthorised IP address");
        return;
    }
    s.lastHeard = gDiDiv.pollTime;
    DiDivHandleRequest(slot, size, packet);
}

// Sends one packet to one slot, taking its length from the first byte, so the header must be
// filled in. A fatal TCP error closes the slot, and callers have to check for that.
void GuestSend(int slot, const uint8_t* packet, bool preferUdp) {
    if (slot < 0 || slot >= DiDivSlotCount) return;
    DiDivSlot& s = gDiDiv.slots[slot];
    const bool wasOff = gDiDiv.relayOff;
    gDiDiv.relayOff = true;
    const int length = packet[0];
    // A TCP program that gave a UDP port gets packets marked preferUdp as datagrams. Connected
    // from port 50000 with UDP port 30000, it receives them on 30000. A UDP slot without such a
    // port is answered on the port it sent from.
    if (s.state == SlotUdp || (s.state == SlotTcp && s.udpPort && preferUdp)) {
        platform::SocketAddress to = s.address;
        if (s.udpPort) to.port = s.udpPort;
        platform::SendDatagram(gDiDiv.udpSocket, packet, size_t(length), to);  // a lost datagram is not an error
    } else if (s.state == SlotTcp) {
        const int tag = GetSendTag();
        SetSendTag(IsBtn);  // counted as remote-control traffic
        const int fatal = s.sendBuffer.Append(packet, length, false, SendErrorPrefix);
        gNet->sendTag = tag;
        if (fatal) {
            DiDivShow(true, "DiDiv closed :", "%s", SlotName(slot));
            DiDivCloseSlot(slot);
        }
    } else {
        DiDivShow(true, "GuestSend :", "wrong mode");
    }
    gDiDiv.relayOff = wasOff;
}

// The current slot decides who receives: one program while a slot is set, otherwise all that have
// sent their init packet. A packet for one must carry a ReqI unless allowReqIZero is set, and a
// packet for all must not.
void DiDivSend(const uint8_t* packet, bool preferUdp) {
    if (!gDiDiv.active) return;
    if (gDiDiv.currentSlot != DiDivNoSlot) {
        if (!packet[2] && !gDiDiv.allowReqIZero) {
            DiDivShow(true, "DiDiv :", "sending to one but ReqI is not set");
            return;
        }
        GuestSend(gDiDiv.currentSlot, packet, preferUdp);
        return;
    }
    if (packet[2]) {
        DiDivShow(true, "DiDiv :", "sending to all but ReqI is set");
        return;
    }
    for (int i = 0; i < DiDivSlotCount; ++i)
        if (gDiDiv.slots[i].state == SlotUdp || gDiDiv.slots[i].state == SlotTcp) GuestSend(i, packet, preferUdp);
}

void DiDivSendToSlot(const uint8_t* packet, int slot, bool preferUdp) {
    if (slot < 0 || slot >= DiDivSlotCount) return;
    const int state = gDiDiv.slots[slot].state;
    if (state != SlotUdp && state != SlotTcp) return;
    // The former receiver is put back afterwards, so this can be called while another slot is
    // being answered.
    const int previous = gDiDiv.currentSlot;
    gDiDiv.currentSlot = slot;
    DiDivSend(packet, preferUdp);
    gDiDiv.currentSlot = previous;
}

void DiDivSendToSlotUnsolicited(const uint8_t* packet, int slot, bool preferUdp) {
    const bool allowed = gDiDiv.allowReqIZero;
    gDiDiv.allowReqIZero = true;
    DiDivSendToSlot(packet, slot, preferUdp);
    gDiDiv.allowReqIZero = allowed;
}

// Returns the lowest matching slot if several programs chose the same character. Zero means no
// prefix and never matches, otherwise it would find every program without one.
int DiDivSlotWithPrefix(char c) {
    if (!c || !gDiDiv.active) return -1;
    for (int i = 0; i < DiDivSlotCount; ++i) {
        const DiDivSlot& s = gDiDiv.slots[i];
        if ((s.state == SlotUdp || s.state == SlotTcp) && s.prefix == c) return i;
    }
    return -1;
}

bool DiDivIsPrefixChar(char c) {
    if (!c) return false;
    // A guest asks for the prefixes of the host's programs, not for those connected to itself.
    if (ExternalIsLiveGuest()) return ExternalHostPrefixChar(c);
    return DiDivSlotWithPrefix(c) >= 0;
}

// Counts and reports the refusal itself; a caller that gets true only has to drop the request.
bool DiDivMissingReqI(int slot, const uint8_t* packet, const char* name) {
    if (packet[2]) return false;
    ++gDiDiv.counters.malformed;
    DiDivShow(true, "DiDiv :", "%s with no ReqI - %s", name, SlotName(slot));
    return true;
}
