// The program's one command interpreter and the commands subsystem's services (the host console), installed
// at start-up.
#pragma once

#include "commands/command_interpreter.h"

// Runs a line of chat or a command through the program's interpreter, as ExecuteCommand of the other
// subsystems does.
void ExecuteCommandLine(const char* line, bool replyMode, CommandSource source);
CommandInterpreter& ProgramCommands();

void InstallCommands();
// Part of InstallCommands: the host commands' votes, kicks and bans, and guests' commands and chat from the
// packet loop.
void InstallHostCommandLinks();
