// A program's replay requests (IS_RIP): seeks in the replay that plays, other replays opened through the entry
// screen, and the reply once the replay got there.
#include "external/didiv_replays.h"

#include <cstdio>
#include <cstring>

#include "commands/local_commands.h"
#include "core/byte_fields.h"
#include "core/instance_handoff.h"
#include "external/didiv.h"
#include "race/mpr_replay.h"
#include "race/replay_control.h"
#include "race/replay_files.h"
#include "race/spr_replay.h"

ExternalPendingReply gExternalPendingReplay;

namespace {

constexpr int ErrorCannotOpen = 3, ErrorNoReplay = 4, ErrorBeyondEnd = 8;

// A replay asked to open, waiting for it to start.
struct OpenWait {
    bool active = false;
    int kind = 0;
    bool paused = false;
    uint32_t timeMs = 0;
    char name[64] = {};
};
OpenWait gOpenWait;

bool CanOpenReplayNow() { return gHandOffServices.canAcceptOpenRequest && gHandOffServices.canAcceptOpenRequest(); }

void Answer(int error) {
    const ExternalPendingReply pending = gExternalPendingReplay;
    gExternalPendingReplay = ExternalPendingReply();
    if (pending.slot >= DiDivSlotCount) return;
    uint8_t reply[80];
    DiDivFillReplayReply(reply, pending.reqI, error);
    DiDivSendToSlot(reply, pending.slot);
}

// Seeks the replay that plays; the answer now when it is already there or cannot seek, else after the seek.
int Seek(uint32_t timeMs, bool paused) {
    const int result = SeekPlayingReplay(timeMs, paused);
    if (result == 1) Answer(0);
    return result == 1 ? 0 : result;
}

bool IsPlaying(const char* name, int kind) {
    PlayingReplay now;
    return DescribePlayingReplay(now) && now.kind == kind && std::strcmp(now.name, name) == 0;
}

}  // namespace

void ResetDiDivReplays() {
    gExternalPendingReplay = ExternalPendingReply();
    gOpenWait = OpenWait{};
}

void DiDivFillReplayReply(uint8_t reply[80], int reqI, int error) {
    std::memset(reply, 0, 80);
    DiDivFillHeader(reply, 80, IsRip, reqI);
    PlayingReplay now;
    if (!DescribePlayingReplay(now)) {
        reply[3] = uint8_t(error ? error : ErrorNoReplay);
        return;
    }
    reply[3] = uint8_t(error);
    reply[4] = uint8_t(now.kind);
    reply[5] = now.paused ? 1 : 0;
    PutU32(reply + 8, now.timeMs);
    PutU32(reply + 12, now.lengthMs);
    std::snprintf(reinterpret_cast<char*>(reply + 16), 64, "%s", now.name);
}

int DiDivReplayRequest(const uint8_t* p) {
    const int kind = p[4];
    const bool paused = p[5] != 0;
    const uint32_t timeMs = GetU32(p + 8);
    const char* name = reinterpret_cast<const char*>(p + 16);
    PlayingReplay now;
    const bool playing = DescribePlayingReplay(now);
    if (playing && (!name[0] || (now.kind == kind && std::strcmp(now.name, name) == 0))) {
        if (timeMs > now.lengthMs) return ErrorBeyondEnd;
        return Seek(timeMs, paused);
    }
    if (!name[0]) return ErrorNoReplay;
    if (!CanOpenReplayNow() || !gLocalCommandServices.requestReplay || gOpenWait.active) return ErrorCannotOpen;
    ReplayInfo info{};
    const int status = kind ? ReadMPRInfo(name, info) : ReadSPRInfo(name, info, true);
    if (status != ReplayInfoOk) return status;
    if (timeMs / 10u > info.length) return ErrorBeyondEnd;
    gOpenWait.active = true;
    gOpenWait.kind = kind;
    gOpenWait.paused = paused;
    gOpenWait.timeMs = timeMs;
    std::snprintf(gOpenWait.name, sizeof gOpenWait.name, "%s", name);
    gLocalCommandServices.requestReplay(name, kind ? 2 : 1);
    return 0;
}

void DiDivReplayFrame() {
    if (!gOpenWait.active) return;
    if (IsPlaying(gOpenWait.name, gOpenWait.kind)) {
        gOpenWait.active = false;
        const int error = Seek(gOpenWait.timeMs, gOpenWait.paused);
        if (error) Answer(error);
    } else if (CanOpenReplayNow()) {
        // The entry screen is idle again without the replay: it could not be played (its message says why).
        gOpenWait.active = false;
        Answer(ErrorCannotOpen);
    }
}

void DiDivReplaySeekFinished(int error) { Answer(error); }
