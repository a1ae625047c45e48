// The program's own main.cpp, compiled into the wiring check with its entry renamed to KorvaneMain and start-up
// proper (RunProgram) replaced by the check's stop: the check sees exactly the installs the program makes.
#define main KorvaneMain
#define RunProgram StopBeforeStartup
#include "program/main.cpp"
