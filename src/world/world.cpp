#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/car_tables.h"
#include "core/fixed_math.h"
#include "core/translations.h"
#include "graphics/object_model.h"
#include "world/layout.h"
#include "world/placed_body.h"
#include "world/world_services.h"

World* gWorldPtr = nullptr;
int gWorldLoadBudget = 50;
const char* gWorldDataFolder = "data";

void ResetWorldGlobals() {
    gWorldPtr = nullptr;
    gWorldLoadBudget = 50;
    gWorldDataFolder = "data";
    gCreatingWorldObjects = false;
    gSolidObjectMask = 0x41;
    gPlacedBodyMaker = nullptr;
}

namespace {

const char* const TimeWords[8] = {"Dawn", "Sunrise", "Morning", "Day", "Afternoon", "Sunset", "Dusk", "Night"};
const char* const WeatherWords[3] = {"Clear", "Cloudy", "Overcast"};

void SetColour(uint8_t c[4], uint8_t r, uint8_t g, uint8_t b) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
}

void ReverseLighting(LightingRecord& l, int rotation) {
    int64_t n = int64_t(l.width) * l.height;
    if (n <= 0 || size_t(n) > l.colours.size() || size_t(n) > l.entries.size()) return;
    std::reverse(l.colours.begin(), l.colours.begin() + n);
    std::reverse(l.entries.begin(), l.entries.begin() + n);
    // The file's rotation product may be out of range: negatives are ignored, larger ones wrap.
    if (rotation <= 0) return;
    int64_t r = rotation % n;
    std::rotate(l.colours.begin(), l.colours.begin() + r, l.colours.begin() + n);
    std::rotate(l.entries.begin(), l.entries.begin() + r, l.entries.begin() + n);
}

float MetresBetween(int32_t a, int32_t b) { return float(int64_t(a) - b) / 65536.0f; }

}  // namespace

World::World() {
    startOrientation = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int g = 0; g < 3; ++g) SetColour(startLights[g].on, 255, 30, 30);
    SetColour(startLights[3].on, 30, 255, 30);
}

World::~World() {
    Unload();
    if (gWorldPtr == this) gWorldPtr = nullptr;
}

void World::Unload() {
    loadStage = 0;
    for (TrackConfig& c : configs) {
        c.path.Clear();
        c.path.flags = 0;
        std::memset(c.name, 0, sizeof c.name);
    }
    configCount = 0;
    grids.ClearStatic();
    grids.ClearMoving();
    FreePickList();
    for (ObjectType& t : types) FreeObjectType(t);
    types.clear();
    objects.clear();
    layoutObjectCount = 0;
    FreeLayoutMarkers(*this);
    layout = WorldLayout{};
    layoutRoute = LayoutRouteState{};
    conditions.clear();
    currentConditions = 0;
    drawnPath = pathWithNodes = lapPath = racePath = nullptr;
    startLightObjectCount = 0;
    gridObject = nullptr;
    startPositionCount = pitPositionCount = pitBoxCount = 0;
    std::fill(std::begin(startPositions), std::end(startPositions), nullptr);
    std::fill(std::begin(pitPositions), std::end(pitPositions), nullptr);
    std::fill(std::begin(pitBoxes), std::end(pitBoxes), nullptr);
    zoneCount = placedZoneCount = 0;
    startLightType = -1;
}

void World::SetLoadProgress(const char* text) { std::snprintf(progressText, sizeof progressText, "%s", text); }

void World::SetLoadProgressPercent(const char* text, int percent) {
    std::snprintf(progressText, sizeof progressText, "%s %d%%", text, percent);
}

uint32_t World::GetConfigBit() const {
    int shift = (variantFlags & 2) ? 0 : currentConfig;
    if (variantFlags & 1) shift += 16;
    return shift < 32 ? 1u << shift : 0u;
}

void World::SetCurrentPaths() {
    drawnPath = pathWithNodes = lapPath = racePath = nullptr;
    TrackConfig* c = CurrentConfig();
    if (!c || (variantFlags & 2)) return;
    drawnPath = &c->path;
    if (!c->path.nodes.empty()) pathWithNodes = &c->path;
    if (c->path.flags & 4) {
        racePath = &c->path;
        if (c->path.flags & 1) lapPath = &c->path;
        else if (gWorldServices.setOneLapRaceLength) gWorldServices.setOneLapRaceLength();
    }
}

