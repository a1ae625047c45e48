// Scanning a folder of 10,000 files into a file list, by name and newest first.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "interface/file_list.h"
#include "platform/system/files.h"
#include "scratch_folder.h"

namespace {

// A folder of 10,000 empty replay files, made once per run.
const std::string& TenThousandFiles() {
    static const ScratchFolder folder("korvane_files", [](const char* path) {
        for (int i = 0; i < 10000; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s/r%05d.mpr", path, (i * 7919) % 10000);
            if (FILE* f = std::fopen(name, "w")) std::fclose(f);
        }
        return true;
    });
    return folder.path;
}

void BM_FileListScan(benchmark::State& state) {
    const std::string pattern = TenThousandFiles() + "/*.mpr";
    FileList list;
    for (auto _ : state) {
        list.Scan(pattern.c_str(), static_cast<int>(state.range(0)), 64, nullptr, false, nullptr, false);
        benchmark::DoNotOptimize(list.count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_FileListScan)->Arg(SortByName)->Arg(SortNewest)->Unit(benchmark::kMillisecond);

}  // namespace
