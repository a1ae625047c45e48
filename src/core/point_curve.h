// A list of (x, y) points as the binary files store them: an i32 count, then two f32 each. The font's character
// images and the car's rim outline are such lists.
#pragma once

#include <vector>

class BinaryStream;

struct Vec2f {
    float x = 0, y = 0;
};

class PointCurve {
public:
    virtual ~PointCurve() = default;
    virtual void Free();  // releases the points
    bool Read(BinaryStream& stream, int maxPoints);
    void Write(BinaryStream& stream) const;
    int PointCount() const { return int(points.size()); }
    std::vector<Vec2f> points;
};
