#include "commands/commands_services.h"

namespace {
CommandsServices* gCommandsServices = nullptr;  // installed by the commands subsystem for the run
CommandsServices gAbsentCommands;               // holds no state
}

void InstallCommandsServices(CommandsServices* services) { gCommandsServices = services; }
CommandsServices& Commands() { return gCommandsServices ? *gCommandsServices : gAbsentCommands; }
