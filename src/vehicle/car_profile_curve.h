// The car's rim outline: (x, y) points, a one-row group table whose colours the wheel colours set, and the
// segments (links) between outline points that the rim drawing turns into faces. Points 0 and 1 are the rim's
// two mounting edges; y is measured in quarters of the rim radius.
// Stored form: points (i32 count, two f32 each), the group table (two i16 counts, then rows x columns 16-byte
// groups), four bytes (link count, flags, two kept), then the links (four i16 each).
#pragma once

#include <cstdint>
#include <vector>

#include "core/point_curve.h"
#include "graphics/object_model.h"

class BinaryStream;

constexpr int MaxProfileCurvePoints = 64;  // the wheel description's point array
constexpr uint8_t ProfileInnerBlack = 1;   // flags bit 0: the rim's inner side is black

struct CarProfileLink {
    int32_t first = 0, second = 0;  // outline point indices
    int32_t smoothingKey = 0;
    int32_t group = 0;              // column of the group table

    void Read(BinaryStream& stream);  // four i16
    void Write(BinaryStream& stream) const;
};

class CarProfileCurve : public PointCurve {
public:
    CarProfileCurve() = default;
    ~CarProfileCurve() override = default;

    void Free() override { Clear(); }
    void Clear();
    // False (and the curve empty, the stream failed) on a short stream, a count above its limit, a point that
    // is not finite, or a link naming a point or group that does not exist. Streams up to version 251 whose
    // first point lies on the axle had their edge points after the first two: they are swapped to the front.
    bool Read(BinaryStream& stream, int version);
    // Fails the stream (writing nothing) when a list is above its limit.
    bool Write(BinaryStream& stream) const;

    uint8_t flags = 0;        // ProfileInnerBlack
    uint8_t keptBytes[2] = {};
    std::vector<CarProfileLink> links;  // at most 255
    std::vector<ObjectGroup> groups;     // the group table's one row, at most 256
};
