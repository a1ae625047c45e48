// The command interpreter: runs one line of chat or a "/" command from any source, and the script files that
// feed it line by line. What it needs of the race, the network and the screens comes through CommandContext,
// which those subsystems implement; until they do, the defaults below stand in.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Where a line came from. Only some sources may start programs.
enum class CommandSource {
    LocalUser,
    Script,
    Console,
    CommandLine,
    Url,
    Guest,
    GuestAdmin,
    DiDivLoopback,
    DiDivRemote,
    MasterServer,
};
bool SourceMayStartPrograms(CommandSource source);

constexpr int CommandLineSize = 96;        // a line with its terminating zero
constexpr int CommandReplySize = 96;
constexpr int ChatPacketBufferSize = 100;
constexpr int MaxChatTextLength = 95;      // so the packet fits its buffer
constexpr int MaxScriptBytes = 2048;
constexpr int MaxScriptDepth = 16;
// Command lines that one script run may execute, its nested runs included: a few scripts that each run
// themselves more than once would otherwise make their count to the power of the depth.
constexpr int MaxScriptRunLines = 4096;
constexpr int MaxScriptLineLength = 95;  // characters of a script line, not counting an added "/"
constexpr int ScriptNameSize = 32;         // with its terminating zero
constexpr uint32_t ChatIntervalMs = 500;
constexpr uint32_t CommandColour = 0x949494;  // the echoed command line
constexpr uint32_t NoticeColour = 0xC8C8C8;
constexpr uint32_t ErrorColour = 0xFA8C78;

// Immediate packet type 1: the chat line, built from the whole line (cut to 95 characters). Returns its size.
int BuildChatPacket(const char* line, uint8_t (&packet)[ChatPacketBufferSize]);

// Starts logging into a plain file name of the program folder (deleted first, then the version line), or stops
// it for an empty name. 0, or the numbered text of the refusal: 48 too long, 47 not a plain name, 13 not
// appendable.
int OpenLogFile(const char* name);

class CommandContext {
public:
    virtual ~CommandContext() = default;
    virtual void ShowMessage(const char* /*text*/, uint32_t /*colour*/) {}
    // A message line that is not copied to DiDiv programs.
    virtual void ShowMessageQuiet(const char* text, uint32_t colour) { ShowMessage(text, colour); }
    virtual void ShowSystemMessage(const char* text) { ShowMessage(text, NoticeColour); }
    virtual void ShowLoadError(const char* path);
    // Shows and sends a chat line; didivOnly lines stay on this program.
    virtual void SendChat(const char* /*line*/, const uint8_t* /*packet*/, int /*size*/, bool /*didivOnly*/) {}
    // The host command interpreter: 0 not a host command, 1 done, 2 and 3 refused with an English result text.
    virtual int ExecuteHostCommand(const char* /*line*/, CommandSource, std::string& /*result*/) { return 0; }
    virtual bool IsLiveGuest() { return false; }  // a guest in a live multiplayer session
    virtual bool IsDiDivPrefixChar(char) { return false; }
    virtual void SetMessageListMode(int) {}
    virtual void RequestExit(int argument);
    virtual void PlayInterfaceSound(int) {}
    virtual void SimulateKeyPress(int ctrl, int shift, int alt, int key);
};

class CommandInterpreter {
public:
    explicit CommandInterpreter(CommandContext& context);
    ~CommandInterpreter();
    CommandInterpreter(const CommandInterpreter&) = delete;
    CommandInterpreter& operator=(const CommandInterpreter&) = delete;

    void Execute(const char* line, bool replyMode, CommandSource source);
    // Name without folder or extension; a file that cannot be opened is ignored without a message. The lines
    // run as a script's when the starter may start programs, else with the starter's own source.
    void RunScript(const char* name, CommandSource starter = CommandSource::LocalUser);

    bool CheckTypedChatRate();
    bool CheckChatRate(bool refusalSound = true);  // refusalSound false: the caller plays it
    bool CheckMessageAllowed(const char* line, bool exemptChat);

    const char* Reply() const { return reply_; }
    int ScriptDepth() const { return depth_; }
    std::string ScriptPath(const char* name) const;

    struct Command;
    struct LocalCall;  // local_commands.cpp

private:
    bool PassChatRate(uint32_t& lastTime, bool refusalSound = true);  // the 500 ms rule on one timestamp
    void Report(const char* text, bool replyMode);
    void ReportNumbered(int number, bool replyMode);
    void SendChat(const char* line, bool didivOnly);
    void PassOn(const char* line, const char* word, bool replyMode, CommandSource source);
    void ReapStartedPrograms();

    void Run(const char* param, bool replyMode, CommandSource source);
    // The commands that act on this program's session (local_commands.cpp); false when the word goes on to
    // the host command interpreter after all.
    bool Local(const char* line, const char* word, const char* param, bool replyMode, CommandSource source);
    void Log(const char* param, bool replyMode);
    void Start(const char* param, bool replyMode, bool wait);
    // Counts one more script line against the run's budget; false (reported once) when the budget is spent.
    bool TakeScriptLine(const char* name);
    // The settings and controls commands (command_settings.cpp); word is the table's word.
    void Setting(const char* word, const char* param, bool replyMode);
    // The number and function name of "axis", "invert" and "button": the function's index, or -1 after a
    // refusal was reported.
    int ParseAssignment(const char* param, int& number, const char* const* names, int count,
                        const char* unknownText, bool replyMode);

    CommandContext& context_;
    char reply_[CommandReplySize] = {};
    uint32_t typedChatTime_ = 0;
    uint32_t chatTime_ = 0;
    int depth_ = 0;
    int runLines_ = 0;         // lines the outermost running script has executed, nested runs included
    bool runStopped_ = false;  // the line budget ran out: every running script stops

    std::vector<pid_t> started_;  // programs started without waiting, reaped when they end
};
