/*
 * Turns a text of the form "/name=value/name=value" into start-up settings. ParseCommandLine runs
 * a Parser over the text; for each option it reads the name, checks that the option may stand
 * there, reads the value and applies it at once to gConfig, gHostOptions or gCommandLine. A cfg
 * option hands the rest of the work to a second Parser over a file. The first error stops the
 * parse and refuses the start, but settings applied before it stay. Limits that depend on several
 * options are settled at the end.
 */
#include "core/command_line.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/startup_log.h"
#include "core/text_utils.h"
#include "platform/system/files.h"

// A name's index is the option number that Apply switches on, so the order must match the Opt
// constants. The options that choose how the program starts come first, up to OptKill.
const char* const OptionNames[OptionCount] = {
    "cfg",      "host",     "join",    "kdqx",      "kill",     "gamepass", "usemaster", "pass",
    "modified", "admin",    "ip",      "port",      "track",    "weather",  "cars",      "maxguests",
    "adminslots", "carsmax", "carshost", "carsguest", "pps",    "qual",     "laps",      "hours",
    "wind",     "dedicated", "vote",   "select",    "midrace",  "mustpit",  "canreset",  "fcv",
    "cruise",   "rstmin",   "rstend",  "autokick",  "start",    "didiv",    "player",    "windowed",
    "welcome",  "tracks",   "log",     "ndebug",    "autosave", "mprdir",   "lytdir",   "framelog",
};

CommandLineState gCommandLine;
HostOptions gHostOptions;

// ParseCommandLine clears only the error text, so notices and the start mode of an earlier parse
// last until this is called.
void ResetCommandLine() { gCommandLine = CommandLineState{}; }
void ResetHostOptions() { gHostOptions = HostOptions{}; }

namespace {

// In these lists the position of a word is the number that gets stored, so reordering one changes
// what a setting means.
const char* const YesNoWords[] = {"no", "yes"};
const char* const DedicatedWords[] = {"no", "yes", "nogfx", "invisible"};
const char* const UseMasterWords[] = {"no", "yes", "hidden"};
const char* const AutoKickWords[] = {"no", "kick", "ban", "spec"};
const char* const StartOrderWords[] = {"fixed", "finish", "reverse", "random"};

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
    // Only the first error is kept.
    if (gCommandLine.errorText[0]) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(gCommandLine.errorText, sizeof(gCommandLine.errorText), format, args);
    va_end(args);
}

// A notice reports something that was adjusted and does not stop the parse. Once the list is full,
// further notices are dropped.
void AddNotice(const char* text) {
    if (gCommandLine.noticeCount >= MaxCommandLineNotices) return;
    CopyFixedText(gCommandLine.notices[gCommandLine.noticeCount++], text, sizeof(gCommandLine.notices[0]));
}

// Takes the field as an array reference, so the size comes from its type and a bare pointer does
// not compile.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    CopyFixedText(field, text, static_cast<int>(N));
}

bool IsStartOption(int option) { return option <= OptKill; }

// The options a join address may carry.
bool AllowedInUrl(int option) { return option == OptJoin || option == OptPass || option == OptPlayer; }

// One parse of a text (the command line or an options file).
class Parser {
public:
    explicit Parser(bool inOptionsFile) : inOptionsFile_(inOptionsFile) {}
    // Call once per object: the position, the option count and the start flag are not reset. The
    // text must stay alive during the call because only its pointer is kept.
    bool Run(const char* text);

private:
    bool ReadName(int& option);
    bool ReadValue(char* value);
    void SkipComments();
    bool Apply(int option, char* value);
    // Number, Word and the other checks set the error text themselves and return false, so Apply
    // can return their result directly. The out value changes only on success, which makes it
    // possible to pass a settings field.
    bool Number(int option, const char* value, int min, int max, int& out);
    bool Word(int option, const char* value, const char* const* words, int count, int& out);
    bool LimitedText(const char* value, size_t max, const char* tooLong);
    // fieldSize counts the closing zero: callers that first limit a name to 15 characters pass 16.
    bool PlainName(const char* value, size_t fieldSize);
    bool ReadOptionsFile(const char* name);
    bool SetDataFolder(const char* value, const char* tooLong, const char* cannotCreate, char* saveTemplate,
                       char* listTemplate, const char* saveFormat, const char* listFormat);
    // Returns false so that a caller can write "return Invalid()" or put it after ||.
    bool Invalid() {
        SetError("Parameter %d is invalid", parameter_);
        return false;
    }

