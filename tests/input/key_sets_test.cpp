// Key set files and the key-name tables.
#include <cmath>
#include <cstring>

#include "input/key_sets.h"
#include "input_fixture.h"

namespace {

// Checks key set files down to their bytes, and the tables that turn key names into codes and
// codes into display names. Float gives the four raw bytes of a number, from which the tests build
// the expected or faulty files. The fixture sets eight known configuration values before each file
// test, so a load that changes them, or wrongly does so, is visible.
std::string Float(float f) {
    char b[4];
    std::memcpy(b, &f, 4);
    return std::string(b, 4);
}

class KeySetTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(data.Ok());
        SetValues(5.0f, 0.5f, 0.5f, 2.0f, 0.5f, 1.0f, 0.5f, 50.0f);
    }
    // The parameters follow the order of the eight floats in the file, so one list of numbers can
    // serve for both.
    static void SetValues(float a, float b, float c, float d, float e, float f, float g, float h) {
        gConfig.thrBrkRate = a, gConfig.kbSteerRate = b, gConfig.kbReturnRate = c, gConfig.kbFastMul = d;
        gConfig.kbSlowMul = e, gConfig.kbLimitMul = f, gConfig.speedSteerReductionKb = g;
        gConfig.halfReduceSpeedMSKb = h;
    }
    TempDataFolder data;
};

TEST_F(KeySetTest, RoundTripAndLayout) {
    SetValues(3.0f, 0.25f, 0.75f, 1.5f, 0.125f, 0.5f, 0.375f, 120.0f);
    EXPECT_EQ(SaveKeySet("fast"), 1);
    // The length is given because the header holds zero bytes; without it the string would end
    // after six characters.
    std::string expected = std::string("QZTKBS\x00\x00", 8);
    for (float f : {3.0f, 0.25f, 0.75f, 1.5f, 0.125f, 0.5f, 0.375f, 120.0f}) expected += Float(f);
    FILE* file = std::fopen("data/misc/fast.kbs", "rb");
    ASSERT_NE(file, nullptr);
    // Larger than the 8 + 8 * 4 = 40 bytes expected, so surplus bytes at the end of the file would
    // also be read and fail the comparison.
    char bytes[64];
    const size_t n = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    EXPECT_EQ(std::string(bytes, n), expected);
    // Overwrites what was saved, so the checks below pass only if the load really brings the
    // values back.
    SetValues(5.0f, 0.5f, 0.5f, 2.0f, 0.5f, 1.0f, 0.5f, 50.0f);
    EXPECT_EQ(LoadKeySet("fast"), 1);
    EXPECT_FLOAT_EQ(gConfig.thrBrkRate, 3.0f);
    EXPECT_FLOAT_EQ(gConfig.kbLimitMul, 0.5f);
    EXPECT_FLOAT_EQ(gConfig.halfReduceSpeedMSKb, 120.0f);
}

TEST_F(KeySetTest, ValuesAreClampedIntoTheirRanges) {
    std::string file = std::string("QZTKBS\x00\x00", 8);
    // Values outside a range move to its nearer end: 15 becomes 10, and 0.5 becomes 1 where 1 is
    // the minimum. The NaN must end as 0, since it compares false with both limits and could
    // otherwise slip through. The seventh value is in range and stays 0.5.
    const float stored[8] = {15.0f, -1.0f, 2.0f, 0.5f, std::nanf(""), 2.0f, 0.5f, 5.0f};
    for (float f : stored) file += Float(f);
    data.dir.Write("data/misc/odd.kbs", file);
    ASSERT_EQ(LoadKeySet("odd"), 1);
    EXPECT_FLOAT_EQ(gConfig.thrBrkRate, 10.0f);
    EXPECT_FLOAT_EQ(gConfig.kbSteerRate, 0.0f);
    EXPECT_FLOAT_EQ(gConfig.kbReturnRate, 1.0f);
    EXPECT_FLOAT_EQ(gConfig.kbFastMul, 1.0f);
    EXPECT_FLOAT_EQ(gConfig.kbSlowMul, 0.0f);
    EXPECT_FLOAT_EQ(gConfig.kbLimitMul, 1.2f);
    EXPECT_FLOAT_EQ(gConfig.speedSteerReductionKb, 0.5f);
    EXPECT_FLOAT_EQ(gConfig.halfReduceSpeedMSKb, 10.0f);
}

TEST_F(KeySetTest, RefusedNamesAndFiles) {
    // A good header followed by one float of the eight, so the length alone is the reason for
    // refusal.
    data.dir.Write("data/misc/short.kbs", std::string("QZTKBS\x00\x00", 8) + Float(3.0f));
    data.dir.Write("data/misc/newer.kbs", std::string("QZTKBS\x00\x01", 8) + std::string(32, '\0'));
    // This file exists exactly where "../../outside" leads from data/misc, so that load has to be
    // refused for its name and not for want of a file.
    data.dir.Write("outside.kbs", std::string("QZTKBS\x00\x00", 8) + std::string(32, '\0'));
    for (const char* name : {"missing", "short", "newer", "../../outside", "a/b", "..", "", "c:d"}) {
        // Loading is tried before saving, because saving under a valid name creates or replaces
        // the file. The first three names are valid and can be saved; the others must be refused
        // both ways.
        EXPECT_EQ(LoadKeySet(name), 0) << name;
        EXPECT_EQ(SaveKeySet(name) == 1, std::strcmp(name, "missing") == 0 || std::strcmp(name, "short") == 0 ||
                                             std::strcmp(name, "newer") == 0)
            << name;
    }
    EXPECT_EQ(LoadKeySet(nullptr), 0);
    EXPECT_FLOAT_EQ(gConfig.thrBrkRate, 5.0f);  // nothing was taken from a refused file
}

// Case does not matter, but the whole name must match: "ESC" and "esc" give 27 while "escape"
// gives 0. Zero is the answer for an unknown, empty or null name, and F12 is the last function key
// accepted.
TEST(KeyNames, CommandNamesToCodes) {
    const std::pair<const char*, int> rows[] = {
        {"ESC", 27}, {"esc", 27}, {"F1", 112}, {"f12", 123}, {"F13", 0}, {"Up", 38}, {"down", 40},
        {"RIGHT", 39}, {"left", 37}, {"less", 188}, {"more", 190}, {"Space", 32}, {"enter", 13}, {"tab", 9},
        {"", 0}, {"escape", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(KeyNameToCode(r.first), r.second) << r.first;
    EXPECT_EQ(KeyNameToCode(nullptr), 0);
}

// These codes are not those of KeyNameToCode for the arrows: "Up" gives 38 there, while the
// display name "Up Arrow" belongs to 256. The character '7' and the keypad key 0x67 also stay
// distinct.
TEST(KeyNames, DisplayNames) {
    const std::pair<int, const char*> rows[] = {
        {-1, "[none]"}, {0, "[Zero]"}, {1, "Mouse Left"}, {2, "Mouse Right"}, {3, "Mouse Middle"},
        {4, "Wheel Up"}, {5, "Wheel Down"}, {32, "Space"}, {256, "Up Arrow"}, {257, "Down Arrow"},
        {258, "Right Arrow"}, {259, "Left Arrow"}, {260, "Page Up"}, {261, "Page Down"},
        {81, "Q"}, {'7', "7"}, {0x70, "F1"}, {0x7B, "F12"}, {0x67, "Keypad 7"},
    };
    for (const auto& r : rows) {
        char name[KeyNameSize];
        KeyCharToName(r.first, name, sizeof name);
        EXPECT_STREQ(name, r.second) << r.first;
    }
}

}  // namespace
