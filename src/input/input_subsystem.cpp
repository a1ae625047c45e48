#include "input/input_subsystem.h"

#include "vehicle/vehicle_tables.h"

namespace {
InputSubsystem* gInputSubsystem = nullptr;  // installed by the input subsystem for the run
InputSubsystem gAbsentInput;               // holds no state
}

void InputSubsystem::BuildVehicleTables() { InitVehicleTables(); }

void InstallInputSubsystem(InputSubsystem* services) { gInputSubsystem = services; }
InputSubsystem* GetInputServices() { return gInputSubsystem; }
InputSubsystem& Input() { return gInputSubsystem ? *gInputSubsystem : gAbsentInput; }
