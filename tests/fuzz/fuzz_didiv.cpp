// Fuzz target of the remote-control interface: a stream of packets from one TCP and one UDP program, each cut by
// its size byte as the TCP reader cuts it, dispatched to the program's slot (the first byte of the input picks
// which slot gets which packet).
#include <cstring>

#include "external/didiv.h"
#include "external/external_services.h"
#include "external/external_install.h"
#include "fuzz_targets.h"

void FuzzDiDivDispatch(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return;
    ResetExternal();
    gExternalServices.show = [](const char*, bool) {};
    gExternalServices.keyPress = [](int, bool, bool) {};
    gExternalServices.runCommand = [](const char*, CommandSource) {};  // no command of a fuzzed text runs
    gDiDiv.active = true;  // no sockets: what is sent goes nowhere
    DiDivSlot& tcp = gDiDiv.slots[0];
    tcp.state = SlotTcp;
    tcp.sendBuffer.Init();
    std::strcpy(tcp.name, "tcp");
    DiDivSlot& udp = gDiDiv.slots[1];
    udp.state = SlotUdp;
    udp.address = {0x7F000001, 4000};
    std::strcpy(udp.name, "udp");
    const uint8_t choice = data[0];
    size_t at = 1;
    for (int k = 0; at < size; ++k) {
        const int n = data[at];
        if (n == 0 || at + n > size) break;
        const int slot = (choice >> (k % 8)) & 1;
        const platform::SocketAddress sender = gDiDiv.slots[slot].address;
        DiDivDispatch(slot, n, data + at, slot == 1 ? &sender : nullptr);
        at += size_t(n);
    }
    ResetExternal();
}
