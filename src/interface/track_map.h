// The track map of the race display and the track previews: a top-down outline of the world's path in a square
// of the screen, with one arrow marker per car coloured by its race position against the viewed car.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
struct TrackPath;
class World;

struct MapProjection {
    float headingX = 0, headingY = 1;  // the world direction (ground plane) that points up on the map
    float centreX = 0, centreY = 0;    // screen position of the map centre
    double scaleX = 0, scaleY = 0;     // screen units per 16.16 world unit; y negated
    int32_t offsetX = 0, offsetY = 0;  // world point (16.16) shown at the centre
    int32_t halfThickness = 0;         // outline half-thickness, 16.16
    int32_t widthFactor = 21823;       // one third, 16.16
    bool markNodes = false;            // finish and split nodes in their own colours
};
extern MapProjection gMapProjection;  // overwritten by every SetMapProjection

// The world's map extent, told by the world when it fits its map at load and on a configuration change: the
// centre in 16.16, the radius in whole metres. The projection of a heading source centres and scales on it.
struct TrackMapFrame {
    int32_t centreX = 0, centreY = 0;
    int32_t radius = 0;
};
extern TrackMapFrame gTrackMapFrame;
void SetTrackMapFrame(int32_t centreX, int32_t centreY, int32_t radius);

constexpr int MapLineImage = 411;
constexpr int MapMarkerImage = 415;
constexpr int MapCameraImage = 376;
constexpr float MapMarkerHalfSize = 0.012f;
constexpr float MapPickRadiusSquared = 0.000144f;

// Heading from the source's forward (second) axis, or north up without one; the map's top-left corner at (x, y),
// 2 size wide and 2 size x aspect high. False when the source's forward axis is nearly vertical.
bool SetMapProjection(const FloatMat3* source, float x, float y, float size, int mode);
void ProjectMapPoint(int32_t x, int32_t y, float& sx, float& sy);
uint32_t GetMapNodeColour(uint32_t colour, const TrackPath& path, int node);
// The path's closed outline; false (nothing drawn) unless the path has nodes and both its flags 1 and 4.
bool DrawMapPath(const TrackPath& path, uint32_t colour, int step);
// The outlines of the paths the world shows on its map (its race path).
bool DrawMapPaths(const World& world, uint32_t colour);
// Markers of every car of the race, the viewed car last; with pickable, a click near a marker views that car.
void DrawMapCars(Car* viewed, int viewedPlace, bool pickable);
void DrawMapMarker(const Car& car, uint32_t colour, bool pickable);

// A stretch of a path as a ribbon on the track: count nodes from node first on (wrapping from the last node to
// node 0, at most one lap), each node's three display points (left, middle, right) at u 0, 0.5 and 1 in their
// own colours, joined to the next node's by a left and a right quad. Drawn with the racing-line material in the
// current 3D transform; the caller sets depth writing.
void DrawPathNodes(const TrackPath& path, int first, int count);
constexpr const char* PathMaterialName = "RACELINEALPHA";

// The car nearest the pointer among the markers of the last DrawMapCars (none when no marker was near).
struct MapPickState {
    const Car* car = nullptr;
    float distanceSquared = 0;
};
extern MapPickState gMapPick;
// The seven marker colours: 0 own car, 1 car ahead, 2 car behind, 3 AI ahead, 4 AI behind, 5 lap behind,
// 6 lap ahead.
uint32_t MapMarkerColour(int index);
// Marker colour index of `other` against the viewed car for the running-order modes (1 checkpoints, 2 path
// nodes); mode 0 compares laps only. place: index of the viewed car in the running order.
int MapMarkerColourIndex(int mode, const Car& viewed, int viewedPlace, const Car& other, int otherPlace, bool ai);
