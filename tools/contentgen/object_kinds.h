// The built-in object kinds (cones, tyres, chalk, markers, barriers, signs...): their models, written as the
// program's block <outDir>/data/misc/objects.qzt. Movable kinds have two levels: level 0 to be seen, level 1 the
// small closed hull their bodies collide with.
#pragma once

#include <string>
#include <vector>

#include "graphics/object_model.h"

// Builds the model of kind index (0..191); false for an index the kind table leaves unused.
bool BuildBuiltInKindModel(int index, ObjectModel& model);

bool GenerateBuiltInObjects(const std::string& outDir);

// A solid of a scenery model: a box (x across, y forward, z up, in metres), or, with flat set, a rectangle lying
// on the ground (lo.z and hi.z unused). Colours are the built-in kinds' ("white", "concrete", "dark"...). A block
// with a texture (data/pic/<texture>.raw) shows it instead of its colour, projected across its two widest sides,
// `repeats` times along the wider one (1 to 3). A face across x reads right from its +x side, one across y from
// its -y side; with otherSide set, from the other side.
struct ModelBlock {
    float lo[3], hi[3];
    const char* colour;
    bool flat = false;
    const char* texture = nullptr;
    int repeats = 1;
    bool otherSide = false;
};
// A one-level model of boxes and flat rectangles, for the tracks' buildings, stands and painted markings, seen up
// to `reach` metres; false for an unknown colour.
bool BuildBlockModel(const char* name, const std::vector<ModelBlock>& blocks, ObjectModel& model, float reach = 1000);
