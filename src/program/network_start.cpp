// Hosting from the start option without the multiplayer screens (see network_start.h).
#include "program/network_start.h"

#include "core/command_line.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "net/host_start.h"
#include "screens/entry_screen.h"
#include "screens/setup_screen.h"
#include "world/world.h"

namespace {

Screen* StartFromOption(Screen* parent) {
    const int mode = gMainLoop.startMode;
    gMainLoop.startMode = StartPlain;
    if (mode != StartHost) {
        ShowMessageLine(MessageKind::Line, "Joining needs the multiplayer screens");
        return nullptr;
    }
    const bool dedicated = gMainLoop.dedicatedMode != DedicatedNone;
    if (!StartHosting(gHostOptions.modified == 1, !dedicated)) return nullptr;
    return gWorldPtr ? CreateSetupScreen(parent) : nullptr;
}

}  // namespace

void InstallNetworkStart() {
    if (!gEntryServices.createMultiplayerScreen) gEntryServices.createMultiplayerScreen = StartFromOption;
}
