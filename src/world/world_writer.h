// Writes world files (and lights files) in the layout the loader reads: the one implementation of the format,
// used by the content generator and by tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/world.h"

struct ObjectModel;

struct WorldFileType {
    ObjectType type;
    std::vector<uint8_t> modelBody;  // the model's bytes as its own writer made them
};

struct WorldFileConfig {
    char name[32] = {};
    TrackPath path;
    int16_t rotationRows = 24, rotationColumns = 6;
};

struct WorldFileContent {
    int version = 251;
    bool longNames = true;
    bool lightsFile = false;  // paths and object lighting go to <group>.lgh
    std::vector<WorldFileConfig> configs;
    int32_t worldFlags = 8;   // bit 4 stays clear in the worlds we write
    int materialFormat = 1;
    std::vector<TrackMaterial> materials;
    float lightReference = 1.0f, lightValue = 0.0f;
    std::vector<WorldFileType> types;
    std::vector<ConditionsRecord> conditions;
    std::vector<std::unique_ptr<WorldObject>> objects;
    std::vector<AreaVertex> vertices;
    std::vector<AreaTriangle> triangles;
    uint8_t startLightOn[4][4] = {{255, 30, 30, 0}, {255, 30, 30, 0}, {255, 30, 30, 0}, {30, 255, 30, 0}};
    uint8_t objectColours[6][4] = {};  // written only with world flags bit 4
    float crowdDensity = 0.5f;
    // Per conditions row, per object with levels of detail in object order; missing entries are written empty.
    std::vector<std::vector<LightRecord>> lighting;
};

// The world file body after its header, and the lights file body.
void WriteWorldBody(BinaryStream& s, const WorldFileContent& content);
void WriteLightsBody(BinaryStream& s, const WorldFileContent& content);
bool WriteWorldFile(const char* path, const WorldFileContent& content);
bool WriteLightsFile(const char* path, const WorldFileContent& content);

// The block of the 192 built-in kinds: kinds[i] is the model of kind i; a null entry, and every index past the
// end, is an unused kind.
bool WriteBuiltInObjectBlock(const char* path, const std::vector<const ObjectModel*>& kinds);
