#include "net/network_services.h"

#include <cstdio>

#include "net/connection_table.h"
#include "net/immediate_packets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"

namespace {
constexpr int SystemMessageTextSize = 128;  // the text field BeginSystemMessage hands out
NetworkServices* gNetworkServices = nullptr;  // installed by the online services for the run
NetworkServices gDefaultNetwork;              // holds no state of its own
}

int NetworkServices::ClockNudge() { return gNet->clock.nudge; }
bool NetworkServices::IsLiveMultiplayerHost() { return ::IsLiveMultiplayerHost(); }
void NetworkServices::FreePacketRing() { ::FreePacketRing(); }

void NetworkServices::SendSystemMessage(const char* text) {
    char* field = BeginSystemMessage(0);
    std::snprintf(field, SystemMessageTextSize, "%s", text);
    ::SendSystemMessage();
}

void InstallNetworkServices(NetworkServices* services) { gNetworkServices = services; }
NetworkServices& Network() { return gNetworkServices ? *gNetworkServices : gDefaultNetwork; }
