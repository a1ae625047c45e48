// The real program as a dedicated host without graphics (in tmux, on a port the system gave free), joined over
// 127.0.0.1 by guests of this test process that run the program's own join: one is admitted, the others are
// refused with the host's reasons, raw sockets send handshakes no real guest sends, and the host loses nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/guest_admission.h"
#include "net/join_client.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/saved_passwords.h"
#include "net/send_cycle.h"
#include "net/start_info.h"
#include "platform/net/socket.h"
#include "platform/system/clock.h"
#include "race/immediate_handler.h"
#include "support/temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// The console lists connections in columns: a name is a word of some line.
bool ConsoleLists(const std::string& console, const std::string& name) {
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (word == name) return true;
    }
    return false;
}

uint16_t FreePort() {
    const int s = platform::OpenTcpListener(platform::LoopbackAddress(), 0, 1, nullptr);
    platform::SocketAddress a;
    platform::GetLocalAddress(s, &a);
    platform::CloseSocket(s);
    return a.port;
}

std::string Field(const std::string& text, size_t size) {
    std::string f = text.substr(0, size - 1);
    f.resize(size, '\0');
    return f;
}

// bans.ban naming one user for a long ban from now.
std::string BanFile(const std::string& name) {
    std::string s = std::string("QZTBAN", 6) + char(0) + char(246);
    auto le32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
    };
    const uint64_t now = (uint64_t(time(nullptr)) + 11644473600ull) * 10000000ull;
    le32(0);
    le32(1);
    s += Field(name, 24);
    le32(uint32_t(now));
    le32(uint32_t(now >> 32));
    le32(24 * 365);
    le32(0);
    return s;
}

