// Small worlds made in code for the world tests, and fakes of what the world asks of the program.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "world/world.h"
#include "world/world_services.h"
#include "world/world_writer.h"

namespace worldtest {

struct Recorder {
    std::vector<std::string> messages;
    uint32_t clockStep = 0;  // the test clock moves this much on every read
};
extern Recorder gRecorder;

// Installs the test clock, the message recorder and a built-in block whose kinds are all unused; resets every
// world global.
void ResetAll();

constexpr int32_t M(double metres) { return static_cast<int32_t>(metres * 65536.0); }

PathNode Node(double x, double y, double dirX, double dirY, float halfWidth = 5.0f);
// A closed square loop of n nodes per side around the origin, 100 m a side, driving anticlockwise.
TrackPath LoopPath(uint32_t flags = 5 | 8);
TrackMaterial Material(const char* name, int surfaceKind);
ConditionsRecord Conditions(int time, int weather);

// One configuration with a loop, two materials, one conditions row and one object of every kind: two sections
// with a swept surface between them carrying a finish marker, a zone, a grid, start and pit positions, a camera,
// a tree, a crowd row, a flag, a figure and a turbine.
WorldFileContent SampleWorld();

// Writes content as data/wld/<name>.wld under the folder.
std::string WriteWorld(const std::string& folder, const char* name, const WorldFileContent& content);

// Runs LoadStep until it reports the end (bounded); returns the progress texts seen before each call.
std::vector<std::string> LoadAll(World& world, int maxCalls = 1000);

}  // namespace worldtest
