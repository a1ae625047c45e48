#include "race/game_services.h"

#include "race/ai_names.h"

namespace {
GameServices* gGameServices = nullptr;  // installed by the race subsystem for the run
GameServices gAbsentGame;               // holds no state

class ProgramGameServices : public GameServices {
public:
    void LoadDriverTables() override {
        LoadAINames();
        LoadKeyMessages();
    }
};
}  // namespace

void InstallGameServices(GameServices* services) { gGameServices = services; }
GameServices& Game() { return gGameServices ? *gGameServices : gAbsentGame; }

void InstallGameStartup() {
    static ProgramGameServices services;
    InstallGameServices(&services);
}
