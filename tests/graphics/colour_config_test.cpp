// Colour files: what is written reads back the same and writes again to the same bytes; later versions and cut
// files are refused with the record left as it was.
#include "graphics/colour_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string FileBytes(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

ColourConfig Sample() {
    ColourConfig c;
    std::strcpy(c.name, "STRIPES");
    for (int k = 0; k < ColourConfigColours; ++k) {
        c.colours[k][0] = uint8_t(10 + 15 * k);
        c.colours[k][1] = uint8_t(160 - 10 * k);
        c.colours[k][2] = uint8_t(40 + k);
        c.colours[k][3] = uint8_t(k);
    }
    return c;
}

TEST(ColourFile, WrittenReadAndWrittenAgainIsTheSameFile) {
    TempDir dir;
    const std::string first = dir.File("ORB_a.col"), second = dir.File("ORB_b.col");
    const ColourConfig out = Sample();
    ASSERT_TRUE(SaveColourConfig(out, first.c_str()));
    ColourConfig in;
    // Every byte set beforehand, so that a field the reader leaves alone shows in the comparison.
    std::memset(static_cast<void*>(&in), 0x77, sizeof in);
    ASSERT_TRUE(LoadColourConfig(in, first.c_str()));
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    ASSERT_TRUE(SaveColourConfig(in, second.c_str()));
    const std::string a = FileBytes(first);
    EXPECT_GE(a.size(), size_t(ColourConfigBytes));
    EXPECT_EQ(a, FileBytes(second));
}

TEST(ColourFile, LaterOrCutFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    const std::string good = dir.File("good.col");
    ASSERT_TRUE(SaveColourConfig(Sample(), good.c_str()));
    std::string bytes = FileBytes(good);
    std::string later = bytes;
    // The version follows the six-letter ID.
    later[6] = char(uint8_t(later[6]) + 1);
    const std::string cut = bytes.substr(0, bytes.size() - 3);
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"later.col", later}, {"cut.col", cut}}) {
        const std::string path = dir.Write(name, content);
        ColourConfig c = Sample();
        c.colours[0][0] = 99;
        ColourConfig kept = c;
        EXPECT_FALSE(LoadColourConfig(c, path.c_str())) << name;
        EXPECT_EQ(std::memcmp(&c, &kept, sizeof c), 0) << name;
    }
}

}  // namespace
