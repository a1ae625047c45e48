// Makes a folder the working folder for the lifetime of the object (the program's files are relative to it).
#pragma once

#include <unistd.h>

#include <string>

class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& path) {
        char buffer[4096];
        if (getcwd(buffer, sizeof(buffer))) previous_ = buffer;
        ok_ = chdir(path.c_str()) == 0;
    }
    ~ScopedWorkingFolder() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        }
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    bool Ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};
