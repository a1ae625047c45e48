// The session's shared operations for drawing and editing: one skin job at a time, the cull-mode flip of mirrored
// drawing, the layout editor's opening, the lap-data file name, and the edge rule of the object point query.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/object_model.h"
#include "graphics/state_cache.h"
#include "physics/rigid_body.h"
#include "platform/gfx/gfx_types.h"
#include "platform/system/files.h"
#include "race/raf_file.h"
#include "race/session_keys.h"
#include "race_content.h"
#include "race_fixture.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "world/object_grid.h"
#include "world/world.h"
#include "world/world_collision.h"

using namespace racetest;

namespace {

// What the fake skin downloader and scene were asked to do.
struct SkinLog {
    // Returned as it stands by the fake skinDownloadWaiting. Nothing in the fakes clears it, so a
    // download goes on waiting until the test changes the flag.
    bool downloadWaiting = false;
    int processed = 0;
    // The fake carSkinJob indexes this without a bounds check, so a test must give one entry for
    // each slot before it calls RefreshOneSkin.
    std::vector<int> jobs;                  // per slot: 0 none, 1 reload, 2 load
    std::vector<std::string> served;        // "reload P2", "load P3"
};
SkinLog gSkins;

int SlotOf(const Car& car) { return FindSlotOfCar(*gRace, &car); }

// The fakes are lambdas without captures, so they share their state through the global gSkins.
// Assigning a fresh SkinLog first drops the jobs and records of the previous test.
void InstallSkinFakes() {
    gSkins = SkinLog{};
    gRaceServices.skinDownloadWaiting = [](char code[4], char skin[16]) {
        std::snprintf(code, 4, "%s", "ORB");
        std::snprintf(skin, 16, "%s", "Blue");
        return gSkins.downloadWaiting;
    };
    gRaceServices.processDownloadedSkin = [] { ++gSkins.processed; };
    gRaceServices.carSkinJob = [](const Car& car) { return gSkins.jobs[size_t(SlotOf(car))]; };
    // Slots count from 0 and the log's players from 1: slot 2 is written as "reload P3".
    gRaceServices.reloadCarSkin = [](Car& car) { gSkins.served.push_back("reload P" + std::to_string(SlotOf(car) + 1)); };
    gRaceServices.loadCarSkin = [](Car& car) { gSkins.served.push_back("load P" + std::to_string(SlotOf(car) + 1)); };
}

class SessionOperations : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        InstallSkinFakes();
        RaceOfPlayers(4, true, LocalHuman);
        // Handed over through gSession: the reset in TearDown frees it, so no test may delete it.
        session_ = new GameSession();
        gSession = session_;
        // All four cars share one empty model. Only its address matters here: a car whose
        // bodyModel is null is passed over by RefreshOneSkin.
        for (int i = 0; i < 4; ++i) gRace->slots[i].car->bodyModel = &model_;
    }
    void TearDown() override {
        // A test may leave gSession null, as the "no session" refusal does. Without this line the
        // reset would not find the session to free it.
        gSession = session_;
        ResetRaceTestState();  // frees the session
    }
    GameSession* session_ = nullptr;
    ObjectModel model_ = {};
};

// The download takes two calls: the first sets state 1 and builds the name from code, underscore
// and skin, the second processes it and sets state 3. Slots 0 to 2 have jobs all the while, and
// none is served in either call.
TEST_F(SessionOperations, AWaitingDownloadIsAnnouncedThenUsedBeforeAnyCarIsServed) {
    gSkins.downloadWaiting = true;
    gSkins.jobs = {1, 2, 2, 0};
    RefreshOneSkin(*session_);
    EXPECT_EQ(session_->skinJobState, 1);
    EXPECT_STREQ(session_->skinName, "ORB_Blue");
    EXPECT_EQ(gSkins.processed, 0);
    RefreshOneSkin(*session_);
    EXPECT_EQ(session_->skinJobState, 3);
    EXPECT_EQ(gSkins.processed, 1);
    EXPECT_TRUE(gSkins.served.empty());
}

