// A small car definition built in code (a 2-litre rear-drive saloon on four slider wheels with a mirrored rod
// frame), and helpers that turn a definition into a stream's bytes and load bytes into a car.
#pragma once

#include <cstdint>
#include <vector>

#include "vehicle/car.h"

CarDefinition DemoDefinition();

// The whole file (header included) as the writer makes it; the header carries `version`.
std::vector<uint8_t> DefinitionFile(const CarDefinition& definition, int version = CarDefinitionVersion);

// Reads a file made by DefinitionFile into the car.
bool LoadDefinition(Car& car, const std::vector<uint8_t>& file, const CarLoadRequest& request = {},
                    bool definitionOnly = false);
