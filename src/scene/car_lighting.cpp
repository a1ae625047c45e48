// The car's lighting record and its constants, and the light grid lookup under a car.
#include "scene/car_lighting.h"

#include <algorithm>
#include <cmath>

#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/light_map.h"
#include "graphics/transforms.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

// Byte 0 is the lowest: k = 3 of 0x0000000005000000 gives 5.
uint8_t Byte(uint64_t word, int k) { return uint8_t(word >> (8 * k)); }

}  // namespace

CarShaderObject::CarShaderObject() = default;

// The order matters: the camera constants need the light space set, and the eye and reflection
// need the world and view transforms of this car already in gTransforms. Without a device nothing
// changes, not even the lightMap and environment fields.
void CarShaderObject::Upload() {
    if (!Dev()) return;
    // The camera constants with the light in the car's axes: the light space turns world axes into them.
    gfx::Matrix space;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) space.m[i][j] = orientation[i][j];
    // A row vector times this matrix is its dot product with each column, that is with each axis
    // of the car, which takes world directions into the car's axes.
    gLightSpaceMatrix = space;
    // Lit colours stay at half intensity while the over-bright materials double them back.
    const float overBright = gOverBright ? 0.5f : 1.0f;
    ShaderObject camera;
    for (int k = 0; k < 3; ++k) {
        // The record's light goes into raw and its ambient into light. With over-bright on, an
        // ambient of 0.5 is uploaded as 0.25.
        camera.raw[k] = light[k];
        camera.light[k] = ambient[k] * overBright;  // full above the car ...
        camera.ambient[k] = 0.5f;                   // ... half below it
        camera.direction[k] = direction[k];
    }
    camera.raw[3] = 0;
    camera.light[3] = camera.ambient[3] = 1;
    UploadCameraConstants(camera);
    // The light space is global, so it goes back to the identity at once; otherwise the next
    // upload would turn its light into this car's axes.
    SetIdentity(gLightSpaceMatrix);

    // The light map place: the identity, unclamped, without a light map.
    gfx::Matrix place;
    float low[4] = {-1e6f, -1e6f, -1e6f, 1}, high[4] = {1e6f, 1e6f, 1e6f, 1};
    Texture* map = nullptr;
    // The lookup can fail after it has set the texture, so both matrix and texture are reset here.
    // The wide clamps stay as they were, because it writes them just before it succeeds.
    if (!LightMapTextureMatrix(*this, place.m, low, high, map)) {
        place = gfx::Matrix{};
        map = nullptr;
    }
    lightMap = map;
    environment = map ? map : sceneEnvironment;
    SetMatrixConstants(12, place);
    Dev()->SetVertexShaderConstant(16, low, 1);
    Dev()->SetVertexShaderConstant(17, high, 1);
    // The eye in the car's axes and the reflection frame of the sun's heading.
    gfx::Matrix worldView, inverse;
    // MultiplyMatrix takes its result as the middle argument. The last row of the inverse is the
    // view's origin brought back into the car's axes.
    MultiplyMatrix(gTransforms.world, worldView, gTransforms.view);
    InvertMatrixTo(inverse, worldView);
    Dev()->SetVertexShaderConstant(30, inverse.m[3], 1);
    gfx::Matrix turn, rotation = gTransforms.world, reflection;
    // The translation is dropped so that the reflection follows the car's heading and not its
    // place in the world.
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
    const float c = std::cos(sunHeading), s = std::sin(sunHeading);
    // The halves bring directions from -1..1 into 0..1 once the last row is added: at sun heading
    // 0, world x = 1 gives u = 0 and x = -1 gives u = 1.
    const float rows[4][4] = {{-0.5f * c, 0.5f * s, 0, 0}, {-0.5f * s, -0.5f * c, 0, 0}, {0, 0, -2, 0}, {0.5f, 0.5f, 0.2f, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) turn.m[i][j] = rows[i][j];
    MultiplyMatrix(rotation, reflection, turn);
    SetMatrixConstants(31, reflection);
    const float c35[4] = {0.5f, 0.5f, 1, 1}, c36[4] = {0, 0, 0, shine};
    Dev()->SetVertexShaderConstant(35, c35, 1);
    Dev()->SetVertexShaderConstant(36, c36, 1);
}

