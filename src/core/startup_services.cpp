/*
 * Defines the run's one shared start-up record; a reset restores the defaults declared in the
 * struct.
 */
#include "core/startup_services.h"

StartupServices gStartupServices;

void ResetStartupServices() { gStartupServices = StartupServices{}; }
