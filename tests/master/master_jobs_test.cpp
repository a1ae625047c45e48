// korvane-master as a host and its guests see it: registration and the list with its filters, join by name with a
// ticket, forwarded logins, refusals, bans, reports, find a user, update offers and a clean end.
#include <signal.h>

#include "master/master_core.h"
#include "master/master_store.h"
#include "master_fixture.h"

namespace {

using mastertest::Client;
using mastertest::TextOf;

// Account ids in the order the fixture made them.
constexpr uint32_t HostOneId = 1, GuestOneId = 3, GuestTwoId = 4;

// The zero fill matters: fields a test leaves alone go out as 0, which in a "JOK" answer means the
// guest is accepted. The length must be at least the three bytes of the tag.
std::vector<uint8_t> Record(const char* tag, size_t length) {
    std::vector<uint8_t> r(length, 0);
    std::memcpy(r.data(), tag, 3);
    return r;
}

// Cars are a bit mask, one bit per car number: 0x3 stands for cars 0 and 1, 0x4 for car 2.
std::vector<uint8_t> HostInfo(uint32_t cars, uint32_t flags) {
    auto r = Record("HIP", 20);
    master::Put32(r.data() + 8, cars);
    master::Put32(r.data() + 12, flags);
    return r;
}

std::vector<uint8_t> UserRecord(const char* tag, size_t length, uint32_t id) {
    auto r = Record(tag, length);
    master::Put32(r.data() + 4, id);
    return r;
}

// The one-byte keep-alive and its answer: everything the host sent before has been handled.
void Sync(Client& host) {
    // The answer must be the next message the host reads, so anything still unread on this
    // connection, such as a join request, would be taken for it and fail the size check.
    const uint8_t ping = 0;
    ASSERT_TRUE(host.Send(&ping, 1));
    std::vector<uint8_t> pong;
    ASSERT_TRUE(host.Receive(pong));
    ASSERT_EQ(pong.size(), 1u);
}

// Failures become texts too, so a comparison prints what came instead. A reply counts as text by
// its length alone: a 4-byte outcome gives "<4 bytes>".
std::string ReplyText(Client& client) {
    std::vector<uint8_t> reply;
    if (!client.Receive(reply))
        return "<nothing>";
    if (reply.size() != master::TextBytes)
        return "<" + std::to_string(reply.size()) + " bytes>";
    return TextOf(reply);
}

// Reads the acceptance and the list by hand, to check the account id and address that RegisterHost
// and ListedPorts do not look at.
TEST_F(MasterTest, RegisteredHostIsListedUntilItCloses) {
    auto host = Open(master::JobRegisterHost, "HostOne", "Alpha", 40001);
    std::vector<uint8_t> accepted;
    ASSERT_TRUE(host->Receive(accepted));
    ASSERT_EQ(accepted.size(), 8u);
    EXPECT_EQ(accepted[0], 0);
    EXPECT_EQ(master::Get32(accepted.data() + 4), HostOneId);

    Client lister;
    ASSERT_TRUE(lister.Connect(master_.Port()));
    ASSERT_TRUE(lister.Send(mastertest::ListRequest()));
    std::vector<uint8_t> header, entries;
    ASSERT_TRUE(lister.Receive(header));
    ASSERT_TRUE(lister.Receive(entries));
    ASSERT_EQ(header.size(), 8u);
    EXPECT_EQ(header[0], 20);
    EXPECT_EQ(master::Get16(header.data() + 4), 1);
    ASSERT_EQ(entries.size(), 80u);  // one entry, padded to a chunk of ten
    const uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(entries.data(), loopback, 4), 0);
    EXPECT_EQ(master::Get16(entries.data() + 4), 40001);
    EXPECT_EQ(entries[6], master::EntryCheckable);

    // The master notices the close in its own time, so the list is asked again up to 100 times
    // with 20 ms between, about two seconds of waiting at the most. The check after the loop
    // decides.
    host->Close();
    for (int i = 0; i < 100 && !ListedPorts(mastertest::ListRequest()).empty(); ++i)
        usleep(20000);
    EXPECT_TRUE(ListedPorts(mastertest::ListRequest()).empty());
}

