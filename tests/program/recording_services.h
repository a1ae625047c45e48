// Recording fakes of every service start-up, the frame loop and shut-down call, sharing one call log, with the
// failures a test asks for; and a game folder made in code holding the content start-up checks.
#pragma once

#include <string>
#include <vector>

#include "commands/commands_subsystem.h"
#include "core/window_subsystem.h"
#include "external/external_subsystem.h"
#include "graphics/graphics_subsystem.h"
#include "input/input_subsystem.h"
#include "interface/interface_subsystem.h"
#include "interface/screen.h"
#include "net/network_subsystem.h"
#include "race/sound_services.h"
#include "scene/scene_subsystem.h"
#include "screens/screens_subsystem.h"

namespace fakes {

// Every call in order, as "subsystem.Operation".
extern std::vector<std::string> gCalls;
int CountCalls(const std::string& name);

struct Failures {
    int preinit = PreinitOk;
    bool initialiseGraphics = true;
    bool builtInTextures = true;
    bool font = true;
    bool humans = true;
    bool window = true;
    bool titleScreen = true;
};
extern Failures gFailures;

class Graphics final : public GraphicsSubsystem {
public:
    AdapterRecord adapter;
    const AdapterRecord* GetCurrentAdapter() override { return &adapter; }
    int PreinitGraphics(const CardConfig&) override;
    bool InitialiseGraphics() override;
    bool CreateBuiltInTextures() override;
    void ReleaseGraphics() override { gCalls.push_back("graphics.ReleaseGraphics"); }
    void KillGraphics() override { gCalls.push_back("graphics.KillGraphics"); }
    bool CreateDefaultLightMap() override;
    bool SaveCardConfig(const CardConfig&) override { return true; }
    bool BeginFrameWithBackground() override;
    void EndFrame() override { gCalls.push_back("graphics.EndFrame"); }
    void PresentBackBuffer() override { gCalls.push_back("graphics.PresentBackBuffer"); }
};

class Input final : public InputSubsystem {
public:
    int InitDirectInput() override { return 0; }
    void SetDefaultControls() override { gCalls.push_back("input.SetDefaultControls"); }
    void BuildVehicleTables() override {
        gCalls.push_back("input.BuildVehicleTables");
        InputSubsystem::BuildVehicleTables();  // the tables are real whichever input services run
    }
    void PollControls() override { gCalls.push_back("input.PollControls"); }
    void SaveControls() override { gCalls.push_back("input.SaveControls"); }
    void SaveCalibrations() override { gCalls.push_back("input.SaveCalibrations"); }
};

class Scene final : public SceneSubsystem {
public:
    bool LoadHumanSystem() override;
    void FreeHumanSystem() override { gCalls.push_back("scene.FreeHumanSystem"); }
    void LoadHelmet() override { gCalls.push_back("scene.LoadHelmet"); }
    void InitCamera(const CameraStart& start) override;
    CameraStart camera{};
};

class Interface final : public InterfaceSubsystem {
public:
    bool LoadFontFile(const char* path) override;
    void FreeFonts() override { gCalls.push_back("interface.FreeFonts"); }
    bool WriteEnglishFile() override { return true; }
    bool WriteInterfaceConfig() override { return true; }
    void ShowMessage(const char* text, uint32_t colour) override;
    void DrawInterface() override { gCalls.push_back("interface.DrawInterface"); }
    std::vector<std::string> messages;
    std::vector<uint32_t> messageColours;
};

class Screens final : public ScreensSubsystem {
public:
    Screen* CreateTitleScreen(int startMode) override;
    Screen title;
    int framesLeft = 3;  // the title screen ends the program after this many updates
    int createdWithMode = -1;
};

class Commands final : public CommandsSubsystem {
public:
    void PrepareHostConsole() override { gCalls.push_back("commands.PrepareHostConsole"); }
    void FreeHostConsoleObject() override { gCalls.push_back("commands.FreeHostConsoleObject"); }
};

class Network final : public NetworkSubsystem {
public:
    int nudge = 0;
    bool liveHost = false;
    std::vector<std::string> systemMessages;
    int ClockNudge() override { return nudge; }
    bool IsLiveMultiplayerHost() override { return liveHost; }
    void SendSystemMessage(const char* text) override { systemMessages.push_back(text); }
    void FreePacketRing() override { gCalls.push_back("net.FreePacketRing"); }
};

class Sound final : public SoundServices {
public:
    void CloseSound() override { gCalls.push_back("sound.CloseSound"); }
};

class External final : public ExternalSubsystem {
public:
    bool clockStopped = false;
    bool ClockStopped() override { return clockStopped; }
};

// All fakes installed for the lifetime of the object, with an empty call log and no failures; the window
// hooks are recording fakes too.
class InstalledFakes {
public:
    InstalledFakes();
    ~InstalledFakes();
    InstalledFakes(const InstalledFakes&) = delete;
    InstalledFakes& operator=(const InstalledFakes&) = delete;

    Graphics graphics;
    Input input;
    Scene scene;
    Interface ui;
    Screens screens;
    Commands commands;
    Network network;
    Sound sound;
    External external;
};

// Writes into folder the content start-up checks: default skins and engines, the 13 body models, and the data
// folder itself.
void WriteGameContent(const std::string& folder);

}  // namespace fakes
