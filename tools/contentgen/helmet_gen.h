// The driver's helmet: data/hmn/helmet.sre, one shape every driver wears with a skin of its own. The shell takes
// the helmet skin (a car-specific texture named after "HEL" and the skin), the visor a plain dark glass.
#pragma once

#include <string>

#include "graphics/object_model.h"

void BuildHelmetModel(ObjectModel& model);
bool GenerateHelmet(const std::string& outDir);
