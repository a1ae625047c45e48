#include "graphics/shadow_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int SubBits = 8;  // corners snap to 1/256 of a pixel, as a rasteriser's fixed point does
constexpr float MinW = 1e-6f;

struct ClipCorner {
    float c[4];  // x, y, z, w
};

// Sides are clipped at twice the target's reach: the cut leaves an edge of its own, which must not fall on the
// target's outermost samples, where the device (clipping wider still) has none.
constexpr float GuardBand = 2.0f;

// Keeps the part of the polygon where w >= MinW (axis < 0), or where sign x coordinate `axis` <= GuardBand w.
int ClipPolygon(const ClipCorner* in, int n, ClipCorner* out, int axis, float sign) {
    auto distance = [axis, sign](const ClipCorner& p) {
        return axis < 0 ? p.c[3] - MinW : GuardBand * p.c[3] + sign * p.c[axis];
    };
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipCorner& a = in[i];
        const ClipCorner& b = in[(i + 1) % n];
        const float da = distance(a), db = distance(b);
        if (da >= 0) out[m++] = a;
        if ((da >= 0) != (db >= 0)) {
            const float t = da / (da - db);
            ClipCorner p;
            for (int k = 0; k < 4; ++k) p.c[k] = a.c[k] + t * (b.c[k] - a.c[k]);
            out[m++] = p;
        }
    }
    return m;
}

}  // namespace

void SilhouetteGrid::Clear(int newSide) {
    newSide = std::max(newSide, 0);
    if (newSide != side || covered.size() != size_t(side) * size_t(side)) {
        side = newSide;
        covered.assign(size_t(side) * size_t(side), 0);
    } else {
        // Only what the last fill reached holds marks.
        for (int y = y0; y < y1; ++y)
            std::memset(covered.data() + size_t(y) * size_t(side) + size_t(x0), 0, size_t(x1 - x0));
    }
    x0 = y0 = x1 = y1 = 0;
}

void SilhouetteGrid::Fill(const float* triangles, uint32_t count, const gfx::Matrix& m) {
    if (side <= 0 || !triangles) return;
    const float half = 0.5f * float(side);
    for (uint32_t t = 0; t < count; ++t) {
        // At most three corners gain one each from the five planes.
        ClipCorner a[8], b[8];
        for (int k = 0; k < 3; ++k) {
            const float* p = triangles + size_t(t) * 9 + size_t(k) * 3;
            for (int j = 0; j < 4; ++j) a[k].c[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
        }
        int n = 3;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k)
            inside = a[k].c[3] >= MinW && std::fabs(a[k].c[0]) <= GuardBand * a[k].c[3] &&
                     std::fabs(a[k].c[1]) <= GuardBand * a[k].c[3];
        if (!inside) {
            n = ClipPolygon(a, n, b, -1, 0);
            n = ClipPolygon(b, n, a, 0, 1);
            n = ClipPolygon(a, n, b, 0, -1);
            n = ClipPolygon(b, n, a, 1, 1);
            n = ClipPolygon(a, n, b, 1, -1);
            for (int k = 0; k < n; ++k) a[k] = b[k];
        }
        if (n < 3) continue;
        float x[8], y[8];
        for (int k = 0; k < n; ++k) {
            const float w = a[k].c[3];
            x[k] = (a[k].c[0] / w + 1.0f) * half;
            y[k] = (1.0f - a[k].c[1] / w) * half;
        }
        for (int k = 1; k + 1 < n; ++k) {
            const float fx[3] = {x[0], x[k], x[k + 1]}, fy[3] = {y[0], y[k], y[k + 1]};
            FillTriangle(fx, fy);
        }
    }
}