class DedicatedHostProcess {
public:
    DedicatedHostProcess() : session_("korvane_join_" + std::to_string(getpid())) {}
    ~DedicatedHostProcess() { Shell("tmux kill-session -t " + session_ + " > /dev/null 2>&1"); }
    bool Start(uint16_t port, const std::string& extraConfig, const std::string& options) {
        if (Shell("cp -r '" KORVANE_GAME_FOLDER "/data' '" + dir_.Path() + "/'") != 0) return false;
        dir_.Write("cfg.txt", "Welcome B5 0\nStart Windowed 1\nPly Name Hoster\nMap Name Harrowvale\nGame IP 127.0.0.1\n"
                              "Game Name Test host\nGame Port " + std::to_string(port) + "\nConn To Master 0\n" + extraConfig);
        dir_.Write("data/misc/bans.ban", BanFile("Banned"));
        const std::string inner = "cd '" + dir_.Path() + "' && sh -c 'echo \\$\\$ > pid.txt; ASAN_OPTIONS=detect_leaks=0 exec \\\"" KORVANE_PROGRAM
                                  "\\\" /host=Test" + options + "/dedicated=nogfx'; echo \\$? > rc.txt";
        return Shell("tmux new-session -d -s " + session_ + " -x 160 -y 80 \"" + inner + "\"") == 0;
    }
    std::string Log() { return ReadFile(dir_.File("deb.log")); }
    int ProgramId() { return std::atoi(ReadFile(dir_.File("pid.txt")).c_str()); }
    // Processor time of the program so far (user and system), in seconds.
    double CpuSeconds() {
        std::istringstream in(ReadFile("/proc/" + std::to_string(ProgramId()) + "/stat"));
        std::string field;
        double ticks = 0;
        for (int i = 1; in >> field && i <= 15; ++i)
            if (i == 14 || i == 15) ticks += std::atof(field.c_str());
        return ticks / double(sysconf(_SC_CLK_TCK));
    }
    // The program's peak resident memory in kB.
    long PeakKilobytes() {
        std::istringstream in(ReadFile("/proc/" + std::to_string(ProgramId()) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }
    std::string Screen() {
        const std::string path = dir_.File("pane.txt");
        Shell("tmux capture-pane -p -t " + session_ + " > '" + path + "' 2> /dev/null");
        return ReadFile(path);
    }
    bool WaitForLog(const char* text, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool Listening(uint16_t port) {
        for (int i = 0; i < 1200; ++i) {
            const int s = platform::ConnectTcp(platform::LoopbackAddress(), port);
            if (s >= 0) {
                platform::CloseSocket(s);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    TempDir dir_;
    std::string session_;
};

// A guest of this process: its own network record and join; the clock is the real one.
struct Guest {
    std::unique_ptr<NetState> net = std::make_unique<NetState>();
    JoinSession join;
    std::string name;
    JoinResult last = JoinResult::Running;
    ~Guest() {
        NetState* before = gNet;
        gNet = net.get();
        CancelJoin(join);
        ResetNetState();
        gNet = before == net.get() ? nullptr : before;
    }
};

std::string gGuestName;
void GuestName(char out[32]) {
    std::memset(out, 0, 32);
    std::strncpy(out, gGuestName.c_str(), 23);
}
// A guest that has the host's track already: whatever the host names is loaded here.
bool SameTrackAsHost(char name[32]) {
    std::memset(name, 0, 32);
    if (gJoin) std::memcpy(name, gJoin->trackName, 31);
    return true;
}
int NewConnections(const uint8_t* packet, int, int) { return packet[0] == 20 ? SendStartInfo(packet) : 0; }

class DedicatedJoin : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        saved_ = gNet;
        config_ = gConfig;
        ResetTranslations();
        ResetNetServices();
        gNetServices.applyGamePacket = NewConnections;
        gNetServices.applyImmediatePacket = ApplyImmediatePacket;
        gJoinServices = JoinServices{};
        gJoinServices.worldTrackName = SameTrackAsHost;
        gJoinServices.playerNameAndPlate = GuestName;
        port_ = FreePort();
    }
    void TearDown() override {
        pool_.clear();
        gNet = saved_;
        gConfig = config_;
        gJoinServices = JoinServices{};
        ResetNetServices();
        std::memset(gJoinPassword, 0, sizeof gJoinPassword);
    }

    void Tick(Guest& g) {
        gNet = g.net.get();
        gNet->msClock = platform::GetMilliseconds();
        const uint32_t before = gNet->gameClock;
        gNet->gameClock = gNet->msClock;
        gNet->frameMs = gNet->gameClock - before;
        gGuestName = g.name;
        if (g.join.joined) {
            UpdateNetTime();
            UpdateMultiplayer();
            while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames()) RunNetFrame();
            return;
        }
        if (g.last == JoinResult::Running) g.last = UpdateJoin(g.join);
    }

    Guest& Join(const std::string& name, const char* password) {
        Guest& g = pool_.emplace_back();
        g.name = name;
        gNet = g.net.get();
        gNet->msClock = gNet->gameClock = platform::GetMilliseconds();
        std::strcpy(gConfig.serverIp, "127.0.0.1");
        std::snprintf(gConfig.serverPort, sizeof gConfig.serverPort, "%u", unsigned(port_));
        gConfig.addressName = 0;
        std::memset(gJoinPassword, 0, sizeof gJoinPassword);
        std::strncpy(gJoinPassword, password, sizeof gJoinPassword - 1);
        BeginJoin(g.join);
        // Bounded: every wait of the join has its own time-out well inside this.
        for (int i = 0; i < 3000 && !g.join.joined && g.last == JoinResult::Running; ++i) {
            for (Guest& other : pool_) Tick(other);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return g;
    }

    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            for (Guest& g : pool_) Tick(g);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // A raw connection that sends bytes and collects the answer until the host closes it.
    std::string RawExchange(const std::string& bytes, bool& closed) {
        closed = false;
        const int s = platform::ConnectTcp(platform::LoopbackAddress(), port_);
        if (s < 0) return "no connection";
        platform::SendBytes(s, bytes.data(), bytes.size());
        std::string got;
        for (int i = 0; i < 1000 && !closed; ++i) {
            char b[256];
            const int r = platform::ReceiveBytes(s, b, sizeof b);
            if (r > 0) got.append(b, size_t(r));
            if (r == 0) closed = true;
            if (r <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        platform::CloseSocket(s);
        return got;
    }

    NetState* saved_ = nullptr;
    Config config_;
    uint16_t port_ = 0;
    std::deque<Guest> pool_;
    DedicatedHostProcess host_;
};

TEST_F(DedicatedJoin, AGuestIsAdmittedAndRefusedGuestsHearWhyWhileTheHostKeepsItsGuest) {
    ASSERT_TRUE(host_.Start(port_, "Max Conns 2\n", "/pass=letmein"));
    ASSERT_TRUE(host_.Listening(port_)) << "the host never opened its port\n" << host_.Log() << host_.Screen();

    Guest& banned = Join("Banned", "letmein");
    EXPECT_FALSE(banned.join.joined);
    EXPECT_STREQ(banned.join.refusal, "Host refused connection");

    Guest& guesser = Join("Anna", "guess");
    EXPECT_FALSE(guesser.join.joined);
    EXPECT_STREQ(guesser.join.refusal, "Wrong password");

    Guest& anna = Join("Anna", "letmein");
    ASSERT_TRUE(anna.join.joined) << anna.join.message << "\n" << host_.Log();
    ASSERT_EQ(anna.net->connectionCount, 2);
    EXPECT_STREQ(anna.net->connections[anna.net->ownIndex].name, "Anna");
    EXPECT_STREQ(anna.net->connections[0].name, "Hoster");
    EXPECT_TRUE(anna.net->udp.confirmed);

    Guest& bert = Join("Bert", "letmein");
    EXPECT_FALSE(bert.join.joined);
    EXPECT_STREQ(bert.join.refusal, "Host is full");

    // Handshakes no real guest sends: another version is told so, garbage is dropped without a word.
    bool closed = false;
    std::string other(21, '\0');
    other[0] = 20;
    other[1] = 2;
    other[2] = 7;
    other[6] = 3;
    other[7] = 29;
    std::string refusal = RawExchange(other, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(refusal.substr(0, 28), std::string(1, char(32)) + "Host is a different version");
    EXPECT_EQ(RawExchange(std::string("\x07garbage", 8), closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(RawExchange(std::string(1, '\0'), closed), "");
    EXPECT_TRUE(closed);

    // The admitted guest is still in the session, on both sides.
    Run(100);
    gNet = anna.net.get();
    EXPECT_TRUE(gNet->clientCount == 1 && gNet->clients[0].socket >= 0) << "the host closed the admitted guest";
    EXPECT_EQ(anna.net->connectionCount, 2);
    // The console's connection list shows the guest (a row of its own) and none of the refused.
    const std::string console = host_.Screen();
    EXPECT_TRUE(ConsoleLists(console, "Anna")) << console;
    EXPECT_FALSE(ConsoleLists(console, "Bert")) << console;
    EXPECT_FALSE(ConsoleLists(console, "Banned")) << console;
    EXPECT_EQ(host_.Log().find("letmein"), std::string::npos) << "a password reached the log";
    EXPECT_EQ(console.find("letmein"), std::string::npos) << "a password reached the console";
}

// 47 guests fill a dedicated host, stay in its session while frames flow, and leave. The time they stay is
// KORVANE_LOAD_SECONDS (20 by default); the host's processor time per second of session and its peak memory are
// printed and kept as test properties.
TEST_F(DedicatedJoin, FortySevenGuestsFillTheHostStayAndLeave) {
    constexpr int GuestCount = 47;
    ASSERT_TRUE(host_.Start(port_, "Max Conns 48\n", ""));
    ASSERT_TRUE(host_.Listening(port_)) << host_.Log();
    for (int g = 0; g < GuestCount; ++g) {
        Guest& guest = Join("G" + std::to_string(g + 1), "");
        ASSERT_TRUE(guest.join.joined) << "guest " << g + 1 << ": " << guest.join.message << " / " << guest.join.refusal;
    }
    Guest& late = Join("Late", "");
    EXPECT_STREQ(late.join.refusal, "Host is full");

    const char* env = std::getenv("KORVANE_LOAD_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 20;
    const double cpuBefore = host_.CpuSeconds();
    const uint32_t start = platform::GetMilliseconds();
    while (platform::GetMilliseconds() - start < uint32_t(seconds) * 1000u) Run(10);
    const double stayed = double(platform::GetMilliseconds() - start) / 1000.0;
    const double cpuPerSecond = (host_.CpuSeconds() - cpuBefore) / stayed;
    const long peak = host_.PeakKilobytes();
    std::printf("load: %d guests for %.1f s: host processor %.3f s per second, peak memory %ld kB\n", GuestCount,
                stayed, cpuPerSecond, peak);
    RecordProperty("host_cpu_per_second", std::to_string(cpuPerSecond));
    RecordProperty("host_peak_kb", std::to_string(peak));

    // Every guest is still in the session and they all know the same 48 connections.
    std::vector<int> ids;
    for (int i = 0; i < pool_.front().net->connectionCount; ++i) ids.push_back(pool_.front().net->connections[i].id);
    EXPECT_EQ(ids.size(), size_t(GuestCount + 1));
    for (Guest& g : pool_) {
        if (!g.join.joined) continue;
        gNet = g.net.get();
        EXPECT_TRUE(gNet->clientCount == 1 && gNet->clients[0].socket >= 0) << g.name << " lost the host";
        std::vector<int> mine;
        for (int i = 0; i < gNet->connectionCount; ++i) mine.push_back(gNet->connections[i].id);
        EXPECT_EQ(mine, ids) << g.name;
    }
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1024L * 1024L) << "the host's memory grew past 1 GB";

    // They leave; the host's console lists nobody but itself again.
    EXPECT_TRUE(ConsoleLists(host_.Screen(), "G1")) << host_.Screen();
    pool_.clear();
    bool empty = false;
    for (int i = 0; i < 300 && !empty; ++i) {
        const std::string console = host_.Screen();
        empty = !ConsoleLists(console, "G1") && !ConsoleLists(console, "G12") && ConsoleLists(console, "Hoster");
        if (!empty) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(empty) << host_.Screen();
}

}  // namespace
