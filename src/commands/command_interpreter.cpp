// The command interpreter and the script runner.
#include "commands/command_interpreter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include "commands/command_parse.h"
#include "core/binary_stream.h"
#include "core/main_window.h"
#include "core/startup_log.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "interface/interface_subsystem.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"

extern char** environ;

// A list of what is allowed: a source not named here, including one added later, is refused.
// Execute asks it before exec and wait, and RunScript uses it to choose the source its lines run
// under.
bool SourceMayStartPrograms(CommandSource source) {
    switch (source) {
        case CommandSource::LocalUser:
        case CommandSource::Script:
        case CommandSource::Console:
        case CommandSource::DiDivLoopback:
            return true;
        default:
            return false;
    }
}

int BuildChatPacket(const char* line, uint8_t (&packet)[ChatPacketBufferSize]) {
    std::memset(packet, 0, sizeof packet);
    size_t length = std::strlen(line);
    if (length > MaxChatTextLength) length = MaxChatTextLength;
    // Four header bytes, then the text padded with zeros to a multiple of four, with at least one
    // zero at its end. Text of 4 to 7 characters gives 12 bytes: 7 leave one zero, 4 leave four.
    // The size also has to fit the single byte packet[1].
    int size = 8 + static_cast<int>(length & ~size_t{3});
    packet[0] = 1;
    packet[1] = static_cast<uint8_t>(size);
    std::memcpy(packet + 4, line, length);
    return size;
}

void CommandContext::ShowLoadError(const char* path) {
    char text[160];
    std::snprintf(text, sizeof text, Interface().Translate("Can't open : %s"), path);
    ShowMessage(text, ErrorColour);
}

void CommandContext::RequestExit(int argument) { RequestExitHandler(argument); }
void CommandContext::SimulateKeyPress(int ctrl, int shift, int alt, int key) {
    ::SimulateKeyPress(ctrl, shift, alt, key);
}

struct CommandInterpreter::Command {
    enum class Kind { Run, Log, Exec, Wait, Say, Echo, Exit, Entry, Setting, Local, Out };
    const char* word;
    Kind kind;
    // When set, Execute refuses the word without a parameter, so the handler can rely on a
    // non-empty one.
    bool needsParameter;
};

namespace {
using Kind = CommandInterpreter::Command::Kind;

// In test order.
const CommandInterpreter::Command kCommands[] = {
    {"run", Kind::Run, true},    {"log", Kind::Log, false},     {"exec", Kind::Exec, true},
    {"wait", Kind::Wait, true},  {"say", Kind::Say, true},      {"echo", Kind::Echo, true},
    {"exit", Kind::Exit, false}, {"entry", Kind::Entry, false},
    {"view", Kind::Local, true}, {"fov", Kind::Local, true},
    {"ff", Kind::Setting, true}, {"head_tilt", Kind::Setting, true}, {"lateral_shift", Kind::Setting, true},
    {"forward_shift", Kind::Setting, true}, {"vertical_shift", Kind::Setting, true},
    {"wheel_turn", Kind::Setting, true}, {"press", Kind::Setting, true}, {"ctrl", Kind::Setting, true},
    {"shift", Kind::Setting, true}, {"alt", Kind::Setting, true}, {"axis", Kind::Setting, true},
    {"invert", Kind::Setting, true}, {"button", Kind::Setting, true}, {"key", Kind::Setting, true},
    {"hidetext", Kind::Local, false}, {"shifter", Kind::Local, false}, {"autoclutch", Kind::Local, true},
    {"ctrlf", Kind::Local, false}, {"altf", Kind::Local, false},
    {"showmouse", Kind::Setting, false}, {"speedreduce", Kind::Setting, false},
    {"reducehalf", Kind::Setting, false}, {"loadkb", Kind::Setting, true}, {"savekb", Kind::Setting, true},
    {"car", Kind::Local, true}, {"setup", Kind::Local, true}, {"colour", Kind::Local, true},
    {"player", Kind::Local, true}, {"spec", Kind::Local, false}, {"join", Kind::Local, false},
    {"leave", Kind::Local, false}, {"didiv", Kind::Local, false}, {"o", Kind::Local, true},
    {"sp", Kind::Local, false}, {"mp", Kind::Local, false}, {"spr", Kind::Local, true},
    {"mpr", Kind::Local, true}, {"ai", Kind::Local, false}, {"ready", Kind::Local, false},
    {"cancel", Kind::Local, false},
    {"out", Kind::Out, false},
};
}  // namespace

