// The vehicle code's texts and its file error lines.
#include "vehicle/vehicle_hooks.h"

#include "core/message_sink.h"

VehicleHooks gVehicleHooks = {UntranslatedText};

const char* UntranslatedText(const char* english) { return english; }

void ResetVehicleHooks() { gVehicleHooks = {UntranslatedText}; }

void ShowVehicleFileError(const char* english, const char* path) {
    ShowMessageLine(MessageKind::Error, "%s %s", gVehicleHooks.translate(english), path);
}
