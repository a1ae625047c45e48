// Fuzz target of the game's readers of master messages: the input is a stream of [length][payload] messages as
// the master connection delivers them, given to the game list's handler (in list mode, then in meeting mode) and
// to a live host's handler with two guests.
#include <cstring>

#include "fuzz_targets.h"
#include "net/connection_table.h"
#include "net/game_list.h"
#include "net/master_link.h"
#include "net/net_services.h"
#include "net/net_state.h"

namespace {

const char* FuzzKnownName(uint32_t id) {
    return id % 3 == 0 ? "Known" : nullptr;
}

template <typename Handler>
void ForEachMessage(const uint8_t* data, size_t size, Handler handler) {
    size_t at = 0;
    while (at < size) {
        const size_t n = data[at];
        if (n == 0 || at + 1 + n > size) return;
        handler(int(n), data + at + 1);
        at += 1 + n;
    }
}

}  // namespace

void FuzzMasterGameMessages(const uint8_t* data, size_t size) {
    if (size > 16384) return;
    for (int mode = 0; mode < 2; ++mode) {
        GameListSession session;
        session.meetingMode = mode;
        session.context.knownName = FuzzKnownName;
        HostLists shown;
        shown.shown.push_back(HostListEntry{});
        shown.shown[0].replyState = 4;
        session.shownHosts = &shown;
        ForEachMessage(data, size, [&](int n, const uint8_t* p) {
            if (session.closeScreen) {  // the screen would close; the next session starts afresh
                session = GameListSession{};
                session.meetingMode = mode;
                session.context.knownName = FuzzKnownName;
                session.shownHosts = &shown;
            }
            HandleGameListMasterMessage(session, n, p);
            session.outgoing.clear();
        });
    }
    static NetState* state = new NetState();
    NetState* saved = gNet;
    gNet = state;
    ResetNetServices();
    ResetMultiplayerState(1, 0);
    gNet->connectionCount = 3;
    gNet->connections[1].masterId = 5;
    gNet->connections[2].masterId = 0xFFFFFFFFu;
    gMaster.hostMasterId = 7;
    ForEachMessage(data, size, [](int n, const uint8_t* p) { HandleMasterPacketHost(n, p); });
    ResetNetState();
    gNet = saved;
}
