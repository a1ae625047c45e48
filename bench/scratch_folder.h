// A folder under /tmp for the files a benchmark run generates, removed with all it holds when the run ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

struct ScratchFolder {
    std::string path;  // empty when the folder could not be made or filled

    // Makes /tmp/<prefix>_XXXXXX and fills it; a folder that could not be filled is removed at once.
    ScratchFolder(const char* prefix, bool (*fill)(const char* folder)) {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        if (fill(pattern.c_str()))
            path = pattern;
        else
            Remove(pattern);
    }
    ~ScratchFolder() { Remove(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    static void Remove(const std::string& folder) {
        if (folder.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};
