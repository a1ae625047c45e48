// The program's side of joining: the join loads the host's track, its lighting and configuration, and the skins
// of its race by the program's own roads. (Hosting, from the menus or the host start option, is the start-host
// screen's.)
#pragma once

void InstallNetworkStart();