TEST_F(MasterTest, ListHonoursTheFilterWords) {
    // Three dedicated hosts: A public with a guest, cars 0 and 1, vote kick; B private (registered so), car 2,
    // cruise, empty; C private by its settings, car 0, qualifying, empty. D is hidden and never listed.
    auto a = RegisterHost("HostOne", "A", 41001, 0, master::KindDedicated);
    auto b = RegisterHost("HostTwo", "B", 41002, master::RegisterHasPassword, master::KindDedicated);
    auto c = RegisterHost("GuestOne", "C", 41003, 0, master::KindDedicated);
    auto d = RegisterHost("GuestTwo", "D", 41004, master::RegisterHidden, master::KindDedicated);
    // Cars 0 and 1, with bit 0x1 for the vote kick.
    ASSERT_TRUE(a->Send(HostInfo(0x3, 0x1)));
    // The join report gives A its one guest; without it "hide empty" would drop A as well.
    ASSERT_TRUE(a->Send(UserRecord("JNJ", 32, GuestTwoId)));
    ASSERT_TRUE(b->Send(HostInfo(0x4, 0x200)));
    // 0x4 is qualifying and 0x8 the password bit. That bit makes C private although it registered
    // without RegisterHasPassword, so "hide public" has to show both B and C.
    ASSERT_TRUE(c->Send(HostInfo(0x1, 0x4 | 0x8)));
    ASSERT_TRUE(d->Send(HostInfo(0x7, 0)));
    // The lists are asked for on other connections, which have no order relative to the hosts'
    // reports. Waiting for each host's answer makes sure its reports count before the first list.
    for (auto* host : {a.get(), b.get(), c.get(), d.get()})
        Sync(*host);

    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<uint16_t> ports;
    };
    // The request takes cars required, cars excluded, flags required, flags excluded, then the
    // filter bits. Excluding car 1 (0x2) drops only A, whose mask 0x3 contains it; excluding 512,
    // which is 0x200, drops only B. Requiring 0x8 changes nothing: privacy is chosen by the filter
    // bits, not by the flag words.
    const Case cases[] = {
        {"no filter", mastertest::ListRequest(), {41001, 41002, 41003}},
        {"hide private", mastertest::ListRequest(0, 0, 0, 0, master::FilterHidePrivate), {41001}},
        {"hide public", mastertest::ListRequest(0, 0, 0, 0, master::FilterHidePublic), {41002, 41003}},
        {"hide empty", mastertest::ListRequest(0, 0, 0, 0, master::FilterHideEmpty), {41001}},
        {"car 0 required", mastertest::ListRequest(0x1), {41001, 41003}},
        {"car 1 excluded", mastertest::ListRequest(0, 0x2), {41002, 41003}},
        {"qualifying required", mastertest::ListRequest(0, 0, 0x4), {41003}},
        {"cruise excluded", mastertest::ListRequest(0, 0, 0, 512), {41001, 41003}},
        {"password bit is no rule", mastertest::ListRequest(0, 0, 0x8), {41001, 41002, 41003}},
    };
    // The vectors are compared in order, so this also holds the list to the order of registration.
    for (const Case& test : cases)
        EXPECT_EQ(ListedPorts(test.request), test.ports) << test.what;
}

TEST_F(MasterTest, JoinByNameHandsOutATicketTheHostAccepts) {
    auto host = RegisterHost("HostOne", "Alpha Host", 42001);
    auto guest = Open(master::JobJoinByName, "GuestOne", "alpha host");  // names match without case
    std::vector<uint8_t> request;
    // The master passes the join on to the host before the guest hears anything: name first,
    // account id at 24, and two 16-bit ticket numbers at 28 and 30.
    ASSERT_TRUE(host->Receive(request));
    ASSERT_EQ(request.size(), 32u);
    EXPECT_EQ(TextOf(request), "GuestOne");
    EXPECT_EQ(master::Get32(request.data() + 24), GuestOneId);

    auto answer = Record("JOK", 12);
    // The answer repeats the guest's id, which names the guest it is for. The result at offset 8
    // stays 0, so the guest is let in.
    std::memcpy(answer.data() + 4, request.data() + 24, 4);
    ASSERT_TRUE(host->Send(answer));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(guest->Receive(reply));
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(master::Get16(reply.data() + 2), 42001);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(reply.data() + 4, loopback, 4), 0);
    EXPECT_EQ(master::Get32(reply.data() + 8), GuestOneId);
    // Both ends must hold the same ticket: the numbers at 12 and 14 of the guest's reply are those
    // the host got at 28 and 30. The host can then know the guest when it arrives on the game
    // port.
    EXPECT_EQ(master::Get16(reply.data() + 12), master::Get16(request.data() + 28));
    EXPECT_EQ(master::Get16(reply.data() + 14), master::Get16(request.data() + 30));
    EXPECT_TRUE(guest->WaitClosed());
}

