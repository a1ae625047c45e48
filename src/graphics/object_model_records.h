// Small records kept beside object models: the point and link records of a car definition, and the record
// that places a car light. Positions are 16.16 metres. In a file the records follow a 32-bit count and are
// little-endian; what the values mean to the car belongs to its physics and lights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class BinaryStream;

constexpr size_t ModelPointRecordBytes = 20;    // in a file
constexpr size_t ModelSurfaceRecordBytes = 12;  // in a file: two indices, the value, the flag word
constexpr uint32_t MaxModelPointRecords = 32767;  // a link names its points with 16-bit signed indices
constexpr uint32_t MaxModelSurfaceRecords = 65535;

constexpr float ModelSurfaceValueMin = 0.5f;
constexpr float ModelSurfaceValueMax = 40.0f;
constexpr int32_t ModelSurfaceSecondValue = 2;  // flag bit 1: the file's value is the second value, as read

struct ModelPointRecord {
    int32_t x, y, z;  // 16.16 metres
    float value;
    int16_t number;
    uint8_t bytes[2];

    bool operator==(const ModelPointRecord&) const = default;
};

struct ModelSurfaceRecord {
    int16_t point[2];  // indices into the point records; negative: none
    float value[2];    // the first clamped to 0.5 .. 40, the second as read
    int32_t flags;

    void SetValue(float v);  // the first value, clamped; not-a-number becomes 0.5
    bool Unused() const { return point[0] < 0 && point[1] < 0; }  // dropped by the list reader
};

struct ModelRecord {
    int32_t id;
    FixedVec3 position;
    FixedVec3 size;
    int32_t value;

    void Init(int32_t id, const FixedVec3& position, const FixedVec3& size, int32_t value);
};

// One record each; the stream's failure flag tells whether it was all there. The version is the file's;
// no version reads differently yet.
void ReadModelPointRecord(ModelPointRecord& record, BinaryStream& stream, int version);
void ReadModelSurfaceRecord(ModelSurfaceRecord& record, BinaryStream& stream, int version);
void WriteModelPointRecord(BinaryStream& stream, const ModelPointRecord& record);
void WriteModelSurfaceRecord(BinaryStream& stream, const ModelSurfaceRecord& record);

// A count and its records. The surface list drops records whose two indices are both negative and refuses
// (false, the stream failed, the list empty) an index at or beyond pointCount; both refuse a count above its
// limit or beyond the stream's end.
bool ReadModelPointRecords(BinaryStream& stream, int version, std::vector<ModelPointRecord>& out);
bool ReadModelSurfaceRecords(BinaryStream& stream, int version, size_t pointCount,
                             std::vector<ModelSurfaceRecord>& out);
// The inverse of the list readers; a list above its limit fails the stream and writes nothing.
bool WriteModelPointRecords(BinaryStream& stream, const std::vector<ModelPointRecord>& records);
bool WriteModelSurfaceRecords(BinaryStream& stream, const std::vector<ModelSurfaceRecord>& records);
