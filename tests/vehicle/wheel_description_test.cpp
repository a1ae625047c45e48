/*
 * Checks that a wheel description survives its binary form and that the record owns the render
 * objects hung on it. Hand-built bytes go through BinaryStream into ReadWheelDescription, while
 * the writer's output makes a round trip through a temporary file. Counting render objects show
 * when a read, a free, a re-initialisation or a destructor deletes them.
 */
#include "vehicle/wheel_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/binary_stream.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "vehicle/vehicle_test_support.h"

namespace {

// The figures in file order, with the four rim bytes (version 251 on) or one float (older).
Bytes DescriptionBytes(bool rimBytes, float width = 0.2f) {
    Bytes b;
    b.F32(width).F32(0.5f).F32(0.2f).F32(0.18f);
    b.U8(1).U8(5).U8(6).U8(1);
    b.F32(0.1f).F32(0.2f);
    // Either branch adds four bytes, so both forms are 64 bytes long and only the version passed
    // to the reader tells them apart.
    if (rimBytes)
        b.U8(2).U8(3).U8(40).U8(12);
    else
        b.F32(123.0f);
    b.F32(1).F32(2).F32(3).F32(0.01f);
    b.F32(99);
    b.F32(4).F32(5).F32(6);
    return b;
}

class Marker : public WheelRenderObject {
public:
    explicit Marker(int& count) : deleted(count) {}
    ~Marker() override { ++deleted; }
    int& deleted;
};

TEST(WheelDescriptionTest, ReadsBothFormsAndDerivesTheTyreRadius) {
    for (int version : {250, 251, 252}) {
        SCOPED_TRACE(version);
        Bytes b = DescriptionBytes(version > 250);
        BinaryStream s;
        s.OpenBody(b.Data(), b.Size());
        WheelDescription d;
        int deleted = 0;
        d.wheelObject = std::make_unique<Marker>(deleted);
        ASSERT_TRUE(ReadWheelDescription(d, s, version));
        // Nothing left over proves the reader took the branch that matches the version.
        EXPECT_EQ(s.Remaining(), 0u);
        EXPECT_EQ(deleted, 1);  // the render objects are cleared
        // Rim radius plus aspect ratio times width: 0.2 + 0.5 * 0.2 = 0.3.
        EXPECT_FLOAT_EQ(TyreRadiusOf(d), 0.3f);
        EXPECT_EQ(d.rimEdgeWidening, 5);
        EXPECT_EQ(d.noBulge, 1);
        EXPECT_EQ(d.rimInset, version > 250 ? 2 : 0);
        // In the old form these bytes hold the float 123, whose last byte is 0x42, so a reader
        // that took it for rim bytes would give 66 here.
        EXPECT_EQ(d.rimFaceOffset, version > 250 ? 12 : 0);
        EXPECT_FLOAT_EQ(d.lateralOffset, 0.01f);
        EXPECT_FLOAT_EQ(d.tyreValuesC[2], 6.0f);
    }
}

TEST(WheelDescriptionTest, TheWriterGivesTheLatestForm) {
    WheelDescription d;
    d.tyreWidth = 0.3f;
    d.aspectRatio = 0.4f;
    d.rimRadius = 0.2f;
    d.rimWidth = 0.25f;
    d.rimLipDepth = 7;
    d.rimFaceSize = 33;
    d.tyreValuesB[1] = 8;
    TempDir dir;
    std::string path = dir.File("rim.bin");
    BinaryStream out;
    ASSERT_TRUE(out.Create(nullptr, path.c_str(), "RIMTST", 252));
    WriteWheelDescription(d, out);
    ASSERT_TRUE(out.Close());
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform::ReadWholeFile(path, file));
    // Eleven floats and two groups of four bytes: 44 + 20 would be wrong, 56 + 8 = 64 is the body.
    EXPECT_EQ(file.size(), StreamHeaderSize + 64);
    BinaryStream in;
    int version = 0;
    in.OpenMemory(file.data(), file.size(), version);
    WheelDescription read;
    ASSERT_TRUE(ReadWheelDescription(read, in, version));
    EXPECT_FLOAT_EQ(TyreRadiusOf(read), 0.32f);
    EXPECT_EQ(read.rimLipDepth, 7);
    EXPECT_EQ(read.rimFaceSize, 33);
    EXPECT_EQ(read.tyreValuesB[1], 8.0f);
}

TEST(WheelDescriptionTest, AShortOrNonFiniteDescriptionChangesNothing) {
    for (bool shortened : {true, false}) {
        // One fault per pass: the first loses its last byte, the second has its full length but an
        // infinite width.
        Bytes b = DescriptionBytes(true, shortened ? 0.2f : std::numeric_limits<float>::infinity());
        BinaryStream s;
        s.OpenBody(b.Data(), b.Size() - (shortened ? 1 : 0));
        WheelDescription d;
        d.rimRadius = 0.25f;
        int deleted = 0;
        d.rimObject = std::make_unique<Marker>(deleted);
        EXPECT_FALSE(ReadWheelDescription(d, s, 252));
        EXPECT_EQ(d.rimRadius, 0.25f);
        EXPECT_EQ(deleted, 0);
    }
}

TEST(WheelDescriptionTest, TheRecordOwnsItsRenderObjects) {
    int deleted = 0;
    {
        WheelDescription d;
        d.wheelObject = std::make_unique<Marker>(deleted);
        d.rimObject = std::make_unique<Marker>(deleted);
        d.pointCount = 12;
        // Freeing drops both render objects but keeps the figures, whereas InitWheelRecord below
        // also zeroes the point count.
        FreeWheelRecord(d);
        EXPECT_EQ(deleted, 2);
        EXPECT_FALSE(d.wheelObject);
        EXPECT_EQ(d.pointCount, 12);
        d.rimObject = std::make_unique<Marker>(deleted);
        InitWheelRecord(d);
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(d.pointCount, 0);
        // Left in place so that the record's destructor makes the fourth deletion at the closing
        // brace.
        d.rimObject = std::make_unique<Marker>(deleted);
    }
    EXPECT_EQ(deleted, 4);
}

}  // namespace
