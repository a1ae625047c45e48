// Models of the built-in object kinds, put together from a few convex solids and flat shapes in metres
// (x across, y forward, z up; boards face -y, towards a driver coming up the y axis).
#include "object_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/system/files.h"
#include "world/object_type.h"
#include "world/world_writer.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr float ChalkHeight = 640.0f / 65536.0f;  // where a flattened marking lies
constexpr int32_t NearDistance = 60 << 16;        // the detailed level to 60 m, the hull level beyond
constexpr int32_t FarDistance = 1000 << 16;

struct V3 {
    float x, y, z;
};
struct V2 {
    float a, b;  // the two axes of an outline or a profile
};
using Outline = std::vector<V2>;

V3 Sub(V3 p, V3 q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
V3 Cross(V3 p, V3 q) { return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x}; }
float Dot(V3 p, V3 q) { return p.x * q.x + p.y * q.y + p.z * q.z; }
int32_t Fixed(float metres) { return static_cast<int32_t>(std::lround(double(metres) * 65536.0)); }

// One group per colour, every one drawn plain.
enum Colour : uint8_t { Red, Blue, Green, Orange, White, Yellow, Black, Grey, Concrete, Straw, Steel, Dark, Colours };
struct ColourRow {
    const char* name;
    uint8_t red, green, blue;
};
constexpr ColourRow ColourTable[Colours] = {
    {"red", 210, 40, 30},     {"blue", 30, 70, 190},      {"green", 40, 150, 60},  {"orange", 240, 120, 20},
    {"white", 235, 235, 235}, {"yellow", 235, 200, 30},   {"black", 25, 25, 25},   {"grey", 120, 120, 120},
    {"concrete", 170, 168, 160}, {"straw", 210, 180, 90}, {"steel", 175, 180, 185}, {"dark", 60, 60, 60},
};

// Adds faces to one level of a model. Every face is turned to face away from a point inside its solid (or below
// or behind a flat shape), so outlines and profiles may be given in either order.
class Shapes {
public:
    Shapes(ObjectModel& model, int8_t level) : model_(model), level_(level) {}

    uint16_t Point(V3 p) {
        model_.points.push_back(ObjectPoint{0, 0, Fixed(p.x), Fixed(p.y), Fixed(p.z)});
        return static_cast<uint16_t>(model_.points.size() - 1);
    }

    void Triangle(uint16_t a, uint16_t b, uint16_t c, V3 inside, Colour colour) {
        V3 n = Cross(Sub(At(b), At(a)), Sub(At(c), At(a)));
        if (Dot(n, n) < 1e-12f) return;
        if (Dot(n, Sub(At(a), inside)) < 0) std::swap(b, c);
        model_.triangles.push_back(ObjectTriangle{0, 0, colour, 0, level_, 0, {a, b, c}});
    }

    // A convex ring of points as a fan.
    void Face(const std::vector<uint16_t>& ring, V3 inside, Colour colour) {
        for (size_t k = 1; k + 1 < ring.size(); ++k) Triangle(ring[0], ring[k], ring[k + 1], inside, colour);
    }

