// The race's side of votes and race control: whether votes are settled, the vote state packet, stopping votes,
// and the start countdown that keeps late joiners out.
#pragma once

#include <cstddef>
#include <cstdint>

// False while a decided vote waits with less than 2 s (200 steps) left: cars send no positions then.
bool IsVoteSettled();
// A decided vote waits, or a connection has voted.
bool HasVotes();
// A decided vote is cancelled by race control action 8, a running kick or ban vote is ended; true when either was.
bool StopVotes();
// In a live multiplayer race (not qualifying or practice, no layout route, no replay), within 12 s of the start
// signal: "<text> (<seconds left>)" into out and true; otherwise false.
bool FormatStartCountdown(const char* text, char* out, size_t size);

// The race's human player of this machine's connection (with or without a car); -1 none.
int OwnHumanPlayer();
// The user's request to join the running race: refused with its notice while the own player has a car, the
// start is blocked, a false start waits, the race is full or starting; else the request goes to the host (true).
bool JoinRace();
// The own player leaves the race for the spectators (race control 7); false without an own player.
bool JoinSpectators();
// Queues the vote state (type 85): in a live race the decided vote, its seconds left and who voted, otherwise who
// is ready. The host sends it when a guest has its start information.
void SendVoteState();

// The host's votes from its commands: end the race, restart, qualify (race control 0, 1, 2).
void HostVoteEndRace();
void HostVoteRestart();
void HostVoteQualify();
// The session keys' votes and actions (VoteAction of race/session_keys.h): join the running race (refused
// while the start is blocked, a false start waits, the race is full or starting), leave for the garage or the
// spectators, and the end, restart and qualify votes (a guest votes at most once in 4 s).
void SessionVoteAction(int action);
// A layout whose route sets its own start: true while any car of the race lies within 6 m of that start point
// (in the horizontal plane), where a joining car would be put.
bool IsStartBlocked();
constexpr unsigned GuestVoteSpacingMs = 4000;
