#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message_sink.h"
#include "fake_rasteriser.h"
#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "mini_font.h"
#include "recording_backend.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> gErrors;
void Collect(MessageKind kind, const char* text) {
    if (kind == MessageKind::Failure) gErrors.push_back(text);
}

class CharCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeFonts();
        gErrors.clear();
        gMessageSink = Collect;
        gCharCache.rasteriser = &fake;
        SetDefaultFontWeights();
        for (FontFaceRecord& r : gCharCache.configured) r.name[0] = 0;
        gTextBackend = &backend;
    }
    void Load() {
        const std::string path = dir.File("qzt.abc");
        ASSERT_TRUE(MiniFont().Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
    }
    void TearDown() override {
        gTextBackend = nullptr;
        FreeFonts();
        gMessageSink = nullptr;
    }
    FakeRasteriser fake;
    RecordingBackend backend;
    TempDir dir;
};

TEST_F(CharCacheTest, PreferredFaceComesFirstAndAMissingConfiguredFaceFallsBack) {
    fake.faces = {{"Serif One", false, false}, {"Mono One", false, true}, {"Sans One", true, false},
                  {"Noto Sans CJK KR", true, false}, {"Sans Two", true, false}};
    Load();
    ASSERT_EQ(EnumerateFontFaces(3), 1);
    std::vector<std::string> names;
    for (const FontFaceRecord& r : gCharCache.faceList) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Noto Sans CJK KR", "Sans One", "Sans Two", "Mono One", "Serif One"}));
    // The configured face is not installed: the first is used, and becomes the configured face.
    std::snprintf(gCharCache.configured[3].name, 64, "Not Installed");
    EnumerateFontFaces(3);
    EXPECT_EQ(gCharCache.selectedFace, 0);
    CreateCodepageFont(3);
    EXPECT_STREQ(gCharCache.configured[3].name, "Noto Sans CJK KR");
    EXPECT_EQ(gFont.tables[9].unavailable, 0);
    std::snprintf(gCharCache.configured[3].name, 64, "mono one");
    EnumerateFontFaces(3);
    EXPECT_EQ(gCharCache.selectedFace, 3);
}

// A face that cannot draw the test capital (or cannot be opened) leaves the code page to the next face.
TEST_F(CharCacheTest, AFaceWithoutTheTestGlyphGivesWayToTheNext) {
    fake.faces = {{"Fallback Sans", true, false}, {"Broken Sans", true, false}, {"Plain Sans", true, false},
                  {"Other Sans", true, false}};
    fake.withoutE = {"Fallback Sans"};
    fake.unopenable = {"Broken Sans"};
    Load();  // start-up sets up every code page, Japanese and Traditional Chinese among them
    for (int f : {0, 1, 2, 3}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(gFont.tables[size_t(SystemFontTable[f])].unavailable, 0);
        EXPECT_EQ(gFont.tables[size_t(SystemFontTable[f])].capHeight, 40);
        EXPECT_STREQ(gCharCache.configured[f].name, "Plain Sans");
    }
    // The configured face is tried first; when it fails, the list from its start.
    std::snprintf(gCharCache.configured[0].name, 64, "Fallback Sans");
    fake.opened.clear();
    ASSERT_EQ(EnumerateFontFaces(0), 1);
    CreateCodepageFont(0);
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"Fallback Sans", "Plain Sans"}));
    EXPECT_STREQ(gCharCache.configured[0].name, "Plain Sans");
    EXPECT_EQ(gCharCache.selectedFace, 2);
    EXPECT_EQ(gFont.tables[4].systemFont, 1);
    // Japanese text is drawn from the cache, not as substitutes.
    gFont.maps[0].cells[0].unicode = 0x4E00;
    DrawString("\x81\x40", 0, 0, 0.1f, 0.2f, 0, ~0u, ~0u, CursorNone, 4);
    ASSERT_EQ(GetTextQuadCount(), 1);
    EXPECT_EQ(CurrentTextBuffer().quads[0].page, TextQuadPageWaiting);
    EXPECT_EQ(CurrentTextBuffer().quads[0].imageOrSlot, NoCacheSlot);
    FreeFontFaceList();
    // No face can draw it: the code page stays unavailable.
    fake.withoutE = {"Fallback Sans", "Plain Sans", "Other Sans"};
    ASSERT_EQ(EnumerateFontFaces(1), 1);
    CreateCodepageFont(1);
    EXPECT_EQ(gFont.tables[7].unavailable, 1);
    EXPECT_LT(gFont.tables[7].systemFont, 0);
}