CommandInterpreter::CommandInterpreter(CommandContext& context) : context_(context) {}

// Collects only programs that have already ended; one still running is neither waited for nor
// stopped.
CommandInterpreter::~CommandInterpreter() { ReapStartedPrograms(); }

// The name goes into the path as it is; Run checks it first. "warmup" gives
// data/script/warmup.qzt.
std::string CommandInterpreter::ScriptPath(const char* name) const {
    return platform::JoinPath("data/script", std::string(name) + ".qzt");
}

// In reply mode the text is kept in reply_ for the caller, as RunScript does to add the line
// number. There is room for one message: a later one replaces it, and a long one is cut to
// CommandReplySize.
void CommandInterpreter::Report(const char* text, bool replyMode) {
    if (replyMode)
        CopyFixedText(reply_, text, CommandReplySize);
    else
        context_.ShowMessage(text, ErrorColour);
}

void CommandInterpreter::ReportNumbered(int number, bool replyMode) { Report(GetTranslatedText(number), replyMode); }

bool CommandInterpreter::PassChatRate(uint32_t& lastTime, bool refusalSound) {
    uint32_t now = platform::GetMilliseconds();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms. A refusal leaves lastTime alone, so repeated attempts do not lengthen
    // the wait.
    if (now - lastTime <= ChatIntervalMs) {
        if (refusalSound) context_.PlayInterfaceSound(3);
        return false;
    }
    lastTime = now;
    return true;
}

bool CommandInterpreter::CheckChatRate(bool refusalSound) { return PassChatRate(chatTime_, refusalSound); }

// Only a live guest is limited here, and on a timer of its own, so typed lines and the messages
// counted by CheckChatRate do not use up each other's interval.
bool CommandInterpreter::CheckTypedChatRate() { return !context_.IsLiveGuest() || PassChatRate(typedChatTime_); }

bool CommandInterpreter::CheckMessageAllowed(const char* line, bool exemptChat) {
    if (line[0] == '/') {
        char word[CommandWordSize];
        ExtractCommandWord(CommandWordSize, word, line);
        // "/me" counts as chat and falls through to the test below. Other commands are limited
        // only if ClassifyRelayCommand picks them out, and exemptChat does not spare those.
        if (strcasecmp(word, "me") != 0) return ClassifyRelayCommand(word) ? CheckChatRate() : true;
    }
    return exemptChat || CheckChatRate();
}

void CommandInterpreter::SendChat(const char* line, bool didivOnly) {
    uint8_t packet[ChatPacketBufferSize];
    int size = BuildChatPacket(line, packet);
    context_.SendChat(line, packet, size, didivOnly);
}

// A live guest sends the line out as chat. Otherwise it is tried as a host command: outcome 0
// means it goes out as chat after all, 1 needs nothing more, and 2 or above brings back a result
// to show.
void CommandInterpreter::PassOn(const char* line, const char* word, bool replyMode, CommandSource source) {
    (void)word;
    if (context_.IsLiveGuest()) {
        SendChat(line, false);
        return;
    }
    std::string result;
    int outcome = context_.ExecuteHostCommand(line, source, result);
    if (outcome == 0) {
        SendChat(line, false);
    } else if (outcome >= 2) {
        int found = 0;
        // The result may be the key of a translated text; if no text is found under it, the result
        // itself is shown.
        const char* text = FindTextByKey(result.c_str(), found);
        if (replyMode)
            Report(found ? text : result.c_str(), true);
        else if (found)
            context_.ShowMessage(text, ErrorColour);
        else
            context_.ShowSystemMessage(result.c_str());
    }
}

