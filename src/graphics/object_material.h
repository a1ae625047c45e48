// How object surfaces get their Material. The look-up itself (textures, skins, plates, sky) lives with the
// device; until it is installed, and on a dedicated host, every surface resolves to the no-graphics marker,
// which the build treats as a material but nothing ever draws.
#pragma once

#include <cstdint>

struct Material;

enum MaterialLookupKind : int {
    MaterialLookupPicture = 0,
    MaterialLookupObject = 1,
    MaterialLookupReflective = 2,
};

// (texture name, look-up kind, collect the material for the car builder, plate index, sky flag in and out)
using ObjectMaterialResolver = Material* (*)(const char* name, int kind, bool collect, int plateIndex,
                                             uint8_t& skyFlag);

struct ObjectMaterialLookup {
    ObjectMaterialResolver resolve;  // none: the marker
};
extern ObjectMaterialLookup gObjectMaterialLookup;  // set when the device starts, cleared when it ends
void ResetObjectMaterialLookup();

Material* NoGraphicsMaterial();  // the marker; never dereferenced
Material* GetObjectMaterial(const char* name, int kind, bool collect, int plateIndex, uint8_t& skyFlag);
