// The host command interpreter. Most commands queue game packets, so every program of the session applies the
// change at the same frame; host limits and flags change at once and reach the guests through their packets.
#include "commands/host_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "commands/command_parse.h"
#include "commands/commands_install.h"
#include "commands/host_console.h"
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/startup_log.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "interface/file_list.h"
#include "interface/message_list.h"
#include "net/connection_table.h"
#include "net/immediate_packets.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/send_cycle.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "world/world.h"

// Hooks into the rest of the program. Each may be empty, so the code here tests a hook before
// calling it; a command whose hook is empty usually still ends as HostDone.
HostCommandServices gHostCommandServices;
// What outlives a single command: the stored race control message, the modified-host mark and the
// tracks file name. The rest lives in gConfig, gGame and gNet.
HostCommandState gHostCommands;

namespace {

// The position in this list is the command number given to PerPlayer. The p_ words must stay last
// and in this order, as PerPlayer subtracts 4 to find the penalty: p_45 is number 7 and takes
// kPenalties[3], which is 6.
constexpr const char* kPlayerCommands[] = {"spec", "pitlane", "rcm_ply", "rcc_ply", "p_dt",
                                           "p_sg", "p_30",    "p_45",    "p_clear"};
// Guests receive each line in a 64-byte field. The first line has 63 characters and so fills it up
// to the closing zero; a longer line would not fit.
constexpr const char* kHelpLines[] = {
    ": restart qualify end names reinit exit track weather qual laps",
    ": hours wind maxguests adminslots carsmax carshost carsguest",
    ": pps msg vote select midrace mustpit canreset fcv cruise",
    ": rstmin rstend autokick start pass cars welcome tracks log",
    ": spec kick ban unban axlist axload axsave axlaps axclear w ws",
    ": pitlane pit_all rcm rcm_all rcc_all rcm_ply rcc_ply",
    ": p_dt p_sg p_30 p_45 p_clear hlog ndebug",
};
// Words that switch one bit of gConfig.mpFlags. AdminOnly searches them last, after its command
// table and the player commands.
constexpr struct {
    const char* word;
    uint32_t bit;
} kHostFlags[] = {{"vote", HostFlagVote},         {"select", HostFlagSelect},     {"midrace", HostFlagMidrace},
                  {"mustpit", HostFlagMustPit},   {"canreset", HostFlagCanReset}, {"fcv", HostFlagFcv},
                  {"cruise", HostFlagCruise}};

// Compares whole words in any case, so "KICK" matches "kick" but "kic" does not.
bool Is(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

// The interpreter's view of the session; without the network state this program is a single-player host.
bool Multiplayer() { return gNet && gNet->multiplayerMode; }
// Playing back a multiplayer replay does not count as live, so rules that protect a running host
// are skipped then.
bool LiveMultiplayer() { return Multiplayer() && !gNet->replayPlayback; }
int GameState() { return gGame.gameState; }
// The flags come from the network state, not from gConfig.mpFlags, which SetHostFlag edits.
// Without network state no flag is set; the host can still run commands because Admin accepts
// connection 0.
uint32_t FlagsInForce() { return gNet ? gNet->hostOptionFlags : 0; }

// Takes an index into the connection table, not a connection's id. The count is capped at
// MaxConnections so that the index stays inside the array; callers must handle null.
Connection* ConnectionAt(int index) {
    if (!gNet || index < 0 || index >= std::min<int>(gNet->connectionCount, MaxConnections)) return nullptr;
    return &gNet->connections[index];
}

// Connection 0 is the host itself and counts as an admin even when there is no network state.
bool Admin(int connection) {
    if (connection == 0) return true;
    const Connection* c = ConnectionAt(connection);
    return c && c->admin;
}

// With no hook installed, no track change is taken to be in progress.
bool TrackChanging() { return gHostCommandServices.trackChangeInProgress && gHostCommandServices.trackChangeInProgress(); }

// Pads the list with zeros to a four-byte packet. A list may hold at most four bytes, since the
// copy is bounded by the list and not by the buffer.
void Queue(std::initializer_list<uint8_t> bytes) {
    uint8_t packet[4] = {};
    std::copy(bytes.begin(), bytes.end(), packet);
    QueueGamePacket(packet, 4);
}

// As Queue, but through the recorded queue. Penalties, pit calls and race control messages take
// this way.
void QueueRecorded(std::initializer_list<uint8_t> bytes) {
    uint8_t packet[4] = {};
    std::copy(bytes.begin(), bytes.end(), packet);
    QueueGamePacketRecorded(packet, 4);
}

// Gives -1 when no world is loaded; StatisticsQuery turns a negative index into 255.
int CurrentTrackIndex() {
    if (!gWorldPtr) return -1;
    return FindTrackIndex(gWorldPtr->worldName);
}

// The human player of a connection, or 0.
int HumanPlayerOf(int connection) {
    const Connection* c = ConnectionAt(connection);
    if (!c || !gRace) return 0;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const PlayerRecord& r = gRace->slots[i].record;
        // Slots store the connection's id, so the index has to be translated through the
        // connection first. Slots that are not human are passed over, and the first human slot
        // found wins.
        if (r.connectionId == c->id && (r.kind == LocalHuman || r.kind == RemoteHuman)) return r.playerId;
    }
    return 0;
}

// The car index as one byte for the master server, with 255 for no player, no slot or an unknown
// car.
int CarIndexOfConnection(int connection) {
    const int player = HumanPlayerOf(connection);
    if (!player || !gRace) return 255;
    const PlayerSlot* slot = FindPlayerById(*gRace, player);
    if (!slot) return 255;
    const char* code = CarCodeFromName(slot->carBlock.carName);
    const int index = code ? CarIndexFromCode(code) : -1;
    return index >= 0 && index < 20 ? index : 255;
}

// A track word: two-letter code, a configuration digit and an optional variant letter. Fills the group
// index, configuration and variant; false when unknown.
bool ParseTrackWord(const char* word, int& group, int& config, int& variant) {
    // The outputs may be partly filled when the result is false, so callers use them only after
    // success.
    const size_t n = std::strlen(word);
    if (n != 3 && n != 4) return false;
    const char code[3] = {word[0], word[1], 0};
    group = FindTrackIndexByCode(code);
    // The group must be known to be valid before TrackGroups is indexed with it below.
    if (group < 0 || !std::isdigit(static_cast<unsigned char>(word[2]))) return false;
    config = word[2] - '0';
    // Configurations are counted from 1 here, while tables and the master server's records count
    // from 0, so callers subtract 1.
    if (config < 1 || config > TrackGroups[group].configCount) return false;
    // A three-character word means variant 0. A four-character word must give a nonzero variant,
    // so 0 from the letter parser refuses it.
    variant = n == 4 ? ParseTrackVariantLetter(word[3]) : 0;
    return n == 3 || variant != 0;
}

// Builds a 72-byte record: four bytes of master id, one byte each for track, configuration,
// variant and car, then 64 bytes of text. It does nothing without a connection or a hook.
void StatisticsQuery(int connection, int track, int config, int variant, int car, const char* text) {
    const Connection* c = ConnectionAt(connection);
    if (!c || !gHostCommandServices.sendMasterPacket) return;
    uint8_t record[72] = {};
    std::memcpy(record, &c->masterId, 4);
    record[4] = static_cast<uint8_t>(track < 0 ? 255 : track);
    record[5] = static_cast<uint8_t>(config);
    record[6] = static_cast<uint8_t>(variant);
    record[7] = static_cast<uint8_t>(car);
    CopyFixedText(reinterpret_cast<char*>(record + 8), text, 64);
    // The last byte is forced to zero, which limits the text to 63 characters.
    record[71] = 0;
    gHostCommandServices.sendMasterPacket(20, record, sizeof record);
}

// Same 72-byte size as the statistics record, but the tag comes first, the master id sits at byte
// 4 and the text starts at byte 8.
void UserMessage(int connection, const char* text) {
    const Connection* c = ConnectionAt(connection);
    if (!c || !gHostCommandServices.sendToMaster) return;
    uint8_t record[72] = {'U', 'M', 'P', 0};
    std::memcpy(record + 4, &c->masterId, 4);
    CopyFixedText(reinterpret_cast<char*>(record + 8), text, 64);
    record[71] = 0;
    gHostCommandServices.sendToMaster(record, sizeof record);
}

// Reads the limits from gConfig, so a command must store its new value before calling this.
void SendLimits() { SendHostLimits(gConfig.carsInRace, gConfig.maxConns, static_cast<uint32_t>(gConfig.mpRules)); }

// The host's status flags for the master server: password, modified host, and how it is listed.
void SendHostStatus() {
    // Returns quietly when there is nobody to tell, which lets SetPassword and SetModified call it
    // unconditionally.
    if (!LiveMultiplayer() || !gHostCommandServices.sendToMaster || !gHostCommandServices.isReportingToMaster ||
        !gHostCommandServices.isReportingToMaster())
        return;
    uint8_t record[8] = {'H', 'U', 'F', 0};
    // One bit per fact. For example, a modified host with a password and connToMaster 2 sends 0x1
    // + 0x4 + 0x80 = 0x85.
    record[4] = static_cast<uint8_t>((gConfig.gamePass[0] ? 0x1 : 0) | (gHostCommands.modifiedHost ? 0x4 : 0) |
                                     (gConfig.connToMaster == 2 ? 0x80 : 0));
    gHostCommandServices.sendToMaster(record, sizeof record);
}

// Handles one line for one connection. Run splits the line into word_ and param_, then tries the
// relay commands, the layout list, Select and AdminOnly in that order; handlers read those two
// fields and return an outcome.
class Runner {
public:
    // The line is held by pointer, and report and result by reference, so all three must outlive
    // the call to Run.
    Runner(const char* line, int connection, int& report, char (&result)[HostResultSize])
        : line_(line), connection_(connection), report_(report), result_(result) {}

