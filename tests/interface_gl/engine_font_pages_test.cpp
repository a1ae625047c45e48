// The interface's font pages in the engine's texture cache are no skins: they are not listed among the skins in
// memory, and loading skins past the limit purges the oldest skins but never a font page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/builtin_textures.h"
#include "graphics/textures.h"
#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/mini_font.h"
#include "interface/text_draw.h"
#include "support/gl_engine.h"
#include "support/temp_dir.h"

namespace {

TEST(EngineFontPages, LoadingSkinsPastTheLimitPurgesTheOldestSkinsButNoFontPage) {
    std::string error;
    ASSERT_TRUE(StartGlEngine(64, 64, &error)) << error;
    TempDir dir;
    FreeFonts();
    const std::string path = dir.File("qzt.abc");
    ASSERT_TRUE(MiniFont().Write(path));
    ASSERT_EQ(LoadFontFile(path.c_str()), 1);
    ResetTextState();
    PrepareEngineTextRenderer();
    ASSERT_NE(FindTexture("FONT0AONLY"), nullptr) << "the font's first page is made";

    gRaceCarCount = 0;
    const int limit = SkinLimit();
    std::vector<std::string> names;
    for (int i = 0; i < limit; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "XRT_S%02d", i);
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureEntry(name, 0, 0, 0, t, false, 0, 1, NextTextureSerial()), 0);
        names.push_back(name);
    }
    SkinInMemory listed[MaxSkinsInUse];
    const int count = ListSkinsInMemory(listed, MaxSkinsInUse);
    EXPECT_EQ(count, limit) << "only the skins";
    MakeRoomForSkin();  // one more skin is about to load: the oldest goes
    EXPECT_NE(FindTexture("FONT0AONLY"), nullptr);
    EXPECT_EQ(FindTexture(names.front().c_str()), nullptr);
    EXPECT_NE(FindTexture(names.back().c_str()), nullptr);

    for (const std::string& n : names)
        if (Texture* t = FindTexture(n.c_str())) DestroyTexture(t);
    FreeFonts();
    gTextBackend = nullptr;
    gEngineTextBackend.Clear();
    StopGlEngine();
}

}  // namespace
