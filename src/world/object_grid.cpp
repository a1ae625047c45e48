// Static and moving object grids, the moved-object list and removal of objects.
#include <algorithm>
#include <cmath>

#include "world/placed_body.h"
#include "world/world.h"
#include "world/world_services.h"

void ObjectGrids::ClearStatic() {
    for (StaticGridCell& c : cells) c = StaticGridCell{};
    entries.clear();
}

void ObjectGrids::ClearMoving() {
    std::fill(std::begin(heads), std::end(heads), -1);
    pool.clear();
    used = 0;
    cursor = 0;
    moved.clear();
}

namespace {

// 65536 / 100 rounded down, so a contact radius of 50 gives 32750, just under half a metre in
// 16.16.
constexpr int32_t ContactUnitsPerCm = 655;

// Ground circle of a movable object's body; false without one.
bool BodyCircle(const WorldObject& o, int32_t& x, int32_t& y, int32_t& radius) {
    // The kind is tested before the cast, as only placed objects have a body. The callers take
    // false as "covers no cell".
    if (o.GetKind() != KindPlaced || !gPlacedBodyMaker) return false;
    const RigidBody* body = static_cast<const PlacedObject&>(o).body;
    if (!body) return false;
    float r = 0;
    gPlacedBodyMaker->Circle(*body, x, y, r);
    radius = RoundToInt32(double(r) * 65536.0);
    return true;
}

// Both ends are inclusive, so an object that touches a cell border is listed in the cells on both
// sides. The 64-bit arguments keep sums near the edge of the 16.16 range from overflowing.
bool Overlaps(int64_t cellMin, int64_t size, int64_t objectMin, int64_t objectMax) {
    return cellMin + size >= objectMin && objectMax >= cellMin;
}

}  // namespace

// Tests each visible object against each cell and collects the hits per cell, then packs them into
// the one entries array. Solid objects enter by their bounding box, objects with a contact radius
// by a square around their position; an object can be in both lists and in several cells.
void World::BuildStaticGrid() {
    grids.ClearStatic();
    std::vector<WorldObject*> solid[GridCells], contact[GridCells];
    for (int row = 0; row < GridColumns; ++row) {
        for (int column = 0; column < GridColumns; ++column) {
            int cell = row * GridColumns + column;
            int64_t cx = staticGridOrigin[0] + int64_t(column) * staticGridCell[0];
            int64_t cy = staticGridOrigin[1] + int64_t(row) * staticGridCell[1];
            for (auto& o : objects) {
                if (!IsVisible(*o)) continue;
                if (o->IsSolid() && Overlaps(cx, staticGridCell[0], o->boundsMinX, o->boundsMaxX) &&
                    Overlaps(cy, staticGridCell[1], o->boundsMinY, o->boundsMaxY))
                    solid[cell].push_back(o.get());
                if (o->contactRadius != 0) {
                    int64_t half = int64_t(o->contactRadius) * ContactUnitsPerCm;
                    if (Overlaps(cx, staticGridCell[0], o->x - half, o->x + half) &&
                        Overlaps(cy, staticGridCell[1], o->y - half, o->y + half))
                        contact[cell].push_back(o.get());
                }
            }
        }
    }
    // All solid lists go in before the first contact list. Each cell stores an index and not a
    // pointer, because entries may move in memory while it grows. An empty cell keeps -1 as its
    // first index.
    for (int cell = 0; cell < GridCells; ++cell) {
        // Counts are 16-bit; a cell cannot list more objects than the world holds anyway.
        StaticGridCell& c = grids.cells[cell];
        c.solidCount = static_cast<uint16_t>(std::min<size_t>(solid[cell].size(), 0xFFFF));
        if (c.solidCount) c.firstSolid = static_cast<int32_t>(grids.entries.size());
        grids.entries.insert(grids.entries.end(), solid[cell].begin(), solid[cell].begin() + c.solidCount);
    }
    for (int cell = 0; cell < GridCells; ++cell) {
        StaticGridCell& c = grids.cells[cell];
        c.contactCount = static_cast<uint16_t>(std::min<size_t>(contact[cell].size(), 0xFFFF));
        if (c.contactCount) c.firstContact = static_cast<int32_t>(grids.entries.size());
        grids.entries.insert(grids.entries.end(), contact[cell].begin(), contact[cell].begin() + c.contactCount);
    }
    ComputeWorldRadius();
}

