// Immediate packets (handled at once, outside the frame order) and the host's system messages.
#pragma once

#include <cstdint>

void SendImmediateToHost(const uint8_t* packet, int length);
void HostSendImmediate(const uint8_t* packet, int length, int connectionId);
void HostBroadcastImmediate(const uint8_t* packet, int length);
// Keeps an immediate packet that this machine handled or sent in the multiplayer replay being recorded, at the
// current network frame, from the connection at senderIndex.
void RecordImmediateForReplay(const uint8_t* packet, int length, int senderIndex);
// The host's own chat line (shown by the caller): to every guest, and into the multiplayer replay being recorded.
void HostSendChat(const uint8_t* packet, int length);

char* BeginSystemMessage(int sound);  // the 128-byte text field to write into
void SetSystemMessageLength();
void SendSystemMessageTo(int client);
void SendSystemMessage();
int SystemMessageLengthFor(int textLength);
void SendHostLimits(int carsMax, int maxGuests, uint32_t allowedCars);
