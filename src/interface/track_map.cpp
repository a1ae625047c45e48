// The track map: projection of the ground plane into a square of the screen, the path outline and the car markers.
#include "interface/track_map.h"

#include <algorithm>
#include <cmath>

#include "core/main_loop.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/text_backend.h"
#include "interface/text_draw.h"
#include "interface/interface_services.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

// Turns ground-plane points in 16.16 into screen positions and draws the path outline, the car
// arrows and the ribbon on the track. SetMapProjection has to run first: it fills gMapProjection,
// which ProjectMapPoint, the outline and the markers all read. DrawMapCars clears gMapPick, lets
// the markers compete for the place nearest the pointer, and on a click hands the winner to the
// session as the viewed car. DrawPathNodes stands apart: it works in the 3D transform and does not
// use the projection.
MapProjection gMapProjection;
MapPickState gMapPick;

namespace {

// Falls back to 1 when the main loop has no positive aspect, which keeps the division in
// DrawMapMarker from dividing by zero.
float Aspect() { return gMainLoop.aspect > 0 ? gMainLoop.aspect : 1.0f; }

// Point a is the edge nearer the node, b the one further out, both already projected to the
// screen.
struct OutlinePair {
    float ax, ay, bx, by;
    uint32_t colour;
};

// The two outline points of a node: on the line through the node across its direction, (left + right width) / 3
// from the node, less and more the half-thickness.
OutlinePair NodePair(const PathNode& n, uint32_t colour) {
    const MapProjection& p = gMapProjection;
    // The two 65536 cancel, leaving the width sum times widthFactor: widths 6 and 6 give 12 x
    // 21823 = 261876, about 4 units in 16.16.
    const double across = double(n.outerLeft + n.outerRight) * p.widthFactor / 65536.0 * 65536.0;
    // The direction turned a quarter to the left; for a node heading (0, 1) this is (-1, 0).
    double px = -double(n.dir[1]), py = double(n.dir[0]);
    const double len = std::sqrt(px * px + py * py);
    // A node without a direction keeps (0, 0), so both of its points fall on the node itself
    // instead of dividing by zero.
    if (len > 0) px /= len, py /= len;
    const double inner = across - p.halfThickness, outer = across + p.halfThickness;
    OutlinePair o;
    ProjectMapPoint(int32_t(std::lround(n.position.x + px * inner)), int32_t(std::lround(n.position.y + py * inner)),
                    o.ax, o.ay);
    ProjectMapPoint(int32_t(std::lround(n.position.x + px * outer)), int32_t(std::lround(n.position.y + py * outer)),
                    o.bx, o.by);
    o.colour = colour;
    return o;
}

// The corners go round the quad (a's two points, then b's in reverse), so it does not cross
// itself. A negative index from the backend means no vertex, and the quad is then left out.
void Join(const OutlinePair& a, const OutlinePair& b, float u0, float u1, float v) {
    if (!gTextBackend) return;
    const int i0 = gTextBackend->Add2DVertex(a.ax, a.ay, a.colour, u0, v);
    const int i1 = gTextBackend->Add2DVertex(a.bx, a.by, a.colour, u1, v);
    const int i2 = gTextBackend->Add2DVertex(b.bx, b.by, b.colour, u1, v);
    const int i3 = gTextBackend->Add2DVertex(b.ax, b.ay, b.colour, u0, v);
    if (i0 >= 0 && i1 >= 0 && i2 >= 0 && i3 >= 0) gTextBackend->Add2DQuad(i0, i1, i2, i3);
}

int CarLapsDone(const Car& c) { return c.timing.laps; }

// How far on a car is within its lap for the comparison of modes 1 and 2: the timing point it heads for, or its
// path node counted from the start node.
int RaceStateOf(const Car& c, int mode) {
    if (mode != 2) return c.timing.nextTimingPoint;
    const TrackPath* path = gWorldPtr ? gWorldPtr->racePath : nullptr;
    const int count = path ? int(path->nodes.size()) : 0;
    const int node = CarPathNode(c);
    if (count <= 0 || node < 0) return 0;
    const int start = path->finishNode >= 0 ? path->finishNode : 0;
    // The remainder is made positive for nodes before the start: with 100 nodes and start 90, node
    // 5 gives -85, then 15 nodes into the lap.
    return ((node - start) % count + count) % count;
}

}  // namespace

