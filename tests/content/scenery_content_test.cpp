// The living scenery of the generated circuits as the program loads it: trees, flags, crowds, marshals and
// turbines in every circuit world, each off the road as the world's own ground query sees it, with the flag
// textures and the turbine's rotor in place.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "graphics/object_model.h"
#include "platform/system/files.h"
#include "support/generated_content.h"
#include "world/object_type.h"
#include "world/world.h"
#include "world/world_model_hooks.h"
#include "world/world_services.h"

namespace {

int32_t M(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }

const ObjectModel* ModelOf(const World& world, int typeIndex) {
    if (typeIndex < 0 || size_t(typeIndex) >= world.types.size() || !gWorldServices.objectModel) return nullptr;
    return gWorldServices.objectModel(world.types[size_t(typeIndex)].model);
}

// The worlds load from the generated data folder, their models through the program's own hooks.
void UseWorldsOf(const std::string& data) {
    ResetWorldServices();
    ResetWorldGlobals();
    ResetBuiltInObjectBlock();
    gWorldDataFolder = data.c_str();
    InstallWorldModelHooks();
}

// Opens the group's world in its first configuration and loads it to the end.
void Load(World& world, const TrackGroupInfo& group) {
    ASSERT_EQ(world.Open(group.name, nullptr, 0, 0, 1, 0, 0), 1);
    bool done = false;
    for (int i = 0; i < 1000 && !done; ++i) done = world.LoadStep() != 0;
    ASSERT_TRUE(done);
    ASSERT_FALSE(world.loadFailed);
}

bool OffRoad(World& world, int32_t x, int32_t y, double z) {
    GroundHit hit;
    // From well below to well above: whatever surface lies under the object must not be one a car drives on.
    if (!world.ownGround.Query({x, y, M(z - 40)}, {x, y, M(z + 40)}, hit)) return true;
    return !IsRoadSurfaceKind(hit.surfaceKind) && hit.surfaceKind != 1;  // nor a kerb
}

}  // namespace

TEST(SceneryContent, EveryCircuitHasTreesFlagsCrowdsMarshalsOffTheRoad) {
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    const std::string data = content.Root() + "/data";
    UseWorldsOf(data);
    int turbines = 0;
    for (const TrackGroupInfo& group : TrackGroups) {
        if (strncasecmp(group.name, "Autocross", 9) == 0) continue;
        SCOPED_TRACE(group.name);
        World world;
        ASSERT_NO_FATAL_FAILURE(Load(world, group));
        std::map<int, int> shown;
        for (const auto& o : world.objects) {
            if (!world.IsVisible(*o)) continue;
            const int kind = o->GetKind();
            ++shown[kind];
            switch (kind) {
                case KindTree: {
                    const auto& t = static_cast<const Tree&>(*o);
                    EXPECT_TRUE(OffRoad(world, t.x, t.y, t.baseHeight));
                    EXPECT_GT(t.contactRadius, 0);  // the trunk is an obstacle
                    EXPECT_GT(t.sphereRadius, M(t.trunkHeight));
                    break;
                }
                case KindClothFlag: {
                    const auto& f = static_cast<const ClothFlag&>(*o);
                    EXPECT_TRUE(OffRoad(world, f.x, f.y, f.poleTop - 7));
                    ASSERT_LT(f.materialIndex, world.materials.size());
                    const TrackMaterial& m = world.materials[f.materialIndex];
                    std::vector<uint8_t> rgb;
                    EXPECT_TRUE(platform::ReadWholeFile(data + "/pic/" + m.textureName + ".raw", rgb)) << m.textureName;
                    EXPECT_EQ(m.kept[0], 64);  // the whole texture is the flag
                    EXPECT_EQ(m.kept[1], 64);
                    break;
                }
                case KindStandingFigure: {
                    const auto& s = static_cast<const StandingFigure&>(*o);
                    EXPECT_TRUE(OffRoad(world, s.x, s.y, s.height));
                    break;
                }
                case KindWindTurbine: {
                    const auto& t = static_cast<const WindTurbine&>(*o);
                    EXPECT_TRUE(OffRoad(world, t.x, t.y, t.height));
                    ASSERT_GE(t.typeIndex, 0);
                    const ObjectType& type = world.types[size_t(t.typeIndex)];
                    ASSERT_EQ(type.modelKind, 0);
                    const ObjectModel* model = gWorldServices.objectModel ? gWorldServices.objectModel(type.model) : nullptr;
                    ASSERT_NE(model, nullptr);
                    EXPECT_EQ(model->children.size(), 1u);  // the rotor
                    ++turbines;
                    break;
                }
                case KindCrowdRow: {
                    const auto& r = static_cast<const CrowdRow&>(*o);
                    EXPECT_GE(r.PlaceCount(), 10);
                    EXPECT_GT(r.startHeight, 0.5f);  // on the stand's tiers
                    break;
                }
                default: break;
            }
        }
        EXPECT_GE(shown[KindTree], 20);
        EXPECT_GE(shown[KindClothFlag], 2);
        EXPECT_GE(shown[KindCrowdRow], 6);
        EXPECT_GE(shown[KindStandingFigure], 1);
    }
    EXPECT_GE(turbines, 3);
    ResetWorldServices();
    ResetWorldGlobals();
}