void World::ReverseConfig() {
    TrackConfig* c = CurrentConfig();
    if (!c) {
        variantFlags = 0;
        return;
    }
    if (!(c->path.flags & 8)) return;
    ReversePathNodes(c->path.nodes);
    ReversePathNodes(c->path.pitNodes);
    for (auto& list : c->path.globalToggles)
        for (ToggleEntry& e : list) {
            uint8_t m = e.mask, r = 0;
            for (int i = 0; i < 8; ++i)
                if (m & (1 << i)) r |= static_cast<uint8_t>(1 << (7 - i));
            e.mask = r;
        }
    variantFlags ^= 1;
    for (LightingRecord& l : c->path.lighting) ReverseLighting(l, c->rotationRows * c->rotationColumns);
}

bool World::IsPitBoxType(int typeIndex) const {
    return typeIndex >= 0 && typeIndex < static_cast<int>(types.size()) && types[typeIndex].pitBox != 0;
}

void World::ApplyOpenVariant() {
    variantFlags ^= 2;
    int c = currentConfig;
    for (auto& o : objects) {
        bool keepsOwn = o->GetKind() == KindZone || o->GetKind() == KindStartGrid;
        if (o->GetKind() == KindPlaced) {
            const PlacedObject& p = static_cast<const PlacedObject&>(*o);
            keepsOwn = IsPitBoxType(p.typeIndex) || (p.objectFlags & 0x60) != 0;
        }
        if (keepsOwn) {
            uint32_t low = (o->configMask >> c) & 1, high = (o->configMask >> (16 + c)) & 1;
            o->configMask = (o->configMask & ~0x00010001u) | low | (high << 16);
        } else if (o->configMask != AllConfigBits && !(o->flags & 2)) {
            o->configMask &= ~0x00010001u;
        }
    }
}

void World::ClearOpenVariant() {
    variantFlags ^= 2;
    for (auto& o : objects) o->configMask |= 0x00010001u;
}

void World::SelectConfig(int index, int variant) {
    if (index > configCount) index = configCount;
    if (index <= 0) index = 1;
    if (index == currentConfig && variant == variantFlags) return;
    if (variantFlags & 1) ReverseConfig();
    if (variantFlags & 2) ClearOpenVariant();
    currentConfig = index;
    TrackConfig* c = CurrentConfig();
    if ((variant & 1) && c && (c->path.flags & 8)) ReverseConfig();
    if (variant & 2) ApplyOpenVariant();
    // The loader's stages 8 to 11: the split count and the placements follow the new variant too. Objects with
    // levels keep their placement, which no variant changes.
    ResetStartLightsAndColours();
    StageCheckpoints();
    PlaceObjects(false);
    RunStartData();
    BuildStaticGrid();
    if (!CurrentConfig()) return;
    if (lapPath && gWorldServices.loadPathLines) gWorldServices.loadPathLines(*this);
    if (drawnPath)
        ComputeCheckpoints(*drawnPath, *this);
    else
        FitTrackMap();
}

int World::SelectConditions(int row) {
    int count = static_cast<int>(conditions.size());
    if (row > count - 1) row = count - 1;
    if (row < 0) row = 0;
    if (row == currentConditions) return row;
    currentConditions = row;
    if (gWorldServices.pauseSound) gWorldServices.pauseSound(true);
    if (gWorldServices.graphicsOn && gWorldServices.releaseGraphics) gWorldServices.releaseGraphics(*this);
    if (gWorldServices.pauseSound) gWorldServices.pauseSound(false);
    return row;
}

// Start data

