// The program entry: the arguments joined with blanks are the command line (values may hold blanks).
#include <string>

#include "core/config_file.h"
#include "core/startup.h"
#include "core/window_wiring.h"
#include "graphics/graphics_engine.h"
#include "input/input_subsystem.h"
#include "interface/interface_hooks.h"
#include "interface/interface_install.h"
#include "interface/interface_services.h"
#include "interface/translations.h"
#include "net/race_net_link.h"
#include "race/ai_driver.h"
#include "race/path_lines.h"
#include "sound/sound_install.h"
#include "sound/sound_system.h"
#include "world/world_collision.h"
#include "world/world_services.h"

namespace {

// The world's message lines ("Unknown track", "Track not found"...) and error messages.
void RouteWorldMessage(WorldMessageKind kind, const char* text) {
    Interface().ShowMessage(text, kind == WorldMessageKind::Error ? ColourRed : ColourLightGrey);
}

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    InstallWindowServices();
    InstallWorldPhysicsServices();
    InstallTrackTableCheck();
    gWorldServices.showMessage = RouteWorldMessage;
    InstallInputSubsystem();
    InstallGraphicsEngine();
    InstallRaceNetLink();
    InstallAIDrivers();       // local AI slots get the program's AI drivers
    InstallPathLineLoader();  // the lap path's display lines come from their file
    InstallInterface();  // the message list, the text messages' route and the window's routes to screens
    InstallSoundSystem();
    gInterfaceHooks.playInterfaceSound = PlayInterfaceSound;
    if (!gConfigServices.defaultLanguage) gConfigServices.defaultLanguage = DefaultLanguageFor;
    return RunProgram(commandLine.c_str());
}