    int Run();

private:
    // Puts the numbered English text in the caller's result and yields HostRefused, so a handler
    // can refuse in a single return statement.
    int Refuse(int number) {
        CopyFixedText(result_, GetEnglishText(number), HostResultSize);
        return HostRefused;
    }
    int Relay(int kind);
    int ListLayouts();
    int Select();   // commands for admins and, with select, for every guest; -1 when the word is none of them
    int AdminOnly();
    int PerPlayer(int command);
    int SetHostFlag(uint32_t bit);
    // The admin-only commands (kAdminCommands).
    struct AdminCommand {
        const char* word;
        int (Runner::*handler)();
        bool needsParameter;
    };
    static const AdminCommand kAdminCommands[];
    int ClearGrid();
    int EndVote();
    int CancelVotes();
    int StartVote();
    int ToggleUserNames();
    int Reinitialise();
    int Help();
    int SetMaxGuests();
    int SetAdminSlots();
    int SetCarsMax();
    int SetCarsPerConnection();
    int SetPacketRate();
    int SetRaceControlMessage();
    int SendRaceControlMessage();
    int ClearRaceControlMessages();
    int CallAllToPits();
    int KickOrUnban();
    int Ban();
    int SetPassword();
    int SetModified();
    int SetRestartTime();
    int SetAutoKickOrStart();
    int SetAllowedCars();
    int LoadWelcome();
    int SetTracksFile();
    int SetAutoSave();
    int SaveReplay();
    int SaveLayout();
    int BroadcastMessage();
    int RunHostScript();
    int OpenHostLog();
    int SetNetDebug();
    // Returns 0 or the number of the refusal text for Refuse. On any word but yes or no the output
    // is left as it was.
    int YesNo(bool& yes) {
        if (Is(param_, "yes")) yes = true;
        else if (Is(param_, "no")) yes = false;
        else return 47;
        return 0;
    }
    // The host's text files lie in the program folder; a name from a guest admin stays there.
    bool PlainFile() const { return platform::IsSafeName(param_, 32) && platform::IsRegularFile(param_); }
    // Writes the refusal text itself, so callers just return HostRefused. Guests who are not
    // admins may touch the layout only while the game is stopped; a track change in progress holds
    // back admins too.
    bool LayoutCommandRefused() {
        if (!Admin(connection_) && GameState() != GameStopped) {
            Refuse(50);
            return true;
        }
        if (TrackChanging()) {
            Refuse(1);
            return true;
        }
        return false;
    }

