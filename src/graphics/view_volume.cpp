// Sphere culling against the frustum of the current projection and viewport.
#include "graphics/view_volume.h"

#include <cmath>

#include "graphics/immediate_batches.h"
#include "graphics/transforms.h"

int CullSphere(const float c[3], float r) {
    const TransformState& t = gTransforms;
    if (c[2] + r < t.nearZ || c[2] - r > t.farZ) return 256;
    // Side planes of the frustum: |x| <= z zoom / 2 and |y| <= z zoom / (2 aspect), widened by r.
    const gfx::Viewport& vp = CurrentViewport();
    const float aspect = vp.height ? float(vp.width) / float(vp.height) : 1.0f;
    const float hx = t.zoom / 2, hy = t.zoom / (2 * aspect);
    const float nx = 1.0f / std::sqrt(1 + hx * hx), ny = 1.0f / std::sqrt(1 + hy * hy);
    if ((c[0] - hx * c[2]) * nx > r || (-c[0] - hx * c[2]) * nx > r) return 256;
    if ((c[1] - hy * c[2]) * ny > r || (-c[1] - hy * c[2]) * ny > r) return 256;
    return 15;
}
