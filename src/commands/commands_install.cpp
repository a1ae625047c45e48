// The program's command context (messages, chat to the session, sounds) around the one interpreter, and the
// commands services start-up and the frame loop call.
#include "commands/commands_install.h"

#include <strings.h>

#include "commands/commands_subsystem.h"
#include "commands/host_commands.h"
#include "commands/host_console.h"
#include "commands/local_commands.h"
#include "core/text_utils.h"
#include "race/ai_names.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "net/master_link.h"
#include "net/immediate_packets.h"
#include "net/kick_votes.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race_votes.h"

namespace {

class ProgramCommandContext : public CommandContext {
public:
    void ShowMessage(const char* text, uint32_t colour) override { ::ShowMessage(text, colour); }
    void ShowMessageQuiet(const char* text, uint32_t colour) override { ::ShowMessageQuiet(text, colour); }
    void ShowSystemMessage(const char* text) override { ::ShowSystemMessage(text, NoticeColour); }

    void SendChat(const char* /*line*/, const uint8_t* packet, int size, bool didivOnly) override {
        const bool replay = (gNet && gNet->replayPlayback) || gGame.gameState == GameSprReplay;
        if (replay) {
            ShowChatMessage(packet, size, -1);
            return;
        }
        if (!gNet || gNet->hostFlag) {
            ShowChatMessage(packet, size, 0);
            if (!didivOnly && gNet && gNet->multiplayerMode) HostSendChat(packet, size);
            return;
        }
        if (gNet->multiplayerMode) SendImmediatePacket(0, packet, size);
    }

    int ExecuteHostCommand(const char* line, CommandSource source, std::string& result) override {
        return RunHostCommand(line, source, result);
    }

    bool IsLiveGuest() override { return gNet && gNet->multiplayerMode && !gNet->hostFlag && !gNet->replayPlayback; }
    bool IsDiDivPrefixChar(char c) override {
        return gInterfaceServices.diDivIsPrefixChar && gInterfaceServices.diDivIsPrefixChar(c);
    }
    void SetMessageListMode(int mode) override { gMessages.mode = mode; }
    void PlayInterfaceSound(int number) override {
        if (gInterfaceServices.playInterfaceSound) gInterfaceServices.playInterfaceSound(number);
    }
};

class ProgramCommandsServices : public CommandsSubsystem {
public:
    void PrepareHostConsole() override { InitHostConsole(); }
    void UpdateHostConsole() override { ::UpdateHostConsole(); }
    void PaintHostConsole() override { ::PaintHostConsole(); }
    void HostConsoleKey(int key) override { ::HostConsoleKey(key); }
    void TerminalInput(const char* bytes, int count) override {
        decoder_.Feed(bytes, count, [](int key) { ::HostConsoleKey(key); });
    }
    void FreeHostConsoleObject() override { ReleaseConsoleOutput(); }

private:
    TerminalKeyDecoder decoder_;
};

ProgramCommandContext gContext;
CommandInterpreter gInterpreter(gContext);
ProgramCommandsServices gServices;

}  // namespace

CommandInterpreter& ProgramCommands() { return gInterpreter; }

void ExecuteCommandLine(const char* line, bool replyMode, CommandSource source) {
    gInterpreter.Execute(line, replyMode, source);
}

// The host command interpreter's reach into votes and the session's kicks and bans, and the guests' chat lines
// that begin with "/" reaching it.
void InstallHostCommandLinks() {
    HostCommandServices& h = gHostCommandServices;
    h.endVote = EndVote;
    h.hasVotes = HasVotes;
    h.voteRestart = HostVoteRestart;
    h.voteQualify = HostVoteQualify;
    h.voteEndRace = HostVoteEndRace;
    h.banUser = [](const char* name, int kind, int days) { BanUser(name, kind, days); };
    h.removeBan = RemoveBan;
    h.armWrongWayAction = ArmWrongWayAction;  // "autokick" in a running race
    gNetServices.executeHostCommand = ExecuteHostCommand;
    gNetServices.showChat = ShowChatMessage;
}

void InstallCommands() {
    InstallCommandsSubsystem(&gServices);
    InstallHostCommandLinks();
    // A line typed at the command prompt ("T", "/") is the user's command or chat.
    gInterfaceServices.executeCommand = [](Screen*, const char* text, int) {
        ExecuteCommandLine(text, false, CommandSource::LocalUser);
    };
    // The host commands' reports to the master server (host flags, kicks and bans).
    gHostCommandServices.isReportingToMaster = [] { return IsReportingToMaster(); };
    gHostCommandServices.sendToMaster = [](const uint8_t* bytes, int length) { SendToMaster(bytes, length); };
    gHostCommandServices.sendMasterPacket = [](int type, const uint8_t* bytes, int length) {
        SendMasterPacket(bytes, type, length, -1);
    };
    // The master's command lines run as the master's: they may not start programs.
    gMasterCommands.runCommand = [](const char* line) { ExecuteCommandLine(line, false, CommandSource::MasterServer); };
    gLocalCommandServices.aiNameIndex = [](const char* name) {
        for (int i = 0; i < AINameCount; ++i)
            if (strncasecmp(gAINames[i].name, name, AINameSize) == 0) return i;
        return -1;
    };
    gLocalCommandServices.aiName = [](int index) {
        return index >= 0 && index < AINameCount ? static_cast<const char*>(gAINames[index].name) : "";
    };
    // The messages the keys send: F1..F8 alone 0..7, Ctrl+F1..F12 8..19, Alt+F1..F12 20..31.
    gLocalCommandServices.setFunctionKeyMessage = [](bool alt, int number, const char* text) {
        CopyFixedText(gKeyMessages[(alt ? 20 : 8) + number - 1], text, KeyMessageSize);
    };
}
