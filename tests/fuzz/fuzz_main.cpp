// The libFuzzer entry: the program runs the target it is named after (fuzz_<target>, a link to the one program),
// or the one KORVANE_FUZZ_TARGET names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_targets.h"

namespace {
const FuzzTarget* gTarget = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string name;
    if (const char* chosen = std::getenv("KORVANE_FUZZ_TARGET")) name = chosen;
    if (name.empty() && *argc > 0) {
        const char* program = (*argv)[0];
        if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
        if (std::strncmp(program, "fuzz_", 5) == 0) name = program + 5;
    }
    gTarget = FindFuzzTarget(name.c_str());
    if (!gTarget) {
        std::fprintf(stderr, "unknown fuzz target \"%s\": run the program through a link named fuzz_<target>\n",
                     name.c_str());
        std::exit(2);
    }
    EnterScratchGameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gTarget->run(data, size);
    return 0;
}
