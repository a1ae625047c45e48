// Path line files: the three display lines (left, middle, right: a lateral offset and an intensity each) of
// every node of a configuration's lap path, stored per track code in data/knw/<code>.trs.
#pragma once

#include <string>

class AIKnowledge;
class World;

constexpr int PathLineFileVersion = 246;
constexpr const char* PathLineFileId = "VQTRST";

extern bool gPathLinesChanged;  // set when a lap adds to the lines; cleared after saving

std::string MakePathLineFileName(const World& world);
// Without a closed lap path nothing changes; a file of another node count shows "Path info changed" and, like
// a missing file, leaves the default lines (offsets -1, 0, +1, intensity 0).
void LoadPathLineInfo(World& world);
bool SavePathLineInfo(World& world);  // false with the file name shown as an error
void InstallPathLineLoader();         // the world calls LoadPathLineInfo after loading and selecting
// The middle line on the racing line of a knowledge, the outer lines a car's width either side (content tools).
void SetPathLinesFromOffsets(World& world, const AIKnowledge& knowledge);
