// Drivable worlds made from a centre line: cross-sections and swept surfaces (wall, verge, road, pit lane, verge,
// wall), the path laid over them with its checkpoint markers, a pit lane with its speed-limit zone, pit boxes and
// a start grid. Also a walled open area with only a grid. The content generator writes what this builds.
// Conventions: heading h, travel (-sin h, cos h); offsets grow to the driver's right, along (cos h, sin h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "world/world_writer.h"

// A straight (turn 0) or a constant-radius arc; turn is the heading change in radians, positive to the left.
struct TrackLeg {
    double length = 0;
    double turn = 0;
};

// A point on the loop the legs lay: position (m) and heading (radians).
struct LegPose {
    double x = 0, y = 0, h = 0;
};
// Walks the legs from the origin at heading 0: the pose at distance s from the start of the first leg.
LegPose PoseAlongLegs(const std::vector<TrackLeg>& legs, double s);
double LegsLength(const std::vector<TrackLeg>& legs);
// Lengthens or shortens the main straight and the straight most nearly across it until the loop closes; false
// with a reason when no straight runs across the main one or either would end shorter than its minimum (m).
bool CloseLegLoop(std::vector<TrackLeg>& legs, double minMain, double minOther, std::string& error);
// False with a reason when a leg has no length, a left bend's radius is under minLeftRadius or a right bend's
// under minRightRadius (m), or the turns do not add up to one full left turn.
bool CheckLegs(const std::vector<TrackLeg>& legs, double minLeftRadius, double minRightRadius, std::string& error);
// Day, evening, overcast and night conditions rows, as many of them as asked (1 to TrackConditionsRows).
constexpr int TrackConditionsRows = 4;
void AddTrackConditions(WorldFileContent& world, int rows);
// The sky name of conditions row `row` (from 0): "sky1" .. "sky4". Its environment texture is "<sky>_E".
void TrackSkyName(int row, char* out, int size);

// The parts every laid track is made of, shared with the content generator.
// A material in one plain colour, without texture.
TrackMaterial MakePlainMaterial(const char* name, int surfaceKind, uint8_t r, uint8_t g, uint8_t b);
// A cross-section at (x, y) (16.16) with its points left to right: offsets and heights in metres, slopes or none.
std::unique_ptr<CrossSection> MakeTrackSection(int32_t x, int32_t y, double heading, uint16_t material,
                                               const double* offsets, const double* heights, const double* slopes,
                                               int count);
// The piece from section a (forwards) to section b (backwards): only that pairing makes the strips collidable.
// Strip k runs between the sections' points k and k + 1 in materials[k]; a piece without a marker is in every
// configuration.
std::unique_ptr<SweptSurface> MakeTrackPiece(int a, int b, const uint16_t* materials, int strips, uint8_t marker,
                                             uint32_t markerMask);
// A grid of two columns at (x, y) (16.16), its width, row spacing and stagger in metres.
std::unique_ptr<StartGrid> MakeStartGrid(int32_t x, int32_t y, double heading, int rows, double width,
                                         double rowSpacing, double stagger);
// A path node at `position` facing along `heading`, with its racing half-width and drivable edges (m).
PathNode MakePathNode(const FixedVec3& position, double heading, double halfWidth, double outerLeft,
                      double outerRight);

struct CircuitSpec {
    const char* configName = "";
    // Driven anticlockwise overall: the turns add up to one full left turn. The first leg is the main straight,
    // which holds the grid, the finish line and the pit lane. Two straights are lengthened or shortened so
    // that the loop closes exactly.
    std::vector<TrackLeg> legs;
    double roadWidth = 12, vergeWidth = 5, laneWidth = 8, wallHeight = 1.2;
    int gridRows = 8;       // two columns
    int conditionsRows = 1;
    int splitCount = 3;     // split lines besides the finish, 0..3
};

struct OpenAreaSpec {
    const char* configName = "";
    double width = 300, length = 300;
    double wallHeight = 1.2;
    int gridRows = 8;
    int conditionsRows = 1;
};

// What a circuit came out as, for the generator's report and for tests.
struct CircuitLayout {
    double length = 0;       // m, one lap
    int sectionCount = 0;    // also the piece count: the loop wraps
    int finishPiece = -1;
    int splitPieces[3] = {-1, -1, -1};
    int pitBoxCount = 0;
};

// False with a reason when the legs do not make a closed loop the road can be laid on (a turn too tight for
// the road's width, a straight that would have to shrink away, parts of the loop that come too close).
bool BuildCircuit(const CircuitSpec& spec, WorldFileContent& out, CircuitLayout& layout, std::string& error);
bool BuildOpenArea(const OpenAreaSpec& spec, WorldFileContent& out, std::string& error);