TrackMapFrame gTrackMapFrame;

// Takes effect at the next SetMapProjection with a source; the radius stays in metres here and
// becomes 16.16 there.
void SetTrackMapFrame(int32_t centreX, int32_t centreY, int32_t radius) {
    gTrackMapFrame = {centreX, centreY, radius};
}

// The test for a near-vertical forward axis comes before the first write to the projection, so a
// failed call leaves the previous one in place.
bool SetMapProjection(const FloatMat3* source, float x, float y, float size, int mode) {
    MapProjection& p = gMapProjection;
    const float h = Aspect();
    float hx = 0, hy = 1;
    if (source) {
        hx = source->m[0][1];
        hy = source->m[1][1];
        const float len = std::sqrt(hx * hx + hy * hy);
        if (len < 0.0001f) return false;
        hx /= len;
        hy /= len;
    }
    p.headingX = hx;
    p.headingY = hy;
    p.centreX = x + size;
    p.centreY = y + size * h;
    const World* w = gWorldPtr;
    const TrackMapFrame& frame = gTrackMapFrame;
    double radius = source ? double(frame.radius) * 65536.0 : double(h) * 65536.0 * 288.0;
    // A frame that has not been set has radius 0; 288 units then stand in, since the scales divide
    // by the radius.
    if (radius <= 0) radius = 65536.0 * 288.0;
    p.scaleX = size / radius;
    // Negative because screen y grows downwards: a point one radius ahead of the centre lands size
    // x aspect above it, on the top edge.
    p.scaleY = -(double(size) * h) / radius;
    double e = 1;
    if (source) {
        p.markNodes = mode == 1 && w && w->racePath && w->racePath->finishNode >= 0;
        p.offsetX = frame.centreX;
        p.offsetY = frame.centreY;
        // The line thickens with the square root of the radius, so large maps keep a visible
        // outline: 1000 m gives e = 1 and a half-thickness of 20 units, 250 m gives 0.5 and 10.
        e = std::sqrt(radius / (65536.0 * 1000.0));
    } else {
        p.markNodes = false;
        p.offsetX = p.offsetY = 0;
    }
    p.halfThickness = int32_t(std::lround(65536.0 * e * 20.0));
    p.widthFactor = int32_t(std::lround(65536.0 * 0.333));
    return true;
}

void ProjectMapPoint(int32_t x, int32_t y, float& sx, float& sy) {
    const MapProjection& p = gMapProjection;
    // Subtracted as doubles, because the difference of two 16.16 positions can exceed 32 bits.
    const double dx = double(x) - p.offsetX, dy = double(y) - p.offsetY;
    // Rotates the offset into parts across and along the heading. With heading (1, 0) a point at
    // dx > 0 keeps the centre's x and moves up.
    sx = float((p.headingY * dx - p.headingX * dy) * p.scaleX + p.centreX);
    sy = float((p.headingY * dy + p.headingX * dx) * p.scaleY + p.centreY);
}

uint32_t GetMapNodeColour(uint32_t colour, const TrackPath& path, int node) {
    // Tested before the splits, so a node that is both shows the finish colour.
    if (node == path.finishNode) return 0xFFFFFF80u;
    for (int s : path.splitNodes)
        if (s >= 0 && node == s) return 0xFFE0E0E0u;
    return colour;
}

bool DrawMapPath(const TrackPath& path, uint32_t colour, int step) {
    const int count = int(path.nodes.size());
    if (count < 1 || (path.flags & 1) == 0 || (path.flags & 4) == 0) return false;
    // A step of 0 or less would keep the loop below from ending.
    if (step < 1) step = 1;
    const CharacterImage& img = gCharImages[MapLineImage];
    // Fixed at the middle of the image, so the texture varies across the line's thickness and not
    // along it.
    const float v = (img.topV + img.bottomV) * 0.5f;
    BeginImageDraw(MapLineImage, true);
    auto colourOf = [&](int i) { return gMapProjection.markNodes ? GetMapNodeColour(colour, path, i) : colour; };
    const OutlinePair first = NodePair(path.nodes[0], colourOf(0));
    OutlinePair previous = first;
    for (int i = step; i < count; i += step) {
        const OutlinePair here = NodePair(path.nodes[size_t(i)], colourOf(i));
        Join(previous, here, img.leftU, img.rightU, v);
        previous = here;
    }
    // Closes the outline whatever the step: 10 nodes with step 3 draw 0, 3, 6, 9 and then 9 back
    // to 0.
    Join(previous, first, img.leftU, img.rightU, v);
    EndImageDraw(true);
    return true;
}

