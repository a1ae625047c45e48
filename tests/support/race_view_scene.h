// The race view's scene made ready for drawing a headless race through the GL backend, and let go again: shared
// by the race view picture tests and the race view benchmark.
#pragma once

struct World;

// Installs the world's and the scene's drawing, makes the world's display meshes with graphics on and resets the
// camera, views, scene pass, sky and screen layout for a back buffer of width x height. False when the world has
// no display mesh.
bool PrepareRaceViewScene(World& world, int width, int height);
// Frees what PrepareRaceViewScene and the frames drawn since made: meshes, sky, particles, skid marks and the
// scene pass's hooks. The device stays.
void FreeRaceViewScene();
