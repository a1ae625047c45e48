/*
 * Hands surface material requests to the resolver held in one global; while that is empty, it
 * answers with one fixed marker address, so callers get a non-null pointer without a device.
 */
#include "graphics/object_material.h"

ObjectMaterialLookup gObjectMaterialLookup;

namespace {
// Only its address is used.
alignas(16) unsigned char gNoGraphicsMarker[16];
}  // namespace

void ResetObjectMaterialLookup() { gObjectMaterialLookup = ObjectMaterialLookup{}; }

Material* NoGraphicsMaterial() { return reinterpret_cast<Material*>(gNoGraphicsMarker); }

Material* GetObjectMaterial(const char* name, int kind, bool collect, int plateIndex, uint8_t& skyFlag) {
    if (!gObjectMaterialLookup.resolve) return NoGraphicsMaterial();
    return gObjectMaterialLookup.resolve(name, kind, collect, plateIndex, skyFlag);
}
