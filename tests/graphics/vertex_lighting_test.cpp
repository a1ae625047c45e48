// The fixed-point vertex lighting routines against the lighting formulas evaluated here in floating point: ambient
// gradient by half-Lambert, sun, the wheels' specular term and the tubes' two highlights, with the unlit flag, the
// over-bright shift and the thresholds of each term. The fixed-point results may lose at most one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/colours.h"

namespace {

struct Vec {
    double x, y, z;
};

Vec Unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

// A direction as the engine holds it (16.16), and the same value back as the reference sees it.
void Fixed(const Vec& v, int32_t out[3]) {
    out[0] = int32_t(std::lround(v.x * 65536));
    out[1] = int32_t(std::lround(v.y * 65536));
    out[2] = int32_t(std::lround(v.z * 65536));
}

double Dot(const int32_t a[3], const int32_t b[3]) {
    return (double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]) / 65536.0 / 65536.0;
}

// The scene of the cases: directions spread over the sphere, colours in the units the camera gives them.
struct Scene {
    Vec ambient = Unit(0.2, -0.3, 1.0);
    Vec sun = Unit(0.6, 0.3, 0.75);
    Vec worldSun = Unit(-0.4, 0.5, 0.77);
    Vec highlight[2] = {Unit(0.1, 0.8, 0.6), Unit(-0.7, 0.1, 0.7)};
    int32_t sunColour[3] = {150, 120, 90};
    int32_t highlightColour[3] = {300, 200, 100};
    int32_t base[3] = {40, 50, 60};
    int32_t slope[3] = {60, 40, 20};

    void Install() const {
        gLighting = LightingEnvironment{};
        Fixed(ambient, gLighting.ambientDirection);
        Fixed(sun, gLighting.sunDirection);
        Fixed(worldSun, gLighting.worldSunDirection);
        Fixed(highlight[0], gLighting.highlightDirection[0]);
        Fixed(highlight[1], gLighting.highlightDirection[1]);
        for (int k = 0; k < 3; ++k) {
            gLighting.sunColour[k] = sunColour[k];
            gLighting.highlightColour[k] = highlightColour[k];
            gLighting.ambientBase[k] = base[k];
            gLighting.ambientSlope[k] = slope[k];  // per unit of h, in the units of the base
        }
    }
};

enum Routine { Vertex, Normal, Flagged, Diffuse, Specular, Highlight };
const char* const RoutineNames[] = {"LightVertex", "LightNormal", "LightNormalFlagged", "LightNormalDiffuse",
                                    "LightNormalSpecular", "LightNormalHighlight"};

uint32_t Engine(Routine r, const int32_t n[3], ColourRecord c, int extraShift) {
    switch (r) {
        case Vertex: return LightVertex(n, c, extraShift);
        case Normal: return LightNormal(n, c);
        case Flagged: return LightNormalFlagged(n, c);
        case Diffuse: return LightNormalDiffuse(n, c);
        case Specular: return LightNormalSpecular(n, c);
        case Highlight: return LightNormalHighlight(n);
    }
    return 0;
}

// The formulas, in reals; each channel as an unclamped real before the final floor and clamp. The fixed-point
// routines shift every 16.16 product right by 16, which may lose up to one unit per term of the light sum before
// it is multiplied by the colour: tol is that loss carried through the colour and the final shift, plus one.
void Reference(Routine r, const int32_t n[3], ColourRecord c, int extraShift, int overBright, double out[3],
               double tol[3]) {
    const LightingEnvironment& L = gLighting;
    const uint8_t colour[3] = {c.r, c.g, c.b};
    if ((r == Vertex || r == Flagged) && (c.flag & 1)) {
        for (int k = 0; k < 3; ++k) out[k] = colour[k], tol[k] = 0;
        return;
    }
    if (r == Highlight) {
        const double e = Dot(n, L.highlightDirection[0]), f = Dot(n, L.highlightDirection[1]);
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            if (e >= 0.5) sum += std::pow(e, 4) * 64 * L.sunColour[k];
            if (f > 0.5) sum += std::pow(f, 4) * 128 * L.highlightColour[k];
            out[k] = sum / (overBright ? 512 : 256);
            tol[k] = 1 + 2.0 / (overBright ? 512 : 256);
        }
        return;
    }
    const double h = r == Flagged ? (n[2] / 65536.0 + 1) / 2 : (Dot(n, L.ambientDirection) + 1) / 2;
    const double s = Dot(n, r == Flagged ? L.worldSunDirection : L.sunDirection);
    const double t = Dot(n, L.highlightDirection[0]);
    for (int k = 0; k < 3; ++k) {
        double a = L.ambientBase[k] + h * L.ambientSlope[k];
        if (s > 0) a += s * L.sunColour[k];
        if (r == Specular && t > 0) a += t * t * 32 * L.sunColour[k];
        double scale = 0;
        switch (r) {
            case Vertex: scale = 1 / std::ldexp(1.0, 8 + extraShift + overBright); break;
            case Normal: case Flagged: scale = overBright ? 1.0 / 512 : 1.0 / 256; break;
            case Diffuse: scale = 1.0 / 256; break;
            case Specular: scale = 3.0 / 1024; break;
            default: break;
        }
        out[k] = a * colour[k] * scale;
        tol[k] = 1 + 3 * colour[k] * scale;
    }
}