    bool inOptionsFile_;
    const char* text_ = nullptr;
    size_t pos_ = 0;
    // Number of the option being read, from 1, for the error texts. An options file counts from 1
    // again.
    int parameter_ = 0;
    // True once the kind of start is settled, by a start option or by one of the few options that
    // may open a plain start.
    bool startSeen_ = false;
    bool stop_ = false;  // kill, or parsing went on in an options file
};

bool Parser::Run(const char* text) {
    text_ = text;
    if (text[0] != '/') {
        SetError("Invalid command line");
        return false;
    }
    while (!stop_ && text_[pos_] == '/') {
        ++pos_;
        ++parameter_;
        int option;
        if (!ReadName(option)) return false;

        // Tested before the value is read, so a join address cannot change anything through an
        // option outside the allowed three. This also keeps it from opening an options file.
        if (gCommandLine.urlFlag && !AllowedInUrl(option)) {
            if (option == OptDidiv) {
                SetError("DiDiv cannot be initialised by a URL");
            } else {
                SetError("Invalid command line");
            }
            return false;
        }
        if (IsStartOption(option)) {
            // Only one start option fits, and it must be the first option.
            if (startSeen_) {
                SetError("Too many start parameters");
                return false;
            }
            startSeen_ = true;
        } else if (!startSeen_) {
            // Options of this computer alone may open a plain start.
            if (option != OptDidiv && option != OptPlayer && option != OptFramelog) {
                SetError("Info parameter before start parameter");
                return false;
            }
            // A plain start is now settled, so a start option can no longer follow:
            // "/player=A/host=B" fails with "Too many start parameters", while "/player=A/laps=5"
            // is accepted.
            startSeen_ = true;
        }
        // Nothing after kill is read, not even a value.
        if (option == OptKill) {
            gCommandLine.startMode = StartAfterKill;
            return true;
        }

        char value[MaxOptionLength] = {};
        if (!ReadValue(value)) return false;
        // An empty password is a real setting, as it clears the stored one, so pass and admin may
        // be empty.
        if (!value[0] && option != OptPass && option != OptAdmin) {
            SetError("Parameter %d contains no info", parameter_);
            return false;
        }
        if (!Apply(option, value)) return false;
        SkipComments();
    }
    return true;
}

// The name must be ended by '=' or '/', so text that stops inside a name is refused: "/pass=" is
// complete at the end of the text, "/pass" is not. An empty name matches no option, which is why a
// comment cannot stand before the first option.
bool Parser::ReadName(int& option) {
    char name[MaxOptionLength] = {};
    int n = 0;
    for (;;) {
        char c = text_[pos_];
        if (c == 0) return Invalid();
        if (c == '=' || c == '/') break;
        ++pos_;
        // Control characters are skipped, so the options of a file can stand on separate lines.
        if (static_cast<unsigned char>(c) < 32) continue;
        if (n == MaxOptionLength - 1) return Invalid();
        name[n++] = c;
    }
    option = FindKeyword(name, OptionNames, OptionCount);
    return option >= 0 || Invalid();
}

// The value buffer must hold MaxOptionLength bytes and arrive zeroed, because the closing zero is
// not written here. A value cannot contain a slash, since that ends it, and trailing blanks are
// cut.
bool Parser::ReadValue(char* value) {
    if (text_[pos_] != '=') return true;  // no value
    ++pos_;
    int n = 0;
    for (char c; (c = text_[pos_]) != 0 && c != '/'; ++pos_) {
        if (static_cast<unsigned char>(c) < 32) continue;
        if (n == MaxOptionLength - 1) {
            SetError("Parameter %d is too long", parameter_);
            return false;
        }
        value[n++] = c;
    }
    while (n > 0 && value[n - 1] == ' ') value[--n] = 0;
    return true;
}

