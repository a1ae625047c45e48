// Hosting from the start option without the multiplayer screens: a host started with /host=... opens its
// sockets and goes to the race set-up at once. Installed only when no multiplayer screen is.
#pragma once

void InstallNetworkStart();
