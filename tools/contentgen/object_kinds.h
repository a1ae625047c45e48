// The built-in object kinds (cones, tyres, chalk, markers, barriers, signs...): their models, written as the
// program's block <outDir>/data/misc/objects.qzt. Movable kinds have two levels: level 0 to be seen, level 1 the
// small closed hull their bodies collide with.
#pragma once

#include <string>

#include "graphics/object_model.h"

// Builds the model of kind index (0..191); false for an index the kind table leaves unused.
bool BuildBuiltInKindModel(int index, ObjectModel& model);

bool GenerateBuiltInObjects(const std::string& outDir);
