// The matrix helpers the engine takes from the device's utility library: left-handed projections and the general
// 4 x 4 inverse. Matrices are row-major and used with row vectors (gfx_types.h); depth maps to 0 (near) .. 1 (far).
#pragma once

#include "platform/gfx/gfx_types.h"

namespace gfx {

// Perspective projection from a vertical field of view (radians) and width / height aspect.
void MatrixPerspectiveFovLH(Matrix& out, float fovY, float aspect, float zNear, float zFar);
// Orthographic projection of a view volume width x height centred on the view axis.
void MatrixOrthoLH(Matrix& out, float width, float height, float zNear, float zFar);
// out = the inverse of m; false, with out unchanged, when m is singular (or not finite). out may be m.
bool MatrixInverse(Matrix& out, const Matrix& m);

}  // namespace gfx
