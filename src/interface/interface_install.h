// Puts the interface framework into the program: the interface services of start-up and the frame loop, the
// window's routes to the focus screen, the stream error dialog and the route of the text code's messages.
#pragma once

void InstallInterface();
// Only the window's routes to the focus screen (tests of screens install these alone).
void InstallInterfaceWindowHooks();
