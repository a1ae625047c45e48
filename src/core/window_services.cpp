/*
 * Holds the program-wide window services; a reset restores their default values.
 */
#include "core/window_services.h"

WindowServices gWindowServices;

void ResetWindowServices() { gWindowServices = WindowServices{}; }
