// The master server's event loop: one epoll loop over the listening socket, the connections and a signal
// descriptor. It reads at most ReadChunk bytes per connection per wake-up, so one peer cannot hold the loop.
#pragma once

#include <cstdint>
#include <string>

#include "master/master_core.h"

namespace master {

struct ServerOptions {
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 29339;  // 0: any free port (the log names it)
    std::string databasePath = "korvane-master.db";
    CoreSettings core;
    int maxConnections = 10000;
};

// Runs until SIGTERM or SIGINT; returns the exit code (0 after a clean end, 1 when it could not start).
int RunServer(const ServerOptions& options);

void LogLine(const std::string& line);  // one time-stamped line on stderr

}  // namespace master
