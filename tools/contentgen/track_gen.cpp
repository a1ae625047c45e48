// The layouts of every track group and the worlds made from them: each configuration a circuit of its own, set
// side by side in one world, or the open autocross area.
#include "track_gen.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "circuit_gen.h"
#include "core/binary_stream.h"
#include "graphics/object_model.h"
#include "graphics/object_model_file.h"
#include "object_kinds.h"
#include "scenery_gen.h"
#include "track_lighting.h"
#include "trackside_gen.h"
#include "platform/system/files.h"
#include "world/track_builder.h"

namespace {

constexpr double Degrees = 3.141592653589793 / 180.0;
constexpr double WorldLimit = 1990.0;  // m from the world's middle that any layout may reach
constexpr double LayoutGap = 60.0;     // m between the layouts of one world

CornerKind KindOf(double degrees, double radius) {
    degrees = std::fabs(degrees);
    if (radius <= 35 && degrees >= 120) return CornerKind::Hairpin;
    if (radius >= 150) return CornerKind::Sweeper;
    if (degrees < 25) return CornerKind::Kink;
    return CornerKind::Corner;
}

// Legs by radius: a straight, a left or right arc of so many degrees, optionally banked.
CircuitLeg S(double length) { return {length, 0, 0, CornerKind::Straight}; }
CircuitLeg L(double degrees, double radius, double bankDegrees = 0) {
    return {radius * degrees * Degrees, degrees * Degrees, bankDegrees * Degrees, KindOf(degrees, radius)};
}
CircuitLeg R(double degrees, double radius, double bankDegrees = 0) {
    return {radius * degrees * Degrees, -degrees * Degrees, bankDegrees * Degrees, KindOf(degrees, radius)};
}
// A chicane: a flick one way, a short straight and the flick back (first to the right when right is set).
std::vector<CircuitLeg> Chicane(bool right, double degrees, double radius, double between = 15) {
    CircuitLeg a = right ? R(degrees, radius) : L(degrees, radius);
    CircuitLeg b = right ? L(degrees, radius) : R(degrees, radius);
    a.kind = b.kind = CornerKind::Chicane;
    return {a, S(between), b};
}

struct Legs {
    std::vector<CircuitLeg> list;
    Legs(std::initializer_list<std::vector<CircuitLeg>> parts) {
        for (const auto& p : parts) list.insert(list.end(), p.begin(), p.end());
    }
};
std::vector<CircuitLeg> One(CircuitLeg leg) { return {leg}; }

// The layout of each configuration, by group code and configuration number.
bool PlanFor(const TrackGroupInfo& group, int config, CircuitPlan& p) {
    const std::string code = group.code;
    p.reversible = group.reverseAllowed[config - 1] != 0;
    auto legs = [&](Legs l) { p.legs = l.list; };
    if (code == "HA") {  // rolling parkland: a hairpin, chicanes, esses, banked sweepers and two hills
        p.hills = {{0.25, 260, 14}, {0.7, 200, -6}};
        if (config == 1) {
            legs({One(S(700)), One(L(90, 70)), One(S(250)), Chicane(true, 40, 30), One(S(200)),
                  One(L(60, 300, 4)), One(S(150)), One(L(30, 120)), One(S(300)), One(L(180, 30)), One(S(150)),
                  One(R(180, 45)), One(S(250)), One(L(90, 90)), One(S(580)), One(L(90, 110, 6))});
        } else if (config == 2) {
            legs({One(S(600)), One(L(90, 60)), One(S(300)), One(R(90, 40)), One(S(80)), One(L(180, 28)),
                  One(S(300)), One(R(60, 80)), One(S(60)), One(L(60, 80)), One(S(150)), One(L(90, 170, 5)),
                  One(S(300)), One(L(90, 50))});
        } else {
            legs({One(S(450)), One(L(90, 40)), One(S(60)), One(L(90, 45)), One(S(200)), Chicane(true, 35, 30),
                  One(S(120)), One(L(90, 80)), One(S(80)), One(L(90, 35))});
            p.hills = {{0.5, 150, 8}};
        }
    } else if (code == "QU") {  // tight on the quarry floor, sand traps, a dip
        p.roadWidth = 10, p.runoff = 4, p.sandTraps = true;
        p.hills = {{0.5, 200, -8}};
        if (config == 1) {
            legs({One(S(390)), One(L(90, 40)), One(S(100)), One(R(90, 30)), One(S(20)), One(L(180, 25)),
                  One(S(420)), One(L(90, 50)), One(S(60)), One(R(45, 45)), One(S(40)), One(L(135, 60))});
        } else {
            legs({One(S(450)), One(L(90, 50)), One(S(300)), One(L(90, 120)), One(S(475)), One(R(90, 28)),
                  One(S(80)), One(L(180, 35)), One(S(160)), One(L(45, 80)), One(S(100)), One(R(45, 100)),
                  One(S(150)), One(L(90, 70))});
        }
    } else if (code == "SA") {  // a banked oval, and a road course on the flat beside it
        p.roadWidth = 15, p.splitCount = 1;
        if (config == 1) {
            legs({One(S(420)), One(L(180, 140, 12)), One(S(420)), One(L(180, 140, 12))});
        } else {
            p.roadWidth = 12, p.splitCount = 2;
            legs({One(S(400)), One(L(90, 35)), One(S(120)), One(R(90, 30)), One(S(100)), One(L(90, 40)),
                  One(S(150)), One(L(90, 90)), One(S(520)), One(L(90, 45)), One(S(370)), One(L(90, 50))});
        }
    } else if (code == "CO") {  // a narrow mountain road: climbs, esses and hairpins
        p.roadWidth = 9, p.runoff = 4;
        p.hills = {{0.3, 400, 30}, {0.75, 250, 12}};
        if (config == 1) {
            legs({One(S(450)), One(L(60, 100)), One(R(40, 80)), One(L(70, 90)), One(S(250)), One(R(90, 40)),
                  One(S(60)), One(L(180, 26)), One(S(250)), One(L(45, 200, 5)), One(S(150)), One(R(45, 60)),
                  One(S(200)), One(L(90, 70)), One(S(300)), One(R(30, 100)), One(L(30, 100)), One(S(100)),
                  One(L(90, 80))});
        } else if (config == 2) {
            legs({One(S(400)), One(L(90, 60)), One(S(200)), One(R(45, 70)), One(L(45, 70)), One(S(150)),
                  One(L(180, 24)), One(R(90, 50)), One(S(425)), One(L(90, 60)), One(S(320)), One(L(90, 80))});
        } else {
            legs({One(S(380)), One(L(90, 80)), One(S(150)), Chicane(true, 30, 40, 20), One(S(200)),
                  One(L(90, 60)), One(S(340)), One(L(90, 130, 6)), One(S(370)), One(L(90, 50))});
        }
    } else if (code == "TH") {  // square street corners between close walls
        p.roadWidth = 11, p.runoff = 2.5, p.splitCount = 2;
        if (config == 1) {
            legs({One(S(500)), One(L(90, 25)), One(S(300)), One(L(90, 30)), One(S(150)), One(R(90, 25)),
                  One(S(100)), One(L(90, 25)), One(S(250)), One(L(90, 30)), One(S(450)), One(L(90, 55))});
        } else {
            legs({One(S(400)), One(L(90, 22)), One(S(120)), One(R(90, 22)), One(S(120)), One(L(90, 22)),
                  One(S(200)), One(L(45, 60)), One(S(100)), One(L(45, 60)), One(S(460)), One(L(90, 25)),
                  One(S(460)), One(L(90, 30))});
        }
    } else if (code == "GA") {  // long and fast: big banked sweepers, slow hairpins, a chicane
        p.roadWidth = 14, p.runoff = 8;
        p.hills = {{0.2, 300, 10}, {0.6, 350, 18}};
        if (config == 1) {
            legs({One(S(900)), One(L(90, 180, 5)), One(S(400)), One(L(60, 250)), One(S(100)), One(R(45, 200)),
                  One(S(350)), One(L(75, 260, 6)), One(S(100)), Chicane(false, 35, 45), One(S(100)),
                  One(L(90, 300, 4)), One(S(1400)), One(L(160, 30)), One(S(60)), One(R(70, 120))});
        } else if (config == 2) {
            legs({One(S(700)), One(L(90, 150, 6)), One(S(300)), One(L(90, 90)), One(S(250)), Chicane(true, 30, 50),
                  One(S(200)), One(L(90, 200, 5)), One(S(400)), One(L(90, 100))});
        } else if (config == 3) {
            legs({One(S(650)), One(L(90, 60)), One(S(300)), One(L(90, 120, 6)), One(S(1000)), One(L(150, 30)),
                  One(S(500)), One(L(30, 200))});
        } else {
            legs({One(S(750)), One(L(90, 250, 5)), One(S(200)), One(L(45, 80)), One(S(450)), One(R(45, 80)),
                  One(S(250)), One(L(135, 40)), One(S(700)), One(L(45, 200, 4)), One(S(450)), One(L(90, 80))});
        }
    } else {
        return false;
    }
    return true;
}

bool IsOpenAreaGroup(const TrackGroupInfo& group) { return strncasecmp(group.name, "Autocross", 9) == 0; }



// The box of a model's blocks: the shade its type casts.
ShadeBox BlocksBox(int type, const std::vector<ModelBlock>& blocks) {
    ShadeBox box;
    box.type = type;
    for (int k = 0; k < 3; ++k) {
        box.lo[k] = blocks.empty() ? 0 : blocks[0].lo[k];
        box.hi[k] = blocks.empty() ? 0 : blocks[0].hi[k];
    }
    for (const ModelBlock& b : blocks)
        for (int k = 0; k < 3; ++k) {
            box.lo[k] = std::min(box.lo[k], b.lo[k]);
            box.hi[k] = std::max(box.hi[k], b.hi[k]);
        }
    return box;
}

// The types every circuit world holds: the pit box mark, and the scenery models (x across, y along, z up); the
// garage and the grandstand shade the road.
bool AddSceneryTypes(WorldFileContent& world, const std::string& scratchFolder, SceneryTypes& types,
                     std::vector<ShadeBox>& shades) {
    WorldFileType box;
    box.type.modelKind = 2;  // no model: the box only marks the place
    box.type.scale = 1.0f;
    box.type.pitBox = 1;
    types.pitBox = static_cast<int>(world.types.size());
    world.types.push_back(std::move(box));

    // The garage, its doors towards the lane (-x), under the pit building's upper storey: a balcony, a band of
    // windows and a sponsor's name along its top, so that the garages side by side make one building.
    types.garage = static_cast<int>(world.types.size());
    const std::string pitSponsor = SponsorTextureName(1);
    std::vector<ModelBlock> garage = {{{-6, -6, 0}, {6, 6, 4.5f}, "concrete"},
                                      {{-6.5f, -6, 4.5f}, {6.3f, 6, 5}, "dark"},
                                      {{-6.1f, -4.5f, 0}, {-6, 4.5f, 3.6f}, "grey"},
                                      {{-6.15f, -5.8f, 3.8f}, {-6, 5.8f, 4.4f}, "red"},
                                      {{-4.5f, -6, 5}, {6, 6, 8.2f}, "white"},
                                      {{-4.56f, -5.9f, 5.5f}, {-4.5f, 5.9f, 6.9f}, "dark"},
                                      {{-6.45f, -6, 5}, {-6.35f, 6, 6.0f}, "steel"},
                                      {{-4.8f, -6, 8.2f}, {6.2f, 6, 8.45f}, "grey"}};
    ModelBlock pitBoard{{-4.62f, -6, 7.1f}, {-4.5f, 6, 8.1f}, "white"};
    pitBoard.texture = pitSponsor.c_str();
    pitBoard.repeats = 2;
    pitBoard.otherSide = true;
    garage.push_back(pitBoard);
    if (!AddModelType(world, "pit garage", garage, scratchFolder)) return false;
    shades.push_back(BlocksBox(types.garage, garage));

    // Tiers rise away from the road, which lies towards +x; the crowd's picture on the face of every step where
    // the people of the step below sit, a roof on columns and a sponsor's name along its front.
    std::vector<ModelBlock> stand = {{{-5.5f, -10, 0}, {-5, 10, 7.5f}, "grey"},
                                     {{-5.5f, -10, 7.5f}, {4, 10, 7.8f}, "white"},
                                     {{3.7f, -9.9f, 0.7f}, {3.9f, -9.7f, 7.5f}, "steel"},
                                     {{3.7f, 9.7f, 0.7f}, {3.9f, 9.9f, 7.5f}, "steel"}};
    for (int k = 0; k < 6; ++k) {
        float front = 5 - 1.6f * k, top = 0.7f + 0.7f * k;
        stand.push_back({{-5, -10, 0}, {front, 10, top}, k % 2 ? "blue" : "concrete"});
        ModelBlock crowd{{front, -10, top - 0.7f}, {front + 0.02f, 10, top}, "white"};
        if (k == 0) continue;  // the front wall
        crowd.texture = CrowdTextureName;
        crowd.repeats = 3;
        stand.push_back(crowd);
    }
    ModelBlock back{{-5, -10, 4.2f}, {-4.98f, 10, 4.9f}, "white"};
    back.texture = CrowdTextureName;
    back.repeats = 3;
    stand.push_back(back);
    const std::string standSponsor = SponsorTextureName(2);
    ModelBlock fascia{{4, -10, 7.2f}, {4.1f, 10, 8.1f}, "white"};
    fascia.texture = standSponsor.c_str();
    fascia.repeats = 3;
    stand.push_back(fascia);
    types.grandstand = static_cast<int>(world.types.size());
    if (!AddModelType(world, "grandstand", stand, scratchFolder)) return false;
    shades.push_back(BlocksBox(types.grandstand, stand));

    types.startLine = static_cast<int>(world.types.size());
    return AddModelType(world, "chalk start", {{{-1, -0.3f, 0}, {1, 0.3f, 0}, "white", true}}, scratchFolder);
}

// The autocross area: open tarmac with a grid in a different corner for each configuration.
bool BuildOpenAreaTrack(const TrackGroupInfo& group, GeneratedTrack& out, std::string& error) {
    OpenAreaSpec area;
    area.configName = group.configNames[0];
    area.conditionsRows = group.lightingCount;
    if (!BuildOpenArea(area, out.world, error)) return false;
    WorldFileContent& w = out.world;
    // The area's road, verge and wall in the circuits' own materials.
    const TrackSurface surfaces[] = {TrackSurface::Asphalt, TrackSurface::Grass, TrackSurface::Wall};
    if (w.materials.size() != 3) {
        error = "the open area's materials are not road, verge and wall";
        return false;
    }
    for (size_t i = 0; i < 3; ++i) w.materials[i] = MakeTrackMaterial(TrackTextureTable()[size_t(TrackMaterialIndex(surfaces[i]))]);
    StartGrid* first = nullptr;
    for (auto& o : w.objects)
        if (o->GetKind() == KindStartGrid) first = static_cast<StartGrid*>(o.get());
    if (!first) {
        error = "the open area has no grid";
        return false;
    }
    first->configMask = 1u << 1;
    for (int config = 2; config <= group.configCount; ++config) {
        WorldFileConfig c;
        std::snprintf(c.name, sizeof c.name, "%s", group.configNames[config - 1]);
        c.path.flags = 0;
        c.path.lighting.resize(w.conditions.size());
        w.configs.push_back(std::move(c));
        // Further grids stand side by side across the area, facing the same way.
        auto grid = std::make_unique<StartGrid>(first->x + (config % 2 ? 1 : -1) * (90 << 16), first->y);
        grid->columns = first->columns;
        grid->rows = first->rows;
        grid->heading = first->heading;
        grid->width = first->width;
        grid->rowSpacing = first->rowSpacing;
        grid->stagger = first->stagger;
        grid->configMask = 1u << config;
        w.objects.push_back(std::move(grid));
    }
    for (int config = 1; config <= group.configCount; ++config) {
        TrackConfigLines lines;
        lines.name = group.configNames[config - 1];
        lines.config = config;
        out.configs.push_back(lines);
    }
    return true;
}

}  // namespace

