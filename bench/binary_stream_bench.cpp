/*
 * Times pulling 65,536 unsigned ints out of a memory stream, each iteration opening a new stream
 * over one shared buffer sized for the header plus those ints.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "core/binary_stream.h"

static void BM_BinaryStreamReadInts(benchmark::State& state) {
    std::vector<uint8_t> data(StreamHeaderSize + 4 * 65536, 1);
    for (auto _ : state) {
        BinaryStream s;
        int version;
        s.OpenMemory(data.data(), data.size(), version);
        uint32_t sum = 0;
        for (int i = 0; i < 65536; ++i) sum += s.ReadUInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * 65536);
}
BENCHMARK(BM_BinaryStreamReadInts);
