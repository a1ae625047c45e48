// korvane-master under load on loopback: 1,000 hosts registered and reporting while 200 clients ask for the host
// list at the same moment (the list's latency, p50 and p99, and the server's resident memory); and a normal
// client's list fetches beside 200 connections that trickle one byte every 10 s (the fetch's latency, and when the
// slow connections are dropped).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "master/master_store.h"
#include "support/master_client.h"

namespace {

constexpr int Hosts = 1000;
constexpr int Listers = 200;
constexpr int TimeLimitMs = 60000;  // the whole scenario; past it the run fails

long ResidentKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The i-th address of a block of 127/8 (Linux routes all of it to loopback), one per client as on the Internet.
std::string LoopbackAddress(int block, int i) {
    return "127." + std::to_string(block) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

std::vector<uint8_t> HostInfo(int i) {
    std::vector<uint8_t> r(20, 0);
    std::memcpy(r.data(), "HIP", 3);
    master::Put32(r.data() + 8, 1u << (i % 20));
    master::Put32(r.data() + 12, uint32_t(i % 3));
    return r;
}

std::vector<uint8_t> RaceState(int i) {
    std::vector<uint8_t> r = {'H', 'R', 'S', 0, uint8_t(i % 9), 0, 0x40, 1};
    return r;
}

// Reads one whole host list on the client; false when the time runs out or the reply is not a list.
bool ReadList(mastertest::Client& client, size_t& hostsListed, uint64_t deadline) {
    std::vector<uint8_t> m;
    int left = static_cast<int>(deadline - mastertest::MonotonicMs());
    if (left <= 0 || !client.Receive(m, left) || m.size() != 8 || m[0] != 20)
        return false;
    size_t count = master::Get16(m.data() + 4), got = 0;
    while (got < count) {
        left = static_cast<int>(deadline - mastertest::MonotonicMs());
        if (left <= 0 || !client.Receive(m, left))
            return false;
        got += m.size() / 8;
    }
    hostsListed = count;
    return true;
}

void BM_MasterHostListUnderLoad(benchmark::State& state) {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < Hosts + Listers + 64) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, Hosts + Listers + 256);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    char folder[] = "/tmp/korvane-master-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string database = std::string(folder) + "/bench.db";
    AccountKey key;
    {
        // One key for every account: the server checks logins against the stored key alone, so the bench pays
        // the Argon2 hash once instead of a thousand times.
        master::Store store;
        std::string error;
        DeriveAccountKey("BenchHost", "bench-password", key);
        if (!store.Open(database.c_str(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int i = 0; i < Hosts; ++i)
            store.AddAccount(("BenchHost" + std::to_string(i)).c_str(), key, error);
    }
    for (auto _ : state) {
        mastertest::MasterProcess server;
        if (!server.Start(KORVANE_MASTER_PROGRAM, database)) {
            state.SkipWithError("korvane-master did not start");
            return;
        }
        const uint64_t deadline = mastertest::MonotonicMs() + TimeLimitMs;
        std::vector<mastertest::Client> hosts(Hosts);
        for (int i = 0; i < Hosts; ++i) {
            std::string user = "BenchHost" + std::to_string(i);
            hosts[i].Connect(server.Port(), LoopbackAddress(1, i).c_str());  // every host from its own address
            hosts[i].Send(mastertest::FirstRequestBytes(master::JobRegisterHost, user.c_str(), &key, hosts[i].Nonce(),
                                                        uint16_t(i + 1), ("Bench " + std::to_string(i)).c_str(), 0,
                                                        uint16_t(30000 + i), master::KindDedicated));
        }
        int accepted = 0;
        for (auto& host : hosts) {
            std::vector<uint8_t> reply;
            int left = static_cast<int>(deadline - mastertest::MonotonicMs());
            if (left > 0 && host.Receive(reply, left) && reply.size() == 4 && reply[0] == 0)
                ++accepted;
            host.Send(HostInfo(accepted));
        }
        std::vector<mastertest::Client> listers(Listers);
        for (int i = 0; i < Listers; ++i)
            listers[i].Connect(server.Port(), LoopbackAddress(2, i).c_str());
        const auto request = mastertest::ListRequest();
        std::vector<double> latencies;
        std::vector<uint64_t> sentAt(Listers);
        for (int i = 0; i < Listers; ++i) {
            sentAt[i] = mastertest::MonotonicMs();
            listers[i].Send(request);
            hosts[i % Hosts].Send(RaceState(i));  // reports keep coming while the lists go out
            hosts[(i * 7) % Hosts].Send(HostInfo(i + 1));
        }
        size_t listed = 0;
        for (int i = 0; i < Listers; ++i) {
            if (!ReadList(listers[i], listed, deadline))
                continue;
            latencies.push_back(double(mastertest::MonotonicMs() - sentAt[i]));
        }
        long peakKb = ResidentKb(server.Pid(), "VmHWM:");
        long rssKb = ResidentKb(server.Pid(), "VmRSS:");
        server.Stop();
        if (accepted != Hosts || latencies.size() != size_t(Listers) || listed != size_t(Hosts)) {
            std::fprintf(stderr, "accepted %d, lists read %zu, hosts listed %zu\n", accepted, latencies.size(), listed);
            state.SkipWithError("hosts not all accepted or lists not all read in time");
            return;
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["hosts"] = accepted;
        state.counters["list_p50_ms"] = latencies[latencies.size() / 2];
        state.counters["list_p99_ms"] = latencies[latencies.size() * 99 / 100];
        state.counters["server_rss_kb"] = double(rssKb);
        state.counters["server_peak_kb"] = double(peakKb);
    }
    std::remove(database.c_str());
    rmdir(folder);
}

BENCHMARK(BM_MasterHostListUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int SlowClients = 200;
constexpr int SlowAddresses = 4;  // 50 each: within the per-address cap
constexpr uint64_t TrickleMs = 10000;
constexpr uint64_t FetchEveryMs = 100;
constexpr uint64_t SlowTimeLimitMs = 45000;

// The server has closed the connection (what it sent before is read and thrown away).
bool ServerClosed(mastertest::Client& client) {
    pollfd p{client.Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    uint8_t chunk[256];
    return recv(client.Fd(), chunk, sizeof chunk, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR));
}

// One list fetch of a normal client on a new connection: the milliseconds from the connect to the list's header,
// or -1 when it did not come within a second.
double TimedListFetch(uint16_t port) {
    const uint64_t start = mastertest::MonotonicMs();
    mastertest::Client client;
    std::vector<uint8_t> header;
    if (!client.Connect(port) || !client.Send(mastertest::ListRequest()) || !client.Receive(header, 1000) ||
        header.size() != 8 || header[0] != 20)
        return -1;
    return double(mastertest::MonotonicMs() - start);
}

void BM_MasterListBesideSlowClients(benchmark::State& state) {
    char folder[] = "/tmp/korvane-master-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string database = std::string(folder) + "/slow.db";
    for (auto _ : state) {
        mastertest::MasterProcess server;
        // A table that the slow connections would fill but for their deadline, with room for the fetches.
        if (!server.Start(KORVANE_MASTER_PROGRAM, database, {"--max-connections", "220"})) {
            state.SkipWithError("korvane-master did not start");
            return;
        }
        std::vector<mastertest::Client> slow(SlowClients);
        std::vector<uint64_t> opened(SlowClients), dropped(SlowClients, 0), lastByte(SlowClients);
        const uint8_t firstRequestLength = master::FirstRequestBytes;
        int held = 0;
        for (int i = 0; i < SlowClients; ++i) {
            const std::string from = "127.3.0." + std::to_string(1 + i % SlowAddresses);
            if (slow[i].Connect(server.Port(), from.c_str()) && slow[i].SendRaw(&firstRequestLength, 1))
                ++held;
            opened[i] = lastByte[i] = mastertest::MonotonicMs();
        }
        std::vector<double> whileHeld, failed;
        int left = held;
        const uint64_t end = mastertest::MonotonicMs() + SlowTimeLimitMs;
        while (left > 0 && mastertest::MonotonicMs() < end) {
            const double ms = TimedListFetch(server.Port());
            (ms < 0 ? failed : whileHeld).push_back(ms);
            const uint64_t now = mastertest::MonotonicMs();
            for (int i = 0; i < SlowClients; ++i) {
                if (dropped[i])
                    continue;
                if (ServerClosed(slow[i])) {
                    dropped[i] = now;
                    --left;
                } else if (now - lastByte[i] >= TrickleMs) {
                    const uint8_t zero = 0;  // a byte of the request that never ends
                    slow[i].SendRaw(&zero, 1);
                    lastByte[i] = now;
                }
            }
            const uint64_t next = now + FetchEveryMs;
            while (mastertest::MonotonicMs() < next)
                usleep(2000);
        }
        server.Stop();
        if (held != SlowClients || left > 0 || whileHeld.empty()) {
            std::fprintf(stderr, "held %d, still connected %d, fetches %zu\n", held, left, whileHeld.size());
            state.SkipWithError("the slow connections were not all held and then dropped");
            return;
        }
        uint64_t latestDrop = 0, earliestDrop = UINT64_MAX;
        for (int i = 0; i < SlowClients; ++i) {
            latestDrop = std::max(latestDrop, dropped[i] - opened[i]);
            earliestDrop = std::min(earliestDrop, dropped[i] - opened[i]);
        }
        std::sort(whileHeld.begin(), whileHeld.end());
        state.counters["fetches"] = double(whileHeld.size());
        state.counters["fetches_failed"] = double(failed.size());
        state.counters["list_p50_ms"] = whileHeld[whileHeld.size() / 2];
        state.counters["list_p99_ms"] = whileHeld[whileHeld.size() * 99 / 100];
        state.counters["list_max_ms"] = whileHeld.back();
        state.counters["slow_dropped_first_s"] = double(earliestDrop) / 1000;
        state.counters["slow_dropped_last_s"] = double(latestDrop) / 1000;
    }
    std::remove(database.c_str());
    rmdir(folder);
}

BENCHMARK(BM_MasterListBesideSlowClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
