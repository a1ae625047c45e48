// Human models: data/hmn/hmn.hmn (two skeletons of 33 boxes, five body models) and the driver's move files
// data/move/<move>_<set>[_F].ban (see docs/formats/human-models.md).
#pragma once

#include <string>

#include "scene/human_system.h"

// The male (0) and female (1) skeletons, the five models and their poses, as written to the file.
void BuildHumanSystemContent(HumanSystem& system);

// Writes hmn.hmn and the move files under <outDir>/data.
bool GenerateHumans(const std::string& outDir);
