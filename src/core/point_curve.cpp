// Reading and writing point lists.
#include "core/point_curve.h"

#include "core/binary_stream.h"

// Swapping with an empty temporary releases the storage, which clear() would keep.
void PointCurve::Free() { std::vector<Vec2f>().swap(points); }

bool PointCurve::Read(BinaryStream& stream, int maxPoints) {
    const int32_t count = stream.ReadInt();
    // The sign test comes first because -1 would become 4294967295 as unsigned; 8 is two floats
    // per point. A refused count leaves the old points in place.
    if (count < 0 || !stream.CheckCount(uint32_t(count), uint32_t(maxPoints), 8)) {
        stream.Fail();
        return false;
    }
    points.resize(size_t(count));
    for (Vec2f& p : points) {
        p.x = stream.ReadFloat();
        p.y = stream.ReadFloat();
    }
    return stream.Ok();
}

void PointCurve::Write(BinaryStream& stream) const {
    stream.WriteInt(int32_t(points.size()));
    for (const Vec2f& p : points) {
        stream.WriteFloat(p.x);
        stream.WriteFloat(p.y);
    }
}