    // A convex outline in x, y standing from z0 to z1.
    void Upright(const Outline& outline, float z0, float z1, Colour colour) {
        Prism(outline, [&](V2 p, int end) { return V3{p.a, p.b, end ? z1 : z0}; }, colour);
    }
    // A convex profile in y, z running across from x0 to x1.
    void Across(const Outline& profile, float x0, float x1, Colour colour) {
        Prism(profile, [&](V2 p, int end) { return V3{end ? x1 : x0, p.a, p.b}; }, colour);
    }
    // A convex outline in x, z running forward from y0 to y1.
    void Along(const Outline& outline, float y0, float y1, Colour colour) {
        Prism(outline, [&](V2 p, int end) { return V3{p.a, end ? y1 : y0, p.b}; }, colour);
    }
    void Box(V3 lo, V3 hi, Colour colour) {
        Upright({{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}}, lo.z, hi.z, colour);
    }
    // n sides about the vertical through (x, y): radius r0 at z0, r1 at z1 (0 closes it in a point).
    void Frustum(int n, float x, float y, float r0, float r1, float z0, float z1, Colour colour) {
        std::vector<uint16_t> bottom, top;
        V3 inside{x, y, 0.5f * (z0 + z1)};
        for (int k = 0; k < n; ++k) {
            double angle = 2 * Pi * k / n;
            float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
            bottom.push_back(Point({x + r0 * c, y + r0 * s, z0}));
            if (r1 > 0) top.push_back(Point({x + r1 * c, y + r1 * s, z1}));
        }
        uint16_t apex = r1 > 0 ? 0 : Point({x, y, z1});
        for (int k = 0; k < n; ++k) {
            int next = (k + 1) % n;
            if (r1 > 0)
                Face({bottom[k], bottom[next], top[next], top[k]}, inside, colour);
            else
                Triangle(bottom[k], bottom[next], apex, inside, colour);
        }
        Face(bottom, inside, colour);
        if (r1 > 0) Face(top, inside, colour);
    }
    // A flat convex shape lying on the ground, facing up.
    void Flat(const Outline& outline, Colour colour) {
        std::vector<uint16_t> ring;
        for (V2 p : outline) ring.push_back(Point({p.a, p.b, ChalkHeight}));
        Face(ring, {0, 0, -1}, colour);
    }
    // A flat convex shape in x, z just in front of a board face at y, facing -y.
    void Facing(const Outline& outline, float y, Colour colour) {
        std::vector<uint16_t> ring;
        for (V2 p : outline) ring.push_back(Point({p.a, y, p.b}));
        Face(ring, {0, y + 1, 0}, colour);
    }

private:
    template <typename Place>
    void Prism(const Outline& outline, Place place, Colour colour) {
        std::vector<uint16_t> ends[2];
        V3 inside{0, 0, 0};
        for (int end = 0; end < 2; ++end)
            for (V2 p : outline) {
                ends[end].push_back(Point(place(p, end)));
                V3 q = place(p, end);
                inside = {inside.x + q.x, inside.y + q.y, inside.z + q.z};
            }
        float share = 1.0f / (2.0f * static_cast<float>(outline.size()));
        inside = {inside.x * share, inside.y * share, inside.z * share};
        size_t n = outline.size();
        for (size_t k = 0; k < n; ++k) {
            size_t next = (k + 1) % n;
            Face({ends[0][k], ends[0][next], ends[1][next], ends[1][k]}, inside, colour);
        }
        Face(ends[0], inside, colour);
        Face(ends[1], inside, colour);
    }

    V3 At(uint16_t i) const {
        const ObjectPoint& p = model_.points[i];
        return {p.x / 65536.0f, p.y / 65536.0f, p.z / 65536.0f};
    }

    ObjectModel& model_;
    int8_t level_;
};

Outline Rect(float a0, float b0, float a1, float b1) { return {{a0, b0}, {a1, b0}, {a1, b1}, {a0, b1}}; }

// Turns an outline about (a, b) = (0, 0) by the angle (radians) and moves it.
Outline Turned(const Outline& outline, double angle, float a, float b) {
    Outline out;
    float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    for (V2 p : outline) out.push_back({a + p.a * c - p.b * s, b + p.a * s + p.b * c});
    return out;
}

// An arrow of the given length and stroke along +a, centred on (0, 0): a shaft and a head.
std::vector<Outline> Arrow(float length, float stroke) {
    float head = 2.2f * stroke, half = 0.5f * length;
    return {Rect(-half, -0.5f * stroke, half - head, 0.5f * stroke),
            {{half - head, -1.6f * stroke}, {half, 0}, {half - head, 1.6f * stroke}}};
}

// A chevron pointing along +a (or -a for direction -1) centred on (a, b): two slanted strokes.
std::vector<Outline> Chevron(float direction, float a, float b, float size, float stroke) {
    float tip = a + direction * 0.4f * size, tail = a - direction * 0.4f * size, back = -direction * stroke;
    return {{{tip, b}, {tail, b + size}, {tail + back, b + size}, {tip + back, b}},
            {{tip, b}, {tail, b - size}, {tail + back, b - size}, {tip + back, b}}};
}

