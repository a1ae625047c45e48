// Kick and ban votes (immediate packets 21 and 37), kicking and banning users by name, and the session's ban
// list. The host keeps the one vote record and tells the guests; a guest shows the host's record.
#pragma once

#include <cstdint>

#include "net/ban_list.h"

constexpr int VoteRecordSize = 56;
constexpr int32_t VoteTimeMs = 16000;
enum VoteKind : uint8_t { VoteNone = 0, VoteKick = 1, VoteBan = 2 };

void ResetVoteRecord();
// Immediate packet 21: on the host a vote from the sender (start or support); on a guest the host's word that
// the vote ended (completed by the connection whose id is byte 3, or cancelled).
void HandleKickVotePacket(const uint8_t* packet, int senderIndex);
// Immediate packet 37 on a guest: the host's vote record.
void ApplyVoteRecordPacket(const uint8_t* packet);
int VotesNeeded(int connectionCount);  // min((count + 1) / 2, 8)
void ShowKickVote();
// Carries out the running vote (the last supporter at index) and tells the guests.
void CompleteKickVote(int index);
// Ends a running kick or ban vote ("Vote cancelled" to everybody on a live host); always clears the record.
void EndVote();
void EndKickVoteAgainst(int connectionId);
// The user's key to agree with the running vote.
void SupportKickVote();
// The host's wrong-way action against a guest connection (index): kicked, or banned for 12 hours by its user
// name. The host's own connection and indexes outside the table are left alone.
void KickForWrongWay(int index, bool ban);
// The host's network step: a vote whose time ran out ends.
void StepKickVote(uint32_t frameMs);

// The host's kicks and bans by user name (a connection without a user name goes by its player name). Kind 0
// kicks, 1 bans for days (0: 12 hours) in the ban list file. False when no guest has that name (a ban is still
// kept).
bool BanUser(const char* name, int kind, int days);
bool IsUserBanned(const char* name);  // the ban list file names the user