void SilhouetteGrid::FillTriangle(const float xf[3], const float yf[3]) {
    // Pixel (i, j) is covered when the point (i, j) lies inside: the device's pixel centres fall on integers here.
    int64_t x[3], y[3];
    // Within the guard band the corners lie less than a target's side outside it: the products below fit.
    const float scale = float(1 << SubBits);
    const float low = -float(side) * scale, high = 2.0f * float(side) * scale;
    for (int k = 0; k < 3; ++k) {
        x[k] = int64_t(std::lround(std::clamp(xf[k] * scale, low, high)));
        y[k] = int64_t(std::lround(std::clamp(yf[k] * scale, low, high)));
    }
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return;
    if (area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    constexpr int64_t one = int64_t(1) << SubBits;
    auto floorDiv = [](int64_t v) { return v >= 0 ? v / one : -((-v + one - 1) / one); };
    const int left = int(std::max<int64_t>(0, floorDiv(std::min({x[0], x[1], x[2]}))));
    const int top = int(std::max<int64_t>(0, floorDiv(std::min({y[0], y[1], y[2]}))));
    const int right = int(std::min<int64_t>(side - 1, floorDiv(std::max({x[0], x[1], x[2]}))));
    const int bottom = int(std::min<int64_t>(side - 1, floorDiv(std::max({y[0], y[1], y[2]}))));
    if (left > right || top > bottom) return;
    if (x0 >= x1) {
        x0 = left, y0 = top, x1 = right + 1, y1 = bottom + 1;
    } else {
        x0 = std::min(x0, left), y0 = std::min(y0, top);
        x1 = std::max(x1, right + 1), y1 = std::max(y1, bottom + 1);
    }
    // Edge k runs from corner k to corner k + 1, the inside on its left (rows counted downwards). A point on an
    // edge counts for left edges and for level edges with the inside above them, as the device fills its render
    // targets (their rows run from the top, the window's from the bottom).
    int64_t ex[3], ey[3], bias[3];
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        ex[k] = x[n] - x[k];
        ey[k] = y[n] - y[k];
        const bool counts = ey[k] < 0 || (ey[k] == 0 && ex[k] < 0);
        bias[k] = counts ? 0 : -1;
    }
    for (int j = top; j <= bottom; ++j) {
        const int64_t py = int64_t(j) << SubBits;
        uint8_t* row = covered.data() + size_t(j) * size_t(side);
        for (int i = left; i <= right; ++i) {
            const int64_t px = int64_t(i) << SubBits;
            bool in = true;
            for (int k = 0; k < 3 && in; ++k) in = ex[k] * (py - y[k]) - ey[k] * (px - x[k]) + bias[k] >= 0;
            if (in) row[i] = 1;
        }
    }
}

void ReduceSilhouette(const SilhouetteGrid& grid, int factor, uint32_t colour, std::vector<uint32_t>& out) {
    out.clear();
    if (factor <= 0 || grid.side <= 0 || grid.side % factor != 0) return;
    const int n = grid.side / factor, samples = factor * factor;
    out.assign(size_t(n) * size_t(n), 0xFFFFFFFFu);
    const int channel[3] = {int((colour >> 16) & 255), int((colour >> 8) & 255), int(colour & 255)};
    // Blocks outside what the fill reached stay white.
    const int bx0 = grid.x0 / factor, by0 = grid.y0 / factor;
    const int bx1 = std::min(n, (grid.x1 + factor - 1) / factor), by1 = std::min(n, (grid.y1 + factor - 1) / factor);
    for (int ty = by0; ty < by1; ++ty)
        for (int tx = bx0; tx < bx1; ++tx) {
            int k = 0;
            for (int y = 0; y < factor; ++y) {
                const uint8_t* row =
                    grid.covered.data() + size_t(ty * factor + y) * size_t(grid.side) + size_t(tx * factor);
                for (int x = 0; x < factor; ++x) k += row[x];
            }
            if (k == 0) continue;
            uint32_t p = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const int sum = k * channel[c] + (samples - k) * 255;
                p |= uint32_t((sum + samples / 2) / samples) << (16 - 8 * c);
            }
            out[size_t(ty) * size_t(n) + size_t(tx)] = p;
        }
}
