#include "vehicle/vehicle_hooks.h"

VehicleHooks gVehicleHooks = {DropVehicleMessage, DropVehicleFileMessage, UntranslatedText};

void DropVehicleMessage(const char*) {}

void DropVehicleFileMessage(const char*, const char*) {}

const char* UntranslatedText(const char* english) { return english; }

void ResetVehicleHooks() { gVehicleHooks = {DropVehicleMessage, DropVehicleFileMessage, UntranslatedText}; }
