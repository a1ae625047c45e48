// The player's chosen setup and colours for a car: a built-in choice by index, or (index -1) a file of the
// player's own, data/setups/<car code>_<name>.set and data/colours/<car code>_<name>.col, named by the
// configuration's "Setup Name " and "Colours Name ". Used by the race to fill a player's car block and by the
// garage and setup screens.
#pragma once

#include "graphics/colour_config.h"
#include "vehicle/car_setup.h"

// With a built-in choice the record is cleared and 0 returned (the caller copies the built-in one). With no car
// code the choice becomes built-in 0 with an empty name, the record is cleared and 0 returned. Otherwise the
// named file is read; when that fails (missing, refused, or a name that is not a plain file name) the choice
// becomes built-in 0 with an empty name, the record is cleared and 1 returned.
int LoadSetupFile(CarSetup& setup, const char* carCode);
int LoadColourFile(ColourConfig& colours, const char* carCode);

// "data/setups/<code>_<name>.set" and "data/colours/<code>_<name>.col"; false (out empty) when either part is not
// a plain name that fits its field.
bool SetupFilePath(char* out, int size, const char* carCode, const char* name);
bool ColourFilePath(char* out, int size, const char* carCode, const char* name);
