// Operations that change an object model in place before geometry is built from it. Mirroring, flipping and
// the build offsets are their own inverse: callers apply them before a build and again after it.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "graphics/object_model.h"

// Dial textures by number 1 to 6; 4 to 6 are the dial faces of our own car families.
constexpr const char* DialTextureNames[6] = {"s_clock",         "s_clock_white", "s_clock_formula",
                                             "s_clock_classic", "s_clock_sport", "s_clock_rally"};

void MirrorObjectModel(ObjectModel& model);                          // the model and its children, in x
void MirrorTextureMapping(TextureMapping& mapping, const ObjectModel& model);
void FlipObjectModelSurfaces(ObjectModel& model);                    // side-dependent triangles change sides

// Turns a model holding one sector into N sectors around the x axis. One model at a time; false (model
// unchanged) when N is below 1, N x points exceeds MaxModelPoints or another model is replicated.
bool ReplicateObjectModel(ObjectModel& model, int copies);
void RestoreObjectModel(ObjectModel& model, int copies);  // puts the saved sector back
void ResetReplicationSlot();                              // frees a saved sector (tests, shut-down)

void SetClockTexture(ObjectModel& model, int dial);  // dial 1 to 6; other numbers do nothing
void ReplaceClockTexture(ObjectModel& model, const char* name);
void SetObjectModelColours(ObjectModel& model, uint32_t colour);  // red, green, blue, flags from low byte up
void SetObjectModelBuildFlags(ObjectModel& model, bool on);
// Bounding sphere of the points the triangles use (twins included): box centre, half the box diagonal.
void ComputeObjectModelBounds(const ObjectModel& model, FixedVec3& centre, int32_t& radius);
// Resolves the Material of every surface that the selected parts use; other surfaces get none.
void PrepareObjectModelMaterials(ObjectModel& model, bool plainMode, bool carMode, int materialIndex,
                                 uint32_t partMask);