// Text without a leading "/" is chat. Otherwise the first word is looked up in kCommands and
// handled here, and whatever is not known or not taken locally goes to PassOn. With replyMode set,
// errors land in reply_ and the command line is not echoed.
void CommandInterpreter::Execute(const char* line, bool replyMode, CommandSource source) {
    ReapStartedPrograms();
    if (!line || !line[0]) return;
    if (line[0] != '/') {
        if (!CheckTypedChatRate()) return;
        bool didivOnly = context_.IsDiDivPrefixChar(line[0]);
        if (!didivOnly) context_.SetMessageListMode(0);
        SendChat(line, didivOnly);
        return;
    }
    // A lone "/" does nothing.
    if (!line[1]) return;

    char word[CommandWordSize];
    const char* param;
    // "//" is short for run: "// warmup" becomes the word "run" with the parameter "warmup".
    if (line[1] == '/') {
        std::strcpy(word, "run");
        param = line + 2;
        while (*param == ' ') ++param;
    } else {
        param = ExtractCommandWord(CommandWordSize, word, line);
    }

    // Handled before the echo and the table: it is chat, so it takes the typed-chat limit, and the
    // whole line is passed on, word included.
    if (strcasecmp(word, "me") == 0) {
        if (!CheckTypedChatRate()) return;
        context_.SetMessageListMode(0);
        PassOn(line, word, replyMode, source);
        return;
    }
    if (!replyMode) context_.ShowMessageQuiet(MaskedCommandLine(line).c_str(), CommandColour);

    const Command* command = nullptr;
    // The whole word has to match, in any case, so "/FOV 90" finds "fov" but "/fo 90" does not.
    for (const Command& c : kCommands)
        if (strcasecmp(word, c.word) == 0) {
            command = &c;
            break;
        }
    if (!command) {
        PassOn(line, word, replyMode, source);
        return;
    }
    if (command->needsParameter && !*param) {
        ReportNumbered(40, replyMode);
        return;
    }
    switch (command->kind) {
        case Kind::Run: Run(param, replyMode, source); break;
        case Kind::Log: Log(param, replyMode); break;
        case Kind::Exec:
        case Kind::Wait:
            // Starting programs is for the people at this machine, never for a remote peer.
            if (!SourceMayStartPrograms(source)) {
                char text[64];
                std::snprintf(text, sizeof text, Interface().Translate("Not allowed : %s"), command->word);
                Report(text, replyMode);
                break;
            }
            Start(param, replyMode, command->kind == Kind::Wait);
            break;
        // Runs the parameter as a line of its own, so "/say hello" sends chat. The source is kept,
        // so a command behind say gets no more rights than it would have directly. Nesting ends
        // because each level works on a shorter line.
        case Kind::Say: Execute(param, true, source); break;
        case Kind::Echo: context_.ShowMessage(param, NoticeColour); break;
        case Kind::Exit: context_.RequestExit(0); break;
        case Kind::Entry: context_.RequestExit(1); break;
        case Kind::Setting: Setting(command->word, param, replyMode); break;
        case Kind::Local:
            // Local may decline a word from the table; the line then goes the way of an unknown
            // command.
            if (!Local(line, command->word, param, replyMode, source)) PassOn(line, word, replyMode, source);
            break;
        // Recognised and dropped, so it is not passed on as an unknown word would be.
        case Kind::Out: break;
    }
}