float CarLightColour(int lightByte, bool overBright) {
    // The divisions are whole-number ones: 200 gives 255, then 127, so 0.992 without over-bright
    // and 0.496 with it. A byte of 255 reaches 162, so the cap of 255 first acts for inputs of 400
    // and above.
    const int c = std::min(255, lightByte * 255 / 200 / 2);
    return float(c) / (overBright ? 256.0f : 128.0f);
}

// The result points into the path's own lighting, so it must not be kept beyond a change of that
// list.
const LightingRecord* CarLightGrid(const Car& car) {
    const World* world = gWorldPtr;
    const TrackPath* path = car.follower.path;
    if (!world || !path || car.follower.node < 0) return nullptr;
    if (world->conditions.empty() || path->lighting.empty()) return nullptr;
    // Conditions beyond the last row use the last row: number 5 of 3 rows reads row 2.
    const int row = std::clamp(world->currentConditions, 0, int(path->lighting.size()) - 1);
    const LightingRecord& grid = path->lighting[size_t(row)];
    const size_t cells = size_t(std::max(grid.width, 0)) * size_t(std::max(grid.height, 0));
    // BlendLightGrid checks the dimensions but not the array sizes, so this test is what keeps its
    // cell indices within entries and colours.
    if (grid.width < 2 || grid.height < 1 || grid.entries.size() < cells || grid.colours.size() < cells) return nullptr;
    return &grid;
}

bool PlaceCarInLightMap(CarShaderObject& r, const Car& car, const LightMap& map, const TrackPath* mapPath) {
    // Cleared first and set last, so a failure on the way cannot leave the map of an earlier place
    // in the record.
    r.lightMapRecord = nullptr;
    int node = 0, count = 0;
    float along = 0, across = 0;
    if (!map.trackMap || !mapPath || car.follower.path != mapPath || map.imageHeight <= 0 ||
        !CarPathPlace(car, node, along, across, count))
        return false;
    const PathNode& a = mapPath->nodes[size_t(node)];
    const int next = car.follower.NodeAfter(node);
    // Without a valid next node the segment has no length, and the test below turns the car away.
    const PathNode& b = mapPath->nodes[size_t(next >= 0 && next < count ? next : node)];
    const double sx = (b.position.x - a.position.x) / 65536.0, sy = (b.position.y - a.position.y) / 65536.0;
    const double segment = std::sqrt(sx * sx + sy * sy), width = double(a.outerRight) - a.outerLeft;
    if (!(segment > 0.01) || !(width > 0.01)) return false;
    // One image row per node; the half texel puts a node's row at the node.
    const double rowsPerNode = double(map.imageHeight) / count;
    // With 100 nodes and 200 rows, node 10 and a quarter of the way on gives 10.25 x 2 + 0.5 = row
    // 21.
    r.mapRow = float((node + along) * rowsPerNode + 0.5);
    r.mapColumn = float(across * map.imageWidth);
    r.gridScale[0] = float(map.imageWidth / width);
    // Two rows per node over a 4 m segment make 0.5 texels per metre. The length test above keeps
    // this division from running away.
    r.gridScale[1] = float(rowsPerNode / segment);
    r.lightMapRecord = &map;
    return true;
}

