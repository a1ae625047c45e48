// The external interfaces' view of the rest of the program.
#include "external/external_services.h"

#include <cstring>

#include "commands/commands_install.h"
#include "external/didiv.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "net/immediate_packets.h"
#include "race/race_services.h"

ExternalServices gExternalServices;

namespace {

uint8_t gHostPrefixChars[8] = {};

}  // namespace

void ResetExternalServices() {
    gExternalServices = ExternalServices();
    std::memset(gHostPrefixChars, 0, sizeof gHostPrefixChars);
}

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

bool ExternalHostPrefixChar(char c) {
    if (!c) return false;
    for (uint8_t p : gHostPrefixChars)
        if (p == uint8_t(c)) return true;
    return false;
}

void ExternalSetHostPrefixChars(const uint8_t chars[8]) { std::memcpy(gHostPrefixChars, chars, 8); }

void ExternalHostBroadcastImmediate(const uint8_t* packet, int length) {
    if (ExternalIsLiveHost()) HostBroadcastImmediate(packet, length);
}

void ExternalHostSendImmediate(const uint8_t* packet, int length, int connectionId) {
    if (ExternalIsLiveHost()) HostSendImmediate(packet, length, connectionId);
}

void ExternalSendImmediateToHost(const uint8_t* packet, int length) {
    if (ExternalIsLiveGuest()) SendImmediateToHost(packet, length);
}
