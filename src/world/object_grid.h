// The two 16 x 16 object grids over the world: the static grid of solid objects and thin obstacles (contact
// squares), rebuilt with the configuration, and the moving grid of movable objects entered by their body's
// circle. Cell (column c, row r) is index r x 16 + c; positions are 16.16 metres.
#pragma once

#include <cstdint>
#include <vector>

class WorldObject;

constexpr int GridColumns = 16;
constexpr int GridCells = GridColumns * GridColumns;
constexpr int GridPoolBlock = 256;  // the moving pool grows in whole blocks, two to spare
constexpr int MovedListStep = 16;

struct StaticGridCell {
    uint16_t solidCount = 0, contactCount = 0;
    int32_t firstSolid = -1, firstContact = -1;  // into ObjectGrids::entries
};

struct MovingGridEntry {
    int32_t next = -1;                // index in the pool, -1 ends the list
    WorldObject* object = nullptr;    // none: the entry is free
};

struct ObjectGrids {
    StaticGridCell cells[GridCells];
    std::vector<WorldObject*> entries;  // solid entries of every cell in cell order, then the contact entries
    int32_t heads[GridCells];
    std::vector<MovingGridEntry> pool;  // its size is the capacity
    int used = 0;
    int cursor = 0;
    std::vector<WorldObject*> moved;    // grows by 16

    ObjectGrids() { ClearMoving(); }
    void ClearStatic();
    void ClearMoving();  // heads, pool and the moved list
};