bool LightMapTextureMatrix(const CarShaderObject& r, float m[4][4], float low[4], float high[4], Texture*& texture) {
    const LightMap* map = r.lightMapRecord;
    if (!map || map->step <= 0 || map->segmentsPerTexture <= 0 || map->tileSize <= 0 || map->imageHeight <= 0)
        return false;
    // The segment that holds the car's row with half the overlap to spare before it.
    const float n = float(map->tileSize), height = float(map->imageHeight), half = float(map->overlap) / 2;
    // Rows wrap round the closed image. With 1000 rows and an overlap of 8, row 2 gives -2, which
    // becomes 998 and falls in the last segment, whose end overlaps the start.
    float s = std::fmod(r.mapRow, height) - half;
    if (s < 0) s += height;
    const int k = std::min(int(s) / map->step, map->segmentCount - 1);
    // Segments lie side by side in a texture: with 4 to a texture, segment 17 is column 1 of
    // texture 4.
    const int frame = k / map->segmentsPerTexture, column = k % map->segmentsPerTexture;
    if (frame >= int(map->textures.size()) || !map->textures[size_t(frame)]) return false;
    texture = map->textures[size_t(frame)];
    // The half overlap taken off above comes back, giving the row within the segment: for a step
    // of 56, row 100 gives s = 96, segment 1 and row 44.
    const float row = s - float(k * map->step) + half;
    const float first = float(column * map->imageWidth);
    double dir[2] = {r.pathDirection[0], r.pathDirection[1]};
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    if (!(length > 0)) return false;
    dir[0] /= length, dir[1] /= length;
    // The right of the path, seen from above: direction (0, 1) gives (1, 0).
    const double right[2] = {dir[1], -dir[0]};
    // Instance axis j in world axes is column j of the orientation.
    for (int j = 0; j < 3; ++j) {
        const double x = r.orientation[0][j], y = r.orientation[1][j];
        // Each row says how far u and v move for one metre along that axis of the car: metres
        // across or along, times texels per metre, over the texture's size.
        m[j][0] = float(r.gridScale[0] / n * (x * right[0] + y * right[1]));
        m[j][1] = float(r.gridScale[1] / n * (x * dir[0] + y * dir[1]));
        m[j][2] = m[j][3] = 0;
    }
    const double ox = r.instanceOffset[0], oy = r.instanceOffset[1];
    // The last row is the instance's origin: the car's texel place plus its offset from the car,
    // turned into the path's axes.
    m[3][0] = float((first + r.mapColumn + r.gridScale[0] * (ox * right[0] + oy * right[1])) / n);
    m[3][1] = float((row + r.gridScale[1] * (ox * dir[0] + oy * dir[1])) / n);
    m[3][2] = 0;
    m[3][3] = 1;
    // u within the segment's columns by half a texel, v within the texture.
    const float lowValues[4] = {(first + 0.5f) / n, 0, 0, 1};
    // Half a texel inside each edge keeps filtering from mixing in the neighbouring segment:
    // column 1 of width 16 in a 64 texel texture allows u from 0.258 to 0.492.
    const float highValues[4] = {(first + float(map->imageWidth) - 0.5f) / n, 1, 0, 1};
    for (int i = 0; i < 4; ++i) low[i] = lowValues[i], high[i] = highValues[i];
    return true;
}

bool CarPathPlace(const Car& car, int& node, float& along, float& across, int& nodeCount) {
    const TrackPath* path = car.follower.path;
    if (!path || car.follower.node < 0 || car.follower.node >= int(path->nodes.size())) return false;
    nodeCount = int(path->nodes.size());
    node = car.follower.node;
    const PathNode& a = path->nodes[size_t(node)];
    const PathNode& b = path->nodes[size_t(car.follower.NodeAfter(node) % nodeCount)];
    const double px = (car.position.x - a.position.x) / 65536.0, py = (car.position.y - a.position.y) / 65536.0;
    const double sx = (b.position.x - a.position.x) / 65536.0, sy = (b.position.y - a.position.y) / 65536.0;
    const double length2 = sx * sx + sy * sy;
    // The car is projected onto the segment: 2 m along one of 8 m gives 16 / 64 = 0.25. Nodes at
    // the same place give 0.
    along = length2 > 0 ? float(std::clamp((px * sx + py * sy) / length2, 0.0, 1.0)) : 0.0f;
    // Across: from the left edge of the drivable area to its right edge, right of the node's direction. The
    // edges are signed offsets, the left one negative.
    const double right = px * a.dir[1] - py * a.dir[0];
    const double width = double(a.outerRight) - a.outerLeft;
    // With edges at -6 and 10, a car 2 m right of the node gets (2 + 6) / 16 = 0.5. A width of
    // zero or less also gives the middle.
    across = width > 0 ? float(std::clamp((right - a.outerLeft) / width, 0.0, 1.0)) : 0.5f;
    return true;
}

