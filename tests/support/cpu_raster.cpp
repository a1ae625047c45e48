// The CPU rasteriser of the picture tests.
#include "support/cpu_raster.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cpuraster {

// Every pixel starts at the clear colour and at a depth of 1e30, so the first surface drawn there
// passes the depth test.
Raster::Raster(const Camera& camera, uint32_t clear)
    : cam_(camera), pixels_(size_t(camera.width) * camera.height, clear),
      depth_(size_t(camera.width) * camera.height, 1e30) {
    const double ch = std::cos(cam_.heading), sh = std::sin(cam_.heading);
    const double cp = std::cos(cam_.pitch), sp = std::sin(cam_.pitch);
    // At zero heading and pitch, forward is (0, 1, 0), right is (1, 0, 0) and up, their cross
    // product, is (0, 0, 1). Right has no z part, so the camera never rolls.
    const double f[3] = {-sh * cp, ch * cp, sp}, r[3] = {ch, sh, 0};
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    for (int k = 0; k < 3; ++k) {
        axes_[0][k] = r[k];
        axes_[1][k] = u[k];
        axes_[2][k] = f[k];
    }
}

// Drops back faces, moves the corners into camera space, cuts off what lies nearer than nearZ and
// hands the rest to Clipped as one or two triangles.
void Raster::Triangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    // Back faces: the normal points away from the eye.
    const Vertex* t[3] = {&a, &b, &c};
    double e1[3], e2[3], toEye[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = b.p[k] - a.p[k];
        e2[k] = c.p[k] - a.p[k];
        toEye[k] = cam_.eye[k] - a.p[k];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // Zero is dropped too: a triangle seen edge-on, or one with no area, has nothing to draw.
    if (n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2] <= 0) return;
    ViewVertex v[3];
    for (int i = 0; i < 3; ++i) {
        double d[3];
        for (int k = 0; k < 3; ++k) d[k] = t[i]->p[k] - cam_.eye[k];
        // Coordinates along right, up and forward. The third is the distance along the viewing
        // direction, which the clipping and the depth buffer use.
        for (int j = 0; j < 3; ++j) v[i].v[j] = d[0] * axes_[j][0] + d[1] * axes_[j][1] + d[2] * axes_[j][2];
        for (int k = 0; k < 3; ++k) v[i].colour[k] = t[i]->colour[k];
    }
    // Clip against the near plane (a polygon of up to four corners).
    ViewVertex out[4];
    int m = 0;
    // Walks the edges in order, keeping each corner in front of the plane and adding a point
    // wherever an edge crosses it. One corner in front gives three points, two give four, and none
    // gives none, so the loop below draws nothing.
    for (int i = 0; i < 3; ++i) {
        const ViewVertex& p = v[i];
        const ViewVertex& q = v[(i + 1) % 3];
        const bool pin = p.v[2] >= cam_.nearZ, qin = q.v[2] >= cam_.nearZ;
        if (pin) out[m++] = p;
        if (pin != qin) {
            // The ends lie on different sides, so the divisor is not zero. With nearZ 0.5 and
            // depths 0.25 and 1.25, s is 0.25.
            const double s = (cam_.nearZ - p.v[2]) / (q.v[2] - p.v[2]);
            ViewVertex x;
            for (int k = 0; k < 3; ++k) {
                x.v[k] = p.v[k] + s * (q.v[k] - p.v[k]);
                x.colour[k] = p.colour[k] + s * (q.colour[k] - p.colour[k]);
            }
            out[m++] = x;
        }
    }
    for (int i = 1; i + 1 < m; ++i) {
        const ViewVertex fan[3] = {out[0], out[i], out[i + 1]};
        Clipped(fan, 3);
    }
}

// Expects three corners already clipped, so that 1 / z stays finite as long as nearZ is positive.
void Raster::Clipped(const ViewVertex* in, int) {
    const double W = cam_.width, H = cam_.height, aspect = W / H;
    double sx[3], sy[3], iz[3];
    for (int i = 0; i < 3; ++i) {
        const double z = in[i].v[2];
        // The view is z * zoom wide at depth z: with zoom 1 and z = 10 the picture's edges lie 5 m
        // to either side, where nx is -1 and 1. The height is the width divided by the aspect
        // ratio.
        const double nx = in[i].v[0] / (z * cam_.zoom / 2), ny = in[i].v[1] / (z * cam_.zoom / (2 * aspect));
        sx[i] = (nx + 1) / 2 * W;
        // Flipped, because row 0 is the top of the picture.
        sy[i] = (1 - ny) / 2 * H;
        iz[i] = 1 / z;
    }
    const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    // The weights below divide by this area.
    if (std::fabs(area) < 1e-12) return;
    const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
    const int x1 = std::min(cam_.width - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
    const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
    const int y1 = std::min(cam_.height - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Pixel centres at integer coordinates.
            const double px = x, py = y;
            // Dividing by the signed area makes all three weights positive inside the triangle,
            // whichever way it winds on the screen.
            const double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
            const double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
            const double w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            // Across the screen 1 / z changes linearly, and z does not. Halfway between depths 1
            // and 3, inv is 2/3 and z is 1.5, not 2.
            const double inv = w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
            const double z = 1 / inv;
            if (z > cam_.farZ) continue;
            double& d = depth_[size_t(y) * cam_.width + x];
            // At equal depth the triangle drawn first stays, which also settles pixels on an edge
            // two triangles share.
            if (z >= d) continue;
            d = z;
            int c[3];
            for (int k = 0; k < 3; ++k) {
                // Colour over z is interpolated and then divided by inv. Halfway between colour 0
                // at depth 1 and 240 at depth 3 this gives 60, not 120.
                const double v = (w0 * in[0].colour[k] * iz[0] + w1 * in[1].colour[k] * iz[1] +
                                  w2 * in[2].colour[k] * iz[2]) / inv;
                c[k] = std::clamp(int(std::lround(v)), 0, 255);
            }
            pixels_[size_t(y) * cam_.width + x] = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
        }
}

// Pictures of different sizes, or empty ones, score 0, so they cannot pass for a match.
double MatchingShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    if (a.size() != b.size() || a.empty()) return 0;
    size_t good = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        bool ok = true;
        // The shifts 0, 8 and 16 cover blue, green and red; alpha is not compared.
        for (int s = 0; s < 24; s += 8) ok = ok && std::abs(int((a[i] >> s) & 255) - int((b[i] >> s) & 255)) <= tolerance;
        good += ok;
    }
    return double(good) / double(a.size());
}

// Drops alpha and writes the bytes in the order red, green, blue. argb must hold width * height
// pixels, row by row from the top.
void SavePng(const char* path, const std::vector<uint32_t>& argb, int width, int height) {
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    stbi_write_png(path, width, height, 3, rgb.data(), width * 3);
}

}  // namespace cpuraster
