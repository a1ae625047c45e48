#include "race/game_subsystem.h"

#include "core/main_loop.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/session_keys.h"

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
    // A long frame puts a fast replay back to normal speed: the session on screen says so.
    gMainLoop.speedFactorReset = [] {
        if (gSession) ShowSpeedNotice();
    };
}
