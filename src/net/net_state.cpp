/*
 * Holds the program's own network record; a reset closes its sockets before defaults overwrite
 * their handles.
 */
#include "net/net_state.h"

namespace {
NetState gProgramNet;
}

NetState* gNet = &gProgramNet;

void ResetNetState() {
    NetState& n = *gNet;
    for (NetClient& c : n.clients) platform::CloseSocket(c.socket);
    platform::CloseSocket(n.listenSocket);
    platform::CloseSocket(n.udpSocket);
    n = NetState{};
}
