// The master server's jobs without sockets: connections are ids that receive bytes and collect bytes to send.
// The event loop (master_server.h) moves bytes between these and the sockets; tests and the fuzz target drive it
// directly. Every connection's buffers and the work one call does are bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "master/master_store.h"
#include "master/master_wire.h"

namespace master {

using ConnId = uint32_t;

constexpr size_t MaxOutgoing = 256 * 1024;  // a peer that lets more pile up is too slow and is dropped
constexpr int MaxHostUsers = 64;            // a host reports at most 48 users, and its own
constexpr int MaxMeetingRoom = 128;
constexpr int MaxListedHosts = 8000;
constexpr int MaxUpdateReports = 50;        // two per file of an update of at most 25 files
constexpr int LoginFailuresAllowed = 5;     // per address and name within LoginFailureWindowMs, then refused
constexpr uint64_t LoginFailureWindowMs = 60000;
constexpr size_t UsedChallengesKept = 256;  // per host name: a forwarded login's challenge is taken once
constexpr size_t HelloBytes = 4 + MasterNonceBytes;  // "HLO", its zero byte and the connection's nonce

// The texts the server answers with (the program translates them by their English text).
namespace text {
constexpr const char* HostFull = "Host is full";
constexpr const char* UserOnline = "User name is already online";
constexpr const char* UserBanned = "User name is currently banned";
constexpr const char* UserNotFound = "Your user name was not found";
constexpr const char* PasswordMismatch = "GAME password does not match";
constexpr const char* UnknownError = "Unknown error";
constexpr const char* UnknownUser = "Unknown user name";
constexpr const char* NotOnline = "The user was not found online";
constexpr const char* OnHiddenHost = "User is online on a hidden host";
constexpr const char* HostRefused = "Host refused connection";
constexpr const char* NoHostReply = "Unknown response from host";
constexpr const char* HostNotFound = "Host not found on master server";
constexpr const char* InMeetingRoom = "The user is in the meeting room";
constexpr const char* UnknownCommand = "Unknown command";
constexpr const char* InvalidName = "Invalid user name";
}  // namespace text

// Verdict codes of a forwarded login.
enum Verdict : uint8_t {
    VerdictOk = 0,
    VerdictOnline = 1,
    VerdictBadPassword = 2,
    VerdictNotFound = 3,
    VerdictReplayed = 4,   // the host's challenge was taken before
    VerdictBanned = 7,
    VerdictInvalidName = 8,
    VerdictLockedOut = 9,  // bytes 4..7: the seconds the lock-out lasts
};

// Every stage of a connection has a deadline counted from the stage's start, whatever bytes trickle in meanwhile:
// the first request from the accept, and each later message from the one before (a stage ends with a whole
// message, never with part of one).
struct CoreSettings {
    uint64_t firstRequestTimeoutMs = 20000;
    uint64_t shortJobTimeoutMs = 60000;   // list, find, join and update connections
    uint64_t idleTimeoutMs = 180000;      // hosts and the meeting room (they keep alive every 60 to 80 s)
    uint64_t joinReplyTimeoutMs = 10000;  // a host's answer to a join request
    int maxPerAddress = 64;               // connections one address may hold at once
};

class MasterCore {
public:
    using LogFn = std::function<void(const std::string&)>;
    MasterCore(Store& store, CoreSettings settings, LogFn log);

    // A new connection (address in host byte order), greeted with the hello; false, and nothing kept, when its
    // address already holds CoreSettings::maxPerAddress connections (the loop then closes it).
    bool Accept(ConnId id, uint32_t address, uint16_t port, uint64_t nowMs);
    void Receive(ConnId id, const uint8_t* data, size_t length, uint64_t nowMs);
    void Closed(ConnId id, uint64_t nowMs);  // the peer is gone (or the loop dropped it); forgets the connection
    void Tick(uint64_t nowMs);               // time-outs, and the operator's orders to hosts

    // For the loop: bytes waiting to go out (the loop erases what it sent), and whether to close now or once
    // those bytes are out.
    std::vector<uint8_t>* Outgoing(ConnId id);
    bool WantsDrop(ConnId id) const;
    bool WantsCloseAfterFlush(ConnId id) const;
    std::vector<ConnId> ConnectionIds() const;