    const char* line_;
    int connection_;
    int& report_;
    char (&result_)[HostResultSize];
    char word_[CommandWordSize] = {};
    const char* param_ = "";
};

int Runner::Run() {
    param_ = ExtractCommandWord(CommandWordSize, word_, line_);
    // "me" is left to the caller as not being a command.
    if (Is(word_, "me")) return HostNotCommand;
    // Relay commands and the layout list are open to every connection. They return before report_
    // is set, so they are neither logged nor reported as commands.
    if (int relay = ClassifyRelayCommand(word_)) return Relay(relay);
    if (Is(word_, "axlist")) return ListLayouts();

    // Set before the permission check, so refused and unknown commands are reported as well.
    report_ = 1;
    // Logs guests' commands but not the host's own, with ':' after an admin's name and '-' after
    // another guest's. The line is masked before it is written.
    if (IsMessageLogging() && connection_ != 0) {
        const Connection* c = ConnectionAt(connection_);
        const char* user = c && c->userName[0] ? c->userName : "?";
        LogFormat("%.24s %c %s", user, Admin(connection_) ? ':' : '-', MaskedCommandLine(line_).c_str());
    }
    const bool admin = Admin(connection_);
    // The select flag opens the commands in Select to guests who are not admins; without it they
    // are refused before any word is looked at.
    if (!admin && !(FlagsInForce() & HostFlagSelect)) return Refuse(45);
    const int selected = Select();
    if (selected >= 0) return selected;
    // A guest whose word Select did not know gets the same refusal as for a forbidden command,
    // whether or not the word exists.
    if (!admin) return Refuse(45);
    return AdminOnly();
}

// The kind is the nonzero number ClassifyRelayCommand gave the word; whatever is not handled by
// number ends up in the "ws" part.
int Runner::Relay(int kind) {
    if (kind == 5) {  // "i": to the external programs
        // Without the external programs the answer is text 38, the same one AdminOnly gives for an
        // unknown word.
        if (!gHostCommandServices.diDivActive || !gHostCommandServices.diDivActive()) return Refuse(38);
        const Connection* c = ConnectionAt(connection_);
        if (gHostCommandServices.diDivMessage) gHostCommandServices.diDivMessage(c ? c->id : 0, HumanPlayerOf(connection_), param_);
        return HostDone;
    }
    const Connection* c = ConnectionAt(connection_);
    // Needs a host that reports to the master server and a connection with a nonzero master id. If
    // either is missing, the commands below still end as HostDone but send nothing.
    const bool master = gHostCommandServices.isReportingToMaster && gHostCommandServices.isReportingToMaster() && c &&
                        c->masterId != 0;
    if (kind == 1) {  // "m"
        if (!*param_) return Refuse(40);
        if (master) UserMessage(connection_, param_);
        return HostDone;
    }
    if (kind == 2) {  // "find": the master server reads the word and its parameter
        if (!*param_) return Refuse(40);
        // Skips only the slash, so the word "find" goes out together with its parameter.
        if (master) UserMessage(connection_, line_ + 1);
        return HostDone;
    }
    if (kind == 3) {  // "w"
        if (!*param_) return Refuse(40);
        if (master && gWorldPtr)
            StatisticsQuery(connection_, CurrentTrackIndex(), gWorldPtr->currentConfig - 1, gWorldPtr->variantFlags,
                            CarIndexOfConnection(connection_), param_);
        return HostDone;
    }
    // "ws": track word, car code, text.
    char track[8] = {};
    const char* p = param_;
    size_t n = std::strcspn(p, " ");
    // The first space or the end of the line closes the track word. The length check also keeps
    // the copy inside the eight-byte buffer and leaves a closing zero.
    if (n != 3 && n != 4) return Refuse(43);
    std::memcpy(track, p, n);
    int group = 0, config = 0, variant = 0;
    // Of the variants ParseTrackWord accepts, statistics can be asked for only 0 and 1.
    if (!ParseTrackWord(track, group, config, variant) || variant > 1) return Refuse(43);
    p += n;
    while (*p == ' ') ++p;
    if (!*p) return Refuse(42);
    n = std::strcspn(p, " ");
    char car[4] = {};
    // The car code must be exactly three characters, which leaves the fourth byte of the buffer as
    // its closing zero.
    if (n != 3) return Refuse(44);
    std::memcpy(car, p, 3);
    const int carIndex = CarIndexFromCode(car);
    if (carIndex < 0 || carIndex >= 20) return Refuse(44);
    p += 3;
    // A line that stops after the car code lacks its text and gets refusal 42, not the one for a
    // wrong car.
    if (!*p) return Refuse(42);
    if (*p != ' ') return Refuse(44);
    while (*p == ' ') ++p;
    if (!*p) return Refuse(42);
    // The configuration goes out counted from 0, so a track word with the digit 2 sends 1.
    if (master) StatisticsQuery(connection_, group, config - 1, variant == 1 ? 1 : 0, carIndex, p);
    return HostDone;
}

// Answers with the names of the layouts of one track, the current one when no word is given, split
// over as many replies as they need.
int Runner::ListLayouts() {
    char track[8] = {};
    if (*param_) {
        const size_t n = std::strlen(param_);
        if (n != 3 && n != 4) return Refuse(43);
        std::memcpy(track, param_, n);
    } else {
        GetCurrentTrackCode(track, sizeof track);
    }
    // The track word becomes part of a wildcard pattern: only letters and digits may stand in it.
    for (const char* c = track; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return Refuse(43);
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "data/layout/%s_*.lyt", track);
    FileList list;
    list.Scan(pattern, SortNewest, FileNameLimit, nullptr, true, nullptr, false);
    if (list.count == 0) return Refuse(52);
    // Length of the track word and its underscore, which every match starts with. For a
    // three-character track the first 4 characters are dropped from the names shown.
    const size_t skip = std::strlen(track) + 1;
    std::string reply = ": ";
    bool any = false;
    for (int i = 0; i < list.count; ++i) {
        const char* name = list.entries[i].name;
        const std::string shown = std::strlen(name) > skip ? std::string(name + skip) : std::string(name);
        const std::string added = (any ? ", " : "") + shown;
        // Keeps a reply below 64 characters, the size of a guest's text field. With 58 characters
        // waiting, adding ", abcd" would make 64, so the waiting reply is sent and "abcd" starts
        // the next one. The first name is taken at any length.
        if (any && reply.size() + added.size() >= 64) {
            SendCommandReply(reply.c_str(), connection_);
            reply = ": " + shown;
        } else {
            reply += added;
        }
        any = true;
    }
    // An empty list was refused above, so this last reply holds at least one name.
    SendCommandReply(reply.c_str(), connection_);
    return HostDone;
}

// Returns -1 for a foreign word, which Run tells apart from the outcomes by testing for zero or
// more.
int Runner::Select() {
    const bool admin = Admin(connection_);
    if (Is(word_, "axload")) {
        if (!*param_) return Refuse(40);
        if (LayoutCommandRefused()) return HostRefused;
        // The name is checked before it becomes part of a path, as it may come from a guest.
        if (!platform::IsSafeName(param_, 32)) return Refuse(51);
        char track[8] = {};
        GetCurrentTrackCode(track, sizeof track);
        char path[96];
        std::snprintf(path, sizeof path, "data/layout/%s_%s.lyt", track, param_);
        if (!platform::IsRegularFile(path)) return Refuse(51);
        // The hook gets the track and layout name without folder or extension; the full path above
        // serves only to test that the file exists.
        char name[64];
        std::snprintf(name, sizeof name, "%s_%s", track, param_);
        if (gHostCommandServices.loadLayout) gHostCommandServices.loadLayout(name);
        return HostDone;
    }
    if (Is(word_, "axclear")) {
        if (LayoutCommandRefused()) return HostRefused;
        if (gHostCommandServices.clearLayout) gHostCommandServices.clearLayout();
        return HostDone;
    }
    if (Is(word_, "axlaps")) {
        if (!*param_) return Refuse(40);
        if (LayoutCommandRefused()) return HostRefused;
        const int laps = ParseInt(param_);
        if (laps < 0 || laps > 1000) return Refuse(47);
        // On a layout without a route the command changes nothing, yet still ends as HostDone.
        if (gHostCommandServices.layoutHasRoute && gHostCommandServices.layoutHasRoute()) {
            if (gHostCommandServices.markLayoutChanged) gHostCommandServices.markLayoutChanged();
            // Sent in the coded form of RaceLengthCode, which fits a byte, and never below 1: 0
            // laps goes out as 1, 150 laps as 105.
            Queue({52, static_cast<uint8_t>(std::max(1, RaceLengthCode(laps))), 0, 0});
        }
        return HostDone;
    }
    if (Is(word_, "track")) {
        if (!*param_) return Refuse(40);
        int group = 0, config = 0, variant = 0;
        if (!ParseTrackWord(param_, group, config, variant)) return Refuse(43);
        // Where the configuration may not be run in reverse, variant 1 falls back to 0 and 3 to 2
        // instead of being refused.
        if ((variant == 1 || variant == 3) && !TrackGroups[group].reverseAllowed[config - 1]) --variant;
        // The fourth byte, the conditions, stays 0 for a different track. It is copied from the
        // world only when the track remains the same.
        uint8_t packet[36] = {10, static_cast<uint8_t>(config), static_cast<uint8_t>(variant), 0};
        if (gWorldPtr && strcasecmp(gWorldPtr->worldName, TrackGroups[group].name) == 0)
            packet[3] = static_cast<uint8_t>(gWorldPtr->currentConditions);
        CopyFixedText(reinterpret_cast<char*>(packet + 4), TrackGroups[group].name, 32);
        SendImmediateToHost(packet, sizeof packet);
        return HostDone;
    }
    if (Is(word_, "weather")) {
        if (!*param_) return Refuse(40);
        // Outside a stopped game, without a world or during a track change the command is ignored
        // without a refusal.
        if (GameState() != GameStopped || !gWorldPtr || TrackChanging()) return HostDone;
        // At least one row, so that the range of the clamp below stays valid when the world lists
        // no conditions.
        const int rows = std::max<int>(1, static_cast<int>(gWorldPtr->conditions.size()));
        // The same packet as for "track", with the current track, configuration and variant, so
        // only the conditions change. The player counts rows from 1: "3" sends row 2, and too high
        // a number sends the last row.
        uint8_t packet[36] = {10, static_cast<uint8_t>(gWorldPtr->currentConfig),
                              static_cast<uint8_t>(gWorldPtr->variantFlags),
                              static_cast<uint8_t>(std::clamp(ParseInt(param_) - 1, 0, rows - 1))};
        CopyFixedText(reinterpret_cast<char*>(packet + 4), gWorldPtr->worldName, 32);
        SendImmediateToHost(packet, sizeof packet);
        return HostDone;
    }
    if (int length = ClassifyRaceLengthCommand(word_)) {
        // Once the game is live, only admins may change the lengths.
        if (GameState() == GameLive && !admin) return Refuse(45);
        if (!*param_) return Refuse(40);
        const int n = ParseInt(param_);
        switch (length) {
            case 1: Queue({27, static_cast<uint8_t>(std::clamp(n, 0, 240)), 0, 0}); break;
            case 2: {
                if (n < 0 || n > 1000) return Refuse(47);
                // Laps code to 0 to 190, and the hours below continue from there, so one field
                // carries either kind of length.
                const int code = RaceLengthCode(n);
                Queue({28, 0, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)});
                break;
            }
            case 3:
                // Hours take the codes 191 to 238, directly above the 190 that stands for 1000
                // laps: 24 hours is sent as 214.
                if (n < 1 || n > 48) return Refuse(47);
                Queue({28, 0, static_cast<uint8_t>(n + 190), 0});
                break;
            default: Queue({29, static_cast<uint8_t>(std::clamp(n, 0, 2)), 0, 0}); break;
        }
        return HostDone;
    }
    return -1;
}

