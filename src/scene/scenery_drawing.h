// Drawing the track's scenery objects that make their geometry each frame: trees, cloth flags, wind turbines
// and the people of crowd rows and standing figures. The world's draw calls it after its meshes.
#pragma once

#include "scene/world_drawing.h"

// Installs the turbine hooks (model bounds, render object release) into the world's scenery services.
void InstallSceneryGraphics();

// Which kinds a pass draws: "No Trees " and "No Flags " doubled in the mirror pass (so that 1 leaves them out of
// the mirror only), and no flags at all when the race has no wind.
ScenerySwitches ScenerySwitchesFor(int noTrees, int noFlags, bool mirrorPass, int windSetting);

// view matrix: the world-to-view matrix of the draw (row vectors, as MakeWorldViewMatrix gives it).
void DrawWorldScenery(World& world, const WorldView& view, const float viewMatrix[4][4], WorldDrawStats& stats);
