// The terminal as the host console of the dedicated modes without graphics. When stdin is a terminal it is put
// into non-canonical mode without echo (so keys arrive one by one) and restored on close; otherwise input is
// read as it comes. Interrupt and terminate signals are caught and counted rather than ending the process, so
// the program can end its session properly; the frame loop asks for them once per frame.
#pragma once

namespace platform {

// Takes over the two signals and, when keys are wanted, the terminal; true when the terminal's keys now arrive
// one by one.
bool OpenTerminalConsole(bool keys);
void CloseTerminalConsole();          // restores the terminal settings and the signal handlers
bool TerminalConsoleOpen();
bool TerminalIsInteractive();         // stdout is a terminal: colours may be used
// Bytes waiting on stdin, without blocking; 0 when none (or at the end of the input).
int ReadTerminalInput(char* buffer, int size);
// Signals caught since the last call, and since the console was opened.
int TakeTerminalSignals();
int TerminalSignalsTotal();
// Writes one line to stdout and flushes it.
void WriteTerminalLine(const char* text);

// A full-screen view on an interactive terminal: the alternate screen with the cursor hidden, left again (and the
// cursor shown) by CloseTerminalConsole, so the shell's screen comes back as it was.
void EnterTerminalScreen();
// Writes text as it stands (escape sequences included) and flushes it.
void WriteTerminalText(const char* text, int length);
// Columns and rows of the terminal on stdout; false when stdout is no terminal.
bool GetTerminalSize(int& columns, int& rows);

}  // namespace platform
