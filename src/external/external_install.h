// Installs the external control interfaces: the services the frame loop and shut-down call, and the interface
// hooks that copy message lines to connected programs.
#pragma once

void InstallExternal();
void UninstallExternal();
// Everything back to closed and empty (tests).
void ResetExternal();
