// The life of the program: start-up (each step named in the log; the first failure shows one message box and
// ends the program with exit code 1, without the shut-down steps), the frame loop, and shut-down in its fixed
// order. Without graphics (the dedicated modes "nogfx" and "invisible", and replay checking) the device, the
// helmet, the controllers and the light map are skipped; the terminal is the host console, or nothing in
// "invisible".
#pragma once

#include "graphics/graphics_subsystem.h"

enum class StartupResult { Started, Failed, HandedOver };

// The whole run for one command line (the program arguments joined with blanks); returns the exit code.
int RunProgram(const char* commandLine);

StartupResult RunStartup(const char* commandLine);
// The shut-down steps; returns the exit code.
int RunShutdown();

// Parses the command line and opens DiDiv on the port its option names; false (DiDiv left closed) when the
// line was refused.
bool ApplyCommandLine(const char* commandLine);

// Chooses the full-screen mode from "Screen Info " and the adapter's mode list, and the four preset modes.
// Without an adapter (or modes) the saved mode stands and mode index 0 is taken.
void ChooseDisplayMode(const AdapterRecord* adapter);