// Segments of a seven-segment digit of height h at (a, b) (its lower left corner).
std::vector<Outline> Digit(int digit, float a, float b, float h, float stroke) {
    static constexpr uint8_t Segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    float w = 0.55f * h, mid = b + 0.5f * h, top = b + h;
    const Outline all[7] = {
        Rect(a, top - stroke, a + w, top),       Rect(a + w - stroke, mid, a + w, top),
        Rect(a + w - stroke, b, a + w, mid),     Rect(a, b, a + w, b + stroke),
        Rect(a, b, a + stroke, mid),             Rect(a, mid, a + stroke, top),
        Rect(a, mid - 0.5f * stroke, a + w, mid + 0.5f * stroke),
    };
    std::vector<Outline> out;
    for (int s = 0; s < 7; ++s)
        if (Segments[digit] & (1 << s)) out.push_back(all[s]);
    return out;
}

void Add(std::vector<Outline>& to, const std::vector<Outline>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Chalk markings: flat white shapes in one level. Arrows point along +y (ahead) or turn to -x / +x.
void Chalk(Shapes& s, int index) {
    std::vector<Outline> parts;
    switch (index) {
        case 4: parts = {Rect(-2.0f, -0.08f, 2.0f, 0.08f)}; break;  // a line across
        case 5: parts = {Rect(-4.0f, -0.08f, 4.0f, 0.08f)}; break;
        case 6:
        case 7: {
            float length = index == 6 ? 3.0f : 5.0f;
            for (const Outline& o : Arrow(length, 0.2f)) parts.push_back(Turned(o, Pi / 2, 0, 0));
            break;
        }
        default: {
            // Left 8-10, right 11-13: up the lane, then round; the third turns off at 45 degrees.
            float side = index <= 10 ? -1.0f : 1.0f;
            int variant = (index - 8) % 3;
            float reach = variant == 1 ? 2.5f : 1.6f;
            double turn = variant == 2 ? Pi / 4 : 0.0;
            parts.push_back(Rect(-0.1f, -1.5f, 0.1f, 0.1f));
            for (const Outline& o : Arrow(reach, 0.2f)) {
                Outline moved;
                for (V2 p : o) moved.push_back({p.a + 0.5f * reach, p.b});
                double angle = side < 0 ? Pi - turn : turn;
                parts.push_back(Turned(moved, angle, 0, 0));
            }
            break;
        }
    }
    for (const Outline& o : parts) s.Flat(o, White);
}

// Cones: a dark base plate, the body with a white band; the pointer cones carry an arrow board on top.
void Cone(ObjectModel& m, float height, Colour colour, bool pointer) {
    Shapes detail(m, 0);
    detail.Box({-0.19f, -0.19f, 0}, {0.19f, 0.19f, 0.03f}, Dark);
    detail.Frustum(12, 0, 0, 0.15f, 0.025f, 0.03f, height, colour);
    auto radiusAt = [&](float z) { return 0.15f - 0.125f * (z - 0.03f) / (height - 0.03f); };
    float band = 0.5f * height, bandTop = 0.65f * height;  // the band stands just proud of the body
    detail.Frustum(12, 0, 0, radiusAt(band) + 0.004f, radiusAt(bandTop) + 0.004f, band, bandTop, White);
    if (pointer) {
        detail.Along(Rect(-0.25f, height - 0.1f, 0.25f, height + 0.08f), -0.01f, 0.01f, colour);
        for (const Outline& o : Arrow(0.4f, 0.05f))
            detail.Facing(Turned(o, 0, 0, height - 0.01f), -0.012f, White);
    }
    Shapes hull(m, 1);
    hull.Frustum(6, 0, 0, 0.19f, 0.03f, 0, height, colour);
}

// Tyres lying flat, stacked; the hole of the top tyre shows dark.
void Tyres(ObjectModel& m, int count, float radius, float width) {
    Shapes detail(m, 0);
    for (int i = 0; i < count; ++i) detail.Frustum(12, 0, 0, radius, radius, i * width, (i + 1) * width, Black);
    float top = count * width;
    detail.Frustum(12, 0, 0, 0.55f * radius, 0.55f * radius, top, top + 0.003f, Dark);
    Shapes hull(m, 1);
    hull.Frustum(8, 0, 0, radius, radius, 0, top, Black);
}

// A board on an A-frame, its symbol on the face towards -y.
void Marker(ObjectModel& m, int index) {
    const float z0 = 0.3f, z1 = 0.9f, mid = 0.6f;
    bool distance = index >= 84;
    Colour board = distance ? White : Yellow, ink = distance ? Red : Black;
    Shapes detail(m, 0);
    detail.Along(Rect(-0.5f, z0, 0.5f, z1), 0, 0.04f, board);
    for (float x : {-0.43f, 0.43f}) {
        detail.Box({x - 0.03f, -0.3f, 0}, {x + 0.03f, 0.3f, 0.04f}, Dark);
        detail.Across({{0.04f, z0}, {0.3f, 0.04f}, {0.3f, 0.09f}, {0.04f, z0 + 0.05f}}, x - 0.02f, x + 0.02f, Dark);
    }
    std::vector<Outline> symbol;
    switch (index) {
        case 64: Add(symbol, Chevron(-1, 0, mid, 0.2f, 0.09f)); break;
        case 65: Add(symbol, Chevron(1, 0, mid, 0.2f, 0.09f)); break;
        case 66:
        case 67:
            for (const Outline& o : Arrow(0.7f, 0.1f)) symbol.push_back(Turned(o, index == 66 ? Pi : 0, 0, mid));
            break;
        case 68:
        case 69: {
            float d = index == 68 ? -1.0f : 1.0f;
            Add(symbol, Chevron(d, -0.18f, mid, 0.2f, 0.08f));
            Add(symbol, Chevron(d, 0.18f, mid, 0.2f, 0.08f));
            break;
        }
        case 70:
        case 71: {
            double first = index == 70 ? Pi : 0;
            for (const Outline& o : Arrow(0.6f, 0.07f)) symbol.push_back(Turned(o, first, 0, mid + 0.13f));
            for (const Outline& o : Arrow(0.6f, 0.07f)) symbol.push_back(Turned(o, first + Pi, 0, mid - 0.13f));
            break;
        }
        case 76:
        case 77: {
            float d = index == 76 ? -1.0f : 1.0f;  // up one side, across and back down the other
            symbol.push_back(Rect(-d * 0.3f - 0.04f, mid - 0.2f, -d * 0.3f + 0.04f, mid + 0.15f));
            symbol.push_back(Rect(-0.3f, mid + 0.12f, 0.3f, mid + 0.2f));
            symbol.push_back(Rect(d * 0.3f - 0.04f, mid - 0.05f, d * 0.3f + 0.04f, mid + 0.15f));
            symbol.push_back({{d * 0.3f - 0.11f, mid - 0.05f}, {d * 0.3f + 0.11f, mid - 0.05f}, {d * 0.3f, mid - 0.2f}});
            break;
        }
        default:
            if (index >= 72 && index <= 75) {  // bends: first one way, then the other; the second pair tighter
                float d = (index % 2 == 0) ? -1.0f : 1.0f, size = index <= 73 ? 0.12f : 0.09f;
                Add(symbol, Chevron(d, -0.2f, mid + 0.12f, size, 0.07f));
                Add(symbol, Chevron(-d, 0.2f, mid - 0.12f, size, 0.07f));
            } else {  // distance boards 25 m to 250 m: one more stripe for each step
                int stripes = index - 83;
                float pitch = (z1 - z0) / (2 * stripes + 1);
                for (int k = 0; k < stripes; ++k)
                    symbol.push_back(Rect(-0.45f, z0 + (2 * k + 1) * pitch, 0.45f, z0 + (2 * k + 2) * pitch));
            }
            break;
    }
    for (const Outline& o : symbol) detail.Facing(o, -0.002f, ink);
    Shapes hull(m, 1);
    hull.Across({{-0.3f, 0}, {0.3f, 0}, {0.02f, z1 + 0.02f}}, -0.5f, 0.5f, board);
}

// A long solid of one profile (barriers, ramps, humps): the hull is the solid itself.
void Profiled(ObjectModel& m, const Outline& profile, float length, Colour colour) {
    for (int8_t level = 0; level < 2; ++level) {
        Shapes s(m, level);
        s.Across(profile, -0.5f * length, 0.5f * length, colour);
    }
}

// Steel rail on posts, n sections of 1.5 m.
void Armco(ObjectModel& m, int sections) {
    float half = 0.75f * sections;
    Shapes detail(m, 0);
    detail.Box({-half, 0, 0.45f}, {half, 0.08f, 0.75f}, Steel);
    for (int k = 0; k <= sections; ++k) {
        float x = -half + 1.5f * k;
        detail.Box({x - 0.05f, 0.08f, 0}, {x + 0.05f, 0.18f, 0.7f}, Dark);
    }
    Shapes hull(m, 1);
    hull.Box({-half, 0, 0}, {half, 0.18f, 0.75f}, Steel);
}

// A cloth banner between two posts, with a coloured band.
void Banner(ObjectModel& m, float length) {
    float half = 0.5f * length;
    Shapes detail(m, 0);
    for (float x : {-half, half - 0.08f}) {
        detail.Box({x, -0.04f, 0}, {x + 0.08f, 0.04f, 1.6f}, Dark);
        detail.Box({x - 0.1f, -0.15f, 0}, {x + 0.18f, 0.15f, 0.03f}, Dark);
    }
    detail.Along(Rect(-half + 0.08f, 0.6f, half - 0.08f, 1.5f), 0, 0.02f, White);
    detail.Facing(Rect(-half + 0.08f, 0.9f, half - 0.08f, 1.2f), -0.002f, Blue);
    Shapes hull(m, 1);
    hull.Box({-half - 0.1f, -0.15f, 0}, {half + 0.1f, 0.15f, 1.6f}, White);
}

// A bollard with a white band near the top on a dark foot.
void Post(ObjectModel& m, Colour colour) {
    Shapes detail(m, 0);
    detail.Frustum(8, 0, 0, 0.12f, 0.12f, 0, 0.03f, Dark);
    detail.Frustum(8, 0, 0, 0.05f, 0.05f, 0.03f, 1.0f, colour);
    detail.Frustum(8, 0, 0, 0.053f, 0.053f, 0.85f, 0.92f, White);
    Shapes hull(m, 1);
    hull.Frustum(6, 0, 0, 0.12f, 0.05f, 0, 1.0f, colour);
}

// Two bars on three posts, 2.5 m long.
void Railing(ObjectModel& m) {
    Shapes detail(m, 0);
    for (float z : {0.45f, 0.9f}) detail.Box({-1.25f, -0.02f, z}, {1.25f, 0.02f, z + 0.05f}, Steel);
    for (float x : {-1.25f, 0.0f, 1.2f}) {
        detail.Box({x, -0.02f, 0}, {x + 0.05f, 0.02f, 0.95f}, Steel);
        detail.Box({x - 0.05f, -0.2f, 0}, {x + 0.1f, 0.2f, 0.03f}, Dark);
    }
    Shapes hull(m, 1);
    hull.Box({-1.3f, -0.2f, 0}, {1.3f, 0.2f, 0.95f}, Steel);
}

// A round sign (an octagon) on a post with a weighted foot.
void Sign(ObjectModel& m, int index) {
    const float centre = 1.55f, radius = 0.3f;
    Outline disc;
    for (int k = 0; k < 8; ++k) {
        double angle = Pi / 8 + Pi / 4 * k;
        disc.push_back({radius * static_cast<float>(std::cos(angle)), centre + radius * static_cast<float>(std::sin(angle))});
    }
    bool keep = index < 168;
    Shapes detail(m, 0);
    detail.Box({-0.25f, -0.25f, 0}, {0.25f, 0.25f, 0.04f}, Dark);
    detail.Box({-0.03f, 0.02f, 0.04f}, {0.03f, 0.08f, centre}, Steel);
    detail.Along(disc, 0, 0.02f, keep ? Blue : Red);
    if (keep) {
        double angle = index == 160 ? -3 * Pi / 4 : -Pi / 4;  // down to the side to pass on
        for (const Outline& o : Arrow(0.4f, 0.07f)) detail.Facing(Turned(o, angle, 0, centre), -0.002f, White);
    } else {
        Outline inner;
        for (V2 p : disc) inner.push_back({0.78f * p.a, centre + 0.78f * (p.b - centre)});
        detail.Facing(inner, -0.002f, White);
        int tens = index == 168 ? 8 : 5;
        for (const Outline& o : Digit(tens, -0.15f, centre - 0.12f, 0.24f, 0.035f)) detail.Facing(o, -0.004f, Black);
        for (const Outline& o : Digit(0, 0.02f, centre - 0.12f, 0.24f, 0.035f)) detail.Facing(o, -0.004f, Black);
    }
    Shapes hull(m, 1);
    hull.Across({{-0.25f, 0}, {0.25f, 0}, {0.05f, centre + radius}, {-0.02f, centre + radius}}, -radius, radius,
                Steel);
}

void SetName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// One plain texture; every group colours its faces through the one mapping.
void StartModel(ObjectModel& m, const char* name, bool twoLevels) {
    m.Free();
    m.Init();
    SetName(m.name, sizeof m.name, name);
    m.flags = static_cast<int16_t>(m.flags | 0xC0);  // no section words; no light names to convert
    m.sectionCount = 1;
    m.lodCount = twoLevels ? 2 : 1;
    m.lodDistances[0] = twoLevels ? NearDistance : FarDistance;
    m.lodDistances[1] = twoLevels ? FarDistance : 0;
    m.groupRows = 1;
    m.groupColumns = Colours;
    m.groups.assign(Colours, ObjectGroup{});
    for (int i = 0; i < Colours; ++i) {
        ObjectGroup& g = m.groups[i];
        g.red = ColourTable[i].red;
        g.green = ColourTable[i].green;
        g.blue = ColourTable[i].blue;
        SetName(g.name, sizeof g.name, ColourTable[i].name);
    }
    ObjectTexture texture{};
    SetName(texture.name, sizeof texture.name, "PLAIN~W");
    m.textures = {texture};
    ObjectSurface surface{};
    SetName(surface.name, sizeof surface.name, "plain");
    surface.uScale = surface.vScale = 64;
    m.surfaces = {surface};
    TextureMapping mapping{};
    SetName(mapping.name, sizeof mapping.name, "plain");
    m.mappings = {mapping};
}

Colour ConeColour(int index) {
    switch (index) {
        case 20: case 21: case 22: case 40: return Red;
        case 23: case 24: case 41: return Blue;
        case 25: case 26: case 42: return Green;
        case 27: return Orange;
        case 28: return White;
        default: return Yellow;
    }
}

}  // namespace