// The returned pointer goes straight into the entries array, so it holds only until the static
// grid is next cleared or built. An empty or invalid cell gives null and a count of 0.
WorldObject* const* World::SolidEntries(int cell, int& count) const {
    count = 0;
    if (cell < 0 || cell >= GridCells || grids.cells[cell].solidCount == 0) return nullptr;
    count = grids.cells[cell].solidCount;
    return grids.entries.data() + grids.cells[cell].firstSolid;
}

WorldObject* const* World::ContactEntries(int cell, int& count) const {
    count = 0;
    if (cell < 0 || cell >= GridCells || grids.cells[cell].contactCount == 0) return nullptr;
    count = grids.cells[cell].contactCount;
    return grids.entries.data() + grids.cells[cell].firstContact;
}

// Takes the farthest reach of a solid object's sphere from the world centre, at height 0, and adds
// a margin of 200 m. A sphere of 20 m radius centred 300 m away gives 520 m; a world without solid
// objects gives 201 m.
void World::ComputeWorldRadius() {
    double radius = 1.0;
    for (auto& o : objects) {
        if (!o->IsSolid()) continue;
        double dx = (double(o->sphereCentre.x) - worldCentreX) / 65536.0;
        double dy = (double(o->sphereCentre.y) - worldCentreY) / 65536.0;
        double dz = o->sphereCentre.z / 65536.0;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz) + o->sphereRadius / 65536.0);
    }
    worldRadius = RoundToInt32((radius + 200.0) * 65536.0);
}

// Turns a circle's bounding square into an inclusive range of cells. The outputs are set only when
// the result is true.
bool World::GetGridCells(int& minColumn, int& maxColumn, int& minRow, int& maxRow, int32_t x, int32_t y,
                         int32_t radius) const {
    if (staticGridCell[0] == 0 || staticGridCell[1] == 0) return false;
    // 64-bit, truncating toward zero as the integer division does.
    int64_t c0 = (int64_t(x) - radius - staticGridOrigin[0]) / staticGridCell[0];
    int64_t c1 = (int64_t(x) + radius - staticGridOrigin[0]) / staticGridCell[0];
    int64_t r0 = (int64_t(y) - radius - staticGridOrigin[1]) / staticGridCell[1];
    int64_t r1 = (int64_t(y) + radius - staticGridOrigin[1]) / staticGridCell[1];
    // A square wholly off the grid is refused here; one that is partly on it is cut to the grid by
    // the clamps below. This test has to come first, since clamping would move an outside square
    // into a border cell.
    if (c0 >= GridColumns || c1 < 0 || r0 >= GridColumns || r1 < 0) return false;
    minColumn = static_cast<int>(std::clamp<int64_t>(c0, 0, 15));
    maxColumn = static_cast<int>(std::clamp<int64_t>(c1, 0, 15));
    minRow = static_cast<int>(std::clamp<int64_t>(r0, 0, 15));
    maxRow = static_cast<int>(std::clamp<int64_t>(r1, 0, 15));
    return true;
}

// Uses the same circle and cell range as AddToGrid, so the result is the number of pool entries
// that call will take.
int World::CountBodyCells(const WorldObject& object) const {
    int32_t x = 0, y = 0, r = 0;
    int c0, c1, r0, r1;
    if (!BodyCircle(object, x, y, r) || !GetGridCells(c0, c1, r0, r1, x, y, r)) return 0;
    return (c1 - c0 + 1) * (r1 - r0 + 1);
}

bool World::AddToGrid(WorldObject& object) {
    int32_t x = 0, y = 0, r = 0;
    int c0, c1, r0, r1;
    if (!BodyCircle(object, x, y, r) || !GetGridCells(c0, c1, r0, r1, x, y, r)) return false;
    int cells = (c1 - c0 + 1) * (r1 - r0 + 1);
    // The pool keeps at least one whole block beyond what is needed, which guarantees the search
    // below a free entry. With 250 entries used and 10 cells to add, 260 / 256 + 2 gives 3 blocks,
    // 768 entries.
    size_t needed = size_t((cells + grids.used) / GridPoolBlock + 2) * GridPoolBlock;
    // Entries keep their indices when the pool grows, so every list stays intact.
    if (grids.pool.size() < needed) grids.pool.resize(needed);
    int capacity = static_cast<int>(grids.pool.size());
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            int e = grids.cursor % capacity;
            while (grids.pool[e].object) e = (e + 1) % capacity;  // a free entry exists: the pool grew first
            int cell = row * GridColumns + column;
            // The new entry becomes the head of the cell's list and links to the former head.
            grids.pool[e] = {grids.heads[cell], &object};
            grids.heads[cell] = e;
            ++grids.used;
            grids.cursor = (e + 1) % capacity;
        }
    }
    return true;
}

