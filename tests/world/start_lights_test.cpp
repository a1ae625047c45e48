// Start lights bound to the groups of their model: the slots found by name, the dimmed off colours, and the
// colours the race start writes into the model.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/object_model.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

ObjectGroup Group(const char* name, uint8_t r, uint8_t g, uint8_t b) {
    ObjectGroup group{};
    group.red = r;
    group.green = g;
    group.blue = b;
    std::strncpy(group.name, name, sizeof group.name);
    return group;
}

TEST(StartLights, FirstLightObjectBindsItsModelGroupsByName) {
    ResetAll();
    World world;
    gWorldPtr = &world;
    world.configCount = 1;
    world.currentConfig = 1;
    ObjectModel model{};
    model.Init();
    model.groupRows = 1;
    model.groupColumns = 5;
    model.groups = {Group("l_red1", 200, 10, 10), Group("L_GREEN", 10, 200, 10), Group("l_red1", 90, 0, 0),
                    Group("body", 1, 2, 3), Group("l_red2", 80, 5, 5)};
    gWorldServices.objectModel = [](const void* m) { return static_cast<const ObjectModel*>(m); };
    world.types.resize(1);
    world.types[0].modelKind = 0;
    world.types[0].model = &model;
    for (int i = 0; i < 2; ++i) {
        auto o = std::make_unique<PlacedObject>(i * 65536, 0);
        o->typeIndex = 0;
        o->objectFlags = 0x28;
        world.objects.push_back(std::move(o));
    }
    world.RunStartData();
    EXPECT_EQ(world.startLightType, 0);
    EXPECT_EQ(world.startLightObjectCount, 2);
    // The first red match is dimmed (red above 96) and gives the off colour; the second match joins the group.
    EXPECT_EQ(world.startLights[0].slotCount, 2);
    EXPECT_EQ(model.groups[0].red, 50);
    EXPECT_EQ(model.groups[0].green, 20);
    EXPECT_EQ(world.startLights[0].off[0], 50);
    EXPECT_EQ(world.startLights[3].slotCount, 1);
    EXPECT_EQ(world.startLights[3].off[1], 50);
    EXPECT_EQ(world.startLights[1].slotCount, 1);
    EXPECT_EQ(model.groups[4].red, 80);  // red 80 is not dimmed
    EXPECT_EQ(world.startLights[2].slotCount, 0);
    // Switching a group writes its whole colour (the flag byte too) into every slot.
    world.startLights[0].on[3] = 1;
    world.SetStartLight(0, true);
    EXPECT_EQ(model.groups[0].red, world.startLights[0].on[0]);
    EXPECT_EQ(model.groups[2].red, world.startLights[0].on[0]);
    EXPECT_EQ(model.groups[2].flags, 1);
    EXPECT_EQ(model.groups[3].red, 1);  // other groups keep their colours
    world.SetStartLight(0, false);
    EXPECT_EQ(model.groups[2].red, 50);
    EXPECT_EQ(model.groups[2].flags & 1, 0);
    world.types[0].model = nullptr;
    world.objects.clear();
    gWorldPtr = nullptr;
    ResetAll();
}

}  // namespace
