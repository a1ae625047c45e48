// The external interfaces' view of the rest of the program.
#include "external/external_services.h"

#include "commands/commands_install.h"
#include "external/didiv.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "net/immediate_packets.h"
#include "net/net_state.h"
#include "race/race_services.h"

ExternalServices gExternalServices;

void ResetExternalServices() { gExternalServices = ExternalServices(); }

void ExternalShow(const char* text, bool error) {
    if (gExternalServices.show)
        gExternalServices.show(text, error);
    else
        ::ShowMessage(text, error ? ColourError : ColourNotice);
}

void ExternalRunCommand(const char* line, CommandSource source) {
    if (gExternalServices.runCommand)
        gExternalServices.runCommand(line, source);
    else
        ExecuteCommandLine(line, false, source);  // the program's one interpreter
}

bool ExternalIsLiveGuest() { return Net().IsMultiplayer() && !Net().IsHost() && !Net().IsMprPlayback(); }
bool ExternalIsLiveHost() { return Net().IsLiveMultiplayerHost(); }

// The host's list as its immediate packet 84 left it in the network settings (cleared with a new start frame).
bool ExternalHostPrefixChar(char c) {
    if (!c || !gNet) return false;
    for (char p : gNet->settings.hostPrefixes)
        if (p == c) return true;
    return false;
}

void ExternalHostBroadcastImmediate(const uint8_t* packet, int length) {
    if (ExternalIsLiveHost()) HostBroadcastImmediate(packet, length);
}

void ExternalHostSendImmediate(const uint8_t* packet, int length, int connectionId) {
    if (ExternalIsLiveHost()) HostSendImmediate(packet, length, connectionId);
}

void ExternalSendImmediateToHost(const uint8_t* packet, int length) {
    if (ExternalIsLiveGuest()) SendImmediateToHost(packet, length);
}