TEST_F(SessionOperations, OneCarIsServedPerCallInSlotOrderAndOnlyCarsThatCanBeDrawn) {
    gSkins.jobs = {1, 2, 1, 0};
    gRace->slots[0].car->bodyModel = nullptr;  // no drawing model: its flags wait
    RefreshOneSkin(*session_);
    EXPECT_EQ(gSkins.served, std::vector<std::string>{"load P2"});
    EXPECT_EQ(session_->skinJobState, 2);
    // The fake loader leaves the job entry as it was, so the test clears it by hand. Otherwise
    // slot 1 would still come before slot 2 in the next call.
    gSkins.jobs[1] = 0;
    session_->skinJobState = 0;
    RefreshOneSkin(*session_);
    EXPECT_EQ(gSkins.served, (std::vector<std::string>{"load P2", "reload P3"}));
    // Nothing to do leaves the state as it was.
    gSkins.jobs = {1, 0, 0, 0};
    // The one job left belongs to slot 0, which has no model. State 1 is set beforehand because it
    // differs from both 0 and the 2 of a served car, so a stray write of either would show.
    session_->skinJobState = 1;
    RefreshOneSkin(*session_);
    EXPECT_EQ(session_->skinJobState, 1);
    EXPECT_EQ(gSkins.served.size(), 2u);
}

TEST(CullMode, EachFlipSwapsTheTwoCullingDirections) {
    // No fixture resets the flip state, so the test reads it instead of assuming it. Two flips
    // bring it back, which leaves later tests the state they would have had.
    const int before = CullFlipState();
    FlipCullMode();
    const uint32_t first = RequestedRenderState(gfx::RsCullMode);
    FlipCullMode();
    const uint32_t second = RequestedRenderState(gfx::RsCullMode);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first == gfx::CullCW || first == gfx::CullCCW);
    EXPECT_TRUE(second == gfx::CullCW || second == gfx::CullCCW);
    EXPECT_EQ(CullFlipState(), before);
    // From the device's own counter-clockwise culling the first flip turns to clockwise.
    if (before == 1) {
        EXPECT_EQ(first, uint32_t(gfx::CullCW));
    }
}

// Each row sets one obstacle on a state that otherwise allows the editor. The successful opening
// after the last clear() shows that the obstacle alone caused each refusal.
TEST_F(SessionOperations, TheLayoutEditorOpensOnlyOverTheRaceView) {
    // Static because the hook's lambda captures nothing; zeroed by hand because a static keeps its
    // count when the test is repeated in one process.
    static int opened;
    opened = 0;
    gSessionKeys.openLayoutEditor = [] { ++opened; };
    struct Refusal {
        const char* what;
        void (*set)(GameSession&);
    } refusals[] = {
        {"dedicated host", [](GameSession&) { gGame.dedicatedHost = 1; }},
        {"graphics off", [](GameSession&) { gGame.graphicsOff = 1; }},
        {"demo", [](GameSession& s) { s.isDemo = 1; }},
        {"a menu over the race", [](GameSession&) { gGame.childScreenOpen = 1; }},
        {"no session", [](GameSession&) { gSession = nullptr; }},
    };
    auto clear = [&] {
        gGame.dedicatedHost = gGame.graphicsOff = gGame.childScreenOpen = 0;
        session_->isDemo = 0;
        gSession = session_;
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        clear();
        r.set(*session_);
        EXPECT_FALSE(OpenLayoutEditor());
        // Read through session_, since gSession is null in the last row.
        EXPECT_EQ(session_->editorOpen, 0);
        EXPECT_EQ(opened, 0);
    }
    clear();
    // The viewed car faces -x: a quarter turn to the left of +y.
    Car& car = *gRace->slots[1].car;
    // Positions are fixed point with 65536 to the metre, so the car stands at (10, 20, 3) m.
    car.position = {10 * 65536, 20 * 65536, 3 * 65536};
    car.orientation = FloatMat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    session_->viewedCar = &car;
    ASSERT_TRUE(OpenLayoutEditor());
    EXPECT_EQ(session_->editorOpen, 1);
    EXPECT_EQ(opened, 1);
    const FixedVec3 reference = car.GetReferencePoint();
    EXPECT_EQ(gEditorCamera.position.x, reference.x);
    EXPECT_EQ(gEditorCamera.position.y, reference.y);
    EXPECT_EQ(gEditorCamera.position.z, reference.z + 98304);  // 1.5 m above
    // A full turn is 65536 units. The camera's heading is the car's plus half a turn, so a car at
    // heading 0 gives -32768, as in the last case below, and a quarter turn left adds 16384,
    // giving -16384.
    EXPECT_EQ(gEditorCamera.heading, -32768 + 16384);
    // Without a viewed car and without a world: grid place 0 at height 0, heading 0.
    session_->viewedCar = nullptr;
    // The editor is still marked open from the call above, and that does not refuse a second
    // opening.
    ASSERT_TRUE(OpenLayoutEditor());
    EXPECT_EQ(gEditorCamera.position.z, 98304);
    EXPECT_EQ(gEditorCamera.heading, -32768);
}

