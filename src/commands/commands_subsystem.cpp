#include "commands/commands_subsystem.h"

namespace {
CommandsSubsystem* gCommandsSubsystem = nullptr;  // installed by the commands subsystem for the run
CommandsSubsystem gAbsentCommands;               // holds no state
}

void InstallCommandsSubsystem(CommandsSubsystem* services) { gCommandsSubsystem = services; }
CommandsSubsystem& Commands() { return gCommandsSubsystem ? *gCommandsSubsystem : gAbsentCommands; }
