// The input subsystem's implementation of the input services (input/input_services.h).
#pragma once

// Installs the services and the window's hook that releases the controllers when the window loses focus.
void InstallInput();
void UninstallInput();
