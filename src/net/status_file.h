// The host and guest status files that outside tools read, written from the connection state whenever the
// multiplayer code reports a change (NetServices writeHostStatusFile and removeHostStatusFile).
#pragma once

#include "core/host_status.h"

// What the status file says now. The strings point into the connection table and the settings.
HostStatusInfo CurrentHostStatus();
void InstallHostStatusFile();
