// What start-up needs of the race session subsystem: the lists it reads once per run (the AI driver names and
// the function-key messages). The race subsystem installs its implementation; until then nothing is read.
#pragma once

class GameSubsystem {
public:
    virtual ~GameSubsystem() = default;
    virtual void LoadDriverTables() {}  // at the "initialisations" step
};

// Not owned; null uninstalls.
void InstallGameSubsystem(GameSubsystem* services);
GameSubsystem& Game();  // the installed services, or the absent ones
// Installs the program's: the names and messages from their files in data/misc, and the session's notice when
// a long frame resets the game speed.
void InstallGameStartup();
