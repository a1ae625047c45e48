/*
 * Turns a demo car definition into stream bytes, loads those bytes into cars and checks what
 * arrives, what is refused and what is converted on the way. The usual path is DemoDefinition, a
 * few changed members, DefinitionFile to write the bytes at a chosen version, then LoadDefinition
 * or ReadCarDefinition to read them back. Refusals are also checked for what they leave behind in
 * the car. Streams below version 252 are converted in the loaded car. Services and tables are
 * shared between tests, so the fixture resets them around each one. The display-car test reads
 * real files from a temporary folder instead.
 */
#include "vehicle/car_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "support/car_world.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"
#include "vehicle/definition_fixtures.h"
#include "vehicle/vehicle_test_support.h"

namespace {

// Comparisons with NaN are false except !=, so a range test written as "below the minimum or above
// the maximum" lets it through. The cases that use it need a loader that checks for numbers
// explicitly or asks whether the value lies inside the range.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Where the demo definition's first setup body starts: header, three words, item 4, the 44-byte engine body,
// the setup count and the setup's name.
constexpr size_t SetupSubVersionAt = 8 + 12 + 8 + 44 + 4 + 16;

// The physics block closes the file: version, gear slots, eleven figures, extents, wake, tank, reference, four aero
// elements, two axles, the lean word and the wheels.
size_t PhysicsBlockBytes(size_t wheels) {
    // The terms follow the order in which the block is written. The part that does not depend on
    // the wheels comes to 332 bytes and each wheel adds 4 + 44 + 60 = 108, so four wheels give 332
    // + 432 = 764. A field added to the block must be added here too, or the version patch below
    // lands on the wrong byte.
    return 4 + 4 + 11 * 4 + 5 * 4 + 4 + 12 + 8 + 4 * 32 + 2 * 13 * 4 + 4 + wheels * (4 + 11 * 4 + 5 * 12);
}

// Services and tables are reset before and after each test: before, so that nothing left by
// another suite counts, and after, so that nothing reaches the next one. GoogleTest runs TearDown
// even when the test body stopped at a failed ASSERT.
class CarDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCarTables();
        ResetCarServices();
        ResetCarTables();
    }
    void TearDown() override {
        ResetCarServices();
        ResetCarTables();
    }
};

// Writes, reads and writes again, then compares the two files byte for byte. That catches a field
// the reader drops or misplaces without naming each one here. It cannot catch a member that the
// writer leaves out as well, so a new member needs its own check next to the few below.
TEST_F(CarDefinitionTest, WritingWhatWasReadGivesTheSameBytes) {
    CarDefinition demo = DemoDefinition();
    demo.flags2 = 5;  // a second flags word
    demo.data = {1, 2, 3};
    // Lists given contents here so that their elements take part in the comparison. The links must
    // stay valid or the read is refused: three points allow the indices 0 to 2, and the first
    // link's last figure, 1, needs the second group.
    demo.profile.points = {{0.5f, 4}, {-0.5f, 4}, {0, 0}};
    demo.profile.groups.resize(2);
    demo.profile.links = {{0, 2, 1, 1}, {2, 1, 0, 0}};
    std::vector<uint8_t> file = DefinitionFile(demo);
    ASSERT_FALSE(file.empty());

    BinaryStream s;
    int version = 0;
    // OpenMemory takes the version from the stream header and hands it back through its last
    // argument; ReadCarDefinition needs it to know which layout follows.
    s.OpenMemory(file.data(), file.size(), version);
    CarDefinition read;
    ASSERT_TRUE(ReadCarDefinition(s, version, false, read));
    // Nothing may be left over: a reader that stopped early could still have filled the members
    // checked below.
    EXPECT_EQ(s.Remaining(), 0u);
    EXPECT_EQ(read.flags2, 5u);
    EXPECT_EQ(read.setups.size(), 1u);
    EXPECT_EQ(read.wheelGeometry.size(), 4u);
    EXPECT_EQ(read.modelLinks.size(), 3u);
    EXPECT_EQ(read.data.size(), 3u);
    EXPECT_EQ(read.profile.links.size(), 2u);
    EXPECT_FLOAT_EQ(read.rims[1].rimWidth, 0.18f);
    EXPECT_FLOAT_EQ(read.physics.axles[0].contactStiffness, 1.5f);
    EXPECT_EQ(DefinitionFile(read), file);
}