bool DrawMapPaths(const World& world, uint32_t colour) {
    return world.racePath && DrawMapPath(*world.racePath, colour, 1);
}

uint32_t MapMarkerColour(int index) {
    // The order must match the indexes MapMarkerColourIndex returns: base, base + 1, 5 and 6. An
    // index out of range gets the own car's colour.
    const InterfaceColour* c[7] = {&gColours.ownCar,  &gColours.carAhead,     &gColours.carBehind,  &gColours.aiAhead,
                                   &gColours.aiBehind, &gColours.carLapBehind, &gColours.carLapAhead};
    return PackColour(*c[index >= 0 && index < 7 ? index : 0]);
}

int MapMarkerColourIndex(int mode, const Car& viewed, int viewedPlace, const Car& other, int otherPlace, bool ai) {
    const int base = ai ? 3 : 1;
    const int laps = CarLapsDone(other), own = CarLapsDone(viewed);
    // Without a running order, a car with no lap done takes the "behind" colour and the others the
    // "ahead" colour.
    if (mode == 0) return laps == 0 ? base + 1 : base;
    int lapsAhead = laps - own;
    int state = RaceStateOf(other, mode), ownState = RaceStateOf(viewed, mode);
    if (mode == 2) {
        // Past half the lap in the finishing state counts as one lap less.
        const TrackPath* path = gWorldPtr ? gWorldPtr->racePath : nullptr;
        const int half = path ? int(path->nodes.size()) / 2 : 0;
        if (other.timing.finished && state > half) --lapsAhead;
        if (viewed.timing.finished && ownState > half) ++lapsAhead;
    }
    const bool furtherOn =
        state > ownState || (state == ownState && other.timing.elapsed < viewed.timing.elapsed);
    if (otherPlace < viewedPlace || other.timing.finished) {
        // One lap more on the counter is a full lap ahead only when the car is also further round.
        // Lap 4 at state 2 against lap 3 at state 5 is less than a lap, so it stays plainly ahead.
        if (lapsAhead > 1 || (lapsAhead == 1 && furtherOn)) return 6;
        return base;
    }
    // The mirror case: one lap fewer counts as a lap behind unless the other car is further round
    // its lap.
    if (lapsAhead < -1 || (lapsAhead == -1 && !furtherOn)) return 5;
    return base + 1;
}

void DrawMapMarker(const Car& car, uint32_t colour, bool pickable) {
    float x, y;
    ProjectMapPoint(car.position.x, car.position.y, x, y);
    const float fx = car.orientation.m[0][1], fy = car.orientation.m[1][1];
    // The car's heading less the map's, so a car driving along the map's up direction gets angle
    // 0.
    const float angle = std::atan2(-fx, fy) - std::atan2(-gMapProjection.headingX, gMapProjection.headingY);
    DrawRotatedImage(MapMarkerImage, x, y, MapMarkerHalfSize, colour, angle, true);
    if (!pickable) return;
    float px, py;
    PointerPosition(px, py);
    // Dividing by the aspect puts both distances in width units, so the pick area is round; its
    // radius of 0.012 equals the marker's half size.
    const float dx = px - x, dy = (py - y) / Aspect();
    const float d = dx * dx + dy * dy;
    if (d < MapPickRadiusSquared && (!gMapPick.car || d < gMapPick.distanceSquared)) {
        gMapPick.car = &car;
        gMapPick.distanceSquared = d;
    }
}