void World::CollectStartObject(PlacedObject& o) {
    if ((o.objectFlags & 0x20) && o.typeIndex != -1) {
        if (startLightType == -2) return;
        if ((startLightType == -1 || startLightType == o.typeIndex) && startLightObjectCount < MaxStartLightObjects) {
            if (startLightType == -1) BindStartLightSlots(o);
            startLightType = o.typeIndex;
            startLightObjects[startLightObjectCount++] = &o;
        } else {
            startLightType = -2;
        }
        return;
    }
    if ((o.objectFlags & 0x40) && o.specialRole >= 1 && o.specialRole <= MaxStartPlaces) {
        int i = o.specialRole - 1;
        if (o.objectFlags & 0x80) {
            if (!pitPositions[i]) {
                pitPositions[i] = &o;
                ++pitPositionCount;
            }
        } else if (!startPositions[i]) {
            startPositions[i] = &o;
            ++startPositionCount;
        }
    }
}

void World::PlaceZone(TrackZone& zone) {
    if (placedZoneCount >= MaxPlacedZones) return;
    if (!drawnPath || drawnPath->nodes.empty()) {
        zone.zoneFlags |= 2;
        zone.lane = 255;
        placedZones[placedZoneCount++] = &zone;
        return;
    }
    Follower follower;
    int node = follower.FindPosition(zone.referencePoint, true);
    if (node < 0) return;
    placedZones[placedZoneCount++] = &zone;
    zone.zoneFlags |= 2;
    zone.objectSwitches = follower.masks[0];
    const PathNode& n = drawnPath->nodes[node];
    float dx = MetresBetween(zone.referencePoint.x, n.position.x);
    float dy = MetresBetween(zone.referencePoint.y, n.position.y);
    float lateral = dx * n.dir[1] - dy * n.dir[0];
    float width = n.trackRight - n.trackLeft;
    int lane = width > 0 ? static_cast<int>(8.0f * (lateral - n.trackLeft) / width) : 0;
    zone.lane = std::clamp(lane, 0, 7);
}

void World::FindPitBoxes() {
    if (!gridObject) return;
    float g = gridObject->heading;
    float fx = -std::sin(g), fy = std::cos(g);
    float keys[MaxStartPlaces];
    for (auto& o : objects) {
        if (pitBoxCount >= MaxStartPlaces) break;
        if (o->GetKind() != KindPlaced || !IsVisible(*o)) continue;
        PlacedObject& p = static_cast<PlacedObject&>(*o);
        if (!IsPitBoxType(p.typeIndex) || !FindZoneAt(p.x, p.y)) continue;
        float key = MetresBetween(p.x, gridObject->x) * fx + MetresBetween(p.y, gridObject->y) * fy;
        int i = pitBoxCount++;
        while (i > 0 && keys[i - 1] < key) {
            keys[i] = keys[i - 1];
            pitBoxes[i] = pitBoxes[i - 1];
            --i;
        }
        keys[i] = key;
        pitBoxes[i] = &p;
    }
}