// Finds the player first by the connection's user name, then by the name in the race, and applies
// the command numbered by kPlayerCommands. It uses gRace without testing it; AdminOnly calls it
// only while a race exists.
int Runner::PerPlayer(int command) {
    if (!*param_) return Refuse(40);
    int player = 0;
    if (Multiplayer()) {
        int matches = 0, match = -1;
        // Connections without a human player in the race are not counted as matches.
        for (int i = 0; i < std::min<int>(gNet->connectionCount, MaxConnections); ++i)
            if (strncasecmp(gNet->connections[i].userName, param_, sizeof gNet->connections[i].userName) == 0 &&
                HumanPlayerOf(i)) {
                ++matches;
                match = i;
            }
        // A user name shared by several connections selects none of them, and the search goes on
        // by player name.
        if (matches == 1) player = HumanPlayerOf(match);
    }
    if (!player) {
        const int slot = FindSlotByName(*gRace, param_);
        if (slot >= 0) player = gRace->slots[slot].record.playerId;
    }
    // Player id 0 means nobody was found; in the packets below the same byte as 0 addresses
    // everyone.
    if (!player) return Refuse(47);
    const uint8_t id = static_cast<uint8_t>(player);
    switch (command) {
        case 0: SpectatePlayer(id, true); break;
        case 1: QueueRecorded({17, 10, id, 1}); break;
        case 2:
        case 3: {
            // "rcm_ply" sends the message stored by "rcm". With none stored it sends what
            // "rcc_ply" sends and clears the player's message.
            if (command == 2 && gHostCommands.raceControlMessage[0]) {
                uint8_t packet[68] = {73, id, 0, 0};
                std::memcpy(packet + 4, gHostCommands.raceControlMessage, 64);
                QueueGamePacketRecorded(packet, sizeof packet);
            } else {
                QueueRecorded({17, 12, id, 0});
            }
            break;
        }
        default: {
            // Indexed by the command number less 4, so p_dt takes the first entry and p_clear the
            // final 0.
            static const uint8_t kPenalties[] = {2, 4, 5, 6, 0};
            QueueRecorded({66, id, kPenalties[command - 4], 1});
            break;
        }
    }
    return HostDone;
}

