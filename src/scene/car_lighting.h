// The car's lighting record: the shader object its body, lamp and part meshes draw with, filled before each
// drawing from the scene light or from the track's light grid under the car.
//
// Conventions: the light direction is kept in world axes, towards the light. While the record uploads its
// constants the light space is the rotation from world axes into the car's own axes, so that the vertex shader,
// which works on the car's own normals, finds the light (c10) and the world's up (c7) in the car's axes. The
// ambient brightens from half below the car to full above it, as the immediate path lights its vertices, and the
// light colour adds where the light falls.
#pragma once

#include <cstdint>

#include "graphics/light_projectors.h"

class Car;
struct LightMap;
struct LightingRecord;
struct Texture;
struct TrackPath;

class CarShaderObject : public ShaderObject {
public:
    CarShaderObject();
    // The camera constants in the car's light space, then the reflection constants of the car's shine.
    void Upload() override;

    float gridPlace[2] = {0.5f, 0.5f};   // across the road, along the path: where the last drawing found the car
    float gridScale[2] = {1.0f, 1.0f};   // texels of the light map per metre across the road and along the path
    float pathDirection[3] = {1.0f, 0.0f, 0.0f};  // x, y and a 0
    // The track's light map and where the car stands in its image (texels: columns across the road from its
    // left edge, rows along the path); none: the body shows the scene's environment texture instead.
    const LightMap* lightMapRecord = nullptr;
    float mapColumn = 0, mapRow = 0;
    Texture* lightMap = nullptr;         // the light map texture of the car's row, once uploaded
    Texture* sceneEnvironment = nullptr;  // the environment texture without a light map
    float carInView[3] = {0, 0, 0};       // the car's place seen from the eye, view axes (m)
    float instanceOffset[3] = {0, 0, 0};  // the drawn instance's origin from the car's place, world axes (m)
    float shine = 1.0f;                  // "Car Shine ", 0..1
    float sunHeading = 0;                // rad, of the track conditions: turns the reflection
    float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // the car's, columns are its axes in world axes
    float sun[3] = {0, 0, 0};            // the grid's sun colour at the car (bytes), when it had one
    bool sunFromGrid = false;
};

// The light colour of the record from light bytes: min(255, light x 255 / 200 / 2) per channel, over 256 with the
// over-bright option, over 128 without.
float CarLightColour(int lightByte, bool overBright);

// The light grid of a car's place: the conditions row of its path's lighting, when the path has one with at least
// two columns and one row.
const LightingRecord* CarLightGrid(const Car& car);

// Where the car stands on its path: the fraction along the segment to the next node and across the drivable
// width (0 left edge, 1 right edge), each within 0..1, and the node count. False without a path position.
bool CarPathPlace(const Car& car, int& node, float& along, float& across, int& nodeCount);

// The car's place in a track light map cut from its path's lighting (one image row per node, the columns across
// the drivable width): the record's map, place and texels per metre (gridScale). False, with no map in the
// record, when the map is not a track's or the car is not on the path it was cut for.
bool PlaceCarInLightMap(CarShaderObject& record, const Car& car, const LightMap& map, const TrackPath* mapPath);
// The texture coordinates of the record's current instance in its light map (u across the road, v along the
// path, in the texture that holds the car's row, u kept within the segment's columns): the matrix for the
// vertex positions, the clamps and the texture. False without a placed map.
bool LightMapTextureMatrix(const CarShaderObject& record, float matrix[4][4], float low[4], float high[4],
                           Texture*& texture);

// Default lighting: ambient bytes / 256, the light colour of CarLightColour, the given world light direction,
// grid place (0.5, 0.5), scales 1, path direction (0, 1).
void SetDefaultCarLighting(CarShaderObject& record, const uint8_t ambient[3], const uint8_t light[3],
                           const float lightDirection[3], bool overBright);

struct GridLight {
    float direction[3] = {0, 0, 1};  // the blended normal, normalised (world axes)
    uint8_t colour[3] = {};          // the blended colour, rounded
    uint8_t sun[3] = {};             // the blended sun colour of the second grid
};
// The bilinear blend of the four cells around (across, along) of a grid of width columns and height rows, the
// row after the last being row 0. False for a grid with fewer than two columns or no rows.
bool BlendLightGrid(const LightingRecord& grid, float across, float along, GridLight& out);

// Grid lighting of one drawing: the cell is found with the place the record holds from the previous drawing, the
// new place is stored for the next one. The light comes from the blend, scaled as the default light.
void SetGridCarLighting(CarShaderObject& record, const LightingRecord& grid, const uint8_t ambient[3],
                        float across, float along, bool overBright);