// With "/laps=5 // short" and "/wind=1" on the next line, ReadValue stops at the first slash and
// trims the value to "5". This then skips to the line end and on to the slash of wind, where Run
// continues. The loop takes several comment lines in a row.
void Parser::SkipComments() {
    // "//" after a value: the rest of that line and everything up to the next slash.
    while (text_[pos_] == '/' && text_[pos_ + 1] == '/') {
        pos_ += 2;
        while (text_[pos_] && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
        while (text_[pos_] && text_[pos_] != '/') ++pos_;
    }
}

// Both bounds are inclusive.
bool Parser::Number(int option, const char* value, int min, int max, int& out) {
    int n = ParseInt(value);
    if (n < min || n > max) {
        SetError("Out of bounds : %s", OptionNames[option]);
        return false;
    }
    out = n;
    return true;
}

// Stores the position of the word in its list, so "ban" for autokick becomes 2.
bool Parser::Word(int option, const char* value, const char* const* words, int count, int& out) {
    int i = FindKeyword(value, words, count);
    if (i < 0) {
        SetError("Unknown %s option", OptionNames[option]);
        return false;
    }
    out = i;
    return true;
}

// max counts characters without the closing zero.
bool Parser::LimitedText(const char* value, size_t max, const char* tooLong) {
    if (std::strlen(value) <= max) return true;
    SetError("%s", tooLong);
    return false;
}

// A name that becomes part of a path: a plain file name, kept inside its folder.
bool Parser::PlainName(const char* value, size_t fieldSize) {
    return (platform::IsSafeName(value, fieldSize) && IsValidFileName(value)) || Invalid();
}

// The file takes the place of everything after the cfg option. It needs a start option of its own,
// because the inner parser begins with no start seen.
bool Parser::ReadOptionsFile(const char* name) {
    if (inOptionsFile_) {
        // An options file naming an options file could name itself.
        SetError("Config file is not valid");
        return false;
    }
    if (!LimitedText(name, 31, "Config file name is too long")) return false;
    uint64_t size = 0;
    if (!platform::IsRegularFile(name) || !platform::GetFileSize(name, size)) {
        SetError("Config file not found : %s", name);
        return false;
    }
    // Tested before reading so that a huge file is never loaded, and again afterwards because the
    // file can change between the two calls.
    if (size > MaxOptionsFileSize) {
        SetError("Config file is too long");
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(name, bytes)) {
        SetError("Config file not found : %s", name);
        return false;
    }
    if (bytes.size() > MaxOptionsFileSize) {
        SetError("Config file is too long");
        return false;
    }
    if (bytes.empty()) {
        SetError("Config file is empty");
        return false;
    }
    // The string adds the closing zero the parser needs and must outlive the inner parser. A zero
    // byte within the file ends the parse there.
    std::string fileText(bytes.begin(), bytes.end());
    if (fileText[0] != '/') {
        SetError("Config file is not valid");
        return false;
    }
    // Parsing goes on in the file; the rest of the real command line is dropped.
    stop_ = true;
    Parser inner(true);
    return inner.Run(fileText.c_str());
}

bool Parser::SetDataFolder(const char* value, const char* tooLong, const char* cannotCreate, char* saveTemplate,
                           char* listTemplate, const char* saveFormat, const char* listFormat) {
    // The length is tested first so that a long name gets its own message rather than the general
    // one.
    if (!LimitedText(value, 15, tooLong) || !PlainName(value, 16)) return false;
    std::string folder = std::string("data/") + value;
    if (!platform::IsFolder(folder) && !platform::CreateFolder(folder)) {
        SetError("%s", cannotCreate);
        return false;
    }
    // The doubled percent sign survives this step: folder "cup" and "data/%s/%%s.mpr" give
    // "data/cup/%s.mpr", with the file name still to be filled in. The sizes are taken from the
    // mpr fields, so the lyt fields must be at least as large.
    std::snprintf(saveTemplate, sizeof(HostOptions::mprSaveTemplate), saveFormat, value);
    std::snprintf(listTemplate, sizeof(HostOptions::mprListTemplate), listFormat, value);
    return true;
}

// "HA2R" is group HA, configuration 2, variant R. The settings change only after all checks have
// passed, so a refused track leaves the old one in place.
bool ParseTrackOption(const char* value) {
    size_t length = std::strlen(value);
    int group = -1;
    if (length == 3 || length == 4) {
        char code[3] = {value[0], value[1], 0};
        group = FindTrackIndexByCode(code);
    }
    // The group stays -1 for any length other than 3 or 4, so this test ends before it would read
    // past a shorter text.
    if (group < 0 || value[2] < '0' || value[2] > '9') {
        SetError("Unknown track");
        return false;
    }
    const TrackGroupInfo& track = TrackGroups[group];
    int config = value[2] - '0';
    if (config < 1 || config > track.configCount) {
        SetError("Unknown track config");
        return false;
    }
    int variant = 0;
    if (length == 4) {
        variant = ParseTrackVariantLetter(value[3]);
        if (variant == 0) {
            SetError("Unknown track");
            return false;
        }
    }
    // A reverse that the configuration does not allow is dropped without an error. "CO1Y" has
    // variant 3, but reverseAllowed is 0 for that configuration, so 2 remains, the same as "CO1X".
    if (!track.reverseAllowed[config - 1]) variant &= ~1;
    CopyField(gConfig.mapName, track.name);
    gConfig.config = config;
    gConfig.flip = variant;
    return true;
}

// Options take effect in the order written, so a repeated one overrides the earlier. Some also
// look at what came before, such as pass and admin, which depend on the start mode.
bool Parser::Apply(int option, char* value) {
    int n = 0;
    switch (option) {
        case OptCfg: return ReadOptionsFile(value);
        case OptHost:
            UnescapeText(value);
            if (CopyFixedText(gConfig.gameName, value, sizeof(gConfig.gameName))) {
                AddNotice("Host name truncated to 31 chars");
            }
            // Hosting begins without a password and with all cars instead of the stored values. As
            // host has to come first, later pass and cars options still apply.
            gConfig.gamePass[0] = 0;
            gConfig.mpRules = static_cast<int>(AllCarsMask);
            gCommandLine.startMode = StartHost;
            return true;
        case OptJoin:
            UnescapeText(value);
            // A name to join is refused when too long, since a shortened one would name a
            // different host; a new host's own name is merely cut.
            if (!LimitedText(value, 31, "Host name is too long")) return false;
            CopyField(gConfig.serverName, value);
            gConfig.addressName = 1;
            gCommandLine.startMode = StartJoin;
            return true;
        case OptKdqx:
            if (!LimitedText(value, 47, "Replay name is too long") || !PlainName(value, 48)) return false;
            CopyField(gCommandLine.replayCheckName, value);
            gHostOptions.graphicsOff = true;
            gCommandLine.startMode = StartReplayCheck;
            return true;
        case OptGamepass:
            if (!LimitedText(value, 23, "Game password is too long")) return false;
            CopyField(gHostOptions.accountPassword, value);
            return true;
        case OptUsemaster:
            if (!Word(option, value, UseMasterWords, 3, n)) return false;
            gConfig.connToMaster = n;
            return true;
        case OptPass:
        case OptAdmin:
            UnescapeText(value);
            if (!LimitedText(value, 15, option == OptPass ? "Password is too long" : "Admin password is too long")) {
                return false;
            }
            // When joining, pass and admin fill the same field, so the later one wins. Otherwise
            // they set the host's own two passwords.
            if (gCommandLine.startMode == StartJoin) {
                CopyField(gHostOptions.joinPassword, value);
            } else if (option == OptPass) {
                CopyField(gConfig.gamePass, value);
            } else {
                CopyField(gConfig.gameAdmin, value);
            }
            return true;
        case OptModified:
            if (!Word(option, value, YesNoWords, 2, n)) return false;
            gHostOptions.modified = n;
            return true;
        case OptIp:
            if (!LimitedText(value, 15, "IP address is too long")) return false;
            CopyField(gConfig.gameIp, value);
            return true;
        case OptPort:
            if (!LimitedText(value, 5, "Port is too long")) return false;
            // The port names the host status file: digits only.
            if (std::strspn(value, "0123456789") != std::strlen(value)) {
                SetError("Out of bounds : %s", OptionNames[option]);
                return false;
            }
            CopyField(gConfig.gamePort, value);
            return true;
        case OptTrack: return ParseTrackOption(value);
        case OptWeather:
            if (!Number(option, value, 1, 4, n)) return false;
            // Written as 1 to 4, stored as 0 to 3.
            gConfig.lighting = n - 1;
            return true;
        case OptCars: {
            uint32_t mask = 0;
            if (!ParseCarsOption(value, mask)) {
                SetError("Invalid cars option");
                return false;
            }
            gConfig.mpRules = static_cast<int>(mask);
            gHostOptions.nextRaceCars = static_cast<int>(mask);
            return true;
        }
        case OptMaxguests:
            if (!Number(option, value, 1, 47, n)) return false;
            // The host takes one connection as well, so 47 guests make 48.
            gConfig.maxConns = n + 1;
            // At least one guest place stays free of the admin slots: with 5 guests, 8 admin slots
            // become 4.
            if (gConfig.adminSlots >= n) gConfig.adminSlots = n - 1;
            return true;
        case OptAdminslots:
            if (!Number(option, value, 0, 8, n)) return false;
            // The same limit as in maxguests, seen from maxConns: 5 guests give maxConns 6, so at
            // most 4 slots. The two options therefore agree in either order.
            gConfig.adminSlots = std::min(n, gConfig.maxConns - 2);
            return true;
        case OptCarsmax: return Number(option, value, 1, 32, gConfig.carsInRace);
        case OptCarshost: return Number(option, value, 0, 3, gConfig.carsPerHost);
        case OptCarsguest: return Number(option, value, 0, 3, gConfig.carsPerGuest);
        case OptPps: return Number(option, value, 3, 12, gConfig.packsPerSec);
        case OptQual: return Number(option, value, 0, 240, gHostOptions.qualifyingMinutes);
        case OptLaps:
            if (!Number(option, value, 0, 1000, n)) return false;
            // One number holds both laps and hours. Up to 100 it is the lap count; above that each
            // step is ten laps, rounded down, so 250 laps become 115 and 1000 become 190.
            gHostOptions.raceLength = n <= 100 ? n : (n - 100) / 10 + 100;
            return true;
        case OptHours:
            if (!Number(option, value, 1, 48, n)) return false;
            // Continues above the largest lap code: 1 hour is 191 and 48 hours are 238. Laps and
            // hours share the field, so the later option wins.
            gHostOptions.raceLength = 190 + n;
            return true;
        case OptWind: return Number(option, value, 0, 2, gHostOptions.wind);
        case OptDedicated:
            if (!Word(option, value, DedicatedWords, 4, n)) return false;
            gHostOptions.dedicatedMode = n;
            // Covers "nogfx" and "invisible". The other words leave the flag as it was.
            if (n >= 2) gHostOptions.graphicsOff = true;
            return true;
        // ParseYesNoBit returns 0 for success, hence the comparison in these seven cases.
        case OptVote: return ParseYesNoBit(value, option, 1) == 0;
        case OptSelect: return ParseYesNoBit(value, option, 2) == 0;
        case OptMidrace: return ParseYesNoBit(value, option, 32) == 0;
        case OptMustpit: return ParseYesNoBit(value, option, 64) == 0;
        case OptCanreset: return ParseYesNoBit(value, option, 128) == 0;
        case OptFcv: return ParseYesNoBit(value, option, 256) == 0;
        case OptCruise: return ParseYesNoBit(value, option, 512) == 0;
        case OptRstmin: return Number(option, value, 0, 300, gHostOptions.restartMinimum);
        case OptRstend: return Number(option, value, 0, 300, gHostOptions.restartEnd);
        case OptAutokick: return Word(option, value, AutoKickWords, 4, gConfig.autoKick);
        case OptStart: return Word(option, value, StartOrderWords, 4, gConfig.raceStart);
        case OptDidiv:
            // Checked here rather than with Number to give the port its own error text.
            n = ParseInt(value);
            if (n < 0 || n > 65535) {
                SetError("DiDiv port out of bounds");
                return false;
            }
            gHostOptions.didivPort = n;
            return true;
        case OptPlayer:
            if (!PlainName(value, 0)) return false;
            // A long player name is shortened with a notice instead of stopping the start.
            if (CopyFixedText(gConfig.plyName, value, sizeof(gConfig.plyName))) {
                AddNotice("Player name truncated to 23 chars");
            }
            return true;
        case OptWindowed: return Word(option, value, YesNoWords, 2, gConfig.startWindowed);
        case OptWelcome:
        case OptTracks: {
            bool welcome = option == OptWelcome;
            if (!LimitedText(value, 31, welcome ? "Welcome filename is too long" : "Tracks filename is too long") ||
                !PlainName(value, 32)) {
                return false;
            }
            if (!platform::IsRegularFile(value)) {
                SetError("%s", welcome ? "Welcome file not found" : "Tracks file not found");
                return false;
            }
            CopyField(welcome ? gHostOptions.welcomeFile : gHostOptions.tracksFile, value);
            return true;
        }
        case OptLog:
            if (!LimitedText(value, 31, "Log filename is too long") || !PlainName(value, LogFileNameSize)) return false;
            // CanAppendFile creates a missing file, which shows that the log can be written before
            // its name is accepted.
            if (!CanAppendFile(value) || !SetLogFileName(value)) {
                SetError("Log file error");
                return false;
            }
            // The order matters: the new name is set before LogFilePath is asked what to delete,
            // and LogVersion runs afterwards so that its output is not deleted too.
            platform::DeletePath(LogFilePath());
            LogVersion();
            return true;
        case OptFramelog:
            if (!LimitedText(value, 31, "Frame log filename is too long") || !PlainName(value, 32)) return false;
            // The test creates the file when it is missing, so it exists from here on.
            if (!CanAppendFile(value)) {
                SetError("Frame log file error");
                return false;
            }
            CopyField(gHostOptions.frameLogFile, value);
            return true;
        case OptNdebug: return Word(option, value, YesNoWords, 2, gHostOptions.netDebug);
        case OptAutosave: return Number(option, value, 0, 2, gConfig.mprAutoSave);
        case OptMprdir:
            return SetDataFolder(value, "MPR folder name is too long", "Could not create the MPR folder",
                                 gHostOptions.mprSaveTemplate, gHostOptions.mprListTemplate, "data/%s/%%s.mpr",
                                 "data/%s/*.mpr");
        case OptLytdir:
            return SetDataFolder(value, "LYT folder name is too long", "Could not create the LYT folder",
                                 gHostOptions.lytSaveTemplate, gHostOptions.lytListTemplate, "data/%s/%%s.lyt",
                                 "data/%s/%%s_*.lyt");
        default: return Invalid();
    }
}

}  // namespace

