// The car definitions of the 20 roster cars: data/veh/<CODE>.veh, built from the figures table through the
// program's own definition writer. The mass frame (mirrored rods between model points) is sized so that the
// car's mass model gives the roster mass and puts the centre of mass where the figures ask.
#pragma once

#include <string>

#include "car_figures.h"
#include "vehicle/car_definition.h"

// The definition of one roster car (index into CarFiguresTable); false when its figures cannot be met (no
// engine reaches the power, or the fixed parts alone outweigh the roster mass).
bool MakeCarDefinition(int index, CarDefinition& out);

// Writes the 20 files under <outDir>/data/veh. Needs the vehicle classes initialised.
bool GenerateCarDefinitions(const std::string& outDir);
