// Body models of the 13 car families: data/veh/<FF>.vob at the current object-file version. Level 0 is a
// low-poly body of close, crowned cross-sections with wheel arches, glass, lamps, and the wings, intakes, roll
// hoop or open frame of its class (a family's race kit in a part of its own); level 1 the same from its key
// sections alone, for cars further off; the last level is the collision hull (a few cross-sections, within the
// hull limits). The paint carries the car's skin texture:
// the sides take the lower half of the skin, the top and the ends the upper half (see docs/formats/content.md).
#pragma once

#include <cstdint>
#include <string>

#include "graphics/object_model.h"

// Builds the model of one family (index into BodyFamilies); false for an index outside the table.
bool BuildBodyModel(int family, ObjectModel& model);

// The part mask of a car's body option: racing cars show their family's race kit (model part 1), road cars not.
int32_t BodyPartMask(bool racing);

// Writes the 13 files under <outDir>/data/veh.
bool GenerateBodyModels(const std::string& outDir);
