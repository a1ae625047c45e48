// The vehicle code's texts and its file error lines.
#include "vehicle/vehicle_services.h"

#include "core/message_sink.h"

VehicleServices gVehicleServices = {UntranslatedText};

const char* UntranslatedText(const char* english) { return english; }

void ResetVehicleServices() { gVehicleServices = {UntranslatedText}; }

void ShowVehicleFileError(const char* english, const char* path) {
    ShowMessageLine(MessageKind::Error, "%s %s", gVehicleServices.translate(english), path);
}
