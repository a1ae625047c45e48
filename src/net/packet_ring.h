// Stream messages from clients and the received-frame ring.
// A frame in the ring is zero or more relayed parts [255][connection id][n][n bytes] and one closing part
// [n][n bytes] (n < 255, 0 for an empty frame). Frames are taken out in order by RunNetFrame.
#pragma once

#include <cstdint>

void ReceiveMessage(int connectionIndex, int length, const uint8_t* message);

void PushLocalFrame(const uint8_t* packets, int n);
void PushEmptyFrame();
void PushRelayedPackets(const uint8_t* packets, int n, int connectionId);
void WriteRingByte(uint8_t byte);
uint8_t ReadRingByte();
void ProcessReceivedFrame();
bool HasReceivedFrames();
void RunNetFrame();
uint32_t RingSize();

void AppendToBundleStash(const uint8_t* bytes, int n);
void FreeBundleStash();
void FreePacketRing();
void ApplyLagMessage(const uint8_t* codes, int n);
