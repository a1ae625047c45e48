// The libFuzzer entry of one target program; KORVANE_FUZZ_TARGET names the target it runs.
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

namespace {
const FuzzTarget* gTarget = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTarget = FindFuzzTarget(KORVANE_FUZZ_TARGET);
    if (!gTarget) {
        std::fprintf(stderr, "unknown fuzz target %s\n", KORVANE_FUZZ_TARGET);
        std::abort();
    }
    EnterScratchGameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gTarget->run(data, size);
    return 0;
}