void World::RunStartData() {
    bool haveConfig = CurrentConfig() != nullptr;
    if (haveConfig) SetCurrentPaths();
    startLightType = -1;
    startLightObjectCount = 0;
    zoneCount = placedZoneCount = 0;
    gridObject = nullptr;
    startPositionCount = pitPositionCount = pitBoxCount = 0;
    std::fill(std::begin(startPositions), std::end(startPositions), nullptr);
    std::fill(std::begin(pitPositions), std::end(pitPositions), nullptr);
    std::fill(std::begin(pitBoxes), std::end(pitBoxes), nullptr);
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (auto& o : objects) {
        if (!o->IsSolid()) continue;
        minX = std::min(minX, o->boundsMinX);
        maxX = std::max(maxX, o->boundsMaxX);
        minY = std::min(minY, o->boundsMinY);
        maxY = std::max(maxY, o->boundsMaxY);
    }
    if (haveConfig) {
        for (auto& o : objects) {
            if (!IsVisible(*o)) continue;
            switch (o->GetKind()) {
                case KindPlaced: CollectStartObject(static_cast<PlacedObject&>(*o)); break;
                case KindZone: {
                    TrackZone& z = static_cast<TrackZone&>(*o);
                    z.zoneFlags &= ~2;
                    if (z.limit != 0 && zoneCount < MaxZones) {
                        int i = zoneCount++;
                        while (i > 0 && zones[i - 1]->halfAcross < z.halfAcross) {
                            zones[i] = zones[i - 1];
                            --i;
                        }
                        zones[i] = &z;
                    }
                    if (z.zoneFlags & 1) PlaceZone(z);
                    break;
                }
                case KindStartGrid:
                    if (!gridObject) gridObject = static_cast<StartGrid*>(o.get());
                    break;
                default: break;
            }
        }
    }
    FixedVec3 pole;
    float h = 0;
    GetGridPosition(pole, h, 0, false);
    float c = std::cos(h), s = std::sin(h);
    startOrientation = FloatMat3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    zoneCentreX = zoneCentreY = 0;
    zoneRadiusSquared = 0;
    for (int i = 0; i < zoneCount; ++i) {
        zoneCentreX += zones[i]->x / zoneCount;
        zoneCentreY += zones[i]->y / zoneCount;
    }
    for (int i = 0; i < zoneCount; ++i) {
        float d = std::hypot(MetresBetween(zones[i]->x, zoneCentreX), MetresBetween(zones[i]->y, zoneCentreY));
        float r = d + std::sqrt(zones[i]->halfAlong * zones[i]->halfAlong + zones[i]->halfAcross * zones[i]->halfAcross);
        zoneRadiusSquared = std::max(zoneRadiusSquared, r * r);
    }
    FindPitBoxes();
    worldCentreX = static_cast<int32_t>((int64_t(minX) + maxX) / 2);
    worldCentreY = static_cast<int32_t>((int64_t(minY) + maxY) / 2);
    worldHalfSize = std::max({std::abs(minX), std::abs(maxX), std::abs(minY), std::abs(maxY)});
    if (haveConfig && pathWithNodes) {
        int64_t pminX = INT32_MAX, pmaxX = INT32_MIN, pminY = INT32_MAX, pmaxY = INT32_MIN;
        for (const PathNode& n : pathWithNodes->nodes) {
            for (float off : {n.outerLeft - 20.0f, n.outerRight + 20.0f}) {
                int64_t px = n.position.x + std::llround(off * n.dir[1] * 65536.0);
                int64_t py = n.position.y - std::llround(off * n.dir[0] * 65536.0);
                pminX = std::min(pminX, px);
                pmaxX = std::max(pmaxX, px);
                pminY = std::min(pminY, py);
                pmaxY = std::max(pmaxY, py);
            }
        }
        minX = static_cast<int32_t>(std::max<int64_t>(minX, pminX));
        maxX = static_cast<int32_t>(std::min<int64_t>(maxX, pmaxX));
        minY = static_cast<int32_t>(std::max<int64_t>(minY, pminY));
        maxY = static_cast<int32_t>(std::min<int64_t>(maxY, pmaxY));
    }
    constexpr int32_t MinCell = 10 * FixedOne;
    staticGridCell[0] = std::max<int32_t>(MinCell, static_cast<int32_t>((int64_t(maxX) - minX) / 16));
    staticGridCell[1] = std::max<int32_t>(MinCell, static_cast<int32_t>((int64_t(maxY) - minY) / 16));
    staticGridOrigin[0] = minX;
    staticGridOrigin[1] = minY;
    staticGridEnd[0] = static_cast<int32_t>(int64_t(minX) + 16 * int64_t(staticGridCell[0]));
    staticGridEnd[1] = static_cast<int32_t>(int64_t(minY) + 16 * int64_t(staticGridCell[1]));
    for (int g = 1; g < 3; ++g) {
        std::memcpy(startLights[g].off, startLights[0].off, 4);
        std::memcpy(startLights[g].on, startLights[0].on, 4);
    }
    RefreshStartLights();
}

// Queries

int World::GetSplitCount() const { return layoutRoute.active ? layoutRoute.splitCount : splitCount; }

bool World::HasOpenPath() const { return racePath && !lapPath; }

int World::GetTimingMode() const {
    if (HasOpenPath() || GetSplitCount() == 0) return 3;
    if (layoutObjectCount == 0) return 1;
    if (layoutObjectCount == 1) {
        const WorldObject& o = *objects.back();
        if (o.GetKind() == KindPlaced && (static_cast<const PlacedObject&>(o).objectFlags & 0xC0) == 0x40) return 1;
    }
    return 2;
}