TEST_F(CarDefinitionTest, TheDefinitionPartStopsAfterItsFifteenthItem) {
    Car car;
    // The last argument asks for the definition part alone. The call succeeds, yet
    // definitionLoaded stays false and the car has no wheels, so a true result does not by itself
    // mean that the car is ready to drive.
    ASSERT_TRUE(LoadDefinition(car, DefinitionFile(DemoDefinition()), {}, true));
    EXPECT_STREQ(car.code, "VKL");
    EXPECT_EQ(car.carType, 2);
    EXPECT_EQ(car.definition.setups.size(), 1u);
    EXPECT_EQ(car.wheelCount, 0);  // items 16 on are not read
    EXPECT_FALSE(car.definitionLoaded);
}

// Each case spoils one thing the loader must refuse; the car keeps what it had.
TEST_F(CarDefinitionTest, RefusedDefinitionsLeaveTheCarAsItWas) {
    // A case can act at two stages: spoil changes the struct before it is written, patch changes
    // the finished bytes. The two version numbers inside the file are altered by patch, and their
    // spoil does nothing.
    struct Case {
        const char* what;
        std::function<void(CarDefinition&)> spoil;
        // Empty unless a case sets it. Calling an empty std::function throws, so the loop tests it
        // first.
        std::function<void(std::vector<uint8_t>&)> patch = nullptr;
    };
    const Case cases[] = {
        {"class 12", [](CarDefinition& d) { d.vehicleClass = 12; }},
        {"class -1", [](CarDefinition& d) { d.vehicleClass = -1; }},
        {"control mode 0", [](CarDefinition& d) { d.controlMode = 0; }},
        {"control mode 6", [](CarDefinition& d) { d.controlMode = 6; }},
        {"drive mask 4", [](CarDefinition& d) { d.driveMask = 4; }},
        {"no setup", [](CarDefinition& d) { d.setups.clear(); }},
        {"33 setups", [](CarDefinition& d) { d.setups.assign(33, d.setups[0]); }},
        {"setup sub-version 3", [](CarDefinition&) {},
         [](std::vector<uint8_t>& f) {
             // Byte 8 + 12 + 8 + 44 + 4 + 16 = 92 must hold the sub-version 2 before it is
             // changed. If the layout moves, this fails here instead of the file being refused for
             // some other spoiled byte. A failed ASSERT leaves only the lambda, not the test.
             ASSERT_EQ(f[SetupSubVersionAt], 2);
             f[SetupSubVersionAt] = 3;
         }},
        {"no colours", [](CarDefinition& d) { d.colourConfigs.clear(); }},
        {"no body option", [](CarDefinition& d) { d.bodyOptions.clear(); }},
        {"17 body options", [](CarDefinition& d) { d.bodyOptions.assign(17, d.bodyOptions[0]); }},
        {"145 data bytes", [](CarDefinition& d) { d.data.assign(145, 0); }},
        {"steering constant 0", [](CarDefinition& d) { d.figures.steeringConstant = 0; }},
        {"seat not a number", [](CarDefinition& d) { d.figures.driverSeat.x = NaN; }},
        {"five wheels", [](CarDefinition& d) {
             // Both wheel lists grow together, so that the count of five is what gets refused and
             // not a difference between the lists.
             d.wheelGeometry.push_back({0, 0, 0});
             d.physics.wheels.push_back(d.physics.wheels[0]);
         }},
        {"link beyond the points", [](CarDefinition& d) { d.modelLinks[0].point[1] = 2; }},
        {"link below the hubs", [](CarDefinition& d) { d.modelLinks[0].point[0] = -7; }},
        {"negative mass per metre", [](CarDefinition& d) { d.modelLinks[0].value[1] = -1; }},
        // Masses and places no vehicle has: the mass model and the ballast limit would overflow.
        {"mass per metre 1e9", [](CarDefinition& d) { d.modelLinks[0].value[1] = 1e9f; }},
        {"wheel mass 1e30", [](CarDefinition& d) { d.physics.wheels[0].wheelMass = 1e30f; }},
        {"brake mass 1e9", [](CarDefinition& d) { d.physics.axles[0].brakeMass = 1e9f; }},
        {"axle body mass 1e9", [](CarDefinition& d) { d.figures.axleBodyMass = 1e9f; }},
        {"engine 1 km away", [](CarDefinition& d) { d.figures.enginePosition.y = 1000.0f; }},
        {"tyre width 0", [](CarDefinition& d) { d.rims[1].tyreWidth = 0; }},
        {"rim value not a number", [](CarDefinition& d) { d.rims[0].tyreValuesC[2] = NaN; }},
        {"profile link to no point", [](CarDefinition& d) {
             // Two points allow the indices 0 and 1, so the 2 is the first one beyond them.
             d.profile.points = {{0, 1}, {1, 1}};
             d.profile.links = {{0, 2, 0, 0}};
         }},
        {"profile link to no group", [](CarDefinition& d) {
             // Both point indices exist here, which leaves the group index, the last figure, as
             // the only thing to refuse.
             d.profile.points = {{0, 1}, {1, 1}};
             d.profile.links = {{0, 1, 0, 1}};
         }},
        {"aero position not a number", [](CarDefinition& d) { d.aeroPositions[1].z = NaN; }},
        {"physics version 2", [](CarDefinition&) {},
         [](std::vector<uint8_t>& f) {
             // Counted back from the end, since the lists ahead of the block vary in length: with
             // the demo's four wheels it starts 764 bytes before the end. A case that also changed
             // the number of wheels would need that number passed here.
             size_t at = f.size() - PhysicsBlockBytes(4);
             ASSERT_EQ(f[at], PhysicsBlockVersion);
             f[at] = 2;
         }},
        {"ten gear slots", [](CarDefinition& d) { d.physics.gearSlotCount = 10; }},
        {"forward reverse", [](CarDefinition& d) { d.physics.reverseRatio = 3.4f; }},
        {"drive factor 0", [](CarDefinition& d) { d.physics.driveFactor = 0; }},
        {"steering inertia 0", [](CarDefinition& d) { d.physics.steerInertia = 0; }},
        {"brake mass 0", [](CarDefinition& d) { d.physics.axles[1].brakeMass = 0; }},
        {"contact stiffness -1", [](CarDefinition& d) { d.physics.axles[0].contactStiffness = -1; }},
        {"lean 241", [](CarDefinition& d) { d.physics.rearUprightLean = 241; }},
        {"suspension type 6", [](CarDefinition& d) { d.physics.wheels[2].suspensionType = 6; }},
        {"spin inertia 0", [](CarDefinition& d) { d.physics.wheels[0].spinInertia = 0; }},
        {"wheel mass not a number", [](CarDefinition& d) { d.physics.wheels[3].wheelMass = NaN; }},
        {"air mass 0", [](CarDefinition& d) { d.physics.wheels[1].airMass = 0; }},
        {"arms without length", [](CarDefinition& d) { d.physics.wheels[0].suspensionType = 3; }},
        {"slider axis of no length", [](CarDefinition& d) {
             // The type is set along with the axis, so the case does not depend on which
             // suspension the demo gives this wheel.
             d.physics.wheels[0].suspensionType = 2;
             d.physics.wheels[0].sliderAxis = {0, 0, 0};
         }},
    };
    // This car is loaded once and then offered every spoiled file. Its code differs from the
    // demo's "VKL", so a refused load that had already copied the code would show. The mass has to
    // be above zero, or the later comparison would also pass for a car that had been cleared.
    Car car;
    CarDefinition first = DemoDefinition();
    std::strcpy(first.code, "ORB");
    ASSERT_TRUE(LoadDefinition(car, DefinitionFile(first)));
    const float mass = car.massWithoutBallast.mass;
    ASSERT_GT(mass, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, so that one spoiled member never carries over into the next.
        CarDefinition d = DemoDefinition();
        c.spoil(d);
        std::vector<uint8_t> file = DefinitionFile(d);
        ASSERT_FALSE(file.empty());
        if (c.patch) c.patch(file);
        // A car that has loaded nothing must refuse the file as well, so the refusal cannot rest
        // on what an earlier load left in the car.
        Car fresh;
        EXPECT_FALSE(LoadDefinition(fresh, file)) << "a fresh car";
        EXPECT_FALSE(LoadDefinition(car, file));
        EXPECT_STREQ(car.code, "ORB");
        EXPECT_EQ(car.wheelCount, 4);
        EXPECT_EQ(car.carType, 2);
        EXPECT_TRUE(car.definitionLoaded);
        // Compared exactly, not to within a tolerance: the mass must be the untouched value, not
        // one worked out again.
        EXPECT_EQ(car.massWithoutBallast.mass, mass);
        EXPECT_STREQ(car.definition.code, "ORB");
    }
}