TEST_F(MasterTest, JoinRefusalsReachTheGuestAsTexts) {
    auto host = RegisterHost("HostOne", "Alpha", 42001);
    struct Case {
        uint16_t answer;
        const char* text;
    };
    // One host connection serves both rounds, so a refusal must not end the registration. Each
    // round needs a new guest and a fresh request to take the id from.
    for (const Case& test : {Case{1, "User name is currently banned"}, Case{2, "Host is full"}}) {
        auto guest = Open(master::JobJoinByName, "GuestOne", "Alpha");
        std::vector<uint8_t> request;
        ASSERT_TRUE(host->Receive(request));
        auto answer = Record("JOK", 12);
        std::memcpy(answer.data() + 4, request.data() + 24, 4);
        // A result other than 0 turns the guest's reply from a ticket into a text: 1 gives the ban
        // text, 2 the full host.
        master::Put16(answer.data() + 8, test.answer);
        ASSERT_TRUE(host->Send(answer));
        EXPECT_EQ(ReplyText(*guest), test.text);
    }
    auto lost = Open(master::JobJoinByName, "GuestOne", "Nowhere");
    EXPECT_EQ(ReplyText(*lost), "Host not found on master server");
}

TEST_F(MasterTest, ForwardedLoginsGetVerdicts) {
    // The master is already running here, so the ban has to be seen through the database without a
    // restart.
    ASSERT_EQ(mastertest::RunProgram(Program, {"ban", "GuestThree", "--db", database_}, ""), 0);
    auto host = RegisterHost("HostOne", "Alpha", 43001);
    struct Case {
        const char* name;
        const AccountKey* key;  // none: an empty password (proof 0)
        uint8_t verdict;  // 0 accepted, 2 wrong password, 3 not found, 7 banned, 8 invalid name
        uint32_t id;
    };
    // The id is filled in only for an accepted login and is 0 with each refusal here. "guestone"
    // passes with the key made for "GuestOne", so case counts neither in the lookup nor in the
    // proof. GuestThree has the right key and still gets 7.
    const Case cases[] = {
        {"GuestOne", Key("GuestOne"), 0, GuestOneId},
        {"guestone", Key("GuestOne"), 0, GuestOneId},
        {"GuestOne", Key("GuestTwo"), 2, 0},
        {"GuestTwo", nullptr, 2, 0},
        {"Nobody", Key("GuestOne"), 3, 0},
        {"ab", Key("GuestOne"), 8, 0},
        {"GuestThree", Key("GuestThree"), 7, 0},
    };
    uint8_t tag = 40;
    for (const Case& test : cases) {
        // The tag is raised before use, so the first challenge is 0x777700 + 41 = 0x777729. Its
        // low byte, 41, comes back as the first byte of the verdict and ties the answer to the
        // login. A new challenge each time also keeps the second GuestOne login from being a
        // replay.
        ASSERT_TRUE(host->Send(mastertest::LoginForward(test.name, test.key, "Alpha", 0x777700u + ++tag)));
        std::vector<uint8_t> verdict;
        ASSERT_TRUE(host->Receive(verdict)) << test.name;
        ASSERT_EQ(verdict.size(), 8u);
        EXPECT_EQ(verdict[0], tag) << test.name;
        EXPECT_EQ(verdict[1], test.verdict) << test.name;
        EXPECT_EQ(verdict[2], 0);
        EXPECT_EQ(master::Get32(verdict.data() + 4), test.id) << test.name;
    }
}

