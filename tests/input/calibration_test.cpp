// Axis calibration: learning and locking, the two normalisations, the mouse axes and the calibration file.
#include <cstring>
#include <fstream>
#include <iterator>

#include "input_fixture.h"

namespace {

class CalibrationTest : public InputTest {};

// One row of the table: the mode and stored range before the reading, the raw reading itself, then
// the value, range and two normalised results expected after it. The int fields are narrowed to
// the record's 16-bit members when a row is applied.
struct Case {
    const char* what;
    int mode;
    int minimum, maximum;  // before the reading
    int raw;
    int value, newMinimum, newMaximum;
    float centred, fraction;
};

TEST_F(CalibrationTest, UpdateAndNormalise) {
    // Fraction is the position inside the range from 0 to 1, and centred is the same position from
    // -1 to 1. For the pedal row, (500 + 1000) / 2000 gives 0.75, and 2 * 0.75 - 1 gives 0.5. The
    // row with range 0 to 0 is the exception: both results must be 0, with no division by the
    // empty width.
    const Case cases[] = {
        {"learning takes the reading", CalibrationLearning, -200, 300, 50, 50, -200, 300, 0.0f, 0.5f},
        {"learning widens below", CalibrationLearning, 0, 300, -200, -200, -200, 300, -1.0f, 0.0f},
        {"learning widens above", CalibrationLearning, -200, 0, 300, 300, -200, 300, 1.0f, 1.0f},
        {"locked clamps above", CalibrationLocked, -200, 300, 900, 300, -200, 300, 1.0f, 1.0f},
        {"locked clamps below", CalibrationLocked, -200, 300, -1000, -200, -200, 300, -1.0f, 0.0f},
        {"never moved", CalibrationLocked, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f},
        {"pedal resting at one end", CalibrationLearning, -1000, 1000, 500, 500, -1000, 1000, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gAxes.calibrationMode = c.mode;
        // A new record for each row, so a range widened by one row cannot leak into the next.
        AxisRecord r;
        r.minimum = static_cast<int16_t>(c.minimum);
        r.maximum = static_cast<int16_t>(c.maximum);
        r.Update(c.raw);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.minimum, c.newMinimum);
        EXPECT_EQ(r.maximum, c.newMaximum);
        EXPECT_FLOAT_EQ(r.GetCentred(), c.centred);
        EXPECT_FLOAT_EQ(r.GetFraction(), c.fraction);
    }
}

// Relies on the fixture starting in learning mode, as no mode is set here. The two readings open
// the range to -200..300, so 50 lies exactly halfway.
TEST_F(CalibrationTest, LearningFromResetSeesBothReadings) {
    AxisRecord r;
    r.Update(300);
    r.Update(-200);
    EXPECT_EQ(r.minimum, -200);
    EXPECT_EQ(r.maximum, 300);
    r.Update(50);
    EXPECT_FLOAT_EQ(r.GetFraction(), 0.5f);
    EXPECT_FLOAT_EQ(r.GetCentred(), 0.0f);
}

// X gives 0.8 * 2.0 = 1.6, which is clamped to 1 before the fraction is taken. Y stays at -0.3,
// and (-0.3 + 1) / 2 gives the fraction 0.35.
TEST_F(CalibrationTest, MouseAxesUseTheFactorsAndClamp) {
    gMainWindow.screenX = 0.8f;
    gMainWindow.screenY = -0.3f;
    gControls.settings.mouseXFactor = 2.0f;
    gControls.settings.mouseYFactor = 1.0f;
    EXPECT_FLOAT_EQ(GetAxisCentred(MouseXAxis), 1.0f);
    EXPECT_FLOAT_EQ(GetAxisFraction(MouseXAxis), 1.0f);
    EXPECT_FLOAT_EQ(GetAxisCentred(MouseYAxis), -0.3f);
    EXPECT_FLOAT_EQ(GetAxisFraction(MouseYAxis), 0.35f);
}

TEST_F(CalibrationTest, IndexesWithoutAnAttachedAxisReadZero) {
    gAxes.count = 2;
    // With this range a value of 0 would read as fraction 0.5, so a result of 0 proves that the
    // index is checked against the count.
    gAxes.records[5] = AxisRecord{0, 0, -1000, 1000};  // a stored range, but no controller has record 5
    gAxes.records[1] = AxisRecord{1, 500, -1000, 1000};
    EXPECT_FLOAT_EQ(GetAxisFraction(1), 0.75f);
    // Covers the unassigned number -1, a negative number that is no mouse axis, a record past the
    // attached count, and numbers beyond the 64 records of the table.
    for (int axis : {-1, -4, 5, 64, 1000, -32768}) {
        EXPECT_FLOAT_EQ(GetAxisCentred(axis), 0.0f) << axis;
        EXPECT_FLOAT_EQ(GetAxisFraction(axis), 0.0f) << axis;
    }
}

TEST_F(CalibrationTest, ResetKeepsOrClearsKinds) {
    gAxes.records[3] = AxisRecord{5, 10, -20, 30};
    // With true the kind survives while value and range go back to zero; the second call, with
    // false, clears the kind as well.
    ResetCalibrations(true);
    EXPECT_EQ(gAxes.records[3].kind, 5);
    EXPECT_EQ(gAxes.records[3].value, 0);
    EXPECT_EQ(gAxes.records[3].minimum, 0);
    EXPECT_EQ(gAxes.records[3].maximum, 0);
    ResetCalibrations(false);
    EXPECT_EQ(gAxes.records[3].kind, 0);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterators copy raw bytes, so zeros and whitespace are kept. A file that
    // cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends the low 16 bits, low byte first: -10 is 0xFFF6 and becomes F6 FF.
void PutShort(std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

TEST_F(CalibrationTest, FileBytesAndRoundTrip) {
    TempDataFolder data;
    ASSERT_TRUE(data.Ok());
    gAxes.calibrationMode = CalibrationLocked;
    for (int i = 0; i < MaxAxisRecords; ++i) {
        gAxes.records[i].minimum = static_cast<int16_t>(-10 * i);
        // The last record breaks the 7 * i pattern (it would be 441), so a file that loses or
        // misplaces the final entry shows up.
        gAxes.records[i].maximum = static_cast<int16_t>(i == 63 ? 1000 : 7 * i);
    }
    SaveCalibrations();

    // The length must be given because the signature holds a zero byte, where a plain C string
    // would end.
    std::string expected("VQCALI\x00\xF6", 8);
    expected += std::string("\x01\x00\x00\x00", 4);
    for (int i = 0; i < MaxAxisRecords; ++i) {
        PutShort(expected, -10 * i);
        PutShort(expected, i == 63 ? 1000 : 7 * i);
    }
    const std::string written = ReadAll("data/misc/cfg.clb");
    // 8 signature bytes, 4 for the mode and 64 records of two shorts: 8 + 4 + 256 = 268.
    ASSERT_EQ(written.size(), 268u);
    EXPECT_EQ(written, expected);

    // The reset sits between saving and loading so that the checks below depend on what the file
    // brings back.
    ResetAxisTable();
    LoadCalibrations();
    EXPECT_EQ(gAxes.calibrationMode, CalibrationLocked);
    EXPECT_EQ(gAxes.records[10].minimum, -100);
    EXPECT_EQ(gAxes.records[10].maximum, 70);
    EXPECT_EQ(gAxes.records[63].maximum, 1000);
}

TEST_F(CalibrationTest, MissingForeignOrShortFileChangesNothing) {
    TempDataFolder data;
    ASSERT_TRUE(data.Ok());
    gAxes.records[0].maximum = 55;
    LoadCalibrations();  // missing
    EXPECT_EQ(gAxes.records[0].maximum, 55);
    // The length is right, 4 + 256 bytes after the signature, and one signature letter differs, so
    // the signature alone must cause the refusal. Loaded by mistake, the maximum would become
    // 0x0101, or 257.
    data.dir.Write("data/misc/cfg.clb", std::string("VQCALJ\x00\xF6", 8) + std::string(260, '\x01'));
    LoadCalibrations();  // foreign
    EXPECT_EQ(gAxes.records[0].maximum, 55);
    // A valid signature followed by 100 of the 260 bytes. Neither the mode nor the first records
    // may be applied before the whole file has been read.
    data.dir.Write("data/misc/cfg.clb", std::string("VQCALI\x00\xF6", 8) + std::string(100, '\x01'));
    LoadCalibrations();  // ends early
    EXPECT_EQ(gAxes.records[0].maximum, 55);
    EXPECT_EQ(gAxes.calibrationMode, CalibrationLearning);
}

}  // namespace