void DrawMapCars(Car* viewed, int viewedPlace, bool pickable) {
    // Cleared before the race check, so no car of an earlier call stays picked when there is no
    // race.
    gMapPick = MapPickState{};
    Race* race = gRace;
    if (!race) return;
    const World* w = gWorldPtr;
    // Modes 1 and 2 need a viewed car, which the comparison dereferences; without one the mode
    // stays 0.
    int mode = 0;
    if (viewed && race->runningOrderLength > 0 && w && w->layoutRoute.active)
        mode = 1;
    else if (viewed && race->runningOrderLength > 0 && w && w->racePath && w->racePath->finishNode >= 0)
        mode = 2;
    BeginImageDraw(MapMarkerImage, true);
    auto isAi = [](const PlayerSlot& s) { return s.record.kind == LocalAI || s.record.kind == RemoteAI; };
    if (mode == 0) {
        for (int i = 0; i < race->playerCount; ++i) {
            const PlayerSlot& s = race->slots[i];
            if (!s.car || s.car.get() == viewed) continue;
            const int base = isAi(s) ? 3 : 1;
            DrawMapMarker(*s.car, MapMarkerColour(s.car->timing.laps == 0 ? base + 1 : base), pickable);
        }
    } else {
        // From the last place to the first, so that where markers overlap the better placed car
        // lies on top.
        for (int k = race->runningOrderLength - 1; k >= 0; --k) {
            const int slot = race->runningOrder[k];
            if (slot < 0 || slot >= race->playerCount) continue;
            const PlayerSlot& s = race->slots[slot];
            if (!s.car || s.car.get() == viewed) continue;
            DrawMapMarker(*s.car, MapMarkerColour(MapMarkerColourIndex(mode, *viewed, viewedPlace, *s.car, k, isAi(s))),
                          pickable);
        }
    }
    if (viewed) DrawMapMarker(*viewed, MapMarkerColour(0), pickable);
    EndImageDraw(true);
    if (pickable && gMapPick.car && gSessionDisplay.viewClick) {
        // The pick holds a const pointer, so the slots are searched for the same car to get one
        // the session can store.
        for (int i = 0; i < race->playerCount; ++i)
            if (race->slots[i].car.get() == gMapPick.car && gSession) gSession->viewedCar = race->slots[i].car.get();
    }
}

void DrawPathNodes(const TrackPath& path, int first, int count) {
    TextBackend* b = gTextBackend;
    const int n = int(path.nodes.size());
    if (!b || n == 0 || count < 2) return;
    count = std::min(count, n + 1);  // one lap closes the ribbon; more would draw it over itself
    // Two quads (12 indices) per node: a batch of 1024 nodes stays inside the batch's index room.
    constexpr int NodesPerBatch = 1024;
    const int material = b->FindNamedMaterial(PathMaterialName);
    auto addNode = [&](int index, int out[3]) {
        static const float U[3] = {0.0f, 0.5f, 1.0f};
        for (int j = 0; j < 3; ++j) {
            const DisplayPoint& d = path.nodes[size_t(index)].display[j];
            out[j] = b->Add3DVertex(float(d.point.x / 65536.0), float(d.point.y / 65536.0), float(d.point.z / 65536.0),
                                    d.colour, U[j], 0.5f);
        }
    };
    b->SetAlphaBlend(true);
    b->Begin3DBatch(material);
    // Brings any start into range, negative ones too: -3 with 100 nodes becomes 97.
    int node = ((first % n) + n) % n;
    int previous[3] = {-1, -1, -1}, current[3];
    for (int k = 0, inBatch = 0; k < count; ++k, ++inBatch, node = (node + 1) % n) {
        if (inBatch == NodesPerBatch) {
            // The next batch starts again from the last node of the full one.
            b->Flush3DBatch();
            b->Begin3DBatch(material);
            // Vertex indexes belong to their batch, so the last node is added again to join on to;
            // it counts as the new batch's first node.
            addNode((node - 1 + n) % n, previous);
            inBatch = 1;
        }
        addNode(node, current);
        if (k > 0 && previous[0] >= 0 && current[0] >= 0) {
            // Wound clockwise seen from above, as the ground is, so that the default culling keeps the ribbon.
            b->Add3DQuad(previous[0], current[0], current[1], previous[1]);
            b->Add3DQuad(previous[1], current[1], current[2], previous[2]);
        }
        // The node's vertices serve the next pair of quads as well, so a node is added once per
        // batch.
        std::copy(current, current + 3, previous);
    }
    b->Flush3DBatch();
}
