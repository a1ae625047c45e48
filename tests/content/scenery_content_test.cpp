// The living scenery of the generated circuits as the program loads it: trees, flags, crowds, marshals and
// turbines in every circuit world, each off the road as the world's own ground query sees it, with the flag
// textures and the turbine's rotor in place.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <map>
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
    ResetWorldServices();
    ResetWorldGlobals();
    ResetBuiltInObjectBlock();
    gWorldDataFolder = data.c_str();
    InstallWorldModelHooks();
    int turbines = 0;
    for (const TrackGroupInfo& group : TrackGroups) {
        if (strncasecmp(group.name, "Autocross", 9) == 0) continue;
        SCOPED_TRACE(group.name);
        World world;
        ASSERT_EQ(world.Open(group.name, nullptr, 0, 0, 1, 0, 0), 1);
        bool done = false;
        for (int i = 0; i < 1000 && !done; ++i) done = world.LoadStep() != 0;
        ASSERT_TRUE(done);
        ASSERT_FALSE(world.loadFailed);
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
