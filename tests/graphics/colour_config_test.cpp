#include "graphics/colour_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/binary_stream.h"

namespace {

TEST(ColourConfigTest, ReadingKeepsTheColourChannelsWithinTenToOneHundredSixty) {
    uint8_t bytes[ColourConfigBytes] = {'B', 'L', 'U', 'E'};
    const uint8_t colours[ColourConfigColours][4] = {{0, 10, 160, 0},   {161, 255, 9, 255}, {11, 159, 100, 7},
                                                     {200, 5, 150, 1},  {10, 10, 10, 10},   {160, 160, 160, 160},
                                                     {0, 0, 0, 0},      {255, 255, 255, 255}};
    std::memcpy(bytes + ColourConfigNameSize, colours, sizeof colours);
    BinaryStream s;
    s.OpenBody(bytes, sizeof bytes);
    ColourConfig c;
    c.Read(s);
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.Remaining(), 0u);
    EXPECT_STREQ(c.name, "BLUE");
    const uint8_t want[ColourConfigColours][4] = {{10, 10, 160, 0},   {160, 160, 10, 255}, {11, 159, 100, 7},
                                                  {160, 10, 150, 1},  {10, 10, 10, 10},    {160, 160, 160, 160},
                                                  {10, 10, 10, 0},    {160, 160, 160, 255}};
    EXPECT_EQ(std::memcmp(c.colours, want, sizeof want), 0);
}

}  // namespace