void CommandInterpreter::Run(const char* name, bool replyMode, CommandSource source) {
    if (std::strlen(name) >= ScriptNameSize) {
        Report(Interface().Translate("Name is too long"), replyMode);
        return;
    }
    // Only a plain name: a script stays inside the script folder.
    if (!platform::IsSafeName(name, ScriptNameSize)) {
        ReportNumbered(47, replyMode);
        return;
    }
    std::string path = ScriptPath(name);
    // RunScript returns without a word when the file does not open, so a missing script has to be
    // reported here.
    if (!FileExists(path.c_str())) {
        if (replyMode) {
            char text[CommandReplySize + 16];
            std::snprintf(text, sizeof text, Interface().Translate("Can't open : %s"), name);
            Report(text, true);
        } else {
            context_.ShowLoadError(path.c_str());
        }
        return;
    }
    RunScript(name, source);
}

// Returns 0 on success, or the number of the text that says why not, which Log reports. An empty
// name clears the log file name.
int OpenLogFile(const char* name) {
    if (!*name) {
        SetLogFileName("");
        return 0;
    }
    if (std::strlen(name) >= LogFileNameSize) return 48;
    // The log stays in the program folder.
    if (!platform::IsSafeName(name, LogFileNameSize)) return 47;
    // Tested before the name is set, so a refused name leaves the current log in place. The old
    // file is then deleted, and the new log begins with the version.
    if (!CanAppendFile(name)) return 13;
    SetLogFileName(name);
    platform::DeletePath(LogFilePath());
    LogVersion();
    return 0;
}

void CommandInterpreter::Log(const char* name, bool replyMode) {
    if (int refusal = OpenLogFile(name)) ReportNumbered(refusal, replyMode);
}

void CommandInterpreter::Start(const char* param, bool replyMode, bool wait) {
    // At most 79 characters pass, so the program name and the argument each fit their 80 bytes
    // with the closing zero.
    if (std::strlen(param) >= 80) {
        ReportNumbered(48, replyMode);
        return;
    }
    // The program and one argument go to the new process as they are; no shell reads them.
    char program[80];
    // Splits at the first space only: "play lap one.wav" runs "play" with the single argument "lap
    // one.wav".
    size_t n = std::strcspn(param, " ");
    std::memcpy(program, param, n);
    program[n] = 0;
    const char* rest = param + n;
    if (*rest) ++rest;
    char argument[80];
    CopyFixedText(argument, rest, sizeof argument);
    // Without an argument the null comes right after the program name and ends the list there.
    char* argv[3] = {program, *argument ? argument : nullptr, nullptr};

    pid_t pid = 0;
    // Looks the program up in PATH when the name has no slash. Failure comes back as a non-zero
    // return value, not through errno.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        ReportNumbered(47, replyMode);
        return;
    }
    if (!wait) {
        // The pid is kept so that ReapStartedPrograms can collect the ended process, which would
        // otherwise remain as a zombie.
        started_.push_back(pid);
        return;
    }
    int status = 0;
    // Blocks the caller until the program ends; a signal that interrupts the wait only starts it
    // again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void CommandInterpreter::ReapStartedPrograms() {
    for (size_t i = 0; i < started_.size();) {
        int status = 0;
        // WNOHANG makes waitpid return 0 for a program still running. Both a collected pid and an
        // error take the entry off the list, as neither leaves anything to wait for.
        if (waitpid(started_[i], &status, WNOHANG) != 0) {
            // The last entry fills the gap and i stays put, so the moved one is tested next. The
            // list's order is not kept.
            started_[i] = started_.back();
            started_.pop_back();
        } else {
            ++i;
        }
    }
}

// Counts the lines of a whole run, nested scripts included. Once the limit is hit runStopped_
// makes every level leave its loop, and the message appears only once.
bool CommandInterpreter::TakeScriptLine(const char* name) {
    if (runStopped_) return false;
    if (runLines_ < MaxScriptRunLines) {
        ++runLines_;
        return true;
    }
    runStopped_ = true;
    char message[160];
    std::snprintf(message, sizeof message, Interface().Translate("%s : stopped after %d script lines"), name,
                  MaxScriptRunLines);
    context_.ShowMessage(message, ErrorColour);
    return false;
}

