// Body models of the 13 car families: data/veh/<FF>.vob at the current object-file version. Level 0 is a
// low-poly body with wheel arches, glass, lamps and wings as the family needs; the last level is the
// collision hull (a few cross-sections, within the hull limits). The paint carries the car's skin texture:
// the sides take the lower half of the skin, the top and the ends the upper half (see docs/formats/content.md).
#pragma once

#include <string>

#include "graphics/object_model.h"

// Builds the model of one family (index into BodyFamilies); false for an index outside the table.
bool BuildBodyModel(int family, ObjectModel& model);

// Writes the 13 files under <outDir>/data/veh.
bool GenerateBodyModels(const std::string& outDir);
