// Fuzz targets of the network readers: a bundle from a guest, and the stream messages a guest gets from its host.
#include <cstring>
#include <memory>

#include "fuzz_targets.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/packet_table.h"

namespace {

int AcceptGamePacket(const uint8_t*, int, int) { return 0; }
void AcceptImmediatePacket(const uint8_t*, int, int) {}

// A host (or, with host false, a guest) with two guests connected.
std::unique_ptr<NetState> Session(bool host) {
    auto state = std::make_unique<NetState>();
    gNet = state.get();
    ResetNetServices();
    gNetServices.applyGamePacket = AcceptGamePacket;
    gNetServices.applyImmediatePacket = AcceptImmediatePacket;
    ResetMultiplayerState(1, 0);
    for (const char* name : {"alpha", "beta"}) {
        Connection& c = gNet->connections[gNet->connectionCount];
        c = Connection{};
        c.id = uint8_t(gNet->connectionCount);
        std::strncpy(c.name, name, sizeof c.name - 1);
        ++gNet->connectionCount;
    }
    if (!host) {
        gNet->hostFlag = 0;
        gNet->ownIndex = 2;
        gNet->frameDelay = FrameDelayTicks;
    }
    return state;
}

void EndSession() {
    ResetNetState();
    ResetNetServices();
    gNet = nullptr;
}

}  // namespace

void FuzzPacketBundle(const uint8_t* data, size_t size) {
    if (size > 4096) return;
    auto state = Session(true);
    if (ValidateBundle(1, 1, int(size), data) == 0) DispatchBundle(1, int(size), data);
    EndSession();
}

// Messages framed as [length byte][message]; they reach the guest as its host's stream would deliver them in one
// frame, and the guest then applies the frames they made.
void FuzzStreamMessages(const uint8_t* data, size_t size) {
    auto state = Session(false);
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        if (length == 0 || length > size - at) break;
        ReceiveMessage(0, int(length), data + at);
        at += length;
    }
    for (int i = 0; i < 100000 && HasReceivedFrames(); ++i) RunNetFrame();
    EndSession();
}
