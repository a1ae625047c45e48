// korvane-restart: installs a fetched update after the game has ended, then starts the game again.
//
//     korvane-restart qzt_restart.bin [--wait PID] [--program PATH]
//
// Run in the program folder. It waits (at most 30 s) for the process PID to end, reads the update key from
// cfg.txt ("Update Key "), checks the signed list update/update.ksm, and checks every file named in the restart
// data against it (name inside the program folder, size, SHA-256). Only when every file passes are they moved
// from update/ to their places; then the restart data and the list are removed and PATH is started. A refusal
// says why on stderr and in restart.log, installs nothing, and still starts PATH, so the driver keeps the
// version that ran.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/update_manifest.h"

namespace {

constexpr const char* StagingFolder = "update/";
constexpr int RestartRecordBytes = 48;
constexpr uint32_t MaxRestartRecords = 25;

bool ReadWhole(const std::string& path, std::string& out, size_t limit) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
        if (out.size() > limit) break;
    }
    const bool ok = !std::ferror(f) && out.size() <= limit;
    std::fclose(f);
    return ok;
}

void Say(const std::string& text) {
    std::fprintf(stderr, "korvane-restart: %s\n", text.c_str());
    if (FILE* log = std::fopen("restart.log", "a")) {
        std::fprintf(log, "%s\n", text.c_str());
        std::fclose(log);
    }
}

std::string UpdateKeySetting() {
    std::string cfg;
    if (!ReadWhole("cfg.txt", cfg, 1 << 20)) return "";
    const std::string key = "Update Key ";
    for (size_t at = 0; at < cfg.size();) {
        size_t end = cfg.find('\n', at);
        if (end == std::string::npos) end = cfg.size();
        std::string line = cfg.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
        at = end + 1;
    }
    return "";
}

bool MakeParents(const std::string& path) {
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The names of the restart data, each checked against the signed list and its staged file.
bool CheckUpdate(const std::string& dataFile, std::vector<std::string>& names) {
    std::string data, listText, error;
    if (!ReadWhole(dataFile, data, 4 + MaxRestartRecords * RestartRecordBytes) || data.size() < 4) {
        Say("the restarter data file cannot be read");
        return false;
    }
    uint32_t count = 0;
    std::memcpy(&count, data.data(), 4);
    if (count > MaxRestartRecords || data.size() != 4 + size_t(count) * RestartRecordBytes) {
        Say("the restarter data file is damaged");
        return false;
    }
    std::vector<UpdateManifestFile> files;
    if (!ReadWhole(std::string(StagingFolder) + UpdateManifestName, listText, 1 << 20) ||
        !ReadUpdateManifest(listText, UpdateKeySetting(), files, error)) {
        Say("update refused: " + (error.empty() ? std::string("its signed list is missing") : error));
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char* field = data.data() + 4 + size_t(i) * RestartRecordBytes;
        const std::string name(field, strnlen(field, 40));
        if (!IsUpdateFileName(name) || name == UpdateManifestName) {
            Say("update refused: a file would leave the program folder: " + name);
            return false;
        }
        const UpdateManifestFile* listed = nullptr;
        for (const UpdateManifestFile& f : files)
            if (f.name == name) listed = &f;
        std::string bytes;
        if (!listed) {
            Say("update refused: " + name + " is not in its signed list");
            return false;
        }
        if (!ReadWhole(StagingFolder + name, bytes, UpdateFileLimit)) {
            Say("update refused: " + name + " was not fetched");
            return false;
        }
        const UpdateManifestFile got =
            DescribeUpdateFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (got.size != listed->size || std::memcmp(got.sha256, listed->sha256, 32) != 0) {
            Say("update refused: " + name + " does not match its signed list");
            return false;
        }
        names.push_back(name);
    }
    return true;
}

void Install(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string from = StagingFolder + name;
        struct stat old {};
        const bool existed = stat(name.c_str(), &old) == 0;
        if (!MakeParents(name) || std::rename(from.c_str(), name.c_str()) != 0) {
            Say("could not install " + name + ": " + std::strerror(errno));
            continue;
        }
        // A replaced file keeps its mode (the program stays executable).
        if (existed) chmod(name.c_str(), old.st_mode & 07777);
        Say("installed " + name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataFile, program;
    long waitPid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--wait" && i + 1 < argc) waitPid = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--program" && i + 1 < argc) program = argv[++i];
        else if (dataFile.empty()) dataFile = a;
        else {
            std::fprintf(stderr, "usage: korvane-restart qzt_restart.bin [--wait PID] [--program PATH]\n");
            return 2;
        }
    }
    if (dataFile.empty() || dataFile.find('/') != std::string::npos) {
        std::fprintf(stderr, "usage: korvane-restart qzt_restart.bin [--wait PID] [--program PATH]\n");
        return 2;
    }
    // The game must have let go of its files first.
    for (int i = 0; waitPid > 0 && i < 300 && kill(pid_t(waitPid), 0) == 0; ++i) usleep(100000);
    std::vector<std::string> names;
    const bool ok = CheckUpdate(dataFile, names);
    if (ok) Install(names);
    std::remove(dataFile.c_str());
    std::remove((std::string(StagingFolder) + UpdateManifestName).c_str());
    if (!program.empty()) {
        char* args[] = {program.data(), nullptr};
        execv(program.c_str(), args);
        Say("could not start " + program + ": " + std::strerror(errno));
        return 1;
    }
    return ok ? 0 : 1;
}