TEST_F(MasterTest, WrongPasswordsAreRefusedWithTheirText) {
    struct Case {
        int job;
        const char* user;
        const AccountKey* key;
        const char* text;
    };
    // The login is checked before the job is looked at: no host called Alpha is registered, yet
    // the join gets the password text and not "Host not found". GuestTwo fails most often, twice,
    // which stays below the five that would bring the lock-out text.
    const Case cases[] = {
        {master::JobJoinByName, "GuestOne", Key("GuestTwo"), "GAME password does not match"},
        {master::JobRegisterHost, "HostOne", Key("HostTwo"), "GAME password does not match"},
        {master::JobFindUser, "GuestTwo", nullptr, "GAME password does not match"},
        {master::JobMeeting, "Nobody", Key("GuestOne"), "Your user name was not found"},
        {master::JobMeeting, "", nullptr, "Your user name was not found"},
        {master::JobList, "GuestTwo", Key("GuestOne"), "GAME password does not match"},
    };
    for (const Case& test : cases) {
        Client client;
        ASSERT_TRUE(client.Connect(master_.Port()));
        ASSERT_TRUE(client.Send(mastertest::FirstRequestBytes(test.job, test.user, test.key, client.Nonce(), 99, "Alpha",
                                                              0, 4000)));
        EXPECT_EQ(ReplyText(client), test.text) << "job " << test.job << " as " << test.user;
        EXPECT_TRUE(client.WaitClosed());
    }
    // Passwords made by the fixture start with "pass-", so one search covers them all.
    EXPECT_EQ(master_.Log().find("pass-"), std::string::npos);
}

// The seconds of a lock-out text, or -1 when the text is none.
int LockoutSeconds(const std::string& text) {
    int seconds = -1;
    char end = 0;
    // The space in the format skips blanks and %c takes the letter after the number, which must be
    // there for two conversions. "try again in 42 s" gives 42; a text that ends at the number, or
    // goes on with another letter, gives -1.
    return std::sscanf(text.c_str(), "Locked out: try again in %d %c", &seconds, &end) == 2 && end == 's' ? seconds : -1;
}

// Five wrong passwords a minute for one name from one address (docs/master-server.md): the right one is then told
// it meets a lock-out, and for how long. The lock-out is that name's from that address: another name there, and
// the name from elsewhere, still log in. A host's forwarded logins count for the host's address.
TEST_F(MasterTest, WrongPasswordsLockThatNameOutFromThatAddressAndSaySo) {
    // The fifth failure still gets the ordinary text; the lock-out shows from the next login on.
    for (int i = 0; i < 5; ++i) {
        Client client;
        ASSERT_TRUE(client.Connect(master_.Port()));
        ASSERT_TRUE(client.Send(
            mastertest::FirstRequestBytes(master::JobMeeting, "GuestOne", Key("GuestTwo"), client.Nonce(), 5 + i)));
        EXPECT_EQ(ReplyText(client), "GAME password does not match");
    }
    auto locked = Open(master::JobMeeting, "GuestOne");
    const std::string text = ReplyText(*locked);
    EXPECT_GE(LockoutSeconds(text), 1) << text;
    EXPECT_LE(LockoutSeconds(text), 60) << text;
    auto other = Open(master::JobMeeting, "GuestTwo");
    std::vector<uint8_t> occupants;
    ASSERT_TRUE(other->Receive(occupants));
    EXPECT_EQ(occupants.size(), 132u);
    Client elsewhere;
    ASSERT_TRUE(elsewhere.Connect(master_.Port(), "127.0.0.2"));
    ASSERT_TRUE(elsewhere.Send(
        mastertest::FirstRequestBytes(master::JobMeeting, "GuestOne", Key("GuestOne"), elsewhere.Nonce())));
    ASSERT_TRUE(elsewhere.Receive(occupants));
    EXPECT_EQ(occupants.size(), 132u);

    // A host that forwards five wrong logins of a name locks that name out of joining it, with the time left.
    auto host = RegisterHost("HostOne", "Alpha", 43101);
    std::vector<uint8_t> verdict;
    // GuestThree is used because GuestOne is already locked out from this address. Logins 1 to 5
    // carry GuestTwo's key and fail; the sixth carries the right key and must still be refused.
    for (uint32_t i = 1; i <= 6; ++i) {
        ASSERT_TRUE(host->Send(mastertest::LoginForward("GuestThree", Key(i <= 5 ? "GuestTwo" : "GuestThree"),
                                                        "Alpha", 0x5100u + i)));
        ASSERT_TRUE(host->Receive(verdict));
        ASSERT_EQ(verdict.size(), 8u);
        EXPECT_EQ(verdict[0], i);
        EXPECT_EQ(int(verdict[1]), int(i <= 5 ? master::VerdictBadPassword : master::VerdictLockedOut)) << i;
    }
    // The verdict left from the sixth login: with a lock-out, the field that otherwise holds the
    // account id holds the seconds left.
    EXPECT_GE(master::Get32(verdict.data() + 4), 1u);
    EXPECT_LE(master::Get32(verdict.data() + 4), 60u);
    // ... and nowhere else: the same account logs in from another address.
    Client own;
    ASSERT_TRUE(own.Connect(master_.Port(), "127.0.0.3"));
    ASSERT_TRUE(own.Send(mastertest::FirstRequestBytes(master::JobMeeting, "GuestThree", Key("GuestThree"), own.Nonce())));
    ASSERT_TRUE(own.Receive(occupants));
    EXPECT_EQ(occupants.size(), 132u);
}