// Finds the cells from the body's present circle, so it must run while the body still exists and
// still covers the cells it was entered in.
void World::RemoveFromGrid(WorldObject& object) {
    int32_t x = 0, y = 0, r = 0;
    int c0, c1, r0, r1;
    if (!BodyCircle(object, x, y, r) || !GetGridCells(c0, c1, r0, r1, x, y, r)) return;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            // The link points either at the cell's head or at the next field of the entry before,
            // so unlinking the first entry needs no special case.
            int32_t* link = &grids.heads[row * GridColumns + column];
            // A list never holds more entries than the pool.
            for (size_t steps = 0; *link != -1 && steps < grids.pool.size(); ++steps) {
                MovingGridEntry& e = grids.pool[*link];
                if (e.object == &object) {
                    // The next index is saved first, because clearing the entry resets it to -1
                    // and the rest of the list would be lost.
                    int32_t next = e.next;
                    e = MovingGridEntry{};
                    *link = next;
                    --grids.used;
                    break;
                }
                link = &e.next;
            }
        }
    }
}

// Works in two passes: the first creates the bodies and counts their cells, the second enters
// them. On a dedicated host the moving grid stays empty and no bodies are made.
void World::BuildMovableGrid() {
    grids.ClearMoving();
    if (gWorldServices.dedicatedHost) return;
    std::vector<WorldObject*> movable;
    int total = 0;
    for (auto& o : objects) {
        if (o->GetKind() != KindPlaced || !IsVisible(*o)) continue;
        auto& p = static_cast<PlacedObject&>(*o);
        if (!p.CreateBody()) continue;
        int cells = CountBodyCells(p);
        if (cells == 0) {
            p.FreeBody();  // outside the grid: it stays static
            continue;
        }
        total += cells;
        movable.push_back(&p);
    }
    if (movable.empty()) return;
    // Sized for the whole total at once, so the pool does not have to grow during the AddToGrid
    // calls.
    grids.pool.assign(size_t(total / GridPoolBlock + 2) * GridPoolBlock, MovingGridEntry{});
    for (WorldObject* o : movable) AddToGrid(*o);
    grids.moved.reserve(MovedListStep);
}

void World::ResetObjectGrid() {
    for (auto& o : objects) {
        if (!o->HasLod()) continue;
        auto& l = static_cast<LodWorldObject&>(*o);
        l.hidden = l.resting = 0;
        if (o->GetKind() == KindPlaced) static_cast<PlacedObject&>(*o).FreeBody();
    }
    // The lists are emptied as a whole, since without a body RemoveFromGrid can no longer find an
    // object's cells.
    grids.ClearMoving();
}

void World::AddMovedObject(WorldObject& object) {
    auto& list = grids.moved;
    // An object is listed at most once, which lets RemoveMovedObject stop at the first match.
    if (std::find(list.begin(), list.end(), &object) != list.end()) return;
    if (list.size() == list.capacity()) list.reserve(list.capacity() + MovedListStep);
    list.push_back(&object);
}

void World::RemoveMovedObject(WorldObject& object) {
    auto& list = grids.moved;
    auto it = std::find(list.begin(), list.end(), &object);
    if (it == list.end()) return;
    *it = list.back();
    // The last element has taken the freed place, so the order of the list is not kept.
    list.pop_back();
}

void World::RemoveObject(int index) {
    int count = static_cast<int>(objects.size());
    if (index < 0 || index >= count) return;
    WorldObject& o = *objects[index];
    // Nothing may keep pointing at the object once it is gone.
    if (o.GetKind() == KindPlaced && static_cast<PlacedObject&>(o).body) {
        // The grid entries must go before FreeBody, because their cells are worked out from the
        // body.
        RemoveFromGrid(o);
        RemoveMovedObject(o);
        static_cast<PlacedObject&>(o).FreeBody();
    }
    bool listed = std::find(grids.entries.begin(), grids.entries.end(), &o) != grids.entries.end();
    FreePickList();
    if (index >= count - layoutObjectCount) --layoutObjectCount;
    // The last object fills the gap and so changes its index; pointers to it stay valid, as only
    // the owning pointer moves.
    objects[index] = std::move(objects.back());
    objects.pop_back();
    // The static entries still hold the deleted object's address, so they are built anew. The
    // search for it had to be done while the object existed.
    if (listed) BuildStaticGrid();
}
