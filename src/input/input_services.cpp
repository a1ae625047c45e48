#include "input/input_services.h"

#include "vehicle/vehicle_tables.h"

namespace {
InputServices* gInputServices = nullptr;  // installed by the input subsystem for the run
InputServices gAbsentInput;               // holds no state
}

void InputServices::BuildVehicleTables() { InitVehicleTables(); }

void InstallInputServices(InputServices* services) { gInputServices = services; }
InputServices* GetInputServices() { return gInputServices; }
InputServices& Input() { return gInputServices ? *gInputServices : gAbsentInput; }