// A login cannot be replayed: a first request captured on the wire is refused on any other connection, since its
// proof covers the nonce of the hello on its own.
TEST_F(MasterTest, ACapturedFirstRequestIsRefusedWhenSentAgain) {
    Client first;
    ASSERT_TRUE(first.Connect(master_.Port()));
    // The proof is made for the first connection's nonce. The same bytes are sent again unchanged
    // below, where the master has given out another nonce.
    const auto captured = mastertest::FirstRequestBytes(master::JobFindUser, "GuestOne", Key("GuestOne"), first.Nonce(),
                                                        0x4242, "GuestTwo");
    ASSERT_TRUE(first.Send(captured));
    EXPECT_EQ(ReplyText(first), "The user was not found online");  // logged in: the search was made
    // The replay comes once from the same address and once from another, so the refusal cannot
    // hang on where it came from.
    for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
        Client replay;
        ASSERT_TRUE(replay.Connect(master_.Port(), from));
        ASSERT_TRUE(replay.Send(captured));
        EXPECT_EQ(ReplyText(replay), "GAME password does not match") << from;
    }
}

// A login cannot be lent: what a guest gives a host proves its account for that host's name and challenge only.
// The host it was made for gets it accepted once; another host gets it refused, with that challenge or its own;
// and as the guest's own login at the master (the meeting room, a host registration) it proves nothing.
TEST_F(MasterTest, AGuestsProofForAHostHoldsAtThatHostOnce) {
    auto alpha = RegisterHost("HostOne", "Alpha", 46001);
    auto beta = RegisterHost("HostTwo", "Beta", 46002);
    const uint32_t challenge = 0x5A5A5A01;
    const auto lent = mastertest::LoginForward("GuestOne", Key("GuestOne"), "Alpha", challenge);
    // A missing or misshapen verdict gives -1, which no verdict byte (0 to 255) can equal.
    auto verdictOf = [](Client& host, const std::vector<uint8_t>& forward) {
        std::vector<uint8_t> verdict;
        if (!host.Send(forward) || !host.Receive(verdict) || verdict.size() != 8)
            return -1;
        return int(verdict[1]);
    };
    // The order matters: the first login spends the challenge, and only then is the same record a
    // replay. Beta gets "bad password" for it and not "replayed", because the proof was made for
    // the name Alpha.
    EXPECT_EQ(verdictOf(*alpha, lent), int(master::VerdictOk));
    EXPECT_EQ(verdictOf(*alpha, lent), int(master::VerdictReplayed));
    EXPECT_EQ(verdictOf(*beta, lent), int(master::VerdictBadPassword));
    auto withBetasChallenge = lent;
    // Offset 28 holds the challenge. The proof is left as it was, so it no longer fits the
    // challenge beside it.
    master::Put32(withBetasChallenge.data() + 28, 0x5A5A5A02);
    EXPECT_EQ(verdictOf(*beta, withBetasChallenge), int(master::VerdictBadPassword));
    // The host ends and registers again: the challenge stays taken.
    alpha->Close();
    // The name is free for this account even if the master has not yet noticed the close, since
    // the same account may replace its own host.
    alpha = RegisterHost("HostOne", "Alpha", 46001);
    EXPECT_EQ(verdictOf(*alpha, lent), int(master::VerdictReplayed));

    for (int job : {master::JobMeeting, master::JobRegisterHost}) {
        Client client;
        ASSERT_TRUE(client.Connect(master_.Port()));
        // Built without a key, so that the lent proof can be put in by hand: the low half of the
        // challenge, 0x5A01, at 66 and the four proof bytes at 68.
        auto request = mastertest::FirstRequestBytes(job, "GuestOne", nullptr, nullptr, 0, "Gamma", 0, 46003);
        master::Put16(request.data() + 66, uint16_t(challenge));
        std::memcpy(request.data() + 68, lent.data() + 32, 4);
        ASSERT_TRUE(client.Send(request));
        EXPECT_EQ(ReplyText(client), "GAME password does not match") << "job " << job;
    }
    // Beta comes first because Alpha registered again after it. The absence of 46003 shows that
    // the "Gamma" registration did not get through.
    EXPECT_TRUE(ListedPorts(mastertest::ListRequest()) == (std::vector<uint16_t>{46002, 46001}));
}

