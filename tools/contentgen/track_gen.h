// The tracks: one world for every track group, written to <outDir>/data/wld/<group name>.wld, holding every
// configuration the group lists. The centre lines and widths of the circuits are kept for later content steps.
#pragma once

#include <string>
#include <vector>

#include "core/car_tables.h"
#include "world/world_writer.h"

// One point of a configuration's centre line in world coordinates (metres, radians). Travel is (-sin h, cos h);
// offsets grow to the driver's right along (cos h, sin h), so left offsets are negative.
struct CentreLinePoint {
    double distance = 0;               // along the lap from the start of the main straight
    double x = 0, y = 0, z = 0;        // the road surface at the centre
    double heading = 0;
    double curvature = 0;              // 1/m, positive in a left turn
    double bank = 0;                   // radians, positive raises the right-hand side
    double roadLeft = 0, roadRight = 0;    // the tarmac edges (kerbs lie beyond them)
    double outerLeft = 0, outerRight = 0;  // the feet of the walls: what a car can reach
};

struct TrackConfigLines {
    std::string name;
    int config = 0;          // 1-based, as the world numbers its configurations
    bool closed = false;     // false for the open area, which has no path
    bool reversible = false;
    double length = 0;
    std::vector<CentreLinePoint> centre;   // at the path nodes, in driving order
    std::vector<CentreLinePoint> pitLane;  // the pit road's lane, from where it leaves the circuit to where it rejoins
};

struct GeneratedTrack {
    WorldFileContent world;
    std::vector<TrackConfigLines> configs;  // one per configuration of the group
};

struct ObjectModel;
// The model's bytes as the object writer makes them (without the file header), through a file in the scratch
// folder: the writer works on files only.
bool ObjectModelBytes(const ObjectModel& model, const std::string& scratchFolder, std::vector<uint8_t>& bytes);

struct ModelBlock;
// Appends a world type whose model is the blocks (BuildBlockModel), seen to `reach` m.
bool AddModelType(WorldFileContent& world, const char* name, const std::vector<ModelBlock>& blocks,
                  const std::string& scratchFolder, float reach = 1000);
// Builds one group's world in memory. The scenery models are put into bytes through a file in scratchFolder.
// False with a reason when a layout cannot be laid.
bool BuildTrack(const TrackGroupInfo& group, const std::string& scratchFolder, GeneratedTrack& out,
                std::string& error);

// False (with a message on stderr) when a layout cannot be built or a file cannot be written.
bool GenerateTracks(const std::string& outDir);
