// Two answered hosts in the game list's kept lists.
#include "answered_hosts.h"

#include <cstring>

#include "net/game_list.h"
#include "screens/game_list_screen.h"

// Replaces the game list's hosts with Alpha at ping 20 and Bravo at 40, adding each to the replies
// and to the sorted list. Clearing first means that repeated calls still leave just these two
// hosts.
void TwoAnsweredHosts() {
    ClearGameListHosts();
    HostLists& lists = GameListHosts();
    for (const char* name : {"Alpha", "Bravo"}) {
        HostListEntry host;
        std::strcpy(host.name, name);
        std::strcpy(host.versionText, "E");
        std::strcpy(host.trackText, "^LHA National");
        host.replyState = 4;
        host.ping = uint16_t(name[0] == 'A' ? 20 : 40);
        host.masterFlags = 8;
        host.cars = 0x7;
        host.maxConnections = 8, host.connections = 2, host.maxCars = 12, host.carsInRace = 3;
        lists.replies.push_back(host);
        InsertHostSorted(lists, host, 2);
    }
}
