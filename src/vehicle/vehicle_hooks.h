// What the vehicle code asks of the interface: message lines and translated texts.
// The interface installs its own functions at start-up; until then messages go nowhere and texts stay in English.
#pragma once

struct VehicleHooks {
    void (*showError)(const char* text);                        // a message line in the error colour
    void (*showFileError)(const char* text, const char* path);  // a failure text followed by the path
    const char* (*translate)(const char* english);              // the text in the user's language
};

extern VehicleHooks gVehicleHooks;  // from start-up to shut-down

void DropVehicleMessage(const char* text);
void DropVehicleFileMessage(const char* text, const char* path);
const char* UntranslatedText(const char* english);

void ResetVehicleHooks();  // back to the defaults above
