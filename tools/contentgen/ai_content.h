// AI content: a knowledge file for every car on every generated circuit configuration (and its reversed
// variant), and a path line file for every configuration, made from the track's own geometry.
#pragma once

#include <string>

class Car;
class World;
class AIKnowledge;

// The racing line of a loaded world's race path for a car of the given half width: offsets that straighten the
// line inside the track (a minimum-curvature relaxation), laid as a chain of segments that binds, with speeds,
// lap time and top speed planned from the car's figures. False when no chain of segments fits the track.
bool BuildKnowledge(World& world, const Car& car, AIKnowledge& out);
// The knowledge files and path lines of every circuit under <outDir>/data (run after the tracks and cars).
bool GenerateAIContent(const std::string& outDir);
// The same for one world already written under the current folder's data/wld, for the given cars.
bool WriteKnowledgeForWorld(const char* worldName, int configuration, int variant, const int* carIndices,
                            int carCount, std::string& error);
