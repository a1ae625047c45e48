// The external interfaces' view of the rest of the program, and the command context of lines sent by programs.
#include "external/external_hooks.h"

#include <cstring>

#include "external/didiv.h"
#include "interface/interface_hooks.h"
#include "interface/message_list.h"
#include "net/immediate_packets.h"
#include "race/race_services.h"

ExternalHooks gExternalHooks;

namespace {

uint8_t gHostPrefixChars[8] = {};

// Lines from programs run as the local user's; their messages go to the message list (and so back out to the
// programs, which is how a program sees a command's answer).
class DiDivCommandContext final : public CommandContext {
public:
    void ShowMessage(const char* text, uint32_t colour) override { ::ShowMessage(text, colour); }
    void ShowMessageQuiet(const char* text, uint32_t colour) override { ::ShowMessageQuiet(text, colour); }
    void SendChat(const char*, const uint8_t* packet, int size, bool didivOnly) override {
        if (!didivOnly && Net().IsMultiplayer())
            ExternalSendImmediateToHost(packet, size);
        else
            ShowChatMessage(packet, size, Net().OwnConnectionIndex());
    }
    bool IsLiveGuest() override { return ExternalIsLiveGuest(); }
    bool IsDiDivPrefixChar(char c) override { return DiDivIsPrefixChar(c); }
    void PlayInterfaceSound(int sound) override { InterfaceSound(sound); }
};

}  // namespace

void ResetExternalHooks() {
    gExternalHooks = ExternalHooks();
    std::memset(gHostPrefixChars, 0, sizeof gHostPrefixChars);
}

CommandInterpreter& ExternalCommandInterpreter() {
    static DiDivCommandContext context;
    static CommandInterpreter interpreter(context);
    return interpreter;
}

void ExternalShow(const char* text, bool error) {
    if (gExternalHooks.show)
        gExternalHooks.show(text, error);
    else
        ::ShowMessage(text, error ? ColourError : ColourNotice);
}

void ExternalRunCommand(const char* line, CommandSource source) {
    if (gExternalHooks.runCommand)
        gExternalHooks.runCommand(line, source);
    else
        ExternalCommandInterpreter().Execute(line, false, source);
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
