// Installs the screens subsystem into the program: the title screen for start-up, the in-game menu for the
// game session's Esc, the instance hand-off's question, the window's routes that reach the screens and the
// network, the set-up packets of the single-player host and the commands' hooks into the screens.
#pragma once

void InstallScreens();
// After a display reset: the screens' pictures are loaded again.
void ReloadScreenImages();