bool AddModelType(WorldFileContent& world, const char* name, const std::vector<ModelBlock>& blocks,
                  const std::string& scratchFolder, float reach) {
    ObjectModel model;
    model.Init();
    bool ok = BuildBlockModel(name, blocks, model, reach);
    WorldFileType t;
    t.type.modelKind = 0;
    t.type.scale = 1.0f;
    ok = ok && ObjectModelBytes(model, scratchFolder, t.modelBody);
    model.Free();
    if (ok) world.types.push_back(std::move(t));
    return ok;
}

bool ObjectModelBytes(const ObjectModel& model, const std::string& scratchFolder, std::vector<uint8_t>& bytes) {
    const std::string path = scratchFolder + "/track_model.tmp";
    BinaryStream s;
    if (!s.Create(nullptr, path.c_str(), ObjectFileId, ObjectFileVersion)) return false;
    if (!WriteObjectModel(s, model, ObjectFileVersion, false)) {
        s.Discard();
        return false;
    }
    if (!s.Close()) return false;
    bool ok = platform::ReadWholeFile(path, bytes) && bytes.size() > 8;
    platform::DeletePath(path);
    if (ok) bytes.erase(bytes.begin(), bytes.begin() + 8);  // the file header
    return ok;
}

bool BuildTrack(const TrackGroupInfo& group, const std::string& scratchFolder, GeneratedTrack& out,
                std::string& error) {
    out = GeneratedTrack{};
    if (IsOpenAreaGroup(group)) return BuildOpenAreaTrack(group, out, error);

    // Lay every configuration first, then set them side by side in rows that fit the world.
    std::vector<std::unique_ptr<CircuitLayer>> layers;
    for (int config = 1; config <= group.configCount; ++config) {
        CircuitPlan plan;
        if (!PlanFor(group, config, plan)) {
            error = "no layout for the group";
            return false;
        }
        layers.push_back(std::make_unique<CircuitLayer>());
        if (!layers.back()->Lay(plan, error)) {
            error = std::string(group.configNames[config - 1]) + ": " + error;
            return false;
        }
    }
    std::vector<double> dx(layers.size()), dy(layers.size());
    {
        double rowX = 0, rowY = 0, rowHeight = 0, width = 0;
        for (size_t i = 0; i < layers.size(); ++i) {
            double minX, minY, maxX, maxY;
            layers[i]->Extent(minX, minY, maxX, maxY);
            if (rowX > 0 && rowX + (maxX - minX) > 2 * WorldLimit) {
                rowY += rowHeight + LayoutGap;
                rowX = rowHeight = 0;
            }
            dx[i] = rowX - minX;
            dy[i] = rowY - minY;
            rowX += maxX - minX + LayoutGap;
            rowHeight = std::max(rowHeight, maxY - minY);
            width = std::max(width, rowX - LayoutGap);
        }
        // Centre the whole arrangement on the world's middle, in whole metres.
        const double height = rowY + rowHeight, shiftX = std::round(-width / 2), shiftY = std::round(-height / 2);
        for (size_t i = 0; i < layers.size(); ++i) {
            dx[i] += shiftX;
            dy[i] += shiftY;
        }
        if (width > 2 * WorldLimit || height > 2 * WorldLimit) {
            char text[96];
            std::snprintf(text, sizeof text, "the layouts need %.0f x %.0f m", width, height);
            error = text;
            return false;
        }
    }

    WorldFileContent& w = out.world;
    AddTrackMaterials(w);
    AddTrackConditions(w, group.lightingCount);
    SceneryTypes types;
    std::vector<ShadeBox> shades;
    if (!AddSceneryTypes(w, scratchFolder, types, shades)) {
        error = "the scenery models cannot be written";
        return false;
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        TrackConfigLines lines;
        lines.config = static_cast<int>(i) + 1;
        lines.name = group.configNames[i];
        layers[i]->AddTo(w, lines.config, types, dx[i], dy[i], lines);
        out.configs.push_back(std::move(lines));
    }
    SceneryCounts scenery;
    uint32_t seed = 0;
    for (const char* c = group.code; *c; ++c) seed = seed * 31u + uint8_t(*c);
    if (!AddTrackScenery(w, out.configs, types.grandstand, seed, scratchFolder, scenery, error)) return false;
    AddTrackLighting(w, shades);
    if (w.objects.size() > static_cast<size_t>(MaxWorldObjects) || w.objects.size() > 32767) {
        error = "too many objects";
        return false;
    }
    return true;
}

bool GenerateTracks(const std::string& outDir) {
    const std::string folder = outDir + "/data/wld";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "tracks: cannot create %s\n", folder.c_str());
        return false;
    }
    for (const TrackGroupInfo& group : TrackGroups) {
        GeneratedTrack track;
        std::string error;
        if (!BuildTrack(group, folder, track, error)) {
            std::fprintf(stderr, "tracks: %s: %s\n", group.name, error.c_str());
            return false;
        }
        const std::string path = folder + "/" + group.name + ".wld";
        if (!WriteWorldFile(path.c_str(), track.world)) {
            std::fprintf(stderr, "tracks: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
