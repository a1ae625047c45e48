/*
 * Passes the calls of start-up, the frame loop and shut-down on to the free functions of the
 * network code, through virtual methods that an installed object may override. Network() chooses
 * between the installed object and the default at each call, so a reference kept across an install
 * still leads to the earlier object.
 */
#include "net/network_subsystem.h"

#include <cstdio>

#include "net/connection_table.h"
#include "net/downloads.h"
#include "net/immediate_packets.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_ring.h"

namespace {
constexpr int SystemMessageTextSize = 128;  // the text field BeginSystemMessage hands out
NetworkSubsystem* gNetworkSubsystem = nullptr;  // installed by the online services for the run
NetworkSubsystem gDefaultNetwork;              // holds no state of its own
}

int NetworkSubsystem::ClockNudge() { return gNet->clock.nudge; }
// The leading :: is needed, since the bare name would find this method again and recurse without
// end.
bool NetworkSubsystem::IsLiveMultiplayerHost() { return ::IsLiveMultiplayerHost(); }
void NetworkSubsystem::FreePacketRing() { ::FreePacketRing(); }
void NetworkSubsystem::SendPlayerControlFlags() {
    if (gNetServices.sendPlayerControlFlags) gNetServices.sendPlayerControlFlags();
}

void NetworkSubsystem::SendSystemMessage(const char* text) {
    char* field = BeginSystemMessage(0);
    // Text over 127 characters is cut to fit, and the "%s" keeps percent signs in it literal.
    std::snprintf(field, SystemMessageTextSize, "%s", text);
    ::SendSystemMessage();
}

void NetworkSubsystem::InitDownloadLocks() {
    ::InitDownloadLocks();
    ApplyDownloadSettings();
}
void NetworkSubsystem::ShutDownDownloads() { ::ShutDownDownloads(); }
void NetworkSubsystem::FinishDownload() { ::FinishDownload(); }

void InstallNetworkSubsystem(NetworkSubsystem* services) { gNetworkSubsystem = services; }
NetworkSubsystem& Network() { return gNetworkSubsystem ? *gNetworkSubsystem : gDefaultNetwork; }