bool World::IsOffRoadConfig() const { return racePath && racePath->roadFraction < 0.7f; }

int World::GetMaxGridSize() const {
    if (gridObject) {
        int places = int(gridObject->rows) * gridObject->columns;
        return std::clamp(places, 1, MaxStartPlaces);
    }
    return std::clamp(startPositionCount, 1, MaxStartPlaces);
}

void World::GetGridPosition(FixedVec3& position, float& heading, int place, bool skipLayout,
                            FixedVec3* second) const {
    if (layoutRoute.definesStart && !skipLayout) {
        if (place == 0) {
            position = layoutRoute.startPosition;
            heading = layoutRoute.startHeading;
            if (second) {
                float h2 = 0;
                GetGridPosition(*second, h2, place, true);
            }
            return;
        }
        GetPitPosition(position, heading, place, nullptr, true);
        if (second) *second = position;
        return;
    }
    position = {0, 0, 0};
    heading = 0;
    if (gridObject) {
        if (place >= 0 && place < int(gridObject->rows) * gridObject->columns) gridObject->GetGridPlace(place, position, heading);
        return;
    }
    if (place >= 0 && place < MaxStartPlaces && startPositions[place]) {
        const PlacedObject& p = *startPositions[place];
        position = {p.x, p.y, 0};
        heading = p.heading;
    }
}

void World::GetPitPosition(FixedVec3& position, float& heading, int place, Follower* follower,
                           bool noFollow) const {
    const PlacedObject* pit = place >= 0 && place < MaxStartPlaces ? pitPositions[place] : nullptr;
    if (!pit) {
        GetGridPosition(position, heading, place, true);
        if (follower && racePath && !noFollow) follower->FindPosition(position, true);
        return;
    }
    position = {pit->x, pit->y, 0};
    heading = pit->heading;
    if (!follower || !racePath || noFollow) return;
    follower->FindPosition(position, true);
    if (follower->node < 0 || !follower->path || (pit->objectFlags & 0x200)) return;
    const PathNode& n = follower->path->nodes[follower->node];
    float dx = MetresBetween(position.x, n.position.x), dy = MetresBetween(position.y, n.position.y);
    float turn = (dx * n.dir[1] - dy * n.dir[0]) > 0 ? PiFloat / 6 : -PiFloat / 6;
    heading = std::atan2(-n.dir[0], n.dir[1]) + turn;
}

int World::GetMinZoneLimit() const {
    int limit = 255;
    for (int i = 0; i < zoneCount; ++i) limit = std::min<int>(limit, zones[i]->limit);
    return limit;
}

TrackZone* World::FindZoneAt(int32_t x, int32_t y) const {
    float dx = MetresBetween(x, zoneCentreX), dy = MetresBetween(y, zoneCentreY);
    if (dx * dx + dy * dy > zoneRadiusSquared) return nullptr;
    for (int i = 0; i < zoneCount; ++i)
        if (zones[i]->Contains(x, y)) return zones[i];
    return nullptr;
}

TrackZone* World::FindPlacedZoneAt(int32_t x, int32_t y) const {
    for (int i = 0; i < placedZoneCount; ++i)
        if (placedZones[i]->Contains(x, y)) return placedZones[i];
    return nullptr;
}

int World::FindTriangleArea(const FixedVec3& p) const {
    const AreaTriangle* best = nullptr;
    float pz = float(p.z) / 65536.0f;
    int vertexCount = static_cast<int>(areaVertices.size());
    for (const AreaTriangle& t : areaTriangles) {
        bool inside = true;
        static constexpr int Edges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
        for (const auto& e : Edges) {
            int ia = t.vertex[e[0]], ib = t.vertex[e[1]];
            if (ia < 0 || ib < 0 || ia >= vertexCount || ib >= vertexCount) {
                inside = false;
                break;
            }
            const AreaVertex& a = areaVertices[ia];
            const AreaVertex& b = areaVertices[ib];
            double side = (double(p.x) - a.x) * (double(b.y) - a.y) - (double(p.y) - a.y) * (double(b.x) - a.x);
            if (side > 0) {
                inside = false;
                break;
            }
        }
        if (!inside) continue;
        if (!best || pz < best->height || (pz >= t.height && t.height > best->height)) best = &t;
    }
    return best ? best->area : -1;
}

