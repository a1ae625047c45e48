/*
 * Counts SIGINT and SIGTERM in a handler and lets ordinary code collect the count later, so no
 * real work happens in signal context. Installing saves the previous actions; removing restores
 * them and discards signals not yet collected.
 */
#include "platform/system/exit_signals.h"

#include <atomic>
#include <csignal>

namespace platform {
namespace {

// Lock-free, so the handler may touch it; cleared by TakeExitSignals.
std::atomic<int> gSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;
bool gInstalled = false;

void OnExitSignal(int) {
    gSignalCount.fetch_add(1);
}

}  // namespace

bool InstallExitSignalHandlers() {
    // A second installation would save our own handler as the previous one.
    if (gInstalled) return true;
    struct sigaction action = {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &gPreviousInt) != 0) return false;
    if (sigaction(SIGTERM, &action, &gPreviousTerm) != 0) {
        // Both handlers go in or neither does, since RemoveExitSignalHandlers does nothing while
        // gInstalled is false.
        sigaction(SIGINT, &gPreviousInt, nullptr);
        return false;
    }
    gInstalled = true;
    return true;
}

void RemoveExitSignalHandlers() {
    if (!gInstalled) return;
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    gInstalled = false;
    gSignalCount = 0;
}

int TakeExitSignals() { return gSignalCount.exchange(0); }

}  // namespace platform