TEST_F(CarDefinitionTest, EveryShortenedStreamIsRefused) {
    std::vector<uint8_t> file = DefinitionFile(DemoDefinition());
    ASSERT_GT(file.size(), 1000u);
    Car car;
    // Tries each length from the bare header up to one byte short of the whole file, so the cut
    // falls once inside each field and each list count. The same car is used throughout, and the
    // full file must still load into it at the end: the refused loads may leave nothing that
    // blocks a good one.
    for (size_t length = StreamHeaderSize; length < file.size(); ++length) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + long(length));
        ASSERT_FALSE(LoadDefinition(car, cut)) << length;
        ASSERT_FALSE(car.definitionLoaded) << length;
    }
    EXPECT_TRUE(LoadDefinition(car, file));
}

TEST_F(CarDefinitionTest, OnlyTheCurrentAndThePreviousFourVersionsAreRead) {
    CarDefinition d = DemoDefinition();
    // The two neighbours of the accepted range, 248 to 252. The version goes into the file's
    // header and comes back from OpenMemory, so the refusal is made by ReadCarDefinition from that
    // number.
    for (int version : {247, 253}) {
        BinaryStream s;
        std::vector<uint8_t> file = DefinitionFile(d, version);
        int read = 0;
        s.OpenMemory(file.data(), file.size(), read);
        CarDefinition out;
        EXPECT_FALSE(ReadCarDefinition(s, read, false, out)) << version;
    }
}

