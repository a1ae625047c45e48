// The demo content for tests that read what korvane-content writes: the game folder this build wrote
// (<build>/game, made by every build), or, when there is none, one generated into a temporary folder for the
// process. Tests only read it.
#pragma once

#include <memory>
#include <string>

#include "support/temp_dir.h"

class GeneratedContent {
public:
    // The folder holding data/; empty when no content could be had.
    const std::string& Root();
    bool Ok() { return !Root().empty(); }

private:
    std::unique_ptr<TempDir> own_;
    std::string root_;
    bool tried_ = false;
};

// Runs the generator (next to the tests in the build folder) into a folder; true when it succeeded.
bool RunContentGenerator(const std::string& folder);