// Runs each line of the script through Execute in reply mode and shows any error with its line
// number. Scripts can start others through run, so depth_ bounds the nesting and the line count
// bounds loops.
void CommandInterpreter::RunScript(const char* name, CommandSource starter) {
    if (depth_ >= MaxScriptDepth) {
        context_.ShowMessage(Interface().Translate("Too many scripts"), ErrorColour);
        return;
    }
    std::string path = ScriptPath(name);
    FILE* file = platform::OpenForRead(path);
    if (!file) return;
    // One byte beyond the limit is read, so a file that is too long can be told from one that just
    // fits.
    std::vector<char> text(MaxScriptBytes + 1);
    size_t size = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (size > MaxScriptBytes) {
        context_.ShowMessage(Interface().Translate("Script is too long"), ErrorColour);
        return;
    }
    if (size == 0) {
        context_.ShowMessage(Interface().Translate("Script is empty"), ErrorColour);
        return;
    }
    text.resize(size);
    // The loops below stop at this zero; a zero byte inside the file ends the script there too.
    text.push_back(0);
    // A remote peer that names a script gets no more rights through it than it has itself.
    CommandSource source = SourceMayStartPrograms(starter) ? CommandSource::Script : starter;
    // Only the outermost script resets the count. If nested ones did, a script could restart
    // others without end.
    if (depth_ == 0) {
        runLines_ = 0;
        runStopped_ = false;
    }
    // From here on errors leave the loop with break, not return, so that the decrement at the end
    // is reached.
    ++depth_;

    const char* p = text.data();
    int lineNumber = 1;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        // 95 characters of the line itself, after the "/" that may be put first.
        char buffer[MaxScriptLineLength + 3];  // "/", one character too many, the zero
        // length counts what is in the buffer, with the added "/"; own counts only the line's
        // characters, so the limit is the same with and without a written "/".
        int length = 0;
        int own = 0;
        // The slash is optional in scripts: "fov 90" becomes "/fov 90".
        if (*p && *p != '/' && *p != '\r' && *p != '\n') buffer[length++] = '/';
        while (*p && *p != '\r' && *p != '\n' && own <= MaxScriptLineLength) {
            // Drops control characters, such as a tab within the line. The unsigned cast keeps
            // bytes of 128 and above, which would be negative where char is signed.
            if (static_cast<unsigned char>(*p) >= 32) {
                buffer[length++] = *p;
                ++own;
            }
            ++p;
        }
        buffer[length] = 0;
        // A line that is too long ends the script; it is not run cut short.
        if (own > MaxScriptLineLength) {
            char message[160];
            std::snprintf(message, sizeof message, Interface().Translate("%s : line %d is too long"), name,
                          lineNumber);
            context_.ShowMessage(message, ErrorColour);
            break;
        }
        if (length > 1) {
            while (length > 0 && buffer[length - 1] == ' ') buffer[--length] = 0;
            // In a script "//" marks a comment line, unlike in a typed command, where it means
            // run. Such lines do not count towards the limit.
            if (buffer[1] != '/') {
                if (!TakeScriptLine(name)) break;
                // Cleared first, so that an error from an earlier line is not reported again under
                // this one's number.
                reply_[0] = 0;
                Execute(buffer, true, source);
                if (reply_[0]) {
                    char message[129];
                    std::snprintf(message, sizeof message, Interface().Translate("%s : line %d - %s"), name,
                                  lineNumber, reply_);
                    context_.ShowMessage(message, ErrorColour);
                }
            }
        }
        // Drop the rest of a line that ran into the buffer's end without reaching it (only control characters).
        while (*p && *p != '\r' && *p != '\n') ++p;
        // Blank lines are passed over here but still counted. Only "\n" counts, so "\r\n" is one
        // line end.
        while (*p == '\r' || *p == '\n') {
            if (*p == '\n') ++lineNumber;
            ++p;
        }
    }
    --depth_;
}
