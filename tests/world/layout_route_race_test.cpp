// A layout with its own route in a headless race: a slalom of cones, a start, three checkpoints, a finish line and
// a route checker (or a restricted area) are laid by edit packets in one session, saved, loaded into a fresh
// session and driven by the scripted car: the lap is timed where the car crosses the layout's finish line, a
// missed route checker or a restricted area costs 45 s, a missed checkpoint leaves the lap untimed, and the cone
// in the car's lane is knocked away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/message_sink.h"
#include "layout_fixture.h"
#include "net/layout_packets.h"
#include "net/send_cycle.h"
#include "physics/rigid_body.h"
#include "race/car_progress.h"
#include "race/race.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/track_path.h"

using namespace layouttest;

namespace {

GeneratedContent gContent;
std::vector<std::string> gLines;

void Record(MessageKind, const char* text) { gLines.emplace_back(text); }

bool Said(const char* text) { return std::find(gLines.begin(), gLines.end(), text) != gLines.end(); }

// A point `along` metres ahead of the car on the race path, `aside` metres right of the car's own lane, with the
// path's direction there.
struct PathPoint {
    double x = 0, y = 0, dirX = 0, dirY = 1;
};

PathPoint AheadOnPath(const World& w, const Car& car, double along, double aside) {
    const TrackPath& path = *w.racePath;
    const int n = int(path.nodes.size());
    int node = std::max(car.follower.node, 0);
    // From the point of the centre line beside the car; the car's own lane is added at the end.
    const double lane = CarLateral(car);
    const PathNode& from = path.nodes[size_t(node)];
    const double fl = std::hypot(from.dir[0], from.dir[1]);
    double x = car.position.x / 65536.0 - from.dir[1] / fl * lane, y = car.position.y / 65536.0 + from.dir[0] / fl * lane;
    double left = along;
    PathPoint p;
    for (int guard = 0; guard < 4 * n && left > 0; ++guard) {
        const PathNode& next = path.nodes[size_t((node + 1) % n)];
        const double nx = next.position.x / 65536.0, ny = next.position.y / 65536.0;
        const double dx = nx - x, dy = ny - y, d = std::sqrt(dx * dx + dy * dy);
        if (d >= left && d > 0) {
            x += dx / d * left;
            y += dy / d * left;
            break;
        }
        left -= d;
        x = nx;
        y = ny;
        node = (node + 1) % n;
    }
    const PathNode& at = path.nodes[size_t(node)];
    const double len = std::hypot(at.dir[0], at.dir[1]);
    p.dirX = at.dir[0] / len;
    p.dirY = at.dir[1] / len;
    // Right of the driving direction is (dirY, -dirX).
    p.x = x + p.dirY * (lane + aside);
    p.y = y - p.dirX * (lane + aside);
    return p;
}

LayoutObjectRecord At(const PathPoint& p, const Car& car, int flags, int index, int heading) {
    LayoutObjectRecord r;
    r.x = int16_t(std::lround(p.x * 16));
    r.y = int16_t(std::lround(p.y * 16));
    r.z = int8_t(std::clamp(int(car.position.z >> 14), -80, 127));
    r.flags = uint8_t(flags);
    r.index = uint8_t(index);
    r.heading = uint8_t(heading);
    return r;
}

// The heading whose line direction (-sin h, cos h) is the path's direction.
int HeadingAlong(const PathPoint& p) { return PackLayoutHeading(float(std::atan2(-p.dirX, p.dirY))); }

LayoutObjectRecord RouteObject(const World& w, const Car& car, double along, double aside, int width, int number) {
    const PathPoint p = AheadOnPath(w, car, along, aside);
    return At(p, car, 0x80 | (width << 2) | number, 0, HeadingAlong(p));
}

enum class Circle { Checker, CheckerOffLane, Restricted };

struct Course {
    Circle circle = Circle::Checker;
    double checkpoint2Aside = 0;  // m right of the lane; far out, the car passes beside it
};

constexpr double Cp1 = 110, CircleAt = 150, Cp2 = 190, Cp3 = 240, FinishAt = 290, LaneCone = 50;
constexpr double SlalomCones[3] = {65, 75, 85};

std::vector<LayoutObjectRecord> CourseRecords(const World& w, const Car& car, const Course& c) {
    std::vector<LayoutObjectRecord> r;
    // The start stands where the car stands, so the grid the race made stays the layout's own.
    PathPoint start{car.position.x / 65536.0, car.position.y / 65536.0, 0, 1};
    const PathPoint ahead = AheadOnPath(w, car, 1, 0);
    start.dirX = ahead.dirX;
    start.dirY = ahead.dirY;
    r.push_back(At(start, car, 0x80, 0, HeadingAlong(start)));
    r.push_back(RouteObject(w, car, FinishAt, 0, 12, 0));
    r.push_back(RouteObject(w, car, Cp1, 0, 12, 1));
    r.push_back(RouteObject(w, car, Cp2, c.checkpoint2Aside, 12, 2));
    r.push_back(RouteObject(w, car, Cp3, 0, 12, 3));
    r.push_back(At(AheadOnPath(w, car, LaneCone, 0), car, 0, ConeKind, 128));
    for (int i = 0; i < 3; ++i)
        r.push_back(At(AheadOnPath(w, car, SlalomCones[i], i % 2 ? 4.5 : -4.5), car, 0, ConeKind, 128));
    const double aside = c.circle == Circle::CheckerOffLane ? 25 : 0;
    const int flags = c.circle == Circle::Restricted ? 0x80 | (4 << 2) : (4 << 2);
    r.push_back(At(AheadOnPath(w, car, CircleAt, aside), car, flags, LayoutMarkerIndex, 0));
    return r;
}

struct RouteRun {
    bool built = false, loaded = false;
    int routeCount = 0;
    int laps = 0;
    int lapFrame = -1;         // frame at which the lap counted
    int crossingFrame = -1;    // frame at which the car was first past the finish line, by the course's geometry
    int32_t penalty = 0;       // hundredths
    double laneConeMoved = 0;  // m
    double slalomMoved = 0;    // m, the most any slalom cone moved
    int resultsBeforeClear = 0, resultsAfterClear = -1, routeCountAfterClear = -1;
    uint32_t raceTime = 0;     // hundredths, the car's own count at the end
    RaceResult result{};       // the race's first result, when it has one
};

const PlacedObject* ConeAt(const World& w, const LayoutObjectRecord& r) {
    const int i = FindLayoutObject(w, r);
    return i < 0 ? nullptr : static_cast<const PlacedObject*>(w.objects[size_t(i)].get());
}

RouteRun DriveCourse(const Course& course) {
    RouteRun run;
    TempDir layouts;
    std::snprintf(gHostOptions.lytSaveTemplate, sizeof gHostOptions.lytSaveTemplate, "%s/%%s.lyt",
                  layouts.Path().c_str());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.laps = 1;
    setup.worldName = "Quarrymere";
    setup.fastestCruise = 15.0f;
    std::string error;
    std::vector<LayoutObjectRecord> records;
    {
        // The first session lays the course by edit packets, as an editor would, and saves it.
        HeadlessRace first(gContent.Root());
        if (!first.Start(setup, error)) {
            ADD_FAILURE() << error;
            return run;
        }
        for (int i = 0; i < 3; ++i) first.Frame();
        World& w = *first.world();
        records = CourseRecords(w, *gRace->slots[0].car, course);
        uint8_t packet[4 + LayoutRecordSize * LayoutChunkRecords] = {46, uint8_t(records.size()), 0, 1};
        for (size_t i = 0; i < records.size(); ++i) records[i].ToBytes(packet + 4 + LayoutRecordSize * i);
        QueueLayoutPacket(packet);
        for (int i = 0; i < 3; ++i) first.Frame();
        run.built = w.layoutObjectCount == int(records.size()) - 1 && w.layout.markers.size() == 1;
        if (!run.built || !SaveLayout(w, "QU1_course", 1)) return run;
    }
    HeadlessRace harness(gContent.Root());
    if (!harness.Start(setup, error)) {
        ADD_FAILURE() << error;
        return run;
    }
    World& w = *harness.world();
    const Car& car = *gRace->slots[0].car;
    gMessageSink = Record;  // the harness's start leaves no sink
    EXPECT_EQ(LoadLayoutForSession("QU1_course"), 2);
    for (int i = 0; i < 5; ++i) harness.Frame();
    run.loaded = w.layoutObjectCount == int(records.size()) - 1 && w.layout.markers.size() == 1;
    run.routeCount = w.GetSplitCount();
    if (!run.loaded) return run;
    const PlacedObject* laneCone = ConeAt(w, records[5]);
    const PlacedObject* slalom[3] = {ConeAt(w, records[6]), ConeAt(w, records[7]), ConeAt(w, records[8])};
    if (!laneCone || !laneCone->body) return run;
    for (const PlacedObject* s : slalom)
        if (!s || !s->body) return run;
    auto metresFrom = [](const PlacedObject& o, const FixedVec3& from) {
        return std::hypot((o.body->position.x - from.x) / 65536.0, (o.body->position.y - from.y) / 65536.0);
    };
    const FixedVec3 laneStart = laneCone->body->position;
    FixedVec3 slalomStart[3];
    for (int i = 0; i < 3; ++i) slalomStart[i] = slalom[i]->body->position;
    // The finish line as the course put it: its centre and the path's direction there.
    const double fx = records[1].x / 16.0, fy = records[1].y / 16.0;
    const float fh = UnpackLayoutHeading(records[1].heading);
    const double fdx = -std::sin(fh), fdy = std::cos(fh);
    bool wasBefore = false;
    const int frames = 700 + int((FinishAt + 60) / setup.fastestCruise * 100) + 400;
    for (int frame = 0; frame < frames; ++frame) {
        harness.Frame();
        const double ahead = (car.position.x / 65536.0 - fx) * fdx + (car.position.y / 65536.0 - fy) * fdy;
        const double side = std::hypot(car.position.x / 65536.0 - fx, car.position.y / 65536.0 - fy);
        if (ahead <= 0) wasBefore = true;
        if (run.crossingFrame < 0 && wasBefore && ahead > 0 && side < 12) run.crossingFrame = frame;
        if (run.lapFrame < 0 && car.timing.laps > 0) run.lapFrame = frame;
        run.laneConeMoved = std::max(run.laneConeMoved, metresFrom(*laneCone, laneStart));
        for (int i = 0; i < 3; ++i) run.slalomMoved = std::max(run.slalomMoved, metresFrom(*slalom[i], slalomStart[i]));
    }
    run.laps = car.timing.laps;
    run.penalty = gRace->slots[0].penaltyTime;
    run.raceTime = uint32_t(car.timing.totalTime);
    if (gRace->resultCount > 0) run.result = gRace->results[0];
    // Clearing the layout takes the times driven on it away.
    run.resultsBeforeClear = gRace->resultCount;
    SendClearLayout();
    for (int i = 0; i < 3; ++i) harness.Frame();
    run.resultsAfterClear = gRace->resultCount;
    run.routeCountAfterClear = w.GetSplitCount();
    return run;
}

class LayoutRouteRace : public ::testing::Test {
protected:
    void SetUp() override {
        gLines.clear();
        gMessageSink = Record;
    }
    void TearDown() override {
        gMessageSink = nullptr;
        ResetLayoutSession();
        ResetHostOptions();
    }
};

TEST_F(LayoutRouteRace, TheLapIsTimedAtTheLayoutsFinishAndTheLaneConeIsKnockedAway) {
    ASSERT_TRUE(gContent.Ok());
    const RouteRun run = DriveCourse(Course{});
    ASSERT_TRUE(run.built);
    ASSERT_TRUE(run.loaded);
    EXPECT_EQ(run.routeCount, 4);  // the finish and three checkpoints replace the track's own timing points
    EXPECT_EQ(run.laps, 1);
    ASSERT_GE(run.crossingFrame, 0);
    // Counted on the step the car crossed the layout's line, not at the track's own finish.
    EXPECT_LE(std::abs(run.lapFrame - run.crossingFrame), 1) << run.lapFrame << " " << run.crossingFrame;
    EXPECT_EQ(run.penalty, 0);
    EXPECT_FALSE(Said("Wrong route"));
    EXPECT_GT(run.laneConeMoved, 0.5);
    EXPECT_LT(run.slalomMoved, 0.05);
    // The lap made the route's one lap: the car is classified by its time.
    ASSERT_EQ(run.resultsBeforeClear, 1);
    EXPECT_EQ(run.result.totalTime, run.raceTime);
    EXPECT_EQ(run.result.penaltySeconds, 0);
    EXPECT_EQ(run.resultsAfterClear, 0);
}

TEST_F(LayoutRouteRace, MissedCheckersAndRestrictedAreasCostFortyFiveSeconds) {
    ASSERT_TRUE(gContent.Ok());
    struct Case {
        const char* name;
        Course course;
        int laps;
        int32_t penalty;
        const char* said;
    };
    const Case cases[] = {
        {"route checker missed", {Circle::CheckerOffLane, 0}, 1, 4500, "Wrong route"},
        {"restricted area entered", {Circle::Restricted, 0}, 1, 4500, "Restricted area"},
        // Passing beside a checkpoint leaves the lap open: the finish is not looked at before it.
        {"checkpoint 2 missed", {Circle::Checker, 30}, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLines.clear();
        const RouteRun run = DriveCourse(c.course);
        ASSERT_TRUE(run.loaded);
        EXPECT_EQ(run.laps, c.laps);
        EXPECT_EQ(run.penalty, c.penalty);
        if (c.said) {
            EXPECT_TRUE(Said(c.said));
        }
        EXPECT_GE(run.crossingFrame, 0);  // the car did drive through the finish line
        // A finished route is classified by its time with the penalty added; an open lap has no result.
        ASSERT_EQ(run.resultsBeforeClear, c.laps);
        if (c.laps > 0) {
            EXPECT_EQ(run.result.totalTime, run.raceTime + uint32_t(c.penalty));
            EXPECT_EQ(run.result.penaltySeconds, c.penalty / 100);
        }
    }
}

}  // namespace
