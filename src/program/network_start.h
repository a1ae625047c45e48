// The program's side of hosting and joining: a host started with /host=... opens its sockets and goes to the race
// set-up at once when no multiplayer screen is installed, and the join loads the host's track by the program's
// own track road.
#pragma once

void InstallNetworkStart();