    size_t ConnectionCount() const { return conns_.size(); }
    size_t HostCount() const { return hosts_.size(); }
    size_t MeetingCount() const { return meeting_.size(); }

private:
    enum class Phase { AwaitFirst, Listed, Joining, Host, Found, Meeting, Reporting };
    struct Conn {
        ConnId id = 0;
        uint32_t address = 0;
        uint16_t port = 0;
        Phase phase = Phase::AwaitFirst;
        MessageCutter cutter;
        std::vector<uint8_t> out;
        bool drop = false, closeAfterFlush = false;
        uint64_t stageStart = 0;  // the accept, then each whole message: deadlines count from here
        uint8_t nonce[MasterNonceBytes] = {};  // of the hello: a first request's proof covers it
        uint32_t userId = 0;
        std::string userName;
        // Joining: the host asked and the ticket offered.
        ConnId joinHost = 0;
        uint32_t ticketId = 0;
        uint16_t check1 = 0, check2 = 0;
        uint64_t joinAsked = 0;
        // Update offers being served, and reports received.
        std::vector<std::vector<uint8_t>> files, mirrors;
        size_t nextFile = 0, nextMirror = 0;
        int reports = 0;
    };
    struct Host {
        ConnId conn = 0;
        uint32_t ownerId = 0;
        std::string name;
        uint32_t address = 0;
        uint16_t gamePort = 0;
        uint8_t regFlags = 0;
        bool dedicated = false;
        uint32_t versionHead = 0;
        uint8_t hip[20] = {};
        bool haveHip = false;
        uint8_t raceLength = 0, qualifyMinutes = 0;
        std::vector<uint32_t> users;
        std::map<uint32_t, uint8_t> cars;
    };
    enum class Login { Ok, NoName, Invalid, NotFound, BadPassword, Banned, Throttled };

    void Drop(Conn& c, const char* why);
    void Send(Conn& c, const uint8_t* payload, size_t length);
    void SendText(Conn& c, const char* text);
    void HandleMessage(Conn& c, const uint8_t* p, size_t n, uint64_t nowMs);
    void HandleFirstRequest(Conn& c, const FirstRequest& r, const uint8_t* bytes, uint64_t nowMs);
    // Checks a login of the name from the address: proofOf gives the proof the account's key makes, given the
    // proof received (0: no password). lockSeconds is set while the name is locked out from the address.
    Login CheckLogin(const char* name, const std::function<uint32_t(const AccountKey&)>& proofOf, uint32_t given,
                     uint32_t address, uint64_t nowMs, Account& out, int& lockSeconds);
    std::string LoginText(Login login, int lockSeconds) const;
    bool TakeChallenge(const std::string& hostName, uint32_t challenge);
    void StartList(Conn& c, const FirstRequest& r);
    void SendHostList(Conn& c, const ListFilter& filter);
    void SendNextUpdateFile(Conn& c);
    void StartJoin(Conn& c, const FirstRequest& r, uint64_t nowMs);
    void StartHost(Conn& c, const FirstRequest& r);
    void StartFind(Conn& c, const FirstRequest& r);
    void StartMeeting(Conn& c, uint64_t nowMs);
    void HandleHostMessage(Conn& c, const uint8_t* p, size_t n, uint64_t nowMs);
    void HandleLoginForward(Conn& c, const uint8_t* p, uint64_t nowMs);
    void HandleJoinAnswer(Conn& c, const uint8_t* p);
    bool HandleHostPacket(Conn& c, const uint8_t* p, size_t n);
    void HandleMeetingMessage(Conn& c, const uint8_t* p, size_t n, uint64_t nowMs);
    void MeetingChat(Conn& c, const uint8_t* p, size_t n);
    void MeetingCommand(Conn& c, const char* line);
    void SendHostDetails(Conn& c, const uint8_t* p);
    void LeaveMeeting(Conn& c, bool announce);
    void SendRoomLine(Conn& to, const char* text);
    void HostGone(Conn& c);
    void SendOrders();
    Host* FindHostByName(const char* name);
    const Host* FindHostOfUser(uint32_t userId) const;
    bool UserInMeeting(uint32_t userId) const;

    Store& store_;
    CoreSettings settings_;
    LogFn log_;
    std::map<ConnId, Conn> conns_;
    std::map<ConnId, Host> hosts_;  // by the host's connection, so in order of registration
    std::vector<ConnId> meeting_;   // in order of arrival
    struct Failures {
        int count = 0;
        uint64_t since = 0;
    };
    std::unordered_map<std::string, Failures> loginFailures_;  // by address and user name
    std::unordered_map<std::string, std::vector<uint32_t>> usedChallenges_;  // by host name, lower-cased
    struct AddressHold {
        int held = 0;
        bool refusalLogged = false;
    };
    std::unordered_map<uint32_t, AddressHold> perAddress_;  // connections held, by address
};

std::string FormatAddress(uint32_t address);  // dotted, from host byte order

}  // namespace master
