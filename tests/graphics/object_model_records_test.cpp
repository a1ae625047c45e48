/*
 * Sends model point and surface records through a BinaryStream in both directions and feeds the
 * readers damaged lists. Good lists are written to a temporary file, the header is cut off and the
 * rest goes to a second stream through OpenBody, so writer and reader meet only in the bytes.
 * Input the writers would not produce is built by hand and goes straight to OpenBody. Good input
 * must be used up exactly; bad input must leave an empty list and a failed stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "graphics/object_model_records.h"
#include "support/temp_dir.h"

namespace {

// Little-endian bytes made by hand, so that tests can write what our writer never would.
struct Bytes {
    // Raw bytes with zeros among them, so it is handed on as data() with size(), not as a
    // terminated string.
    std::string data;
    // The shift is done on the unsigned value, so negative numbers split cleanly: -2 becomes FE FF
    // FF FF. Returning the object lets a whole record be chained in one expression.
    Bytes& I32(int32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& I16(int16_t v) {
        data.push_back(static_cast<char>(v));
        data.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
        return *this;
    }
    // Copies the bit pattern instead of converting the number, so NaN and infinity reach the
    // reader unchanged. 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    Bytes& F32(float v) {
        int32_t bits;
        std::memcpy(&bits, &v, 4);
        return I32(bits);
    }
    // One link is 2 + 2 + 4 + 4 = 12 bytes, in the order in which the reader takes the fields.
    Bytes& Link(int16_t a, int16_t b, float value, int32_t flags) { return I16(a).I16(b).F32(value).I32(flags); }
};

// Lets floats be compared bit by bit, because == takes -0 and 0 as equal and a NaN as unequal to
// itself.
uint32_t Bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Writes with the given writer into a file and returns the bytes after the header.
std::string Written(const TempDir& dir, const std::function<bool(BinaryStream&)>& write) {
    // The name is the same on each call, so a second call with the same directory replaces the
    // file; the first result is already held in the returned string.
    std::string path = dir.File("records.bin");
    BinaryStream out;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(out.Create(nullptr, path.c_str(), "TESTRC", 1));
    bool wrote = write(out);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(out.Close());
    std::ifstream in(path, std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    // A file shorter than its header gives an empty string; substr would throw there. The caller's
    // size or byte comparison then fails.
    return all.size() >= StreamHeaderSize ? all.substr(StreamHeaderSize) : std::string();
}

std::vector<ModelPointRecord> SamplePoints() {
    // Picked for lost signs and widths: both ends of int32 and int16, bytes 0 and 255, negative
    // zero and infinity.
    return {
        {65536, -131072, 1, 12.5f, -3, {0, 255}},
        {INT32_MIN, INT32_MAX, 0, -0.0f, INT16_MAX, {7, 1}},
        {-1, 2, -3, std::numeric_limits<float>::infinity(), INT16_MIN, {128, 0}},
    };
}

}  // namespace

TEST(ModelPointRecords, RoundTripFieldByFieldAndByteForByte) {
    TempDir dir;
    std::vector<ModelPointRecord> original = SamplePoints();
    std::string bytes = Written(dir, [&](BinaryStream& s) { return WriteModelPointRecords(s, original); });
    // The body is a four-byte count followed by records of fixed size, without padding or a
    // trailer.
    ASSERT_EQ(4 + original.size() * ModelPointRecordBytes, bytes.size());

    BinaryStream in;
    in.OpenBody(bytes.data(), bytes.size());
    std::vector<ModelPointRecord> read;
    ASSERT_TRUE(ReadModelPointRecords(in, 252, read));
    EXPECT_EQ(0u, in.Remaining());
    // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(original.size(), read.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(original[i].x, read[i].x);
        EXPECT_EQ(original[i].y, read[i].y);
        EXPECT_EQ(original[i].z, read[i].z);
        EXPECT_EQ(Bits(original[i].value), Bits(read[i].value));  // -0 and infinity kept as they are
        EXPECT_EQ(original[i].number, read[i].number);
        EXPECT_EQ(original[i].bytes[0], read[i].bytes[0]);
        EXPECT_EQ(original[i].bytes[1], read[i].bytes[1]);
    }
    EXPECT_EQ(bytes, Written(dir, [&](BinaryStream& s) { return WriteModelPointRecords(s, read); }));
}

// Bit 1 is the value 2. While it is clear, the number goes to value[0], held within 0.5 to 40, and
// value[1] is 0: 0.25 becomes 0.5 and 40.5 becomes 40. With it set, the number goes to value[1]
// without limits and value[0] is 0. A NaN in the limited field ends at the lower bound, 0.5.
TEST(ModelSurfaceRecords, ValueGoesToTheSecondFieldOnlyWithFlagBitOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t flags;
        float inFile;
        float first, second;  // expected; NaN: expected NaN
    };
    const Case cases[] = {
        {0, 10.0f, 10.0f, 0.0f},     {0, 0.5f, 0.5f, 0.0f},      {0, 40.0f, 40.0f, 0.0f},
        {0, 0.25f, 0.5f, 0.0f},      {0, -7.0f, 0.5f, 0.0f},     {0, 40.5f, 40.0f, 0.0f},
        {0, nan, 0.5f, 0.0f},        {0, -inf, 0.5f, 0.0f},      {0, inf, 40.0f, 0.0f},
        {2, 100.0f, 0.0f, 100.0f},   {2, -3.0f, 0.0f, -3.0f},    {2, nan, 0.0f, nan},
        {4, 100.0f, 40.0f, 0.0f},    // bit 2 alone is not the switch
        {-1, 0.1f, 0.0f, 0.1f},      // every bit set includes bit 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " value " << c.inFile);
        Bytes b;
        b.Link(3, -1, c.inFile, c.flags);
        BinaryStream in;
        in.OpenBody(b.data.data(), b.data.size());
        ModelSurfaceRecord record;
        std::memset(&record, 0x55, sizeof record);  // nothing left over from before the read
        ReadModelSurfaceRecord(record, in, 252);
        ASSERT_TRUE(in.Ok());
        EXPECT_EQ(0u, in.Remaining());
        EXPECT_EQ(3, record.point[0]);
        EXPECT_EQ(-1, record.point[1]);
        EXPECT_EQ(c.flags, record.flags);
        EXPECT_EQ(c.first, record.value[0]);
        // NaN differs from itself, so an equality check would fail even on the right result.
        if (std::isnan(c.second)) { EXPECT_TRUE(std::isnan(record.value[1])); }
        else EXPECT_EQ(c.second, record.value[1]);
    }
}

TEST(ModelSurfaceRecords, ListDropsUnusedLinksAndRoundTrips) {
    Bytes b;
    // The count covers the stored links, including the two that the reader drops, so all five must
    // be consumed.
    b.I32(5);
    b.Link(0, 1, 2.0f, 0);
    b.Link(-1, -1, 9.0f, 0);  // both negative: dropped
    b.Link(-1, 2, 3.5f, 2);   // one negative: kept
    b.Link(-4, -2, 1.0f, 2);  // dropped
    b.Link(2, 0, 0.125f, 0);  // clamped to 0.5
    BinaryStream in;
    in.OpenBody(b.data.data(), b.data.size());
    std::vector<ModelSurfaceRecord> read;
    // The 3 is the number of points, which makes 0 to 2 the valid indices.
    ASSERT_TRUE(ReadModelSurfaceRecords(in, 252, 3, read));
    EXPECT_EQ(0u, in.Remaining());
    ASSERT_EQ(3u, read.size());
    EXPECT_EQ(1, read[0].point[1]);
    EXPECT_EQ(2.0f, read[0].value[0]);
    EXPECT_EQ(-1, read[1].point[0]);
    EXPECT_EQ(3.5f, read[1].value[1]);
    EXPECT_EQ(0.5f, read[2].value[0]);

    // The writer is the reader's inverse: what it writes reads back to the same records and the same bytes.
    TempDir dir;
    std::string bytes = Written(dir, [&](BinaryStream& s) { return WriteModelSurfaceRecords(s, read); });
    ASSERT_EQ(4 + read.size() * ModelSurfaceRecordBytes, bytes.size());
    BinaryStream again;
    again.OpenBody(bytes.data(), bytes.size());
    std::vector<ModelSurfaceRecord> reread;
    ASSERT_TRUE(ReadModelSurfaceRecords(again, 252, 3, reread));
    ASSERT_EQ(read.size(), reread.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        // Compares whole records, padding included, so it relies on the reader filling the record
        // the same way both times.
        EXPECT_EQ(0, std::memcmp(&read[i], &reread[i], sizeof read[i]));
    }
    EXPECT_EQ(bytes, Written(dir, [&](BinaryStream& s) { return WriteModelSurfaceRecords(s, reread); }));
}

// The output list starts with one element in both branches, so finding it empty shows that a
// refused read clears old contents as well.
TEST(ModelRecordLists, CorruptedCountsAndIndicesAreRefused) {
    struct Case {
        const char* what;
        bool points;  // else links, read against three points
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"negative point count", true, Bytes().I32(-1)});
    cases.push_back({"point count above the limit", true, Bytes().I32(MaxModelPointRecords + 1)});
    cases.push_back({"point count beyond the data", true, Bytes().I32(2).I32(0).I32(0).I32(0).F32(1).I32(0)});
    cases.push_back({"no count at all", true, Bytes().I16(1)});
    cases.push_back({"negative link count", false, Bytes().I32(INT32_MIN)});
    cases.push_back({"link count above the limit", false, Bytes().I32(MaxModelSurfaceRecords + 1)});
    cases.push_back({"link count beyond the data", false, Bytes().I32(2).Link(0, 1, 1, 0)});
    // A valid link comes first: links accepted before the bad one must not stay in the list. Index
    // 3 is the first one outside three points.
    cases.push_back({"first index at the point count", false, Bytes().I32(2).Link(0, 1, 1, 0).Link(3, 0, 1, 0)});
    // A single negative index is allowed, so the refusal has to come from the 300.
    cases.push_back({"second index beyond the points", false, Bytes().I32(1).Link(-1, 300, 1, 2)});
    // The second link has 8 of its 12 bytes; the flags are missing.
    cases.push_back({"last link cut short", false, Bytes().I32(2).Link(0, 1, 1, 0).I16(1).I16(2).F32(1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryStream in;
        in.OpenBody(c.bytes.data.data(), c.bytes.data.size());
        if (c.points) {
            std::vector<ModelPointRecord> out(1);
            EXPECT_FALSE(ReadModelPointRecords(in, 252, out));
            EXPECT_TRUE(out.empty());
        } else {
            std::vector<ModelSurfaceRecord> out(1);
            EXPECT_FALSE(ReadModelSurfaceRecords(in, 252, 3, out));
            EXPECT_TRUE(out.empty());
        }
        EXPECT_TRUE(in.Failed());
    }
}

TEST(ModelRecordLists, WritersRefuseListsTheReaderWouldRefuse) {
    TempDir dir;
    std::string path = dir.File("big.bin");
    {
        // Each stream has its own scope, so the first is gone before the second creates a file at
        // the same path.
        BinaryStream out;
        ASSERT_TRUE(out.Create(nullptr, path.c_str(), "TESTRC", 1));
        std::vector<ModelPointRecord> tooMany(MaxModelPointRecords + 1);
        EXPECT_FALSE(WriteModelPointRecords(out, tooMany));
        // The refused write must still count at Close, so a caller that checks only Close learns
        // of it too.
        EXPECT_FALSE(out.Close());
    }
    {
        BinaryStream out;
        ASSERT_TRUE(out.Create(nullptr, path.c_str(), "TESTRC", 1));
        std::vector<ModelSurfaceRecord> tooMany(MaxModelSurfaceRecords + 1);
        EXPECT_FALSE(WriteModelSurfaceRecords(out, tooMany));
        EXPECT_FALSE(out.Close());
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_FALSE(in.good());  // a refused write leaves no file behind
}
