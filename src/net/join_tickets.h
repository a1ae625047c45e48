// The join tickets a host keeps from the master's join requests: a guest that joins by name presents its ticket in
// its handshake, and the host takes the ticket's id as the guest's master id and its user name as the guest's.
#pragma once

#include <cstdint>

constexpr int JoinTicketCount = 8;  // the oldest drops out when a ninth arrives

struct JoinTicket {
    char userName[24] = {};
    uint32_t ticketId = 0;
    uint16_t check1 = 0, check2 = 0;
};
extern JoinTicket gJoinTickets[JoinTicketCount];  // newest last

// The master's 32-byte join request: 1 when the user is banned here, 2 when the host is full, else the request
// is kept as the newest ticket and 0.
int HandleJoinRequest(const uint8_t request[32]);
// The kept ticket whose id (not 0) and both check words match, or none.
JoinTicket* FindJoinTicket(uint32_t ticketId, uint16_t check1, uint16_t check2);
void ClearJoinTicket(JoinTicket& ticket);
void ResetJoinTickets();