// The admin-only commands with handlers of their own, matched by word (any case). One marked as needing a
// parameter is refused without one before its handler runs.
const Runner::AdminCommand Runner::kAdminCommands[] = {
    {"clear", &Runner::ClearGrid, false},
    {"ck", &Runner::EndVote, false},
    {"cv", &Runner::CancelVotes, false},
    {"restart", &Runner::StartVote, false},
    {"qualify", &Runner::StartVote, false},
    {"end", &Runner::StartVote, false},
    {"names", &Runner::ToggleUserNames, false},
    {"reinit", &Runner::Reinitialise, false},
    {"help", &Runner::Help, false},
    {"?", &Runner::Help, false},
    {"maxguests", &Runner::SetMaxGuests, true},
    {"adminslots", &Runner::SetAdminSlots, true},
    {"carsmax", &Runner::SetCarsMax, true},
    {"carshost", &Runner::SetCarsPerConnection, true},
    {"carsguest", &Runner::SetCarsPerConnection, true},
    {"pps", &Runner::SetPacketRate, true},
    {"rcm", &Runner::SetRaceControlMessage, false},
    {"rcm_all", &Runner::SendRaceControlMessage, false},
    {"rcc_all", &Runner::ClearRaceControlMessages, false},
    {"pit_all", &Runner::CallAllToPits, false},
    {"kick", &Runner::KickOrUnban, true},
    {"unban", &Runner::KickOrUnban, true},
    {"ban", &Runner::Ban, false},
    {"pass", &Runner::SetPassword, false},
    {"modified", &Runner::SetModified, true},
    {"rstmin", &Runner::SetRestartTime, true},
    {"rstend", &Runner::SetRestartTime, true},
    {"autokick", &Runner::SetAutoKickOrStart, true},
    {"start", &Runner::SetAutoKickOrStart, true},
    {"cars", &Runner::SetAllowedCars, true},
    {"welcome", &Runner::LoadWelcome, true},
    {"tracks", &Runner::SetTracksFile, false},
    {"autosave", &Runner::SetAutoSave, true},
    {"save_mpr", &Runner::SaveReplay, false},
    {"axsave", &Runner::SaveLayout, true},
    {"msg", &Runner::BroadcastMessage, true},
    {"hrun", &Runner::RunHostScript, true},
    {"hlog", &Runner::OpenHostLog, false},
    {"ndebug", &Runner::SetNetDebug, true},
};

