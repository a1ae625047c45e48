// Shadow silhouettes filled on our side: triangles in clip space marked into a square grid of samples as the
// device would fill them into a render target of that side (pixel centres at integers, its rule for edges), and
// the grid reduced to a tile by averaging square blocks. A tile made this way is uploaded rather than drawn, so
// the shadow pass binds no render target: the software rasteriser paid for every target switch in a frame with a
// flush of everything drawn so far.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

struct SilhouetteGrid {
    int side = 0;
    std::vector<uint8_t> covered;  // side x side, rows from the top
    // The samples any triangle's box reached since the last clear: [x0, x1) x [y0, y1), empty when x0 >= x1.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    void Clear(int newSide);
    // The triangles (9 floats each, mesh space) placed by `toClip` (mesh to clip space, row vectors): the parts
    // in front (w > 0) and inside the target (|x| <= w, |y| <= w) are marked, clip y up to row 0.
    void Fill(const float* triangles, uint32_t count, const gfx::Matrix& toClip);
    // One triangle in target pixels (y down); the samples outside the grid are left out.
    void FillTriangle(const float x[3], const float y[3]);
};

// The grid reduced by `factor` in each direction into `out` (side / factor squared, 0xAARRGGBB): each texel the
// mean of its block, `colour` (0xRRGGBB) where covered and white elsewhere, rounded to the nearest level.
void ReduceSilhouette(const SilhouetteGrid& grid, int factor, uint32_t colour, std::vector<uint32_t>& out);
