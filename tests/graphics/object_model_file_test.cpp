/*
 * Checks the object model format by saving models to a temporary folder, reading them back and
 * comparing the two. SampleModel builds a model that many tests alter; FileBytes turns a model
 * into file bytes through the writer, and ReadBytes runs the reader on bytes in memory, so a test
 * can patch them in between. Refusal tests also look at what is left behind: an empty model after
 * a failed read, an untouched file after a failed save. Reading draws on the global
 * gObjectModelRead for the car code, the family codes and a texture name hook, so the fixture
 * resets it around each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/binary_stream.h"
#include "graphics/object_model_file.h"
#include "model_fixtures.h"
#include "support/temp_dir.h"

using namespace fixtures;

namespace {

// A model with every kind of record, a car-specific texture and two children.
ObjectModel SampleModel() {
    ObjectModel m = Empty(2);
    std::memcpy(m.name, "sixteen_chars_ok", 16);  // fills the whole field
    m.kind = 5;
    // The reader keeps a mirror mode other than 0 but replaces a 0 with one derived from the kind.
    // The root and both children therefore set a mode, or the round trip would not compare equal.
    m.mirrorMode = 1;
    m.lodCount = 2;
    // Distances carry 16 fraction bits: 20 << 16 is 1310720. There is one for each of the two
    // levels.
    m.lodDistances[0] = 20 << 16;
    m.lodDistances[1] = 80 << 16;
    m.angles[0] = 100;
    m.angles[1] = -200;
    m.angles[2] = 300;
    m.angles[3] = 7;
    m.position[0] = M(1.5);
    m.position[1] = M(-2);
    m.position[2] = M(0.25);
    m.groups[1].mappingIndex = 1;
    m.groups[1].flags = 5;
    AddPoint(m, 0.1, 0.2, 0.3, 0x41);
    AddPoint(m, -1, 2, 3);
    AddPoint(m, 4, -5, 6, 2);
    m.points[1].transformIndex = 3;
    // A corner holds a point index with flags on top. This triangle uses points 0, 1 and 2, the
    // second through its twin and the third marked as lying on the axis.
    m.triangles.push_back(ObjectTriangle{0x11, 3, 1, 2, 1, 0, {0, 1 | CornerUsesTwin, 2 | CornerOnAxis}});
    m.triangles.push_back(ObjectTriangle{0, 0, 0, 0, -1, 0, {2, 1, 0}});
    // Textures stand in the order the reader sorts them into, plain before alpha-tested, and
    // surfaces follow texture by texture with the flagged one first. Reading then moves nothing,
    // and the round trip can compare index for index.
    AddTexture(m, "paint");
    AddTexture(m, "KOR_skin", 1);  // the car code prefix the reader adds
    AddTexture(m, "glassATEST");
    m.textures[2].kept[0] = 9;
    AddSurface(m, "body", 0, 1);
    AddSurface(m, "body2", 0);
    AddSurface(m, "livery", 1);
    AddSurface(m, "window", 2, 1);
    m.surfaces[3].orientation = 5;
    m.surfaces[2].option = 1;
    m.surfaces[2].uOffset = 32;
    AddMapping(m, "side", 2, -1, 1, 0, 1);
    AddMapping(m, "u_number", 6, 0, 2, 2, 3);
    // As an unsigned byte, -30 is stored as 226.
    m.mappings[1].rotation = static_cast<uint8_t>(-30);
    m.mappings[1].kept = 4;
    SetName(m.partNames[0], ModelPartNameLength, "main");
    // Slot 31 is the last part a triangle may name, so filling it shows that the table is stored
    // to its end.
    SetName(m.partNames[31], ModelPartNameLength, "spoiler");

    ObjectModel wheel = Empty();
    wheel.kind = 1;
    wheel.mirrorMode = 3;
    wheel.flags |= 1;
    AddPoint(wheel, 1, 0, 0);
    m.children.push_back(wheel);
    ObjectModel mirror = Empty();
    mirror.kind = 10;
    mirror.mirrorMode = 2;
    mirror.flags = 0x80;  // with section words
    // Bit 0x40 is clear in the flags, so the three sections put three 4-byte words into the file,
    // 12 bytes that the reader has to get past.
    mirror.sectionCount = 3;
    m.children.push_back(mirror);
    return m;
}

// Compares two models and then, pair by pair, their children. The part names are not compared
// here, so a test that cares about them checks them itself.
void ExpectSameModel(const ObjectModel& a, const ObjectModel& b) {
    // Compared as raw bytes because a 16-character name leaves no room for a terminator, and a
    // string compare would run past the field.
    EXPECT_EQ(0, std::memcmp(a.name, b.name, sizeof a.name));
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.mirrorMode, b.mirrorMode);
    EXPECT_EQ(a.lodCount, b.lodCount);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.sectionCount, b.sectionCount);
    EXPECT_EQ(0, std::memcmp(a.lodDistances, b.lodDistances, sizeof a.lodDistances));
    EXPECT_EQ(0, std::memcmp(a.angles, b.angles, sizeof a.angles));
    EXPECT_EQ(0, std::memcmp(a.position, b.position, sizeof a.position));
    EXPECT_EQ(a.groupRows, b.groupRows);
    EXPECT_EQ(a.groupColumns, b.groupColumns);
    EXPECT_EQ(a.groups, b.groups);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.triangles, b.triangles);
    EXPECT_EQ(a.textures, b.textures);
    EXPECT_EQ(a.surfaces, b.surfaces);
    EXPECT_EQ(a.mappings, b.mappings);
    // A failed ASSERT returns from this call only, which keeps the loop below inside both vectors
    // while the calling test goes on.
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) ExpectSameModel(a.children[i], b.children[i]);
}

// Binary mode keeps the bytes as they are stored. A file that cannot be opened gives an empty
// string and no error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ObjectModelFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetObjectModelReadContext();
        // Four bytes take in the terminator. "KOR_skin" in SampleModel is stored as "skin" and
        // gets its prefix back from this code, so the name round trips only while the code is in
        // place.
        std::memcpy(gObjectModelRead.carCode, "KOR", 4);
    }
    // Tests install their own codes and a name hook in this global context; left set, they would
    // change what later tests read.
    void TearDown() override { ResetObjectModelReadContext(); }

    // The bytes of a whole file written by the writer.
    std::string FileBytes(const ObjectModel& m, int version = ObjectFileVersion) {
        std::string path = dir.File("m.vob");
        // EXPECT is used because ASSERT needs a function that returns void. Every call overwrites
        // the same m.vob, so the bytes are handed back as a string and outlive the next save.
        EXPECT_TRUE(SaveObjectModel(m, nullptr, path.c_str(), version));
        return ReadAll(path);
    }
    // Initialises out before each read, so a model can be reused from one read to the next. The
    // version goes from the opened stream to the reader, which is how bytes written as version 248
    // are read by the rules of 248.
    bool ReadBytes(const std::string& bytes, ObjectModel& out, bool partNames = true, int wheelMode = 0) {
        BinaryStream s;
        int version = 0;
        s.OpenMemory(bytes.data(), bytes.size(), version);
        out.Init();
        // The stored orientation is respected and no family code is passed; a test that needs a
        // family code calls the reader itself.
        return ReadObjectModel(out, s, version, false, wheelMode, partNames, nullptr);
    }

    TempDir dir;
};

TEST_F(ObjectModelFileTest, ModelRoundTripsThroughWriterAndLoader) {
    ObjectModel original = SampleModel();
    std::string path = dir.File("sample.vob");
    ASSERT_TRUE(SaveObjectModel(original, nullptr, path.c_str()));
    ObjectModel loaded;
    loaded.Init();
    ASSERT_TRUE(LoadObjectModel(loaded, nullptr, path.c_str(), false, nullptr));
    ExpectSameModel(original, loaded);
    EXPECT_STREQ("KOR_skin", loaded.textures[1].name);
    // ExpectSameModel passes over this table, so it is compared here for the root.
    EXPECT_EQ(0, std::memcmp(original.partNames, loaded.partNames, sizeof original.partNames));
    // The file holds the texture's own name, without the car code.
    std::string bytes = ReadAll(path);
    EXPECT_EQ(std::string::npos, bytes.find("KOR_"));
    // Backs up the check before it: a file without any texture names would also lack "KOR_".
    EXPECT_NE(std::string::npos, bytes.find("skin"));
}

TEST_F(ObjectModelFileTest, LoadingWithOrientationIgnoredClearsAnglesAndTwinFlag) {
    ObjectModel original = SampleModel();
    // Set beforehand, so that finding the bit clear after loading proves that the loader cleared
    // it.
    original.flags |= 1;
    std::string path = dir.File("o.vob");
    ASSERT_TRUE(SaveObjectModel(original, nullptr, path.c_str()));
    ObjectModel loaded;
    loaded.Init();
    ASSERT_TRUE(LoadObjectModel(loaded, nullptr, path.c_str(), true, nullptr));
    // The three angles combined with OR give 0 only if each one is 0. The fourth entry is not
    // cleared and keeps its 7.
    EXPECT_EQ(0, loaded.angles[0] | loaded.angles[1] | loaded.angles[2]);
    EXPECT_EQ(7, loaded.angles[3]);
    EXPECT_EQ(0, loaded.flags & 1);
    EXPECT_EQ(original.children[0].flags, loaded.children[0].flags);  // children keep theirs
}

TEST_F(ObjectModelFileTest, MissingFileAndWrongIdAreRefused) {
    ObjectModel m;
    m.Init();
    EXPECT_FALSE(LoadObjectModel(m, nullptr, dir.File("none.vob").c_str(), false, nullptr));
    std::string bytes = FileBytes(SampleModel());
    bytes[0] = 'X';
    std::string path = dir.Write("bad.vob", bytes);
    EXPECT_FALSE(LoadObjectModel(m, nullptr, path.c_str(), false, nullptr));
    // The refused file held three points, so an empty list shows that nothing of it was left in
    // the model.
    EXPECT_TRUE(m.points.empty());
}

// FileBytes expects its save to succeed, so the writer stores these bad indices as they are and
// the refusal has to come from the reader.
TEST_F(ObjectModelFileTest, CorruptedCountsAndIndicesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ObjectModel&)> change;
    };
    // The values depend on the counts in SampleModel: with 3 points, 2 groups, 2 mappings, 3
    // textures and 4 surfaces, the first bad indices are 3, 2, 2, 3 and 4. The wheel child has a
    // single point, so corner 1 is already too high there. If SampleModel grows, these numbers
    // must grow with it.
    const Case cases[] = {
        {"corner beyond the points", [](ObjectModel& m) { m.triangles[0].corner[2] = 3; }},
        {"twin corner beyond the points", [](ObjectModel& m) { m.triangles[1].corner[0] = 5 | CornerUsesTwin; }},
        {"group beyond the columns", [](ObjectModel& m) { m.triangles[0].group = 2; }},
        {"part beyond 31", [](ObjectModel& m) { m.triangles[1].part = 32; }},
        {"group mapping beyond the mappings", [](ObjectModel& m) { m.groups[0].mappingIndex = 2; }},
        {"surface texture beyond the textures", [](ObjectModel& m) { m.surfaces[1].textureIndex = 3; }},
        {"surface orientation above 7", [](ObjectModel& m) { m.surfaces[0].orientation = 8; }},
        {"mapping first surface beyond", [](ObjectModel& m) { m.mappings[0].firstSurface = 4; }},
        {"mapping second surface negative", [](ObjectModel& m) { m.mappings[1].secondSurface = -1; }},
        {"mapping projection above 6", [](ObjectModel& m) { m.mappings[0].projection = 7; }},
        {"child corner beyond its points", [](ObjectModel& m) { m.children[0].triangles.push_back(Tri(0, 0, 1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectModel m = SampleModel();
        c.change(m);
        ObjectModel out;
        EXPECT_FALSE(ReadBytes(FileBytes(m), out));
        // A refusal leaves nothing half read: even when the bad corner is in a child, the root
        // comes back empty.
        EXPECT_TRUE(out.points.empty() && out.triangles.empty() && out.children.empty());
    }
}

TEST_F(ObjectModelFileTest, CorruptedHeaderCountsAreRefused) {
    // Offsets in a body with one level of detail: the header is 8 bytes, then
    // name 16, flags 2, kind, mirror, levels 2 (at 20), sections 2, one distance 4, points 2 (at 28), triangles 2,
    // children 2 (at 32), unused 2, angles 8, position 12, rows 2 (at 56), columns 2 (at 58).
    ObjectModel base = Empty();
    AddPoint(base, 0, 0, 0);
    AddPoint(base, 1, 0, 0);
    AddPoint(base, 0, 1, 0);
    base.triangles.push_back(Tri(0, 1, 2));
    std::string good = FileBytes(base);
    ObjectModel out;
    // The unpatched bytes must read well first, or the refusals below would prove nothing about
    // the patches.
    ASSERT_TRUE(ReadBytes(good, out));
    ASSERT_EQ(3u, out.points.size());

    struct Patch {
        const char* what;
        size_t offset;
        uint16_t value;
    };
    // Each patch changes one 16-bit field. As signed values, 0xFFFF is -1 and 0x8000 is -32768.
    // The counts 4 and 2 are one above the 3 points and 1 triangle that are stored.
    const Patch patches[] = {
        {"five levels of detail", 20, 5},
        {"negative level count", 20, 0xFFFF},
        {"negative section count", 22, 0x8000},
        {"more points than the file holds", 28, 4},
        {"points above the index limit", 28, 16385},
        {"more triangles than the file holds", 30, 2},
        {"a child that is not there", 32, 1},
        {"more group rows than the file holds", 56, 200},
        {"more group columns than allowed", 58, 300},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::string bytes = good;
        // The offset counts from the end of the stream header, so the level count at 20 lies at
        // bytes 28 and 29 of the file. The low byte goes first: 16385 is 0x4001 and is stored as
        // 0x01, 0x40.
        size_t at = StreamHeaderSize + p.offset;
        bytes[at] = static_cast<char>(p.value & 0xFF);
        bytes[at + 1] = static_cast<char>(p.value >> 8);
        EXPECT_FALSE(ReadBytes(bytes, out));
        EXPECT_TRUE(out.points.empty());
    }
    // A file that is just one byte short must be refused too, and not read as if the missing end
    // were zero.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{40}}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ReadBytes(good.substr(0, good.size() - cut), out));
    }
}

TEST_F(ObjectModelFileTest, NestingDeeperThanTheLimitIsRefused) {
    // Builds a root with levels - 1 models below it, each the only child of the one above. The
    // pointer stays valid because each list of children gets a single push_back.
    auto chain = [](int levels) {
        ObjectModel root = Empty();
        ObjectModel* at = &root;
        for (int i = 1; i < levels; ++i) {
            at->children.push_back(Empty());
            at = &at->children.back();
        }
        return root;
    };
    std::string deepest = FileBytes(chain(MaxModelDepth));
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(deepest, out));
    // Give the innermost body (the last one in the file; child count at byte 32) one more child.
    size_t childBytes = deepest.size() - FileBytes(chain(MaxModelDepth - 1)).size();
    // Files one level apart differ by exactly one empty body, so the difference in size is the
    // length of a body and the last childBytes bytes are the innermost one. Raising its child
    // count from 0 to 1 and appending a copy makes a consistent file one level too deep. It is put
    // together by hand because the writer refuses such a model.
    std::string innermost = deepest.substr(deepest.size() - childBytes);
    std::string tooDeep = deepest;
    tooDeep[deepest.size() - childBytes + 32] = 1;
    tooDeep += innermost;
    EXPECT_FALSE(ReadBytes(tooDeep, out));
    EXPECT_TRUE(out.children.empty());
}

TEST_F(ObjectModelFileTest, WriterRefusesCountsTheReaderWouldRefuse) {
    struct Case {
        const char* what;
        std::function<void(ObjectModel&)> change;
    };
    // Counts are taken just past what their field or table holds: 32768 after the signed 16-bit
    // maximum of 32767, 65536 after the unsigned maximum of 65535. Two rows of two columns need
    // four groups, while SampleModel has two.
    const Case cases[] = {
        {"five levels of detail", [](ObjectModel& m) { m.lodCount = 5; }},
        {"sections beyond a signed count", [](ObjectModel& m) { m.sectionCount = 32768; }},
        {"points beyond the index limit", [](ObjectModel& m) { m.points.resize(MaxModelPoints + 1); }},
        {"triangles beyond their count", [](ObjectModel& m) { m.triangles.resize(65536); }},
        {"group table smaller than rows x columns", [](ObjectModel& m) { m.groupRows = 2; }},
        {"group columns beyond a byte", [](ObjectModel& m) {
             // The table grows together with the column count, so the case is refused for its 257
             // columns and not for a table that is too small.
             m.groupColumns = 257;
             m.groups.resize(257);
         }},
        {"textures beyond a byte", [](ObjectModel& m) { m.textures.resize(MaxModelTextures + 1); }},
        {"a child beyond its limits", [](ObjectModel& m) { m.children[1].lodCount = 9; }},
        {"nesting beyond the limit", [](ObjectModel& m) {
             // The child is already at level 2, and MaxModelDepth - 1 more below it reach level
             // MaxModelDepth + 1, the first that is too deep.
             ObjectModel* at = &m.children[0];
             for (int i = 1; i < MaxModelDepth; ++i) {
                 at->children.push_back(Empty());
                 at = &at->children.back();
             }
         }},
    };
    std::string path = dir.File("kept.vob");
    ASSERT_TRUE(SaveObjectModel(SampleModel(), nullptr, path.c_str()));
    // Taken once before the loop, since each case tries to save over this same file and must not
    // even truncate it.
    const std::string kept = ReadAll(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectModel m = SampleModel();
        c.change(m);
        EXPECT_FALSE(SaveObjectModel(m, nullptr, path.c_str()));
        EXPECT_EQ(kept, ReadAll(path));  // the file already there is left as it was
    }
}

TEST_F(ObjectModelFileTest, TexturesAreSortedByAlphaKindAndSurfacesFollow) {
    ObjectModel m = Empty();
    // The kinds of the three names are 2, 0 and 1, so the reader has to move every texture to get
    // them into the order 0, 1, 2.
    AddTexture(m, "glassALPHA");
    AddTexture(m, "paint");
    AddTexture(m, "grilleATEST");
    AddSurface(m, "a", 0);
    AddSurface(m, "b", 1);
    AddSurface(m, "c", 2);
    AddMapping(m, "map", 2, 0, 1, 0, 2);
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(FileBytes(m), out));
    ASSERT_EQ(3u, out.textures.size());
    EXPECT_STREQ("paint", out.textures[0].name);
    EXPECT_STREQ("grilleATEST", out.textures[1].name);
    EXPECT_STREQ("glassALPHA", out.textures[2].name);
    // Surfaces sort with their textures; every surface still names its texture, every mapping its surface.
    const char* expectedTexture[3] = {"paint", "grilleATEST", "glassALPHA"};
    const char* expectedSurface[3] = {"b", "c", "a"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(expectedSurface[i], out.surfaces[i].name);
        EXPECT_STREQ(expectedTexture[i], out.textures[out.surfaces[i].textureIndex].name);
    }
    // The mapping was written with surfaces 0 and 2, "a" and "c". After sorting these stand at 2
    // and 1, so the stored numbers must be rewritten to go on naming the same surfaces.
    EXPECT_STREQ("a", out.surfaces[out.mappings[0].firstSurface].name);
    EXPECT_STREQ("c", out.surfaces[out.mappings[0].secondSurface].name);
}

// A model at the count limits, every surface out of order: tidying keeps each link to what it named.
TEST_F(ObjectModelFileTest, ModelAtTheCountLimitsTidiesWithEveryLinkKept) {
    ObjectModel m = Empty();
    const char* suffix[3] = {"ALPHA", "ATEST", ""};
    char name[32];
    for (int i = 0; i < MaxModelTextures; ++i) {
        // The last 56 repeat the first 56 in other letter cases, so they merge.
        if (i >= 200)
            std::snprintf(name, sizeof name, "TEX%03d%s", i - 200, suffix[(i - 200) % 3]);
        else
            std::snprintf(name, sizeof name, "tex%03d%s", i, suffix[i % 3]);
        AddTexture(m, name);
    }
    for (int i = 0; i < MaxModelSurfaces; ++i) {
        std::snprintf(name, sizeof name, "s%04d", i);
        // Sixteen surfaces share a texture, counting down from the last: surfaces 0 to 15 use
        // texture 255, 16 to 31 use 254. Every second one is flagged, so both parts of the sort
        // key are put to work.
        AddSurface(m, name, static_cast<uint8_t>(255 - i / 16), static_cast<uint8_t>(i % 2));
    }
    for (int i = 0; i < MaxModelSurfaces; ++i) {
        std::snprintf(name, sizeof name, "m%04d", i);
        // Mapping i names surface i and the surface equally far from the end, so its own number
        // tells which two surfaces to expect after the sort.
        AddMapping(m, name, 0, 0, 1, i, MaxModelSurfaces - 1 - i);
    }
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(FileBytes(m), out));
    // The 56 repeated names differ from the first 56 in letter case alone, so they fold into them
    // and 200 of the 256 remain.
    ASSERT_EQ(200u, out.textures.size());
    ASSERT_EQ(m.surfaces.size(), out.surfaces.size());
    ASSERT_EQ(m.mappings.size(), out.mappings.size());
    // The digits in a name are the index the surface had before sorting: "s0042" gives 42. This
    // leads from a moved surface back to its source.
    auto original = [](const ObjectSurface& s) { return std::atoi(s.name + 1); };
    for (size_t i = 1; i < out.textures.size(); ++i)
        EXPECT_LE(GetTextureAlphaKind(out.textures[i - 1].name), GetTextureAlphaKind(out.textures[i].name));
    for (size_t i = 0; i < out.surfaces.size(); ++i) {
        const ObjectSurface& s = out.surfaces[i];
        const ObjectSurface& before = m.surfaces[original(s)];
        ASSERT_LT(s.textureIndex, out.textures.size());
        // Letter case is ignored because a surface that used "TEX005ALPHA"-style repeats now
        // points to the texture they merged into, which may be spelled "tex".
        EXPECT_EQ(0, strcasecmp(out.textures[s.textureIndex].name, m.textures[before.textureIndex].name)) << i;
        if (i == 0) continue;
        // Ordered by texture, the flagged surfaces first; equal keys keep their order.
        const ObjectSurface& p = out.surfaces[i - 1];
        // Texture 3 gives key 6 for a flagged surface and 7 for one without the flag, so a single
        // comparison covers both rules.
        int key = s.textureIndex * 2 + (s.flags & 1 ? 0 : 1), previous = p.textureIndex * 2 + (p.flags & 1 ? 0 : 1);
        ASSERT_LE(previous, key) << i;
        if (previous == key) {
            EXPECT_LT(original(p), original(s)) << i;
        }
    }
    for (size_t i = 0; i < out.mappings.size(); ++i) {
        const TextureMapping& map = out.mappings[i];
        // Mappings keep their own order, and only the surface numbers inside them change.
        EXPECT_EQ(static_cast<int>(i), original(out.surfaces[map.firstSurface]));
        EXPECT_EQ(MaxModelSurfaces - 1 - static_cast<int>(i), original(out.surfaces[map.secondSurface]));
    }
}

TEST_F(ObjectModelFileTest, DuplicateTexturesMergeOnlyWithEqualFlags) {
    struct Case {
        uint8_t secondFlags;
        size_t textures;
    };
    // With equal flags "Paint" and "PAINT" become one texture; with flags 0 and 1 both stay.
    // "trim" comes on top in either case, hence the + 1 below.
    for (Case c : {Case{0, 1}, Case{1, 2}}) {
        ObjectModel m = Empty();
        AddTexture(m, "Paint");
        AddTexture(m, "PAINT", c.secondFlags);
        AddTexture(m, "trim");
        AddSurface(m, "a", 1, 1);
        AddSurface(m, "b", 2, 1);
        std::memcpy(gObjectModelRead.carCode, "", 1);
        ObjectModel out;
        ASSERT_TRUE(ReadBytes(FileBytes(m), out));
        ASSERT_EQ(c.textures + 1, out.textures.size());
        // After a merge surface "a" moves from texture 1 to 0 and "trim" from 2 to 1. Without one,
        // both numbers stay as they were written.
        EXPECT_STREQ("trim", out.textures[out.surfaces[1].textureIndex].name);
        EXPECT_EQ(c.secondFlags == 0 ? 0 : 1, out.surfaces[0].textureIndex);
    }
}

TEST_F(ObjectModelFileTest, MirrorModeIsDerivedFromTheKind) {
    struct Case {
        uint8_t kind, mirror, expectKind, expectMirror;
    };
    // A mode of 0 is filled in from the kind, and kind 4 turns into kind 3 on the way. The last
    // case shows that a mode already set leaves both values alone.
    const Case cases[] = {{4, 0, 3, 2}, {2, 0, 2, 3}, {10, 0, 10, 2}, {7, 0, 7, 1}, {4, 1, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ObjectModel m = Empty();
        m.kind = c.kind;
        m.mirrorMode = c.mirror;
        ObjectModel out;
        ASSERT_TRUE(ReadBytes(FileBytes(m), out));
        EXPECT_EQ(c.expectKind, out.kind);
        EXPECT_EQ(c.expectMirror, out.mirrorMode);
    }
}

TEST_F(ObjectModelFileTest, SectionWordsFollowTrianglesUnlessFlagged) {
    for (int16_t flags : {int16_t{0x80}, int16_t{0xC0}}) {
        for (uint16_t sections : {uint16_t{0}, uint16_t{3}}) {
            ObjectModel m = Empty();
            m.flags = flags;
            m.sectionCount = sections;
            std::string bytes = FileBytes(m);
            ObjectModel bare = Empty();
            // Bit 0x40 keeps the section words out of the file, so this model measures the size
            // without them. Three sections without that bit must add 4 * 3 = 12 bytes.
            bare.flags = 0xC0;
            bare.sectionCount = sections;
            size_t words = (flags & 0x40) ? 0 : 4u * sections;
            EXPECT_EQ(FileBytes(bare).size() + words, bytes.size());
            ObjectModel out;
            ASSERT_TRUE(ReadBytes(bytes, out));
            // The count is read back even when no words are stored for it.
            EXPECT_EQ(sections, out.sectionCount);
        }
    }
}

TEST_F(ObjectModelFileTest, OldFilesGetPartZeroNamedMain) {
    ObjectModel m = SampleModel();
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(FileBytes(m, 248), out));
    EXPECT_STREQ("main", out.partNames[0]);
    // SampleModel names part 0 "main" as well, so it is the empty slot 31 that shows the names in
    // the model were not taken over from a version 248 file.
    EXPECT_EQ(0, out.partNames[31][0]);
    ASSERT_TRUE(ReadBytes(FileBytes(m, 249), out));
    EXPECT_STREQ("spoiler", out.partNames[31]);
}

TEST_F(ObjectModelFileTest, LightNamesConvertByFamilyUnlessAlreadyConverted) {
    std::memcpy(gObjectModelRead.familyCodes[4], "QX", 2);  // family 5
    ObjectModel m = Empty(3);
    // Bit 0x80 is still clear, which tells the reader that the light names have yet to be
    // converted.
    m.flags = 0x40;
    SetName(m.groups[0].name, 10, "L_RTAIL");
    SetName(m.groups[1].name, 10, "light");
    SetName(m.groups[2].name, 10, "l_head");
    for (bool converted : {false, true}) {
        if (converted) m.flags |= 0x80;
        std::string bytes = FileBytes(m);
        BinaryStream s;
        int version = 0;
        s.OpenMemory(bytes.data(), bytes.size(), version);
        ObjectModel out;
        out.Init();
        // Called directly, not through ReadBytes, because the conversion depends on the family
        // code in the last argument.
        ASSERT_TRUE(ReadObjectModel(out, s, version, false, 0, false, "QX"));
        EXPECT_STREQ(converted ? "L_RTAIL" : "l_tail", out.groups[0].name);
        EXPECT_STREQ(converted ? "light" : "l_rfog", out.groups[1].name);
        EXPECT_STREQ("l_head", out.groups[2].name);
        // The reader sets the bit once it has converted the names, so a model that is saved and
        // read again is not converted twice.
        EXPECT_TRUE(out.flags & 0x80);
    }
}

TEST_F(ObjectModelFileTest, CarSpecificNameIsTruncatedToItsField) {
    ObjectModel m = Empty();
    // The name has 16 characters, and "KOR_" makes 20. The field takes 19 beside the terminator,
    // so the final "m" is lost.
    AddTexture(m, "sixteen_char_nam", 1);
    std::memcpy(gObjectModelRead.carCode, "", 1);
    std::string bytes = FileBytes(m);
    std::memcpy(gObjectModelRead.carCode, "KOR", 4);
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(bytes, out));
    EXPECT_STREQ("KOR_sixteen_char_na", out.textures[0].name);  // 19 characters and the terminator
}

TEST_F(ObjectModelFileTest, AdvertisingNamesPassThroughTheWorld) {
    // The hook rewrites the name in its own buffer and must stay within size. Names it does not
    // know have to come back unchanged.
    gObjectModelRead.substituteAdTexture = [](char* name, size_t size) {
        if (std::strcmp(name, "ad_board") == 0) std::snprintf(name, size, "ad_board_v2");
    };
    ObjectModel m = Empty();
    AddTexture(m, "ad_board");
    AddTexture(m, "skin", 1);
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(FileBytes(m), out));
    EXPECT_STREQ("ad_board_v2", out.textures[0].name);
    EXPECT_STREQ("KOR_skin", out.textures[1].name);
}

TEST_F(ObjectModelFileTest, KindCorrections) {
    // Kind 1: the triangles of the last "Disc" surface's group go; every surface is sorted first.
    ObjectModel disc = Empty(2);
    disc.kind = 1;
    AddTexture(disc, "rim");
    AddSurface(disc, "tyre", 0);
    AddSurface(disc, "Disc", 0);
    AddMapping(disc, "a", 3, -1, 1, 0, 0);
    AddMapping(disc, "b", 3, -1, 1, 1, 1);
    // Group 1 leads to mapping 1 and from there to surface 1, "Disc". The first and third
    // triangles belong to that group and are dropped; the one in group 0 stays.
    disc.groups[1].mappingIndex = 1;
    for (int i = 0; i < 3; ++i) AddPoint(disc, i, 0, 1);
    disc.triangles = {Tri(0, 1, 2, 1), Tri(0, 1, 2, 0), Tri(0, 2, 1, 1)};
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(FileBytes(disc), out));
    ASSERT_EQ(1u, out.triangles.size());
    EXPECT_EQ(0, out.triangles[0].group);
    for (const ObjectSurface& s : out.surfaces) EXPECT_EQ(1, s.flags & 1);
    // Reached through the mapping, because sorting may have given the surface another index.
    const ObjectSurface& d = out.surfaces[out.mappings[1].firstSurface];
    EXPECT_EQ(64, d.uScale);
    EXPECT_EQ(64, d.vScale);

    ObjectModel mirror = Empty();
    mirror.kind = 10;
    AddTexture(mirror, "s_mirr");
    AddSurface(mirror, "glass", 0);
    ASSERT_TRUE(ReadBytes(FileBytes(mirror), out));
    EXPECT_EQ(1, out.surfaces[0].flags & 1);
}

TEST_F(ObjectModelFileTest, WheelDefaultsFillAnEmptyWheel) {
    ObjectModel wheel = Empty();
    std::string bytes = FileBytes(wheel);
    ObjectModel out;
    ASSERT_TRUE(ReadBytes(bytes, out, false, 2));
    ASSERT_EQ(1u, out.textures.size());
    EXPECT_STREQ("WHEEL", out.textures[0].name);
    EXPECT_EQ(0, std::strncmp("PLAIN SHINY", out.surfaces[0].name, 16));
    EXPECT_EQ(62, out.surfaces[0].vOffset);
    EXPECT_EQ(3, out.mappings[0].projection);
    EXPECT_EQ(-32768, out.mappings[0].uMin);
    EXPECT_STREQ("M2spoke", out.groups[0].name);
    // The same bytes read with wheel mode 0 stay empty, so the defaults come from the mode and not
    // from the file.
    ASSERT_TRUE(ReadBytes(bytes, out, false, 0));
    EXPECT_TRUE(out.textures.empty());
}

TEST(TextureAlphaKind, ByNameEnding) {
    struct Case {
        const char* name;
        int kind;
    };
    // Letter case does not count. An alpha ending gives 2, or 3 after "s_", while ATEST gives 1
    // with or without that prefix. "ALPHA" alone is 0, as nothing stands before the ending.
    const Case cases[] = {{"ALPHA", 0},     {"xALPHA", 2},     {"s_glassalpha", 3}, {"S_ALP24", 3},
                          {"treeALP15", 2}, {"fenceATEST", 1}, {"s_fenceATEST", 1}, {"paint", 0}};
    for (const Case& c : cases) EXPECT_EQ(c.kind, GetTextureAlphaKind(c.name)) << c.name;
}

}  // namespace