TEST_F(MasterTest, BannedAccountIsKeptOutUntilTheBanIsLifted) {
    auto host = RegisterHost("HostOne", "Alpha", 44001);
    ASSERT_EQ(mastertest::RunProgram(Program, {"ban", "GuestOne", "24", "--db", database_}, ""), 0);
    // The right password is used for each job and Alpha really is registered, so the ban is the
    // only thing that can stop these requests.
    for (int job : {master::JobMeeting, master::JobJoinByName, master::JobRegisterHost, master::JobFindUser}) {
        auto client = Open(job, "GuestOne", "Alpha", 44002);
        EXPECT_EQ(ReplyText(*client), "User name is currently banned") << "job " << job;
    }
    std::vector<uint8_t> nothing;
    EXPECT_FALSE(host->Receive(nothing, 200));  // the banned guest never reached the host

    // A length of 0 lifts the ban, again while the master keeps running.
    ASSERT_EQ(mastertest::RunProgram(Program, {"ban", "GuestOne", "0", "--db", database_}, ""), 0);
    auto room = Open(master::JobMeeting, "GuestOne");
    std::vector<uint8_t> occupants;
    ASSERT_TRUE(room->Receive(occupants));
    EXPECT_EQ(occupants.size(), 132u);
}

TEST_F(MasterTest, HostReportsUpdateTheListAndFindUser) {
    auto host = RegisterHost("HostOne", "Alpha", 45001, 0, master::KindDedicated);
    // Two conditions at once, car 5 and at least one guest. The host has reported neither yet, so
    // it must be left out.
    const auto hideEmptyWithCar5 = mastertest::ListRequest(1u << 5, 0, 0, 0, master::FilterHideEmpty);
    EXPECT_TRUE(ListedPorts(hideEmptyWithCar5).empty());

    ASSERT_TRUE(host->Send(HostInfo(1u << 5, 0)));
    ASSERT_TRUE(host->Send(UserRecord("JNJ", 32, GuestOneId)));
    Sync(*host);
    EXPECT_EQ(ListedPorts(hideEmptyWithCar5), std::vector<uint16_t>{45001});
    auto finder = Open(master::JobFindUser, "GuestTwo", "guestone");
    std::vector<uint8_t> location;
    ASSERT_TRUE(finder->Receive(location));
    ASSERT_EQ(location.size(), 40u);
    EXPECT_EQ(TextOf(location), "Alpha");

    // The leave report empties the host and the next record replaces its cars: bit 5 is gone and
    // bit 6 set. The combined filter then drops it, while a request for car 6 alone still finds
    // it.
    ASSERT_TRUE(host->Send(UserRecord("JOL", 12, GuestOneId)));
    ASSERT_TRUE(host->Send(HostInfo(1u << 6, 0)));
    Sync(*host);
    EXPECT_TRUE(ListedPorts(hideEmptyWithCar5).empty());
    EXPECT_EQ(ListedPorts(mastertest::ListRequest(1u << 6)), std::vector<uint16_t>{45001});
    EXPECT_EQ(ReplyText(*Open(master::JobFindUser, "GuestTwo", "GuestOne")), "The user was not found online");
    // A name without an account gets a different text from an account that is on no host.
    EXPECT_EQ(ReplyText(*Open(master::JobFindUser, "GuestTwo", "NoSuchUser")), "Unknown user name");

    // A whole user list replaces what the host reported before.
    auto list = Record("HP2", 100);
    // GuestTwo is the one id in the list and the rest stays zero. The host stood empty before, so
    // finding GuestTwo can only come from this record.
    master::Put32(list.data() + 4, GuestTwoId);
    ASSERT_TRUE(host->Send(list));
    Sync(*host);
    auto again = Open(master::JobFindUser, "GuestOne", "GuestTwo");
    ASSERT_TRUE(again->Receive(location));
    EXPECT_EQ(TextOf(location), "Alpha");
}

