/*
 * Reads and writes the point and link records, singly or as counted lists. The single-record
 * functions do no checking of their own; the list readers test the count before they allocate and
 * the stream state after reading, and empty the list on failure. Points have to be read before
 * links, because the link reader needs their number to check its indices.
 */
#include "graphics/object_model_records.h"

#include <cmath>

#include "core/binary_stream.h"

// Not-a-number fails every comparison and would slip past both limits, so it is tested by name.
// The second value is not touched.
void ModelSurfaceRecord::SetValue(float v) {
    if (std::isnan(v) || v < ModelSurfaceValueMin) v = ModelSurfaceValueMin;
    else if (v > ModelSurfaceValueMax) v = ModelSurfaceValueMax;
    value[0] = v;
}

void ModelRecord::Init(int32_t recordId, const FixedVec3& recordPosition, const FixedVec3& recordSize,
                       int32_t recordValue) {
    id = recordId;
    position = recordPosition;
    size = recordSize;
    value = recordValue;
}

// The order of the reads is the file layout: four 4-byte fields, one of 2 bytes and two single
// bytes make the 20 of ModelPointRecordBytes.
void ReadModelPointRecord(ModelPointRecord& record, BinaryStream& stream, int version) {
    (void)version;
    record.x = stream.ReadInt();
    record.y = stream.ReadInt();
    record.z = stream.ReadInt();
    record.value = stream.ReadFloat();
    record.number = stream.ReadShort();
    record.bytes[0] = stream.ReadByte();
    record.bytes[1] = stream.ReadByte();
}

void ReadModelSurfaceRecord(ModelSurfaceRecord& record, BinaryStream& stream, int version) {
    (void)version;
    record.point[0] = stream.ReadShort();
    record.point[1] = stream.ReadShort();
    // The flag word that says which value this is comes after it in the file, so the number waits
    // in a local.
    float v = stream.ReadFloat();
    record.flags = stream.ReadInt();
    // The slot that the flag does not select stays 0, which for the first value lies outside its
    // clamped range.
    record.value[0] = record.value[1] = 0.0f;
    if (record.flags & ModelSurfaceSecondValue) record.value[1] = v;
    else record.SetValue(v);
}

void WriteModelPointRecord(BinaryStream& stream, const ModelPointRecord& record) {
    stream.WriteInt(record.x);
    stream.WriteInt(record.y);
    stream.WriteInt(record.z);
    stream.WriteFloat(record.value);
    stream.WriteShort(record.number);
    stream.WriteByte(record.bytes[0]);
    stream.WriteByte(record.bytes[1]);
}

// Writes the one value the flag selects. A first value read as 100 was clamped to 40 and goes back
// as 40.
void WriteModelSurfaceRecord(BinaryStream& stream, const ModelSurfaceRecord& record) {
    stream.WriteShort(record.point[0]);
    stream.WriteShort(record.point[1]);
    stream.WriteFloat((record.flags & ModelSurfaceSecondValue) ? record.value[1] : record.value[0]);
    stream.WriteInt(record.flags);
}

namespace {

// The sign is tested before the cast, which would turn -1 into 4294967295. A bad count also fails
// the stream, so callers further up see the error there.
bool ReadRecordCount(BinaryStream& stream, uint32_t limit, size_t itemBytes, uint32_t& count) {
    int32_t n = stream.ReadInt();
    if (!stream.Ok() || n < 0 || !stream.CheckCount(static_cast<uint32_t>(n), limit, itemBytes)) {
        stream.Fail();
        return false;
    }
    count = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

bool ReadModelPointRecords(BinaryStream& stream, int version, std::vector<ModelPointRecord>& out) {
    out.clear();
    uint32_t count = 0;
    if (!ReadRecordCount(stream, MaxModelPointRecords, ModelPointRecordBytes, count)) return false;
    out.resize(count);
    // These records hold no indices to check, so one look at the stream after the loop is enough.
    for (ModelPointRecord& record : out) ReadModelPointRecord(record, stream, version);
    if (stream.Ok()) return true;
    out.clear();
    return false;
}

bool ReadModelSurfaceRecords(BinaryStream& stream, int version, size_t pointCount,
                             std::vector<ModelSurfaceRecord>& out) {
    out.clear();
    uint32_t count = 0;
    if (!ReadRecordCount(stream, MaxModelSurfaceRecords, ModelSurfaceRecordBytes, count)) return false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ModelSurfaceRecord record{};
        ReadModelSurfaceRecord(record, stream, version);
        // Dropped records shorten the list, so a position in it can differ from the position in
        // the file.
        if (record.Unused()) continue;
        bool inRange = true;
        // One negative index is allowed. With 4 points, (-1, 3) is kept and (0, 4) fails the whole
        // list.
        for (int16_t index : record.point)
            if (index >= 0 && static_cast<size_t>(index) >= pointCount) inRange = false;
        if (!inRange) stream.Fail();
        if (!stream.Ok()) break;
        out.push_back(record);
    }
    if (stream.Ok()) return true;
    out.clear();
    return false;
}

bool WriteModelPointRecords(BinaryStream& stream, const std::vector<ModelPointRecord>& records) {
    // Tested before the count goes out, so a refused list leaves no partial data in the stream.
    if (records.size() > MaxModelPointRecords) {
        stream.Fail();
        return false;
    }
    stream.WriteInt(static_cast<int32_t>(records.size()));
    for (const ModelPointRecord& record : records) WriteModelPointRecord(stream, record);
    return !stream.Failed();
}

bool WriteModelSurfaceRecords(BinaryStream& stream, const std::vector<ModelSurfaceRecord>& records) {
    if (records.size() > MaxModelSurfaceRecords) {
        stream.Fail();
        return false;
    }
    stream.WriteInt(static_cast<int32_t>(records.size()));
    for (const ModelSurfaceRecord& record : records) WriteModelSurfaceRecord(stream, record);
    return !stream.Failed();
}
