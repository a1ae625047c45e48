// Fuzz targets: each feeds one input to one reader of the program, the way a file, a text or a packet reaches it.
// The same table drives the libFuzzer programs (scripts/fuzz.sh) and the replay of kept inputs in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    void (*run)(const uint8_t* data, size_t size);
    const char* seedFolder;     // under the game folder's data/, where the generated content of this kind lies
    const char* seedExtension;  // the files there that seed the corpus (without the dot); empty: none
};

extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
const FuzzTarget* FindFuzzTarget(const char* name);

// Each target runs in a scratch game folder (made on first use, the working folder from then on) so that
// readers that take a path find their input where the program would look.
void EnterScratchGameFolder();
// Writes the input as data/<folder>/<name> under the scratch game folder.
void WriteScratchFile(const char* folder, const char* name, const uint8_t* data, size_t size);
