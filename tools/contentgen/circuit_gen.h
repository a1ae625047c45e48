// Circuits laid from a plan of legs (straights and arcs, each with its own radius, banking and kind) and hills:
// the main road with kerbs, run-off, walls and edge lines; a pit road of its own that leaves the main straight
// and rejoins it behind a pit wall; the path with its checkpoints and pit nodes; grids and pit places for both
// directions; and the placed scenery (pit garages, grandstands, the painted start line).
// Conventions: heading h, travel (-sin h, cos h); offsets grow to the driver's right, along (cos h, sin h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "track_gen.h"
#include "track_textures.h"

enum class CornerKind : uint8_t { Straight, Kink, Corner, Sweeper, Hairpin, Chicane };

struct CircuitLeg {
    double length = 0;  // m along the centre line
    double turn = 0;    // radians, positive to the left; 0 for a straight
    double bank = 0;    // radians the road leans into the turn
    CornerKind kind = CornerKind::Straight;
};

// A rise (or, with a negative height, a dip) of cosine shape; `at` places its middle from 0 to 1 over the part
// of the lap beyond the main straight, which stays level for the grid and the pits.
struct CircuitHill {
    double at = 0, halfLength = 0, height = 0;
};

struct CircuitPlan {
    std::vector<CircuitLeg> legs;  // the first is the main straight; the turns add up to one full left turn
    std::vector<CircuitHill> hills;
    double roadWidth = 12, runoff = 6, wallHeight = 1.2;
    int gridRows = 10;  // rows of two: ten hold a full field of 20
    int splitCount = 3;  // split lines besides the finish, 0..3
    bool reversible = false;
    bool sandTraps = false;  // the traps outside tight corners hold sand rather than gravel
};

// The world types the scenery uses, by their index in the world's type table.
struct SceneryTypes {
    int pitBox = 0, garage = 1, grandstand = 2, startLine = 3;
};

struct LaidCircuit;  // a plan laid out in its own coordinates, checked and ready to place

class CircuitLayer {
public:
    CircuitLayer();
    ~CircuitLayer();
    CircuitLayer(const CircuitLayer&) = delete;
    CircuitLayer& operator=(const CircuitLayer&) = delete;

    // False with a reason when the plan cannot be laid: the loop does not close, a bend is too tight for the
    // road and its run-off, the main straight is too short for the grid and the pit road, or the loop comes too
    // close to itself.
    bool Lay(const CircuitPlan& plan, std::string& error);
    // The laid circuit's extent around its own centre, scenery included (m).
    void Extent(double& minX, double& minY, double& maxX, double& maxY) const;
    // Adds the circuit as configuration `config` (1-based) moved by (dx, dy), and its centre lines.
    void AddTo(WorldFileContent& world, int config, const SceneryTypes& types, double dx, double dy,
               TrackConfigLines& lines) const;

private:
    LaidCircuit* laid_;
};

// The configuration mask of what a layout shows in: driven forwards, reversed, or both.
uint32_t ConfigBits(int config, bool forward, bool reversed);

// Materials (one per track texture, in the texture table's order) for a world; its conditions rows come from
// AddTrackConditions (world/track_builder.h).
void AddTrackMaterials(WorldFileContent& world);
int TrackMaterialIndex(TrackSurface surface);
// A material of the texture table: its texture, surface kind and a one-cell grid of its flat colour.
TrackMaterial MakeTrackMaterial(const TrackTextureInfo& texture);
