/*
 * Points the physics' packet queue and the message sink at one shared log, which each install
 * empties first.
 */
#include "support/rigid_fixtures.h"

#include "core/message_sink.h"

PacketLog gTestPacketLog;

void InstallRecordingHooks() {
    gTestPacketLog = {};
    gPhysicsServices.queueGamePacket = [](const uint8_t* packet, int length) {
        gTestPacketLog.packets.emplace_back(packet, packet + length);
    };
    gMessageSink = [](MessageKind, const char* text) { gTestPacketLog.errors.emplace_back(text); };
}
