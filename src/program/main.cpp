// The program entry: the arguments joined with blanks are the command line (values may hold blanks).
#include <string>

#include "commands/commands_install.h"
#include "commands/local_commands.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/window_wiring.h"
#include "external/external_install.h"
#include "graphics/graphics_engine.h"
#include "input/input_install.h"
#include "interface/interface_services.h"
#include "interface/interface_install.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/status_file.h"
#include "platform/headtrack/udp_head_tracker.h"
#include "core/translations.h"
#include "program/network_start.h"
#include "program/startup.h"
#include "race/race_net_link.h"
#include "race/ai_driver.h"
#include "race/car_blocks.h"
#include "race/game_subsystem.h"
#include "race/game_session.h"
#include "race/path_lines.h"
#include "race/mpr_replay.h"
#include "race/spr_replay.h"
#include "scene/race_views.h"
#include "scene/scene_install.h"
#include "scene/screen_layout.h"
#include "scene/view_files.h"
#include "scene/world_drawing.h"
#include "screens/entry_screen.h"
#include "screens/screens_install.h"
#include "sound/engine_sound_panel.h"
#include "sound/sound_install.h"
#include "sound/sound_system.h"
#include "world/world_collision.h"
#include "world/world_services.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    InstallWindowSubsystem();
    InstallWorldPhysicsServices();
    InstallTrackTableCheck();
    InstallInput();
    InstallGraphicsEngine();
    InstallWorldGraphics();  // the world's meshes and drawing
    InstallRaceNetLink();
    InstallAIDrivers();       // local AI slots get the program's AI drivers
    InstallGameStartup();     // the AI names and function-key messages read at start-up
    InstallPathLineLoader();  // the lap path's display lines come from their file
    InstallOneLapRaceLength();  // a race path without laps makes the race one lap
    InstallReplays();         // single-player replays record, save and play through the race services
    gEntryServices.openMprReplay = OpenAndStartMprReplay;  // the entry screen plays multiplayer replays
    InstallInterface();  // the message list, the message sink and the window's routes to screens
    InstallSoundSystem();
    InstallCommands();  // the command interpreter and the host console
    InstallScene();     // the view files and the human figures
    gLocalCommandServices.loadCarViews = LoadCarViews;
    gLocalCommandServices.markCarViewsChanged = [] { gCarViews.changed = 1; };
    gLocalCommandServices.layoutScreens = [] { LayoutScreens(); };
    gLocalCommandServices.fovLimits = [](float& current, float& low, float& high) {
        current = *GetFovLimits(&low, &high, nullptr);
        return true;
    };
    gLocalCommandServices.setFov = [](float degrees) {
        float low = 0, high = 0;
        GetFovLimits(&low, &high, nullptr);
        SetViewFov(degrees, low, high, low);
    };
    gLocalCommandServices.viewType = [] { return gGame.viewType; };
    gLocalCommandServices.setViewType = SetViewType;
    InstallExternal();  // DiDiv and the motion and dashboard outputs
    InstallHostStatusFile();  // host<port>.txt and guest.txt follow the connections
    InstallDownloads();       // skins follow up after each sent bundle
    InstallMasterLink();      // the master-server connection closes with the network and hears joins and leaves
    InstallMasterReports();   // a listed host keeps the master informed and reconnects when it loses it
    // Head tracking reads a tracking program's UDP output on the port of "Head Tracker Port ".
    static platform::UdpHeadTracker headTracker([] { return gConfig.headTrackerPort; });
    platform::InstallHeadTracker(&headTracker);
    InstallScreens();   // the title screen, the menus and the race set-up road
    InstallNetworkStart();  // the join loads the host's track by the program's own roads
    gInterfaceServices.playInterfaceSound = PlayInterfaceSound;
    gInterfaceServices.drawEngineSoundPanel = DrawEngineSoundPanel;  // page 2 of the race display
    if (!gConfigServices.defaultLanguage) gConfigServices.defaultLanguage = DefaultLanguageFor;
    return RunProgram(commandLine.c_str());
}
