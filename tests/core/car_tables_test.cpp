/*
 * Checks that the fixed tables of cars and track groups obey the rules their lookups rely on, and
 * how the lookups answer for known, unknown and out-of-range input. The built-in car data and the
 * body models are state shared by the whole program, so the tests that touch them call
 * ResetCarTables() before and after.
 */
#include "core/car_tables.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

TEST(CarTables, CodesAndNamesAreUniqueAndFitTheirFields) {
    std::set<std::string> codes, names;
    for (const CarModelInfo& car : CarModels) {
        ASSERT_EQ(std::strlen(car.code), 3u) << car.code;
        ASSERT_LT(std::strlen(car.name), static_cast<size_t>(CarNameSize)) << car.name;
        std::string code(car.code), name(car.name);
        // Upper-casing before the insert makes entries that differ only in case count as
        // duplicates, because the lookups ignore case.
        for (char& c : code) c = static_cast<char>(toupper(c));
        for (char& c : name) c = static_cast<char>(toupper(c));
        EXPECT_TRUE(codes.insert(code).second) << car.code;
        EXPECT_TRUE(names.insert(name).second) << car.name;
    }
    std::set<std::string> families;
    for (const char* f : CarFamilyCodes) {
        EXPECT_EQ(std::strlen(f), 2u);
        EXPECT_TRUE(families.insert(f).second) << f;
    }
    // A class word has three letters like a car code, so it must not equal one, nor "ALL", or one
    // text would have two meanings. Its mask must name at least one car and set no bit beyond the
    // table.
    for (const CarClassWord& c : CarClassWords) {
        EXPECT_EQ(std::strlen(c.word), 3u);
        EXPECT_EQ(codes.count(c.word), 0u) << c.word;
        EXPECT_NE(strcasecmp(c.word, "ALL"), 0);
        EXPECT_NE(c.cars, 0u);
        EXPECT_EQ(c.cars & ~AllCarsMask, 0u);
    }
}

// The control codes are listed by table index, so moving or inserting a car has to be matched
// here. The off-road cars are indices 0 to 5 and 8.
TEST(CarTables, PerIndexRules) {
    const int controlCodes[CarModelCount] = {1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 4, 4, 1, 4, 4, 4, 1, 5, 3};
    for (int i = 0; i < CarModelCount; ++i) {
        EXPECT_EQ(CarModels[i].controlCode, controlCodes[i]) << i;
        EXPECT_EQ(CarModels[i].offRoad, i <= 5 || i == 8) << i;
        EXPECT_EQ(GetCarControlCode(CarModels[i].name), controlCodes[i]);
    }
    // Index 7 is neither a road car nor a race car.
    EXPECT_EQ(RoadCarsMask & (1u << 7), 0u);
    EXPECT_EQ(RaceCarsMask & (1u << 7), 0u);
    EXPECT_EQ(RoadCarsMask | RaceCarsMask | (1u << 7), AllCarsMask);
}

// Whole names are needed: "Hollen" alone finds nothing. GetCarModelFlag() gives 0 for an unknown
// car and also for a known one without the flag, so 0 does not prove that the car is missing.
TEST(CarTables, LookupsIgnoreCaseAndReportUnknowns) {
    EXPECT_EQ(CarIndexFromCode("orb"), 0);
    EXPECT_EQ(CarIndexFromCode("TsQ"), 19);
    EXPECT_EQ(CarIndexFromCode("XYZ"), -1);
    EXPECT_EQ(CarIndexFromName("hollen nightjar"), 6);
    EXPECT_EQ(CarIndexFromName("Hollen"), -1);
    EXPECT_STREQ(CarCodeFromName("KESTROW K100"), "KSK");
    EXPECT_EQ(CarCodeFromName("nothing"), nullptr);
    EXPECT_EQ(GetCarControlCode("nothing"), 0);
    EXPECT_EQ(GetCarModelFlag("nothing"), 0);
    EXPECT_EQ(GetCarModelFlag("Brannock Gravelback"), 1);
    EXPECT_EQ(GetCarModelFlag("Hollen Vantis"), 0);
    EXPECT_EQ(CarGroupMask("road"), RoadCarsMask);
    EXPECT_EQ(CarGroupMask("ORB"), 0u);
}