bool BuildBuiltInKindModel(int index, ObjectModel& m) {
    const char* name = BuiltInKindName(index);
    if (!name) return false;
    bool chalk = index < 20;
    StartModel(m, name, !chalk);
    if (chalk) {
        Shapes s(m, 0);
        Chalk(s, index);
    } else if (index < 48) {
        // The second and third of a colour are the small and the tall cone.
        bool small = index == 21 || index == 24 || index == 26 || index == 30;
        Cone(m, small ? 0.5f : index == 22 ? 0.9f : 0.7f, ConeColour(index), index >= 40);
    } else if (index < 64) {
        bool big = index >= 52;
        Tyres(m, (index - 48) % 4 + 1, big ? 0.45f : 0.3f, big ? 0.3f : 0.22f);
    } else if (index < 96) {
        Marker(m, index);
    } else if (index < 104) {
        Armco(m, 2 * (index - 96) + 1);
    } else if (index == 104) {
        Profiled(m, {{-0.3f, 0}, {0.3f, 0}, {0.1f, 0.8f}, {-0.1f, 0.8f}}, 4.0f, Concrete);
    } else if (index < 112) {  // water-filled plastic blocks
        Profiled(m, {{-0.25f, 0}, {0.25f, 0}, {0.15f, 0.8f}, {-0.15f, 0.8f}}, 1.5f, index == 105 ? Red : White);
    } else if (index < 120) {
        Banner(m, index == 112 ? 3.0f : 5.0f);
    } else if (index < 128) {  // ramps rise towards +y
        float length = index == 120 ? 4.0f : 6.0f, height = index == 120 ? 0.5f : 1.0f;
        Profiled(m, {{-0.5f * length, 0}, {0.5f * length, 0}, {0.5f * length, height}}, 3.0f, Grey);
    } else if (index < 136) {
        Profiled(m, {{-0.9f, 0}, {0.9f, 0}, {0.5f, 0.06f}, {0, 0.08f}, {-0.5f, 0.06f}}, index == 128 ? 10.0f : 6.0f,
                 Yellow);
    } else if (index < 144) {
        const Colour post[4] = {Green, Orange, Red, White};
        Post(m, post[index - 136]);
    } else if (index == 144) {
        for (int8_t level = 0; level < 2; ++level) {
            Shapes s(m, level);
            s.Box({-0.6f, -0.4f, 0}, {0.6f, 0.4f, 0.5f}, Straw);
        }
    } else if (index == 148) {
        Railing(m);
    } else {
        Sign(m, index);
    }
    TidyObjectModel(m);
    return true;
}

