// The view volume of the current projection and viewport, for culling bounding spheres before they are drawn.
#pragma once

// 256 when the view-space sphere (m) is outside the view, else 15.
int CullSphere(const float centre[3], float radius);