// Matches whole words ignoring case and returns the position of the first match, which callers use
// as the option or setting number.
int FindKeyword(const char* word, const char* const* list, int count) {
    for (int i = 0; i < count; ++i) {
        if (strcasecmp(word, list[i]) == 0) return i;
    }
    return -1;
}

// Returns 0 on success and 1 on an error, the opposite of ParseCarsOption. Only the given bit of
// mpFlags changes, and an unknown word changes nothing.
int ParseYesNoBit(const char* value, int option, int bit) {
    int i = FindKeyword(value, YesNoWords, 2);
    if (i < 0) {
        // The option is only needed for the message, so a number outside the table gives an empty
        // name instead of reading beyond it.
        SetError("Unknown %s option", option >= 0 && option < OptionCount ? OptionNames[option] : "");
        return 1;
    }
    if (i == 1) {
        gConfig.mpFlags |= bit;
    } else {
        gConfig.mpFlags &= ~bit;
    }
    return 0;
}

// Applies the names from left to right. "RACE-VKC+ORB" starts with 0xff800, loses bit 11 to become
// 0xff000, and gains bit 0 to end as 0xff001. Returns 1 and sets mask on success; on 0 the mask is
// left alone.
int ParseCarsOption(const char* text, uint32_t& mask) {
    uint32_t result = 0;
    bool adding = true;
    const char* p = text;
    for (;;) {
        char name[8] = {};
        size_t n = 0;
        while (*p && *p != '+' && *p != '-' && *p != ' ') {
            // Seven characters and the closing zero fill the buffer.
            if (n == 7) return 0;
            name[n++] = *p++;
        }
        // Also catches the empty name before a leading sign or after a trailing one, so "+ORB" and
        // "ORB-" are refused.
        if (n < 3) return 0;
        uint32_t bits = 0;
        // Codes are tried before group words. The index must be tested before the shift, as -1
        // stands for no match.
        int car = CarIndexFromCode(name);
        if (car >= 0) {
            bits = 1u << car;
        } else {
            bits = CarGroupMask(name);
            if (bits == 0) return 0;
        }
        result = adding ? (result | bits) : (result & ~bits);
        if (*p == '+' || *p == '-') {
            adding = *p++ == '+';
            continue;
        }
        break;  // the end of the text or a blank
    }
    // Refuses a selection that cancels itself, such as "ORB-ORB".
    if (result == 0) return 0;
    mask = result;
    return 1;
}

