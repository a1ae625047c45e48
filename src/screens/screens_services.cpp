#include "screens/screens_services.h"

namespace {
ScreensServices* gScreensServices = nullptr;  // installed by the screens subsystem for the run
ScreensServices gAbsentScreens;               // holds no state
}

void InstallScreensServices(ScreensServices* services) { gScreensServices = services; }
ScreensServices& Screens() { return gScreensServices ? *gScreensServices : gAbsentScreens; }
