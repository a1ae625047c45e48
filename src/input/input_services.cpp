#include "input/input_services.h"

namespace {
InputServices* gInputServices = nullptr;  // installed by the input subsystem for the run
}

void InstallInputServices(InputServices* services) { gInputServices = services; }
InputServices* GetInputServices() { return gInputServices; }
