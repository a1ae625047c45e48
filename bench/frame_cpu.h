// CPU time spent per frame by the drawing thread and by the software rasteriser's worker threads: on a shared
// machine wall-clock frames per second depend on the other load, these two do much less.
#pragma once

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

struct FrameCpu {
    double own = 0;         // seconds of the calling thread
    double rasteriser = 0;  // seconds of the threads named llvmpipe-N

    static double ThreadSeconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    // User plus system time of every thread of this process whose name starts with "llvmpipe"; `threads`, when
    // given, counts them.
    static double RasteriserSeconds(int* threads = nullptr) {
        double sum = 0;
        if (threads) *threads = 0;
        const long ticks = sysconf(_SC_CLK_TCK);
        DIR* d = opendir("/proc/self/task");
        if (!d || ticks <= 0) {
            if (d) closedir(d);
            return 0;
        }
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            char name[64] = {};
            if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f)) name[0] = 0;
                std::fclose(f);
            }
            if (std::strncmp(name, "llvmpipe", 8) != 0) continue;
            if (threads) ++*threads;
            char line[1024] = {};
            if (FILE* f = std::fopen((base + "/stat").c_str(), "r")) {
                if (!std::fgets(line, sizeof line, f)) line[0] = 0;
                std::fclose(f);
            }
            // Fields 14 and 15 (utime, stime) follow the ")" that closes the name.
            const char* p = std::strrchr(line, ')');
            unsigned long utime = 0, stime = 0;
            if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
                sum += double(utime + stime) / double(ticks);
        }
        closedir(d);
        return sum;
    }

    static FrameCpu Now() { return FrameCpu{ThreadSeconds(), RasteriserSeconds()}; }

    // Milliseconds per frame since `start`, as benchmark counters.
    static void Report(benchmark::State& state, const FrameCpu& start, int frames) {
        if (frames <= 0) return;
        const FrameCpu end = Now();
        state.counters["own_cpu_ms"] = (end.own - start.own) * 1000.0 / frames;
        state.counters["raster_cpu_ms"] = (end.rasteriser - start.rasteriser) * 1000.0 / frames;
    }
};
