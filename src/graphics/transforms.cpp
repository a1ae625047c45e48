// Transforms.
#include "graphics/transforms.h"

#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "platform/gfx/matrix_maths.h"

// Stores each transform in gTransforms before passing it to the device, so the copies stay current
// without one. The world setters also refresh worldInverse, which a direct write to world would
// leave stale. SetProjection reads the current viewport, so it must run again when the viewport's
// shape changes.
TransformState gTransforms;

void SetProjection(float zoom, float nearZ, float farZ, float shiftX, float shiftY) {
    gTransforms.zoom = zoom;
    gTransforms.nearZ = nearZ;
    gTransforms.farZ = farZ;
    gfx::Matrix& p = gTransforms.projection;
    gfx::MatrixPerspectiveFovLH(p, 1.0f, 1.0f, nearZ, farZ);
    const gfx::Viewport& vp = CurrentViewport();
    const float aspect = vp.height != 0 ? float(vp.width) / float(vp.height) : 1.0f;
    // These replace the builder's scale terms: zoom 2 in an 800 x 600 viewport gives 1.0 across
    // and 1.333 down.
    p.m[0][0] = 2.0f / zoom;
    p.m[1][1] = 2.0f * aspect / zoom;
    p.m[2][0] = shiftX;
    p.m[2][1] = shiftY;
    if (Dev()) Dev()->SetTransform(gfx::TransformProjection, p);
}

void SetWorldTransform(const gfx::Matrix& m) {
    gTransforms.world = m;
    gfx::MatrixInverse(gTransforms.worldInverse, m);
    if (Dev()) Dev()->SetTransform(gfx::TransformWorld, m);
}

void ResetWorldTransform() {
    gTransforms.world = gfx::Matrix{};
    gTransforms.worldInverse = gfx::Matrix{};
    if (Dev()) Dev()->SetTransform(gfx::TransformWorld, gTransforms.world);
}

void SetViewTransform(const gfx::Matrix& m) {
    gTransforms.view = m;
    if (Dev()) Dev()->SetTransform(gfx::TransformView, m);
}

void ResetViewTransform() {
    gTransforms.view = gfx::Matrix{};
    if (Dev()) Dev()->SetTransform(gfx::TransformView, gTransforms.view);
}