namespace {

// A group of its own for a textured block: the picture, a surface over it and a mapping that projects it across
// the block's two widest sides (the thinnest side is the one it is seen through), the upper edge at the top.
int AddTexturedGroup(ObjectModel& m, const ModelBlock& b) {
    const float size[3] = {b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]};
    int thin = 0;
    for (int k = 1; k < 3; ++k)
        if (size[k] < size[thin]) thin = k;
    TextureMapping mapping{};
    SetName(mapping.name, sizeof mapping.name, b.texture);
    // Projections: 3 (y, z) for a face across x, 2 (x, z) for one across y, 5 (x, y) for one lying flat; 4 (-y,
    // z) and 1 (-x, z) for faces seen the other way, so that the picture does not read mirrored.
    const int across = thin == 0 ? 1 : 0, up = thin == 2 ? 1 : 2;
    const bool back = b.otherSide && thin != 2;
    mapping.projection = static_cast<uint8_t>(thin == 0 ? (back ? 4 : 3) : thin == 1 ? (back ? 1 : 2) : 5);
    mapping.uMin = Fixed(back ? -b.hi[across] : b.lo[across]);
    mapping.uMax = Fixed(back ? -b.lo[across] : b.hi[across]);
    mapping.vMin = Fixed(b.lo[up]);
    mapping.vMax = Fixed(b.hi[up]);
    mapping.firstSurface = mapping.secondSurface = static_cast<int32_t>(m.surfaces.size());
    ObjectSurface surface{};
    SetName(surface.name, sizeof surface.name, b.texture);
    surface.textureIndex = static_cast<uint8_t>(m.textures.size());
    surface.uScale = static_cast<uint8_t>(64 * std::clamp(b.repeats, 1, 3));
    surface.vScale = 64;
    ObjectTexture texture{};
    SetName(texture.name, sizeof texture.name, b.texture);
    m.textures.push_back(texture);
    m.surfaces.push_back(surface);
    ObjectGroup group{};
    group.red = group.green = group.blue = 255;
    SetName(group.name, sizeof group.name, b.texture);
    group.mappingIndex = static_cast<uint16_t>(m.mappings.size());
    m.mappings.push_back(mapping);
    m.groups.push_back(group);
    m.groupColumns = static_cast<uint16_t>(m.groups.size());
    return m.groupColumns - 1;
}

}  // namespace

