/*
 * Implements the recording fakes and the game folder they are used with. Most fake calls append a
 * name to gCalls, so a test can check the order of calls across subsystems, and those that can
 * fail return the matching field of gFailures. InstalledFakes puts the fakes and window hooks in
 * place for its own lifetime. The title screen's update counts down framesLeft, which bounds how
 * long a loop driven by it runs.
 */
#include "recording_services.h"

#include <algorithm>

#include "core/car_tables.h"
#include "graphics/object_model.h"
#include "graphics/object_model_file.h"
#include "platform/system/files.h"

namespace fakes {

std::vector<std::string> gCalls;
// The fields hold the results to return, so true means the step succeeds and a test sets false to
// make it fail.
Failures gFailures;

int CountCalls(const std::string& name) { return static_cast<int>(std::count(gCalls.begin(), gCalls.end(), name)); }

int Graphics::PreinitGraphics(const CardConfig&) {
    gCalls.push_back("graphics.PreinitGraphics");
    return gFailures.preinit;
}
bool Graphics::InitialiseGraphics() {
    gCalls.push_back("graphics.InitialiseGraphics");
    return gFailures.initialiseGraphics;
}
bool Graphics::CreateBuiltInTextures() {
    gCalls.push_back("graphics.CreateBuiltInTextures");
    return gFailures.builtInTextures;
}
bool Graphics::CreateDefaultLightMap() {
    gCalls.push_back("graphics.CreateDefaultLightMap");
    return true;
}
bool Graphics::BeginFrameWithBackground() {
    gCalls.push_back("graphics.BeginFrameWithBackground");
    return true;
}

bool Scene::LoadHumanSystem() {
    gCalls.push_back("scene.LoadHumanSystem");
    return gFailures.humans;
}
void Scene::InitCamera(const CameraStart& start) {
    gCalls.push_back("scene.InitCamera");
    camera = start;
}

bool Interface::LoadFontFile(const char* path) {
    gCalls.push_back(std::string("interface.LoadFontFile ") + path);
    return gFailures.font;
}
// Leaves no entry in gCalls. The text and its colour share the same index in the two lists.
void Interface::ShowMessage(const char* text, uint32_t colour) {
    messages.push_back(text);
    messageColours.push_back(colour);
}

namespace {
Screen* UpdateTitle(Screen* self);
Screens* gScreens = nullptr;  // the fake whose title screen is running

// With framesLeft at 3 the first two updates return the screen and the third returns null, which
// ends it. Further calls stop at the guard, so the count never goes below zero.
Screen* UpdateTitle(Screen* self) {
    gCalls.push_back("screen.Update");
    if (!gScreens || gScreens->framesLeft <= 0) return nullptr;
    --gScreens->framesLeft;
    return gScreens->framesLeft > 0 ? self : nullptr;
}

bool CreateWindowFake() {
    gCalls.push_back("window.CreateMainWindow");
    return gFailures.window;
}
void DesktopFake(int& width, int& height) {
    width = 1920;
    height = 1080;
}
void PumpFake() { gCalls.push_back("window.Pump"); }
void FreeMouseFake() { gCalls.push_back("window.FreeMouse"); }
}  // namespace

// The screen belongs to this fake, so callers must not delete it. gScreens is set only on success,
// because UpdateTitle has no other way to reach the counter.
Screen* Screens::CreateTitleScreen(int startMode) {
    gCalls.push_back("screens.CreateTitleScreen");
    createdWithMode = startMode;
    if (!gFailures.titleScreen) return nullptr;
    title.update = UpdateTitle;
    gScreens = this;
    return &title;
}

// Clears the log and the failures first, so a test must set gFailures after creating this object.
InstalledFakes::InstalledFakes() {
    gCalls.clear();
    gFailures = Failures{};
    InstallGraphicsSubsystem(&graphics);
    InstallInputSubsystem(&input);
    InstallSceneSubsystem(&scene);
    InstallInterfaceSubsystem(&ui);
    InstallScreensSubsystem(&screens);
    InstallCommandsSubsystem(&commands);
    InstallNetworkSubsystem(&network);
    InstallSoundServices(&sound);
    InstallExternalSubsystem(&external);
    ResetWindowSubsystem();
    gWindowSubsystem.createMainWindow = CreateWindowFake;
    gWindowSubsystem.getDesktopSize = DesktopFake;
    gWindowSubsystem.pumpMessages = PumpFake;
    gWindowSubsystem.freeMouse = FreeMouseFake;
}

// Runs before the member fakes are destroyed, so no subsystem is left pointing at a dead one.
// gCalls is kept and can still be read afterwards.
InstalledFakes::~InstalledFakes() {
    InstallGraphicsSubsystem(nullptr);
    InstallInputSubsystem(nullptr);
    InstallSceneSubsystem(nullptr);
    InstallInterfaceSubsystem(nullptr);
    InstallScreensSubsystem(nullptr);
    InstallCommandsSubsystem(nullptr);
    InstallNetworkSubsystem(nullptr);
    InstallSoundServices(nullptr);
    InstallExternalSubsystem(nullptr);
    ResetWindowSubsystem();
    gScreens = nullptr;
}

void WriteGameContent(const std::string& folder) {
    auto touch = [&folder](const std::string& name) {
        const std::string path = folder + "/" + name;
        // Everything before the last slash is the folder, so each file's folder is made before the
        // file is written.
        platform::CreateFolder(path.substr(0, path.rfind('/')));
        platform::AtomicWriteFile(path, "x", 1);
    };
    touch("data/skins_dds/HEL_DEFAULT.dds");
    for (const CarModelInfo& car : CarModels) {
        touch(std::string("data/skins/") + car.code + "_DEFAULT.jpg");
        touch(std::string("data/engine/") + car.code + "_default.eng");
    }
    // The models below are not written through touch, so their folder is made here.
    platform::CreateFolder(folder + "/data/veh");
    for (const char* family : CarFamilyCodes) {
        // An empty but real model is saved through the program's own writer, where the other files
        // hold just one byte.
        ObjectModel model;
        model.Init();
        SaveObjectModel(model, nullptr, (folder + "/data/veh/" + family + ".vob").c_str());
        model.Free();
    }
}

}  // namespace fakes
