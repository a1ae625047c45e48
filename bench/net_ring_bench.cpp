// Throughput of the received-frame ring: frames of game packets pushed and taken out again.
#include <benchmark/benchmark.h>

#include <memory>

#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"

// Drives the networking code on a private NetState that stands in for the global gNet until the
// bench ends. One bench pushes ready-made frames, the other queues and sends packets; both run
// received frames until none remain, so no iteration inherits a backlog.
static void BM_RingFrameRoundTrip(benchmark::State& state) {
    auto net = std::make_unique<NetState>();
    NetState* saved = gNet;
    gNet = net.get();
    ResetNetServices();
    ResetMultiplayerState(1, 0);
    uint8_t packets[200];
    for (int i = 0; i < 200; i += 5) {
        // Fills 40 five-byte records; i reaches 195, so it still fits the byte that tells them
        // apart.
        packets[i] = 4;
        packets[i + 1] = 30;
        packets[i + 2] = uint8_t(i);
        packets[i + 3] = 0;
        packets[i + 4] = 0;
    }
    const int framesPerRound = int(state.range(0));
    for (auto _ : state) {
        for (int f = 0; f < framesPerRound; ++f) PushLocalFrame(packets, 200);
        while (HasReceivedFrames()) RunNetFrame();
    }
    // Counts 201 bytes per 200-byte frame: 64 frames make 12864 per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * framesPerRound * 201);
    ResetNetState();
    gNet = saved;
}
BENCHMARK(BM_RingFrameRoundTrip)->Arg(1)->Arg(64);

static void BM_QueueAndSendBundle(benchmark::State& state) {
    auto net = std::make_unique<NetState>();
    NetState* saved = gNet;
    gNet = net.get();
    ResetNetServices();
    ResetMultiplayerState(1, 0);
    const uint8_t packet[4] = {30, 1, 0, 0};
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) QueueGamePacket(packet, 4);
        // Moves the time on by one so that no two bundles go out at the same netTime.
        ++gNet->netTime;
        SendBundle();
        while (HasReceivedFrames()) RunNetFrame();
    }
    ResetNetState();
    // Must happen before net frees its state on return, or gNet would dangle.
    gNet = saved;
}
BENCHMARK(BM_QueueAndSendBundle);
