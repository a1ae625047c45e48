// Which scenery a pass of the world's draw shows: the "No Trees " and "No Flags " settings, doubled in the
// mirror pass, and no flags when the race has no wind.
#include <gtest/gtest.h>

#include "scene/scenery_drawing.h"

TEST(ScenerySwitches, SettingsMirrorPassAndWind) {
    const struct Case {
        int noTrees, noFlags;
        bool mirror;
        int wind;
        bool trees, flags;
    } cases[] = {
        {0, 0, false, 1, true, true},   {0, 0, true, 2, true, true},
        {1, 1, false, 1, true, true},   // 1 leaves them out of the mirror only
        {1, 1, true, 1, false, false},  {2, 2, false, 1, false, false},  // 2 everywhere
        {2, 0, true, 1, false, true},   {0, 2, true, 1, true, false},
        {0, 0, false, 0, true, false},  // no wind: the flags would only hang
        {0, 0, true, 0, true, false},
    };
    for (const Case& c : cases) {
        const ScenerySwitches s = ScenerySwitchesFor(c.noTrees, c.noFlags, c.mirror, c.wind);
        EXPECT_EQ(s.trees, c.trees) << c.noTrees << " " << c.mirror;
        EXPECT_EQ(s.flags, c.flags) << c.noFlags << " " << c.mirror << " " << c.wind;
    }
}
