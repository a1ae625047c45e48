// Join tickets from the master server.
#include "net/join_tickets.h"

#include <cstring>

#include "core/config_keys.h"
#include "net/kick_votes.h"
#include "net/net_state.h"

// Holds the newest join requests in a fixed array that shifts down one place for each accepted
// request, so the last element is the newest and free entries have id 0. A request is kept only
// after the ban and capacity checks pass. A lookup returns a pointer into the array, which stays
// on its ticket only until the next accepted request shifts the entries.
JoinTicket gJoinTickets[JoinTicketCount];

int HandleJoinRequest(const uint8_t request[32]) {
    JoinTicket ticket;
    // The ticket starts zeroed, so byte 23 stays 0 and ends the name.
    std::memcpy(ticket.userName, request, 23);  // a name that fills its 24 bytes is cut to 23 characters
    ticket.ticketId = uint32_t(request[24]) | uint32_t(request[25]) << 8 | uint32_t(request[26]) << 16 |
                      uint32_t(request[27]) << 24;
    ticket.check1 = uint16_t(request[28] | request[29] << 8);
    ticket.check2 = uint16_t(request[30] | request[31] << 8);
    if (IsUserBanned(ticket.userName)) return 1;
    if (gNet->connectionCount >= gConfig.maxConns) return 2;
    std::memmove(gJoinTickets, gJoinTickets + 1, sizeof(JoinTicket) * (JoinTicketCount - 1));
    gJoinTickets[JoinTicketCount - 1] = ticket;
    return 0;
}

JoinTicket* FindJoinTicket(uint32_t ticketId, uint16_t check1, uint16_t check2) {
    // Free entries have id 0 and zero check words, so without this test an all-zero request would
    // match one of them.
    if (ticketId == 0) return nullptr;
    for (JoinTicket& t : gJoinTickets)
        if (t.ticketId == ticketId && t.check1 == check1 && t.check2 == check2) return &t;
    return nullptr;
}

void ClearJoinTicket(JoinTicket& ticket) {
    ticket = JoinTicket{};
}

void ResetJoinTickets() {
    for (JoinTicket& t : gJoinTickets) t = JoinTicket{};
}
