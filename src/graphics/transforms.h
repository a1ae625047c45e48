// The engine's copies of the world, view and projection transforms, sent to the device whenever they change.
#pragma once

#include "platform/gfx/gfx_types.h"

struct TransformState {
    gfx::Matrix world, worldInverse, view, projection;
    float zoom = 1.0f, nearZ = 0.0f, farZ = 1.0f;
};
extern TransformState gTransforms;

void SetProjection(float zoom, float nearZ, float farZ, float shiftX, float shiftY);
void SetWorldTransform(const gfx::Matrix& m);
void ResetWorldTransform();
void SetViewTransform(const gfx::Matrix& m);
void ResetViewTransform();