TEST_F(CharCacheTest, WithoutFacesDoubleByteTextShowsTheSubstitute) {
    fake.faces.clear();
    Load();
    EXPECT_EQ(gFont.tables[4].unavailable, 1);
    DrawString("\x81\x40", 0, 0, 0.1f, 0.2f, 0, ~0u, ~0u, CursorNone, 4);
    ASSERT_EQ(GetTextQuadCount(), 1);
    EXPECT_EQ(CurrentTextBuffer().quads[0].imageOrSlot, ImageSubstitute);
}

TEST_F(CharCacheTest, SlotsFillPagesAndAreNotReusedInTheirFrame) {
    Load();
    // 70 different characters: give the one map 70 mapped cells.
    for (int t = 0; t < 70; ++t) gFont.maps[0].cells[t].unicode = uint16_t(0x4E00 + t);
    std::string text;
    for (int t = 0; t < 70; ++t) text += std::string("\x81") + char(0x40 + t);
    DrawString(text.c_str(), 0, 0, 0.01f, 0.2f, 0, ~0u, ~0u, CursorNone, 4);
    MarkTextSplit();
    DrawTextQuadsFirst();
    EXPECT_EQ(CountCachePages(), 2);
    EXPECT_EQ(CurrentTextBuffer().waiting, 0);
    const TextQuadBuffer& b = CurrentTextBuffer();
    EXPECT_EQ(b.quads[63].page, 4);
    EXPECT_EQ(b.quads[64].page, 5);  // the 65th new character goes to the second page
    for (int q = 1; q < 70; ++q) EXPECT_NE(b.quads[size_t(q)].imageOrSlot, b.quads[0].imageOrSlot);
    EXPECT_TRUE(gErrors.empty());
    // Every slot of page 0 is in use this frame: none is old.
    EXPECT_EQ(FindOldSlot(0), -1);
    DrawTextQuadsRest();
    EXPECT_GE(FindOldSlot(0), 0);
}

TEST_F(CharCacheTest, AgeingAndFullCaches) {
    Load();
    ASSERT_EQ(FindCachePage(0), 0);
    CharacterCachePage& page = gCharCache.pages[0];
    const uint8_t ages[] = {0, 1, 2, 100, 254, 255};
    for (int s = 0; s < 6; ++s) page.slots[s].age = ages[s];
    AgeCacheSlots(0);
    const uint8_t aged[] = {0, 1, 1, 99, 253, 255};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(page.slots[s].age, aged[s]) << s;
    gCharCache.pages.resize(MaxCachePages);
    for (CharacterCachePage& p : gCharCache.pages) p.usedCount = CacheSlotsPerPage;
    EXPECT_EQ(FindCachePage(MaxCachePages), -1);
    ASSERT_FALSE(gErrors.empty());
    EXPECT_EQ(gErrors.back(), "All character caches are full");
}

// The real system fonts: the Chinese face installed for the tests renders a character.
TEST(SystemGlyphRasteriser, RendersAnInstalledChineseCharacter) {
    std::unique_ptr<GlyphRasteriser> r = CreateSystemGlyphRasteriser();
    ASSERT_NE(r, nullptr);
    std::vector<SystemFace> faces;
    ASSERT_TRUE(r->ListFaces("zh-cn", faces));
    bool wqy = false;
    for (const SystemFace& f : faces) wqy = wqy || f.name == "WenQuanYi Micro Hei";
    ASSERT_TRUE(wqy);
    const int font = r->OpenFont("WenQuanYi Micro Hei", 600, "zh-cn");
    ASSERT_GE(font, 0);
    const int width = r->CharWidth(font, 0x4E2D);
    EXPECT_GT(width, 30);
    EXPECT_LE(width, 64);
    std::vector<uint8_t> coverage(GlyphCellSize * GlyphCellSize);
    ASSERT_TRUE(r->RenderChar(font, 0x4E2D, coverage.data()));
    int inked = 0;
    for (uint8_t c : coverage) inked += c > 128;
    EXPECT_GT(inked, 100);
    EXPECT_EQ(r->CharWidth(font, 0x10FFFD), -1);  // a private character it has no glyph for
    r->CloseFont(font);
}

}  // namespace
