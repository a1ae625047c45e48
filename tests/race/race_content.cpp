/*
 * Makes the race tests' content in a temporary folder on first request and hands out the same path
 * from then on; the AI variant writes its knowledge into that same folder, not a second one.
 */
#include "race_content.h"

#include <cstdio>
#include <memory>

#include "support/race_harness.h"
#include "support/temp_dir.h"

const std::string& RaceContentFolder() {
    static std::unique_ptr<TempDir> folder;
    static std::string path;
    // The folder object is the guard, not the path: after a failed write the path stays empty and
    // later calls do not try again.
    if (!folder) {
        folder = std::make_unique<TempDir>();
        std::string error;
        if (HeadlessRace::WriteContent(folder->Path(), 8, error))
            path = folder->Path();
        else
            std::fprintf(stderr, "race content: %s\n", error.c_str());
    }
    return path;
}

const std::string& AIContentFolder() {
    static std::string path;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const std::string& folder = RaceContentFolder();
        const int cars[] = {0, 9, 13, 10};
        std::string error;
        if (!folder.empty() && HeadlessRace::WriteAIKnowledge(folder, cars, 4, error)) path = folder;
        else std::fprintf(stderr, "ai content: %s\n", error.c_str());
    }
    return path;
}
