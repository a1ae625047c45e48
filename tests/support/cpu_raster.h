// A small CPU rasteriser for picture tests: perspective triangles with near-plane clipping, a depth buffer and
// perspective-correct colour, sampled at integer pixel centres. It shares no code with the engine it checks.
#pragma once

#include <cstdint>
#include <vector>

namespace cpuraster {

struct Vertex {
    double p[3];       // world, m
    double colour[3];  // 0..255
};

struct Camera {
    double eye[3] = {};
    double heading = 0, pitch = 0;  // travel (-sin h, cos h); pitch up positive
    double zoom = 1, nearZ = 0.5, farZ = 2000;
    int width = 64, height = 64;
};

// The camera of a view record with the engine's field names (position, heading, pitch, zoom, nearZ, farZ); a
// template, so that the rasteriser includes nothing of the engine.
template <class View>
Camera CameraOf(const View& v, int width, int height) {
    Camera cam;
    for (int k = 0; k < 3; ++k) cam.eye[k] = v.position[k];
    cam.heading = v.heading, cam.pitch = v.pitch, cam.zoom = v.zoom, cam.nearZ = v.nearZ, cam.farZ = v.farZ;
    cam.width = width, cam.height = height;
    return cam;
}

class Raster {
public:
    Raster(const Camera& camera, uint32_t clear);
    // Front faces are counter-clockwise seen from the side their normal points to; back faces are skipped.
    void Triangle(const Vertex& a, const Vertex& b, const Vertex& c);
    const std::vector<uint32_t>& Pixels() const { return pixels_; }

private:
    struct ViewVertex {
        double v[3];
        double colour[3];
    };
    void Clipped(const ViewVertex* in, int n);
    Camera cam_;
    double axes_[3][3];
    std::vector<uint32_t> pixels_;
    std::vector<double> depth_;
};

// Share of pixels whose channels all lie within `tolerance` of the other picture's.
double MatchingShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance);
void SavePng(const char* path, const std::vector<uint32_t>& argb, int width, int height);

}  // namespace cpuraster
