// A car's body meshes for the mesh path of car drawing: the opaque body "SOL%d" and the alpha body "ALP%d" with
// one instance per level of detail, and one lamp mesh "PRT%d" per lamp group found, each lamp's triangles in its
// colour. They are built from the car's levels when first drawn and released whenever the levels change (a skin
// change, a damage replay), so the next drawing builds them from the new shape. The mesh cache owns them; the
// display model keeps their names and looks them up, so a cache emptied by a device reset leaves nothing dangling.
#pragma once

#include <cstdint>

struct Mesh;
class CarDisplayModel;

// Builds the meshes with the car's body colours when the opaque body is missing or was built with other colours;
// false without a device or levels.
bool BuildBodyMeshes(CarDisplayModel& display, const uint8_t colours[4][4]);
// The driver's helmet with the driver's skin, one instance per helmet level ("HLM%d", made on first use); none
// without a helmet or a device.
Mesh* HelmetMesh(CarDisplayModel& display);
// Releases the body, alpha body, lamp, helmet and silhouette meshes.
void ReleaseBodyMeshes(CarDisplayModel& display);

Mesh* BodyMesh(const CarDisplayModel& display);
Mesh* AlphaBodyMesh(const CarDisplayModel& display);  // none when no level has alpha batches
Mesh* LampMesh(const CarDisplayModel& display, int group);

// The lamp colour as the lamp mesh holds it: unchanged when the device draws with doubled brightness, else each
// byte doubled and limited to 255.
void LampMeshColour(const uint8_t colour[3], bool doubledBrightness, uint8_t out[3]);