namespace {

// Creates the file, or empties an existing one, and deletes it afterwards even when writing
// failed.
bool CanWriteProbe(const std::string& probe) {
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    bool written = std::fputc('x', f) != EOF;
    // The byte may still be buffered, so a full disk can show up only on closing. fclose stands
    // first in the condition so that it runs even when the write has already failed.
    written = std::fclose(f) == 0 && written;
    platform::DeletePath(probe);
    return written;
}

}  // namespace

// Returns 0 when the folder can be written and 1 when it cannot. The first probe settles the
// common case of an existing folder; otherwise the folder is created and probed again.
int TestDataFolder(const char* name) {
    std::string folder = std::string("data/") + name;
    std::string probe = folder + "/file.fl";
    if (CanWriteProbe(probe)) return 0;
    // A folder that exists but cannot be written counts as a failure too.
    if (!platform::CreateFolder(folder)) return 1;
    return CanWriteProbe(probe) ? 0 : 1;
}

bool ParseCommandLine(const char* text) {
    // Must be cleared first, since SetError keeps an older text and would hide the new error.
    gCommandLine.errorText[0] = 0;
    Parser parser(false);
    // Null is treated as an empty text, which Run refuses because it does not begin with a slash.
    bool ok = parser.Run(text ? text : "");
    // The flag covers one parse only, so a caller with a join address sets it before each call.
    gCommandLine.urlFlag = false;
    if (!ok) {
        gCommandLine.startMode = StartRefused;
        return false;
    }
    // Done after the parse because pps and usemaster may come in either order, and a rate already
    // in the settings is capped too. "/pps=10" with "/usemaster=yes" or "hidden" ends at 6, with
    // "no" it stays 10.
    int cap = gConfig.connToMaster != 0 ? 6 : 12;
    gConfig.packsPerSec = std::min(gConfig.packsPerSec, cap);
    return true;
}
