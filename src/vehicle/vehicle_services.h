// What the vehicle code asks of the interface: translated texts. Its message lines go to the message sink
// (core/message_sink.h). Until the interface installs its own, texts stay in English.
#pragma once

struct VehicleServices {
    const char* (*translate)(const char* english);  // the text in the user's language
};

extern VehicleServices gVehicleServices;  // from start-up to shut-down

const char* UntranslatedText(const char* english);

void ResetVehicleServices();  // back to the defaults above

// A failure text in the user's language followed by the path, as an error line.
void ShowVehicleFileError(const char* english, const char* path);