TEST(CarTables, BuiltInCarDataIsTheCarFileAndOutOfRangeIsNone) {
    ResetCarTables();
    TempDir dir;
    // The explicit length 9 keeps the zero byte inside the contents; a plain literal would stop
    // after "car".
    dir.Write("data/veh/VKL.veh", std::string("car\0bytes", 9));
    ScopedWorkingFolder cwd(dir.Path());
    ASSERT_TRUE(cwd.Ok());
    CarDataBlock block = GetBuiltInCarData(2);
    ASSERT_EQ(block.length, 9u);
    EXPECT_EQ(std::memcmp(block.data, "car\0bytes", 9), 0);
    for (int index : {-1, 20, 0}) {  // 0 has no file here
        CarDataBlock none = GetBuiltInCarData(index);
        EXPECT_EQ(none.data, nullptr) << index;
        EXPECT_EQ(none.length, 0u) << index;
    }
    ResetCarTables();
}

TEST(CarTables, BodyModelsByFamily) {
    ResetCarTables();
    ObjectModel* fake = reinterpret_cast<ObjectModel*>(&gBodyModels);  // only compared, never used
    // Slot 3 is the one "cm" must find. The pointer is no real model, so the table is reset before
    // the test ends.
    gBodyModels.models[3] = fake;
    EXPECT_EQ(GetBodyModel("cm"), fake);
    EXPECT_EQ(GetBodyModel("OB"), nullptr);  // not loaded
    EXPECT_EQ(GetBodyModel("ZZ"), nullptr);
    ResetCarTables();
}

TEST(TrackGroups, TableIsConsistent) {
    std::set<std::string> codes;
    int autocross = -1;
    for (const TrackGroupInfo& t : TrackGroups) {
        SCOPED_TRACE(t.name);
        // Subtracting the table's address works only because t is a reference to the row itself,
        // not a copy.
        const int index = static_cast<int>(&t - TrackGroups);
        // The program takes a world's group code from the first two letters of its name.
        ASSERT_GE(std::strlen(t.name), 2u);
        ASSERT_LE(std::strlen(t.name), 31u);
        // toupper() needs a value in the range of unsigned char, so a char that may be negative is
        // cast first.
        const std::string fromName = {static_cast<char>(std::toupper(static_cast<unsigned char>(t.name[0]))),
                                      static_cast<char>(std::toupper(static_cast<unsigned char>(t.name[1])))};
        EXPECT_EQ(t.code, fromName);
        EXPECT_TRUE(codes.insert(t.code).second);
        EXPECT_GE(t.configCount, 1);
        EXPECT_LE(t.configCount, 9);  // one digit in a track code
        for (int c = 0; c < t.configCount; ++c) EXPECT_NE(t.configNames[c], nullptr);
        EXPECT_EQ(FindTrackIndex(t.name), index);
        EXPECT_EQ(FindTrackIndexByCode(t.code), index);
        if (strncasecmp(t.name, "Autocross", 9) == 0) {
            EXPECT_EQ(autocross, -1) << "a second autocross group";
            autocross = index;
        }
    }
    // The training lessons' open area is the last row, with at least three configurations.
    ASSERT_EQ(autocross, TrackGroupCount - 1);
    EXPECT_GE(TrackGroups[autocross].configCount, 3);
    EXPECT_EQ(FindTrackIndex("harrowVALE"), 0);
    EXPECT_EQ(FindTrackIndex("nowhere"), -1);
    EXPECT_EQ(FindTrackIndexByCode("qu"), 1);
}

// R, X and Y in either case give 1, 2 and 3. Z, a digit and the zero that ends a string give 0,
// which stands for no variant.
TEST(TrackGroups, VariantLetters) {
    struct Case { char letter; int variant; } cases[] = {
        {'R', 1}, {'r', 1}, {'X', 2}, {'x', 2}, {'Y', 3}, {'y', 3}, {'Z', 0}, {'1', 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(ParseTrackVariantLetter(c.letter), c.variant) << c.letter;
}

}  // namespace
