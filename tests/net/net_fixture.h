// Shared set-up for the network tests: a fresh network record per instance, recorded messages and a recording
// game packet handler that notes (instance, local frame, sender index, bytes) for every packet applied.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"

struct AppliedPacket {
    NetState* instance;
    uint32_t frame;
    int sender;
    std::vector<uint8_t> bytes;
    bool operator==(const AppliedPacket& o) const { return frame == o.frame && sender == o.sender && bytes == o.bytes; }
};

inline std::vector<std::string> gShownMessages;
inline std::vector<AppliedPacket> gAppliedPackets;
inline std::vector<AppliedPacket> gImmediatePackets;

inline void RecordMessage(MessageKind, const char* text) { gShownMessages.emplace_back(text); }

inline int RecordGamePacket(const uint8_t* packet, int sender, int length) {
    // Frames count from 1: the frame being applied is the local frame counter plus one.
    gAppliedPackets.push_back({gNet, gNet->localFrameCount + 1, sender, std::vector<uint8_t>(packet, packet + length)});
    // The leave packet removes its connection in frame order, as the game handler does.
    if (packet[0] == 63) {
        const int index = FindConnectionIndexById(packet[1]);
        if (index) ApplyLeaveReason(index, packet[2]);
    }
    return 0;
}

inline void RecordImmediatePacket(const uint8_t* packet, int sender, int length) {
    gImmediatePackets.push_back({gNet, gNet->localFrameCount, sender, std::vector<uint8_t>(packet, packet + length)});
}

inline bool ShownContains(const std::string& part) {
    for (const auto& m : gShownMessages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

inline std::vector<AppliedPacket> AppliedBy(NetState* instance) {
    std::vector<AppliedPacket> out;
    for (const auto& p : gAppliedPackets)
        if (p.instance == instance) out.push_back(p);
    return out;
}

// One program instance's network record; Use() makes it the running one.
struct NetInstance {
    std::unique_ptr<NetState> state = std::make_unique<NetState>();
    void Use() const { gNet = state.get(); }
    NetState* operator->() const { return state.get(); }
    ~NetInstance() {
        NetState* before = gNet;
        gNet = state.get();
        ResetNetState();
        gNet = before == state.get() ? nullptr : before;
    }
};

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gNet;
        ResetNetServices();
        gShownMessages.clear();
        gAppliedPackets.clear();
        gImmediatePackets.clear();
        gMessageSink = RecordMessage;
        gNetServices.applyGamePacket = RecordGamePacket;
        gNetServices.applyImmediatePacket = RecordImmediatePacket;
        main_.Use();
        ResetMultiplayerState(1, 0);
    }
    void TearDown() override {
        main_.Use();
        ResetNetState();
        ResetNetServices();
        gMessageSink = nullptr;
        gNet = saved_;
    }
    // Adds guest connections with ids 1.. and the given names.
    void AddGuests(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            Connection& c = gNet->connections[gNet->connectionCount];
            c = Connection{};
            c.id = uint8_t(gNet->connectionCount);
            std::strncpy(c.name, name, sizeof c.name - 1);
            ++gNet->connectionCount;
        }
    }

    NetInstance main_;

private:
    NetState* saved_ = nullptr;
};
