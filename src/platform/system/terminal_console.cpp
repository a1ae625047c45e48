/*
 * Runs the process's terminal as a polled console: signals are counted, input is read without
 * waiting and output is flushed at once. OpenTerminalConsole saves the signal handlers and
 * terminal settings in gTerminal, and CloseTerminalConsole puts them back, so the two must be
 * paired. The signal handler touches only gSignalCount; the rest of the state belongs to ordinary
 * code.
 */
#include "platform/system/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace platform {
namespace {

// From OpenTerminalConsole to CloseTerminalConsole.
struct TerminalState {
    bool open = false;
    bool raw = false;           // the terminal settings were changed and must be restored
    bool endOfInput = false;
    bool screen = false;        // the alternate screen is shown and must be left
    termios saved{};
    struct sigaction savedInt {};
    struct sigaction savedTerm {};
    int taken = 0;              // signals already handed out
};
TerminalState gTerminal;

volatile sig_atomic_t gSignalCount = 0;  // written only by the handler

void OnSignal(int) {
    // The count stops at 1000, so it cannot overflow however often the signal comes.
    if (gSignalCount < 1000) gSignalCount = gSignalCount + 1;
}

}  // namespace

bool OpenTerminalConsole(bool keys) {
    // A second open changes nothing and ignores its argument; saving again would store our own
    // handlers as the ones to restore.
    if (gTerminal.open) return gTerminal.raw;
    gTerminal = TerminalState{};
    gSignalCount = 0;
    gTerminal.open = true;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The handlers go in before the terminal mode changes, so an interrupt cannot end the process
    // with echo switched off.
    sigaction(SIGINT, &action, &gTerminal.savedInt);
    sigaction(SIGTERM, &action, &gTerminal.savedTerm);
    if (keys && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gTerminal.saved) == 0) {
        termios raw = gTerminal.saved;
        // ISIG is left as it was, so Ctrl+C can still raise SIGINT instead of arriving as a byte.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // With both at 0, read returns at once with whatever is waiting.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        gTerminal.raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    return gTerminal.raw;
}

void CloseTerminalConsole() {
    if (!gTerminal.open) return;
    if (gTerminal.screen) {
        // Resets the colours, shows the cursor and leaves the alternate screen, undoing
        // EnterTerminalScreen.
        static const char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
        WriteTerminalText(leave, sizeof leave - 1);
    }
    if (gTerminal.raw) tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal.saved);
    sigaction(SIGINT, &gTerminal.savedInt, nullptr);
    sigaction(SIGTERM, &gTerminal.savedTerm, nullptr);
    gTerminal = TerminalState{};
}

bool TerminalConsoleOpen() { return gTerminal.open; }
bool TerminalIsInteractive() { return isatty(STDOUT_FILENO) != 0; }

int ReadTerminalInput(char* buffer, int size) {
    if (!gTerminal.open || gTerminal.endOfInput || size <= 0) return 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // A zero timeout makes this a pure check. A closed pipe may report POLLHUP without POLLIN, and
    // the read must still run to find the end of the input.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return 0;
    const ssize_t n = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
    if (n <= 0) {
        // The end of a piped input: stop polling it rather than spin on it every frame.
        if (n == 0) gTerminal.endOfInput = true;
        return 0;
    }
    return static_cast<int>(n);
}

int TakeTerminalSignals() {
    // Read once, so a signal arriving during the call is left for the next one. With a total of 3
    // and 1 already taken, the result is 2.
    const int total = gSignalCount;
    const int fresh = total - gTerminal.taken;
    gTerminal.taken = total;
    return fresh;
}

int TerminalSignalsTotal() { return gSignalCount; }

void WriteTerminalLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void EnterTerminalScreen() {
    if (!gTerminal.open || gTerminal.screen || !TerminalIsInteractive()) return;
    // Switches to the alternate screen, hides the cursor and clears; the length passed on leaves
    // out the closing null.
    static const char enter[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
    WriteTerminalText(enter, sizeof enter - 1);
    gTerminal.screen = true;
}

void WriteTerminalText(const char* text, int length) {
    if (length > 0) std::fwrite(text, 1, static_cast<size_t>(length), stdout);
    std::fflush(stdout);
}

bool GetTerminalSize(int& columns, int& rows) {
    winsize size{};
    // A terminal may report 0 by 0 when its size is unknown, which counts as failure; the outputs
    // then stay untouched.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

}  // namespace platform
