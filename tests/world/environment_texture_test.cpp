// The environment texture a conditions row names: "<sky>_E" when its picture (or, with compressed textures, its
// compressed file) exists under the data folder; otherwise a message and no texture.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

bool gCompressed = false;

}  // namespace

TEST(EnvironmentTexture, FoundBesideTheSkyOrReported) {
    struct Case {
        const char* sky;
        const char* file;  // written under the data folder, or none
        bool compressed;
        bool found;
        const char* name;
    } cases[] = {
        {"dusk", "pic/dusk_E.raw", false, true, "dusk_E"},
        {"dusk", nullptr, false, false, "dusk_E"},
        {"dusk", "pic/dusk.raw", false, false, "dusk_E"},         // the sky's own picture is not enough
        {"dusk", "dds/dusk_E.dds", true, true, "dusk_E"},
        {"dusk", "dds/dusk_E.dds", false, false, "dusk_E"},       // compressed files only while in use
        {"", "pic/_E.raw", false, false, "_E"},                   // no sky, no environment
        {"../pic/dusk", "pic/dusk_E.raw", false, false, "../pic/dusk_E"},  // never a path out of the folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sky) + " " + (c.file ? c.file : "-"));
        ResetAll();
        TempDir dir;
        if (c.file) dir.Write(c.file, "x");
        const std::string folder = dir.Path();
        gWorldDataFolder = folder.c_str();
        gCompressed = c.compressed;
        gWorldServices.usesCompressedTextures = [] { return gCompressed; };
        World world;
        world.conditions.resize(2);
        std::snprintf(world.conditions[1].sky, sizeof world.conditions[1].sky, "%s", c.sky);
        world.currentConditions = 1;
        char name[24] = "?";
        EXPECT_EQ(world.FindEnvironmentTexture(name, sizeof name), c.found);
        EXPECT_STREQ(name, c.name);
        if (c.found) {
            EXPECT_TRUE(gRecorder.messages.empty());
        } else {
            ASSERT_EQ(gRecorder.messages.size(), 1u);
            EXPECT_EQ(gRecorder.messages[0], std::string("Can't open : ") + c.name);
        }
    }
    ResetAll();
}