TEST_F(CarDefinitionTest, ModelRecordsReplaceTheCarsListsOrLeaveThemEmpty) {
    Bytes good;
    // Two points of 20 bytes and three links of 12, each list after its 4-byte count: 4 + 40 + 4 +
    // 36 = 84 bytes. There is no stream header, which is why OpenBody is used and the version is
    // passed by hand.
    good.I32(2);
    for (int i = 0; i < 2; ++i) good.I32(65536 * i).I32(0).I32(0).F32(0).I16(i).U8(0).U8(0);
    good.I32(3);
    good.I16(0).I16(1).F32(12.0f).I32(0);    // the first value, kept within 0.5..40
    good.I16(-1).I16(-2).F32(1).I32(0);      // no point at all: dropped
    good.I16(1).I16(1).F32(80.0f).I32(ModelSurfaceSecondValue | 1);  // as written, drawn
    Car car;
    BinaryStream s;
    s.OpenBody(good.Data(), good.Size());
    ASSERT_TRUE(car.ReadModelRecords(s, CarDefinitionVersion));
    ASSERT_EQ(car.modelPoints.size(), 2u);
    // Three links went in and the one without a point was dropped, so massLines[1] is the third
    // record. Its 80 lies above the limit of 40 and still comes back unchanged, because its flags
    // select the value as written.
    ASSERT_EQ(car.massLines.size(), 2u);
    EXPECT_EQ(car.massLines[0].massPerMetre, 12.0f);
    EXPECT_EQ(car.massLines[1].massPerMetre, 80.0f);
    EXPECT_EQ(car.massLines[1].flags, ModelSurfaceSecondValue | 1);

    // Lacks only the last byte of the last link's flags. Both lists must end up empty, even though
    // the points could be read in full and the car held two of each from the call before. This
    // differs from LoadDefinition, where a refused file leaves the car as it was.
    BinaryStream shortStream;
    shortStream.OpenBody(good.Data(), good.Size() - 1);
    EXPECT_FALSE(car.ReadModelRecords(shortStream, CarDefinitionVersion));
    EXPECT_TRUE(car.modelPoints.empty());
    EXPECT_TRUE(car.massLines.empty());
}