const char* World::GetTrackName() const {
    const TrackConfig* c = CurrentConfig();
    return c ? c->name : "unknown";
}

namespace {

// The current-language text of a built-in configuration name: the configuration-name row of the translation
// table whose English text it is, or the name itself when the table has no such row.
const char* TranslatedConfigName(const char* english) {
    for (int r = 0; r < kTranslationRowCount; ++r) {
        const TranslationRow& row = kTranslationRows[r];
        if (std::strncmp(row.key, "3g_cfg_", 7) == 0 && std::strcmp(row.english, english) == 0)
            return GetText(TextId(r));
    }
    return english;
}

}  // namespace

const char* World::GetConfigName() const {
    const int group = FindTrackIndex(worldName);
    if (group < 0 || currentConfig < 1 || currentConfig > TrackGroups[group].configCount) return GetTrackName();
    return TranslatedConfigName(TrackGroups[group].configNames[currentConfig - 1]);
}

const char* World::GetVariantText() const {
    switch (variantFlags & 3) {
        case 1: return "reversed";
        case 2: return "X";
        case 3: return "Y";
        default: return "";
    }
}

void World::GetConditionsText(char out[32], int row) const {
    std::memset(out, 0, 32);
    if (row < 0 || row >= static_cast<int>(conditions.size())) return;
    const ConditionsRecord& c = conditions[row];
    const char* time = c.timeOfDay < 8 ? TimeWords[c.timeOfDay] : "";
    const char* weather = c.weather < 3 ? WeatherWords[c.weather] : "";
    std::snprintf(out, 32, "%s %s", time, weather);
}

// Race start, lights and wind

void World::SetStartLight(int group, bool on) {
    if (group < 0 || group > 3) return;
    StartLightGroup& g = startLights[group];
    for (int i = 0; i < g.slotCount; ++i)
        if (g.slots[i]) std::memcpy(g.slots[i], on ? g.on : g.off, 4);
    // The lights' display levels carry the colours: they are built again when next drawn.
    if (g.slotCount)
        for (int i = 0; i < startLightObjectCount; ++i) startLightObjects[i]->FreeInstance();
}

void World::BindStartLightSlots(PlacedObject& o) {
    const ObjectType* type = o.Type();
    if (!type || type->modelKind != 0 || !gWorldServices.objectModel) return;
    const ObjectModel* model = gWorldServices.objectModel(type->model);
    if (!model) return;
    static const char* const Names[4] = {"l_red1", "l_red2", "l_red3", "l_green"};
    // The model owns its groups; the lights write their colour bytes (red, green, blue, flags) in place.
    auto& groups = const_cast<ObjectModel*>(model)->groups;
    for (ObjectGroup& group : groups) {
        char name[sizeof group.name + 1] = {};
        std::memcpy(name, group.name, sizeof group.name);
        for (int g = 0; g < 4; ++g) {
            if (strcasecmp(name, Names[g]) != 0) continue;
            StartLightGroup& light = startLights[g];
            if (light.slotCount >= 4) break;  // further matches are ignored
            if (light.slotCount == 0) {
                if (g == 0 && group.red > 96) {
                    group.red = 50;
                    group.green = group.blue = 20;
                }
                if (g == 3 && group.green > 96) {
                    group.green = 50;
                    group.red = group.blue = 20;
                }
                light.off[0] = group.red;
                light.off[1] = group.green;
                light.off[2] = group.blue;
                light.off[3] = group.flags;
            }
            light.slots[light.slotCount++] = &group.red;
            break;
        }
    }
}

void World::RefreshStartLights() {
    if (!gWorldServices.graphicsOn || gWorldServices.dedicatedHost) return;
    for (int g = 1; g < 3; ++g) {
        std::memcpy(startLights[g].off, startLights[0].off, 4);
        std::memcpy(startLights[g].on, startLights[0].on, 4);
    }
    for (int i = 0; i < startLightObjectCount; ++i) startLightObjects[i]->FreeInstance();
}