void SetDefaultCarLighting(CarShaderObject& r, const uint8_t ambient[3], const uint8_t light[3],
                           const float lightDirection[3], bool overBright) {
    for (int k = 0; k < 3; ++k) {
        r.ambient[k] = ambient[k] / 256.0f;
        r.light[k] = CarLightColour(light[k], overBright);
        r.direction[k] = lightDirection[k];
    }
    r.ambient[3] = r.light[3] = 1.0f;
    // This also resets the memory of the last place, so the first grid drawing afterwards reads
    // the middle of the grid.
    r.gridPlace[0] = r.gridPlace[1] = 0.5f;
    r.gridScale[0] = r.gridScale[1] = 1.0f;
    r.pathDirection[0] = 0, r.pathDirection[1] = 1, r.pathDirection[2] = 0;
    // The sun colour keeps its old bytes, so this flag tells whether they belong to the present
    // lighting.
    r.sunFromGrid = false;
}

bool BlendLightGrid(const LightingRecord& grid, float across, float along, GridLight& out) {
    const int C = grid.width, N = grid.height;
    if (C < 2 || N < 1) return false;
    // The column stops at C - 2 so that e + 1 exists: across = 1 with 4 columns gives e = 2 and s
    // = 1, which is all of column 3.
    const int e = std::clamp(int(std::floor(C * double(across))), 0, C - 2);
    const int f = std::clamp(int(std::floor(N * double(along))), 0, N - 1);
    const double s = std::clamp(C * double(across) - e, 0.0, 1.0);
    const double t = std::clamp(N * double(along) - f, 0.0, 1.0);
    // Along the path the grid closes: with 100 rows, along = 0.995 mixes rows 99 and 0 half and
    // half.
    const int f1 = f + 1 < N ? f + 1 : 0;
    const size_t cells[4] = {size_t(f) * size_t(C) + size_t(e), size_t(f) * size_t(C) + size_t(e + 1),
                             size_t(f1) * size_t(C) + size_t(e), size_t(f1) * size_t(C) + size_t(e + 1)};
    // The weights add up to 1, in the same order as the cells.
    const double weights[4] = {(1 - s) * (1 - t), s * (1 - t), (1 - s) * t, s * t};
    double normal[3] = {}, colour[3] = {}, sun[3] = {};
    for (int i = 0; i < 4; ++i) {
        const uint64_t entry = grid.entries[cells[i]];
        const uint32_t c = grid.colours[cells[i]];
        for (int k = 0; k < 3; ++k) {
            // The lowest three bytes hold the normal, centred on 127: 0 gives -1, 127 gives 0 and
            // 254 gives 1. The next three hold the colour.
            normal[k] += weights[i] * (int(Byte(entry, k)) - 127) / 127.0;
            colour[k] += weights[i] * Byte(entry, 3 + k);
            // Red, green and blue from the lowest byte, as the light map reads them.
            sun[k] += weights[i] * ((c >> (8 * k)) & 255);
        }
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int k = 0; k < 3; ++k) {
        // Opposed normals can cancel out; straight up then stands in, which avoids dividing by
        // zero.
        out.direction[k] = length > 0 ? float(normal[k] / length) : (k == 2 ? 1.0f : 0.0f);
        out.colour[k] = uint8_t(std::clamp(std::lround(colour[k]), 0L, 255L));
        out.sun[k] = uint8_t(std::clamp(std::lround(sun[k]), 0L, 255L));
    }
    return true;
}

// Here `along` spans all rows of the grid, unlike the `along` of CarPathPlace, which covers one
// segment.
void SetGridCarLighting(CarShaderObject& r, const LightingRecord& grid, const uint8_t ambient[3], float across,
                        float along, bool overBright) {
    GridLight g;
    // A grid too small to blend leaves the whole record as it was, the stored place included.
    if (!BlendLightGrid(grid, r.gridPlace[0], r.gridPlace[1], g)) return;
    for (int k = 0; k < 3; ++k) {
        r.ambient[k] = ambient[k] / 256.0f;
        r.light[k] = CarLightColour(g.colour[k], overBright);
        r.direction[k] = g.direction[k];
        r.sun[k] = g.sun[k];
    }
    r.ambient[3] = r.light[3] = 1.0f;
    r.sunFromGrid = true;
    // Looked up with the place of the previous drawing; this drawing's place is for the next one.
    r.gridPlace[0] = std::clamp(across, 0.0f, 1.0f);
    r.gridPlace[1] = std::clamp(along, 0.0f, 1.0f);
}
