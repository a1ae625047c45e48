// The sky dome and the coloured band at the horizon, drawn around the camera without depth at the start of a 3D
// frame so that everything else covers them. Both meshes are built once, from the first frame's parameters, and
// kept until the graphics device is reset (ClearSkyMeshes).
#pragma once

#include <cstdint>

struct Material;
struct Mesh;

constexpr int SkyRings = 16;
constexpr int SkyRingVertices = 64;
constexpr int HorizonRings = 3;

struct SkyState {
    Mesh* dome = nullptr;
    Mesh* horizon = nullptr;
    char domeName[16] = {};
    char horizonName[16] = {};
    float matrix[4][4] = {};  // world transform of the meshes: identity with the camera as translation
};
extern SkyState gSky;
extern int gSkyMeshCounter;  // names "SKY%d" and "HOR%d"; one counter for both

// Clears the frame and, when the sky is on, builds the meshes on first use. 1 when the sky is to be drawn.
// Radius and height in metres; heading in radians; colours 0xAARRGGBB. With `begin` the frame is begun here
// (0 when it was begun already or cannot be drawn).
int PrepareSky(Material* material, float heading, float radius, float height, uint32_t clearColour,
               uint32_t horizonColour, bool begin);
// Radius and height in 16.16; heading as a 16-bit angle.
void BuildSkyMeshes(Material* material, uint16_t heading, int32_t radius, int32_t height, uint32_t horizonColour);
void DrawSkyAndHorizon();
void DrawSkyDome();     // the dome alone (the race view draws the band in its scene pass)
void DrawHorizonBand();
void ClearSkyMeshes();  // after a device reset the mesh cache has dropped them
// Frees both meshes: a world's meshes are being made or let go, and its sky picture with them; the next
// PrepareSky builds them again with the sky of the world then loaded.
void ReleaseSkyMeshes();