// In rafState 0 is idle, 1 is armed for the next lap and 2 is writing. A good name arms or
// replaces the armed name, an empty one disarms, a name with path characters changes nothing, and
// a lap being written keeps its state.
TEST_F(SessionOperations, TheLapDataNameArmsTheViewedCarsNextLap) {
    Car& car = *gRace->slots[0].car;
    struct Case {
        const char* text;
        int stateBefore;
        int stateAfter;
        const char* message;
    } cases[] = {
        {"lap1", 0, 1, "Next lap data output to file lap1.raf"},
        {"lap2", 1, 1, "Next lap data output to file lap2.raf"},
        {"", 1, 0, "No data will be output to file"},
        {"../lap", 0, 0, "Invalid characters"},
        {"a/b", 1, 1, "Invalid characters"},
        {"lap3", 2, 2, "Already outputting lap data"},
    };
    session_->viewedCar = &car;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gRecorder.messages.clear();
        car.timing.rafState = c.stateBefore;
        OnSessionTextEntry(c.text);
        // The message list is compared whole, so each entry must give exactly one message.
        EXPECT_EQ(car.timing.rafState, c.stateAfter);
        EXPECT_EQ(gRecorder.messages, std::vector<std::string>{c.message});
    }
    car.timing.rafState = 0;
    // The race still has four cars; it is the missing viewed car that brings this answer.
    session_->viewedCar = nullptr;
    gRecorder.messages.clear();
    OnSessionTextEntry("lap4");
    EXPECT_EQ(gRecorder.messages, std::vector<std::string>{"no cars in race"});
}

// Arming the lap data of a car with a code writes its car info file beside the lap data.
TEST_F(SessionOperations, TheLapDataNameWritesTheCarInfoFile) {
    TempDir raf;
    const char* previous = gRafFolder;
    gRafFolder = raf.Path().c_str();
    Car& car = *gRace->slots[0].car;
    // The info file is named after the car's code, here XRT_info.bin, and not after the lap name
    // typed.
    std::snprintf(car.code, sizeof car.code, "XRT");
    car.timing.rafState = 0;
    session_->viewedCar = &car;
    OnSessionTextEntry("lap5");
    EXPECT_EQ(car.timing.rafState, 1);
    std::vector<uint8_t> info;
    EXPECT_TRUE(platform::ReadWholeFile(raf.File("XRT_info.bin"), info));
    EXPECT_GT(info.size(), 384u) << "the header and the four wheel records";
    // Put back so that later tests do not write into this test's folder. The checks above are
    // EXPECTs, so this line is reached even when one fails.
    gRafFolder = previous;
    car.timing.rafState = 0;
}

TEST_F(SessionOperations, TheLapDataEntryIsOpenedByTheFrameOnceAsked) {
    static std::vector<std::string> prompts;
    prompts.clear();
    gSessionKeys.openTextEntry = [](const char* prompt, int length, const char*, void (*done)(const char*)) {
        prompts.push_back(prompt + std::string(" ") + std::to_string(length));
        // The frame must pass on the same function that the tests above call directly, so that the
        // typed name reaches the arming code.
        EXPECT_EQ(done, &OnSessionTextEntry);
    };
    gGame.gameState = GameStopped;
    gGame.graphicsOff = 1;
    session_->running = 1;
    // This only sets textEntryPending; the prompt itself is opened by a later GameSessionFrame.
    RequestTextEntry();
    gGame.childScreenOpen = 1;  // waits while a screen is over the race
    GameSessionFrame(10, 10);
    EXPECT_TRUE(prompts.empty());
    gGame.childScreenOpen = 0;
    GameSessionFrame(10, 10);
    // The frame before has used up the request, so this one must not open a second prompt.
    GameSessionFrame(10, 10);
    EXPECT_EQ(prompts, std::vector<std::string>{"Name of next lap data file 48"});
    EXPECT_EQ(session_->textEntryPending, 0);
}

