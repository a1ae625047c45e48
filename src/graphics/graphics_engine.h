// The graphics engine as start-up, the frame loop and shut-down see it: installs the graphics services.
#pragma once

// Installs the engine's graphics services and wires the engine to the main window, the log and the message
// list. The program calls it once before start-up.
void InstallGraphicsEngine();
