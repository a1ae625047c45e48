#include "screens/screens_subsystem.h"

namespace {
ScreensSubsystem* gScreensSubsystem = nullptr;  // installed by the screens subsystem for the run
ScreensSubsystem gAbsentScreens;               // holds no state
}

void InstallScreensSubsystem(ScreensSubsystem* services) { gScreensSubsystem = services; }
ScreensSubsystem& Screens() { return gScreensSubsystem ? *gScreensSubsystem : gAbsentScreens; }