// Tries the table, then the player commands, then the host flags. The first match decides, so a
// word in the table hides the same word further on.
int Runner::AdminOnly() {
    for (const AdminCommand& command : kAdminCommands) {
        if (!Is(word_, command.word)) continue;
        if (command.needsParameter && !*param_) return Refuse(40);
        return (this->*command.handler)();
    }
    // The bound is the length of kPlayerCommands. Without a race these words count as unknown.
    for (int i = 0; i < 9; ++i)
        if (gRace && Is(word_, kPlayerCommands[i])) return PerPlayer(i);
    // While hot lapping, the host flags are not offered and their words end as unknown commands.
    if (!(gRace && gRace->hotLapping))
        for (const auto& flag : kHostFlags)
            if (Is(word_, flag.word)) return SetHostFlag(flag.bit);
    CopyFixedText(result_, GetEnglishText(38), HostResultSize);
    return HostUnknown;
}

// The grid can be cleared only while the game is stopped.
int Runner::ClearGrid() {
    if (GameState() != GameStopped) return Refuse(50);
    Queue({11, 2, 0, 0});
    return HostDone;
}

int Runner::EndVote() {
    if (gHostCommandServices.endVote) gHostCommandServices.endVote();
    return HostDone;
}

int Runner::CancelVotes() {
    // With no votes pending nothing is queued, and the command still succeeds.
    if (gHostCommandServices.hasVotes && gHostCommandServices.hasVotes()) Queue({17, 8, 0, 0});
    return HostDone;
}

int Runner::StartVote() {
    // Every word other than restart and qualify means ending the race. This relies on the table
    // sending just those three words here.
    auto& hook = Is(word_, "restart")   ? gHostCommandServices.voteRestart
                 : Is(word_, "qualify") ? gHostCommandServices.voteQualify
                                        : gHostCommandServices.voteEndRace;
    if (hook) hook();
    return HostDone;
}

int Runner::ToggleUserNames() {
    gConsole.userNames = !gConsole.userNames;
    MarkConsolePlayersChanged();
    return HostDone;
}

int Runner::Reinitialise() {
    if (!LiveMultiplayer()) return Refuse(38);
    if (gHostCommandServices.setHostRestartState) gHostCommandServices.setHostRestartState(4);
    return HostDone;
}

int Runner::Help() {
    for (const char* help : kHelpLines) SendCommandReply(help, connection_);
    return HostDone;
}

int Runner::SetMaxGuests() {
    Config& cfg = gConfig;
    // The limit counts the host's own connection as well, so "8" for eight guests stores 9.
    cfg.maxConns = std::clamp(ParseInt(param_), 1, MaxConnections - 1) + 1;  // clamped before adding one
    // Leaves at least one guest place that is not reserved for admins: a limit of 9 allows at most
    // 7 admin slots. Lowering the guests therefore lowers the slots too.
    if (cfg.adminSlots > cfg.maxConns - 2) cfg.adminSlots = cfg.maxConns - 2;
    SendLimits();
    return HostDone;
}

int Runner::SetAdminSlots() {
    Config& cfg = gConfig;
    // The upper bound is 8 or one less than the guests, whichever is smaller. The inner maximum
    // keeps the range valid when the limit is below 2.
    cfg.adminSlots = std::clamp(ParseInt(param_), 0, std::max(0, std::min(8, cfg.maxConns - 2)));
    return HostDone;
}

int Runner::SetCarsMax() {
    Config& cfg = gConfig;
    cfg.carsInRace = std::clamp(ParseInt(param_), 1, MaxRacePlayers);
    SendLimits();
    return HostDone;
}

int Runner::SetCarsPerConnection() {
    // Both words take 0 to 3. These values are not among those SendLimits passes on, so nothing is
    // sent.
    Config& cfg = gConfig;
    (Is(word_, "carshost") ? cfg.carsPerHost : cfg.carsPerGuest) = std::clamp(ParseInt(param_), 0, 3);
    return HostDone;
}

int Runner::SetPacketRate() {
    Config& cfg = gConfig;
    // The ceiling is 6 while connToMaster is set and 12 otherwise.
    cfg.packsPerSec = std::clamp(ParseInt(param_), 3, cfg.connToMaster ? 6 : 12);
    return HostDone;
}

int Runner::SetRaceControlMessage() {
    // Cleared before any check, so "rcm" alone erases the stored message, and one refused as too
    // long leaves none behind.
    gHostCommands.raceControlMessage[0] = 0;
    if (!*param_) return HostDone;
    if (std::strlen(param_) >= 64) return Refuse(48);
    CopyFixedText(gHostCommands.raceControlMessage, param_, 64);
    return HostDone;
}

int Runner::SendRaceControlMessage() {
    // Player byte 0 addresses everyone, where PerPlayer puts a player's id. With no message
    // stored, the command clears everyone's messages, as "rcc_all" does.
    if (gHostCommands.raceControlMessage[0]) {
        uint8_t packet[68] = {73, 0, 0, 0};
        std::memcpy(packet + 4, gHostCommands.raceControlMessage, 64);
        QueueGamePacketRecorded(packet, sizeof packet);
    } else {
        QueueRecorded({17, 12, 0, 0});
    }
    return HostDone;
}

int Runner::ClearRaceControlMessages() {
    QueueRecorded({17, 12, 0, 0});
    return HostDone;
}

int Runner::CallAllToPits() {
    QueueRecorded({17, 11, 0, 1});
    return HostDone;
}

int Runner::KickOrUnban() {
    if (!Multiplayer()) return HostDone;
    const size_t n = std::strlen(param_);
    // The same bounds on the name as ParseBanArguments sets for a ban.
    if (n < 3 || n > 23) return Refuse(46);
    // A kick goes through the ban hook with 0 for its last two arguments, where Ban passes 1 and
    // the days.
    if (Is(word_, "kick") && gHostCommandServices.banUser) gHostCommandServices.banUser(param_, 0, 0);
    if (Is(word_, "unban") && gHostCommandServices.removeBan) gHostCommandServices.removeBan(param_);
    return HostDone;
}

