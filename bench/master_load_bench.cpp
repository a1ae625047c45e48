// korvane-master under load on loopback: 1,000 hosts registered and reporting while 200 clients ask for the host
// list at the same moment. Reports the list's latency (p50, p99) and the server's resident memory.
#include <benchmark/benchmark.h>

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
            hosts[i].Connect(server.Port());
            hosts[i].Send(mastertest::FirstRequestBytes(master::JobRegisterHost, user.c_str(), &key, uint16_t(i + 1),
                                                        ("Bench " + std::to_string(i)).c_str(), 0,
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
        for (auto& client : listers)
            client.Connect(server.Port());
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

}  // namespace