// ---- Older streams ----

std::unique_ptr<Car> LoadAt(const CarDefinition& d, int version) {
    // The car lives on the heap because its axles point at its own wheels; moving it out by value
    // could leave them pointing into the old object. EXPECT is used since ASSERT cannot return
    // from a function with a result, so a car comes back even when the load failed.
    auto car = std::make_unique<Car>();
    EXPECT_TRUE(LoadDefinition(*car, DefinitionFile(d, version)));
    return car;
}

TEST_F(CarDefinitionTest, OlderColoursAreDimmedOnceAndMarkedConverted) {
    CarDefinition d = DemoDefinition();
    const uint8_t colours[CarColourSlots][4] = {{240, 120, 60, 9}, {250, 250, 250, 9}, {1, 2, 3, 9},
                                                {90, 200, 100, 9}, {100, 100, 100, 9}, {0, 0, 0, 9},
                                                {255, 0, 0, 9},    {181, 181, 0, 9}};
    // Copies all slots in one block, which needs d.colours to have the same layout of four bytes
    // per slot.
    std::memcpy(d.colours, colours, sizeof colours);
    Car old;
    ASSERT_TRUE(LoadDefinition(old, DefinitionFile(d, 251)));
    // The dimmed slots are scaled until their largest component is 180: 240 120 60 times 0.75
    // gives 180 90 45, and 90 200 100 times 0.9 gives 81 180 90. The greys stay, and so does the
    // 255 0 0 in slot 6, so the rule is not applied to every slot. Slot 2 takes on the proportions
    // of slot 0 in place of its own. The fourth byte becomes 0 throughout.
    const uint8_t want[CarColourSlots][4] = {{180, 90, 45, 0}, {250, 250, 250, 0}, {120, 60, 30, 0},
                                             {81, 180, 90, 0}, {100, 100, 100, 0}, {240, 40, 20, 0},
                                             {255, 0, 0, 0},   {180, 180, 0, 0}};
    EXPECT_EQ(std::memcmp(old.colourSlots, want, sizeof want), 0);
    EXPECT_TRUE(old.definitionFlags2 & Definition2Converted);

    // Already converted, or written at the current version: kept as they are.
    d.flags2 = Definition2Converted;
    Car marked;
    ASSERT_TRUE(LoadDefinition(marked, DefinitionFile(d, 251)));
    EXPECT_EQ(std::memcmp(marked.colourSlots, colours, sizeof colours), 0);
    // With the mark cleared again, only the version can hold the conversion back. The comparison
    // covers the fourth bytes too, which must still be 9.
    d.flags2 = 0;
    Car current;
    ASSERT_TRUE(LoadDefinition(current, DefinitionFile(d)));
    EXPECT_EQ(std::memcmp(current.colourSlots, colours, sizeof colours), 0);
}

