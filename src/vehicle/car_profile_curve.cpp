/*
 * Reads, checks and writes the outline curve of a rim. A read fills a separate curve in stream
 * order, checks the links once the point and group counts are known, converts the old point order
 * and only then moves the result into the object, which was emptied at the start. Writing keeps
 * the same order with at most one group row, after testing the list limits.
 */
#include "vehicle/car_profile_curve.h"

#include <cmath>
#include <utility>

#include "core/binary_stream.h"
#include "graphics/object_model_file.h"

namespace {

constexpr uint32_t MaxGroupRows = 256, MaxGroupColumns = 256;
constexpr uint32_t MaxLinks = 255;  // the count is a byte
constexpr size_t LinkBytes = 8;

// Without a group table the only group a link may name is 0; with one, 4 columns allow 0 to 3.
bool LinkValid(const CarProfileLink& link, int pointCount, int groupCount) {
    auto point = [&](int32_t i) { return i >= 0 && i < pointCount; };
    bool groupOk = groupCount > 0 ? link.group >= 0 && link.group < groupCount : link.group == 0;
    return point(link.first) && point(link.second) && groupOk;
}

// Old streams kept the two mounting edges at points 2 and 3.
void MoveEdgesToFront(CarProfileCurve& c) {
    std::swap(c.points[0], c.points[2]);
    std::swap(c.points[1], c.points[3]);
    auto remap = [](int32_t& i) {
        // Flipping bit 1 swaps 0 with 2 and 1 with 3, just as the points were swapped, so a link
        // from 0 to 5 becomes 2 to 5 and joins the same places.
        if (i >= 0 && i < 4) i ^= 2;
    };
    for (CarProfileLink& link : c.links) {
        remap(link.first);
        remap(link.second);
    }
}

}  // namespace

void CarProfileLink::Read(BinaryStream& stream) {
    first = stream.ReadShort();
    second = stream.ReadShort();
    smoothingKey = stream.ReadShort();
    group = stream.ReadShort();
}

void CarProfileLink::Write(BinaryStream& stream) const {
    stream.WriteShort(first);
    stream.WriteShort(second);
    stream.WriteShort(smoothingKey);
    stream.WriteShort(group);
}

void CarProfileCurve::Clear() {
    // The call names the base class because Free() is virtual and the override here calls Clear(),
    // which would recurse without end.
    PointCurve::Free();
    flags = 0;
    keptBytes[0] = keptBytes[1] = 0;
    std::vector<CarProfileLink>().swap(links);
    std::vector<ObjectGroup>().swap(groups);
}

bool CarProfileCurve::Read(BinaryStream& stream, int version) {
    Clear();
    CarProfileCurve read;
    bool ok = read.PointCurve::Read(stream, MaxProfileCurvePoints);
    for (const Vec2f& p : read.points) ok = ok && std::isfinite(p.x) && std::isfinite(p.y);

    uint32_t rows = ok ? stream.ReadUShort() : 0;
    uint32_t columns = ok ? stream.ReadUShort() : 0;
    // The row and column limits are tested before the product, which is then at most 65536 and
    // cannot overflow.
    ok = ok && stream.Ok() && rows <= MaxGroupRows && columns <= MaxGroupColumns &&
         stream.CheckCount(rows * columns, MaxGroupRows * MaxGroupColumns, ObjectGroupBytes);
    if (ok) {
        // Only the first row is used; the rest is read past.
        std::vector<ObjectGroup> all(rows * columns);
        for (ObjectGroup& g : all) ReadObjectGroup(stream, g);
        if (rows > 0) read.groups.assign(all.begin(), all.begin() + columns);
        int linkCount = stream.ReadByte();
        read.flags = stream.ReadByte();
        read.keptBytes[0] = stream.ReadByte();
        read.keptBytes[1] = stream.ReadByte();
        ok = stream.Ok() && stream.CheckCount(uint32_t(linkCount), MaxLinks, LinkBytes);
        if (ok) {
            read.links.resize(size_t(linkCount));
            for (CarProfileLink& link : read.links) link.Read(stream);
            ok = stream.Ok();
        }
    }
    for (const CarProfileLink& link : read.links)
        ok = ok && LinkValid(link, read.PointCount(), int(read.groups.size()));
    if (!ok) {
        stream.Fail();
        return false;
    }
    // Runs after the link check, so the indices it remaps are known to be in range, and needs four
    // points to swap.
    if (version <= 251 && read.PointCount() >= 4 && read.points[0].y == 0) MoveEdgesToFront(read);
    *this = std::move(read);
    return true;
}

bool CarProfileCurve::Write(BinaryStream& stream) const {
    if (PointCount() > MaxProfileCurvePoints || links.size() > MaxLinks || groups.size() > MaxGroupColumns) {
        stream.Fail();
        return false;
    }
    PointCurve::Write(stream);
    stream.WriteShort(groups.empty() ? 0 : 1);
    stream.WriteShort(int(groups.size()));
    for (const ObjectGroup& g : groups) WriteObjectGroup(stream, g);
    stream.WriteByte(static_cast<uint8_t>(links.size()));
    stream.WriteByte(flags);
    stream.WriteByte(keptBytes[0]);
    stream.WriteByte(keptBytes[1]);
    for (const CarProfileLink& link : links) link.Write(stream);
    return !stream.Failed();
}