int Runner::Ban() {
    // Tested here and not through the table, since a missing parameter gets text 41 instead of the
    // general 40.
    if (!*param_) return Refuse(41);
    if (!Multiplayer()) return HostDone;
    char name[24];
    int days = 0;
    if (int refusal = ParseBanArguments(param_, name, days)) return Refuse(refusal);
    // Days are clamped to 0 to 999, so "-5" becomes 0.
    if (gHostCommandServices.banUser) gHostCommandServices.banUser(name, 1, std::clamp(days, 0, 999));
    return HostDone;
}

int Runner::SetPassword() {
    Config& cfg = gConfig;
    if (!*param_) {
        // Together with SetModified this keeps the rule that a modified host in live multiplayer
        // has a password.
        if (gHostCommands.modifiedHost && LiveMultiplayer()) return Refuse(59);
        cfg.gamePass[0] = 0;
    } else {
        if (std::strlen(param_) > 15) return Refuse(48);
        CopyFixedText(cfg.gamePass, param_, sizeof cfg.gamePass);
    }
    SendHostStatus();
    return HostDone;
}

int Runner::SetModified() {
    Config& cfg = gConfig;
    bool yes = false;
    if (int refusal = YesNo(yes)) return Refuse(refusal);
    // The other half of the rule in SetPassword: the password has to be set before the host is
    // marked as modified.
    if (yes && !cfg.gamePass[0] && LiveMultiplayer()) return Refuse(59);
    gHostCommands.modifiedHost = yes;
    SendHostStatus();
    return HostDone;
}

int Runner::SetHostFlag(uint32_t bit) {
    // The host flags are not in the command table, so the missing parameter has to be caught here.
    if (!*param_) return Refuse(40);
    bool yes = false;
    if (int refusal = YesNo(yes)) return Refuse(refusal);
    Config& cfg = gConfig;
    // Changes the one bit and keeps the others. The work is done on unsigned values because the
    // setting is a signed int.
    cfg.mpFlags = static_cast<int>(yes ? uint32_t(cfg.mpFlags) | bit : uint32_t(cfg.mpFlags) & ~bit);
    if (gHostCommandServices.sendHostFlags) gHostCommandServices.sendHostFlags();
    return HostDone;
}

// Serves "rstmin" and "rstend"; both are held to 0 to 300 seconds.
int Runner::SetRestartTime() {
    (Is(word_, "rstmin") ? gGame.restartMinSeconds : gGame.restartEndSeconds) =
        static_cast<uint32_t>(std::clamp(ParseInt(param_), 0, 300));
    return HostDone;
}

// The setting stored is the position of the word in its list, so "autokick spec" stores 3 and
// "start finish" stores 1. The order of both lists is therefore part of the settings' meaning.
int Runner::SetAutoKickOrStart() {
    Config& cfg = gConfig;
    static const char* const kKick[] = {"no", "kick", "ban", "spec"};
    static const char* const kStart[] = {"fixed", "finish", "reverse", "random"};
    const bool kick = Is(word_, "autokick");
    const char* const* words = kick ? kKick : kStart;
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (Is(param_, words[i])) index = i;
    if (index < 0) return Refuse(47);
    (kick ? cfg.autoKick : cfg.raceStart) = index;
    // Only "autokick" has something to arm, and only in a live session; "start" just stores its
    // value.
    if (kick && LiveMultiplayer() && gHostCommandServices.armWrongWayAction) gHostCommandServices.armWrongWayAction(index);
    return HostDone;
}

int Runner::SetAllowedCars() {
    Config& cfg = gConfig;
    uint32_t mask = 0;
    if (!ParseCarsOption(param_, mask)) return Refuse(47);
    // Keeps the 20 bits that match car indices 0 to 19. If none is left, the next line allows the
    // first car, so the mask is never empty.
    mask &= 0xFFFFF;
    cfg.mpRules = static_cast<int>(mask ? mask : 1u);
    if (gHostCommandServices.sendAllowedCars) gHostCommandServices.sendAllowedCars();
    return HostDone;
}

int Runner::LoadWelcome() {
    // Checked ahead of PlainFile so that too long a name is refused as such and not as a missing
    // file.
    if (std::strlen(param_) > 31) return Refuse(48);
    if (!PlainFile()) return Refuse(49);
    if (gHostCommandServices.loadWelcomeFile) gHostCommandServices.loadWelcomeFile(param_);
    return HostDone;
}

int Runner::SetTracksFile() {
    // Without a parameter the command forgets the tracks file, which is why the table does not
    // demand one.
    if (!*param_) {
        gHostCommands.tracksFile[0] = 0;
        return HostDone;
    }
    if (std::strlen(param_) > 31) return Refuse(48);
    if (!PlainFile()) return Refuse(49);
    CopyFixedText(gHostCommands.tracksFile, param_, sizeof gHostCommands.tracksFile);
    return HostDone;
}

int Runner::SetAutoSave() {
    Config& cfg = gConfig;
    const int n = ParseInt(param_);
    if (n < 0 || n > 2) return Refuse(47);
    cfg.mprAutoSave = n;
    return HostDone;
}

int Runner::SaveReplay() {
    // A missing recording hook counts as not recording, and this is tested before the name.
    if (!Multiplayer() || !gHostCommandServices.recordingMpr || !gHostCommandServices.recordingMpr()) return Refuse(49);
    if (!*param_) return Refuse(40);
    if (std::strlen(param_) >= 32) return Refuse(48);
    if (!platform::IsSafeName(param_, 32)) return Refuse(47);
    if (gHostCommandServices.stopAndSaveMpr) gHostCommandServices.stopAndSaveMpr(param_);
    return HostDone;
}