// A point exactly on the edge of an object's ground rectangle: from revision 15 on the object is tested and hit;
// before it only points strictly inside count.
TEST(PointQueries, AnEdgeOfAnObjectsGroundRectangleCountsFromRevision15On) {
    ResetRaceTestState();
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    World& world = *harness.world();
    WorldCollision collision(world);
    // SimulationRevision is a global that the loop below switches back and forth. No ASSERT
    // follows the first change, so the restore at the end is always reached.
    const int32_t savedRevision = SimulationRevision;
    // Row times GridColumns plus column: a point 2.5 cells right of the origin and 1.2 cells up is
    // in cell GridColumns + 2. The subtraction is done in 64 bits so that it can't overflow. The
    // point must lie inside the grid, because division rounds toward zero and would put a point
    // just outside into the first row or column.
    auto cellOf = [&](int32_t x, int32_t y) {
        return int((int64_t(y) - world.staticGridOrigin[1]) / world.staticGridCell[1]) * GridColumns +
               int((int64_t(x) - world.staticGridOrigin[0]) / world.staticGridCell[0]);
    };
    // Only this object's rectangle may hold the point, so the answer is its test alone.
    auto alone = [&](WorldObject* object, int32_t x, int32_t y) {
        int count = 0;
        // Looks in the cell of the point itself, which need not be the cell the outer loop is at,
        // since an object's edge can lie in a neighbouring cell.
        WorldObject* const* entries = world.SolidEntries(cellOf(x, y), count);
        bool own = false;
        for (int i = 0; i < count; ++i) {
            int32_t x0, x1, y0, y1;
            collision.GetBounds(entries[i], x0, x1, y0, y1);
            // Both ends are inclusive, so another object that merely touches the point also rules
            // it out.
            const bool holds = x0 <= x && x <= x1 && y0 <= y && y <= y1;
            if (entries[i] == object) own = holds;
            else if (holds) return false;
        }
        return own;
    };
    // Counts edge points that were hit, not points looked at. The limit of 20 is checked per
    // object and not per edge, so an object begun at 19 can bring the count to 23.
    int tried = 0;
    for (int cell = 0; cell < GridCells && tried < 20; ++cell) {
        int count = 0;
        WorldObject* const* entries = world.SolidEntries(cell, count);
        for (int i = 0; i < count && tried < 20; ++i) {
            int32_t x0, x1, y0, y1;
            collision.GetBounds(entries[i], x0, x1, y0, y1);
            // The middle of each side keeps away from the corners, so the point is on the boundary
            // in one direction and inside in the other. Halving the difference avoids the overflow
            // that x0 + x1 could give.
            const int32_t midX = x0 + (x1 - x0) / 2, midY = y0 + (y1 - y0) / 2;
            const FixedVec3 edges[4] = {{x0, midY, 0}, {x1, midY, 0}, {midX, y0, 0}, {midX, y1, 0}};
            for (const FixedVec3& e : edges) {
                // The grid check must come before alone(), which works out a cell from the point.
                // The lower limits belong to the grid and the upper ones do not.
                if (e.x < world.staticGridOrigin[0] || e.x >= world.staticGridEnd[0] ||
                    e.y < world.staticGridOrigin[1] || e.y >= world.staticGridEnd[1] || !alone(entries[i], e.x, e.y))
                    continue;
                // From 60 m down to -20 m.
                const FixedVec3 end = {e.x, e.y, -20 * 65536}, down = {0, 0, -80 * 65536};
                ContactPoint hit;
                hit.ClearSearch();
                SimulationRevision = 16;
                // The rectangle only bounds the object, so its edge need not have a surface under
                // it. A point not hit at revision 16 would prove nothing at 14 and is skipped.
                if (!QueryObjectsAtPoint(end, down, hit)) continue;
                ++tried;
                SimulationRevision = 14;
                ContactPoint early;
                // Each query gets its own cleared contact, so the hit found at revision 16 can't
                // carry over into this answer.
                early.ClearSearch();
                EXPECT_FALSE(QueryObjectsAtPoint(end, down, early)) << e.x << " " << e.y;
                // The ground query keeps the edge whatever the revision.
                ContactPoint ground;
                ground.ClearSearch();
                // Revision 14 is still set here, so this is the very case in which the object
                // query has just found nothing.
                EXPECT_TRUE(QueryGroundAtPoint(end, down, ground));
            }
        }
    }
    SimulationRevision = savedRevision;
    // Without this the test would pass on a track where no edge point qualified and the loop
    // checked nothing.
    EXPECT_GT(tried, 0) << "no edge point of a single object was hit";
}

}  // namespace
