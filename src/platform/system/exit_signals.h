// SIGINT and SIGTERM as requests to end the program. The handler only counts the signal; the message pump
// turns the count into the program's own exit request, so that a host can still say goodbye to its guests.
#pragma once

namespace platform {

// Installs our own handlers for SIGINT and SIGTERM (SDL is told to install none). False when sigaction fails.
bool InstallExitSignalHandlers();
// Puts the previous handlers back.
void RemoveExitSignalHandlers();
// The number of exit signals received since the last call; resets the count.
int TakeExitSignals();

}  // namespace platform
