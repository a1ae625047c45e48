/*
 * Writes small world files to a temporary data folder, opens them and steps the loader to its end,
 * checking the loaded world, the messages and the number of calls. Open checks the name, the file
 * and its version; everything deeper is found by LoadStep, which reports failure as a message and
 * an empty world. Most tests take SampleWorld and spoil or extend one thing in it. The step of the
 * test clock decides how much work a single LoadStep call does, so the same file can load in one
 * call or in many.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/binary_stream.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

class WorldLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        // Set after ResetAll, which would otherwise put it back. Open looks for worlds in the wld
        // folder below this one, where WriteWorld stores them.
        gWorldDataFolder = dir.Path().c_str();
    }
    // Runs before the member dir is destroyed, so the global folder pointer is given up while the
    // folder still exists.
    void TearDown() override { ResetAll(); }

    // Compares only the beginning, because some messages go on with the path of the file, which
    // differs from run to run.
    bool HasMessage(const std::string& prefix) const {
        for (const std::string& m : gRecorder.messages)
            if (m.rfind(prefix, 0) == 0) return true;
        return false;
    }

    TempDir dir;
};

// Road everywhere; the finish line lies across the straight at x = 50 m between y = -10 and 10 m.
class FinishLineGround : public GroundQuery {
public:
    // The range includes y = -10 m and excludes 10 m. Of the loop's nodes it catches number 4 at y
    // = -10 and number 5 at y = 0, one run of which the first counts. Comparing x exactly works
    // because those nodes stand at exactly 50 m.
    bool Query(const FixedVec3& from, const FixedVec3&, GroundHit& hit) override {
        hit = GroundHit{};
        hit.marker = from.x == M(50) && from.y >= M(-10) && from.y < M(10) ? 1 : 0;
        return true;
    }
};

}  // namespace

// The reference run: one complete load, followed by checks of what the stages produced. The texts
// pin down the order of the stages, since each call is made to do a single piece of work.
TEST_F(WorldLoad, SampleWorldRunsEveryStageInOrder) {
    WriteWorld(dir.Path(), "ab_ring", SampleWorld());
    FinishLineGround ground;
    World world;
    world.ground = &ground;
    ASSERT_EQ(world.Open("ab_ring", nullptr, 0, 0, 1, 0, 0), 1);
    EXPECT_EQ(gWorldPtr, &world);
    // The group code is the first two letters of the file name in capitals; it also names the
    // lights and path files that belong to the world.
    EXPECT_STREQ(world.groupCode, "AB");
    // Every clock read passes the budget: each call runs one stage, or a quarter of the 15 objects (4, 4, 4, 3)
    // or of the two materials.
    gRecorder.clockStep = 1000;
    std::vector<std::string> texts = LoadAll(world);
    gRecorder.clockStep = 0;
    std::vector<std::string> expected = {"Paths", "Colours", "Duplicators", "Light schemes", "Reading objects",
                                         "Reading objects", "Reading objects", "Reading objects", "Lighting info",
                                         "Bump textures", "Initialising colours", "Check points", "Extra data",
                                         "Start objects", "Map squares", "Path initialisation",
                                         "Loading textures 0%", "Loading textures 50%", "Path adjustment",
                                         "FINISHED"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(world.loadStage, 0);
    EXPECT_TRUE(gRecorder.messages.empty()) << gRecorder.messages.front();

    ASSERT_EQ(world.configCount, 1);
    EXPECT_STREQ(world.GetTrackName(), "Ring");
    EXPECT_EQ(world.configs[0].path.nodes.size(), 40u);
    ASSERT_EQ(world.objects.size(), 15u);
    // In the file the surface names its sections by index. Loading turns these into pointers, here
    // to objects 0 and 1.
    auto* surface = static_cast<SweptSurface*>(world.objects[2].get());
    ASSERT_EQ(surface->GetKind(), KindSweptSurface);
    EXPECT_EQ(surface->startSectionPtr, world.objects[0].get());
    EXPECT_EQ(surface->endSectionPtr, world.objects[1].get());
    EXPECT_EQ(surface->objectIndex, 2);
    EXPECT_EQ(surface->lightRecords.size(), 1u);
    EXPECT_EQ(world.splitCount, 1);
    // Built-in kinds are merged in: the file's type 0 follows the 192 kinds and the objects follow it.
    EXPECT_EQ(world.types.size(), 193u);
    EXPECT_EQ(static_cast<PlacedObject*>(world.objects[6].get())->typeIndex, 192);
    // Flag 16 goes with the merged built-in kinds; the test with the old revision expects it to be
    // clear.
    EXPECT_TRUE(world.worldFlags & 16);
    // Start data: pit positions by start index, the grid and the pit boxes inside the zone.
    EXPECT_EQ(world.pitPositionCount, 2);
    EXPECT_EQ(world.pitPositions[0], world.objects[5].get());
    EXPECT_EQ(world.gridObject, world.objects[4].get());
    EXPECT_EQ(world.zoneCount, 1);
    EXPECT_EQ(world.pitBoxCount, 2);
    // Sorted by decreasing distance along the grid's heading (+y).
    EXPECT_EQ(world.pitBoxes[0], world.objects[8].get());
    // Four grid rows give eight places.
    EXPECT_EQ(world.GetMaxGridSize(), 8);
    EXPECT_EQ(world.lapPath, &world.configs[0].path);
    EXPECT_FLOAT_EQ(world.crowdDensity, 0.5f);
    EXPECT_EQ(world.configs[0].path.finishNode, 4);  // the first node on the line, at y = -10 m
    EXPECT_NEAR(world.configs[0].path.roadFraction, 1.0f, 1e-5);
}

// Failures that Open finds itself: it returns 0, leaves exactly one message and starts no load.
TEST_F(WorldLoad, OpenFailuresAreMessageLines) {
    WorldFileContent old = SampleWorld();
    old.version = 249;
    WriteWorld(dir.Path(), "old", old);
    dir.Write("wld/notaworld.wld", "XXXXXX\x00\xfb");
    // Lets every name through except one. The refusal of "../wld/old" therefore comes from Open's
    // own check of the name, which is made although the path would lead to an existing file.
    gWorldServices.isKnownTrack = [](const char* name) { return std::string(name) != "secret"; };
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"missing", "Track not found"},  {"old", "Obsolete track"},
        {"../wld/old", "Unknown track"}, {"secret", "Unknown track"},
        {"notaworld", "File failed header check :"},
    };
    for (const Case& c : cases) {
        gRecorder.messages.clear();
        World world;
        EXPECT_EQ(world.Open(c.name, nullptr, 0, 0, 1, 0, 0), 0) << c.name;
        ASSERT_EQ(gRecorder.messages.size(), 1u) << c.name;
        EXPECT_EQ(gRecorder.messages[0], c.message);
        EXPECT_EQ(world.loadStage, 0);
    }
}

TEST_F(WorldLoad, BadHeaderEndsOneCallLaterWithAnEmptyWorld) {
    WriteWorld(dir.Path(), "ring", SampleWorld());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(dir.File("wld/ring.wld"), bytes));
    // Byte 48 of the body, after the 8-byte header, holds the number of configurations, and
    // sixteen is more than a world may have. Open does not look at it, so the first LoadStep has
    // to find it.
    bytes[8 + 48] = 16;  // sixteen configurations
    ASSERT_TRUE(platform::AtomicWriteFile(dir.File("wld/ring.wld"), bytes.data(), bytes.size()));
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    // A failed load takes two calls to end. The first reports the problem and sets loadFailed but
    // still returns 0; the second returns 1 and leaves an empty world. Callers can thus treat a
    // return of 1 as the end in either case.
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_TRUE(world.loadFailed);
    EXPECT_TRUE(HasMessage("File failed header check :"));
    EXPECT_EQ(world.LoadStep(), 1);
    EXPECT_EQ(world.configCount, 0);
    EXPECT_EQ(world.loadStage, 0);
    EXPECT_STREQ(world.GetTrackName(), "unknown");
}

TEST_F(WorldLoad, MissingLightsFileEndsOneCallLater) {
    WorldFileContent content = SampleWorld();
    // Makes the world depend on a separate lights file, which is not written yet, so the first
    // call must fail.
    content.lightsFile = true;
    WriteWorld(dir.Path(), "ring", content);
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_TRUE(HasMessage("WLD : MISSING FILE"));
    EXPECT_EQ(world.LoadStep(), 1);
    EXPECT_EQ(world.configCount, 0);

    // With the lights file (named by the group code) the same world loads, paths and lighting from there.
    ASSERT_TRUE(WriteLightsFile(dir.File("wld/RI.lgh").c_str(), content));
    World again;
    ASSERT_EQ(again.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(again);
    EXPECT_EQ(again.configCount, 1);
    EXPECT_EQ(again.configs[0].path.nodes.size(), 40u);
    EXPECT_EQ(again.objects.size(), 15u);
}

// The budget limits when a further stage may start within a call, not how long a stage takes. The
// two halves show the extremes: no time passing at all, and time running out part of the way
// through.
TEST_F(WorldLoad, StagesFollowEachOtherWithinTheBudget) {
    WriteWorld(dir.Path(), "ring", SampleWorld());
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    // A clock that stands still never spends the budget: one call loads the whole world.
    EXPECT_EQ(world.LoadStep(), 1);
    EXPECT_STREQ(world.progressText, "FINISHED");
    EXPECT_EQ(world.objects.size(), 15u);
    // Each read 10 ms on: a call starts a stage while 50 ms have not passed since it began.
    World again;
    ASSERT_EQ(again.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    gRecorder.clockStep = 10;
    EXPECT_EQ(again.LoadStep(), 0);
    EXPECT_EQ(again.loadStage, 5) << "four stages, then the objects find the budget spent after their slice";
}

// Follows loadPosition through the two stages that can stop half way, the objects and the
// materials. Each call handles at least a quarter of the list, rounded up, which is 4 of 15
// objects and 1 of 2 materials. More follow only while time is left.
TEST_F(WorldLoad, BudgetLimitsTheObjectAndTextureStages) {
    WriteWorld(dir.Path(), "ring", SampleWorld());
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    gRecorder.clockStep = 1000;
    // With 1000 ms per reading each call gets through one stage, so four calls lead to stage 5,
    // where the objects are read.
    for (int i = 0; i < 4; ++i) world.LoadStep();
    ASSERT_EQ(world.loadStage, 5);
    // A call that starts at its own deadline still creates its quarter of the 15 objects.
    gRecorder.clockStep = 0;
    gWorldLoadBudget = 0;
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_EQ(world.loadPosition, 4);
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_EQ(world.loadPosition, 8);
    // Each clock read moves 20 ms: with 50 ms a call creates its four, then two more before it sees the deadline.
    gWorldLoadBudget = 50;
    gRecorder.clockStep = 20;
    EXPECT_EQ(world.LoadStep(), 0);
    // Eight were there, and the quarter brings them to 12. The readings after that stand 20, 40
    // and 60 ms from the start; the first two are below 50 and allow one object each, the third
    // ends the call at 14.
    EXPECT_EQ(world.loadPosition, 14);
    EXPECT_EQ(world.objects.size(), 14u);
    gRecorder.clockStep = 1000;
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_EQ(world.loadStage, 6);
    EXPECT_EQ(world.objects.size(), 15u);
    // Stages 6 to 13 take one call each and lead to the textures at stage 14.
    for (int i = 0; i < 8; ++i) world.LoadStep();
    ASSERT_EQ(world.loadStage, 14);
    EXPECT_STREQ(world.progressText, "Loading textures 0%");
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_EQ(world.loadPosition, 1);
    EXPECT_STREQ(world.progressText, "Loading textures 50%");
    EXPECT_EQ(world.LoadStep(), 0);
    EXPECT_EQ(world.loadStage, 15);
    // With the clock standing still again, the remaining work fits into one call.
    gRecorder.clockStep = 0;
    LoadAll(world);
    EXPECT_STREQ(world.progressText, "FINISHED");
}

// On a starved machine every frame overruns the budget. The load must still end after the same few calls
// whatever the world's size: four stages, the objects in at most four calls, eight stages, the materials in at
// most four calls and the last stage, 21 calls at most.
TEST_F(WorldLoad, EveryCallOverTheBudgetStillEndsWithinABoundedNumberOfCalls) {
    WorldFileContent small = SampleWorld();
    WorldFileContent large = SampleWorld();
    // Makes 3015 objects, so a quarter is 754. The trees stand in rows of 50, at most 149 m out,
    // well within the range of positions a world accepts. The materials grow to 152 in the same
    // way, or 38 a call.
    for (int i = 0; i < 3000; ++i) large.objects.push_back(std::make_unique<Tree>(M(100 + i % 50), M(i / 50)));
    for (int i = 0; i < 150; ++i) large.materials.push_back(Material("extra", 0));
    WriteWorld(dir.Path(), "small", small);
    WriteWorld(dir.Path(), "large", large);
    gRecorder.clockStep = 1000;
    // Both budgets are overrun at the first reading; 0 is the harder one, as the call begins at
    // its own deadline.
    for (int budget : {50, 0}) {
        gWorldLoadBudget = budget;
        const char* names[2] = {"small", "large"};
        for (int k = 0; k < 2; ++k) {
            World world;
            ASSERT_EQ(world.Open(names[k], nullptr, 0, 0, 1, 0, 0), 1);
            const std::vector<std::string> texts = LoadAll(world, 100);
            EXPECT_EQ(texts.back(), "FINISHED") << names[k];
            // LoadAll returns one text more than the calls it made. The small world needs 19, as
            // its two materials take only two calls; the large one may use all 21.
            EXPECT_LE(texts.size() - 1, 21u) << names[k] << " with a budget of " << budget;
            EXPECT_EQ(world.objects.size(), k == 0 ? 15u : 3015u);
            EXPECT_EQ(world.loadStage, 0);
        }
    }
    EXPECT_TRUE(gRecorder.messages.empty()) << gRecorder.messages.front();
}

// Each case spoils one value of an otherwise valid world and expects the whole world to be
// refused. The loader must check indices and figures before it uses them, since a file can hold
// anything.
TEST_F(WorldLoad, CorruptedFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(WorldFileContent&)> corrupt;
    };
    // The indices are the positions in SampleWorld, such as 6 for the first pit box and 2 for the
    // surface.
    auto object = [](WorldFileContent& w, int i) { return w.objects[i].get(); };
    // Many values are the first ones out of range. The sample has one type, so index 1 is too
    // high; two materials, so 2 is; 15 objects, so 15 is; and three points per section, so 3 is.
    // Object 3 exists but is a zone, which shows that the kind of a linked object is checked as
    // well as its index.
    Case cases[] = {
        {"placed type index", [&](WorldFileContent& w) { static_cast<PlacedObject*>(object(w, 6))->typeIndex = 1; }},
        {"turbine type index", [&](WorldFileContent& w) { static_cast<WindTurbine*>(object(w, 14))->typeIndex = -2; }},
        {"section material", [&](WorldFileContent& w) { static_cast<CrossSection*>(object(w, 0))->materialIndex = 2; }},
        {"flag material", [&](WorldFileContent& w) { static_cast<ClothFlag*>(object(w, 12))->materialIndex = 9; }},
        {"strip material", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->strips[0].material = 2; }},
        {"section link to a zone", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->endSection = 3; }},
        {"section link past the end", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->startSection = 15; }},
        {"linked section to itself",
         [&](WorldFileContent& w) {
             // Object 1 names itself as its second link. Both indices are in range, so a plain
             // range check would not notice it.
             auto* s = static_cast<CrossSection*>(object(w, 1));
             s->sectionFlags = 1;
             s->linkA = 0;
             s->linkB = 1;
         }},
        {"sub-part point index", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->subParts[0].endIndex = 3; }},
        {"marker above 4", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->marker = 5; }},
        {"toggle index", [&](WorldFileContent& w) { w.configs[0].path.nodes[3].toggles[1].push_back({-1, 1, 0}); }},
        {"toggle index at the limit",
         [&](WorldFileContent& w) { w.configs[0].path.globalToggles[0].push_back({MaxWorldObjects, 1, 0}); }},
        {"area vertex count", [&](WorldFileContent& w) { w.vertices.resize(257); }},
        {"area triangle vertex",
         [&](WorldFileContent& w) {
             w.vertices.resize(3);
             AreaTriangle t;
             // Three vertices allow the indices 0 to 2.
             t.vertex[2] = 3;
             w.triangles.push_back(t);
         }},
        {"area camera index",
         [&](WorldFileContent& w) {
             w.vertices.resize(3);
             AreaTriangle t;
             // The area refers to an object by index, and the last of the 15 is number 14. The
             // vertices are there so that this is the only thing wrong.
             t.area = 15;
             w.triangles.push_back(t);
         }},
        // Positions and figures the fixed-point world cannot hold.
        {"path node 20 km out", [&](WorldFileContent& w) { w.configs[0].path.nodes[0].position.x = M(20000); }},
        {"path width not a number", [&](WorldFileContent& w) { w.configs[0].path.nodes[2].outerLeft = NAN; }},
        {"path width 1e30", [&](WorldFileContent& w) { w.configs[0].path.nodes[1].trackRight = 1e30f; }},
        {"object 15 km out", [&](WorldFileContent& w) { object(w, 6)->x = M(15000); }},
        {"section point 12 km up", [&](WorldFileContent& w) { static_cast<CrossSection*>(object(w, 0))->points[0].height = M(12000); }},
        {"sub-part slope 1e20", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->subParts[0].startSlope = 1e20f; }},
        // Each figure in range, but the height curve they make climbs past the world's ceiling.
        {"sub-part slope 9000", [&](WorldFileContent& w) { static_cast<SweptSurface*>(object(w, 2))->subParts[0].startSlope = 9000.f; }},
        {"flag height infinite", [&](WorldFileContent& w) { static_cast<ClothFlag*>(object(w, 12))->height = INFINITY; }},
        {"conditions word", [&](WorldFileContent& w) { w.conditions[0].timeOfDay = 8; }},
        {"surface kind", [&](WorldFileContent& w) { w.materials[1].surfaceKind = 17; }},
        {"unknown kind 12",
         [&](WorldFileContent& w) {
             // Borrows the data of a camera and changes only the kind number, to get a record of a
             // kind the loader does not know into the file.
             struct Kind12 : CameraPosition {
                 using CameraPosition::CameraPosition;
                 int GetKind() const override { return 12; }
             };
             w.objects.push_back(std::make_unique<Kind12>(0, 0));
         }},
    };
    for (Case& c : cases) {
        gRecorder.messages.clear();
        WorldFileContent content = SampleWorld();
        c.corrupt(content);
        WriteWorld(dir.Path(), "bad", content);
        World world;
        // Opening still succeeds, because these values are read only later, by LoadStep.
        ASSERT_EQ(world.Open("bad", nullptr, 0, 0, 1, 0, 0), 1) << c.what;
        LoadAll(world);
        EXPECT_EQ(world.configCount, 0) << c.what;
        EXPECT_TRUE(world.objects.empty()) << c.what;
        EXPECT_TRUE(HasMessage("File failed header check :")) << c.what;
    }
}

// The writer stores the real number of objects, so the wrong count has to be patched into the
// finished file.
TEST_F(WorldLoad, ObjectCountAboveTheLimitIsRefused) {
    WriteWorld(dir.Path(), "ring", SampleWorld());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(dir.File("wld/ring.wld"), bytes));
    // The object count stands right before the first record, a section header {8, 0, 0, 0} at x = 50 m.
    const uint8_t firstRecord[8] = {8, 0, 0, 0, 0, 0, 0x32, 0};
    size_t at = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], firstRecord, 8) == 0) {
            at = i;
            // The first match is the right one, since object 0 is the first record. If nothing
            // matches, at stays 0 and the check below fails before at - 4 can wrap round.
            break;
        }
    ASSERT_GT(at, 4u);
    // Confirms that these bytes really are the count: the sample has 15 objects.
    ASSERT_EQ(bytes[at - 4], 15);
    uint32_t huge = MaxWorldObjects + 1;
    std::memcpy(&bytes[at - 4], &huge, 4);
    ASSERT_TRUE(platform::AtomicWriteFile(dir.File("wld/ring.wld"), bytes.data(), bytes.size()));
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    EXPECT_EQ(world.configCount, 0);
    EXPECT_TRUE(HasMessage("File failed header check :"));
}

// Files of version 250 may lack a pit lane, which can then come from a path file of its own.
// Without that file the world still loads, only with no pit nodes.
TEST_F(WorldLoad, Version250UsesPathFilesForMissingPitLanes) {
    WorldFileContent content = SampleWorld();
    content.version = 250;
    content.configs[0].path.pitNodes.clear();
    WriteWorld(dir.Path(), "ring", content);
    {
        World world;
        ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 0, 0, 0), 1);
        LoadAll(world);
        EXPECT_EQ(world.currentConfig, 1);  // configuration 0 becomes 1
        ASSERT_EQ(world.configCount, 1);
        EXPECT_TRUE(world.configs[0].path.pitNodes.empty());
        EXPECT_EQ(world.objects.size(), 15u);
        EXPECT_FALSE(HasMessage("File failed header check :"));
    }
    platform::CreateFolder(dir.File("pth"));
    std::vector<PathNode> pit = {Node(61, 0, 0, 1), Node(61, 10, 0, 1)};
    // The name is made of the group code and the configuration number: RI for "ring" and 1 for the
    // first configuration.
    ASSERT_TRUE(WritePathFile(dir.File("pth/RI1.pth").c_str(), pit, 0));
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    ASSERT_EQ(world.configs[0].path.pitNodes.size(), 2u);
    EXPECT_EQ(world.configs[0].path.pitNodes[1].position.y, M(10));
}

namespace {

// Models in the tests are a 16-byte name.
void* ReadNameModel(int, BinaryStream& s, int) {
    // One byte more than is read, and all zero, so that a name filling the 16 bytes still ends in
    // a zero. The array belongs to the type that holds it and is released through freeModel.
    auto* name = new char[17]();
    s.ReadFixedString(name, 16);
    return name;
}

// Builds the body that ReadNameModel expects, padded with zeros to 16 bytes. The name may have at
// most 16 characters.
std::vector<uint8_t> NameModel(const char* name) {
    std::vector<uint8_t> body(16, 0);
    std::memcpy(body.data(), name, std::strlen(name));
    return body;
}

// Installs reading, freeing and naming together, because they must agree on the form of a model:
// what ReadNameModel allocates with new[] has to be released with delete[].
void InstallNameModels() {
    gWorldServices.readModel = ReadNameModel;
    gWorldServices.freeModel = [](int, void* m) { delete[] static_cast<char*>(m); };
    gWorldServices.modelName = [](int, const void* m) { return static_cast<const char*>(m); };
}

}  // namespace

// A file type marked as built-in is replaced by the built-in kind of the same name, and the
// objects that used it are pointed to that kind. The comparison ignores case, as "CONE RED" finds
// "Cone Red".
TEST_F(WorldLoad, MarkedTypesMergeIntoBuiltInKinds) {
    InstallNameModels();
    // A built-in block with kind 20 "Cone Red" and kind 48 "Tyre Single".
    BinaryStream block;
    ASSERT_TRUE(block.Create(nullptr, dir.File("block.bin").c_str(), "QZTAXO", 251));
    block.WriteInt(0);
    // The number of kinds, followed by one flag for each; a flag of 1 has the model body right
    // behind it.
    block.WriteInt(192);
    for (int i = 0; i < 192; ++i) {
        const char* name = i == 20 ? "Cone Red" : i == 48 ? "Tyre Single" : nullptr;
        block.WriteInt(name ? 1 : 0);
        if (name) block.WriteBytes(NameModel(name).data(), 16);
    }
    ASSERT_TRUE(block.Close());
    std::vector<uint8_t> blockBytes;
    ASSERT_TRUE(platform::ReadWholeFile(dir.File("block.bin"), blockBytes));
    // Stores only a pointer and a size, so blockBytes has to outlive the loads below.
    gBuiltInObjectBlock = {blockBytes.data(), blockBytes.size()};

    WorldFileContent content = SampleWorld();
    auto addType = [&](const char* name, bool marked) {
        WorldFileType t;
        t.type.modelKind = 0;
        t.type.builtIn = marked ? 1 : 0;
        t.modelBody = NameModel(name);
        content.types.push_back(t);
    };
    addType("CONE RED", true);     // file type 1: replaced by kind 20
    addType("tyre single", true);  // file type 2: names beginning "tyre" are kept
    addType("my sign", false);     // file type 3
    // Adds objects 15, 16 and 17 behind the sample's own, using file types 1, 2 and 3 in that
    // order.
    auto place = [&](int type) {
        auto o = std::make_unique<PlacedObject>(M(1), M(1));
        o->typeIndex = static_cast<int16_t>(type);
        content.objects.push_back(std::move(o));
    };
    place(1);
    place(2);
    place(3);
    WriteWorld(dir.Path(), "ring", content);
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    ASSERT_EQ(world.objects.size(), 18u);
    auto typeOf = [&](int i) { return static_cast<PlacedObject*>(world.objects[i].get())->typeIndex; };
    EXPECT_EQ(typeOf(15), 20);
    // The removed type's slot takes the last type; indices stay dense and every object follows its type.
    ASSERT_EQ(world.types.size(), 192u + 3u);
    EXPECT_STREQ(GetObjectTypeName(world.types[typeOf(16)]), "tyre single");
    // Before the merge the file types stood at 192 to 195. Type 193, the cone, is dropped and the
    // last one, "my sign" at 195, moves into its place, so object 17 must have been changed along
    // with it.
    EXPECT_STREQ(GetObjectTypeName(world.types[typeOf(17)]), "my sign");
    EXPECT_EQ(world.types[typeOf(16)].builtIn, 0);
    EXPECT_EQ(typeOf(6), 192);  // the pit-box type did not move
    EXPECT_FLOAT_EQ(world.types[20].contact[0], 6000.0f);
}

// With simulation revision 14 the types stay as they are in the file: one type instead of 193, and
// the pit box keeps index 0 instead of 192.
TEST_F(WorldLoad, OldReplayRevisionGetsNoBuiltInKinds) {
    gWorldServices.simulationRevision = 14;
    WriteWorld(dir.Path(), "ring", SampleWorld());
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    EXPECT_EQ(world.types.size(), 1u);
    EXPECT_EQ(static_cast<PlacedObject*>(world.objects[6].get())->typeIndex, 0);
    EXPECT_FALSE(world.worldFlags & 16);
}

// The sample's own type has no model body and loads without a reader. Adding one with a body makes
// the missing reader an error that refuses the world.
TEST_F(WorldLoad, ModelTypesNeedAModelReader) {
    WorldFileContent content = SampleWorld();
    WorldFileType t;
    t.type.modelKind = 0;
    t.modelBody = NameModel("pitbox");
    content.types.push_back(t);
    WriteWorld(dir.Path(), "ring", content);
    {
        World world;
        ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
        LoadAll(world);
        EXPECT_EQ(world.configCount, 0);
        EXPECT_TRUE(HasMessage("Object models cannot be read"));
    }
    InstallNameModels();
    World world;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    // 192 built-in kinds, the sample's pit-box type and the new one, which therefore has index
    // 193.
    ASSERT_EQ(world.types.size(), 194u);
    EXPECT_EQ(world.types[193].flags & 1, 1);  // "pitbox" is a flat marking
}

// Loading changes the stored conditions. The sun's heading is rounded to whole degrees, 28.6 to
// 29, and under an overcast sky it is replaced by a sun overhead. The level becomes lightValue /
// lightReference = 1.5 / 2 = 0.75 in place of the 1 that was stored.
TEST_F(WorldLoad, ConditionsRecordsAreTidiedOnReading) {
    WorldFileContent content = SampleWorld();
    content.conditions[0].sunHeading = 0.5f;  // 28.6 degrees
    content.conditions.push_back(Conditions(5, 2));
    content.conditions[1].sunHeading = 1.0f;
    content.lightReference = 2.0f;
    content.lightValue = 1.5f;  // 75 %
    WriteWorld(dir.Path(), "ring", content);
    World world;
    // Asks for conditions 7 where there are two records; the world must settle on a valid one,
    // here index 1.
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 7), 1);
    LoadAll(world);
    ASSERT_EQ(world.conditions.size(), 2u);
    EXPECT_EQ(world.currentConditions, 1);
    EXPECT_NEAR(world.conditions[0].sunHeading, 29.0f * 3.14159265f / 180.0f, 1e-5);
    EXPECT_FLOAT_EQ(world.conditions[1].sunHeading, 0.0f);  // overcast: sun straight above
    EXPECT_NEAR(world.conditions[1].sunElevation, 3.14159265f / 2, 1e-6);
    EXPECT_FLOAT_EQ(world.conditions[0].level, 0.75f);
    char text[32];
    world.GetConditionsText(text, 1);
    EXPECT_STREQ(text, "Sunset Overcast");
    // An index past the last record gives an empty text.
    world.GetConditionsText(text, 2);
    EXPECT_EQ(text[0], 0);
}

// The variant can be changed after loading, and the number of splits and the timing mode must
// follow. Switching back has to restore the first values, so they cannot simply be lowered once.
TEST_F(WorldLoad, SelectingAVariantRecountsTheSplitsAndTheTimingMode) {
    WriteWorld(dir.Path(), "ring", SampleWorld());
    FinishLineGround ground;
    World world;
    world.ground = &ground;
    ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    ASSERT_EQ(world.GetSplitCount(), 1);
    ASSERT_EQ(world.GetTimingMode(), 1);
    // An open course has no split lines of its own, so its laps are not comparable hot laps.
    world.SelectConfig(1, 2);
    EXPECT_EQ(world.GetSplitCount(), 0);
    EXPECT_EQ(world.GetTimingMode(), 3);
    // Back to variant 0: the finish line counts again.
    world.SelectConfig(1, 0);
    EXPECT_EQ(world.GetSplitCount(), 1);
    EXPECT_EQ(world.GetTimingMode(), 1);
    // Loading the open variant directly agrees with switching to it.
    World open;
    open.ground = &ground;
    ASSERT_EQ(open.Open("ring", nullptr, 0, 0, 1, 2, 0), 1);
    LoadAll(open);
    EXPECT_EQ(open.GetSplitCount(), 0);
    EXPECT_EQ(open.GetTimingMode(), 3);
}

// The table is asked before the disk. "Elsewhere" has a file and is still unknown, while
// "Quarrymere" passes the table and fails only for want of a file. The last two cases show that
// capitals do not matter.
TEST_F(WorldLoad, TheProgramOpensOnlyWorldsOfTheTrackTable) {
    InstallTrackTableCheck();
    WriteWorld(dir.Path(), "Harrowvale", SampleWorld());
    WriteWorld(dir.Path(), "Elsewhere", SampleWorld());
    struct Case {
        const char* name;
        int opened;
        const char* message;
    } cases[] = {
        {"Elsewhere", 0, "Unknown track"},  // a file of its own does not make a track
        {"Nowhere", 0, "Unknown track"},
        {"Quarrymere", 0, "Track not found"},  // in the table, not installed here
        {"Harrowvale", 1, nullptr},
        {"harrowvale", 1, nullptr},
    };
    for (const Case& c : cases) {
        gRecorder.messages.clear();
        World world;
        EXPECT_EQ(world.Open(c.name, nullptr, 0, 0, 1, 0, 0), c.opened) << c.name;
        // A null message means that the case must open without leaving any.
        if (c.message) {
            ASSERT_EQ(gRecorder.messages.size(), 1u) << c.name;
            EXPECT_EQ(gRecorder.messages[0], c.message);
        } else {
            EXPECT_TRUE(gRecorder.messages.empty()) << c.name;
        }
    }
}

// Here the block of built-in kinds comes from misc/objects.qzt in the data folder. Open does not
// look at it, so a bad block shows up during the load, as a message with its path and an empty
// world.
TEST_F(WorldLoad, AMissingOrBadBuiltInBlockRefusesTheWorld) {
    WriteWorld(dir.Path(), "ring", SampleWorld());
    platform::CreateFolder(dir.File("misc"));
    const std::string blockPath = dir.File("misc/objects.qzt");
    ASSERT_TRUE(WriteBuiltInObjectBlock(blockPath.c_str(), {}));
    std::vector<uint8_t> good;
    ASSERT_TRUE(platform::ReadWholeFile(blockPath, good));
    ASSERT_EQ(good.size(), 8u + 8u + 192u * 4u);  // header, spare and count, one flag per kind
    // Patches one 32-bit value into a copy of the good file. The count stands at byte 12 and the
    // flags start at 16, so the flag of kind 20 is at 16 + 4 * 20 = 96.
    auto withInt = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    std::vector<uint8_t> otherId = good;
    std::memcpy(otherId.data(), "QZTAXX", 6);
    std::vector<uint8_t> later = good;
    // Byte 7 holds the low part of the version, which goes from 251 to 252.
    later[7] = 252;
    struct Case {
        const char* what;
        bool file;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"good", true, good, true},
        {"missing", false, {}, false},
        {"empty", true, {}, false},
        {"another file", true, otherId, false},
        {"a later version", true, later, false},
        {"cut short", true, std::vector<uint8_t>(good.begin(), good.begin() + 100), false},
        {"negative count", true, withInt(12, -1), false},
        {"a kind whose model is not there", true, withInt(16 + 4 * 20, 1), false},
        {"more kinds than there are", true, withInt(12, 500), true},  // cut at 192
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also drops the empty block that ResetAll put in memory; with that one in place the file
        // would not be read.
        ResetBuiltInObjectBlock();  // read the file again
        // Removes the file of the case before, so that "missing" really finds none.
        platform::DeletePath(blockPath);
        if (c.file) {
            ASSERT_TRUE(platform::AtomicWriteFile(blockPath, c.bytes.data(), c.bytes.size()));
        }
        InstallNameModels();
        gRecorder.messages.clear();
        World world;
        ASSERT_EQ(world.Open("ring", nullptr, 0, 0, 1, 0, 0), 1);
        LoadAll(world);
        if (c.loads) {
            EXPECT_EQ(world.configCount, 1);
            // The 192 kinds and the sample's own type, also in the case that claims 500 kinds.
            EXPECT_EQ(world.types.size(), 193u);
            EXPECT_TRUE(gRecorder.messages.empty());
            continue;
        }
        EXPECT_EQ(world.configCount, 0);  // ended with an empty world
        EXPECT_TRUE(world.types.empty());
        ASSERT_FALSE(gRecorder.messages.empty());
        EXPECT_EQ(gRecorder.messages.back(), "File failed header check : " + blockPath);
    }
}
