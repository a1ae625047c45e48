// Replays every kept fuzz input (tests/fuzz/regressions/<target>/) through its target under the test build's
// sanitizers, and runs each target on a few edge inputs, so a reader that fell to an input once stays mended.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace {

std::vector<std::string> KeptInputs(const std::string& target) {
    std::vector<std::string> files;
    const std::string folder = std::string(KORVANE_FUZZ_REGRESSIONS) + "/" + target;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FuzzTargets : public ::testing::TestWithParam<size_t> {};

TEST_P(FuzzTargets, KeptInputsAndEdgeInputsRunCleanly) {
    const FuzzTarget& target = kFuzzTargets[GetParam()];
    EnterScratchGameFolder();
    for (const std::string& path : KeptInputs(target.name)) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> input = ReadAll(path);
        target.run(input.data(), input.size());
    }
    // Empty, one byte, a bare header of each kind the program writes, and a run of 0xFF.
    const std::vector<std::vector<uint8_t>> edges = {
        {},
        {0},
        {'Q', 'Z', 'T', 'X', 'X', 'X', 0, 252},
        {'V', 'Q', 'W', 'O', 'R', 'L', 0, 252},
        std::vector<uint8_t>(300, 0xFF),
    };
    for (const auto& input : edges) target.run(input.data(), input.size());
}

INSTANTIATE_TEST_SUITE_P(All, FuzzTargets, ::testing::Range<size_t>(0, kFuzzTargetCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(kFuzzTargets[info.param].name);
                         });

}  // namespace