void World::SetRacing() {
    raceState = 4;
    lightTarget = 0;
    for (int g = 0; g < 4; ++g) SetStartLight(g, false);
    SetStartLight(3, true);
    RefreshStartLights();
}

void World::PickRandomWind(int windSetting, float& speed, float& direction) const {
    uint16_t r = gStepRandom.Next();
    speed = BaseWindSpeed * float(r) / 65536.0f;
    if (windSetting == 2)
        speed += BaseWindSpeed;
    else if (speed < 1.0f)
        speed = 1.0f;
    r = gStepRandom.Next();
    direction = (float(r) - 32767.0f) * PiFloat / 32768.0f;
}

void World::SetWind(float speed, float direction) {
    windBaseSpeed = windSpeed = speed;
    windSpeedRate = 0;
    windBaseDirection = windDirection = direction;
    windDirectionRate = 0;
    windBaseSpeedRoot = std::sqrt(std::max(speed, 0.0f));
}

void World::AddRandomStartDelay(const RaceStartInfo* race) {
    if (!race || race->raceLength == 0 || race->qualifying || layoutRoute.definesStart || HasOpenPath()) return;
    if (int64_t(stepClock) >= lightTarget) return;
    int delay = gStepRandom.Next() % 3000;
    delay = static_cast<int>(std::min<int64_t>(delay, int64_t(lightTarget) - stepClock));
    lightTarget -= delay;
    randomStartDelay = delay;
}

void World::PrepareRaceStart(const RaceStartInfo* race) {
    randomStartDelay = 0;
    stepClock = 0;
    if (!race) {
        SetRacing();
    } else {
        raceState = 0;
        lightTarget = race->countdownSeconds * 1000 - 3000;
        for (int g = 0; g < 4; ++g) SetStartLight(g, false);
    }
    windBaseDirection = windDirection = windDirectionRate = 0;
    windBaseSpeed = windBaseSpeedRoot = windSpeed = windSpeedRate = 0;
    windX = windY = 0;
    if (race && !race->multiplayer) {
        if (race->windSetting != 0) {
            float speed = 0, direction = 0;
            PickRandomWind(race->windSetting, speed, direction);
            SetWind(speed, direction);
        }
        AddRandomStartDelay(race);
    }
    windX = -std::sin(windDirection + PiFloat) * windSpeed;
    windY = std::cos(windDirection + PiFloat) * windSpeed;
    pendingRace_ = race ? *race : RaceStartInfo{};
}

void World::UpdateWind() {
    float r = gStepRandom.Next();
    windSpeedRate += (r / 32768.0f - 1.0f) * windBaseSpeed * 0.05f;
    windSpeed += windSpeedRate * 0.01f;
    if (windSpeed < 0.667f * windBaseSpeed) {
        windSpeed = 0.667f * windBaseSpeed;
        windSpeedRate = 0;
    } else if (windSpeed > 1.333f * windBaseSpeed) {
        windSpeed = 1.333f * windBaseSpeed;
        windSpeedRate = 0;
    }
    r = gStepRandom.Next();
    windDirectionRate += (r / 32768.0f - 1.0f) * PiFloat / 180.0f;
    windDirection += windDirectionRate * 0.01f;
    if (windDirection < windBaseDirection - PiFloat / 6) {
        windDirection = windBaseDirection - PiFloat / 6;
        windDirectionRate = 0;
    } else if (windDirection > windBaseDirection + PiFloat / 6) {
        windDirection = windBaseDirection + PiFloat / 6;
        windDirectionRate = 0;
    }
    windX = -std::sin(windDirection + PiFloat) * windSpeed;
    windY = std::cos(windDirection + PiFloat) * windSpeed;
    if (raceState < 4 && int64_t(stepClock) >= lightTarget) {
        if (raceState < 3) {
            SetStartLight(raceState, true);
            RefreshStartLights();
            lightTarget += 1000 + (raceState == 2 ? randomStartDelay : 0);
            ++raceState;
            stepClock += 10;
            return;
        }
        SetRacing();
        if (pendingRace_.synchroniseCars) pendingRace_.synchroniseCars(pendingRace_.race);
    }
    stepClock += 10;
}
