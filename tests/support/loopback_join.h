// A host and two guests of one process joined over real TCP sockets on 127.0.0.1, as a guest's join and the
// host's admission would leave them; shared by the packet loop's and the multiplayer replay's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "net/connection_table.h"
#include "net/net_clock.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "platform/net/socket.h"

// The running instance's session clock starts at `clock` in multiplayer mode.
inline void StartLoopbackClock(uint32_t clock) {
    gNet->gameClock = clock;
    gNet->msClock = clock;
    gNet->clock.initTime = clock;
    gNet->frameDelay = FrameDelayTicks;
    SetMultiplayerMode(true);
}

// One 10 ms tick of the running instance's network, as the game frame runs it: the clocks, the network time, the
// multiplayer update (which reads and sends), then every frame that is due.
inline void TickLoopbackNetwork() {
    gNet->gameClock += 10;
    gNet->msClock += 10;
    gNet->frameMs = 10;
    UpdateNetTime();
    UpdateMultiplayer();
    while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames())
        RunNetFrame();
}

// Machine: one instance's network record with Use() (makes it the running one) and ->. Ends with the second
// guest's record in use; check HasFatalFailure() after it. The second guest's clock runs 2 ticks behind.
template <class Machine>
void JoinLoopbackSession(Machine& host, Machine (&guests)[2], uint32_t startClock) {
    host.Use();
    ResetMultiplayerState(1, 0);
    std::strcpy(gNet->connections[0].name, "Host");
    std::strcpy(gNet->gameAddress, "127.0.0.1");
    std::strcpy(gNet->gamePort, "0");
    ASSERT_TRUE(InitNetwork(true));
    platform::SocketAddress bound;
    ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &bound));
    StartLoopbackClock(startClock);
    const char* names[2] = {"Anna", "Bert"};
    for (int g = 0; g < 2; ++g) {
        guests[g].Use();
        ASSERT_TRUE(InitNetwork(false));
        const int s = platform::ConnectTcp(platform::LoopbackAddress(), bound.port);
        ASSERT_GE(s, 0);
        NetClient& hostRecord = gNet->clients[0];
        hostRecord.socket = s;
        hostRecord.active = 1;
        hostRecord.connectionIndex = 0;
        hostRecord.sendBuffer.Init();
        gNet->clientCount = 1;
        // The host accepts the pending joiner and admits it as its next connection.
        host.Use();
        for (int i = 0; i < 100 && gNet->joinerCount == 0; ++i) PollClients(ReceiveMessage);
        ASSERT_EQ(gNet->joinerCount, 1);
        NetClient& joiner = gNet->clients[MaxNetClients - 1];
        NetClient& admitted = gNet->clients[gNet->clientCount];
        admitted = joiner;
        joiner = NetClient{};
        gNet->joinerCount = 0;
        admitted.connectionIndex = uint8_t(gNet->connectionCount);
        admitted.active = 1;
        admitted.sendBuffer.Init();
        ++gNet->clientCount;
        Connection& c = gNet->connections[gNet->connectionCount++];
        c.id = uint8_t(AllocateUniqueId());
        std::strcpy(c.name, names[g]);
    }
    // Every guest starts with the host's table and clock, as its start information would give it.
    for (int g = 0; g < 2; ++g) {
        guests[g].Use();
        ResetMultiplayerState(host->connectionCount, g + 1);
        for (int i = 0; i < host->connectionCount; ++i) gNet->connections[i] = host->connections[i];
        StartLoopbackClock(startClock + uint32_t(g) * 20);
    }
}