bool BuildBlockModel(const char* name, const std::vector<ModelBlock>& blocks, ObjectModel& m, float reach) {
    StartModel(m, name, false);
    m.lodDistances[0] = Fixed(reach);
    Shapes s(m, 0);
    for (const ModelBlock& b : blocks) {
        int colour = -1;
        for (int i = 0; i < Colours; ++i)
            if (std::strcmp(ColourTable[i].name, b.colour) == 0) colour = i;
        if (colour < 0) return false;
        if (b.texture) colour = AddTexturedGroup(m, b);
        if (b.flat)
            s.Flat(Rect(b.lo[0], b.lo[1], b.hi[0], b.hi[1]), static_cast<Colour>(colour));
        else
            s.Box({b.lo[0], b.lo[1], b.lo[2]}, {b.hi[0], b.hi[1], b.hi[2]}, static_cast<Colour>(colour));
    }
    TidyObjectModel(m);
    return true;
}

bool GenerateBuiltInObjects(const std::string& outDir) {
    const std::string folder = outDir + "/data/misc";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "built-in objects: cannot create %s\n", folder.c_str());
        return false;
    }
    std::vector<ObjectModel> models(BuiltInKindCount);
    std::vector<const ObjectModel*> kinds(BuiltInKindCount, nullptr);
    for (int i = 0; i < BuiltInKindCount; ++i) {
        models[i].Init();
        if (BuildBuiltInKindModel(i, models[i])) kinds[i] = &models[i];
    }
    const std::string path = outDir + "/data/" + BuiltInBlockFile;
    bool ok = WriteBuiltInObjectBlock(path.c_str(), kinds);
    for (ObjectModel& m : models) m.Free();
    if (!ok) std::fprintf(stderr, "built-in objects: cannot write %s\n", path.c_str());
    return ok;
}
