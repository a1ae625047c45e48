/*
 * Checks that the records of a world file survive being written and read, and that damaged or
 * excessive ones are refused. Most tests let the program's own writer produce the bytes through
 * Written, read them back from memory with OpenBody, and compare fields. The strictest also write
 * the result again and demand identical bytes. Others alter bytes or build a record by hand to
 * reach values and layouts that the writer would not give. File versions 250 and 251 differ in
 * their object headers, so the version passed to a reader must match the bytes it is given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/binary_stream.h"
#include "support/temp_dir.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

class WorldRecords : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
};

// The body bytes a writer function produces (the header is dropped).
std::vector<uint8_t> Written(const std::function<void(BinaryStream&)>& write) {
    TempDir dir;
    std::string path = dir.File("w.bin");
    BinaryStream s;
    // The version given here goes into the header, which is cut off below. Writers and readers of
    // a body get their version separately from the test.
    s.Create(nullptr, path.c_str(), "TESTXX", 251);
    write(s);
    // Closed before the file is read, so that nothing is still waiting in a buffer.
    s.Close();
    std::vector<uint8_t> all;
    FILE* f = fopen(path.c_str(), "rb");
    // The result is kept in an int so that a byte of 0xFF is not mistaken for EOF, which would cut
    // the record short.
    for (int c; (c = fgetc(f)) != EOF;) all.push_back(static_cast<uint8_t>(c));
    fclose(f);
    // The header is 8 bytes long and is there even when write adds nothing, so the iterator never
    // passes the end.
    return std::vector<uint8_t>(all.begin() + 8, all.end());
}

}  // namespace

TEST_F(WorldRecords, MaterialTablesRoundTripInBothFormats) {
    std::vector<TrackMaterial> table = {Material("road", 0), Material("fence_a", 2)};
    table[0].recordFormat = 1;
    // These two extra fields are checked after reading for table format 1 only.
    table[0].extraInts[1] = 7;
    table[0].extraFloats[0] = 0.5f;
    table[1].rows = 2;
    // Each column is given by where it ends, as a fraction of the width in 65536ths, so the last
    // one must be 65536. Two rows of two columns need the four grid entries below.
    table[1].columnEnds = {30000, 65536};
    table[1].indexGrid = {0, 255, 0, 0};
    for (int format : {0, 1}) {
        for (int version : {251, 252}) {
            std::vector<uint8_t> bytes = Written([&](BinaryStream& s) { WriteMaterialTable(s, table, format); });
            BinaryStream s;
            s.OpenBody(bytes.data(), bytes.size());
            std::vector<TrackMaterial> read;
            ASSERT_TRUE(ReadMaterialTable(s, version, read)) << format;
            EXPECT_EQ(s.Remaining(), 0u);
            ASSERT_EQ(read.size(), 2u);
            EXPECT_STREQ(read[1].name, "fence_a");
            EXPECT_EQ(read[1].indexGrid, table[1].indexGrid);
            EXPECT_EQ(read[1].columnEnds, table[1].columnEnds);
            // Older format-0 files make fences of every "fence" material.
            EXPECT_EQ(read[1].surfaceKind, format == 0 && version <= 251 ? 9 : 2);
            // Not set in this test, so 2 is the value a material starts with, and it is expected
            // from both formats.
            EXPECT_FLOAT_EQ(read[0].extraFloats[2], 2.0f);
            if (format == 1) {
                EXPECT_EQ(read[0].extraInts[1], 7);
                EXPECT_FLOAT_EQ(read[0].extraFloats[0], 0.5f);
            }
            // The reader may have turned the fence into kind 9. Putting back the kind that was
            // written is what lets the two byte strings match.
            read[1].surfaceKind = 2;
            std::vector<uint8_t> again = Written([&](BinaryStream& t) { WriteMaterialTable(t, read, format); });
            EXPECT_EQ(again, bytes);
        }
    }
}

TEST_F(WorldRecords, BadMaterialTablesAreRefused) {
    // Every case starts from a freshly written good table and changes it in one way, so a refusal
    // can be put down to that change alone.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    } cases[] = {
        {"table format 2", [](std::vector<uint8_t>& b) { b[2] = 2; }},
        {"count beyond the file", [](std::vector<uint8_t>& b) { b[0] = 0xFF; }},
        {"cut short", [](std::vector<uint8_t>& b) { b.erase(b.end() - 3, b.end()); }},
        {"surface kind 17", [](std::vector<uint8_t>& b) { b[4 + 4 + 36 + 8] = 17; }},
    };
    std::vector<TrackMaterial> table = {Material("road", 0)};
    for (const Case& c : cases) {
        // Format 1 here, because the offset of the surface kind in the table above counts the 4
        // bytes that stand before the name in this format.
        std::vector<uint8_t> bytes = Written([&](BinaryStream& s) { WriteMaterialTable(s, table, 1); });
        c.corrupt(bytes);
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        std::vector<TrackMaterial> read;
        EXPECT_FALSE(ReadMaterialTable(s, 251, read)) << c.what;
    }
    // Format 0 keeps rows in a byte: an int beyond 255 is refused rather than cut.
    std::vector<uint8_t> bytes = Written([&](BinaryStream& s) { WriteMaterialTable(s, table, 0); });
    // The second byte of the little-endian int adds 256 to the single row already there. Cut to
    // one byte it would read as 1 again and the error would pass unnoticed.
    bytes[4 + 36 + 1] = 1;  // rows = 257
    BinaryStream s;
    s.OpenBody(bytes.data(), bytes.size());
    std::vector<TrackMaterial> read;
    EXPECT_FALSE(ReadMaterialTable(s, 251, read));
}

TEST_F(WorldRecords, MaterialAverageColours) {
    TrackMaterial plain = Material("a", 0);
    // Red is the lowest byte and green the next. The first entry is full red with a top byte of 1,
    // the second full green.
    plain.palette = {0x000000FFu | 0x01000000u, 0x0000FF00u};
    plain.rows = 2;
    plain.columnEnds = {32768, 65536};
    plain.indexGrid = {0, 1, 0, 1};
    TrackMaterial none = Material("b", 0);
    none.indexGrid = {255};
    TrackMaterial outside = Material("c", 0);
    outside.indexGrid = {7};  // beyond the palette: no colour
    TrackMaterial noRows = Material("d", 0);
    noRows.rows = 0;
    noRows.indexGrid.clear();
    std::vector<TrackMaterial> table = {plain, none, outside, noRows};
    InitMaterialColours(table, false);
    EXPECT_EQ(table[0].average[0], 127);  // half width of red
    EXPECT_EQ(table[0].average[1], 127);
    // The fourth value is not averaged as the colours are: half of 1 would be cut to 0, yet 1 is
    // expected.
    EXPECT_EQ(table[0].average[3], 1);
    // Flag 2 tells that an average colour was found. The materials checked below have no usable
    // colour and must leave it clear.
    EXPECT_EQ(table[0].flags & 2, 2);
    // Three ways to have no colour: index 255, an index beyond the palette, and a grid without
    // rows, where there is nothing to divide by.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(table[i].average[0] | table[i].average[1] | table[i].average[2], 0) << i;
        EXPECT_EQ(table[i].flags & 2, 0) << i;
    }
    // An old world packs four indices per cell; all of them count, halved by the row divisor.
    TrackMaterial old = Material("e", 0);
    old.palette = {0x00000040u, 0x00000020u};
    old.indexGrid = {0x00000100 | 0x00010000 | 0x01000000};  // 0, 1, 1, 1
    std::vector<TrackMaterial> oldTable = {old};
    InitMaterialColours(oldTable, true);
    // 64 + 3 * 32 = 160, halved to 80. A plain mean of the four entries would be 40.
    EXPECT_EQ(oldTable[0].average[0], (0x40 + 3 * 0x20) / 2);
}

TEST_F(WorldRecords, TextureNameFlags) {
    // The endings ALPHA, Alp15 and ALP24 give 1, the ending ATEST gives 2 and a leading s_ in
    // either case gives 4. An ending needs something before it: ALPHA alone counts as an ordinary
    // name.
    struct Case {
        const char* name;
        uint8_t flags;
    } cases[] = {{"ALPHA", 0}, {"treeALPHA", 1}, {"fenceAlp15", 1}, {"xALP24", 1}, {"leafATEST", 2},
                 {"s_sky", 4},  {"S_ENV", 4},      {"road", 0},       {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(MaterialTextureFlags(c.name), c.flags) << c.name;
}

TEST_F(WorldRecords, ObjectTypeRecords) {
    ObjectType t;
    t.modelKind = 3;  // no model
    t.flags = 2;      // two floats follow in the file
    t.scale = 1.5f;
    t.contact[1] = 0.7f;
    t.mass = 12;
    t.movableClass = 2;
    t.pitBox = 1;
    std::vector<uint8_t> bytes = Written([&](BinaryStream& s) {
        WriteObjectType(s, t, {});
        // A marker behind the record: if the reader takes too few or too many bytes, the next int
        // read is not this value.
        s.WriteInt(0x5A5A5A5A);
    });
    // The 8 bytes are the two floats that flag 2 announces and the last 4 are the marker.
    EXPECT_EQ(bytes.size(), 4u + 20u + 8u + 4u + 4u);
    BinaryStream s;
    s.OpenBody(bytes.data(), bytes.size());
    ObjectType r;
    ASSERT_TRUE(ReadObjectType(r, s, 251));
    EXPECT_EQ(s.ReadInt(), 0x5A5A5A5A);  // in step after the two skipped floats
    EXPECT_FLOAT_EQ(r.scale, 1.5f);
    EXPECT_FLOAT_EQ(r.contact[1], 0.7f);
    EXPECT_EQ(r.movableClass, 2);
    EXPECT_EQ(r.pitBox, 1);

    // The built-in kinds get their contact values and mass from their index. The last row has an
    // index without a name, which must still receive its physical values, here the same as those
    // of index 20.
    struct Kind {
        int index;
        int movable;
        float c0, c1, c2, mass;
        const char* name;
    } kinds[] = {{4, 0, 0, 0, 0, 0, "Chalk Line"},          {20, 2, 6000, 0.6f, 200, 10, "Cone Red"},
                 {55, 2, 15000, 0.8f, 100, 20, "Tyre Stack4 Big"}, {74, 2, 20000, 0.5f, 400, 10, "Marker S2 L"},
                 {96, 1, 20000, 0.5f, 500, 20, "Armco1"},    {136, 2, 4000, 0.6f, 200, 15, "Post Green"},
                 {144, 2, 15000, 0.8f, 200, 20, "Bale"},      {148, 2, 20000, 0.5f, 400, 20, "Railing"},
                 {169, 2, 20000, 0.5f, 400, 15, "Sign Speed 50"}, {31, 2, 6000, 0.6f, 200, 10, nullptr}};
    for (const Kind& k : kinds) {
        ObjectType b;
        SetBuiltInKind(b, nullptr, k.index);
        EXPECT_EQ(b.movableClass, k.movable) << k.index;
        EXPECT_FLOAT_EQ(b.contact[0], k.c0) << k.index;
        EXPECT_FLOAT_EQ(b.contact[1], k.c1) << k.index;
        EXPECT_FLOAT_EQ(b.contact[2], k.c2) << k.index;
        EXPECT_FLOAT_EQ(b.mass, k.mass) << k.index;
        // Indices below 20 are the flat kinds; bit 0 is the same flag that the model name test
        // expects for chalk and pit box models.
        EXPECT_EQ(b.flags & 1, k.index < 20 ? 1 : 0);
        EXPECT_EQ(b.builtIn, 1);
        if (k.name)
            EXPECT_STREQ(BuiltInKindName(k.index), k.name);
        else
            EXPECT_EQ(BuiltInKindName(k.index), nullptr);
    }
}

TEST_F(WorldRecords, ModelNamesAfterReading) {
    static std::string renamed;
    gWorldServices.readModel = [](int, BinaryStream& s, int) -> void* {
        // One byte more than the 16 read, and zeroed, so a name that fills the whole field still
        // ends in a zero.
        auto* name = new char[17]();
        s.ReadFixedString(name, 16);
        return name;
    };
    // Must match the new char[] in readModel; the void pointer has to be cast back before the
    // array is deleted.
    gWorldServices.freeModel = [](int, void* m) { delete[] static_cast<char*>(m); };
    gWorldServices.modelName = [](int, const void* m) { return static_cast<const char*>(m); };
    gWorldServices.renameModel = [](int, void* m, const char* name) {
        std::strncpy(static_cast<char*>(m), name, 16);
        renamed = name;
    };
    // A model is flagged flat by its name: PitBox, or a name starting with chalk in upper or lower
    // case. The pointer cone is given a new name, while a plain cone keeps its own.
    struct Case {
        const char* model;
        int flat;
        const char* name;
    } cases[] = {{"PitBox", 1, "PitBox"}, {"chalk arrow", 1, "chalk arrow"}, {"CHALKY", 1, "CHALKY"},
                 {"Cone POINTER", 0, "cone red ptr"}, {"cone", 0, "cone"}};
    for (const Case& c : cases) {
        ObjectType t;
        // Exactly the 16 bytes that readModel takes. A shorter body would make it read into
        // whatever follows the model in the record.
        std::vector<uint8_t> body(16, 0);
        std::memcpy(body.data(), c.model, std::strlen(c.model));
        std::vector<uint8_t> bytes = Written([&](BinaryStream& s) { WriteObjectType(s, t, body); });
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        ObjectType r;
        ASSERT_TRUE(ReadObjectType(r, s, 251)) << c.model;
        EXPECT_EQ(r.flags & 1, c.flat) << c.model;
        EXPECT_STREQ(GetObjectTypeName(r), c.name);
        FreeObjectType(r);
        // The pointer is cleared as well as freed, so the type no longer refers to a deleted
        // model.
        EXPECT_EQ(r.model, nullptr);
    }
}

TEST_F(WorldRecords, EveryKindRoundTrips) {
    // The indices below rely on the order in which SampleWorld lists its objects. The casts are
    // unchecked, so a change to that order must be followed here or a field would be written into
    // an object of another class.
    WorldFileContent w = SampleWorld();
    // Fields away from their defaults, so a reader that drops one shows.
    auto& placed = static_cast<PlacedObject&>(*w.objects[5]);
    placed.pitch = 0.1f;
    placed.roll = -0.2f;
    placed.height = 1.5f;
    placed.colour = 3;
    placed.specialWidth = 9;
    auto& section = static_cast<CrossSection&>(*w.objects[1]);
    section.sectionFlags = 8;
    section.triangles.push_back({{0, 1, 2}, 64});
    section.points[1].tilt = 0.3f;
    section.points[2].group = 2;
    auto& zone = static_cast<TrackZone&>(*w.objects[3]);
    zone.zoneFlags = 1;
    zone.referencePoint = {M(1), M(2), M(3)};
    zone.referenceValue = 4.5f;
    auto& grid = static_cast<StartGrid&>(*w.objects[4]);
    // Flag 2 makes the grid a curved one, which gives the curve's end a meaning.
    grid.gridFlags = 2;
    grid.curveEndX = M(-30);
    grid.curveEndHeading = 1.0f;
    auto& camera = static_cast<CameraPosition&>(*w.objects[9]);
    camera.nearZoom = 2.5f;
    camera.farDistance = 80;
    auto& tree = static_cast<Tree&>(*w.objects[10]);
    tree.leafCount = 24;
    tree.seed = 17;
    tree.leafColour[1] = 99;
    auto& crowd = static_cast<CrowdRow&>(*w.objects[11]);
    crowd.endSize = 0.7f;
    auto& flag = static_cast<ClothFlag&>(*w.objects[12]);
    flag.materialIndex = 1;
    flag.poleTop = 5;
    auto& figure = static_cast<StandingFigure&>(*w.objects[13]);
    figure.heading = 2;
    auto& turbine = static_cast<WindTurbine&>(*w.objects[14]);
    turbine.typeIndex = 0;
    turbine.height = 30;
    w.objects[9]->configMask = 0x00050005;  // the factory always sets bits 0 and 16
    w.objects[10]->contactRadius = 50;
    w.objects[10]->flags = 6;

    for (int version : {251, 250}) {
        std::vector<uint8_t> bytes = Written([&](BinaryStream& s) {
            // The records follow one another in a single stream, so a reader that takes one byte
            // too many or too few also upsets the next object.
            for (const auto& o : w.objects) WriteWorldObject(s, *o, version);
        });
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        std::vector<std::unique_ptr<WorldObject>> read;
        for (size_t i = 0; i < w.objects.size(); ++i) {
            read.push_back(CreateWorldObject(s, version));
            ASSERT_NE(read.back(), nullptr) << version << " object " << i;
            // CreateWorldObject picks the class from the kind in the record, so this must be right
            // before the casts further down can be relied on.
            EXPECT_EQ(read.back()->GetKind(), w.objects[i]->GetKind());
            EXPECT_EQ(read.back()->x, w.objects[i]->x);
        }
        EXPECT_EQ(s.Remaining(), 0u) << version;
        // Writing what was read gives the same bytes: every field made the trip.
        std::vector<uint8_t> again = Written([&](BinaryStream& t) {
            for (const auto& o : read) WriteWorldObject(t, *o, version);
        });
        EXPECT_EQ(again, bytes) << version;
        EXPECT_EQ(read[9]->configMask, 0x00050005u);
        EXPECT_EQ(read[10]->contactRadius, 50);
        EXPECT_EQ(read[10]->flags, version == 251 ? 6 : 4);  // the old header carries only bit 2
        EXPECT_EQ(static_cast<SweptSurface&>(*read[2]).markerMask, 0x00020002u);
    }
}

TEST_F(WorldRecords, RecordHeaders) {
    // A 251 header with flag 0x80 has a four-byte mask behind it, and without the flag all
    // configurations are allowed. In version 250 flags 1 and 2 choose the low and high half of the
    // mask for the value, and bit 0 of each half is always set: value 6 becomes 7, and an unchosen
    // half is 1. Flag 0x80 there adds four bytes, the first of them the contact radius.
    struct Case {
        const char* what;
        int version;
        std::vector<uint8_t> header;
        uint32_t mask;
        uint8_t contact;
    } cases[] = {
        {"251 without a mask", 251, {10, 0x00, 5, 0}, 0xFFFFFFFFu, 5},
        {"251 with a zero mask", 251, {10, 0x80, 0, 0, 0, 0, 0, 0}, 0x00010001u, 0},
        {"250 flags 3 value 6", 250, {10, 0x03, 6, 0}, 0x00070007u, 0},
        {"250 flags 0 whatever the value", 250, {10, 0x00, 6, 0}, 0x00010001u, 0},
        {"250 high half only", 250, {10, 0x02, 6, 0}, 0x00070001u, 0},
        {"250 four more bytes", 250, {10, 0x80, 0, 0, 77, 1, 2, 3}, 0x00010001u, 77},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.header;
        for (int i = 0; i < 8; ++i) bytes.push_back(0);  // x, y
        for (int i = 0; i < 20; ++i) bytes.push_back(0);  // camera body, bit 2 clear: 20 bytes
        bytes[bytes.size() - 4] = 0x00;
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        std::unique_ptr<WorldObject> o = CreateWorldObject(s, c.version);
        ASSERT_NE(o, nullptr) << c.what;
        EXPECT_EQ(o->configMask, c.mask) << c.what;
        EXPECT_EQ(o->contactRadius, c.contact) << c.what;
        // Nothing left over means that the header was taken at its true length, 4 or 8 bytes.
        EXPECT_EQ(s.Remaining(), 0u) << c.what;
    }
    // Zooms are limited; a camera with bit 2 reads 32 bytes.
    BinaryStream s;
    std::vector<uint8_t> bytes = Written([&](BinaryStream& t) {
        t.WriteInt(4);
        // Seven floats after the int make 4 + 7 * 4 = 32 bytes. The zooms among them lie outside
        // the permitted range.
        for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 100.0f, 9.0f, 10.0f}) t.WriteFloat(f);
    });
    EXPECT_EQ(bytes.size(), 32u);
    s.OpenBody(bytes.data(), bytes.size());
    CameraPosition camera(0, 0);
    ASSERT_TRUE(camera.Load(s, 251));
    // One zoom is raised to the lower limit of 0.05 and the other cut to the upper limit of 4.
    EXPECT_FLOAT_EQ(camera.zoom, 0.05f);
    EXPECT_FLOAT_EQ(camera.nearZoom, 4.0f);
    // A swept surface has no position after its header.
    SweptSurface surface;
    std::vector<uint8_t> sweptBytes = Written([&](BinaryStream& t) { WriteWorldObject(t, surface, 251); });
    // A position would add another 8 bytes to this sum.
    EXPECT_EQ(sweptBytes.size(), 4u + 16u + 8u);
}

TEST_F(WorldRecords, FlagSizesAreLimitedOnReading) {
    // A width above 4 is cut to 4 and the height shrinks by the same factor, so 8 by 2 becomes 4
    // by 1. For 16 by 1 the height would fall to 0.25 and is lifted to 0.5. The second row shows a
    // height of 5 brought down to 3, and the third a tiny flag raised to 1 by 0.5.
    struct Case {
        float width, height;
        float wantWidth, wantHeight;
    } cases[] = {{8, 2, 4, 1}, {3, 5, 3, 3}, {0.2f, 0.1f, 1, 0.5f},
                 // A wide flag keeps its least height after the rescale.
                 {16, 1, 4, 0.5f}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Written([&](BinaryStream& t) {
            // The fields are written one by one, so that sizes outside the limits reach Load
            // exactly as given.
            t.WriteInt(0);
            t.WriteFloat(2);
            t.WriteFloat(c.width);
            t.WriteFloat(c.height);
            t.WriteShort(0);
            t.WriteShort(0);
        });
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        ClothFlag flag(0, 0);
        ASSERT_TRUE(flag.Load(s, 251));
        EXPECT_FLOAT_EQ(flag.width, c.wantWidth);
        EXPECT_FLOAT_EQ(flag.height, c.wantHeight);
        // What was read is written and read back unchanged.
        std::vector<uint8_t> again = Written([&](BinaryStream& t) { flag.Write(t, 251); });
        BinaryStream back;
        back.OpenBody(again.data(), again.size());
        ClothFlag reread(0, 0);
        ASSERT_TRUE(reread.Load(back, 251));
        // Compared exactly: sizes already within the limits must pass through them untouched, or a
        // flag would change a little each time its world is saved.
        EXPECT_EQ(reread.width, flag.width);
        EXPECT_EQ(reread.height, flag.height);
    }
}

// A tree is generated again every frame it is drawn: a record asking for more crowns or a wider spread than a
// tree may have fails, as does the world file holding it; the limits themselves are read.
TEST_F(WorldRecords, TreesBeyondTheirLimitsAreRefused) {
    // The limits themselves are allowed and one more is not. Negative values are read, and the
    // leaf count is kept as it stands. The huge values make sure that a check cannot be passed by
    // overflowing.
    struct Case {
        int32_t leafCount, spread;
        bool read;
    } cases[] = {{32, 3, true},    {TreeLeafLimit, TreeSpreadLimit, true}, {-5, -5, true},
                 {TreeLeafLimit + 1, 3, false}, {0x40000000, 3, false}, {32, TreeSpreadLimit + 1, false},
                 {32, 0x7FFFFFFF, false}};
    for (const Case& c : cases) {
        Tree tree(0, 0);
        tree.leafCount = c.leafCount;
        tree.spread = c.spread;
        // Tree's own writer puts these values out unchecked, so a bad record differs from a good
        // one in nothing but the tested number.
        std::vector<uint8_t> bytes = Written([&](BinaryStream& t) { tree.Write(t, 251); });
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        Tree read(0, 0);
        EXPECT_EQ(read.Load(s, 251), c.read) << c.leafCount << " " << c.spread;
        if (c.read) {
            EXPECT_EQ(read.leafCount, c.leafCount);
        }
    }
}

// A start grid's places are 16.16 positions and its curve 16.16 cubics: a grid reaching further than 2 km
// (across, along, or from its pole to its curve's end) fails, as does the world file holding it.
TEST_F(WorldRecords, GridsBeyondTheirReachAreRefused) {
    // The reach along the grid is the number of gaps times the spacing: 254 * 7.7 is about 1956 m
    // and passes, 254 * 8 = 2032 m does not. Negative spacing counts by its size, 15 * 200 = 3000
    // m. The curve's end may lie 1900 m from the pole but not 2100 m.
    struct Case {
        uint8_t rows, columns;
        float rowSpacing, stagger, width;
        int32_t curveEndY;  // 0: a straight grid
        bool read;
    } cases[] = {{16, 2, 16, 8, 10, 0, true},        {255, 2, 7.7f, 0, 10, 0, true},
                 {255, 255, 10000, 10000, 10, 0, false}, {255, 1, 8, 0, 10, 0, false},
                 {16, 2, -200, 8, 10, 0, false},     {16, 2, 16, 8, 9000, 0, false},
                 {16, 2, 16, 8, 10, M(-1900), true}, {16, 2, 16, 8, 10, M(-2100), false}};
    for (const Case& c : cases) {
        // A pole 9 km from the origin on both axes shows that the reach is measured from the pole
        // and not from the world's centre.
        StartGrid grid(M(9000), M(9000));
        grid.rows = c.rows;
        grid.columns = c.columns;
        grid.rowSpacing = c.rowSpacing;
        grid.stagger = c.stagger;
        grid.width = c.width;
        if (c.curveEndY) {
            grid.gridFlags = 2;
            // The same x as the pole, so the distance to the curve's end is just the size of
            // curveEndY.
            grid.curveEndX = M(9000);
            grid.curveEndY = M(9000) + c.curveEndY;
        }
        std::vector<uint8_t> bytes = Written([&](BinaryStream& t) { grid.Write(t, 251); });
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        // Given the same pole as the written grid, because the distance to the curve's end is
        // measured from it.
        StartGrid read(M(9000), M(9000));
        EXPECT_EQ(read.Load(s, 251), c.read) << int(c.rows) << " rows of " << c.rowSpacing << " m";
    }
}

// Rows past the end of a grid's curve stand at its end instead of on the cubic carried on beyond it.
TEST_F(WorldRecords, GridPlacesPastTheCurveStandAtItsEnd) {
    StartGrid grid(M(100), M(100));
    grid.gridFlags = 2;
    // One column makes the place number equal to the row number, so place 1 is 8 m and place 3 is
    // 24 m behind the pole.
    grid.columns = 1;
    grid.rows = 6;
    grid.rowSpacing = 8;
    grid.curveEndX = M(100);
    grid.curveEndY = M(80);  // 20 m straight back: rows 0 to 2 lie on the curve
    grid.Place();
    FixedVec3 p;
    float h = 0;
    grid.GetGridPlace(1, p, h);
    // The curve's parameter is a 16.16 fraction: along 20 m its steps are 0.3 mm.
    EXPECT_NEAR(p.y, M(92), M(0.001));
    EXPECT_NEAR(p.x, M(100), M(0.001));
    // Rows 3 and 5 would stand 24 and 40 m back, beyond the 20 m curve.
    for (int place : {3, 5}) {
        grid.GetGridPlace(place, p, h);
        // Exact, unlike the place on the curve above: both rows get the end point itself.
        EXPECT_EQ(p.y, M(80)) << place;
        EXPECT_EQ(p.x, M(100)) << place;
        EXPECT_FLOAT_EQ(h, 0) << place;
    }
}

TEST_F(WorldRecords, LightRecords) {
    LightRecord full;
    full.flags = 1;
    full.factor = 0.5f;
    full.levels[0].colours = {1, 2, 3};
    full.levels[0].extra = {4};
    full.levels[0].table = {5, 6};
    full.levels[0].tableParameter = 9;
    // Level 1 stays empty between two filled levels, so the reader has to step over an empty one
    // correctly.
    full.levels[2].colours = {7};
    LightRecord zeros;
    zeros.flags = 1;
    zeros.factor = 2.0f;
    // Two records back to back: the second is read properly only if the first was consumed to its
    // exact end.
    std::vector<uint8_t> bytes = Written([&](BinaryStream& s) {
        WriteLightRecord(s, full);
        WriteLightRecord(s, zeros);
    });
    BinaryStream s;
    s.OpenBody(bytes.data(), bytes.size());
    LightRecord a, b;
    ASSERT_TRUE(ReadLightRecord(a, s));
    ASSERT_TRUE(ReadLightRecord(b, s));
    EXPECT_EQ(s.Remaining(), 0u);
    // The flags come back as 3 although 1 was written: reading level data sets bit 1 as well.
    EXPECT_EQ(a.flags, 3);
    EXPECT_EQ(a.levels[0].colours, full.levels[0].colours);
    EXPECT_EQ(a.levels[0].table, full.levels[0].table);
    EXPECT_EQ(a.levels[0].tableParameter, 9);
    EXPECT_EQ(a.levels[2].colours, full.levels[2].colours);
    EXPECT_FLOAT_EQ(a.factor, 0.5f);
    EXPECT_EQ(b.flags, 0);  // only zero counts: no level data
    EXPECT_FLOAT_EQ(b.factor, 2.0f);
    // A count that outruns the record is refused.
    std::vector<uint8_t> bad = bytes;
    // Both bytes belong to a count, which then claims at least 65535 entries from a record of far
    // fewer bytes.
    bad[4] = 0xFF;
    bad[5] = 0xFF;
    BinaryStream t;
    t.OpenBody(bad.data(), bad.size());
    LightRecord c;
    EXPECT_FALSE(ReadLightRecord(c, t));
}
