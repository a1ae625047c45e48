// The program entry: the arguments joined with blanks are the command line (values may hold blanks).
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config_file.h"
#include "core/startup.h"
#include "core/startup_log.h"
#include "core/window_wiring.h"
#include "world/world_collision.h"
#include "interface/interface_services.h"
#include "interface/text_messages.h"
#include "interface/translations.h"
#include "sound/sound_install.h"

namespace {

// Lines of the font and text code: technical ones to the log, the others to the message list.
void RouteTextMessage(TextMessageKind kind, const char* first, const char* second) {
    char line[256];
    if (second)
        std::snprintf(line, sizeof line, "%s %s", first, second);
    else
        std::snprintf(line, sizeof line, "%s", first);
    if (kind == TextMessageKind::Log) {
        LogStep(line);
        return;
    }
    const uint32_t colour = kind == TextMessageKind::Error ? ColourRed : ColourLightGrey;
    Interface().ShowMessage(line, colour);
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
    InstallSoundSystem();
    gTextMessageHook = RouteTextMessage;
    if (!gConfigServices.defaultLanguage) gConfigServices.defaultLanguage = DefaultLanguageFor;
    return RunProgram(commandLine.c_str());
}