int Runner::SaveLayout() {
    if (TrackChanging()) return Refuse(1);
    // Unlike for loading, the file need not exist, so only the name is checked.
    if (!platform::IsSafeName(param_, 32)) return Refuse(47);
    char track[8] = {};
    GetCurrentTrackCode(track, sizeof track);
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s", track, param_);
    if (gHostCommandServices.saveLayout) gHostCommandServices.saveLayout(name);
    return HostDone;
}

int Runner::BroadcastMessage() {
    // At most 63 characters, so that the closing zero fits the packet's 64-byte text.
    if (std::strlen(param_) >= 64) return Refuse(48);
    uint8_t packet[68] = {43, 0, 0, 0};
    CopyFixedText(reinterpret_cast<char*>(packet + 4), param_, 64);
    HostBroadcastImmediate(packet, sizeof packet);
    return HostDone;
}

int Runner::RunHostScript() {
    if (std::strlen(param_) >= 32) return Refuse(48);
    if (!platform::IsSafeName(param_, 32) || !platform::IsRegularFile(ProgramCommands().ScriptPath(param_)))
        return Refuse(49);
    // The script runs under the standing of whoever started it: the host's as Script, a guest
    // admin's as GuestAdmin.
    ProgramCommands().RunScript(param_, connection_ == 0 ? CommandSource::Script : CommandSource::GuestAdmin);
    return HostDone;
}

int Runner::OpenHostLog() {
    // OpenLogFile gives 0 on success or the number of the refusal text.
    const int refusal = OpenLogFile(param_);
    return refusal ? Refuse(refusal) : HostDone;
}

int Runner::SetNetDebug() {
    bool yes = false;
    if (int refusal = YesNo(yes)) return Refuse(refusal);
    // The message list and the network state each hold a copy of this switch, and both are set to
    // keep them in step.
    gMessages.netDebug = yes;
    if (gNet) gNet->netDebug = yes;
    return HostDone;
}

}  // namespace

// Packs 0 to 1000 laps into 0 to 190: single laps up to 100, then steps of ten rounded down. 150
// and 155 laps both give 105, 1000 gives 190; larger counts are treated as 1000 and negative ones
// as 0.
int RaceLengthCode(int laps) {
    if (laps <= 100) return std::max(0, laps);
    return 100 + (std::min(laps, 1000) - 100) / 10;
}

// Splits "name days" from the right: the last word is the number, and all before it is the name,
// which may contain spaces. Returns 0 or the number of a refusal text; the name stays empty on
// refusal.
int ParseBanArguments(const char* text, char (&name)[24], int& days) {
    std::memset(name, 0, sizeof name);
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ') --end;
    size_t start = end;
    while (start > 0 && text[start - 1] != ' ') --start;
    const size_t length = end - start;
    // A start of 0 means there is a single word, so either the name or the days are missing.
    if (start == 0 || length == 0 || length > 6) return 41;
    for (size_t i = start; i < end; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && text[i] != '^' && text[i] != '-') return 41;
    std::string number(text + start, length);
    // Drops a leading caret and the character after it, so "^712" reads as 12. Shorter words are
    // left whole, as nothing would remain of them.
    if (number[0] == '^' && number.size() >= 3) number = number.substr(2);
    days = ParseInt(number.c_str());
    size_t nameEnd = start;
    while (nameEnd > 0 && text[nameEnd - 1] == ' ') --nameEnd;
    // The upper bound keeps the last of the 24 bytes at the zero written above, which closes the
    // name.
    if (nameEnd < 3 || nameEnd > 23) return 46;
    std::memcpy(name, text, nameEnd);
    return 0;
}

// While the game is stopped a different packet is used and byAdmin makes no difference; otherwise
// it selects between codes 9 and 7.
void SpectatePlayer(int playerId, bool byAdmin) {
    const uint8_t id = static_cast<uint8_t>(playerId);
    if (GameState() == GameStopped)
        Queue({11, 0, id, 0});
    else
        Queue({17, static_cast<uint8_t>(byAdmin ? 9 : 7), id, 0});
}

// Shows the text on the host's own screen for connection 0 and sends it to that one guest
// otherwise. A reply to a connection that no longer exists is dropped.
void SendCommandReply(const char* text, int connection) {
    if (connection == 0) {
        ShowMessage(text, ColourNotice);
        return;
    }
    const Connection* c = ConnectionAt(connection);
    if (!c) return;
    uint8_t packet[68] = {43, 0, 0, 0};
    CopyFixedText(reinterpret_cast<char*>(packet + 4), text, 64);
    // Packets are addressed by client number, which has to be looked up from the connection; a
    // negative number means there is no client to send to.
    const int client = FindClientForConnection(connection, "REPORT");
    if (client >= 0) SendImmediatePacket(client, packet, sizeof packet);
}

// The entry point for a line from any connection. Report and result are reset first, so they are
// valid for every outcome; a null line or one without a slash is HostNotCommand.
int ExecuteHostCommand(const char* line, int connection, int& report, char (&result)[HostResultSize]) {
    report = 0;
    result[0] = 0;
    if (!line || line[0] != '/') return HostNotCommand;
    return Runner(line, connection, report, result).Run();
}

// Runs a line as connection 0, and so with admin rights whatever the source says.
int RunHostCommand(const char* line, CommandSource /*source*/, std::string& result) {
    int report = 0;
    char text[HostResultSize] = {};
    const int outcome = ExecuteHostCommand(line, 0, report, text);
    result = text;
    // Report stays 0 for relay commands, "axlist" and plain chat, so those are not passed on. The
    // line is masked here as it is for the log.
    if (report && gHostCommandServices.diDivCommandReport) {
        const Connection* own = ConnectionAt(0);
        gHostCommandServices.diDivCommandReport(own ? own->id : 0, true, MaskedCommandLine(line).c_str(), outcome);
    }
    return outcome;
}