TEST_F(MasterTest, SameNameIsRefusedToAnotherAccountAndReplacedForTheSame) {
    auto first = RegisterHost("HostOne", "Alpha", 46001);
    // Written in capitals to show that names clash without regard to case. The refusal is a 4-byte
    // outcome, not a text.
    auto other = Open(master::JobRegisterHost, "HostTwo", "ALPHA", 46002);
    std::vector<uint8_t> outcome;
    ASSERT_TRUE(other->Receive(outcome));
    ASSERT_EQ(outcome.size(), 4u);
    EXPECT_EQ(outcome[0], 1);  // name in use

    auto again = RegisterHost("HostOne", "Alpha", 46003);
    // The master itself drops the older connection when the account registers the name again, so
    // one entry is left, with the new port.
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_EQ(ListedPorts(mastertest::ListRequest()), std::vector<uint16_t>{46003});
}

TEST_F(MasterTest, UpdateOffersAndReports) {
    // A second handle on the file the running master uses: what is added here is offered by the
    // master, and the reports it stores can be counted here.
    master::Store store;
    std::string error;
    ASSERT_TRUE(store.Open(database_.c_str(), error)) << error;
    // Shifts bind tighter than |, so the bytes from the lowest up are 2, 6 and 'E', which makes
    // 0x450602.
    const uint32_t head = 2 | 6 << 8 | 'E' << 16;
    uint8_t file[136] = {'A', 'U', 'I', 0};
    std::strcpy(reinterpret_cast<char*>(file + 80), "korvane");
    ASSERT_TRUE(store.AddUpdateFile(head, file));
    // The buffer is used again; the new name is longer than "korvane", so nothing of the old one
    // is left behind it.
    std::strcpy(reinterpret_cast<char*>(file + 80), "data/readme.txt");
    file[10] = 1;  // may come from a mirror
    ASSERT_TRUE(store.AddUpdateFile(head, file));
    uint8_t mirror[144] = {'M', 'I', 'R', 0};
    std::strcpy(reinterpret_cast<char*>(mirror + 84), "Near");
    ASSERT_TRUE(store.AddMirror(mirror));

    auto request = mastertest::ListRequest();
    request[65] = 1;  // automatic updates on
    Client client;
    ASSERT_TRUE(client.Connect(master_.Port()));
    ASSERT_TRUE(client.Send(request));
    std::vector<uint8_t> first, second, mirrorRecord;
    ASSERT_TRUE(client.Receive(first));
    ASSERT_EQ(first.size(), 136u);
    // Byte 9 was 0 in the record handed to the store, so the 2 is filled in before the offer goes
    // out.
    EXPECT_EQ(first[9], 2);
    EXPECT_EQ(TextOf(first, 80), "korvane");
    // The first file comes unasked. After that the client sets the pace: a 4-byte "AUI" fetches
    // the next file, a 4-byte "MIR" a mirror.
    ASSERT_TRUE(client.Send(Record("AUI", 4)));
    ASSERT_TRUE(client.Receive(second));
    EXPECT_EQ(TextOf(second, 80), "data/readme.txt");
    EXPECT_EQ(second[10], 1);
    ASSERT_TRUE(client.Send(Record("MIR", 4)));
    ASSERT_TRUE(client.Receive(mirrorRecord));
    ASSERT_EQ(mirrorRecord.size(), 144u);
    EXPECT_EQ(TextOf(mirrorRecord, 84), "Near");

    // Without automatic updates the list comes instead.
    EXPECT_TRUE(ListedPorts(mastertest::ListRequest()).empty());

    auto reporter = Open(master::JobUpdateReport, "");
    std::vector<uint8_t> prompt;
    auto report = Record("URP", 128);
    std::strcpy(reinterpret_cast<char*>(report.data() + 84), "korvane");
    // The master asks with "SUT" before each report, so a report is sent only after its prompt has
    // been read.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(reporter->Receive(prompt));
        ASSERT_EQ(TextOf(prompt), "SUT");
        ASSERT_TRUE(reporter->Send(report));
    }
    // The third prompt shows that the master is done with the second report. Counting without this
    // wait could come too early.
    ASSERT_TRUE(reporter->Receive(prompt));
    EXPECT_EQ(store.CountUpdateReports(), 2);
}