void ExpectNear(uint32_t got, const double want[3], const double tol[3], const std::string& what) {
    EXPECT_EQ(got >> 24, 0xFFu) << what;
    for (int k = 0; k < 3; ++k) {
        const int g = int((got >> (16 - 8 * k)) & 255);
        const double w = std::clamp(std::floor(want[k]), 0.0, 255.0);
        EXPECT_NEAR(g, w, tol[k]) << what << " channel " << k << " (unclamped " << want[k] << ")";
    }
}

class VertexLighting : public ::testing::Test {
protected:
    void TearDown() override {
        gLighting = LightingEnvironment{};
        gOverBright = 1;
    }
};

TEST_F(VertexLighting, EveryRoutineFollowsItsFormulaOverNormalsColoursAndOverBright) {
    const Scene scene;
    scene.Install();
    const Vec normals[] = {Unit(0, 0, 1),     Unit(0, 0, -1),     Unit(0.6, 0.3, 0.75), Unit(-0.6, -0.3, -0.75),
                           Unit(0.1, 0.8, 0.6), Unit(-0.7, 0.1, 0.7), Unit(1, 0, 0),        Unit(0.3, -0.9, 0.2),
                           Unit(0.5, 0.5, -0.1)};
    const ColourRecord colours[] = {{255, 255, 255, 0}, {200, 100, 50, 0}, {30, 160, 220, 0}, {0, 0, 0, 0}};
    for (int overBright : {0, 1}) {
        gOverBright = overBright;
        for (int r = Vertex; r <= Highlight; ++r)
            for (const Vec& v : normals)
                for (const ColourRecord& c : colours)
                    for (int extra : {0, 1}) {
                        if (extra && r != Vertex) continue;
                        int32_t n[3];
                        Fixed(v, n);
                        double want[3], tol[3];
                        Reference(Routine(r), n, c, extra, overBright, want, tol);
                        ExpectNear(Engine(Routine(r), n, c, extra), want, tol,
                                   std::string(RoutineNames[r]) + " normal (" + std::to_string(v.x) + ", " +
                                       std::to_string(v.y) + ", " + std::to_string(v.z) + ") colour " +
                                       std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                                       " over-bright " + std::to_string(overBright) + " extra " +
                                       std::to_string(extra));
                    }
    }
}

TEST_F(VertexLighting, TheUnlitFlagKeepsTheColourOnlyWhereTheRoutineTestsIt) {
    const Scene scene;
    scene.Install();
    int32_t n[3];
    Fixed(Unit(0.6, 0.3, 0.75), n);
    const ColourRecord unlit{90, 80, 70, 1};
    EXPECT_EQ(LightVertex(n, unlit, 0), 0xFF5A5046u);
    EXPECT_EQ(LightNormalFlagged(n, unlit), 0xFF5A5046u);
    // LightNormal has no such test: the flagged colour is lit like any other.
    double want[3], tol[3];
    Reference(Normal, n, unlit, 0, gOverBright, want, tol);
    ExpectNear(LightNormal(n, unlit), want, tol, "LightNormal with the flag");
    EXPECT_NE(LightNormal(n, unlit), 0xFF5A5046u);
}

TEST_F(VertexLighting, TermThresholds) {
    gOverBright = 0;
    gLighting = LightingEnvironment{};
    const int32_t x[3] = {65536, 0, 0};
    // A highlight direction at exactly 60 degrees from the normal: the dot product is exactly one half.
    const int32_t sixty[3] = {32768, 56756, 0};
    for (int k = 0; k < 3; ++k) {
        gLighting.sunColour[k] = 2000;
        gLighting.highlightColour[k] = 2000;
        gLighting.highlightDirection[0][k] = sixty[k];
        gLighting.highlightDirection[1][k] = sixty[k];
    }
    // The first highlight counts from one half on (0.5^4 x 64 x 2000 >> 8 = 31), the second only above it.
    EXPECT_EQ(LightNormalHighlight(x), 0xFF1F1F1Fu);
    // A sun exactly side-on (s = 0) and one from behind add nothing: the ambient base alone remains.
    for (int k = 0; k < 3; ++k) gLighting.ambientBase[k] = 100;
    const ColourRecord grey{128, 128, 128, 0};
    for (const int32_t sunX : {0, -65536}) {
        gLighting.sunDirection[0] = sunX;
        gLighting.sunDirection[2] = sunX == 0 ? 65536 : 0;
        gLighting.sunColour[0] = gLighting.sunColour[1] = gLighting.sunColour[2] = 500;
        EXPECT_EQ(LightVertex(x, grey, 0), 0xFF323232u) << sunX;  // 100 x 128 >> 8 = 50
    }
    // The specular term needs a positive dot with the first highlight; from behind it adds nothing.
    const int32_t minusX[3] = {-65536, 0, 0};
    gLighting.sunDirection[0] = 0;
    gLighting.sunDirection[2] = 65536;  // side-on to both normals below
    gLighting.sunColour[0] = gLighting.sunColour[1] = gLighting.sunColour[2] = 10;
    EXPECT_EQ(LightNormalSpecular(minusX, grey), 0xFF252525u);  // 100 x 128 x 3 >> 10 = 37
    // Bright light saturates at 255 instead of wrapping.
    gLighting.sunColour[0] = gLighting.sunColour[1] = gLighting.sunColour[2] = 1000;
    EXPECT_EQ(LightNormalSpecular(x, ColourRecord{255, 255, 255, 0}), 0xFFFFFFFFu);
}

}  // namespace
