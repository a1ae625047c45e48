#include "race/game_subsystem.h"

#include "race/ai_names.h"

namespace {
GameSubsystem* gGameSubsystem = nullptr;  // installed by the race subsystem for the run
GameSubsystem gAbsentGame;               // holds no state

class ProgramGameServices : public GameSubsystem {
public:
    void LoadDriverTables() override {
        LoadAINames();
        LoadKeyMessages();
    }
};
}  // namespace

void InstallGameSubsystem(GameSubsystem* services) { gGameSubsystem = services; }
GameSubsystem& Game() { return gGameSubsystem ? *gGameSubsystem : gAbsentGame; }

void InstallGameStartup() {
    static ProgramGameServices services;
    InstallGameSubsystem(&services);
}
