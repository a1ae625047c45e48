/*
 * Supplies what the world tests share: a clock that moves only when told to, a recorder for
 * messages, and small paths, materials and complete worlds made in code. ResetAll connects the
 * fakes to the program's globals and has to run before a test sets services or folders of its own.
 * A load test then typically builds a SampleWorld, changes one thing, stores it with WriteWorld
 * and drives the loader with LoadAll.
 */
#include "world_fixture.h"

#include <cmath>

#include "core/message_sink.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "world/object_type.h"
#include "world/track_builder.h"

namespace worldtest {

Recorder gRecorder;

namespace {

// Stands still unless a test sets a step; then every reading moves it, as work between readings would.
class SteppingClock final : public platform::Clock {
public:
    // Moves first and then returns, so with a step of 20 two successive reads differ by 20. With a
    // step of 0 time stands still and no budget ever runs out.
    uint32_t Milliseconds() override { return now_ += gRecorder.clockStep; }
    void Sleep(uint32_t ms) override { now_ += ms; }
    platform::DateTime LocalTime() override { return {}; }
    platform::DateTime UniversalTime() override { return {}; }

private:
    uint32_t now_ = 0xFFFFFF00u;  // near the wrap, so deadlines cross it
};

// One clock serves the whole test program. ResetAll installs it again but does not set it back, so
// tests may rely on differences between readings, not on a reading itself.
SteppingClock gClock;

// A block with every kind unused, written once by the program's writer.
const std::vector<uint8_t>& EmptyBuiltInBlock() {
    // Built on first use and then kept until the program ends. That lifetime matters: ResetAll
    // stores a bare pointer to these bytes in gBuiltInObjectBlock.
    static const std::vector<uint8_t> bytes = [] {
        TempDir dir;
        std::vector<uint8_t> read;
        if (WriteBuiltInObjectBlock(dir.File("objects.qzt").c_str(), {}))
            platform::ReadWholeFile(dir.File("objects.qzt"), read);
        return read;
    }();
    return bytes;
}

}  // namespace

void ResetAll() {
    ResetWorldServices();
    ResetWorldGlobals();
    // Has to come before the next line, which puts the empty block in place. With that block set,
    // tests need no object file of their own on disk.
    ResetBuiltInObjectBlock();
    gBuiltInObjectBlock = {EmptyBuiltInBlock().data(), EmptyBuiltInBlock().size()};
    gRecorder = Recorder{};
    platform::InstallClock(&gClock);
    gMessageSink = [](MessageKind, const char* text) { gRecorder.messages.push_back(text); };
}

// Left limits are negative and right ones positive, and the outer and track limits start out
// equal. The direction is stored as given, so callers pass a unit vector where length matters.
PathNode Node(double x, double y, double dirX, double dirY, float halfWidth) {
    PathNode n;
    n.position = {M(x), M(y), 0};
    n.dir[0] = static_cast<float>(dirX);
    n.dir[1] = static_cast<float>(dirY);
    n.dir[2] = 0;
    n.outerLeft = n.trackLeft = -halfWidth;
    n.outerRight = n.trackRight = halfWidth;
    return n;
}

TrackPath LoopPath(uint32_t flags) {
    TrackPath p;
    // Each side has ten nodes and stops 10 m before its corner; the corner is the first node of
    // the next side. That gives 40 nodes with no duplicates, and the last one, at (40, -50), lies
    // 10 m from node 0.
    p.flags = flags;
    // Anticlockwise square, 10 m between nodes.
    for (int i = 0; i < 10; ++i) p.nodes.push_back(Node(50, -50 + 10 * i, 0, 1));
    for (int i = 0; i < 10; ++i) p.nodes.push_back(Node(50 - 10 * i, 50, -1, 0));
    for (int i = 0; i < 10; ++i) p.nodes.push_back(Node(-50, 50 - 10 * i, 0, -1));
    for (int i = 0; i < 10; ++i) p.nodes.push_back(Node(-50 + 10 * i, -50, 1, 0));
    p.pitNodes.push_back(Node(60, 0, 0, 1, 2));
    p.pitNodes[0].flags = 8;
    LightingRecord l;
    l.width = 0;
    l.height = 0;
    p.lighting.push_back(l);
    return p;
}

TrackMaterial Material(const char* name, int surfaceKind) {
    TrackMaterial m;
    std::strncpy(m.name, name, 15);
    m.surfaceKind = static_cast<uint8_t>(surfaceKind);
    m.rows = 1;
    m.palette = {0x00204080u};
    m.columnEnds = {65536};
    m.indexGrid = {0};
    m.colour[0] = m.colour[1] = m.colour[2] = 200;
    return m;
}

ConditionsRecord Conditions(int time, int weather) {
    ConditionsRecord c;
    c.timeOfDay = static_cast<uint8_t>(time);
    c.weather = static_cast<uint8_t>(weather);
    std::strcpy(c.sky, "sky1");
    c.lightLevel = c.ambientLevel = 1.0f;
    c.level = 1.0f;
    return c;
}

// The order of the objects is part of the contract, because the load tests address them by index:
// 0 and 1 sections, 2 the surface, 3 zone, 4 grid, 5 and 7 pit positions, 6 and 8 pit boxes, 9
// camera, 10 tree, 11 crowd, 12 flag, 13 figure, 14 turbine. Inserting one shifts the rest and
// changes the count of 15.
WorldFileContent SampleWorld() {
    WorldFileContent w;
    WorldFileConfig config;
    std::strcpy(config.name, "Ring");
    config.path = LoopPath();
    w.configs.push_back(std::move(config));
    w.materials.push_back(Material("road", 0));
    w.materials.push_back(Material("wall", 9));
    WorldFileType pitType;
    pitType.type.modelKind = 2;  // no model body
    pitType.type.scale = 1.0f;
    pitType.type.pitBox = 1;
    w.types.push_back(pitType);
    w.conditions.push_back(Conditions(3, 0));

    // Two sections 20 m apart, points 5 m apart on level ground, and the road piece between them.
    const double offsets[3] = {-5, 0, 5}, heights[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i)
        w.objects.push_back(MakeTrackSection(M(50), M(-10 + 20 * i), 0, 0, offsets, heights, nullptr, 3));
    // Three points across a section leave two strips between them, so there are two materials
    // here. The 0 and 1 on the next line are the list positions of the two sections.
    const uint16_t road[2] = {0, 0};
    w.objects.push_back(MakeTrackPiece(0, 1, road, 2, 1, 0x00020002));

    // The quarter turn lays the long half of 30 m along y. Without it the second pit box, 10 m
    // from the centre in y, would fall outside the 3 m half width.
    auto zone = std::make_unique<TrackZone>(M(60), M(0));
    zone->halfAlong = 30;
    zone->halfAcross = 3;
    zone->heading = 3.14159265f / 2;
    w.objects.push_back(std::move(zone));
    auto grid = std::make_unique<StartGrid>(M(50), M(-5));
    grid->rows = 4;
    grid->rowSpacing = 8;
    grid->width = 4;
    grid->stagger = 0;
    w.objects.push_back(std::move(grid));
    for (int i = 1; i <= 2; ++i) {
        auto pit = std::make_unique<PlacedObject>(M(60), M(-10 + 10 * i));
        pit->objectFlags = 0xC8;
        // Roles count from 1: the object with role 1 becomes entry 0 of the world's pit positions.
        pit->specialRole = static_cast<uint8_t>(i);
        w.objects.push_back(std::move(pit));
        auto box = std::make_unique<PlacedObject>(M(60.5), M(-10 + 10 * i));
        box->typeIndex = 0;
        w.objects.push_back(std::move(box));
    }
    auto camera = std::make_unique<CameraPosition>(M(70), M(0));
    camera->cameraFlags = 4;
    w.objects.push_back(std::move(camera));
    w.objects.push_back(std::make_unique<Tree>(M(80), M(10)));
    w.objects.push_back(std::make_unique<CrowdRow>(M(80), M(20)));
    w.objects.push_back(std::make_unique<ClothFlag>(M(80), M(30)));
    w.objects.push_back(std::make_unique<StandingFigure>(M(80), M(40)));
    w.objects.push_back(std::make_unique<WindTurbine>(M(90), M(0)));
    return w;
}

std::string WriteWorld(const std::string& folder, const char* name, const WorldFileContent& content) {
    platform::CreateFolder(folder + "/wld");
    std::string path = folder + "/wld/" + name + ".wld";
    WriteWorldFile(path.c_str(), content);
    return path;
}

// Each text is copied before the call that may change it, and the final one is added after the
// call that ends the load. A finished load therefore gives one text more than it made calls; if
// maxCalls runs out, that last text is absent.
std::vector<std::string> LoadAll(World& world, int maxCalls) {
    std::vector<std::string> texts;
    for (int i = 0; i < maxCalls; ++i) {
        texts.push_back(world.progressText);
        if (world.LoadStep()) {
            texts.push_back(world.progressText);
            return texts;
        }
    }
    return texts;
}

}  // namespace worldtest
