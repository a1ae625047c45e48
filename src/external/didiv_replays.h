// A program's replay requests: the replay that plays sought to a time, or another one opened and then sought;
// the reply goes to the asking program once the replay got there or could not.
#pragma once

#include <cstdint>

#include "external/external_services.h"

// The waiting reply of a replay request (slot DiDivSlotCount: none).
extern ExternalPendingReply gExternalPendingReplay;

// The 80-byte replay reply describing the replay that plays (kind, paused, time and length in ms, name), with the
// error; error 4 when none plays and no other error is given.
void DiDivFillReplayReply(uint8_t reply[80], int reqI, int error);
// The request (checked for its fields by the caller): the error, or 0 when the reply follows.
int DiDivReplayRequest(const uint8_t* request);
// Each frame: a replay opened for a program has started (then it is sought) or has failed.
void DiDivReplayFrame();
// The seek asked for by a program ended with this error: the waiting reply goes.
void DiDivReplaySeekFinished(int error);
void ResetDiDivReplays();