TEST_F(CarDefinitionTest, OlderRimsGetTheirEdgesAndTheWheelModelItsWidth) {
    struct Case {
        int version;
        float aspect;
        bool marked;  // the first rim carries values already
        uint8_t inset, noBulge;
        float scale;
    };
    // The wheel model is widened by the ratio of half widths: (0.09 + 0.005) / 0.09 is about
    // 1.056, so a point at z = 131072 moves to about 138354.
    const float h = 0.09f;  // half the front rim's width
    const Case cases[] = {
        {251, 0.55f, false, 2, 0, (h + 0.005f) / h},
        {250, 0.30f, false, 4, 1, (h + 0.005f) / h},  // low profile
        {251, 0.55f, true, 3, 0, 1.0f},
        {252, 0.55f, false, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CarDefinition d = DemoDefinition();
        for (WheelDescription& rim : d.rims) {
            // Clears only the data part of the rim and leaves the members that WheelDescription
            // adds. The sizes must then be set again, since a tyre width of 0 is refused.
            static_cast<WheelDescriptionData&>(rim) = WheelDescriptionData{};
            rim.tyreWidth = 0.2f;
            rim.aspectRatio = c.aspect;
            rim.rimRadius = 0.2f;
            rim.rimWidth = 0.18f;
            rim.rimInset = c.marked ? 3 : 0;
        }
        d.wheelModel.textures.resize(1);
        std::strcpy(d.wheelModel.textures[0].name, "RIM");
        // A single point at z = 2.0 in 16.16 fixed point is enough to measure the scale. The check
        // allows one unit for rounding.
        d.wheelModel.points.resize(1);
        d.wheelModel.points[0].z = 65536 * 2;
        d.rimBytes[0] = 40;  // beyond 22
        std::unique_ptr<Car> loaded = LoadAt(d, c.version);
        const Car& car = *loaded;
        for (const WheelDescription& rim : car.wheelRecords) {
            EXPECT_EQ(rim.rimInset, c.inset);
            EXPECT_EQ(rim.noBulge, c.noBulge);
            // True for the first two rows only. A rim that already has an inset of 3 keeps its
            // values although the stream is old, and its wheel model keeps its width.
            bool converted = c.version < 252 && !c.marked;
            EXPECT_EQ(rim.rimEdgeWidening, converted ? 5 : 0);
            EXPECT_EQ(rim.rimLipDepth, converted ? 6 : 0);
        }
        ASSERT_EQ(car.wheelModel.points.size(), 1u);
        EXPECT_NEAR(car.wheelModel.points[0].z, 2.0 * 65536 * c.scale, 1.0);
        // The 40 turns into 2 in all four cases, at version 252 too, so this correction does not
        // belong to the conversion of older streams.
        EXPECT_EQ(car.rimBytes[0], 2);
        // The definition itself stays as read.
        EXPECT_EQ(car.definition.rims[0].rimEdgeWidening, 0);
    }
}

TEST_F(CarDefinitionTest, OlderOutlinesHadTheirMountingEdgesThird) {
    // The swap exchanges points 0 and 1 with points 2 and 3 and leaves point 4. The links keep
    // their order but must follow the new numbers: 0-1 becomes 2-3, 2-3 becomes 0-1 and 3-4
    // becomes 1-4. Without that they would join different points than before.
    CarProfileCurve curve;
    curve.points = {{0, 0}, {1, 2}, {-1, 4}, {1, 4}, {0, 3}};
    curve.links = {{0, 1, 0, 0}, {2, 3, 0, 0}, {3, 4, 0, 0}};
    struct Case {
        int version;
        float firstY;
        bool swapped;
    };
    // An old version alone is not enough for the swap: with the first point at y = 0.5 the outline
    // of a 251 stream stays as it is.
    for (const Case& c : {Case{251, 0, true}, Case{252, 0, false}, Case{251, 0.5f, false}}) {
        SCOPED_TRACE(c.version);
        CarDefinition d = DemoDefinition();
        d.profile = curve;
        d.profile.points[0].y = c.firstY;
        std::unique_ptr<Car> car = LoadAt(d, c.version);
        const CarProfileCurve& p = car->rimProfile;
        ASSERT_EQ(p.PointCount(), 5);
        if (c.swapped) {
            EXPECT_EQ(p.points[0].x, -1);
            EXPECT_EQ(p.points[1].x, 1);
            EXPECT_EQ(p.points[2].y, 0);
            EXPECT_EQ(p.points[3].y, 2);
            EXPECT_EQ(p.points[4].y, 3);
            EXPECT_EQ(p.links[0].first, 2);
            EXPECT_EQ(p.links[0].second, 3);
            EXPECT_EQ(p.links[1].first, 0);
            EXPECT_EQ(p.links[2].second, 4);
        } else {
            EXPECT_EQ(p.points[0].y, c.firstY);
            EXPECT_EQ(p.links[0].first, 0);
            EXPECT_EQ(p.links[1].second, 3);
        }
    }
}

// ---- Setups, colours and messages ----

TEST_F(CarDefinitionTest, SetupAndColourIndicesOutOfRangeFallBackToTheFirst) {
    CarDefinition d = DemoDefinition();
    NamedSetup second = d.setups[0];
    const uint16_t firstDrive = d.setups[0].setup.finalDriveCode;
    // The three setups are told apart by their final drive codes: the first as it is, the second
    // 1000 lower, the separate record 2000 lower. The code is an unsigned 16-bit number, so the
    // demo's must be at least 2000, or the subtraction wraps round and the offsets no longer
    // match.
    second.setup.finalDriveCode = uint16_t(firstDrive - 1000);
    d.setups.push_back(second);
    ColourConfig other = d.colourConfigs[0];
    other.colours[0][1] = 99;
    d.colourConfigs.push_back(other);
    std::vector<uint8_t> file = DefinitionFile(d);

    CarSetup outside = d.setups[0].setup;
    outside.finalDriveCode = uint16_t(firstDrive - 2000);
    ColourConfig outsideColours = d.colourConfigs[0];
    outsideColours.colours[0][1] = 42;
    struct Case {
        int setupIndex, colourIndex;
        bool records;
        int wantSetup, wantColours;
        int driveOffset;  // the chosen setup's final drive code less the first setup's
        uint8_t green;
        std::vector<std::string> messages;
    };
    // Two setups and two colour configs make 0 and 1 valid. Index -1 uses the caller's records
    // when they are given and then stays -1. Without records it falls back to 0 like any index out
    // of range, with one message for the setup followed by one for the colours.
    const Case cases[] = {
        {1, 1, false, 1, 1, -1000, 99, {}},
        {2, 0, false, 0, 0, 0, 21, {"Using default settings"}},
        {0, 7, false, 0, 0, 0, 21, {"Using default colour config"}},
        {-1, -1, true, -1, -1, -2000, 42, {}},
        {-1, -1, false, 0, 0, 0, 21, {"Using default settings", "Using default colour config"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setupIndex * 10 + c.colourIndex);
        // A new recorder for each case, in place before the load, so that messages from the
        // previous case are not counted.
        MessageRecorder recorder;
        CarLoadRequest request;
        request.carCode = "VKL";
        request.setupIndex = c.setupIndex;
        request.colourIndex = c.colourIndex;
        if (c.records) {
            // The request holds pointers only, so both records are declared outside the loop and
            // outlive the load.
            request.setupRecord = &outside;
            request.colourRecord = &outsideColours;
        }
        Car car;
        ASSERT_TRUE(LoadDefinition(car, file, request));
        EXPECT_EQ(car.setupIndex, c.wantSetup);
        EXPECT_EQ(car.colourIndex, c.wantColours);
        EXPECT_EQ(int(car.ownSetup.finalDriveCode) - int(firstDrive), c.driveOffset);
        EXPECT_EQ(car.colours.colours[0][1], c.green);
        std::vector<std::string> shown;
        for (const std::string& m : recorder.messages)
            if (m.rfind("Using", 0) == 0) shown.push_back(m);
        EXPECT_EQ(shown, c.messages);
    }
}

TEST_F(CarDefinitionTest, LoadingCopiesTheFiguresTheStepNeeds) {
    MessageRecorder recorder;
    CarLoadRequest request;
    request.driverModel = 3;
    request.controlFlag = 3;
    request.numberPlate = "AB-12-CD-EXTRA";
    Car car;
    ASSERT_TRUE(LoadDefinition(car, DefinitionFile(DemoDefinition()), request));
    // Reads exactly eight characters and so needs no terminator after them; the plate's remaining
    // "-EXTRA" is cut off.
    EXPECT_EQ(std::string(car.numberPlate, 8), "AB-12-CD");
    EXPECT_EQ(car.controlFlag, 1u);  // only bit 0, and the driver sits 0.37 m out
    EXPECT_EQ(car.driverModelIndex, 3);
    EXPECT_EQ(car.driveMask, 1);
    EXPECT_EQ(car.engine.turboLag, gVehicleClasses[2].defaultTurboLag);
    EXPECT_GT(car.engine.maxPower, 0.0f);  // derived for the class
    EXPECT_GT(car.engine.inertia, 0.0f);
    EXPECT_FLOAT_EQ(car.figures.steerRates[0], 0.2f);  // control mode 1
    EXPECT_FLOAT_EQ(car.drivetrain.wheelbase, 2.5f);
    EXPECT_FLOAT_EQ(car.axles[1].tyreRadius, 0.31f);
    EXPECT_FLOAT_EQ(car.axles[0].rimWidth, 0.18f);
    EXPECT_EQ(car.axles[0].probeLift, -32768);
    // The axles hold addresses inside this car's own wheel array: wheels 0 and 1 belong to the
    // front axle, 2 and 3 to the rear, left before right. A plain copy of the car would still
    // point at the wheels of the original.
    EXPECT_EQ(car.axles[0].left, &car.wheels[0]);
    EXPECT_EQ(car.axles[1].right, &car.wheels[3]);
    EXPECT_EQ(car.wheels[2].axleIndex, 1);
    EXPECT_EQ(car.wheels[0].side, -1.0f);
    EXPECT_FLOAT_EQ(car.wheels[1].baseHeight, 0.2f);  // the setup's
    EXPECT_EQ(car.definitionFlags & DefinitionOption, DefinitionOption);
    EXPECT_FLOAT_EQ(car.aero[3].fixedDrag, 0.4f);
    EXPECT_FLOAT_EQ(car.aero[2].position.y, 1.2f);
    EXPECT_FLOAT_EQ(car.stiffness, 100000);
    EXPECT_FLOAT_EQ(car.boundingRadius, 2.5f);
    EXPECT_EQ(car.gearCount, 7);

    // An open body keeps bit 0 clear; a centred driver has no control flag.
    CarDefinition open = DemoDefinition();
    open.flags = 0;
    std::strcpy(open.familyCode, "TS");
    // The request still asks for control flag 3, but with the seat at x = 0 the result is 0. The
    // flag needs both bit 0 of the request and a seat away from the centre line.
    open.figures.driverSeat.x = 0;
    Car single;
    ASSERT_TRUE(LoadDefinition(single, DefinitionFile(open), request));
    EXPECT_EQ(single.definitionFlags & DefinitionOption, 0u);
    EXPECT_EQ(single.controlFlag, 0u);
}

TEST_F(CarDefinitionTest, DisplayCarsAreRefusedWithoutAGoodDefinition) {
    TempDir dir;
    CarDefinition bad = DemoDefinition();
    bad.controlMode = 9;
    std::vector<uint8_t> file = DefinitionFile(bad);
    // Has a good header and a refused control mode, so this file fails on its contents, unlike the
    // next one, whose first header byte is wrong.
    dir.Write("data/veh/VKL.veh", std::string(file.begin(), file.end()));
    std::vector<uint8_t> good = DefinitionFile(DemoDefinition());
    std::string wrongId(good.begin(), good.end());
    wrongId[0] = 'X';
    dir.Write("data/veh/ORB.veh", wrongId);
    dir.Write("data/veh/ORT.veh", std::string(good.begin(), good.end()));
    // The car files are looked up by the relative path data/veh, so the working folder has to be
    // switched before the first call. Declared after dir, this object is destroyed first, while
    // the temporary folder still exists.
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    MessageRecorder recorder;
    EXPECT_FALSE(CreateDisplayCar("VKL"));
    EXPECT_FALSE(CreateDisplayCar("ORB"));
    // Two cars have been refused by now but only one message is expected: the failed header is
    // reported, the bad control mode is not.
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"File failed header check : data/veh/ORB.veh"});
    EXPECT_FALSE(CreateDisplayCar("HLN"));  // no file
    EXPECT_FALSE(CreateDisplayCar("Q"));
    // The lower-case code must find ORT.veh and come back as "ORT", so it is put into capitals
    // before it is used.
    std::unique_ptr<Car> car = CreateDisplayCar("ort");
    ASSERT_TRUE(car);
    EXPECT_STREQ(car->code, "ORT");
}

}  // namespace