TEST_F(MasterTest, OperatorOrdersReachTheirHost) {
    auto host = RegisterHost("HostOne", "Alpha", 47501);
    auto other = RegisterHost("HostTwo", "Beta", 47502);
    struct Case {
        std::vector<std::string> command;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> text(68, 0);
    // Four 0xFF bytes are -1 as a 32-bit number, the "-1" given to the tell command. The text
    // follows at offset 4, 13 characters without a terminator, and the zero fill ends it.
    std::memset(text.data(), 0xFF, 4);
    std::memcpy(text.data() + 4, "/kick Someone", 13);
    std::vector<uint8_t> versions(36, 0);
    std::memcpy(versions.data(), "HAV", 3);
    // 0x45 is the 69 and 0x46 the 70 of the command line; the 0 between them leaves only zero
    // bytes.
    versions[4] = 0x45, versions[8] = 0x46;
    // A kick goes out as the bare account id, lowest byte first, so GuestOne becomes 3, 0, 0, 0.
    // The command names the host "alpha" and still reaches Alpha.
    const Case cases[] = {
        {{"kick", "alpha", "GuestOne"}, {GuestOneId, 0, 0, 0}},
        {{"flags", "Alpha", "1"}, {'M', 'G', 'S', 0, 1, 0, 0, 0}},
        {{"tell", "Alpha", "-1", "/kick Someone"}, text},
        {{"versions", "Alpha", "69", "0", "70"}, versions},
    };
    for (const Case& test : cases) {
        std::vector<std::string> args = test.command;
        args.insert(args.end(), {"--db", database_});
        ASSERT_EQ(mastertest::RunProgram(Program, args, ""), 0) << test.command[0];
        std::vector<uint8_t> order;
        ASSERT_TRUE(host->Receive(order)) << test.command[0];
        EXPECT_EQ(order, test.expected) << test.command[0];
    }
    // An unknown user or a malformed number fails in the command itself. An unknown host does not:
    // the command ends with 0, and the master drops the order when it finds no such host.
    EXPECT_NE(mastertest::RunProgram(Program, {"kick", "Alpha", "NoSuchUser", "--db", database_}, ""), 0);
    EXPECT_NE(mastertest::RunProgram(Program, {"flags", "Alpha", "many", "--db", database_}, ""), 0);
    ASSERT_EQ(mastertest::RunProgram(Program, {"flags", "Gamma", "1", "--db", database_}, ""), 0);
    std::vector<uint8_t> nothing;
    // This wait has to stay ahead of the log check, as it also gives the master time to pick up
    // the order for Gamma and log it.
    EXPECT_FALSE(other->Receive(nothing, 600));  // an order for another host, or none, never reaches this one
    EXPECT_NE(master_.Log().find("order for Gamma dropped: no such host"), std::string::npos);
}

TEST_F(MasterTest, EndsCleanlyOnSigterm) {
    auto host = RegisterHost("HostOne", "Alpha", 47001);
    auto room = Open(master::JobMeeting, "GuestOne");
    std::vector<uint8_t> occupants;
    // Reading the occupants makes sure the guest is in the room before the signal, so the end is
    // tested with both a host and a room connection open.
    ASSERT_TRUE(room->Receive(occupants));
    EXPECT_EQ(master_.Stop(SIGTERM), 0);
    EXPECT_NE(master_.Log().find("stopped"), std::string::npos);
    EXPECT_TRUE(host->WaitClosed());
    EXPECT_TRUE(room->WaitClosed());
}

}  // namespace
