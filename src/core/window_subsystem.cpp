/*
 * Holds the program-wide window hooks; a reset leaves them all absent.
 */
#include "core/window_subsystem.h"

WindowSubsystem gWindowSubsystem;

void ResetWindowSubsystem() { gWindowSubsystem = WindowSubsystem{}; }