// The furniture round every circuit: sponsor boards with their names' pictures, catch fences and marshal posts,
// every one of them (both ends of the long ones too) off the road; trees of several kinds and colours, and bushes.
TEST(SceneryContent, EveryCircuitHasBoardsFencesPostsAndTreesOfSeveralKindsOffTheRoad) {
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    const std::string data = content.Root() + "/data";
    UseWorldsOf(data);
    for (const TrackGroupInfo& group : TrackGroups) {
        if (strncasecmp(group.name, "Autocross", 9) == 0) continue;
        SCOPED_TRACE(group.name);
        World world;
        ASSERT_NO_FATAL_FAILURE(Load(world, group));
        std::map<std::string, int> placed;
        std::set<std::string> sponsors;
        int conifers = 0, broad = 0, bushes = 0;
        std::set<uint32_t> leafColours;
        for (const auto& o : world.objects) {
            if (!world.IsVisible(*o)) continue;
            if (o->GetKind() == KindTree) {
                const auto& t = static_cast<const Tree&>(*o);
                conifers += t.crownHeight > 2 * t.crownWidth;
                broad += t.crownWidth > t.crownHeight && t.trunkHeight > 1.5f;
                bushes += t.trunkHeight < 0.5f;
                leafColours.insert(uint32_t(t.leafColour[0]) << 16 | uint32_t(t.leafColour[1]) << 8 | t.leafColour[2]);
                continue;
            }
            if (o->GetKind() != KindPlaced) continue;
            const auto& p = static_cast<const PlacedObject&>(*o);
            const ObjectModel* model = ModelOf(world, p.typeIndex);
            if (!model) continue;
            const std::string name = model->name;
            if (name != "sponsor board" && name != "catch fence" && name != "marshal post") continue;
            ++placed[name];
            // Both ends of a board or a fence section (3 m either way along its length) and the middle.
            const double half = name == "marshal post" ? 0 : 3.0;
            for (double along : {-half, 0.0, half})
                EXPECT_TRUE(OffRoad(world, p.x + M(along * std::cos(p.heading)), p.y + M(along * std::sin(p.heading)),
                                    p.height))
                    << name << " at " << p.x / 65536.0 << ", " << p.y / 65536.0;
            for (const ObjectTexture& t : model->textures) {
                if (strncasecmp(t.name, "ADS", 3) != 0) continue;
                sponsors.insert(t.name);
                std::vector<uint8_t> rgb;
                EXPECT_TRUE(platform::ReadWholeFile(data + "/pic/" + t.name + ".raw", rgb)) << t.name;
            }
        }
        EXPECT_GE(placed["sponsor board"], 4);
        EXPECT_GE(placed["catch fence"], 4);
        EXPECT_GE(placed["marshal post"], 1);
        EXPECT_GE(sponsors.size(), 2u);
        EXPECT_GE(conifers, 3);
        EXPECT_GE(broad, 3);
        EXPECT_GE(bushes, 5);
        EXPECT_GE(leafColours.size(), 10u);
    }
    ResetWorldServices();
    ResetWorldGlobals();
}

// Behind every gravel or sand trap the wall's face (the strip next to the trap, of a wall's height) wears the tyre
// wall's material; the walls behind grass keep the plain one.
TEST(SceneryContent, TheWallBehindEveryTrapIsLinedWithTyres) {
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    const std::string data = content.Root() + "/data";
    UseWorldsOf(data);
    int tyred = 0;  // the oval has no trap: it is counted over all the circuits
    for (const TrackGroupInfo& group : TrackGroups) {
        if (strncasecmp(group.name, "Autocross", 9) == 0) continue;
        SCOPED_TRACE(group.name);
        World world;
        ASSERT_NO_FATAL_FAILURE(Load(world, group));
        auto named = [&](uint16_t m, const char* name) {
            return m < world.materials.size() && std::strcmp(world.materials[m].name, name) == 0;
        };
        int plain = 0;
        for (const auto& o : world.objects) {
            if (o->GetKind() != KindSweptSurface || !world.IsVisible(*o)) continue;
            const auto& w = static_cast<const SweptSurface&>(*o);
            auto width = [&](const Strip& s) {
                const FixedVec3 a = w.SubPartPosition(s.subPartA, 0), b = w.SubPartPosition(s.subPartB, 0);
                return std::hypot(std::hypot(a.x - b.x, a.y - b.y), double(a.z - b.z)) / 65536.0;
            };
            for (size_t k = 0; k < w.strips.size(); ++k) {
                const bool trap = named(w.strips[k].material, "gravel") || named(w.strips[k].material, "sand");
                const bool grass = named(w.strips[k].material, "grass");
                if ((!trap && !grass) || k == 0 || k + 1 == w.strips.size()) continue;
                // The first strip of some width outwards from the run-off: left of the road before it, right after.
                const bool left = k < w.strips.size() / 2;
                for (size_t j = left ? k - 1 : k + 1; j > 0 && j + 1 < w.strips.size(); left ? --j : ++j) {
                    if (width(w.strips[j]) < 0.5) continue;
                    if (trap) {
                        EXPECT_TRUE(named(w.strips[j].material, "tyre wall")) << "strip " << j << " behind a trap";
                        ++tyred;
                    } else if (named(w.strips[j].material, "wall") || named(w.strips[j].material, "tyre wall")) {
                        EXPECT_TRUE(named(w.strips[j].material, "wall")) << "strip " << j << " behind grass";
                        ++plain;
                    }
                    break;
                }
            }
        }
        EXPECT_GE(plain, 20);
    }
    EXPECT_GE(tyred, 40);
    ResetWorldServices();
    ResetWorldGlobals();
}
