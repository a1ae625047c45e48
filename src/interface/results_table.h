// The results table of the race display (in place of the position list once results are to be shown) and the
// live position list in the bottom-right corner.
#pragma once

#include <cstdint>

class Car;
struct GameSession;
struct InterfaceColour;

// The position list's cells are this much larger than the base 0.04 rows: capitals about 15 pixels high on 720
// lines, as a racing game's standings are, where the base rows gave 7.
constexpr float PositionListScale = 2.2f;
// The results table's rows and columns as well, so that it reads as the list does.
constexpr float ResultsTableScale = PositionListScale;

constexpr int ResultsColumns = 7;  // place, driver, car, best lap, total, pit stops, penalty
constexpr int MaxResultRows = 32;

struct ResultsCell {
    char text[40] = {};
    InterfaceColour* colour = nullptr;
    float x0 = 0, x1 = 0;
};

// What the table showed in its last call; the controls point at these texts until the next call.
struct ResultsTableRecord {
    int layout = 0;  // 0 race, 1 qualifying, 2 route
    int columns = 0;
    float scale = 1;
    float top = 0;   // y of the header row
    int first = 0;   // the result shown in the first row
    ResultsCell header[ResultsColumns];
    int rowCount = 0;
    ResultsCell rows[MaxResultRows][ResultsColumns];
};
extern ResultsTableRecord gResultsTable;

// Top: how far down the right edge the HUD's other elements reach; bottom: where the elements below begin. When
// not every row fits between them, the rows around the viewed player's result are shown.
void DrawResultsTable(const Car* car, float top, float bottom);

struct PositionRow {
    int slot = -1;
    char name[40] = {};
    char tag[24] = {};      // connection letter, arrow or time difference
    uint32_t nameColour = 0, tagColour = 0;
    float y0 = 0, y1 = 0;
};
struct PositionListRecord {
    int count = 0;
    int first = 0;  // the running-order index of the top row
    float scale = 1, bottom = 1, right = 1;
    PositionRow rows[32];
};
extern PositionListRecord gPositionList;

// Top: how far down the right edge the HUD's other elements reach; when not every row fits below it, the rows
// around the viewed car's place are shown.
void DrawPositionList(GameSession* session, const Car* car, int dialMode, float rightX, float top);
// Click of a row: makes the car of the slot the viewed car.
void ViewCarFromList(int slot);
