// korvane-master: the master server program, and its commands that keep the accounts.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "master/master_server.h"

namespace {

constexpr size_t MinPasswordLength = 8;

void Usage() {
    std::fprintf(stderr,
                 "usage: korvane-master [--port N] [--bind ADDRESS] [--db FILE] [--idle-timeout SECONDS]\n"
                 "                      [--max-connections N]\n"
                 "       korvane-master add-user NAME [--db FILE]   (password from the terminal or stdin)\n"
                 "       korvane-master ban NAME [HOURS] [--db FILE] (no hours: for ever; 0 lifts the ban)\n");
}

bool ParseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || errno || value < low || value > high)
        return false;
    out = value;
    return true;
}

// One line without its line end; from a terminal without echo.
bool ReadPassword(const char* prompt, std::string& out) {
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char line[256];
    bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return false;
    line[std::strcspn(line, "\r\n")] = 0;
    out = line;
    std::memset(line, 0, sizeof line);
    return true;
}

int AddUser(const char* name, const std::string& databasePath) {
    if (!master::IsValidAccountName(name)) {
        std::fprintf(stderr, "korvane-master: a user name has 3 to 23 printable characters\n");
        return 1;
    }
    std::string password, again;
    if (!ReadPassword("Password: ", password)) {
        std::fprintf(stderr, "korvane-master: no password given\n");
        return 1;
    }
    if (isatty(STDIN_FILENO) && (!ReadPassword("Again: ", again) || again != password)) {
        std::fprintf(stderr, "korvane-master: the passwords differ\n");
        return 1;
    }
    if (password.size() < MinPasswordLength) {
        std::fprintf(stderr, "korvane-master: a password has at least %zu characters\n", MinPasswordLength);
        return 1;
    }
    master::Store store;
    std::string error;
    AccountKey key;
    bool ok = store.Open(databasePath.c_str(), error) && DeriveAccountKey(name, password.c_str(), key) &&
              store.AddAccount(name, key, error);
    std::fill(password.begin(), password.end(), '\0');
    if (!ok) {
        std::fprintf(stderr, "korvane-master: could not add %s: %s\n", name, error.empty() ? "hashing failed" : error.c_str());
        return 1;
    }
    master::Account account;
    store.FindAccount(name, account);
    std::fprintf(stderr, "korvane-master: added %s (id %u)\n", name, account.id);
    return 0;
}

int Ban(const char* name, const char* hours, const std::string& databasePath) {
    long h = -1;
    if (hours && !ParseNumber(hours, 0, 24L * 365 * 100, h)) {
        Usage();
        return 1;
    }
    int64_t until = h < 0 ? -1 : h == 0 ? 0 : static_cast<int64_t>(std::time(nullptr)) + h * 3600;
    master::Store store;
    std::string error;
    if (!store.Open(databasePath.c_str(), error)) {
        std::fprintf(stderr, "korvane-master: %s\n", error.c_str());
        return 1;
    }
    if (!store.SetBan(name, until)) {
        std::fprintf(stderr, "korvane-master: no user %s\n", name);
        return 1;
    }
    std::fprintf(stderr, "korvane-master: %s %s\n", name, until == 0 ? "may come back" : "banned");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    master::ServerOptions options;
    std::string command;
    std::string arguments[2];
    int argumentCount = 0;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        long value = 0;
        bool hasValue = i + 1 < argc;
        if (option == "--port" && hasValue && ParseNumber(argv[i + 1], 0, 65535, value)) {
            options.port = static_cast<uint16_t>(value);
            ++i;
        } else if (option == "--bind" && hasValue) {
            options.bindAddress = argv[++i];
        } else if (option == "--db" && hasValue) {
            options.databasePath = argv[++i];
        } else if (option == "--idle-timeout" && hasValue && ParseNumber(argv[i + 1], 1, 86400, value)) {
            options.core.idleTimeoutMs = static_cast<uint64_t>(value) * 1000;
            ++i;
        } else if (option == "--max-connections" && hasValue && ParseNumber(argv[i + 1], 1, 1000000, value)) {
            options.maxConnections = static_cast<int>(value);
            ++i;
        } else if (option == "--help" || option == "-h") {
            Usage();
            return 0;
        } else if (option.rfind("--", 0) != 0 && command.empty()) {
            command = option;
        } else if (option.rfind("--", 0) != 0 && argumentCount < 2) {
            arguments[argumentCount++] = option;
        } else {
            Usage();
            return 1;
        }
    }
    if (command.empty())
        return master::RunServer(options);
    if (command == "add-user" && argumentCount == 1)
        return AddUser(arguments[0].c_str(), options.databasePath);
    if (command == "ban" && argumentCount >= 1)
        return Ban(arguments[0].c_str(), argumentCount == 2 ? arguments[1].c_str() : nullptr, options.databasePath);
    Usage();
    return 1;
}
