// The game-list screen and the meeting room's view.
#include "screens/game_list_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/text_entry.h"
#include "interface/translate.h"
#include "net/connection_table.h"
#include "net/join_client.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/self_update.h"
#include "net/user_list.h"
#include "platform/net/socket.h"
#include "race/sound_services.h"
#include "screens/join_screen.h"
#include "screens/screens_state.h"
#include "screens/self_update_screen.h"

namespace {

// Fetches the list of hosts from the master server, queries those hosts over UDP and shows the
// replies as a sorted, filtered table to join from; the same screen also serves as the meeting
// room with its chat. UpdateGameListScreen drives it frame by frame: it runs the child screen,
// advances the state with StateStep when there is no child, and then draws. Master data passes
// through PollMaster and HandleMaster into the session, and what the session queues in answer is
// sent after the read. The host lists live outside the screen, so a list opened again can show the
// earlier results. The list, the meeting room and the update report share one master connection,
// which is why many steps first ask whether it is open or its worker thread is still running.
HostLists gLists;
GameListScreen* gActiveList = nullptr;  // the screen whose master session PollMaster feeds
// A copy of the active screen's udpSocket for SendQueryDatagram, which is called back without a
// screen. It is -1 when no check has a socket.
int gCheckSocket = -1;

constexpr int SilenceOption = 8;  // "Editor Options ": the meeting room plays no sounds

// A host filter as two bit masks: bits a host must have and bits it must not have. A bit in
// neither mask does not matter.
struct HostFilterPreset {
    const char* label;
    uint32_t required, excluded;
};
// The numbers are sums of the bits in RuleIcons: 512 is bit 9 (CRU), 640 is 512 + 128 and adds bit
// 7 (RST), and 256 is bit 8 (FCV). HARD thus demands FCV and refuses both CRU and RST.
constexpr HostFilterPreset RulePresets[4] = {{"ALL", 0, 0}, {"RACE", 0, 512}, {"REAL", 0, 640}, {"HARD", 256, 640}};
// A group keeps the hosts that allow no car outside it.
constexpr HostFilterPreset CarPresets[7] = {
    {"ALL", 0, 0},
    {"ROAD", 0, AllCarsMask & ~RoadCarsMask},
    {"RACE", 0, AllCarsMask & ~RaceCarsMask},
    {"DRT", 0, AllCarsMask & ~0x13fu},
    {"TIN", 0, AllCarsMask & ~0x23800u},
    {"OPN", 0, AllCarsMask & ~0xd0000u},
    {"SHUT", 0, 0xd0000u},  // every car with a roof
};
// bit is the position in a host's rules and in the rule masks of the filter. tip must end with a
// space and a colon, since DrawFilterIcons cuts off its last two characters.
struct HostRuleIcon {
    const char* label;
    int bit;
    const char* tip;
};
// Bits 3 and 4 have no icon, so the index in this table is not the bit number.
constexpr HostRuleIcon RuleIcons[8] = {
    {"VOT", 0, "Allow vote kick / ban :"}, {"SEL", 1, "Allow guests to select tracks :"},
    {"QLY", 2, "Qualifying enabled :"},    {"MID", 5, "Allow mid-race join :"},
    {"PIT", 6, "Pit stop required :"},     {"RST", 7, "Allow car reset :"},
    {"FCV", 8, "Force cockpit view :"},    {"CRU", 9, "Cruise (wrong way allowed) :"},
};

// Table geometry (screen units).
constexpr float ListRowHeight = 0.05f;
constexpr float ListTableTop = -0.70f;
// Each column ends where the next one starts, so moving one value changes the width of two
// columns. The car and rule columns hold a row of small icons, placed by CarIconWidth and
// RuleIconWidth.
constexpr float ColNumber = -0.98f, ColVersion = -0.93f, ColName = -0.87f, ColFlag = -0.52f, ColPing = -0.42f,
                ColTrack = -0.32f, ColCars = -0.1f, CarIconWidth = 0.03f, ColCarCount = 0.5f, ColRules = 0.6f,
                RuleIconWidth = 0.028f, ColConnections = 0.826f, ColDetails = 0.9f, ColEnd = 0.94f;

GameListScreen* AsList(Screen* s) { return reinterpret_cast<GameListScreen*>(s); }
uint32_t ListNowMs() { return ScreenGameMs(); }

// Host entries and master messages keep addresses as four bytes in network order, while the socket
// functions take a number. Bytes 1, 2, 3, 4 in memory give 0x01020304, whatever the byte order of
// the processor.
uint32_t HostOrder(uint32_t networkInMemory) {
    uint8_t b[4];
    std::memcpy(b, &networkInMemory, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
// The reverse of HostOrder: the sender's address of a reply has to be in this form to be compared
// with the hosts from the master.
uint32_t NetworkInMemory(uint32_t hostOrder) {
    const uint8_t b[4] = {uint8_t(hostOrder >> 24), uint8_t(hostOrder >> 16), uint8_t(hostOrder >> 8),
                          uint8_t(hostOrder)};
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// The host check calls this through check.send. Without a socket the query is dropped silently and
// the check goes on.
void SendQueryDatagram(uint32_t address, uint16_t port, const uint8_t query[12]) {
    if (gCheckSocket < 0) return;
    platform::SendDatagram(gCheckSocket, query, 12, platform::SocketAddress{HostOrder(address), port});
}

// May be called repeatedly, since both copies of the socket are set to -1 together. Resetting only
// one would leave SendQueryDatagram using a closed socket.
void CloseCheckSocket(GameListScreen* s) {
    if (s->udpSocket >= 0) platform::CloseSocket(s->udpSocket);
    s->udpSocket = gCheckSocket = -1;
}

// Modes 1 and 3 are both set in this code: 1 by the meeting room button, 3 when a host's details
// are asked for from the plain list.
bool InMeeting(const GameListScreen* s) { return s->session.meetingMode != 0; }

// The meeting room's chat line is the program's one entry line, kept open (with the input method) while the
// room's connection is up: typed and composed text, editing keys and the key-set texts all land in it. s->entry
// holds its text as the chat sends it.
bool ChatLineActive(const GameListScreen* s) { return InMeeting(s) && gMaster.active; }

void SetChatLine(GameListScreen* s, const char* text) {
    BeginTextEntry(int(sizeof s->entry), text, 0, EntryText);
    // The entry is started before the owner is set, so that from here on the line counts as this
    // screen's. ClaimChatLine and ReleaseChatLine go by that owner.
    OpenImeForEntry();
    gEntry.owner = &s->head;
    // ClaimChatLine passes s->entry itself as the text; copying it onto itself with snprintf would
    // be undefined, hence the pointer test.
    if (text != s->entry) std::snprintf(s->entry, sizeof s->entry, "%s", text);  // as given, until it is edited
}

// Takes the line back after a dialog used it, with the text it had.
void ClaimChatLine(GameListScreen* s) {
    // Does nothing while the line is already owned, so calling it each frame does not restart the
    // entry or move its cursor.
    if (gEntry.owner != &s->head) SetChatLine(s, s->entry);
}

void ReleaseChatLine(GameListScreen* s) {
    // A line owned by another screen or dialog is left alone.
    if (gEntry.owner != &s->head) return;
    CloseImeForEntry();
    gEntry.owner = nullptr;
}

// Sends what the session queued for the master, in order.
void FlushOutgoing(GameListScreen* s) {
    // The queue is filled while messages are being handled and sent after that. It is cleared even
    // if a send fails, so nothing is repeated.
    for (const std::vector<uint8_t>& m : s->session.outgoing) SendToMaster(m.data(), int(m.size()));
    s->session.outgoing.clear();
}

void SendDetailsRequest(GameListScreen* s, uint32_t address, uint16_t port) {
    // The request is type 8, a zero byte, the port with its low byte first and the address as it
    // lies in memory. Port 0x1234 goes out as 0x34, 0x12.
    uint8_t m[8] = {8, 0, uint8_t(port), uint8_t(port >> 8)};
    std::memcpy(m + 4, &address, 4);
    SendToMaster(m, sizeof m);
    // Counts as traffic, so the next keep-alive is put off. Clearing sentChat keeps this send from
    // holding back a chat line through the chat gap.
    s->lastSend = ListNowMs();
    s->sentChat = false;
}

void HandleMaster(int length, const uint8_t* payload) {
    // PollMaster calls this without a screen, so the target comes from gActiveList, which is set
    // just for the duration of a poll.
    if (!gActiveList) return;
    GameListSession& session = gActiveList->session;
    // Kept so that a message which moves the session to another state also restarts the wait,
    // whatever its length.
    const int stateBefore = session.state;
    HandleGameListMasterMessage(session, length, payload);
    // Each header or part of the list, and each record of an update offer, restarts the wait.
    if (length == 8 || length == 80 || length == 160 || length == 240 || length == UpdateRecordBytes ||
        length == MirrorRecordBytes || session.state != stateBefore)
        gActiveList->waitStart = ListNowMs();
}

// An error text over the screen; the screen closes once it has been read.
void FailWith(GameListScreen* s, const char* text) {
    ShowMessageBox(&s->head, Translate(text));
    CloseGameList(s);
}

// Reads the master connection; false when it failed (the message box is open then).
bool ReadMaster(GameListScreen* s) {
    // The pointer is cleared again right after the poll, so that no callback can reach a screen
    // that has been deleted since.
    gActiveList = s;
    const bool ok = PollMaster(HandleMaster);
    gActiveList = nullptr;
    FlushOutgoing(s);
    // The session raises this flag when a details request may be sent. The request itself waited
    // in pendingDetails, because RequestHostDetails had to open the connection first.
    if (s->session.sendPendingDetails) {
        s->session.sendPendingDetails = false;
        if (s->pendingDetails) {
            s->pendingDetails = false;
            SendDetailsRequest(s, s->pendingDetailsAddress, s->pendingDetailsPort);
        }
    }
    if (s->session.messageBox[0]) {
        ShowMessageBox(&s->head, Translate(s->session.messageBox));
        // Emptied at once, or the same box would open again on each later read.
        s->session.messageBox[0] = 0;
        if (s->session.closeScreen) CloseGameList(s);
    }
    // A lost connection gets one of three treatments: expected after a host was chosen, an error
    // that ends the meeting room, or an error while waiting for the list. Once the screen is
    // closing, none of them applies and no further box is opened.
    if (!ok && !s->closing) {
        if (s->session.state == ListChosenHost) {  // the master ends the session after the announcement
            // The state stays ListChosenHost. StateStep then finds the master closed on a later
            // frame and starts the join.
            SetMeetingMode(s, 0);
        } else if (InMeeting(s)) {
            SetMeetingMode(s, 0);
            FailWith(s, "Master server closed the connection");
        } else {
            FailWith(s, "Error while waiting for reply");
        }
        return false;
    }
    return ok;
}

const char* KnownUserName(uint32_t id) {
    // The returned text belongs to the user list and is null for an unknown id.
    const UserRecord* r = FindUser(int32_t(id));
    return r ? r->userName : nullptr;
}

void StoreUserName(uint32_t id, const char* name) {
    // A user already in the list keeps the stored name; a different name for the same id is not
    // taken over.
    if (!FindUser(int32_t(id))) AddUser(int32_t(id), name);
}

void PlayRoomSound(int sound) {
    InterfaceSound(sound);
}

void ShowChatLine(const char* line) {
    ShowMessage(line, ColourChat);
    ClearMessages();
}

void PrepareContext(GameListScreen* s) {
    // Filled again each frame, because the account name and the sound option can change while the
    // screen is open. A handler that changes the option itself must call this again before it adds
    // a line.
    MeetingContext& c = s->session.context;
    c.ownName = MasterAccountName();
    c.silenced = (gConfig.editorOptions & SilenceOption) != 0;
    c.knownName = KnownUserName;
    c.storeName = StoreUserName;
    c.playSound = PlayRoomSound;
    c.showChat = ShowChatLine;
    s->session.shownHosts = &gLists;
}

void StartHostCheck(GameListScreen* s) {
    gLists = HostLists{};
    // The fresh HostCheck has lost its send function, so send must be set after this line and
    // before the first StepHostCheck.
    s->check = HostCheck{};
    s->check.send = SendQueryDatagram;
    s->firstRow = 0;
    // Shortens the menu's frame time while hosts are being checked, as the check advances one step
    // per frame. RunHostCheck and the screen's end both put MenuFrameTimeMs back.
    gMainLoop.menuFrameTime = 10;
    CloseCheckSocket(s);
    bool bufferOk = false;
    const char* failed = nullptr;
    s->udpSocket = platform::OpenUdpSocket(0, 0, 12288, &bufferOk, &failed);
    gCheckSocket = s->udpSocket;
}

// Takes in the waiting replies before it steps the check, so a reply that has already arrived is
// counted before the step looks at the time.
void RunHostCheck(GameListScreen* s) {
    const HostFilter filter = ConfiguredHostFilter();
    if (s->udpSocket >= 0) {
        uint8_t reply[256];
        for (;;) {
            platform::SocketAddress from;
            const int got = platform::ReceiveDatagram(s->udpSocket, reply, sizeof reply, &from);
            if (got <= 0) break;
            const size_t before = gLists.shown.size();
            ReadHostReply(s->check, s->session.masterHosts, gLists, filter, s->sortColumn,
                          NetworkInMemory(from.address), from.port, reply, got, ListNowMs());
            // A scrolled list moves down one row when a reply makes it longer, so the rows in view
            // stay roughly where they were. A list at the top stays at the top and shows new hosts
            // there.
            if (gLists.shown.size() > before && s->firstRow > 0) s->firstRow++;
        }
    }
    // A false result means the check has ended, either completed or stopped through stopCheck. The
    // socket is then no longer needed and the rows become clickable.
    if (!StepHostCheck(s->check, s->session.masterHosts, gLists, ListNowMs())) {
        gMainLoop.menuFrameTime = MenuFrameTimeMs;
        CloseCheckSocket(s);
        s->session.state = ListShown;
    }
}

void StartMasterSession(GameListScreen* s) {
    UseConfiguredMasterAccount();
    // Set before the thread starts, so that the worker does not begin with the mode of an earlier
    // session.
    gMaster.meetingMode = uint8_t(s->session.meetingMode);
    const int job = InMeeting(s) ? MasterJobMeeting : MasterJobList;
    if (!StartMasterThread(job)) {
        FailWith(s, "Could not create master thread");
        return;
    }
    // Remembers the flags this fetch was made with. DrawBottomButtons compares them with the
    // present ones to show that a refresh would bring more hosts.
    s->fetchedFilterFlags = uint32_t(gConfig.mpFilter);
    s->session.state = ListConnecting;
}

// Reads the master session for the update: the rest of its offer, or the report's prompts. False when the
// session has ended.
bool ReadUpdateMaster(GameListScreen* s) {
    // Unlike ReadMaster this opens no message box and does not close the screen when the session
    // ends; the caller decides what an end means.
    gActiveList = s;
    const bool ok = PollMaster(HandleMaster);
    gActiveList = nullptr;
    FlushOutgoing(s);
    return ok;
}

// The report of the update's outcome on a master session of its own (job 6): one record per prompt, the session
// closed the frame after the last one or after UpdateReportWaitMs, and given up when it cannot connect.
void RunUpdateReport(GameListScreen* s) {
    // A wanted report waits for the worker to finish, then starts its own connection and becomes
    // running. A running report is pumped once per frame until closeNext, the time limit or the
    // end of the session. StateStep holds back a new list fetch during all this.
    UpdateReport& r = gUpdateReport;
    if (r.state == UpdateReportWanted) {
        if (gMaster.threadRunning) return;
        CloseMasterConnection();  // the offer's session, should it still be open
        if (!StartMasterThread(MasterJobUpdateReport)) {
            FreeUpdateReport();
            return;
        }
        r.state = UpdateReportRunning;
        r.startedMs = ListNowMs();
        return;
    }
    if (r.state != UpdateReportRunning) return;
    // The unsigned difference stays right even when the millisecond clock wraps round.
    const bool late = ListNowMs() - r.startedMs > UpdateReportWaitMs;
    if (gMaster.threadRunning && !late) return;
    // The worker has finished without a connection, so the report is dropped with a line in the
    // log and without a message box.
    if (!gMaster.threadRunning && !gMaster.active && !late) {
        ShowMessageLine(MessageKind::Log, "Update report not sent : %s", MasterConnectResultText(gMaster.result, nullptr));
        FreeUpdateReport();
        return;
    }
    // The order of the tests matters: the session is read only when it is neither finished nor
    // late, and a failed read ends the report too.
    if (r.closeNext || late || !ReadUpdateMaster(s)) {
        if (gMaster.threadRunning) return;  // the worker still owns the socket; it ends within its connect
        CloseMasterConnection();
        FreeUpdateReport();
    }
}

// What the update asks of the list once its screen has closed: to close, or to fetch the list again without
// an offer for the rest of the run.
void ObeyUpdateRequest(GameListScreen* s) {
    const int request = gUpdateListRequest;
    // Taken once and cleared, so a request is not obeyed again when a later child closes. A
    // refresh that comes while a report is under way is dropped here.
    gUpdateListRequest = ListRequestNone;
    if (request == ListRequestClose) {
        CloseGameList(s);
    } else if (request == ListRequestRefresh && gUpdateReport.state == UpdateReportNone) {
        gConfig.update = 0;
        CloseMasterConnection();  // an offer declined before it was complete leaves its session open
        s->session.state = ListConnect;
    }
}

void SetListStatus(GameListScreen* s, const char* text) {
    // The text is passed as an argument and not as the format, so percent signs in it do no harm.
    std::snprintf(s->status, sizeof s->status, "%s", text);
}

// One frame of the screen's state.
void StateStep(GameListScreen* s) {
    // The usual path is ListConnect, ListConnecting, ListWaiting, ListReceiving, ListComplete,
    // ListChecking, ListShown. Message handling moves the waiting states on, while the other steps
    // are taken here, at most one state per frame. ListEmpty goes straight to ListShown, and
    // ListChosenHost is a detour from the meeting room into a join.
    GameListSession& g = s->session;
    switch (g.state) {
    case ListConnect:
        SetListStatus(s, Translate("Connecting to master server"));
        if (gUpdateReport.state != UpdateReportNone) return;  // the update report has the master connection
        StartMasterSession(s);
        return;
    case ListConnecting:
        SetListStatus(s, Translate("Connecting to master server"));
        // The result may be read only when the worker has ended. A finished worker without an
        // active connection means that connecting failed.
        if (gMaster.threadRunning) return;
        if (!gMaster.active) {
            FailWith(s, MasterConnectResultText(gMaster.result, nullptr));
            return;
        }
        g.state = ListWaiting;
        // The time spent on connecting does not count; the wait for a reply starts here.
        s->waitStart = ListNowMs();
        return;
    case ListWaiting:
    case ListReceiving:
        if (InMeeting(s))
            SetListStatus(s, Translate("Waiting for reply from master server"));
        else if (g.state == ListWaiting)
            SetListStatus(s, Translate("Waiting for list of hosts"));
        else
            std::snprintf(s->status, sizeof s->status, "%s : %d", Translate("Waiting for list of hosts"),
                          g.hostsReceived);
        // On failure ReadMaster has dealt with it already, and going on to the time test could put
        // a second message over the first.
        if (!ReadMaster(s)) return;
        // HandleMaster restarts waitStart with each part of the list, so the limit is for a pause
        // between parts and not for the whole list.
        if (!s->closing && ListNowMs() - s->waitStart > GameListMasterWaitMs)
            FailWith(s, "No reply from master server");
        return;
    case ListComplete:
        // The plain list is done with the master once it is complete. The meeting room keeps the
        // connection for its chat.
        if (!InMeeting(s)) CloseMasterConnection();
        StartHostCheck(s);
        g.state = ListChecking;
        return;
    case ListChecking:
        // The room goes on receiving chat while hosts are checked. If the read fails, the check is
        // not stepped in this frame.
        if (InMeeting(s) && gMaster.active && !gMaster.threadRunning && !ReadMaster(s)) return;
        RunHostCheck(s);
        std::snprintf(s->status, sizeof s->status,
                      "%s host %d of %d - Can join %d - [No reply %d] - [Wrong version %d]", Translate("Checking"),
                      s->check.checkPos, g.hostCount, gLists.canJoin, gLists.noReply, gLists.wrongVersion);
        return;
    case ListEmpty:
        // Clears the rows of an earlier fetch, which would otherwise appear under an empty result.
        gLists = HostLists{};
        g.state = ListShown;
        if (!InMeeting(s)) CloseMasterConnection();
        return;
    case ListShown:
        if (InMeeting(s) && gMaster.active && !gMaster.threadRunning) ReadMaster(s);
        return;
    case ListChosenHost:
        SetListStatus(s, Translate("Waiting for reply from master server"));
        // The join waits until the master has ended the session, because JoinListedHost refuses to
        // open the join screen while a connection is up.
        if (IsMasterOpen()) {
            ReadMaster(s);
            return;
        }
        SetMeetingMode(s, 0);
        g.state = ListShown;
        // The row is tested against the list again, since a filter click during the wait can
        // shorten it.
        if (s->chosenHost >= 0 && s->chosenHost < int(gLists.shown.size())) JoinListedHost(s, s->chosenHost);
        s->chosenHost = -1;
        return;
    default:
        return;
    }
}

// Meeting mode's connection: started while the list is checked or shown.
void MeetingStartStep(GameListScreen* s) {
    GameListSession& g = s->session;
    // meetingStart is 1 when a connection is wanted and 2 while it is being made. It is separate
    // from the list's state, so a running host check is not disturbed. GameListKey ignores keys
    // while it is not 0.
    if (g.meetingStart == 1) {
        UseConfiguredMasterAccount();
        gMaster.meetingMode = uint8_t(g.meetingMode);
        if (!StartMasterThread(MasterJobMeeting)) {
            FailWith(s, "Could not create master thread");
            return;
        }
        g.meetingStart = 2;
    } else if (g.meetingStart == 2 && !gMaster.threadRunning && !gMaster.active) {
        // Back to 0 before the failure is shown, so the same failed connection is not reported
        // again in the next frame.
        g.meetingStart = 0;
        FailWith(s, MasterConnectResultText(gMaster.result, nullptr));
    }
}


void ListLabel(float x0, float y0, float x1, float y1, const char* text, InterfaceColour* style,
               int kind = KindLabelLeft) {
    // No screen and no handler are given, so these texts cannot be clicked.
    AddRawTextControl(nullptr, x0, y0, x1, y1, 0, text, 0, 0, kind, style, nullptr);
}

void SortClicked(Screen* screen, ControlWord, ControlWord column) {
    GameListScreen* s = AsList(screen);
    s->sortColumn = column.Int();
    // The rows are rebuilt from the replies already held, so sorting needs neither the master nor
    // another check.
    RefilterHostList(gLists, ConfiguredHostFilter(), s->sortColumn);
    s->firstRow = 0;
}

void FilterChanged(GameListScreen* s, HostFilter& f) {
    // The filter is normalised before it is stored, so the configuration and the visible rows
    // follow the same masks. The change is applied to the replies at hand; hosts the master left
    // out appear only after a refresh.
    NormaliseHostFilter(f);
    StoreHostFilter(f);
    RefilterHostList(gLists, f, s->sortColumn);
    s->firstRow = 0;
}

void CarIconClicked(Screen* screen, ControlWord buttons, ControlWord car) {
    GameListScreen* s = AsList(screen);
    // Car icons react just when the list is shown, so the car filter stays the same during a
    // check.
    if (s->session.state != ListShown) return;
    HostFilter f = ConfiguredHostFilter();
    CycleFilterBit(buttons.Int(), 1u << car.Int(), f.carsRequired, f.carsExcluded);
    FilterChanged(s, f);
}

void RuleIconClicked(Screen* screen, ControlWord buttons, ControlWord bit) {
    GameListScreen* s = AsList(screen);
    HostFilter f = ConfiguredHostFilter();
    // The control's value is the rule's bit number and not its place in RuleIcons, so it can be
    // shifted directly.
    CycleFilterBit(buttons.Int(), 1u << bit.Int(), f.rulesRequired, f.rulesExcluded);
    FilterChanged(s, f);
}

void CarPresetClicked(Screen* screen, ControlWord, ControlWord index) {
    HostFilter f = ConfiguredHostFilter();
    // Replaces both car masks, which undoes single car choices. The rule masks and the hide flags
    // stay as they are.
    f.carsRequired = CarPresets[index.Int()].required;
    f.carsExcluded = CarPresets[index.Int()].excluded;
    FilterChanged(AsList(screen), f);
}

void RulePresetClicked(Screen* screen, ControlWord, ControlWord index) {
    HostFilter f = ConfiguredHostFilter();
    f.rulesRequired = RulePresets[index.Int()].required;
    f.rulesExcluded = RulePresets[index.Int()].excluded;
    FilterChanged(AsList(screen), f);
}

void ShowToggleClicked(Screen* screen, ControlWord, ControlWord bit) {
    HostFilter f = ConfiguredHostFilter();
    // The control's value is the mask of one hide flag, and each click flips it.
    f.filterFlags ^= uint32_t(bit.Int());
    FilterChanged(AsList(screen), f);
}

void RowNameClicked(Screen* screen, ControlWord, ControlWord row) {
    GameListScreen* s = AsList(screen);
    if (s->session.state == ListShown) JoinListedHost(s, row.Int());
}

void DetailsClicked(Screen* screen, ControlWord, ControlWord row) { RequestHostDetails(AsList(screen), row.Int()); }

void RefreshClicked(Screen* screen, ControlWord, ControlWord) { RefreshGameList(AsList(screen)); }

void MeetingButtonClicked(Screen* screen, ControlWord, ControlWord) { SetMeetingMode(AsList(screen), 1); }

InterfaceColour* IconStyle(uint32_t bit, uint32_t required, uint32_t excluded) {
    // Required is tested first, so a bit present in both masks would show as required; HoverText
    // uses the same order.
    if (required & bit) return &gColours.buttonGreen;
    if (excluded & bit) return &gColours.buttonRed;
    return &gColours.buttonCol;
}

// The name of the filter icon under the pointer, with "[yes]" when it is required and "[no]" when excluded.
void HoverText(GameListScreen* s, const char* name, uint32_t bit, uint32_t required, uint32_t excluded) {
    if (required & bit)
        std::snprintf(s->hoverText, sizeof s->hoverText, "%s : %s", name, Translate("[yes]"));
    else if (excluded & bit)
        std::snprintf(s->hoverText, sizeof s->hoverText, "%s : %s", name, Translate("[no]"));
    else
        std::snprintf(s->hoverText, sizeof s->hoverText, "%s", name);
}

void DrawFilterIcons(GameListScreen* s, const HostFilter& f) {
    Screen* h = &s->head;
    const float y0 = -0.88f, y1 = -0.84f;
    float px = 0, py = 0;
    PointerPosition(px, py);
    // Emptied on each draw and filled again if the pointer is over an icon. DrawScreen therefore
    // has to read it after this function has run.
    s->hoverText[0] = 0;
    // The filter's icons are wider than the table's, so that their codes can be read.
    for (int car = 0; car < CarModelCount; ++car) {
        const uint32_t bit = 1u << car;
        // Icons are 0.052 wide at a spacing of 0.055, which leaves a gap of 0.003. The pointer
        // test below uses the same numbers, so they must be changed together.
        const float x = -0.12f + 0.055f * float(car);
        AddControl(h, x, y0, x + 0.052f, y1, car, CarModels[car].code, 0, 0, KindButton,
                   IconStyle(bit, f.carsRequired, f.carsExcluded), CarIconClicked);
        if (px >= x && px <= x + 0.052f && py >= y0 && py <= y1)
            HoverText(s, CarModels[car].name, bit, f.carsRequired, f.carsExcluded);
    }
    for (int i = 0; i < 7; ++i) {
        const float x = -0.98f + 0.12f * float(i);
        // A preset is lit only when both masks match exactly; after a single icon is changed,
        // possibly none is lit.
        const bool lit = f.carsRequired == CarPresets[i].required && f.carsExcluded == CarPresets[i].excluded;
        AddControl(h, x, y0, x + 0.11f, y1, i, CarPresets[i].label, 0, 0, KindButton,
                   lit ? &gColours.buttonGreen : &gColours.buttonCol, CarPresetClicked);
    }
    const float r0 = -0.83f, r1 = -0.79f;
    for (int i = 0; i < 8; ++i) {
        const uint32_t bit = 1u << RuleIcons[i].bit;
        const float x = -0.48f + 0.075f * float(i);
        AddControl(h, x, r0, x + 0.07f, r1, RuleIcons[i].bit, RuleIcons[i].label, 0, 0, KindButton,
                   IconStyle(bit, f.rulesRequired, f.rulesExcluded), RuleIconClicked);
        if (px >= x && px <= x + 0.07f && py >= r0 && py <= r1) {
            // The tool tip ends with its own colon.
            char name[48];
            // Cuts the last two characters: "Pit stop required :" becomes "Pit stop required",
            // which is the text looked up for translation. HoverText adds its own colon before
            // "[yes]" or "[no]".
            std::snprintf(name, sizeof name, "%.*s", int(std::strlen(RuleIcons[i].tip) - 2), RuleIcons[i].tip);
            HoverText(s, Translate(name), bit, f.rulesRequired, f.rulesExcluded);
        }
    }
    for (int i = 0; i < 4; ++i) {
        const float x = -0.98f + 0.12f * float(i);
        const bool lit = f.rulesRequired == RulePresets[i].required && f.rulesExcluded == RulePresets[i].excluded;
        AddControl(h, x, r0, x + 0.11f, r1, i, RulePresets[i].label, 0, 0, KindButton,
                   lit ? &gColours.buttonGreen : &gColours.buttonCol, RulePresetClicked);
    }
}

void DrawHeaders(GameListScreen* s) {
    Screen* h = &s->head;
    const float y0 = -0.77f, y1 = -0.72f;
    struct Header {
        float x0, x1;
        const char* text;
        int column;
    };
    // Single bytes above 127, so the headers go through AddLatinControl and not through
    // AddControl. They are static, which keeps the pointers valid after the function returns.
    static const char carHeader[2] = {char(0xAE), 0}, connectionHeader[2] = {char(0xAC), 0};
    // The last number of each header is the value stored in sortColumn. The car icons and the
    // rules have no header, since the list is not sorted by them.
    const Header headers[] = {{ColVersion, ColName, "V", 0},          {ColName, ColPing, "Name", 1},
                              {ColPing, ColTrack, "Ping", 2},         {ColTrack, ColCars, "Track", 3},
                              {ColCarCount, ColRules, carHeader, 4},
                              {ColConnections, ColDetails, connectionHeader, 5}};
    for (const Header& head : headers)
        AddLatinControl(h, head.x0, y0, head.x1 - 0.005f, y1, head.column, head.text, 0, 0, KindButton,
                        s->sortColumn == head.column ? &gColours.buttonGreen : &gColours.buttonCol, SortClicked);
}

// row is the index in the filtered list and line the position on the screen. The row gives the
// number, the shading and the click value, while line selects the text buffers and must be below
// rowsShown.
void DrawRow(GameListScreen* s, int row, int line, float y) {
    Screen* h = &s->head;
    const HostListEntry& e = gLists.shown[size_t(row)];
    const bool clickable = s->session.state == ListShown;
    // The formatted texts live in the screen and not on the stack, so the pointers given to the
    // controls stay valid after this function ends.
    char(&t)[4][24] = s->rowTexts[line];
    InterfaceColour* shade = (row & 1) ? &gColours.bigText : &gColours.textSelected;
    const float y1 = y + ListRowHeight - 0.005f;
    std::snprintf(t[0], sizeof t[0], "%d", row + 1);
    ListLabel(ColNumber, y, ColVersion, y1, t[0], shade);
    if (e.replyState != 4) {  // a text reply: the text, "Wrong version" and how many hosts gave it
        ListLabel(ColName, y, ColFlag, y1, e.name, &gColours.buttonRed);
        ListLabel(ColFlag, y, ColTrack, y1, Translate("Wrong version"), shade);
        // For such a text entry the port field carries the number of hosts that sent this text,
        // not a port. That is also why JoinListedHost refuses rows whose replyState is not 4.
        std::snprintf(t[1], sizeof t[1], "[%d]", e.port);
        ListLabel(ColTrack, y, ColCars, y1, t[1], shade);
        return;
    }
    ListLabel(ColVersion, y, ColName, y1, e.versionText, shade);
    // Until the list is shown, the name has neither screen nor handler, so it looks like a button
    // but does not react.
    AddRawTextControl(clickable ? h : nullptr, ColName, y, ColFlag - 0.005f, y1, row, e.name, 0, 0, KindButton,
                      &gColours.buttonCol, clickable ? RowNameClicked : nullptr);
    // One word has to do for several properties: modified goes before private, and private before
    // cruise. A private cruise host shows "private".
    const char* flag = (e.masterFlags & 4)   ? "modified"
                       : (e.masterFlags & 1) ? "private"
                       : (e.rules & 512)     ? "cruise"
                                             : "";
    if (flag[0]) ListLabel(ColFlag, y, ColPing, y1, Translate(flag), shade);
    std::snprintf(t[1], sizeof t[1], "%d ms", e.ping);
    ListLabel(ColPing, y, ColTrack, y1, t[1], shade);
    ListLabel(ColTrack, y, ColCars, y1, e.trackText, shade);
    for (int car = 0; car < CarModelCount; ++car) {
        if (!(e.cars & (1u << car))) continue;
        const float x = ColCars + CarIconWidth * float(car);
        ListLabel(x, y, x + CarIconWidth, y1, CarModels[car].code, &gColours.buttonGreen, KindLabel);
    }
    if (e.maxCars)
        std::snprintf(t[2], sizeof t[2], "%d/%d", e.carsInRace, e.maxCars);
    else
        std::snprintf(t[2], sizeof t[2], "-");
    ListLabel(ColCarCount, y, ColRules, y1, t[2], shade);
    for (int i = 0; i < 8; ++i) {
        if (!(e.rules & (1u << RuleIcons[i].bit))) continue;
        const float x = ColRules + RuleIconWidth * float(i);
        ListLabel(x, y, x + RuleIconWidth, y1, RuleIcons[i].label, &gColours.buttonGreen, KindLabel);
    }
    // Slots kept for admins are not offered to guests: 5 connections with a maximum of 20 and 3
    // such slots show as "5/17". The comparison stops the number from going below zero.
    const int open = e.maxConnections > e.freeAdminSlots ? e.maxConnections - e.freeAdminSlots : 0;
    std::snprintf(t[3], sizeof t[3], "%d/%d", e.connections, open);
    ListLabel(ColConnections, y, ColDetails, y1, t[3], shade);
    // The open host is found by name, so two hosts with the same name both light up.
    const bool lit = s->session.room.detailsShown && std::strcmp(s->session.room.detailsHostName, e.name) == 0;
    AddControl(h, ColDetails, y, ColEnd, y1, row, "?", 0, 0, KindButton,
               lit ? &gColours.buttonGreen : &gColours.buttonCol, DetailsClicked);
}

void DrawHostTable(GameListScreen* s) {
    const HostFilter f = ConfiguredHostFilter();
    DrawFilterIcons(s, f);
    DrawHeaders(s);
    const int total = int(gLists.shown.size());
    // Filtering can shorten the list below the scroll position. With 30 hosts and 20 rows the
    // highest first row is 10; with fewer hosts than rows it is 0. This must come before the
    // scroll bar and the rows use firstRow.
    if (s->firstRow > std::max(0, total - s->rowsShown)) s->firstRow = std::max(0, total - s->rowsShown);
    if (total > s->rowsShown)
        AddScrollBar(&s->head, ColNumber, ColEnd + 0.01f, ListTableTop, ColEnd + 0.05f,
                     ListTableTop + ListRowHeight * float(s->rowsShown), &s->firstRow, s->rowsShown, total);
    for (int line = 0; line < s->rowsShown && s->firstRow + line < total; ++line)
        DrawRow(s, s->firstRow + line, line, ListTableTop + ListRowHeight * float(line));
}

void DrawBottomButtons(GameListScreen* s) {
    Screen* h = &s->head;
    const HostFilter f = ConfiguredHostFilter();
    // Lit when a kind of host hidden when the list was fetched is shown now: the master filtered it out.
    const bool stale = (s->fetchedFilterFlags & ~f.filterFlags & (HostFilterHidePrivate | HostFilterHidePublic |
                                                                  HostFilterHideEmpty)) != 0;
    AddControl(h, -1, 0.85f, -0.75f, 1, 0, Translate("refresh"), 0, 0, KindSolidButton,
               stale ? &gColours.buttonGreen : &gColours.buttonRed, RefreshClicked);
    gInterfaceControls.bottomRow = 1;
    struct Toggle {
        const char* text;
        uint32_t bit;
    } const toggles[3] = {{"Private", HostFilterHidePrivate}, {"Public", HostFilterHidePublic},
                          {"Empty", HostFilterHideEmpty}};
    for (int i = 0; i < 3; ++i) {
        const float x = -0.6f + 0.2f * float(i);
        // The flags say what is hidden, so a button is lit when its flag is clear.
        const bool shown = !(f.filterFlags & toggles[i].bit);
        AddControl(h, x, 0.93f, x + 0.18f, 0.99f, int(toggles[i].bit), Translate(toggles[i].text), 0, 0, KindButton,
                   shown ? &gColours.buttonGreen : &gColours.buttonCol, ShowToggleClicked);
    }
    // This depends on the order of the state values: the button appears once the list has been
    // received. A negative meetingCount means that no number is known, and the text then leaves it
    // out.
    if (!InMeeting(s) && s->session.state >= ListComplete) {
        if (s->session.meetingCount >= 0)
            std::snprintf(s->meetingButtonText, sizeof s->meetingButtonText, "%s (%d)", Translate("Meeting room"),
                          s->session.meetingCount);
        else
            std::snprintf(s->meetingButtonText, sizeof s->meetingButtonText, "%s", Translate("Meeting room"));
        AddControl(h, 0.4f, 0.93f, 0.98f, 0.99f, 0, s->meetingButtonText, 0, 0, KindButton, &gColours.buttonCol,
                   MeetingButtonClicked);
    }
}


void ChatToUser(Screen* screen, ControlWord, ControlWord index) {
    GameListScreen* s = AsList(screen);
    // The list of names may have become shorter since the button was drawn, so the index is
    // checked before it is used.
    if (!InMeeting(s) || !gMaster.active || index.Int() >= s->session.room.nameCount) return;
    char line[sizeof s->entry];
    std::snprintf(line, sizeof line, "^3%s^7 - ^8", s->session.room.names[index.Int()].name);
    SetChatLine(s, line);
}

// The indexes belong to the buttons of DrawMeetingRoom: 0 to 2 are Leave, Find and Sound along the
// bottom, and 3 is the Refresh beside a host's details.
void RoomButton(Screen* screen, ControlWord, ControlWord index) {
    GameListScreen* s = AsList(screen);
    switch (index.Int()) {
    case 0:  // Leave: the list stays
        // The connection is closed before the mode is reset. Otherwise the next read would report
        // its end as an error.
        CloseMasterConnection();
        SetMeetingMode(s, 0);
        // These states wait for a master that is gone now. Moving to ListShown lets the rows at
        // hand be used instead of waiting for the time limit.
        if (s->session.state == ListChosenHost || s->session.state < ListComplete) s->session.state = ListShown;
        return;
    case 1:
        if (gMaster.active) SetChatLine(s, "/find ");
        return;
    case 2: {
        gConfig.editorOptions ^= SilenceOption;
        char line[96];
        std::snprintf(line, sizeof line, "%s : %s", Translate("Sound"),
                      Translate((gConfig.editorOptions & SilenceOption) ? "[off]" : "[on]"));
        // The context was filled before the option was flipped, so it is filled again for the new
        // line to follow the new sound setting.
        PrepareContext(s);
        AddMeetingLine(s->session.room, 0, LinePlain, line, s->session.context);
        return;
    }
    case 3:
        // Hides the old details until the reply comes. The address and port are those kept by the
        // last RequestHostDetails.
        s->session.room.detailsShown = 0;
        SendDetailsRequest(s, s->pendingDetailsAddress, s->pendingDetailsPort);
        return;
    default:
        return;
    }
}

// The room is laid out from top down to 0.91: names at the left, then to their right the details,
// the chat and the entry line. The details take their height from the chat, so the chat rows are
// counted after the details have been placed.
void DrawMeetingRoom(GameListScreen* s, float top) {
    Screen* h = &s->head;
    MeetingRoom& room = s->session.room;
    const float bottom = 0.91f;
    const float lineHeight = 0.04f;
    // Names: one column, or two when they do not fit and no host's racers are shown; every name but the own is a
    // button that starts a line to that user.
    const int nameRows = std::max(1, int((bottom - top - 0.06f) / lineHeight));
    // With top at 0.31 there is 0.54 left for names, which gives 13 rows of 0.04; a fourteenth
    // name then opens the second column. Names that fit in neither column are not drawn.
    const int columns = room.nameCount > nameRows && !room.detailsShown ? 2 : 1;
    for (int i = 0; i < room.nameCount && i < nameRows * columns; ++i) {
        const float x = i < nameRows ? -0.98f : -0.69f;
        const float y = top + lineHeight * float(i % nameRows);
        const char* name = room.names[i].name[0] ? room.names[i].name : "?";
        // The user's own name is a plain label, so no line to oneself can be started from it.
        const bool own = std::strcmp(room.names[i].name, MasterAccountName()) == 0;
        AddRawTextControl(own ? nullptr : h, x, y, x + 0.28f, y + lineHeight - 0.004f, i, name, 0, 0,
                          own ? KindLabelLeft : KindButton, &gColours.buttonCol, own ? nullptr : ChatToUser);
    }
    const char* buttons[3] = {"Leave", "Find", "Sound"};
    for (int i = 0; i < 3; ++i) {
        const float x = 0.62f + 0.12f * float(i);
        AddControl(h, x, bottom - 0.05f, x + 0.11f, bottom, i, Translate(buttons[i]), 0, 0, KindButton,
                   &gColours.buttonCol, RoomButton);
    }
    // The details of one host, then the chat from its scroll position, then the entry line.
    const float left = columns == 2 ? -0.39f : -0.68f;
    float y = top;
    s->detailLineCount = room.detailsShown ? BuildHostDetailLines(room, s->detailLines) : 0;
    for (int i = 0; i < s->detailLineCount; ++i, y += lineHeight)
        ListLabel(left, y, 0.98f, y + lineHeight, s->detailLines[i], &gColours.textSelected);
    if (room.detailsShown)
        AddControl(h, 0.85f, top - 0.05f, 0.98f, top - 0.005f, 3, Translate("Refresh"), 0, 0, KindButton,
                   &gColours.buttonCol, RoomButton);
    // The details may have used up all the space, which makes the count negative; the clamp turns
    // that into no chat rows. The upper limit keeps newest from falling below 0.
    const int chatRows = std::clamp(int((bottom - 0.06f - y) / lineHeight), 0, MeetingMaxLines);
    // The newest lines follow the chat until the driver scrolls back, and again once scrolled to the end or after
    // sending a line.
    const int newest = MeetingMaxLines - chatRows;
    // A difference from the position drawn last means the scroll bar has moved. Following is then
    // decided anew: on at the end, off anywhere above it.
    if (s->chatFirst != s->chatDrawnFirst) s->chatFollow = s->chatFirst >= newest;
    if (s->chatFollow || s->chatFirst > newest) s->chatFirst = newest;
    s->chatDrawnFirst = s->chatFirst;
    room.scroll = s->chatFirst;
    if (chatRows > 0)
        AddScrollBar(h, left, 0.94f, y, 0.98f, y + lineHeight * float(chatRows), &s->chatFirst, chatRows,
                     MeetingMaxLines);
    for (int i = 0; i < chatRows; ++i) {
        // chatDrawnFirst is at most newest, so the index stays below MeetingMaxLines. Empty lines
        // are skipped but keep their place.
        const MeetingLine& line = room.lines[s->chatDrawnFirst + i];
        if (!line.text[0]) continue;
        const float ly = y + lineHeight * float(i);
        InterfaceColour* colour = line.kind == LineChat     ? &gColours.textSelected
                                  : line.kind == LineAction ? &gColours.buttonAlt
                                                            : &gColours.bigText;
        // Lines with a user id get a name column of 0.26 and their text beside it. Lines without
        // one start at the left edge.
        if (line.userId)
            ListLabel(left, ly, left + 0.26f, ly + lineHeight, line.name[0] ? line.name : "?", &gColours.textString);
        ListLabel(line.userId ? left + 0.27f : left, ly, 0.93f, ly + lineHeight, line.text, colour);
    }
    ListLabel(left, bottom - 0.05f, left + 0.06f, bottom, ">", &gColours.textString);
    if (gEntry.owner == &s->head)  // the cursor, and the input method's composition at it
        AddRawTextControl(nullptr, left + 0.06f, bottom - 0.05f, 0.6f, bottom, 0, gEntry.text,
                          gEntry.cursorTextPosition, 1, KindTextLine, &gColours.textSelected, nullptr);
    else
        ListLabel(left + 0.06f, bottom - 0.05f, 0.6f, bottom, s->entry, &gColours.textSelected);
}

void DrawScreen(GameListScreen* s) {
    // Joins given up earlier can still be closing down. Their count takes the place of the usual
    // status of a shown list until they are gone.
    const int closingConnects = BusyConnectSlots();
    if (s->session.state == ListShown && closingConnects == 1)
        std::snprintf(s->status, sizeof s->status, "%s", GetText(TX_3a_cls1conn));
    else if (s->session.state == ListShown && closingConnects > 1)
        std::snprintf(s->status, sizeof s->status, GetText(TX_3a_clsxconn), closingConnects);
    else if (s->session.state == ListShown)
        std::snprintf(s->status, sizeof s->status, "Can join %d - [No reply %d] - [Wrong version %d] %s",
                      gLists.canJoin, gLists.noReply, gLists.wrongVersion,
                      gLists.canJoin ? Translate("- CLICK name to join") : "");
    AddTitleBar(InMeeting(s) ? Translate("Meeting room") : Translate("List of Hosts"), 0, false);
    // This depends on the order of the state values, with ListEmpty excluded because it has no
    // rows to draw.
    const bool tableDrawn = s->session.state >= ListComplete && s->session.state != ListEmpty;
    if (!InMeeting(s) && s->session.notice[0] && tableDrawn)
        ListLabel(-0.98f, -0.95f, 0.6f, -0.9f, s->session.notice, &gColours.textString);
    // The meeting room leaves room below a shorter table. The number is set before the table is
    // drawn, and the keys and the mouse wheel use it as well.
    s->rowsShown = !InMeeting(s) ? GameListRowsListMode
                   : s->session.meetingMode == 3 ? GameListRowsMeetingDetails
                                                 : GameListRowsMeeting;
    // The status line goes right below the table: with 10 rows it is at -0.70 + 0.5 + 0.01 =
    // -0.19. Without a table it is near the middle of the screen.
    const float statusY = tableDrawn ? ListTableTop + ListRowHeight * float(s->rowsShown) + 0.01f : -0.1f;
    ListLabel(-0.98f, statusY, 0.98f, statusY + 0.05f, s->status, &gColours.bigText);
    if (s->session.state == ListChecking)
        ListLabel(-0.98f, statusY + 0.05f, 0.98f, statusY + 0.1f,
              Translate(s->check.stopCheck ? "Stopping host check" : "Press SPACE to stop host check"),
              &gColours.textString);
    if (tableDrawn) {
        DrawHostTable(s);
        if (s->hoverText[0]) ListLabel(0.15f, -0.83f, 0.98f, -0.78f, s->hoverText, &gColours.textString);
    }
    if (InMeeting(s)) DrawMeetingRoom(s, statusY + 0.06f);
    DrawBottomButtons(s);
}

void TypeIntoChatLine(GameListScreen* s, int key) {
    // The line is claimed first, so the key does not go to an entry that belongs to someone else.
    // The edited text is then copied to s->entry, which is what SendChatLine reads.
    ClaimChatLine(s);
    HandleTextEntryKey(key);
    std::snprintf(s->entry, sizeof s->entry, "%s", gEntry.text);
}

}  // namespace

// The lists stay alive between visits to the screen, so the reference does not depend on an open
// GameListScreen.
HostLists& GameListHosts() { return gLists; }
// With both the rows and the replies gone, the next CreateGameListScreen connects to the master
// instead of showing earlier results.
void ClearGameListHosts() { gLists = HostLists{}; }

HostFilter ConfiguredHostFilter() {
    HostFilter f;
    f.filterFlags = uint32_t(gConfig.mpFilter);
    // The configuration names mislead here: rulesY and rulesN hold the car masks, while flagsY and
    // flagsN hold the rule masks. StoreHostFilter must use the same pairing.
    f.carsRequired = uint32_t(gConfig.rulesY);
    f.carsExcluded = uint32_t(gConfig.rulesN);
    f.rulesRequired = uint32_t(gConfig.flagsY);
    f.rulesExcluded = uint32_t(gConfig.flagsN);
    return f;
}

void StoreHostFilter(const HostFilter& f) {
    gConfig.mpFilter = int(f.filterFlags);
    gConfig.rulesY = int(f.carsRequired);
    gConfig.rulesN = int(f.carsExcluded);
    gConfig.flagsY = int(f.rulesRequired);
    gConfig.flagsN = int(f.rulesExcluded);
}

Screen* CreateGameListScreen(Screen* parent) {
    auto* s = new GameListScreen();
    InitScreen(&s->head, parent, UpdateGameListScreen, GameListKey, GameListMouse, "multi", 0, 0);
    // Replies kept from an earlier visit are shown at once without asking the master, even if the
    // filter leaves no row of them.
    s->session.state = gLists.shown.empty() && gLists.replies.empty() ? ListConnect : ListShown;
    LoadUserList();
    PrepareContext(s);
    FocusScreen(&s->head);
    // CloseGameList only marks the screen, so a usable screen is still returned and closes itself
    // in its first updates.
    if (!gNet->networkInitialised && !InitNetwork(false)) CloseGameList(s);  // its message is shown
    return &s->head;
}

Screen* UpdateGameListScreen(Screen* screen) {
    GameListScreen* s = AsList(screen);
    if (!screen->alive) {
        ReleaseChatLine(s);
        // A report still going out ends with the list that ran it; the next list must have the master to itself.
        if (gUpdateReport.state != UpdateReportNone && !gMaster.threadRunning) {
            CloseMasterConnection();
            FreeUpdateReport();
        }
        CloseCheckSocket(s);
        // In multiplayer mode a join has succeeded, and the master connection and its mode are
        // then left as they are.
        if (!gNet->multiplayerMode) {
            CloseMasterConnection();
            gMaster.meetingMode = 0;
        }
        gMainLoop.menuFrameTime = MenuFrameTimeMs;
        CloseUserList();
        delete s;
        return nullptr;
    }
    PrepareContext(s);
    // The update screen covers the list while the rest of its offer is still arriving on the
    // list's master session. The list goes on reading it here and closes the connection after too
    // long a pause.
    if (s->updateChild && gSelfUpdate.phase == UpdateCollecting && IsMasterOpen()) {
        ReadUpdateMaster(s);
        if (ListNowMs() - s->waitStart > GameListMasterWaitMs) CloseMasterConnection();
    }
    RunUpdateReport(s);
    if (s->session.closeMaster) {
        // A request to close the master is carried out here, outside the reading of its messages,
        // so the connection does not disappear under PollMaster.
        s->session.closeMaster = false;
        CloseMasterConnection();
        SetMeetingMode(s, 0);
    }
    RunChildScreen(screen);
    // A child such as the join or update screen, or a message box, holds up the list's own steps.
    // A marked closing therefore takes effect when the box over the screen is gone.
    if (!screen->child) {
        if (s->updateChild) {
            s->updateChild = false;
            s->session.updateOffered = false;  // the offer's later records marked it again: that offer is over
            ObeyUpdateRequest(s);
        }
        if (gNet->multiplayerMode) {  // a join from this screen succeeded
            CloseScreen(screen);
            return screen;
        }
        if (InterfaceExiting()) {
            // Leaving during a check first stops the check and keeps the hosts found so far; the
            // screen closes on a request made after that.
            if (s->session.state == ListChecking) s->check.stopCheck = true;
            else CloseGameList(s);
        }
        // A wanted host restart closes the list as well, even when nobody asked for this screen to
        // close.
        if (s->closing || gScreens.hostRestart != RestartNone) {
            CloseMasterConnection();
            CloseCheckSocket(s);
            CloseScreen(screen);
            return screen;
        }
        if (ChatLineActive(s)) {
            ClaimChatLine(s);
            // A key-set text (a function key's message) goes out at once as a chat line.
            if (InsertPendingText()) {
                // SendChatLine sends s->entry and not the entry line itself, so the inserted text
                // has to be copied over first.
                std::snprintf(s->entry, sizeof s->entry, "%s", gEntry.text);
                SendChatLine(s);
            }
        } else {
            ReleaseChatLine(s);
        }
        if (InMeeting(s) && gMaster.active && ListNowMs() - s->lastSend > MeetingKeepAliveMs) {
            const uint8_t keepAlive[4] = {11, 0, 0, 0};
            SendToMaster(keepAlive, sizeof keepAlive);
            // Set one second back, so after a keep-alive the next one is due a second earlier than
            // after other traffic.
            s->lastSend = ListNowMs() - 1000;
            s->sentChat = false;
        }
        MeetingStartStep(s);
        // MeetingStartStep may just have failed and marked the screen as closing, hence the test
        // again.
        if (!s->closing) StateStep(s);
        // An update offered with the list covers it until it is taken or declined.
        if (s->session.updateOffered && !s->closing) {
            s->session.updateOffered = false;
            // The state leaves the waiting ones, so no time limit strikes under the update screen.
            // waitStart is set as well, because the reading for the offer measures its pauses from
            // it.
            s->session.state = ListShown;
            s->updateChild = true;
            s->waitStart = ListNowMs();
            SetChildScreen(screen, CreateSelfUpdateScreen(screen));
        }
    }
    if (BeginScreenFrame(screen)) return screen;
    DrawScreen(s);
    return screen;
}

void GameListKey(Screen* screen, int key) {
    GameListScreen* s = AsList(screen);
    // While a meeting connection is being made, keys are dropped altogether, scrolling included.
    if (screen->child || s->session.meetingStart) return;
    const int total = int(gLists.shown.size());
    const int step = key == KeyArrowUp || key == KeyArrowDown   ? 1
                     : key == KeyPageUp || key == KeyPageDown ? s->rowsShown
                                                              : 0;
    if (step) {
        const int down = key == KeyArrowDown || key == KeyPageDown ? step : -step;
        // With 30 hosts, 20 rows and the first row at 5, page up gives -15 and is held at 0. The
        // test before it matters: with fewer hosts than rows the upper limit would be below the
        // lower one, which clamp does not allow.
        if (total > s->rowsShown) s->firstRow = std::clamp(s->firstRow + down, 0, total - s->rowsShown);
        return;
    }
    // From here on a connected meeting room takes the keys for its chat line, so letters such as H
    // and N are typed and do not act as shortcuts. Escape empties the line and does not close the
    // screen.
    if (InMeeting(s) && gMaster.active) {
        if (key == 13) return SendChatLine(s);
        if (key == 27) return SetChatLine(s, "");
        // A space cannot start a chat line. On an empty line it stops a running check or does
        // nothing.
        if (key == ' ' && !s->entry[0]) {
            if (s->session.state == ListChecking) s->check.stopCheck = true;
            return;
        }
        return TypeIntoChatLine(s, key);
    }
    if ((key == 27 || key == ' ') && s->session.state == ListChecking) {
        s->check.stopCheck = true;
        return;
    }
    if (key == 27 && s->session.state != ListChecking) return CloseGameList(s);
    if (key == 'h' || key == 'H') gMessages.showHistory = gMessages.showHistory ? 0 : 1;
    if (key == 'n' || key == 'N') Sound().ToggleSound();
}

void GameListMouse(Screen* screen, const ScreenMouseEvent& event) {
    GameListScreen* s = AsList(screen);
    // The controls get the event first, so a wheel turn they use does not scroll the table too.
    if (HandleInterfaceMouse(screen, event)) return;
    const int total = int(gLists.shown.size());
    if (event.wheel == 1 && s->firstRow > 0) s->firstRow--;
    if (event.wheel == 2 && s->firstRow + s->rowsShown < total) s->firstRow++;
}

void SetMeetingMode(GameListScreen* s, int mode) {
    // A meeting needs a connection of its own kind, so it cannot be entered while one is open.
    // Leaving with mode 0 works at any time.
    if (IsMasterOpen() && mode != 0) return;
    s->lastSend = ListNowMs();
    s->sentChat = false;
    s->session.meetingMode = mode;
    gMaster.meetingMode = uint8_t(mode);
    // Entering and leaving both start with an empty room, so names, chat and details of an earlier
    // session do not remain.
    ResetMeetingRoom(s->session.room);
    s->entry[0] = 0;
    if (gEntry.owner == &s->head) SetChatLine(s, "");
    if (!mode) return;
    // A shown list is fetched again over the meeting's connection. During a check the list is kept
    // and meetingStart adds the connection beside it. While the master's reply is awaited, neither
    // is done.
    if (s->session.state == ListShown)
        s->session.state = ListConnect;
    else if (s->session.state != ListWaiting && s->session.state != ListReceiving)
        s->session.meetingStart = 1;
}

void JoinListedHost(GameListScreen* s, int row) {
    if (row < 0 || row >= int(gLists.shown.size()) || gLists.shown[size_t(row)].replyState != 4) return;
    const HostListEntry& e = gLists.shown[size_t(row)];
    if (InMeeting(s) && IsMasterOpen()) {
        // In the meeting room the choice is first announced to the master with message type 5,
        // port low byte first. StateStep calls this function again once the connection has ended,
        // and the join screen opens then.
        uint8_t m[8] = {5, 0, uint8_t(e.port), uint8_t(e.port >> 8)};
        std::memcpy(m + 4, &e.address, 4);
        SendToMaster(m, sizeof m);
        s->chosenHost = row;
        s->session.state = ListChosenHost;
        return;
    }
    if (IsMasterOpen()) return;
    char address[16], port[8];
    platform::FormatAddress(HostOrder(e.address), address);
    std::snprintf(port, sizeof port, "%d", e.port);
    ResetMultiplayerState(1, 0);
    // The master's private flag is added to the host's rules as the password bit, so one value
    // tells the join screen about both.
    const uint32_t flags = e.rules | ((e.masterFlags & 1) ? ListedHostHasPassword : 0);
    SetChildScreen(&s->head, CreateJoinScreen(&s->head, address, e.name, port, JoinModeHost, &flags));
}

void RequestHostDetails(GameListScreen* s, int row) {
    if (row < 0 || row >= int(gLists.shown.size())) return;
    // Requests are at least a second apart, and one that still waits for its connection blocks
    // further ones.
    if (s->session.meetingStart || s->pendingDetails || ListNowMs() - s->lastDetailsRequest < 1000) return;
    s->lastDetailsRequest = ListNowMs();
    const HostListEntry& e = gLists.shown[size_t(row)];
    MeetingRoom& room = s->session.room;
    // A second click on the same host closes its details and sends nothing.
    if (room.detailsShown && std::strcmp(room.detailsHostName, e.name) == 0) {
        room.detailsShown = 0;
        room.detailsHostName[0] = 0;
        return;
    }
    s->pendingDetailsAddress = e.address;
    s->pendingDetailsPort = e.port;
    if (InMeeting(s) && gMaster.active) {
        SendDetailsRequest(s, e.address, e.port);
    } else if (!InMeeting(s)) {
        // Outside the meeting room there is no session to ask over, so mode 3 opens one. The
        // request waits in pendingDetails until ReadMaster is told that it may go out.
        SetMeetingMode(s, 3);
        s->pendingDetails = true;
    }
    // Written last, because SetMeetingMode resets the room that holds this name.
    std::snprintf(room.detailsHostName, sizeof room.detailsHostName, "%s", e.name);
}

void SendChatLine(GameListScreen* s) {
    s->session.room.scroll = MeetingNewestScroll;
    s->chatFollow = true;
    const uint32_t now = ListNowMs();
    // A line sent too soon after the previous chat line is discarded and the entry emptied, not
    // sent later. Other traffic clears sentChat and so does not count for the gap.
    if (s->sentChat && now - s->lastSend < MeetingChatGapMs) {
        SetChatLine(s, "");
        return;
    }
    // The two commands are handled before the connection is looked at and never reach the chat.
    // Case does not matter.
    if (strcasecmp(s->entry, "/exit") == 0) {
        RequestExitHandler(0);
    } else if (strcasecmp(s->entry, "/entry") == 0) {
        RequestExitHandler(1);
    } else if (gMaster.active) {
        uint8_t message[100];
        const int length = BuildChatMessage(s->entry, message);
        // A length of 0 means there is nothing to send, and the gap timer is then left alone.
        if (length) {
            SendToMaster(message, length);
            s->lastSend = now;
            s->sentChat = true;
        }
    }
    SetChatLine(s, "");
}

void RefreshGameList(GameListScreen* s) {
    s->session.masterHosts.clear();
    gLists = HostLists{};
    CloseCheckSocket(s);
    s->firstRow = 0;
    // Without a connection the state machine starts from the beginning. An open one is used again
    // for the request, so the state goes straight to ListWaiting and the wait is started here.
    if (!IsMasterOpen()) {
        s->session.state = ListConnect;
        return;
    }
    SendMasterRequest(MasterJobList);
    s->fetchedFilterFlags = uint32_t(gConfig.mpFilter);
    s->waitStart = ListNowMs();
    s->session.state = ListWaiting;
}

void CloseGameList(GameListScreen* s) {
    s->session.meetingStart = 0;
    s->pendingDetails = false;
    // This only marks the screen, so calling it twice or with a message box open does no harm.
    // UpdateGameListScreen closes the connections and the screen once there is no child.
    s->closing = 1;
    for (int slot = 0; slot < ConnectSlotCount; ++slot) AbandonConnectSlot(slot);
}

int BuildHostDetailLines(const MeetingRoom& room, char lines[7][320]) {
    char length[64];
    // Minutes of qualifying take precedence, so the race length is shown only when they are 0.
    if (room.qualifyMinutes)
        FormatQualifyingText(length, sizeof length, room.qualifyMinutes);
    else
        FormatRaceLengthText(length, sizeof length, room.raceLength);
    char connections[32];
    std::snprintf(connections, sizeof connections, "connections : %d", room.detailsCount);
    std::snprintf(lines[0], 320, "^L%s^8 : %s (%s)", room.detailsHostName, length, connections);
    const int n = room.detailsCount;
    if (n == 0) return 1;
    // About eight names go on a line, with six lines at most. For 20 racers this gives (20 + 7) /
    // 8 = 3 lines of (20 + 2) / 3 = 7 names, so 7, 7 and 6. For 60 it stops at 6 lines of 10.
    const int lineCount = std::min(6, (n + 7) / 8);
    const int perLine = (n + lineCount - 1) / lineCount;
    const bool racing = room.qualifyMinutes == 0 && room.raceLength >= 1;
    int at = 0;
    for (int l = 1; l <= lineCount; ++l) {
        char* out = lines[l];
        out[0] = 0;
        for (int k = 0; k < perLine && at < n; ++k, ++at) {
            const HostDetailsEntry& d = room.details[at];
            // Nothing follows the last name on a line or the last name of all, so no separator is
            // left hanging.
            const bool last = k == perLine - 1 || at == n - 1;
            const char* name = d.name[0] ? d.name : "?";
            // Each name is appended at the present end of the line. snprintf cuts what does not
            // fit, so used stays below 320 and the remaining size above 0.
            const size_t used = std::strlen(out);
            // A car number outside the table gives just the name, since CarModels has no code for
            // it.
            if (d.car >= CarModelCount) {
                std::snprintf(out + used, 320 - used, "%s%s", name, last ? "" : ", ");
            } else {
                // In a race a lap number above the race length gets colour 6: with a length of 5,
                // lap 6 does and lap 5 stays at colour 3. In qualifying or with no race length it
                // is colour 3 throughout.
                const char colour = racing && d.lap > room.raceLength ? '6' : '3';
                std::snprintf(out + used, 320 - used, "%s ^%c(%s-%c%d)%s", name, colour, CarModels[d.car].code,
                              'L', d.lap, last ? "" : "^8 ");
            }
        }
    }
    return lineCount + 1;
}
